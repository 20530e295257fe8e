/*
 * Keeps a small store of notebooks, groups, sections, pages and pieces in objets_, by kind and
 * then by id, behind PUT, DELETE and GET routes. A write over HTTP passes faux_.controler,
 * notifies the callback, changes the store, then publishes the notebook list again through the
 * settings of faux_. Direct calls to deposer and ajouter_folien use the same repondre_put and
 * publier_liste but skip the check and the callback. verrou_ guards the store and the callback,
 * and is released before the callback or faux_ is called.
 */
#include "foliens/essais/faux_syndicat_ostrel.hpp"

namespace foliens::essais {

namespace {

using json = nlohmann::json;

constexpr std::string_view prefixe_ostrel = "/api/v1/ostrel/";


// The default stands in for a missing key only; an explicit null comes back as null, which connu
// reads as "no parent".
json texte_ou(const json& corps, const char* cle, json defaut) {
    auto trouve = corps.find(cle);
    return trouve == corps.end() ? defaut : *trouve;
}

}  // namespace

OstrelFaux::OstrelFaux(FauxSyndicat& faux, ReglagesFauxSyndicat reglages)
    : faux_(faux), reglages_(std::move(reglages)) {
    // The handlers keep this, so the object must live as long as faux_ can call them. Each one
    // copies its kind in nom.
    for (auto genre : {"foliens", "groupes", "sections", "pages", "pieces"}) {
        std::string chemin = std::string(prefixe_ostrel) + genre + "/*";
        std::string nom = genre;
        faux_.gerer("PUT", chemin, [this, nom](const RequeteRecue& r) {
            if (auto refuse = faux_.controler(r))
                return *refuse;
            // Runs before the body is parsed and the store is touched, so the callback also sees
            // writes that end in 400 or 409, and objets still shows it the earlier state.
            prevenir(r);
            auto id = r.chemin.substr(r.chemin.rfind('/') + 1);
            auto corps = json::parse(r.corps, nullptr, false);
            if (!corps.is_object())
                return refus_syndicat(400, "CORPS_INVALIDE", "Corps invalide.");
            int statut = 200;
            auto reponse = repondre_put(nom, id, corps, statut);
            // A refused write has stored nothing, so the list needn't be published again.
            if (statut != 200)
                return ReponseFactice::json(statut, reponse.dump());
            publier_liste();
            return ReponseFactice::json(200, reponse.dump());
        });
        faux_.gerer("DELETE", chemin, [this, nom](const RequeteRecue& r) {
            if (auto refuse = faux_.controler(r))
                return *refuse;
            prevenir(r);
            auto id = r.chemin.substr(r.chemin.rfind('/') + 1);
            bool supprime = false;
            {
                std::lock_guard garde(verrou_);
                // Deleting an unknown id still answers 200, with "supprime" false. Only this
                // record goes: the pages of a deleted section stay in objets_ but drop out of the
                // tree, which reaches pages through the sections.
                supprime = objets_[nom].erase(id) > 0;
            }
            publier_liste();
            return ReponseFactice::json(200, json{{"supprime", supprime}, {"id", id}}.dump());
        });
    }
    // The tree of one notebook: "foliens/{id}/arbre".
    faux_.gerer("GET", std::string(prefixe_ostrel) + "foliens/*", [this](const RequeteRecue& r) {
        if (auto refuse = faux_.controler(r))
            return *refuse;
        // "foliens/f1/arbre" leaves "f1/arbre": the id is "f1" and the rest must be exactly
        // "/arbre". Without a second slash the answer is 404.
        auto reste = r.chemin.substr(prefixe_ostrel.size() + std::string_view("foliens/").size());
        auto barre = reste.find('/');
        if (barre == std::string::npos || reste.substr(barre) != "/arbre")
            return refus_syndicat(404, "INTROUVABLE", "Route inconnue.");
        auto id = reste.substr(0, barre);
        std::lock_guard garde(verrou_);
        auto folien = objets_["foliens"].find(id);
        if (folien == objets_["foliens"].end())
            return refus_syndicat(404, "INTROUVABLE", "Folien inconnu.");
        json arbre{{"folien", folien->second}, {"groupes", json::array()}, {"sections", json::array()},
                   {"pages", json::array()}, {"pieces", json::array()}, {"curseur", "c1"},
                   {"supprimes", json::array()}};
        // Pages know only their section and pieces only their page, so the tree is gathered level
        // by level: the ids kept here choose the pages, whose ids then choose the pieces. The
        // order of these loops matters.
        std::set<std::string> sections;
        for (const auto& [cle, groupe] : objets_["groupes"])
            if (groupe.value("folien_id", "") == id)
                arbre["groupes"].push_back(groupe);
        for (const auto& [cle, section] : objets_["sections"])
            if (section.value("folien_id", "") == id) {
                sections.insert(cle);
                arbre["sections"].push_back(section);
            }
        std::set<std::string> pages;
        for (const auto& [cle, page] : objets_["pages"])
            if (sections.contains(page.value("section_id", ""))) {
                pages.insert(cle);
                arbre["pages"].push_back(page);
            }
        for (const auto& [cle, piece] : objets_["pieces"])
            if (pages.contains(piece.value("page_id", "")))
                arbre["pieces"].push_back(piece);
        return ReponseFactice::json(200, arbre.dump());
    });
}

json OstrelFaux::repondre_put(const std::string& genre, const std::string& id, const json& corps,
                              int& statut) {
    // Covers both the parent check and the store, so a parent can't be deleted between the two.
    // The caller must not hold verrou_.
    std::lock_guard garde(verrou_);
    // Null passes as "no parent", which is why the compulsory parents below are tested for null
    // separately. A value that is neither null nor text counts as unknown.
    auto connu = [&](const char* sorte, const json& valeur) {
        return valeur.is_null() || (valeur.is_string() && objets_[sorte].contains(valeur.get<std::string>()));
    };
    auto parent_inconnu = [&] {
        // The 409 reaches the caller through statut, and the early return leaves the store as it
        // was.
        statut = 409;
        return json{{"error", {{"code", "PARENT_INCONNU"}, {"message", "Parent inconnu."}}}};
    };
    json enregistrement;
    if (genre == "foliens") {
        // A PUT replaces the whole record: a name left out of the body becomes empty instead of
        // keeping its former value. Here just the name and rulva_chemin come from the body.
        enregistrement = {{"id", id}, {"nom", texte_ou(corps, "nom", "")}, {"espace", "personnel"},
                          {"confidentiel", false}, {"syndicat", nullptr},
                          {"rulva_chemin", texte_ou(corps, "rulva_chemin", "")}, {"rulva_file_id", ""},
                          {"verse", false}, {"proprietaire", true}, {"peut_modifier", true},
                          {"modifie_le", nullptr}};
    } else if (genre == "groupes" || genre == "sections") {
        auto folien = texte_ou(corps, "folien_id", nullptr);
        // Groups nest through "parent_id" and sections hang from "groupe_id", but both point to a
        // group. The notebook is compulsory; the group may be null, for an item at the top level.
        auto cle_parent = genre == "groupes" ? "parent_id" : "groupe_id";
        auto parent = texte_ou(corps, cle_parent, nullptr);
        if (folien.is_null() || !connu("foliens", folien) || !connu("groupes", parent))
            return parent_inconnu();
        enregistrement = {{"id", id}, {cle_parent, parent}, {"nom", texte_ou(corps, "nom", "")},
                          {"position", texte_ou(corps, "position", 0)},
                          {"rulva_chemin", texte_ou(corps, "rulva_chemin", "")}, {"rulva_file_id", ""},
                          {"folien_id", folien}};
    } else if (genre == "pages") {
        auto section = texte_ou(corps, "section_id", nullptr);
        auto parent = texte_ou(corps, "parent_id", nullptr);
        // A subpage must come after its parent page, and both after their section.
        if (section.is_null() || !connu("sections", section) || !connu("pages", parent))
            return parent_inconnu();
        enregistrement = {{"id", id}, {"section_id", section}, {"parent_id", parent},
                          {"titre", texte_ou(corps, "titre", "")}, {"position", texte_ou(corps, "position", 0)},
                          {"rulva_chemin", texte_ou(corps, "rulva_chemin", "")}, {"rulva_file_id", ""},
                          {"rulva_etag", ""}, {"modifiee_le", nullptr}, {"classement", nullptr}};
    } else {
        // Kinds not named above land here too and need a known page.
        auto page = texte_ou(corps, "page_id", nullptr);
        if (page.is_null() || !connu("pages", page))
            return parent_inconnu();
        enregistrement = {{"id", id}, {"page_id", page}, {"nom", texte_ou(corps, "nom", "")},
                          {"rulva_chemin", texte_ou(corps, "rulva_chemin", "")}, {"rulva_file_id", ""},
                          {"type", ""}, {"taille", 0}};
    }
    objets_[genre][id] = enregistrement;
    return enregistrement;
}

// Returns false when a parent is unknown, so a tree must be deposited from the notebook down.
bool OstrelFaux::deposer(const std::string& genre, const std::string& id, const json& corps) {
    int statut = 200;
    (void)repondre_put(genre, id, corps, statut);
    publier_liste();
    return statut == 200;
}

// Replaces the previous callback; an empty function turns the notice off.
void OstrelFaux::sur_ecriture(std::function<void(const RequeteRecue&)> rappel) {
    std::lock_guard garde(verrou_);
    sur_ecriture_ = std::move(rappel);
}

void OstrelFaux::prevenir(const RequeteRecue& requete) {
    std::function<void(const RequeteRecue&)> rappel;
    {
        // Copied under the lock and called outside it, so the callback may itself call objets or
        // deposer without blocking on verrou_.
        std::lock_guard garde(verrou_);
        rappel = sur_ecriture_;
    }
    if (rappel)
        rappel(requete);
}

// Takes verrou_ itself, so it must be called after the lock is released.
void OstrelFaux::publier_liste() {
    json liste = json::array();
    {
        std::lock_guard garde(verrou_);
        for (const auto& [id, folien] : objets_["foliens"])
            liste.push_back(folien);
    }
    // Starts from the settings given to the constructor, with foliens_json alone changed.
    auto reglages = reglages_;
    reglages.foliens_json = json{{"foliens", liste}}.dump();
    faux_.regler(reglages);
}

// Returns a copy, which stays valid while other requests write. An unknown kind gives an empty
// map.
std::map<std::string, json> OstrelFaux::objets(const std::string& genre) const {
    std::lock_guard garde(verrou_);
    auto trouve = objets_.find(genre);
    return trouve == objets_.end() ? std::map<std::string, json>{} : trouve->second;
}

void OstrelFaux::ajouter_folien(const std::string& id, const std::string& nom,
                                const std::string& rulva_chemin) {
    // A notebook has no parent to check, so this status can't turn into a 409.
    int statut = 200;
    (void)repondre_put("foliens", id, json{{"nom", nom}, {"rulva_chemin", rulva_chemin}}, statut);
    publier_liste();
}

}  // namespace foliens::essais
