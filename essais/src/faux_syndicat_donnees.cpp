/*
 * Answers requests under the app prefix from data, files and change pages that a test deposits.
 * The constructor registers a wildcard route for five methods, and repondre checks access, sends
 * the change feed to changements and serves the rest from the held maps. Writes replace held data
 * and raise its revision, so a later read shows them; paths that hold nothing mostly get an empty
 * object. One mutex guards the maps, and changements releases it while the test's callback runs.
 */
#include "foliens/essais/faux_syndicat_donnees.hpp"

#include "foliens/essais/faux_syndicat.hpp"
#include "foliens/essais/faux_syndicat_dossiers.hpp"

#include <foliens/commun/url.hpp>

#include <algorithm>

namespace foliens::essais {

namespace {

using nlohmann::json;

constexpr std::string_view prefixe_donnees = "/api/v1/app/";

// POST "notifications" marks read the held entries it names ({"ids": [...]})
// or all of them ({"toutes": true}), as the union server does, and answers
// the held list.
ReponseFactice marquer_notifications(json& tenue, const std::string& corps_recu) {
    auto corps = json::parse(corps_recu, nullptr, false);
    if (!corps.is_object() || !tenue.is_object() || !tenue.contains("notifications") || !tenue["notifications"].is_array())
        return refus_syndicat(400, "CORPS_INVALIDE", "Corps invalide.");
    bool toutes = corps.value("toutes", false);
    std::vector<std::string> ids;
    if (corps.contains("ids") && corps["ids"].is_array())
        for (const auto& id : corps["ids"])
            if (id.is_string()) ids.push_back(id.get<std::string>());
    int marquees = 0;
    for (auto& n : tenue["notifications"]) {
        // Entries already read are passed over, so they keep their time and do not lower the
        // unread count again.
        if (!n.is_object() || !n.value("lue_le", std::string()).empty()) continue;
        auto id = n.value("id", std::string());
        if (!toutes && std::find(ids.begin(), ids.end(), id) == ids.end()) continue;
        n["lue_le"] = "2026-01-01T00:00:00Z";
        ++marquees;
    }
    // Lowered by the number just marked rather than recounted from the list: 5 unread less 2
    // marked leaves 3. max stops it at 0 when the held count was smaller than the number marked.
    tenue["non_lues"] = std::max<std::int64_t>(0, tenue.value("non_lues", std::int64_t{0}) - marquees);
    return ReponseFactice::json(200, tenue.dump());
}

// Drops from a held agenda the occurrences of one record (`nature` and `identifiant`).
void retirer_occurrence(json& agenda, const std::string& nature, const std::string& identifiant) {
    if (!agenda.is_object() || !agenda.contains("occurrences") || !agenda["occurrences"].is_array()) return;
    auto& occurrences = agenda["occurrences"];
    json gardees = json::array();
    // An occurrence is dropped when both nature and identifiant match; entries that are not
    // objects are kept.
    for (const auto& o : occurrences)
        if (!o.is_object() || texte_de(o, "nature") != nature || texte_de(o, "identifiant") != identifiant)
            gardees.push_back(o);
    occurrences = std::move(gardees);
}

}  // namespace

std::shared_ptr<DonneesSyndicatFaux> installer_donnees_syndicat(FauxSyndicat& faux) {
    auto donnees = std::make_shared<DonneesSyndicatFaux>(faux);
    return donnees;
}

// The routes capture a plain this, so the object must outlive their use and the pointer returned
// by installer_donnees_syndicat has to be kept.
DonneesSyndicatFaux::DonneesSyndicatFaux(FauxSyndicat& faux) : faux_(faux) {
    for (auto methode : {"GET", "PUT", "POST", "PATCH", "DELETE"})
        faux_.gerer(methode, std::string(prefixe_donnees) + "*", [this](const RequeteRecue& r) { return repondre(r); });
}

// depuis is the cursor a request must send to get this page; the page for a request without a
// cursor is stored under the empty string.
void DonneesSyndicatFaux::page(const std::string& depuis, json reponse) {
    std::lock_guard garde(verrou_);
    pages_[depuis] = std::move(reponse);
}

void DonneesSyndicatFaux::effacer_pages() {
    std::lock_guard garde(verrou_);
    pages_.clear();
}

void DonneesSyndicatFaux::sur_changements(std::function<void(const RequeteRecue&)> rappel) {
    std::lock_guard garde(verrou_);
    rappel_ = std::move(rappel);
}

// chemin leaves out the app prefix and may carry a query, as in "a/b?x=1". Giving a revision turns
// on the If-Match check for writes; it must be a number in text form, because repondre raises it
// with stoll.
void DonneesSyndicatFaux::deposer(const std::string& chemin, json donnees, std::optional<std::string> revision) {
    std::lock_guard garde(verrou_);
    tenues_[chemin] = Tenue{std::move(donnees), std::move(revision)};
}

std::optional<json> DonneesSyndicatFaux::donnees(const std::string& chemin) const {
    std::lock_guard garde(verrou_);
    auto it = tenues_.find(chemin);
    if (it == tenues_.end()) return std::nullopt;
    return it->second.donnees;
}

void DonneesSyndicatFaux::deposer_fichier(const std::string& chemin, std::string octets) {
    std::lock_guard garde(verrou_);
    fichiers_[chemin] = std::move(octets);
}

// Data must match the path with its exact query string, parameter order included, while files are
// matched by path alone.
bool DonneesSyndicatFaux::tient(const RequeteRecue& r) const {
    std::string chemin = r.chemin.substr(prefixe_donnees.size());
    std::string cle = r.requete.empty() ? chemin : chemin + "?" + r.requete;
    std::lock_guard garde(verrou_);
    return tenues_.contains(cle) || fichiers_.contains(chemin);
}

ReponseFactice DonneesSyndicatFaux::changements(const RequeteRecue& r) {
    std::function<void(const RequeteRecue&)> rappel;
    {
        std::lock_guard garde(verrou_);
        rappel = rappel_;
    }
    // Called on a copy and outside the lock, so the callback may use page or deposer, which take
    // that lock. It runs before the lookup, so a page it sets is served by this very request.
    if (rappel) rappel(r);
    auto depuis = r.parametre("depuis");
    std::lock_guard garde(verrou_);
    auto it = pages_.find(depuis.value_or(""));
    if (it != pages_.end()) return ReponseFactice::json(200, it->second.dump());
    // A cursor without a page is refused as expired; the full page below is for requests that send
    // no cursor.
    if (depuis) return refus_syndicat(410, "CURSEUR_PERIME", "Curseur périmé.");
    // Without a scripted page, a full page of the records the fake holds.
    if (auto tout = faux_.dossiers().instantane()) return ReponseFactice::json(200, tout->dump());
    return ReponseFactice::json(200, R"({"objets":{},"encore":false})");
}

// GET "agenda" answers the held occurrences whose day (the first ten
// characters of `debut`) lies between the query's `du` and `au`.
ReponseFactice agenda_entre(const json& tenue, const RequeteRecue& r) {
    auto du = r.parametre("du").value_or("");
    auto au = r.parametre("au").value_or("9999-12-31");
    json occurrences = json::array();
    if (tenue.is_object() && tenue.contains("occurrences") && tenue["occurrences"].is_array())
        for (const auto& o : tenue["occurrences"]) {
            // Dates written year first sort as text in calendar order, so plain comparison works
            // and both bounds are included. "2026-03-14T09:00" gives "2026-03-14"; a missing or
            // shorter debut fails the length test and is left out.
            auto jour = o.is_object() ? o.value("debut", std::string()).substr(0, 10) : std::string();
            if (jour.size() == 10 && jour >= du && jour <= au) occurrences.push_back(o);
        }
    return ReponseFactice::json(200, json{{"occurrences", occurrences}}.dump());
}

ReponseFactice DonneesSyndicatFaux::repondre(const RequeteRecue& r) {
    if (auto refuse = faux_.controler(r)) return *refuse;
    std::string chemin = r.chemin.substr(prefixe_donnees.size());
    // Handled before the lock below, because changements takes it itself and must run the callback
    // without it.
    if (chemin == "changements" && r.methode == "GET") return changements(r);
    std::string cle = r.requete.empty() ? chemin : chemin + "?" + r.requete;
    std::lock_guard garde(verrou_);
    if (r.methode == "GET") {
        // A file wins over data held at the same path, and its lookup ignores the query.
        if (auto f = fichiers_.find(chemin); f != fichiers_.end()) {
            ReponseFactice reponse = ReponseFactice::texte(200, f->second);
            reponse.type = "application/octet-stream";
            return reponse;
        }
        if (auto t = tenues_.find(cle); t != tenues_.end()) return ReponseFactice::json(200, t->second.donnees.dump());
        // Reached when no data is held for the exact query, so a test can script one period's
        // answer and let the others be filtered from the full agenda.
        if (auto t = tenues_.find(chemin); chemin == "agenda" && t != tenues_.end()) return agenda_entre(t->second.donnees, r);
        // The calendar feed: not found until it is created.
        if (chemin == "agenda/flux") return refus_syndicat(404, "NOT_FOUND", "Aucun flux.");
        return ReponseFactice::json(200, "{}");
    }
    if (chemin == "agenda/flux") {
        if (r.methode == "DELETE") {
            tenues_.erase(chemin);
            return ReponseFactice::json(200, "{}");
        }
        // Any method here other than DELETE creates the feed anew, and the counter gives it a
        // different address from the one before.
        json flux = {{"url", faux_.url_base() + "/flux/" + std::to_string(++flux_) + ".ics"},
                     {"couches", json::array({"seance", "echeance", "tache", "liberation"})}};
        tenues_[chemin] = Tenue{flux, std::nullopt};
        return ReponseFactice::json(200, flux.dump());
    }
    auto t = tenues_.find(cle);
    // A write to a path that holds nothing is accepted and not stored, so a test must deposit data
    // first to see its effect.
    if (t == tenues_.end()) return ReponseFactice::json(200, "{}");
    if (chemin == "notifications" && r.methode == "POST") return marquer_notifications(t->second.donnees, r.corps);
    if (r.methode == "DELETE") {
        tenues_.erase(t);
        // A cancelled release leaves the held agenda.
        if (chemin.starts_with("liberations/"))
            if (auto a = tenues_.find("agenda"); a != tenues_.end())
                retirer_occurrence(a->second.donnees, "liberation",
                                   commun::decoder_pourcentage(chemin.substr(std::string_view("liberations/").size())));
        return ReponseFactice::json(200, "{}");
    }
    auto si = r.en_tete("If-Match");
    // The check needs both the header and a held revision; a write without If-Match goes through.
    // The refusal carries the current data and revision, so the client can reconcile.
    if (si && t->second.revision && *si != *t->second.revision)
        return refus_syndicat(409, "MODIFIE_AILLEURS", "Modifié ailleurs.",
                     {{"courant", t->second.donnees}, {"revision", *t->second.revision}});
    auto corps = json::parse(r.corps, nullptr, false);
    if (corps.is_discarded()) return refus_syndicat(400, "CORPS_INVALIDE", "Corps invalide.");
    // A record that carries its revision is read again with the new one.
    bool porte_revision = t->second.donnees.is_object() && t->second.donnees.contains("revision");
    // The body replaces the held data whole, for PATCH as for PUT, so fields it leaves out are
    // gone.
    t->second.donnees = corps;
    if (t->second.revision) {
        // A held revision of "7" becomes "8", which makes a second write that still sends "7" fail
        // the check above.
        t->second.revision = std::to_string(std::stoll(*t->second.revision) + 1);
        if (porte_revision && t->second.donnees.is_object()) t->second.donnees["revision"] = *t->second.revision;
    }
    return ReponseFactice::json(200, corps.dump());
}

}  // namespace foliens::essais
