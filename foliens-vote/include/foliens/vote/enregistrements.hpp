#pragma once

// The records of a vote as they travel between the vote server, the back end
// and the interface: the ballot with its questions, the verification and
// deposit answers, the member's answers and the deposit receipt. Answers of
// the vote server are read from their parsed JSON value, never from text.

#include <foliens/commun/json.hpp>

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace foliens::vote {

struct Question {
    std::string id;
    std::string type;  // any text; validation judges it
    std::optional<std::uint32_t> sieges;
    std::optional<std::string> methode_poste;
    std::optional<std::uint32_t> min_choix;
    std::optional<std::uint32_t> max_choix;
    bool abstention_permise = false;
    std::vector<std::string> choix;
    std::string texte;
    std::string explication;
    std::map<std::string, std::string> libelles;
    std::map<std::string, std::string> descriptions;
    nlohmann::json seuil;  // kept as received

    bool operator==(const Question&) const = default;
};

struct Bulletin {
    std::string scrutin;
    std::string titre;
    std::string description;
    std::string niveau;  // "simple", "heure_fixe" or "scrutateurs"
    std::optional<std::uint64_t> ronde;
    std::optional<std::string> cle_publique;
    std::optional<std::string> fermeture;
    std::vector<Question> questions;

    bool operator==(const Bulletin&) const = default;
};

// The answer of "verifier/". The pass never reaches the interface.
struct Verification {
    std::string laissez_passer;
    Bulletin bulletin;
};

// The answer of "deposer/".
struct ReponseDepot {
    std::string numero;
    std::optional<std::string> mode_audit;
};

// The deposit receipt given to the interface.
struct RecuVote {
    std::string numero;
    std::string numero_local;
    bool concorde = false;
    std::optional<std::string> mode_audit;
    std::string groupe;
};

// The answer to one question: one text, or a list of texts in the member's order.
struct Reponse {
    std::variant<std::string, std::vector<std::string>> valeur;
    bool operator==(const Reponse&) const = default;
};

// Question id → answer, as the interface sends them.
using Reponses = std::map<std::string, Reponse>;

constexpr auto decrire_json(const Question*) {
    using namespace foliens::commun;
    return enregistrement("Question",
        membre("id", &Question::id, Absent::Erreur),
        membre("type", &Question::type, Absent::Erreur),
        membre("sieges", &Question::sieges, Absent::Defaut),
        membre("methode_poste", &Question::methode_poste, Absent::Defaut),
        membre("min_choix", &Question::min_choix, Absent::Defaut),
        membre("max_choix", &Question::max_choix, Absent::Defaut),
        membre("abstention_permise", &Question::abstention_permise, Absent::Defaut),
        membre("choix", &Question::choix, Absent::Defaut),
        membre("texte", &Question::texte, Absent::Defaut),
        membre("explication", &Question::explication, Absent::Defaut),
        membre("libelles", &Question::libelles, Absent::Defaut),
        membre("descriptions", &Question::descriptions, Absent::Defaut),
        membre("seuil", &Question::seuil, Absent::Defaut));
}

constexpr auto decrire_json(const Bulletin*) {
    using namespace foliens::commun;
    return enregistrement("Bulletin",
        membre("scrutin", &Bulletin::scrutin, Absent::Erreur),
        membre("titre", &Bulletin::titre, Absent::Defaut),
        membre("description", &Bulletin::description, Absent::Defaut),
        membre("niveau", &Bulletin::niveau, Absent::Erreur),
        membre("ronde", &Bulletin::ronde, Absent::Defaut),
        membre("cle_publique", &Bulletin::cle_publique, Absent::Defaut),
        membre("fermeture", &Bulletin::fermeture, Absent::Defaut),
        membre("questions", &Bulletin::questions, Absent::Erreur));
}

constexpr auto decrire_json(const Verification*) {
    using namespace foliens::commun;
    return enregistrement("Verification",
        membre("laissez_passer", &Verification::laissez_passer, Absent::Erreur),
        membre("bulletin", &Verification::bulletin, Absent::Erreur));
}

constexpr auto decrire_json(const ReponseDepot*) {
    using namespace foliens::commun;
    return enregistrement("ReponseDepot",
        membre("numero", &ReponseDepot::numero, Absent::Erreur),
        membre("mode_audit", &ReponseDepot::mode_audit, Absent::Defaut));
}

constexpr auto decrire_json(const RecuVote*) {
    using namespace foliens::commun;
    return enregistrement("RecuVote",
        membre("numero", &RecuVote::numero, Absent::Erreur),
        membre("numero_local", &RecuVote::numero_local, Absent::Erreur),
        membre("concorde", &RecuVote::concorde, Absent::Erreur),
        membre("mode_audit", &RecuVote::mode_audit, Absent::Defaut),
        membre("groupe", &RecuVote::groupe, Absent::Erreur));
}

// Readers from a parsed value; the error is the reader's text.
[[nodiscard]] std::expected<Verification, std::string> lire_verification(const nlohmann::json& valeur);
[[nodiscard]] std::expected<ReponseDepot, std::string> lire_reponse_depot(const nlohmann::json& valeur);
[[nodiscard]] std::expected<Reponses, std::string> lire_reponses(const nlohmann::json& valeur);

// Compact JSON, every field in order, absent values as null.
[[nodiscard]] std::string ecrire_bulletin(const Bulletin& bulletin);
[[nodiscard]] std::string ecrire_recu(const RecuVote& recu);

}  // namespace foliens::vote

namespace foliens::commun {

// An answer is one text or a list of texts; any other value fails with the
// untagged-enum text, the errors of the two attempts left out.
template <> struct TypeJson<vote::Reponse> {
    static constexpr std::string_view aucune = "data did not match any variant of untagged enum Reponse";
    static bool depuis(const nlohmann::json& json, vote::Reponse& valeur) {
        if (json.is_string()) {
            valeur.valeur = json.get<std::string>();
            return true;
        }
        if (!json.is_array()) return false;
        std::vector<std::string> liste;
        liste.reserve(json.size());
        for (const auto& element : json) {
            if (!element.is_string()) return false;
            liste.push_back(element.get<std::string>());
        }
        valeur.valeur = std::move(liste);
        return true;
    }
    static bool lire(LecteurTexte& lecteur, vote::Reponse& valeur) {
        nlohmann::json json;
        if (!lecteur.lire_valeur(json)) return false;
        if (depuis(json, valeur)) return true;
        return lecteur.echec_ici(GenreErreurJson::Conversion, std::string(aucune));
    }
    static bool lire(const nlohmann::json& json, vote::Reponse& valeur, ErreurJson& erreur) {
        if (depuis(json, valeur)) return true;
        erreur = {GenreErreurJson::Conversion, std::string(aucune)};
        return false;
    }
    static void ecrire(std::string& sortie, const vote::Reponse& valeur) {
        if (const auto* texte = std::get_if<std::string>(&valeur.valeur)) {
            ecrire_texte_json(sortie, *texte);
            return;
        }
        sortie += '[';
        bool premier = true;
        for (const auto& texte : std::get<std::vector<std::string>>(valeur.valeur)) {
            if (!premier) sortie += ',';
            premier = false;
            ecrire_texte_json(sortie, texte);
        }
        sortie += ']';
    }
};

}  // namespace foliens::commun
