/*
 * Keeps records in memory, grouped by collection, and answers requests on them as a server would.
 * A request passes the fake's own check, then goes to the store, and falls back to the data held
 * by path when the store has no answer. Each record carries a revision counter; updates compare it
 * with the revision the caller names, and a stale one gets a 409 holding the current record. One
 * mutex guards the collections and the edits waiting to be applied: the entry points take it, and
 * the helpers they call expect it to be held already.
 */
#include "foliens/essais/faux_syndicat_dossiers.hpp"

#include "foliens/essais/faux_syndicat.hpp"
#include "foliens/essais/faux_syndicat_donnees.hpp"

#include <foliens/commun/url.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace foliens::essais {

namespace {

using nlohmann::json;

// prendre cuts this many characters off the path without checking them, so a handler may only be
// registered under this prefix.
constexpr std::string_view prefixe_dossiers = "/api/v1/app/";
constexpr std::string_view collections_tenues[] = {"taches", "griefs", "mesures", "pieces", "depenses", "liberations", "seances"};
// Only these collections go into instantane; records of the others are reachable by request but
// never appear in the snapshot.
constexpr std::string_view genres_synchronises[] = {"taches", "griefs"};

// The fake's "me": the person of its default identity.
constexpr long long personne_fausse = 42;

// The group of an open task, by its due date against the union's today.
std::string groupe_de(const json& t) {
    // Being done wins over any due date, so a finished task is never late.
    if (t.value("faite", false)) return "faite";
    auto echeance = texte_de(t, "echeance");
    if (echeance.empty()) return "sans-date";
    auto maintenant = std::chrono::system_clock::now();
    // Dates are compared as text, which needs both sides in the same year-first form. If today is
    // 2026-03-10, then 2026-03-09 is "retard", 2026-03-10 through 2026-03-17 are "semaine", and
    // 2026-03-18 is "plus-tard".
    if (echeance < date_du_syndicat(maintenant)) return "retard";
    if (echeance <= date_du_syndicat(maintenant + std::chrono::days(7))) return "semaine";
    return "plus-tard";
}

// Matches a task's carrier against "sans", "tous", "moi" or an id given as text. A carrier that is
// absent, not an object or without an id counts as none, and then only "sans" and "tous" match.
bool est_de(const json& t, const std::string& qui) {
    auto p = t.find("porteur");
    bool sans = p == t.end() || !p->is_object() || !p->contains("id");
    if (qui == "sans") return sans;
    if (qui == "tous") return true;
    if (sans) return false;
    auto id = (*p)["id"];
    // A numeric id is dumped to text, so 42 and "42" both match the query value 42.
    std::string texte = id.is_string() ? id.get<std::string>() : id.dump();
    return texte == (qui == "moi" ? std::to_string(personne_fausse) : qui);
}

}  // namespace

// The handlers registered by the constructor hold a bare pointer to this object, so the caller
// must keep the returned pointer for as long as the fake can receive requests.
std::shared_ptr<DossiersSyndicatFaux> installer_dossiers(FauxSyndicat& faux) {
    return std::make_shared<DossiersSyndicatFaux>(faux);
}

DossiersSyndicatFaux::DossiersSyndicatFaux(FauxSyndicat& faux) : faux_(faux) {
    // Seven collections, two path forms and five methods make 70 registrations, all leading to
    // repondre; prendre sorts them out again from the path and the method.
    for (auto collection : collections_tenues)
        for (auto suffixe : {"", "/*"})
            for (auto methode : {"GET", "POST", "PUT", "PATCH", "DELETE"})
                faux_.gerer(methode, std::string(prefixe_dossiers) + std::string(collection) + suffixe,
                            [this](const RequeteRecue& r) { return repondre(r); });
}

std::string DossiersSyndicatFaux::ajouter(const std::string& collection, json dossier) {
    std::lock_guard garde(verrou_);
    return ajouter_sans_verrou(collection, std::move(dossier));
}

// The caller holds verrou_; creer comes here rather than to ajouter because prendre has already
// locked. An id supplied by the record is kept without a search for duplicates. Otherwise the
// collection's counter makes one, such as "taches-1" then "taches-2", and it moves only when an id
// is made.
std::string DossiersSyndicatFaux::ajouter_sans_verrou(const std::string& collection, json dossier) {
    auto& c = collections_[collection];
    std::string id = texte_de(dossier, "id");
    if (id.empty()) {
        id = collection + "-" + std::to_string(++c.compteur);
        dossier["id"] = id;
    }
    // Revisions start at 1, so the first If-Match that succeeds on an untouched record is "1".
    c.dossiers.push_back(Dossier{std::move(dossier), 1});
    return id;
}

// Returns copies, so the caller can read them without the lock; an unknown collection gives an
// empty list.
std::vector<json> DossiersSyndicatFaux::dossiers(const std::string& collection) const {
    std::lock_guard garde(verrou_);
    std::vector<json> liste;
    if (auto it = collections_.find(collection); it != collections_.end())
        for (const auto& d : it->second.dossiers) liste.push_back(d.donnees);
    return liste;
}

std::optional<json> DossiersSyndicatFaux::instantane() const {
    std::lock_guard garde(verrou_);
    json objets = json::object();
    for (auto genre : genres_synchronises) {
        auto it = collections_.find(std::string(genre));
        // An empty collection is left out instead of being sent as an empty list, so a store with
        // no tasks or griefs yields no snapshot.
        if (it == collections_.end() || it->second.dossiers.empty()) continue;
        json liste = json::array();
        for (const auto& d : it->second.dossiers) liste.push_back(d.donnees);
        objets[std::string(genre)] = std::move(liste);
    }
    if (objets.empty()) return std::nullopt;
    return json{{"objets", std::move(objets)}, {"encore", false}};
}

ReponseFactice DossiersSyndicatFaux::repondre(const RequeteRecue& r) {
    // The check comes first, so a refused request neither reads nor changes the store.
    if (auto refus = faux_.controler(r)) return *refus;
    if (auto reponse = prendre(r)) return *reponse;
    return faux_.donnees().repondre(r);
}

// A record as the server answers it: its fields and its revision.
ReponseFactice DossiersSyndicatFaux::avec_revision(const Dossier& d) {
    json reponse = d.donnees;
    reponse["revision"] = std::to_string(d.revision);
    return ReponseFactice::json(200, reponse.dump());
}

// An empty result means the store does not take the request, and repondre then passes it on. The
// path splits into a collection and an optional id: "/api/v1/app/griefs/g%201" gives "griefs" and
// "g 1".
std::optional<ReponseFactice> DossiersSyndicatFaux::prendre(const RequeteRecue& r) {
    // Data held by path (the passthrough's own tests) answer as they were held.
    if (faux_.donnees().tient(r)) return std::nullopt;
    std::string reste = r.chemin.substr(prefixe_dossiers.size());
    auto barre = reste.find('/');
    std::string nom = reste.substr(0, barre);
    // Actions and files beneath a record ("griefs/{id}/geste") are not records.
    if (barre != std::string::npos && reste.find('/', barre + 1) != std::string::npos) return std::nullopt;
    // Decoding happens after the split, so an encoded slash stays inside the id. A path ending in
    // a slash gives an empty id and is treated as the collection itself.
    std::string id = barre == std::string::npos ? std::string() : commun::decoder_pourcentage(reste.substr(barre + 1));
    // Held until the reply is built, so lister, creer and changer work on live references without
    // locking.
    std::lock_guard garde(verrou_);
    auto tenue = collections_.find(nom);
    if (id.empty()) {
        // A collection is listed only once something has been put in it; before that, the GET goes
        // to the passthrough.
        if (r.methode == "GET" && tenue != collections_.end()) return lister(nom, tenue->second, r);
        // A creation is a JSON object; anything else is the passthrough's.
        if (r.methode != "POST") return std::nullopt;
        // With exceptions turned off, malformed text gives a discarded value, which fails the
        // object test below like any other non-object.
        auto corps = json::parse(r.corps, nullptr, false);
        if (!corps.is_object()) return std::nullopt;
        return creer(nom, collections_[nom], r, std::move(corps));
    }
    if (tenue == collections_.end()) return std::nullopt;
    auto& c = tenue->second;
    auto it = std::find_if(c.dossiers.begin(), c.dossiers.end(),
                           [&](const Dossier& d) { return texte_de(d.donnees, "id") == id; });
    if (it == c.dossiers.end()) return std::nullopt;
    if (r.methode == "GET") return avec_revision(*it);
    if (r.methode == "DELETE") {
        c.dossiers.erase(it);
        return ReponseFactice::json(200, "{}");
    }
    // The waiting edit must go in before changer compares revisions; afterwards, the writer would
    // not see the conflict it is there to cause.
    appliquer_en_suspens(nom, *it);
    return changer(*it, r);
}

// Collections other than "taches" answer with a plain list under their own name. Tasks also get a
// computed group, the distinct carriers and counts, all limited to the requested accreditation.
ReponseFactice DossiersSyndicatFaux::lister(const std::string& nom, const Collection& c, const RequeteRecue& r) const {
    auto accreditation = r.parametre("accreditation");
    // "*" asks for every union of the user.
    auto garde = [&](const json& d) {
        return !accreditation || *accreditation == "*" || texte_de(d, "accreditation") == *accreditation;
    };
    if (nom != "taches") {
        json liste = json::array();
        for (const auto& d : c.dossiers)
            if (garde(d.donnees)) liste.push_back(d.donnees);
        return ReponseFactice::json(200, json{{nom, std::move(liste)}}.dump());
    }
    std::string quand = r.parametre("quand").value_or("ouvertes");
    std::string qui = r.parametre("qui").value_or("moi");
    json taches = json::array(), porteurs = json::array();
    std::vector<std::string> vus;
    int miennes = 0, retard = 0, ouvertes = 0, sans = 0;
    for (const auto& d : c.dossiers) {
        if (!garde(d.donnees)) continue;
        json t = d.donnees;
        t["groupe"] = groupe_de(t);
        bool faite = t.value("faite", false);
        // Carriers are gathered before the "quand" and "qui" filters, so the reply names those of
        // tasks it does not list. They are told apart by the dumped id, in order of first
        // appearance.
        if (auto p = t.find("porteur"); p != t.end() && p->is_object() && p->contains("id")) {
            std::string cle = (*p)["id"].dump();
            if (std::find(vus.begin(), vus.end(), cle) == vus.end()) {
                vus.push_back(cle);
                porteurs.push_back(*p);
            }
        }
        // Counts cover open tasks whatever the filters. An overdue task of person 42, an undated
        // one without carrier and a done one give miennes 1, retard 1, ouvertes 2 and sans_porteur
        // 1, while the default query lists just the first.
        if (!faite) {
            ++ouvertes;
            miennes += est_de(t, "moi");
            sans += est_de(t, "sans");
            retard += t["groupe"] == "retard";
        }
        // Any value of "quand" other than "faites", "retard" and "semaine" selects all open tasks.
        bool choisie = quand == "faites" ? faite
                       : quand == "retard" || quand == "semaine" ? !faite && t["groupe"] == quand
                                                                  : !faite;
        if (choisie && est_de(t, qui)) taches.push_back(std::move(t));
    }
    json compte{{"miennes", miennes}, {"retard", retard}, {"ouvertes", ouvertes}, {"sans_porteur", sans}};
    return ReponseFactice::json(200, json{{"taches", taches}, {"porteurs", porteurs}, {"compte", compte}}.dump());
}

// The caller holds verrou_, and c must be the collection called nom, because the record is added
// by name and read back through c.
ReponseFactice DossiersSyndicatFaux::creer(const std::string& nom, Collection& c, const RequeteRecue& r, json corps) {
    auto cle = r.en_tete("Idempotency-Key");
    // A repeated key returns the stored reply whatever the new body says. Keys are kept per
    // collection, and only replies to real creations are stored.
    if (cle && !cle->empty())
        if (auto vue = c.par_cle.find(*cle); vue != c.par_cle.end()) return vue->second;
    std::string id = texte_de(corps, "id");
    // A client-made id already held: the first creation stands.
    if (!id.empty())
        for (const auto& d : c.dossiers)
            if (texte_de(d.donnees, "id") == id) return ReponseFactice::json(200, d.donnees.dump());
    if (nom == "taches") {
        // The carrier's id becomes the person, as the server answers it.
        if (auto p = corps.find("porteur"); p != corps.end() && !p->is_object())
            *p = json{{"id", *p}, {"nom", "Camille Roy"}};
        // emplace leaves a field alone when the body already has it, so a client can create a task
        // that is done.
        corps.emplace("faite", false);
        corps.emplace("peut_cocher", true);
        corps.emplace("gerable", true);
    }
    id = ajouter_sans_verrou(nom, std::move(corps));
    auto reponse = ReponseFactice::json(201, c.dossiers.back().donnees.dump());
    if (cle && !cle->empty()) c.par_cle.emplace(*cle, reponse);
    return reponse;
}

// Without an expected revision there is nothing to compare and the write goes on. At revision 3,
// "3" passes and "2" is refused with the current fields and "3".
std::optional<ReponseFactice> DossiersSyndicatFaux::conflit(const Dossier& d, const std::optional<std::string>& si) {
    if (!si || *si == std::to_string(d.revision)) return std::nullopt;
    return refus_syndicat(409, "MODIFIE_AILLEURS", "Modifié ailleurs.",
                          {{"courant", d.donnees}, {"revision", std::to_string(d.revision)}});
}

// The pointer leads into the live list, so it is good only while verrou_ is held and the list is
// not changed.
DossiersSyndicatFaux::Dossier* DossiersSyndicatFaux::trouver(const std::string& collection, const std::string& id) {
    auto tenue = collections_.find(collection);
    if (tenue == collections_.end()) return nullptr;
    auto& liste = tenue->second.dossiers;
    auto it = std::find_if(liste.begin(), liste.end(), [&](const Dossier& d) { return texte_de(d.donnees, "id") == id; });
    return it == liste.end() ? nullptr : &*it;
}

// Changes a record directly, without a request; an empty result means it was not found. The
// callback, which hides the member function of the same name, runs under verrou_ and must not call
// back into methods that lock.
std::optional<ReponseFactice> DossiersSyndicatFaux::modifier(const std::string& collection, const std::string& id,
                                                             const std::optional<std::string>& si,
                                                             const std::function<void(json&)>& changer) {
    std::lock_guard garde(verrou_);
    Dossier* d = trouver(collection, id);
    if (!d) return std::nullopt;
    appliquer_en_suspens(collection, *d);
    if (auto refus = conflit(*d, si)) return refus;
    changer(d->donnees);
    ++d->revision;
    return avec_revision(*d);
}

// Sets up an edit that lands just before the next write to this record, as if someone else had
// saved first. A second call for the same record replaces the first.
void DossiersSyndicatFaux::reviser_avant_ecriture(const std::string& collection, const std::string& id, json champs) {
    std::lock_guard garde(verrou_);
    en_suspens_[{collection, id}] = std::move(champs);
}

// Suppose a client read revision 1: the edit raises it to 2, so a write with If-Match "1" gets a
// 409. The edit is then erased, and a retry with "2" succeeds.
void DossiersSyndicatFaux::appliquer_en_suspens(const std::string& collection, Dossier& d) {
    auto it = en_suspens_.find({collection, texte_de(d.donnees, "id")});
    if (it == en_suspens_.end()) return;
    for (const auto& [cle, valeur] : it->second.items()) d.donnees[cle] = valeur;
    ++d.revision;
    en_suspens_.erase(it);
}

ReponseFactice DossiersSyndicatFaux::changer(Dossier& d, const RequeteRecue& r) {
    const std::string id = texte_de(d.donnees, "id");
    // Staleness is judged before the body is parsed, so an outdated write with a bad body gets
    // 409, not 400.
    if (auto refus = conflit(d, r.en_tete("If-Match"))) return *refus;
    auto corps = json::parse(r.corps, nullptr, false);
    if (corps.is_discarded() || !corps.is_object()) return refus_syndicat(400, "CORPS_INVALIDE", "Corps invalide.");
    // PUT replaces all fields but keeps the id from the path; other methods overwrite only the
    // fields sent.
    if (r.methode == "PUT") {
        corps["id"] = id;
        d.donnees = std::move(corps);
    } else {
        for (auto& [cle, valeur] : corps.items()) d.donnees[cle] = valeur;
        // The completion date follows "faite" only when the request mentions it: true sets today,
        // anything else clears it to null.
        if (corps.contains("faite"))
            d.donnees["completee_le"] =
                corps["faite"] == true ? json(date_du_syndicat(std::chrono::system_clock::now())) : json(nullptr);
    }
    ++d.revision;
    return avec_revision(d);
}

}  // namespace foliens::essais

namespace foliens::essais {

// Lets another handler change a record with the same revision rules; an empty result means it was
// not found. With revision_exigee, a missing If-Match is refused like a stale one.
std::optional<ReponseFactice> DossiersSyndicatFaux::changer_par(const std::string& collection, const std::string& id,
                                                                const RequeteRecue& r, bool revision_exigee,
                                                                const Changement& changer) {
    std::lock_guard garde(verrou_);
    auto tenue = collections_.find(collection);
    if (tenue == collections_.end()) return std::nullopt;
    auto& c = tenue->second;
    auto it = std::find_if(c.dossiers.begin(), c.dossiers.end(),
                           [&](const Dossier& d) { return texte_de(d.donnees, "id") == id; });
    if (it == c.dossiers.end()) return std::nullopt;
    appliquer_en_suspens(collection, *it);
    auto si = r.en_tete("If-Match");
    if ((revision_exigee && !si) || (si && *si != std::to_string(it->revision)))
        return refus_syndicat(409, "MODIFIE_AILLEURS", "Modifié ailleurs.",
                              {{"courant", it->donnees}, {"revision", std::to_string(it->revision)}});
    // A refusal keeps the revision as it was, but nothing is rolled back, so the callback should
    // refuse before it edits. It runs under verrou_.
    if (auto refus = changer(it->donnees)) return *refus;
    ++it->revision;
    return avec_revision(*it);
}

// Returns a copy with the revision added as text. A waiting edit is not applied by reading.
std::optional<json> DossiersSyndicatFaux::lire(const std::string& collection, const std::string& id) const {
    std::lock_guard garde(verrou_);
    auto tenue = collections_.find(collection);
    if (tenue == collections_.end()) return std::nullopt;
    for (const auto& d : tenue->second.dossiers)
        if (texte_de(d.donnees, "id") == id) {
            json j = d.donnees;
            j["revision"] = std::to_string(d.revision);
            return j;
        }
    return std::nullopt;
}

}  // namespace foliens::essais
