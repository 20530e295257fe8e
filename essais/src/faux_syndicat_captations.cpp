/*
 * Simulates the union server's recordings: deposits, voice renaming, classification, and the list
 * and detail of the recordings the server holds. CaptationsFaux keeps the log of deposits and the
 * id given to each idempotency key; the records themselves live in faux.dossiers(), and the
 * deposit handler does not create one there. Each handler runs faux.controler first, treats the
 * few actions that have logic of their own and passes the rest to the record store. Changes to a
 * recording go through changer_fiche, so the store's revision check applies to them too.
 */
#include "foliens/essais/faux_syndicat_captations.hpp"
#include "foliens/essais/faux_syndicat.hpp"
#include "foliens/essais/faux_syndicat_dossiers.hpp"

#include <foliens/commun/url.hpp>

#include <nlohmann/json.hpp>

namespace foliens::essais {

namespace {

using nlohmann::json;

constexpr std::string_view prefixe_captations = "/api/v1/app/captations/";
constexpr std::string_view prefixe_enregistrements = "/api/v1/syndicat/enregistrements/";

// Treats an absent key and a value that is not text alike, as an empty string, so the comparisons
// below do not throw on incomplete records.
std::string texte_champ(const json& j, const char* cle) {
    auto it = j.find(cle);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Returns a copy, so edits made to it reach the store only when they are sent through
// changer_fiche.
std::optional<json> trouver(FauxSyndicat& faux, const std::string& collection, const std::string& id) {
    for (auto& d : faux.dossiers().dossiers(collection))
        if (texte_champ(d, "id") == id) return d;
    return std::nullopt;
}

// The same request as a PATCH of the record with `corps`: the store checks
// If-Match, merges and raises the revision.
ReponseFactice changer_fiche(FauxSyndicat& faux, const RequeteRecue& r, const std::string& id, const json& corps) {
    // The copy keeps the headers, which is how the caller's If-Match reaches the store; method,
    // path, query and body are replaced.
    RequeteRecue changement = r;
    changement.methode = "PATCH";
    changement.chemin = std::string(prefixe_captations) + id;
    changement.requete.clear();
    changement.corps = corps.dump();
    return faux.dossiers().repondre(changement);
}

ReponseFactice renommer_voix(FauxSyndicat& faux, const RequeteRecue& r, const std::string& id) {
    auto fiche = trouver(faux, "captations", id);
    auto corps = json::parse(r.corps, nullptr, false);
    if (!fiche) return refus_syndicat(404, "INTROUVABLE", "Enregistrement introuvable.");
    // corps is not const, so operator[] adds a null for a missing key instead of failing, and
    // is_string then leads to the 400.
    if (!corps.is_object() || !corps["ancien"].is_string() || !corps["nouveau"].is_string())
        return refus_syndicat(400, "CORPS_INVALIDE", "Corps invalide.");
    json voix = fiche->value("voix", json::array()), segments = fiche->value("segments", json::array());
    // The name is held both in the list of voices and in the segments, and one PATCH carries the
    // two so they stay in step. Renaming V1 to V3 turns ["V1", "V2"] into ["V3", "V2"]. A segment
    // without voix compares as null and is left alone.
    for (auto& v : voix)
        if (v == corps["ancien"]) v = corps["nouveau"];
    for (auto& s : segments)
        if (s.is_object() && s.value("voix", json()) == corps["ancien"]) s["voix"] = corps["nouveau"];
    return changer_fiche(faux, r, id, {{"voix", voix}, {"segments", segments}});
}

ReponseFactice classer(FauxSyndicat& faux, const RequeteRecue& r, const std::string& id) {
    auto fiche = trouver(faux, "captations", id);
    auto corps = json::parse(r.corps, nullptr, false);
    if (!fiche) return refus_syndicat(404, "INTROUVABLE", "Enregistrement introuvable.");
    if (!corps.is_object()) return refus_syndicat(400, "CORPS_INVALIDE", "Corps invalide.");
    // The classification is stored first: if the store refuses it, for instance over a stale
    // If-Match, that answer is returned and no grievance is opened.
    auto change = changer_fiche(faux, r, id, {{"classement", corps}});
    if (change.statut != 200) return change;
    if (corps.value("ouvrir_grief", false) != true) return ReponseFactice::json(200, "{}");
    json grief = corps.value("grief", json::object());
    json brouillon{{"accreditation", texte_champ(*fiche, "accreditation")}, {"statut", "brouillon"},
                   {"objet", texte_champ(grief, "objet")}, {"faits", texte_champ(grief, "faits")}};
    // The number is the count of grievances already held plus one, so it is taken before ajouter:
    // with four held, the new one is 2026-5.
    brouillon["numero"] = "2026-" + std::to_string(faux.dossiers().dossiers("griefs").size() + 1);
    brouillon["id"] = faux.dossiers().ajouter("griefs", brouillon);
    return ReponseFactice::json(200, json{{"grief", {{"id", brouillon["id"]}, {"numero", brouillon["numero"]},
                                                     {"objet", brouillon["objet"]}}}}
                                         .dump());
}

ReponseFactice a_classer(FauxSyndicat& faux, const RequeteRecue& r) {
    auto accreditation = r.parametre("accreditation").value_or("*");
    json liste = json::array();
    for (auto& d : faux.dossiers().dossiers("captations")) {
        // The presence of the classement key decides, whatever its value. A missing accreditation
        // parameter acts like "*" and takes in the records of every accreditation.
        if (d.contains("classement") || (accreditation != "*" && texte_champ(d, "accreditation") != accreditation))
            continue;
        liste.push_back(d);
    }
    return ReponseFactice::json(200, json{{"captations", liste}}.dump());
}

ReponseFactice enregistrements(FauxSyndicat& faux, const RequeteRecue& r) {
    std::string reste = r.chemin.substr(prefixe_enregistrements.size());
    // A slash after the id is dropped. An empty remainder, meaning the prefix itself, asks for the
    // list.
    if (!reste.empty() && reste.back() == '/') reste.pop_back();
    auto tenus = faux.dossiers().dossiers("enregistrements");
    if (reste.empty()) {
        // Without the parameter the filter is an empty string, which matches just the records that
        // have no accreditation text; "*" has no special meaning here, unlike in a_classer.
        auto accreditation = r.parametre("accreditation").value_or("");
        json liste = json::array();
        // Taken by value because two fields are erased from it: the list leaves them out, and the
        // request by id below returns them.
        for (auto d : tenus) {
            if (texte_champ(d, "accreditation") != accreditation) continue;
            d.erase("transcription");
            d.erase("texte");
            liste.push_back(std::move(d));
        }
        return ReponseFactice::json(200, json{{"success", true}, {"data", liste}}.dump());
    }
    std::string id = commun::decoder_pourcentage(reste);
    for (const auto& d : tenus)
        if (texte_champ(d, "id") == id)
            return ReponseFactice::json(
                200, json{{"success", true},
                          {"data", {{"transcription", d.value("transcription", json::array())},
                                    {"texte", d.value("texte", "")}}}}
                         .dump());
    return refus_syndicat(404, "INTROUVABLE", "Enregistrement introuvable.");
}

}  // namespace

// Copies the log under the lock, since a handler may append to it meanwhile.
std::vector<DepotCaptation> CaptationsFaux::depots() const {
    std::lock_guard garde(verrou_);
    return depots_;
}

std::shared_ptr<CaptationsFaux> installer_captations(FauxSyndicat& faux) {
    auto etat = std::make_shared<CaptationsFaux>();
    faux.gerer("POST", "/api/v1/app/captations", [&faux, etat](const RequeteRecue& r) {
        if (auto refus = faux.controler(r)) return *refus;
        auto cle = r.en_tete("Idempotency-Key");
        if (!cle || cle->empty())
            return ReponseFactice::json(400, R"({"error":{"code":"CLE_ABSENTE","message":"Idempotency-Key"}})");
        std::lock_guard garde(etat->verrou_);
        // Logged on repeats too, so a test can count the attempts made with one key. A request
        // without a key was turned away above and leaves no entry. The id is filled in once it is
        // known.
        etat->depots_.push_back({*cle, r.corps, {}});
        // try_emplace keeps the first id given to a key. The size is read before the insertion, so
        // the first key gets cap-1 and the second cap-2; repeating the first key gives cap-1
        // again, with 200 instead of 201.
        auto [it, nouveau] = etat->ids_.try_emplace(*cle, "cap-" + std::to_string(etat->ids_.size() + 1));
        etat->depots_.back().id = it->second;
        return ReponseFactice::json(nouveau ? 201 : 200, nlohmann::json{{"id", it->second}}.dump());
    });
    faux.gerer("GET", "/api/v1/app/captations", [&faux](const RequeteRecue& r) {
        if (auto refus = faux.controler(r)) return *refus;
        // An absent etat compares unequal, so an ordinary list request goes to the record store.
        if (r.parametre("etat") == "a_classer") return a_classer(faux, r);
        return faux.dossiers().repondre(r);
    });
    for (auto methode : {"GET", "POST", "PATCH"})
        faux.gerer(methode, std::string(prefixe_captations) + "*", [&faux](const RequeteRecue& r) {
            if (auto refus = faux.controler(r)) return *refus;
            std::string reste = r.chemin.substr(prefixe_captations.size());
            // The split comes before decoding, so an encoded slash inside the id does not cut it
            // short. "cap-1/voix" gives the id cap-1 and the action voix; without a slash the
            // whole remainder is the id and the action is empty.
            auto barre = reste.find('/');
            std::string id = commun::decoder_pourcentage(reste.substr(0, barre));
            std::string action = barre == std::string::npos ? std::string() : reste.substr(barre + 1);
            if (r.methode == "PATCH" && action == "voix") return renommer_voix(faux, r, id);
            if (r.methode == "POST" && action == "classer") return classer(faux, r, id);
            return faux.dossiers().repondre(r);
        });
    faux.gerer("GET", std::string(prefixe_enregistrements) + "*", [&faux](const RequeteRecue& r) {
        if (auto refus = faux.controler(r)) return *refus;
        return enregistrements(faux, r);
    });
    return etat;
}

}  // namespace foliens::essais
