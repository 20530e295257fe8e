/*
 * Answers the requests particular to griefs: the data for a new form, creation, actions on a
 * grief, its filing and its printed form. Creation completes the body and hands it to the record
 * store, while changes to an existing grief run as callbacks inside the store, which checks the
 * revision and raises it on success. Actions and filing add an entry to the chronology, then
 * recompute the fields derived from the steps. Reading a grief merges in separately stored pieces
 * without saving them.
 */
#include "foliens/essais/faux_syndicat_griefs.hpp"

#include "foliens/essais/faux_syndicat.hpp"
#include "foliens/essais/faux_syndicat_dossiers.hpp"

#include <foliens/commun/url.hpp>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <string>

namespace foliens::essais {

namespace {

using nlohmann::json;

constexpr std::string_view prefixe_griefs = "/api/v1/app/griefs/";

// The offset is in days, so 20 gives the date twenty days from now.
std::string jour_du_syndicat(int decalage = 0) {
    return date_du_syndicat(std::chrono::system_clock::now() + std::chrono::days(decalage));
}

// Returns a copy, so a caller that changes the list must store it back in the record. The record
// itself is touched only when the field is missing or not an array: it then becomes an empty
// array.
json liste_de(json& j, const char* cle) {
    if (!j.contains(cle) || !j[cle].is_array()) j[cle] = json::array();
    return j[cle];
}

// The list fields the board reads, kept equal to the file's own.
void deriver(json& g) {
    // These are one-way copies: objet, numero and stade are overwritten on each call, so a change
    // must be made to nom, numero_grief or etape to last.
    g["objet"] = texte_de(g, "nom");
    g["numero"] = texte_de(g, "numero_grief");
    g["stade"] = texte_de(g, "etape");
    g["depose_le"] = g.contains("date_depot") ? g["date_depot"] : json(nullptr);
    // Reset before the search, so a grief whose last active step has ended does not keep showing
    // it.
    g["etape_active"] = nullptr;
    g["a_fixer"] = false;
    for (const auto& e : liste_de(g, "etapes"))
        if (e.is_object() && texte_de(e, "statut") == "active") {
            g["etape_active"] = {{"etape", texte_de(e, "etape")}, {"echeance", e.value("echeance", json(nullptr))},
                                 {"urgence", texte_de(e, "urgence")}};
            // True when the active step has no due date or a null one. The first default step
            // starts that way, and "prolonger" clears the flag by giving it a date.
            g["a_fixer"] = !e.contains("echeance") || e["echeance"].is_null();
            break;
        }
}

// Puts the newest entry first, dated today. The list is a copy and has to be written back.
void noter(json& g, const std::string& quoi) {
    auto journal = liste_de(g, "chronologie");
    journal.insert(journal.begin(), json{{"le", jour_du_syndicat()}, {"qui", "Camille Roy"}, {"quoi", quoi}});
    g["chronologie"] = std::move(journal);
}

// The active step's index, and the next one still to come.
std::ptrdiff_t active_de(const json& etapes) {
    // The result is signed so that -1 can say no step is active; callers must test it before using
    // it as an index.
    for (std::size_t i = 0; i < etapes.size(); ++i)
        if (etapes[i].is_object() && texte_de(etapes[i], "statut") == "active") return static_cast<std::ptrdiff_t>(i);
    return -1;
}

// Looks only after the given position and passes over steps already done or skipped. The step
// found becomes active, due in 20 days; if none is left, nothing changes and the grief has no
// active step.
void activer_suivante(json& etapes, std::size_t apres) {
    for (std::size_t i = apres + 1; i < etapes.size(); ++i) {
        auto s = texte_de(etapes[i], "statut");
        if (s == "done" || s == "skipped") continue;
        etapes[i]["statut"] = "active";
        etapes[i]["echeance"] = jour_du_syndicat(20);
        return;
    }
}

// Steps given at filing to a grief that has none. The first is already active, so the grief can
// take step actions at once.
const json etapes_de_depot = json::array({
    {{"id", "e1"}, {"etape", "Première étape"}, {"statut", "active"}, {"echeance", nullptr}, {"urgence", "info"},
     {"passable", true}, {"motifs_de_passage", {"Entente des parties"}}},
    {{"id", "e2"}, {"etape", "Deuxième étape"}, {"statut", "a_venir"}, {"echeance", nullptr}, {"passable", false}},
});

// The index is what a "completer" action sends as "issue", and the kind decides what happens next:
// 0 moves on to the next step, 1 closes the grief.
const json issues_de_depot = json::array({
    {{"index", 0}, {"label", "Passer à l'étape suivante"}, {"kind", "continue"}},
    {{"index", 1}, {"label", "Réglé à cette étape"}, {"kind", "settle"}},
});

// One action on the record; a refusal for an unknown one.
std::optional<ReponseFactice> appliquer(json& g, const json& corps) {
    auto geste = texte_de(corps, "geste");
    // A working copy: changes to the steps reach the record only when it is stored back near the
    // end.
    auto etapes = liste_de(g, "etapes");
    auto i = active_de(etapes);
    if (geste == "completer" || geste == "passer" || geste == "prolonger") {
        // These three actions work on the active step, so a grief without one gets a 409 before
        // any step is changed.
        if (i < 0) return refus_syndicat(409, "SANS_ETAPE", "Aucune étape active.");
        auto& e = etapes[static_cast<std::size_t>(i)];
        if (geste == "prolonger") {
            e["echeance"] = texte_de(corps, "nouvelle_echeance");
        } else if (geste == "passer") {
            e["statut"] = "skipped";
            activer_suivante(etapes, static_cast<std::size_t>(i));
        } else {
            // A missing issue counts as 0. An index that matches no possible outcome leaves both
            // label and kind empty, and the grief then moves on to its next step.
            int index = corps.value("issue", 0);
            std::string libelle, genre;
            for (const auto& x : liste_de(g, "issues_possibles"))
                if (x.value("index", -1) == index) {
                    libelle = texte_de(x, "label");
                    genre = texte_de(x, "kind");
                }
            e["statut"] = "done";
            e["completee_le"] = texte_de(corps, "date");
            e["issue"] = libelle;
            // Settling closes the grief with the outcome's label, and escalating changes its
            // stage; neither activates another step. Any other kind goes on to the next.
            if (genre == "settle") {
                g["statut"] = "closed";
                g["fermeture"] = {{"genre", "regle"}, {"texte", libelle}};
            } else if (genre == "escalate") {
                g["etape"] = "arbitrage";
            } else {
                activer_suivante(etapes, static_cast<std::size_t>(i));
            }
        }
    } else if (geste == "regler" || geste == "retirer") {
        // Closing leaves the steps as they stand. A settlement takes its date from the request, a
        // withdrawal takes today's.
        g["statut"] = "closed";
        g["fermeture"] = geste == "regler"
                             ? json{{"genre", "regle"}, {"texte", texte_de(corps, "resolution")}, {"le", texte_de(corps, "date")}}
                             : json{{"genre", "retire"}, {"texte", texte_de(corps, "raison")}, {"le", jour_du_syndicat()}};
    } else if (geste == "rouvrir") {
        g["statut"] = "open";
        g.erase("fermeture");
        // Searches backwards for the last completed step and makes it active again, while the step
        // active until now goes back to "a_venir". With e1 done and e2 active, e1 becomes active
        // and e2 waits. If no step is done, the steps keep their status.
        for (auto j = static_cast<std::ptrdiff_t>(etapes.size()) - 1; j >= 0; --j)
            if (texte_de(etapes[static_cast<std::size_t>(j)], "statut") == "done") {
                if (i >= 0) etapes[static_cast<std::size_t>(i)]["statut"] = "a_venir";
                etapes[static_cast<std::size_t>(j)]["statut"] = "active";
                break;
            }
    } else if (geste == "modifier") {
        // Pairs the request's field names with the record's. A field the request leaves out keeps
        // its value.
        const std::pair<const char*, const char*> champs[] = {
            {"numero", "numero_grief"}, {"redressement", "redressement_demande"}, {"faits", "description"},
            {"date_connaissance", "date_connaissance"}};
        for (auto [de, vers] : champs)
            if (corps.contains(de)) g[vers] = corps[de];
        if (corps.contains("articles")) {
            json articles = json::array();
            std::string texte = texte_de(corps, "articles");
            // Splits on commas, drops leading spaces and skips empty parts, so "12.01, 14.03,,"
            // gives "12.01" and "14.03". The bound includes the end of the text, which lets a
            // trailing comma yield one last empty part before the loop stops.
            for (std::size_t debut = 0; debut <= texte.size();) {
                auto fin = texte.find(',', debut);
                auto morceau = texte.substr(debut, fin == std::string::npos ? std::string::npos : fin - debut);
                // For a part made only of spaces nothing is found, and erasing up to that result
                // empties the part.
                morceau.erase(0, morceau.find_first_not_of(' '));
                if (!morceau.empty()) articles.push_back(morceau);
                if (fin == std::string::npos) break;
                debut = fin + 1;
            }
            g["articles_violes"] = std::move(articles);
        }
    } else if (geste == "enquete_ajouter") {
        auto taches = liste_de(g, "taches");
        // The id comes from the list's length, so the first task is "t-1" and the next "t-2".
        taches.push_back({{"id", "t-" + std::to_string(taches.size() + 1)}, {"type", texte_de(corps, "genre")},
                          {"titre", texte_de(corps, "titre")}, {"faite", false}});
        g["taches"] = std::move(taches);
    } else if (geste == "enquete_basculer") {
        auto taches = liste_de(g, "taches");
        for (auto& t : taches)
            if (t.value("id", json()) == corps.value("element", json())) t["faite"] = corps.value("fait", false);
        g["taches"] = std::move(taches);
    } else {
        return refus_syndicat(400, "GESTE_INCONNU", "Geste inconnu.");
    }
    // The order matters: deriver reads the steps from the record, so they must be stored back
    // first, or the active step shown would be the old one.
    g["etapes"] = std::move(etapes);
    noter(g, geste);
    deriver(g);
    return std::nullopt;
}

// The file as read: the record, its notes and documents held in "pieces".
json avec_pieces(FauxSyndicat& faux, json g) {
    // The grief arrives by value, so the merged notes and pieces appear in the reply and never in
    // the store.
    auto notes = liste_de(g, "notes");
    auto pieces = liste_de(g, "pieces");
    // This call locks the store, so avec_pieces must run outside a changer_par callback. A piece
    // belongs to the grief when the id in its "cible" equals the grief's.
    for (const auto& p : faux.dossiers().dossiers("pieces")) {
        auto cible = p.value("cible", json::object());
        if (!cible.is_object() || cible.value("id", json()) != g["id"]) continue;
        // A piece with a "note" field is shown among the notes, any other among the documents.
        if (p.contains("note"))
            notes.push_back({{"id", p["id"]}, {"titre", texte_de(p, "titre")}, {"auteur", "Camille Roy"},
                             {"cree_le", jour_du_syndicat()}, {"corps", texte_de(p, "note")},
                             {"confidentielle", p.value("confidentiel", false)}});
        else
            pieces.push_back({{"id", p["id"]}, {"type", p.value("type", "document")},
                              {"nom", texte_de(p, "televersement") + ".bin"},
                              {"titre", p.value("titre", "Document")}, {"depose_le", jour_du_syndicat()},
                              {"confidentiel", p.value("confidentiel", false)}});
    }
    g["notes"] = std::move(notes);
    g["pieces"] = std::move(pieces);
    return g;
}

// Numbers the piece from the current length: after two pieces the next is "pf-3". It neither logs
// nor derives anything, which is left to the caller.
void ajouter_piece(json& g, const std::string& type, const std::string& titre) {
    auto pieces = liste_de(g, "pieces");
    pieces.push_back({{"id", "pf-" + std::to_string(pieces.size() + 1)}, {"type", type}, {"nom", titre + ".pdf"},
                      {"titre", titre}, {"depose_le", jour_du_syndicat()}, {"confidentiel", false}});
    g["pieces"] = std::move(pieces);
}

// Handles a grief and the paths beneath it. Without a further slash this is the record itself: a
// GET that finds it adds the pieces, and everything else goes to the store's own handling.
ReponseFactice sous_grief(FauxSyndicat& faux, const RequeteRecue& r) {
    std::string reste = r.chemin.substr(prefixe_griefs.size());
    auto barre = reste.find('/');
    if (barre == std::string::npos) {
        if (r.methode == "GET")
            if (auto g = faux.dossiers().lire("griefs", commun::decoder_pourcentage(reste)))
                return ReponseFactice::json(200, avec_pieces(faux, std::move(*g)).dump());
        return faux.dossiers().repondre(r);
    }
    std::string id = commun::decoder_pourcentage(reste.substr(0, barre));
    std::string quoi = reste.substr(barre + 1);
    // An empty body stands for an empty object, so a GET or a POST without data gets past the
    // check below.
    auto corps = json::parse(r.corps.empty() ? "{}" : r.corps, nullptr, false);
    if (!corps.is_object()) return refus_syndicat(400, "CORPS_INVALIDE", "Corps invalide.");
    std::optional<ReponseFactice> reponse;
    if (r.methode == "POST" && quoi == "geste")
        reponse = faux.dossiers().changer_par("griefs", id, r, true, [&](json& g) { return appliquer(g, corps); });
    else if (r.methode == "POST" && quoi == "depot-electronique")
        reponse = faux.dossiers().changer_par("griefs", id, r, true, [&](json& g) -> std::optional<ReponseFactice> {
            // A null filing date counts as unfiled; a second filing gets a 409 and leaves the
            // record alone.
            if (!g.value("date_depot", json()).is_null() && g.contains("date_depot"))
                return refus_syndicat(409, "DEJA_DEPOSE", "Ce grief est déjà déposé.");
            g["date_depot"] = jour_du_syndicat();
            // Defaults fill only empty lists, so a grief prepared with its own steps or outcomes
            // keeps them.
            if (liste_de(g, "etapes").empty()) g["etapes"] = etapes_de_depot;
            if (liste_de(g, "issues_possibles").empty()) g["issues_possibles"] = issues_de_depot;
            g["depot_envoye"] = corps;
            noter(g, "Déposé");
            deriver(g);
            return std::nullopt;
        });
    else if (r.methode == "POST" && quoi == "formulaire-signe")
        reponse = faux.dossiers().changer_par("griefs", id, r, false, [&](json& g) -> std::optional<ReponseFactice> {
            // The upload is looked up before the grief is touched, so an unknown one changes
            // nothing.
            auto tv = faux.televersement(texte_de(corps, "televersement"));
            if (!tv) return refus_syndicat(400, "TELEVERSEMENT_INCONNU", "Téléversement inconnu.");
            ajouter_piece(g, "grievance_form_signed", "Formulaire signé");
            noter(g, "Version signée déposée");
            return std::nullopt;
        });
    else if (r.methode == "GET" && quoi == "formulaire.pdf") {
        // The first generation files the form among the pieces (a change of the record).
        auto g = faux.dossiers().lire("griefs", id);
        if (!g) return refus_syndicat(404, "INTROUVABLE", "Grief introuvable.");
        // Only the first request adds the form, so repeated downloads do not pile up pieces or
        // raise the revision again.
        bool deja = false;
        for (const auto& p : liste_de(*g, "pieces")) deja = deja || texte_de(p, "type") == "grievance_form";
        if (!deja)
            (void)faux.dossiers().changer_par("griefs", id, r, false, [&](json& d) -> std::optional<ReponseFactice> {
                ajouter_piece(d, "grievance_form", "Formulaire de grief");
                return std::nullopt;
            });
        ReponseFactice pdf = ReponseFactice::texte(200, "%PDF-1.4\n% Formulaire de grief " + id + "\n%%EOF\n");
        pdf.type = "application/pdf";
        return pdf;
    }
    // Still empty when no route matched or when the store does not hold the grief; both end in the
    // same 404.
    if (reponse) return *reponse;
    return refus_syndicat(404, "INTROUVABLE", "Grief introuvable.");
}

// The ids and the next number contain the accreditation, so replies for two of them can be told
// apart: "A1" gives "reg-A1", "dep-A1" and "2026-A1-001".
json formulaire_de(const std::string& accreditation) {
    return {{"types", json::array({{{"cle", "heures_sup"}, {"libelle", "Heures supplémentaires"},
                                    {"texte", "Le syndicat conteste le refus des heures."},
                                    {"redressement", "Payer les heures dues."}},
                                   {{"cle", "autre"}, {"libelle", "Autre"}, {"texte", ""}, {"redressement", ""}}})},
            {"procedures", json::array({{{"id", "reg-" + accreditation}, {"libelle", "Régulière"}, {"par_defaut", true}}})},
            {"departements", json::array({{{"id", "dep-" + accreditation}, {"nom", "Entrepôt " + accreditation}}})},
            {"prochain_numero", "2026-" + accreditation + "-001"}};
}

}  // namespace

// The handlers hold a reference to the fake and reach the store through it at each request.
void installer_griefs(FauxSyndicat& faux) {
    faux.gerer("GET", "/api/v1/app/griefs/formulaire", [&faux](const RequeteRecue& r) {
        if (auto refus = faux.controler(r)) return *refus;
        return ReponseFactice::json(200, formulaire_de(r.parametre("accreditation").value_or("")).dump());
    });
    // A creation gets the fields of a file still unfiled, then goes to the store.
    faux.gerer("POST", "/api/v1/app/griefs", [&faux](const RequeteRecue& r) {
        auto corps = json::parse(r.corps, nullptr, false);
        // A body that is not an object is passed on unchanged, leaving the reply to the store and
        // its fallback.
        if (!corps.is_object()) return faux.dossiers().repondre(r);
        // nom and numero_grief must be set before deriver runs, because it rebuilds objet and
        // numero from them; otherwise the submitted values would be lost.
        corps["nom"] = texte_de(corps, "objet");
        corps["numero_grief"] = texte_de(corps, "numero");
        corps["statut"] = "open";
        corps["etapes"] = json::array();
        corps["description"] = texte_de(corps, "faits");
        corps["depot_par_courriel"] = false;
        corps["chronologie"] = json::array({{{"le", jour_du_syndicat()}, {"qui", "Camille Roy"}, {"quoi", "Grief créé"}}});
        deriver(corps);
        // Only the body differs in the copy, so headers such as Idempotency-Key still reach the
        // store.
        RequeteRecue copie = r;
        copie.corps = corps.dump();
        return faux.dossiers().repondre(copie);
    });
    for (const char* methode : {"GET", "POST"})
        faux.gerer(methode, std::string(prefixe_griefs) + "*", [&faux](const RequeteRecue& r) {
            // Checked here because the actions go straight to changer_par and lire, which do no
            // such check themselves.
            if (auto refus = faux.controler(r)) return *refus;
            return sous_grief(faux, r);
        });
}

}  // namespace foliens::essais
