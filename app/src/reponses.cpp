// Shared reply records and their readers.

#include <foliens/app/reponses.hpp>

#include <array>

#include <foliens/app/commandes.hpp>
#include <foliens/commun/json.hpp>
#include <foliens/commun/texte.hpp>

namespace foliens::app {

constexpr auto decrire_json(const EtatOuvert*) {
    using namespace commun;
    return enregistrement("EtatOuvert", membre("chemin", &EtatOuvert::chemin, Absent::Erreur),
                          membre("etat", &EtatOuvert::etat, Absent::Erreur),
                          membre("envoye_le_ms", &EtatOuvert::envoye_le_ms, Absent::Erreur));
}

namespace {

// A record written by the shared writer, held in its written order.
template <class T> nlohmann::ordered_json en_valeur(const T& valeur) {
    return nlohmann::ordered_json::parse(commun::ecrire_json(valeur));
}

}  // namespace

std::expected<nlohmann::ordered_json, std::string> en_json(const Fichier& fichier) {
    if (!commun::est_utf8_valide(fichier.chemin.native()))
        return std::unexpected(std::string("path contains invalid UTF-8 characters"));
    return en_valeur(fichier);
}

std::expected<Fichier, std::string> decoder_fichier(const nlohmann::json& valeur) {
    auto fichier = commun::depuis_valeur<Fichier>(valeur);
    if (!fichier) return std::unexpected(afficher(fichier.error()));
    return std::move(*fichier);
}

nlohmann::ordered_json en_json(const Lecture& lecture) {
    nlohmann::ordered_json objet = nlohmann::ordered_json::object();
    objet["donnees"] = lecture.donnees;
    objet["hors_ligne"] = lecture.hors_ligne;
    objet["quand_ms"] = lecture.quand_ms;
    return objet;
}

std::expected<Lecture, std::string> decoder_lecture(const nlohmann::ordered_json& valeur) {
    const nlohmann::ordered_json* champs[3] = {};
    constexpr std::array<std::string_view, 3> cles = {"donnees", "hors_ligne", "quand_ms"};
    if (valeur.is_object()) {
        for (std::size_t i = 0; i < cles.size(); ++i) {
            auto trouve = valeur.find(cles[i]);
            if (trouve == valeur.end()) return std::unexpected("missing field `" + std::string(cles[i]) + "`");
            champs[i] = &*trouve;
        }
    } else if (valeur.is_array()) {
        if (valeur.size() != 3)
            return std::unexpected("invalid length " + std::to_string(valeur.size()) +
                                   ", expected struct Lecture with 3 elements");
        for (std::size_t i = 0; i < 3; ++i) champs[i] = &valeur[i];
    } else {
        return std::unexpected(raison_type(nlohmann::json::parse(valeur.dump()), "struct Lecture"));
    }
    Lecture lecture;
    lecture.donnees = *champs[0];
    auto hors_ligne = decoder_valeur<bool>(nlohmann::json::parse(champs[1]->dump()));
    if (!hors_ligne) return std::unexpected(hors_ligne.error());
    lecture.hors_ligne = *hors_ligne;
    auto quand = decoder_valeur<std::uint64_t>(nlohmann::json::parse(champs[2]->dump()));
    if (!quand) return std::unexpected(quand.error());
    lecture.quand_ms = *quand;
    return lecture;
}

nlohmann::ordered_json en_json(const EtatOuvert& etat) { return en_valeur(etat); }

nlohmann::ordered_json en_json(const std::vector<EtatOuvert>& etats) { return en_valeur(etats); }

}  // namespace foliens::app
