/*
 * Answers the measure and member routes of the fake union server from the records in
 * DossiersSyndicatFaux. Reads work on copies: decorer_mesure adds the labels, the lapse and the
 * grievance, and the list then filters on those derived fields and counts its tabs, so nothing
 * derived is written back. A creation just fills in the member and hands the request to the
 * general answer of the dossiers. The routes are wrapped so that faux.controler can refuse before
 * a handler runs.
 */
#include "foliens/essais/faux_syndicat_mesures.hpp"

#include "foliens/essais/faux_syndicat.hpp"
#include "foliens/essais/faux_syndicat_dossiers.hpp"

#include <foliens/commun/texte.hpp>
#include <foliens/commun/url.hpp>

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

namespace foliens::essais {

namespace {

using nlohmann::json;

constexpr std::string_view chemin_mesures = "/api/v1/app/mesures";

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> types_mesure{{
    {"avis_verbal", "Avis verbal"},
    {"avis_ecrit", "Avis écrit"},
    {"suspension", "Suspension"},
    {"congediement", "Congédiement"},
    {"autre", "Autre"},
}};
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> statuts_mesure{{
    {"non_contestee", "Non contestée"},
    {"contestee", "Contestée par grief"},
    {"caduque", "Caduque"},
}};

// An unknown code serves as its own label, so a record with a new type still shows something.
template <std::size_t N>
std::string libelle_code(const std::array<std::pair<std::string_view, std::string_view>, N>& table, const std::string& code) {
    for (const auto& [c, l] : table)
        if (c == code) return std::string(l);
    return code;
}

// Numbers come back as text, so an id stored as 12 equals "12" from a path or query. A missing
// key, null, boolean, array or object gives an empty text, and so does a j that isn't an object,
// since find then returns end().
std::string texte_ou_nombre(const json& j, const char* cle) {
    auto it = j.find(cle);
    if (it == j.end()) return {};
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number()) return it->dump();
    return {};
}

// A date text "YYYY-MM-DD" moved by whole months (the day kept, as near enough for a fake).
std::string plus_mois(const std::string& date, long long mois) {
    int a = 0;
    unsigned m = 0, j = 0;
    if (std::sscanf(date.c_str(), "%d-%u-%u", &a, &m, &j) != 3) return {};
    // Counts months from year 0 with January as 0, so the year carries by itself. 2026-11-15 plus
    // 3 gives 2026 * 12 + 10 + 3 = 24325, and back 24325 / 12 = 2027, remainder 1, hence
    // 2027-02-15. The day isn't clamped: 2026-01-31 plus 1 gives 2026-02-31, which still sorts
    // properly as text.
    long long total = static_cast<long long>(a) * 12 + (m - 1) + mois;
    char texte[48];
    std::snprintf(texte, sizeof texte, "%04lld-%02lld-%02u", total / 12, total % 12 + 1, j);
    return texte;
}

// The record as the screens read it: labels, expiry, lapse, the contesting grievance, rights.
json decorer_mesure(json m, DossiersSyndicatFaux& dossiers) {
    const std::string type = texte_ou_nombre(m, "type"), statut = texte_ou_nombre(m, "statut");
    m["type_libelle"] = libelle_code(types_mesure, type);
    m["statut_libelle"] = libelle_code(statuts_mesure, statut);
    json caducite = nullptr;
    std::string fin;
    if (m.contains("caducite_date") || m.contains("caducite_mois")) {
        caducite = {{"date", m.value("caducite_date", json(nullptr))},
                    {"mois", m.value("caducite_mois", json(nullptr))},
                    {"article", m.value("caducite_article", json(nullptr))},
                    {"note", nullptr},
                    {"saisie", true}};
        // A date given as text wins over a number of months, which is counted from the measure's
        // own date. If neither can be used, fin stays empty and the status alone decides the
        // lapse.
        if (m.contains("caducite_date") && m["caducite_date"].is_string())
            fin = m["caducite_date"].get<std::string>();
        else if (m["caducite_mois"].is_number_integer())
            fin = plus_mois(texte_ou_nombre(m, "date"), m["caducite_mois"].get<long long>());
    }
    m["caducite"] = caducite;
    // Text order equals date order as long as both sides are zero-padded YYYY-MM-DD. The test is
    // strict: with fin at 2027-02-15 the measure is still active that day and lapses on the 16th.
    m["caduque"] = statut == "caduque" || (!fin.empty() && fin < date_du_syndicat(std::chrono::system_clock::now()));
    // The stored id is replaced by an object with id and title; the id doubles as title when no
    // grievance held has it. A record without a usable id gets null.
    if (auto g = texte_ou_nombre(m, "grief"); !g.empty()) {
        json grief{{"id", g}, {"titre", g}};
        for (const auto& d : dossiers.dossiers("griefs"))
            if (texte_ou_nombre(d, "id") == g) grief["titre"] = texte_ou_nombre(d, "objet");
        m["grief"] = grief;
    } else {
        m["grief"] = nullptr;
    }
    // The record's own label comes first, then that of its type.
    m["titre"] = texte_ou_nombre(m, "libelle").empty() ? libelle_code(types_mesure, type) : texte_ou_nombre(m, "libelle");
    m["puis_modifier"] = true;
    m["puis_verser"] = true;
    return m;
}

// Reads the "caduque" flag set by decorer_mesure, so the record must be decorated first. A lapse
// takes a measure out of its status tab: a contested one that has lapsed is in "caduques" and
// "toutes", no longer in "contestee". An unknown tab name behaves as "actives".
bool dans_onglet(const json& m, const std::string& etat) {
    bool caduque = m.value("caduque", false);
    const std::string statut = texte_ou_nombre(m, "statut");
    if (etat == "toutes") return true;
    if (etat == "caduques") return caduque;
    if (etat == "contestee" || etat == "non_contestee") return !caduque && statut == etat;
    return !caduque;
}

// An empty needle is found in every text, which lets chercher_membres run without a search word.
bool contient_sans_casse(const std::string& meule, const std::string& aiguille) {
    return commun::cle_sans_casse(meule).find(commun::cle_sans_casse(aiguille)) != std::string::npos;
}

ReponseFactice lister_mesures(DossiersSyndicatFaux& dossiers, const RequeteRecue& r) {
    const std::string etat = r.parametre("etat").value_or("actives");
    const auto type = r.parametre("type");
    const auto q = r.parametre("q");
    const auto accreditation = r.parametre("accreditation");
    json mesures = json::array();
    json comptes{{"actives", 0}, {"contestee", 0}, {"non_contestee", 0}, {"caduques", 0}, {"toutes", 0}};
    for (auto m : dossiers.dossiers("mesures")) {
        m = decorer_mesure(std::move(m), dossiers);
        // These filters come before the counting, so the tab counts follow the accreditation, type
        // and search chosen, but not the tab itself.
        if (accreditation && texte_ou_nombre(m, "accreditation") != *accreditation) continue;
        if (type && texte_ou_nombre(m, "type") != *type) continue;
        if (q) {
            // The member is an object when creer_mesure recognised it; in another form it has no
            // name to search, and the reason and label still count.
            const auto& membre = m["membre"];
            std::string nom = membre.is_object() ? texte_ou_nombre(membre, "nom") : "";
            if (!contient_sans_casse(nom, *q) && !contient_sans_casse(texte_ou_nombre(m, "motif"), *q) && !contient_sans_casse(texte_ou_nombre(m, "libelle"), *q))
                continue;
        }
        // One record counts in several tabs: a contested measure that hasn't lapsed adds one to
        // "actives", "contestee" and "toutes".
        for (auto onglet : {"actives", "contestee", "non_contestee", "caduques", "toutes"})
            if (dans_onglet(m, onglet)) comptes[onglet] = comptes[onglet].get<int>() + 1;
        // Must stay last, since the move empties m.
        if (dans_onglet(m, etat)) mesures.push_back(std::move(m));
    }
    return ReponseFactice::json(200, json{{"mesures", std::move(mesures)}, {"comptes", std::move(comptes)}}.dump());
}

ReponseFactice une_mesure(FauxSyndicat& faux, const RequeteRecue& r) {
    // Skips the route and its slash, then decodes, because the id is compared in its plain form.
    const std::string id = commun::decoder_pourcentage(r.chemin.substr(chemin_mesures.size() + 1));
    for (auto m : faux.dossiers().dossiers("mesures")) {
        if (texte_ou_nombre(m, "id") != id) continue;
        m = decorer_mesure(std::move(m), faux.dossiers());
        json pieces = json::array();
        for (auto p : faux.dossiers().dossiers("pieces")) {
            const auto& cible = p["cible"];
            if (!cible.is_object() || texte_ou_nombre(cible, "type") != "mesure" || texte_ou_nombre(cible, "id") != id) continue;
            // A piece without a name borrows that of its upload, when the fake knows the upload.
            if (texte_ou_nombre(p, "nom").empty())
                if (auto t = faux.televersement(texte_ou_nombre(p, "televersement"))) p["nom"] = t->nom;
            // emplace leaves a value already present alone, so these are defaults only.
            p.emplace("depose_le", date_du_syndicat(std::chrono::system_clock::now()));
            p.emplace("confidentiel", false);
            pieces.push_back(std::move(p));
        }
        m["pieces"] = std::move(pieces);
        m.emplace("notes", json::array());
        return ReponseFactice::json(200, m.dump());
    }
    return refus_syndicat(404, "INTROUVABLE", "Mesure introuvable.");
}

// The member of an id, from the first union that lists it; nullopt when none does.
std::optional<json> membre_tenu(DossiersSyndicatFaux& dossiers, const std::string& id) {
    for (const auto& m : dossiers.dossiers("membres"))
        if (texte_ou_nombre(m, "id") == id) return m;
    return std::nullopt;
}

ReponseFactice creer_mesure(FauxSyndicat& faux, const RequeteRecue& r) {
    auto corps = json::parse(r.corps, nullptr, false);
    if (!corps.is_object()) return refus_syndicat(400, "CORPS_INVALIDE", "Corps invalide.");
    // A member the fake holds becomes the record's member; any other body goes on as it came.
    if (auto membre = membre_tenu(faux.dossiers(), texte_ou_nombre(corps, "membre"))) {
        // The body names the member by id; the record holds an object, whose "nom" the list
        // searches.
        corps["membre"] = {{"id", (*membre)["id"]}, {"nom", texte_ou_nombre(*membre, "nom")},
                           {"departement", texte_ou_nombre(*membre, "departement")}};
        // The member's accreditation replaces whatever the body sent, so the measure is listed
        // under the member's unit.
        corps["accreditation"] = texte_ou_nombre(*membre, "accreditation");
    }
    // Path, headers and the rest stay as received; only the body differs.
    RequeteRecue suite = r;
    suite.corps = corps.dump();
    return faux.dossiers().repondre(suite);
}

ReponseFactice chercher_membres(DossiersSyndicatFaux& dossiers, const RequeteRecue& r) {
    const auto accreditation = r.parametre("accreditation");
    const std::string q = r.parametre("q").value_or("");
    json membres = json::array();
    for (const auto& m : dossiers.dossiers("membres"))
        if ((!accreditation || texte_ou_nombre(m, "accreditation") == *accreditation) && contient_sans_casse(texte_ou_nombre(m, "nom"), q))
            membres.push_back(m);
    return ReponseFactice::json(200, json{{"membres", std::move(membres)}}.dump());
}

}  // namespace

void installer_mesures(FauxSyndicat& faux) {
    // Wraps a handler with the common check. The handler is copied into the closure, while faux is
    // held by reference and must outlive the routes.
    auto route = [&faux](auto faire) {
        return [&faux, faire](const RequeteRecue& r) {
            if (auto refus = faux.controler(r)) return *refus;
            return faire(r);
        };
    };
    faux.gerer("GET", std::string(chemin_mesures), route([&faux](const RequeteRecue& r) { return lister_mesures(faux.dossiers(), r); }));
    faux.gerer("POST", std::string(chemin_mesures), route([&faux](const RequeteRecue& r) { return creer_mesure(faux, r); }));
    faux.gerer("GET", std::string(chemin_mesures) + "/*", route([&faux](const RequeteRecue& r) { return une_mesure(faux, r); }));
    faux.gerer("GET", "/api/v1/app/membres", route([&faux](const RequeteRecue& r) { return chercher_membres(faux.dossiers(), r); }));
}

}  // namespace foliens::essais
