/*
 * Answers the meeting routes of the fake union server: the detail, the gestures on a meeting and
 * its live minutes. The meeting records belong to faux_.dossiers() and change through modifier,
 * while the minutes live here in proces_, one Proces per meeting, under verrou_. GET goes to lire
 * and POST to ecrire; both give way to data held by path, and ecrire then hands over to geste, to
 * action or to a small change of the record. An accepted action posted to "pv" raises the
 * revision, which a reader sends back in "depuis" to learn whether something changed.
 */
#include "foliens/essais/faux_syndicat_seances.hpp"

#include "foliens/essais/faux_syndicat.hpp"
#include "foliens/essais/faux_syndicat_donnees.hpp"
#include "foliens/essais/faux_syndicat_dossiers.hpp"

#include <foliens/commun/url.hpp>

#include <algorithm>
#include <chrono>
#include <ctime>

namespace foliens::essais {

namespace {

using nlohmann::json;

constexpr std::string_view prefixe_seances = "/api/v1/app/seances/";

std::string maintenant_iso() {
    std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&t, &utc);
    char texte[32];
    std::strftime(texte, sizeof texte, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return texte;
}

// Ids may be stored as numbers and compared as text: 12 gives "12", while null or a missing key
// gives an empty text. Other values come back as their JSON.
std::string texte_ou_valeur(const json& j, const char* cle) {
    auto it = j.find(cle);
    if (it == j.end()) return {};
    return it->is_string() ? it->get<std::string>() : it->is_null() ? std::string() : it->dump();
}

// Gives a copy, empty when the key is missing or isn't an array, so callers can loop without
// testing but must write their changes back.
json tableau(const json& j, const char* cle) {
    auto it = j.find(cle);
    return it != j.end() && it->is_array() ? *it : json::array();
}

// The segments of the path after "seances/", decoded.
std::vector<std::string> segments(const RequeteRecue& r) {
    std::vector<std::string> liste;
    std::string reste = r.chemin.substr(prefixe_seances.size());
    for (std::size_t debut = 0;;) {
        auto barre = reste.find('/', debut);
        // Split first and decoded after, so an encoded slash stays inside its segment.
        // "s1/pv/changements" gives three segments, and an empty rest gives one empty segment, so
        // the first one always exists.
        liste.push_back(commun::decoder_pourcentage(reste.substr(debut, barre - debut)));
        if (barre == std::string::npos) break;
        debut = barre + 1;
    }
    return liste;
}

// What the detail holds when the creation did not say it.
void completer(json& s) {
    // emplace never replaces a key that is there, so this can run again on a completed record
    // without undoing its changes.
    s.emplace("statut", "planifie");
    s.emplace("peut_gerer", true);
    s.emplace("ma_reponse", json{{"reponse", "attendue"}, {"dans_mon_agenda", false}});
    for (auto cle : {"ordre_du_jour", "suivis", "pieces", "invitations", "notes"}) s.emplace(cle, json::array());
    s.emplace("participation", json{{"convoques", 0}, {"reponses", json::object()}});
}

// An agenda gesture on the record; false when the action is unknown.
bool ordre_du_jour(json& s, const json& corps, long long& compteur) {
    // Works on a copy that is written back at the end, so a return of false leaves the agenda as
    // it was.
    json points = tableau(s, "ordre_du_jour");
    auto action = texte_ou_valeur(corps, "action");
    auto point = texte_ou_valeur(corps, "point");
    auto trouve = [&](const json& p) { return texte_ou_valeur(p, "id") == point; };
    if (action == "ajouter") {
        json p{{"id", "point-" + std::to_string(++compteur)}, {"titre", texte_ou_valeur(corps, "titre")}, {"huis_clos", false}};
        if (corps.contains("duree")) p["duree"] = corps["duree"];
        points.push_back(std::move(p));
    } else if (action == "reordonner") {
        // Picks the points in the order asked. With points a, b, c and the order b, a, two are
        // gathered instead of three and the request is refused, so a point left out isn't lost.
        json ordre = tableau(corps, "ordre"), nouveaux = json::array();
        for (const auto& id : ordre)
            for (const auto& p : points)
                if (p.value("id", json()) == id) nouveaux.push_back(p);
        if (nouveaux.size() != points.size()) return false;
        points = std::move(nouveaux);
    } else if (action == "modifier" || action == "huis_clos") {
        // An unknown point changes nothing and still counts as a known action.
        for (auto& p : points)
            if (trouve(p)) {
                if (action == "modifier") p["titre"] = texte_ou_valeur(corps, "titre");
                else p["huis_clos"] = corps.value("valeur", false);
            }
    } else if (action == "supprimer") {
        points.erase(std::remove_if(points.begin(), points.end(), trouve), points.end());
    } else {
        return false;
    }
    s["ordre_du_jour"] = std::move(points);
    return true;
}

}  // namespace

// The constructor registers handlers that hold this as a plain pointer, so the caller must keep
// the returned pointer as long as faux can answer requests.
std::shared_ptr<SeancesFaux> installer_seances(FauxSyndicat& faux) { return std::make_shared<SeancesFaux>(faux); }

SeancesFaux::SeancesFaux(FauxSyndicat& faux) : faux_(faux) {
    faux_.gerer("GET", std::string(prefixe_seances) + "*", [this](const RequeteRecue& r) { return lire(r); });
    faux_.gerer("POST", std::string(prefixe_seances) + "*", [this](const RequeteRecue& r) { return ecrire(r); });
}

// Checked before the minutes are reached, since proces creates an entry for whatever id it is
// given.
bool SeancesFaux::tenue(const std::string& id) const {
    for (const auto& s : faux_.dossiers().dossiers("seances"))
        if (texte_ou_valeur(s, "id") == id) return true;
    return false;
}

// Gives a copy, or null when no minutes exist yet, and creates none. It takes verrou_, so it must
// not be called with the lock held.
json SeancesFaux::proces_verbal(const std::string& seance) const {
    std::lock_guard garde(verrou_);
    auto it = proces_.find(seance);
    return it == proces_.end() ? json() : it->second.donnees;
}

// Finds the minutes of a meeting or creates them empty and unopened. The caller must hold verrou_
// for as long as it uses the reference.
SeancesFaux::Proces& SeancesFaux::proces(const std::string& id) {
    auto [it, neuf] = proces_.try_emplace(id);
    if (neuf) it->second.donnees = {{"ouvert", false}, {"agenda", json::array()}, {"entries", json::array()}};
    std::string titre;
    for (const auto& s : faux_.dossiers().dossiers("seances"))
        if (texte_ou_valeur(s, "id") == id) titre = texte_ou_valeur(s, "titre");
    // Rebuilt at each call, so a title changed in the record shows up in the minutes.
    it->second.donnees["meeting"] = {{"title", titre}, {"revision", it->second.revision}};
    return it->second;
}

ReponseFactice SeancesFaux::lire(const RequeteRecue& r) {
    // Data held by path (other screens' tests) answer as they were held.
    if (faux_.donnees().tient(r)) return faux_.dossiers().repondre(r);
    if (auto refus = faux_.controler(r)) return *refus;
    auto s = segments(r);
    // Tested before the ids, so "types" is a reserved word here.
    if (s.size() == 1 && s[0] == "types") {
        json employeur = json::array({
            {{"id", "rep-1"}, {"nom", "Diane Lapointe"}, {"titre", "Directrice des ressources humaines"}, {"courriel", "rh@employeur.ca"}},
            {{"id", "rep-2"}, {"nom", "Marc Lévis"}, {"titre", "Superviseur"}, {"courriel", nullptr}},
        });
        return ReponseFactice::json(200, json{{"types", json::object()}, {"employeur", {{"a1", employeur}}}}.dump());
    }
    if (s.size() == 1) {
        // The general answer decides whether the meeting can be read; an error goes out as it
        // came. The completed record is just sent, not stored, unlike in geste.
        auto reponse = faux_.dossiers().repondre(r);
        auto fiche = json::parse(reponse.corps, nullptr, false);
        if (reponse.statut != 200 || !fiche.is_object()) return reponse;
        completer(fiche);
        return ReponseFactice::json(200, fiche.dump());
    }
    if (s.size() >= 2 && s[1] == "pv" && tenue(s[0])) {
        std::lock_guard garde(verrou_);
        auto& p = proces(s[0]);
        // The revision is compared as text. At revision 3, "depuis=3" gets the short answer, while
        // another value or none gets the whole minutes, since no partial changes are computed.
        if (s.size() == 3 && s[2] == "changements" && r.parametre("depuis") == std::to_string(p.revision))
            return ReponseFactice::json(200, R"({"inchange":true})");
        if (s.size() == 2 || (s.size() == 3 && s[2] == "changements")) return ReponseFactice::json(200, p.donnees.dump());
    }
    return faux_.dossiers().repondre(r);
}

ReponseFactice SeancesFaux::ecrire(const RequeteRecue& r) {
    // Needs just the first segment, which segments always supplies. Past this point the meeting is
    // known to be held, which action relies on.
    if (faux_.donnees().tient(r) || !tenue(segments(r)[0])) return faux_.dossiers().repondre(r);
    if (auto refus = faux_.controler(r)) return *refus;
    auto s = segments(r);
    auto corps = json::parse(r.corps, nullptr, false);
    if (!corps.is_object()) return refus_syndicat(400, "CORPS_INVALIDE", "Corps invalide.");
    const std::string& id = s[0];
    if (s.size() == 1) return geste(r, id, corps);
    if (s.size() >= 2 && s[1] == "pv") return action(r, id, corps);
    // The remaining routes differ only in what they change in the record, so each sets a function
    // and the call to modifier below is shared.
    std::function<void(json&)> changer;
    if (s.size() == 2 && s[1] == "reponse") {
        changer = [&](json& d) {
            d["ma_reponse"] = {{"reponse", texte_ou_valeur(corps, "reponse")}, {"dans_mon_agenda", corps.value("dans_mon_agenda", false)}};
        };
    } else if (s.size() == 2 && s[1] == "presences") {
        changer = [&](json& d) {
            json presents = tableau(corps, "presents");
            json registre = json::array();
            // The register is rebuilt from the invitations: an invited person missing from
            // "presents" is marked absent, and an id that wasn't invited is ignored. Each post
            // replaces the whole register.
            for (const auto& i : tableau(d, "invitations"))
                registre.push_back({{"invitation", i.value("id", json())},
                                    {"nom", i.value("nom", json())},
                                    {"present", std::find(presents.begin(), presents.end(), i.value("id", json())) != presents.end()}});
            d["presences"] = std::move(registre);
        };
    } else if (s.size() == 2 && s[1] == "suivis") {
        changer = [&](json& d) {
            json suivis = tableau(d, "suivis");
            // A follow-up whose id is already there is left as it is, so sending it twice adds it
            // once, with the same answer both times.
            for (const auto& x : suivis)
                if (texte_ou_valeur(x, "id") == texte_ou_valeur(corps, "id")) return;
            suivis.push_back({{"id", texte_ou_valeur(corps, "id")}, {"titre", texte_ou_valeur(corps, "titre")}, {"faite", false},
                              {"peut_cocher", true}, {"echeance", corps.value("echeance", json())}});
            d["suivis"] = std::move(suivis);
        };
    } else {
        return faux_.dossiers().repondre(r);
    }
    // No If-Match is handed on here, unlike in geste.
    auto reponse = faux_.dossiers().modifier("seances", id, std::nullopt, changer);
    if (!reponse) return refus_syndicat(404, "INTROUVABLE", "Séance introuvable.");
    return ReponseFactice::json(200, R"({"message":"C'est noté."})");
}

ReponseFactice SeancesFaux::geste(const RequeteRecue& r, const std::string& id, const json& corps) {
    auto nom = texte_ou_valeur(corps, "geste");
    // The function given to modifier returns nothing, so it reports an unknown gesture through
    // this flag, read after the call.
    bool connu = true;
    long long compteur = 0;
    auto reponse = faux_.dossiers().modifier("seances", id, r.en_tete("If-Match"), [&](json& d) {
        // Fills the gaps first, so a gesture works on a record created with few fields.
        completer(d);
        // Numbers new points from the size of the agenda: with three points it starts at 1003, and
        // the one added is "point-1004".
        compteur = static_cast<long long>(tableau(d, "ordre_du_jour").size()) + 1000;
        if (nom == "statut") d["statut"] = texte_ou_valeur(corps, "statut");
        else if (nom == "convoquer") d["convoquee_le"] = maintenant_iso();
        else if (nom == "ordre_du_jour") connu = ordre_du_jour(d, corps, compteur);
        else if (nom == "visio" && texte_ou_valeur(corps, "action") == "ouvrir") {
            // The mode comes from the request, but the opening time is the start of the meeting,
            // or null if it has none.
            d["salle_mode"] = texte_ou_valeur(corps, "mode");
            d["salle_ouvre_le"] = d.value("debut", json());
        } else if (nom == "visio" && texte_ou_valeur(corps, "action") == "fermer") {
            // Closing keeps salle_mode; the missing opening time is what marks the room as closed
            // again.
            d.erase("salle_ouvre_le");
            d.erase("salle_talk");
        } else connu = false;
    });
    if (!reponse) return refus_syndicat(404, "INTROUVABLE", "Séance introuvable.");
    if (!connu) return refus_syndicat(400, "GESTE_INCONNU", "Geste inconnu.");
    return *reponse;
}

ReponseFactice SeancesFaux::action(const RequeteRecue& r, const std::string& id, const json& corps) {
    auto s = segments(r);
    // Adoption touches only the meeting record, so it is handled before verrou_ is taken. The
    // brackets create "proces_verbal" if the record has none.
    if (s.size() == 3 && s[2] == "adopter") {
        auto reponse = faux_.dossiers().modifier("seances", id, std::nullopt, [&](json& d) {
            d["proces_verbal"]["statut"] = "adopte";
            d["proces_verbal"]["adopte_a"] = corps.value("seance", json());
        });
        return reponse ? ReponseFactice::json(200, "{}") : refus_syndicat(404, "INTROUVABLE", "Séance introuvable.");
    }
    // A unique_lock, because the deposit below releases it early.
    std::unique_lock garde(verrou_);
    auto& p = proces(id);
    if (s.size() == 3 && s[2] == "deposer") {
        p.donnees["depose_le"] = maintenant_iso();
        // From here p must not be used: the minutes are done, and the record is changed without
        // holding up their readers.
        garde.unlock();
        (void)faux_.dossiers().modifier("seances", id, std::nullopt, [](json& d) {
            d["proces_verbal"] = {{"document", "piece-pv"}, {"statut", "depose"}};
        });
        return ReponseFactice::json(200, "{}");
    }
    if (s.size() != 2) return refus_syndicat(404, "INTROUVABLE", "Chemin inconnu.");
    auto cle = r.en_tete("Idempotency-Key").value_or("");
    // Tested before the action is read, so a repeated vote isn't counted twice. The answer is the
    // one stored the first time, with the revision of that moment; without a key, each request
    // acts anew.
    if (!cle.empty())
        if (auto vue = p.par_cle.find(cle); vue != p.par_cle.end()) return ReponseFactice::json(200, vue->second);
    auto& d = p.donnees;
    auto nom = texte_ou_valeur(corps, "action");
    // A working copy, written back after the chain; an unknown action returns before that and
    // leaves the entries and the revision alone.
    json entrees = tableau(d, "entries");
    auto nouvelle = [&](const char* type) {
        // One counter numbers entries, motions and votes together. If it stands at 1, a new motion
        // becomes "entree-2" holding "motion-2", and its first vote is "vote-3".
        json e{{"id", "entree-" + std::to_string(++p.compteur)}, {"type", type}, {"captured_at", maintenant_iso()}, {"struck", false}};
        if (corps.contains("agenda_item_id")) e["agenda_item_id"] = corps["agenda_item_id"];
        return e;
    };
    // Accepts the id of an entry or of the motion inside it, so both kinds of action can use it.
    // An id that matches no entry changes nothing, though the revision still rises.
    auto changer_entree = [&](const std::string& cible, const std::function<void(json&)>& f) {
        for (auto& e : entrees)
            if (texte_ou_valeur(e, "id") == cible || texte_ou_valeur(e.value("motion", json::object()), "id") == cible) f(e);
    };
    if (nom == "state") {
        // May be sent again: the agenda is then copied afresh from the record, while the entries
        // already taken stay.
        d["ouvert"] = true;
        d["current_session_id"] = "session-1";
        json agenda = json::array();
        // Braced lists are evaluated from left to right, so ++n in the label comes before the test
        // of n: the first point is "1" and "active", the second "2" and "pending".
        int n = 0;
        for (const auto& s_ : faux_.dossiers().dossiers("seances"))
            if (texte_ou_valeur(s_, "id") == id)
                for (const auto& point : tableau(s_, "ordre_du_jour"))
                    agenda.push_back({{"id", point.value("id", json())}, {"label", std::to_string(++n)},
                                      {"title", point.value("titre", json())}, {"progress", n == 1 ? "active" : "pending"}});
        d["agenda"] = std::move(agenda);
    } else if (nom == "note_create") {
        json e = nouvelle("note");
        e["body"] = texte_ou_valeur(corps, "body");
        entrees.push_back(std::move(e));
    } else if (nom == "motion_create") {
        json e = nouvelle("motion");
        // Reuses the number nouvelle has just drawn, so the entry must be made first.
        e["motion"] = {{"id", "motion-" + std::to_string(p.compteur)}, {"text", texte_ou_valeur(corps, "text")},
                       {"disposition", "pending"}, {"tallies", json::array()}};
        entrees.push_back(std::move(e));
    } else if (nom == "followup_create") {
        json e = nouvelle("followup");
        e["followup"] = {{"title", texte_ou_valeur(corps, "title")}, {"done", false}, {"due_date", corps.value("due_date", json())}};
        entrees.push_back(std::move(e));
    } else if (nom == "motion_tally") {
        changer_entree(texte_ou_valeur(corps, "motion_id"), [&](json& e) {
            // Votes add up in the list and leave the disposition alone; motion_update sets that
            // separately.
            e["motion"]["tallies"].push_back({{"id", "vote-" + std::to_string(++p.compteur)}, {"method", corps.value("method", json())},
                                              {"for", corps.value("votes_for", json())}, {"against", corps.value("votes_against", json())},
                                              {"abstentions", corps.value("abstentions", json())}});
        });
    } else if (nom == "motion_update") {
        changer_entree(texte_ou_valeur(corps, "motion_id"), [&](json& e) { e["motion"]["disposition"] = texte_ou_valeur(corps, "disposition"); });
    } else if (nom == "entry_strike" || nom == "entry_unstrike") {
        changer_entree(texte_ou_valeur(corps, "entry_id"), [&](json& e) { e["struck"] = nom == "entry_strike"; });
    } else {
        return refus_syndicat(400, "ACTION_INCONNUE", "Action inconnue.");
    }
    d["entries"] = std::move(entrees);
    // Raised before the dump, so the answer carries the new number. The "meeting" copy has to be
    // updated by hand, because proces filled it with the old one.
    ++p.revision;
    d["meeting"]["revision"] = p.revision;
    std::string reponse = d.dump();
    // Keeps the full text of the answer, so a retry gets exactly what the first request got.
    if (!cle.empty()) p.par_cle.emplace(cle, reponse);
    return ReponseFactice::json(200, reponse);
}

}  // namespace foliens::essais
