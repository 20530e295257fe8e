#include "foliens/api/foliens.hpp"

#include "outils.hpp"

#include <foliens/commun/essayer.hpp>

namespace foliens::api {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {
json ou_nul(const std::optional<std::string>& t) { return t ? json(*t) : json(nullptr); }
}  // namespace

// nlohmann::json keeps object members sorted by name.
json corps_json(const CorpsFolien& c) { return {{"nom", c.nom}, {"rulva_chemin", c.rulva_chemin}}; }
json corps_json(const CorpsGroupe& c) {
    return {{"folien_id", c.folien_id}, {"parent_id", ou_nul(c.parent_id)}, {"nom", c.nom},
            {"position", c.position}, {"rulva_chemin", c.rulva_chemin}};
}
json corps_json(const CorpsSection& c) {
    return {{"folien_id", c.folien_id}, {"groupe_id", ou_nul(c.groupe_id)}, {"nom", c.nom},
            {"position", c.position}, {"rulva_chemin", c.rulva_chemin}};
}
json corps_json(const CorpsPage& c) {
    return {{"section_id", c.section_id}, {"parent_id", ou_nul(c.parent_id)}, {"titre", c.titre},
            {"position", c.position}, {"rulva_chemin", c.rulva_chemin}};
}
json corps_json(const CorpsPiece& c) {
    return {{"page_id", c.page_id}, {"nom", c.nom}, {"rulva_chemin", c.rulva_chemin}};
}

std::expected<FolienServeur, std::string> lire_folien_serveur(const json& v) {
    constexpr const char* nom = "struct FolienServeur";
    if (!v.is_object()) return std::unexpected(std::string(nom) + " : objet attendu");
    auto manque = [&](const char* cle) {
        return std::unexpected(std::string(nom) + " : champ « " + cle + " » manquant ou invalide");
    };
    FolienServeur f;
    for (auto [cle, champ] : {std::pair{"id", &f.id}, std::pair{"nom", &f.nom}, std::pair{"espace", &f.espace},
                              std::pair{"rulva_chemin", &f.rulva_chemin}, std::pair{"rulva_file_id", &f.rulva_file_id}}) {
        auto it = v.find(cle);
        if (it == v.end() || !it->is_string()) return manque(cle);
        *champ = it->get<std::string>();
    }
    for (auto [cle, champ] : {std::pair{"confidentiel", &f.confidentiel}, std::pair{"verse", &f.verse},
                              std::pair{"proprietaire", &f.proprietaire}, std::pair{"peut_modifier", &f.peut_modifier}}) {
        auto it = v.find(cle);
        if (it == v.end() || !it->is_boolean()) return manque(cle);
        *champ = it->get<bool>();
    }
    if (auto it = v.find("syndicat"); it != v.end() && !it->is_null()) {
        if (!it->is_object() || !it->contains("id") || !it->contains("nom") || !(*it)["nom"].is_string())
            return manque("syndicat");
        const json& id = (*it)["id"];
        f.syndicat = SyndicatResume{id.is_string() ? id.get<std::string>() : id.dump(), (*it)["nom"].get<std::string>()};
    }
    if (auto it = v.find("modifie_le"); it != v.end() && !it->is_null()) {
        if (!it->is_string()) return manque("modifie_le");
        f.modifie_le = it->get<std::string>();
    }
    return f;
}

ordered_json ecrire_folien_serveur(const FolienServeur& f) {
    ordered_json o = ordered_json::object();
    o["id"] = f.id;
    o["nom"] = f.nom;
    o["espace"] = f.espace;
    o["confidentiel"] = f.confidentiel;
    if (f.syndicat) {
        o["syndicat"] = ordered_json::object();
        o["syndicat"]["id"] = f.syndicat->id;
        o["syndicat"]["nom"] = f.syndicat->nom;
    } else {
        o["syndicat"] = nullptr;
    }
    o["rulva_chemin"] = f.rulva_chemin;
    o["rulva_file_id"] = f.rulva_file_id;
    o["verse"] = f.verse;
    o["proprietaire"] = f.proprietaire;
    o["peut_modifier"] = f.peut_modifier;
    o["modifie_le"] = f.modifie_le ? ordered_json(*f.modifie_le) : ordered_json(nullptr);
    return o;
}

Resultat<std::vector<FolienServeur>> lire_foliens(const ClientApi& client) {
    json v = ESSAYER(requete_ostrel(client, "GET", "foliens", std::nullopt));
    auto invalide = [&](std::string raison) {
        return std::unexpected(ErreurApi::reponse(raison + " : " + outils::premiers_caracteres(outils::ecrire_json(v), 200)));
    };
    if (!v.is_object()) return invalide("struct ListeFoliens : objet attendu");
    auto liste = v.find("foliens");
    if (liste == v.end() || !liste->is_array()) return invalide("struct ListeFoliens : champ « foliens » manquant");
    std::vector<FolienServeur> foliens;
    for (const json& element : *liste) {
        auto f = lire_folien_serveur(element);
        if (!f) return invalide(f.error());
        foliens.push_back(std::move(*f));
    }
    return foliens;
}

}  // namespace foliens::api
