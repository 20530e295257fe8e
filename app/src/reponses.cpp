// Shared reply records and their readers.

#include <foliens/app/reponses.hpp>

#include <array>

#include <foliens/app/commandes.hpp>
#include <foliens/commun/texte.hpp>

namespace foliens::app {

namespace {

nlohmann::ordered_json ou_nul(const std::optional<std::string>& texte) {
    return texte ? nlohmann::ordered_json(*texte) : nlohmann::ordered_json(nullptr);
}

std::expected<std::optional<std::string>, std::string> texte_ou_nul(const nlohmann::json& valeur) {
    if (valeur.is_null()) return std::optional<std::string>{};
    auto texte = decoder_valeur<std::string>(valeur);
    if (!texte) return std::unexpected(std::move(texte).error());
    return std::optional<std::string>(std::move(*texte));
}

}  // namespace

std::expected<nlohmann::ordered_json, std::string> en_json(const Fichier& fichier) {
    if (!commun::est_utf8_valide(fichier.chemin.native()))
        return std::unexpected(std::string("path contains invalid UTF-8 characters"));
    nlohmann::ordered_json objet = nlohmann::ordered_json::object();
    objet["chemin"] = fichier.chemin.native();
    objet["type_mime"] = fichier.type_mime;
    objet["cle"] = ou_nul(fichier.cle);
    objet["televersement"] = ou_nul(fichier.televersement);
    objet["offset"] = fichier.offset;
    objet["taille"] = fichier.taille;
    objet["termine"] = fichier.termine;
    return objet;
}

std::expected<Fichier, std::string> decoder_fichier(const nlohmann::json& valeur) {
    constexpr std::array<std::string_view, 7> cles = {"chemin", "type_mime", "cle",     "televersement",
                                                      "offset", "taille",    "termine"};
    std::array<const nlohmann::json*, 7> champs{};
    if (valeur.is_object()) {
        for (std::size_t i = 0; i < cles.size(); ++i)
            if (auto trouve = valeur.find(cles[i]); trouve != valeur.end()) champs[i] = &*trouve;
        for (std::size_t i : {0u, 1u})
            if (!champs[i]) return std::unexpected("missing field `" + std::string(cles[i]) + "`");
    } else if (valeur.is_array()) {
        if (valeur.size() < 2 || valeur.size() > 7)
            return std::unexpected("invalid length " + std::to_string(valeur.size()) +
                                   ", expected struct Fichier with 7 elements");
        for (std::size_t i = 0; i < valeur.size(); ++i) champs[i] = &valeur[i];
    } else {
        return std::unexpected(raison_type(valeur, "struct Fichier"));
    }

    Fichier fichier;
    auto chemin = decoder_valeur<std::string>(*champs[0]);
    if (!chemin) return std::unexpected(chemin.error());
    fichier.chemin = *chemin;
    auto type = decoder_valeur<std::string>(*champs[1]);
    if (!type) return std::unexpected(type.error());
    fichier.type_mime = *type;
    if (champs[2]) {
        auto cle = texte_ou_nul(*champs[2]);
        if (!cle) return std::unexpected(cle.error());
        fichier.cle = *cle;
    }
    if (champs[3]) {
        auto televersement = texte_ou_nul(*champs[3]);
        if (!televersement) return std::unexpected(televersement.error());
        fichier.televersement = *televersement;
    }
    if (champs[4]) {
        auto offset = decoder_valeur<std::uint64_t>(*champs[4]);
        if (!offset) return std::unexpected(offset.error());
        fichier.offset = *offset;
    }
    if (champs[5]) {
        auto taille = decoder_valeur<std::uint64_t>(*champs[5]);
        if (!taille) return std::unexpected(taille.error());
        fichier.taille = *taille;
    }
    if (champs[6]) {
        auto termine = decoder_valeur<bool>(*champs[6]);
        if (!termine) return std::unexpected(termine.error());
        fichier.termine = *termine;
    }
    return fichier;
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

nlohmann::ordered_json en_json(const EtatOuvert& etat) {
    nlohmann::ordered_json objet = nlohmann::ordered_json::object();
    objet["chemin"] = etat.chemin;
    objet["etat"] = etat.etat;
    objet["envoye_le_ms"] = etat.envoye_le_ms;
    return objet;
}

nlohmann::ordered_json en_json(const std::vector<EtatOuvert>& etats) {
    nlohmann::ordered_json liste = nlohmann::ordered_json::array();
    for (const auto& etat : etats) liste.push_back(en_json(etat));
    return liste;
}

}  // namespace foliens::app
