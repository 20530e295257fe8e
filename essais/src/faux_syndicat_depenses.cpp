/*
 * Simulates the union server's expenses and paid releases: the form, the calculation of a report,
 * the filing of receipts and reports, approvals and planned releases. The constructor registers
 * the routes, and its wrapper checks access, then prefers data a test has deposited at the path,
 * then calls the handler. Filing stores the record in faux_.dossiers() and its file in
 * faux_.donnees(), while this class keeps the counter, the answers by idempotency key and the ids
 * already decided, under its own mutex. Amounts are computed in integers and become text at the
 * end, so no floating-point error enters the totals.
 */
#include "foliens/essais/faux_syndicat_depenses.hpp"

#include "foliens/essais/faux_syndicat.hpp"
#include "foliens/essais/faux_syndicat_donnees.hpp"
#include "foliens/essais/faux_syndicat_dossiers.hpp"

#include <foliens/commun/url.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <optional>

namespace foliens::essais {

namespace {

using nlohmann::json;

constexpr std::string_view prefixe_depenses = "/api/v1/app/";

// A decimal (a number, or a text with a point or a comma and spaces) in
// thousandths; nullopt when it is not a plain decimal.
std::optional<long long> milliemes(const json& v) {
    std::string t;
    // A JSON number goes through its printed form, so numbers and text share the digit checks
    // below; one printed with an exponent, such as 1e-07, is refused.
    if (v.is_number()) t = v.dump();
    else if (v.is_string()) t = v.get<std::string>();
    else return std::nullopt;
    std::string propre;
    bool virgule = false;
    for (char c : t) {
        // isspace is undefined for negative values other than EOF, hence the cast: a byte of a
        // UTF-8 character can be negative as a char.
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        // The first comma becomes the decimal point, not a thousands separator: "1,234.50" turns
        // into "1.234.50", whose fraction holds a second point and is refused.
        if (c == ',' && !virgule) {
            virgule = true;
            c = '.';
        }
        propre += c;
    }
    // The sign is taken off before the split and put back at the end, so "-0.5" gives -500
    // although its whole part is 0.
    bool negatif = !propre.empty() && propre[0] == '-';
    if (negatif) propre.erase(0, 1);
    auto point = propre.find('.');
    std::string entier = propre.substr(0, point), fraction = point == std::string::npos ? "" : propre.substr(point + 1);
    auto chiffres = [](const std::string& s) { return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }); };
    // One side of the point may be empty (".5" is 500) but not both. The limit of 12 digits keeps
    // the multiplication by 1000 within long long and stoll from throwing.
    if ((entier.empty() && fraction.empty()) || !chiffres(entier) || !chiffres(fraction) || entier.size() > 12) return std::nullopt;
    // Padded to three digits, then cut without rounding: "5" becomes 500 and "5859" becomes 585.
    fraction = (fraction + "000").substr(0, 3);
    long long n = std::stoll(entier.empty() ? "0" : entier) * 1000 + std::stoll(fraction);
    return negatif ? -n : n;
}

// Rounds thousandths to the nearest cent, halves away from zero: 12.345 is 12345, then 12350 / 10
// = 1235, and -12.345 gives -1235. An unreadable value counts as 0, so a blank field adds nothing.
long long cents_de(const json& v) {
    auto m = milliemes(v);
    return m ? (*m + (*m >= 0 ? 5 : -5)) / 10 : 0;
}

// Cents as the server writes amounts: "12.50".
std::string texte_cents(long long c) {
    char texte[32];
    // The sign is written on its own because -5 / 100 is 0 and would lose it: -5 gives "-0.05".
    // calculer also prints hundredths of an hour this way.
    std::snprintf(texte, sizeof texte, "%s%lld.%02lld", c < 0 ? "-" : "", (c < 0 ? -c : c) / 100, (c < 0 ? -c : c) % 100);
    return texte;
}

// A request carrying another body (the store reads the body and the key).
RequeteRecue avec_corps(const RequeteRecue& r, const json& corps) {
    RequeteRecue copie = r;
    copie.corps = corps.dump();
    return copie;
}

}  // namespace

// The form is also the source for the other handlers: calculer takes its rates from
// politique.baremes and prevoir its payer labels from liberation.modes, so changing a key there
// changes their results too. A rate may be text or a number, since milliemes reads both.
json DepensesFaux::formulaire() {
    return {
        {"natures", json::array({{{"cle", "repas"}, {"libelle", "Repas"}},
                                 {{"cle", "transport"}, {"libelle", "Transport"}},
                                 {{"cle", "rapport"}, {"libelle", "Rapport de dépenses"}}})},
        {"paye_par", json::array({{{"cle", "moi"}, {"libelle", "Moi"}}, {{"cle", "syndicat"}, {"libelle", "Le syndicat"}}})},
        {"politique",
         {{"seuil_approbation", "100.00"},
          {"baremes", {{"source", "Politique de remboursement 2025"}, {"dejeuner", "12.50"}, {"diner", "17.25"},
                       {"souper", "25.00"}, {"coucher", "120.00"}, {"km", 0.585}}}}},
        {"rapport",
         {{"jours_max", 14},
          {"repas", json::array({{{"cle", "dejeuner"}, {"libelle", "Déjeuner"}},
                                 {{"cle", "diner"}, {"libelle", "Dîner"}},
                                 {{"cle", "souper"}, {"libelle", "Souper"}}})},
          {"periodes_garde", json::array({{{"cle", "soir"}, {"libelle", "Soir"}}})},
          {"salaire", json::array({{{"cle", "perdu"}, {"libelle", "Salaire perdu"}},
                                   {{"cle", "maintenu"}, {"libelle", "Maintenu par l'employeur"}}})}}},
        {"liberation",
         {{"modes", json::array({{{"cle", "syndicat"}, {"libelle", "Le syndicat"}},
                                 {{"cle", "employeur"}, {"libelle", "L'employeur, remboursé"}}})},
          {"mode_habituel", "syndicat"},
          {"rappels", json::array({30, 1440})}}},
    };
}

// Every amount in integer cents: a day's meals and lodging at the form's
// rates, kilometres at the rate per km (thousandths), childcare at 10 $ a
// child and period, the miscellaneous amount typed; the lost salary is the
// hours at the hourly rate.
json DepensesFaux::calculer(const json& corps) {
    // On a const json, operator[] with a missing key is undefined behaviour, so the meals, coucher
    // and km read below must keep their entries in the form.
    const json baremes = formulaire()["politique"]["baremes"];
    const long long km_milliemes = milliemes(baremes["km"]).value_or(0);
    json jours = json::array();
    // Position i stands for the same category in m, totaux and categories, so a new category must
    // be added to the three arrays and to the loops that stop at 5.
    long long totaux[5] = {0, 0, 0, 0, 0}, heures_centiemes = 0;
    const char* categories[5] = {"repas", "hebergement", "deplacement", "garde", "divers"};
    for (const auto& j : corps.value("jours", json::array())) {
        if (!j.is_object()) continue;
        long long m[5] = {0, 0, 0, 0, 0};
        for (auto repas : {"dejeuner", "diner", "souper"})
            if (j.value(repas, false)) m[0] += cents_de(baremes[repas]);
        if (j.value("coucher", false)) m[1] += cents_de(baremes["coucher"]);
        // Thousandths of a km times thousandths of a dollar give millionths, and 10000 of those
        // make a cent; adding 5000 rounds to the nearest. 42.5 km is 42500 * 585 = 24862500, which
        // gives 2486, or "24.86".
        if (auto km = milliemes(j.value("km", json())))
            m[2] += (*km * km_milliemes + 5000) / 10000;
        // Children times periods times 1000 cents: two children over one period make "20.00". A
        // count given as text or with decimals adds nothing, nor does a missing list of periods.
        if (j.contains("garde_enfants") && j["garde_enfants"].is_number_integer())
            m[3] += j["garde_enfants"].get<long long>() * static_cast<long long>(j.value("garde_periodes", json::array()).size()) * 1000;
        m[4] += cents_de(j.value("divers", json()));
        // Hundredths of an hour, cut rather than rounded: 7.259 is 7259, then 725.
        long long h = milliemes(j.value("heures", json())).value_or(0) / 10;
        heures_centiemes += h;
        json montants = json::object();
        long long total = 0;
        for (int i = 0; i < 5; ++i) {
            montants[categories[i]] = texte_cents(m[i]);
            totaux[i] += m[i];
            total += m[i];
        }
        // The day's total covers its expenses alone; lost salary is worked out once, on the summed
        // hours. The rates travel with the day, so its amounts can be traced to them.
        jours.push_back({{"date", j.value("date", "")}, {"montants", montants}, {"heures", texte_cents(h)},
                         {"total", texte_cents(total)}, {"bareme", baremes}});
    }
    long long frais = 0;
    json t = json::object();
    for (int i = 0; i < 5; ++i) {
        t[categories[i]] = texte_cents(totaux[i]);
        frais += totaux[i];
    }
    long long salaire = 0;
    // Hundredths of an hour times cents give hundredths of a cent, and adding 50 rounds to the
    // nearest: 7.5 h at 31.25 is 750 * 3125 = 2343750, which gives 23438, or "234.38". For another
    // salaire value the hours are still reported but the salary stays 0.
    if (corps.value("salaire", "") == "perdu")
        salaire = (heures_centiemes * cents_de(corps.value("taux_horaire", json())) + 50) / 100;
    t["frais"] = texte_cents(frais);
    t["heures"] = texte_cents(heures_centiemes);
    t["salaire"] = texte_cents(salaire);
    t["total"] = texte_cents(frais + salaire);
    return {{"jours", jours}, {"totaux", t}};
}

std::shared_ptr<DepensesFaux> installer_depenses(FauxSyndicat& faux) { return std::make_shared<DepensesFaux>(faux); }

// The routes capture a plain this, which does not keep the object alive: it must remain at the
// same address for as long as faux_ can call them.
DepensesFaux::DepensesFaux(FauxSyndicat& faux) : faux_(faux) {
    auto route = [this](std::string methode, std::string chemin, auto traiter) {
        faux_.gerer(methode, std::string(prefixe_depenses) + chemin, [this, traiter](const RequeteRecue& r) {
            if (auto refus = faux_.controler(r)) return *refus;
            // Data held at the path (a test's own form) answers as held.
            if (faux_.donnees().tient(r)) return faux_.donnees().repondre(r);
            return traiter(r);
        });
    };
    route("GET", "depenses/formulaire", [](const RequeteRecue&) {
        return ReponseFactice::json(200, json{{"formulaire", formulaire()}}.dump());
    });
    route("POST", "depenses/calculer", [](const RequeteRecue& r) {
        auto corps = json::parse(r.corps, nullptr, false);
        if (!corps.is_object()) return refus_syndicat(400, "CORPS_INVALIDE", "Corps invalide.");
        return ReponseFactice::json(200, calculer(corps).dump());
    });
    route("POST", "depenses/recus", [this](const RequeteRecue& r) { return creer_depense(r, false); });
    route("POST", "depenses/rapports", [this](const RequeteRecue& r) { return creer_depense(r, true); });
    route("GET", "depenses/a-approuver", [this](const RequeteRecue& r) { return a_approuver(r); });
    route("POST", "depenses/*", [this](const RequeteRecue& r) {
        std::string reste = r.chemin.substr(prefixe_depenses.size() + std::string_view("depenses/").size());
        if (!reste.ends_with("/approbation")) return faux_.dossiers().repondre(r);
        // The suffix is cut off before decoding, so "dep-3/approbation" yields the id dep-3.
        return decider(r, commun::decoder_pourcentage(reste.substr(0, reste.size() - std::string_view("/approbation").size())));
    });
    route("POST", "liberations", [this](const RequeteRecue& r) { return prevoir(r); });
}

ReponseFactice DepensesFaux::creer_depense(const RequeteRecue& r, bool rapport) {
    auto corps = json::parse(r.corps, nullptr, false);
    if (!corps.is_object() || texte_de(corps, "accreditation").empty())
        return refus_syndicat(400, "CORPS_INVALIDE", "Corps invalide.");
    auto cle = r.en_tete("Idempotency-Key").value_or("");
    // Held from the key lookup until the answer is stored, so two concurrent requests with the
    // same key cannot both create an expense.
    std::lock_guard garde(verrou_);
    if (!cle.empty())
        if (auto vue = par_cle_.find(cle); vue != par_cle_.end()) return vue->second;
    // Taken before the checks below, so a refused filing uses up a number and the ids may have
    // gaps.
    std::string id = "dep-" + std::to_string(++compteur_);
    json depense = {{"id", id}, {"accreditation", corps["accreditation"]}, {"date", date_du_syndicat(std::chrono::system_clock::now())},
                    {"depose_par", "Camille Roy"}, {"depose_le", date_du_syndicat(std::chrono::system_clock::now())}, {"approbation", "en_attente"}};
    std::string octets;
    if (rapport) {
        if (texte_de(corps, "activite").empty()) return refus_syndicat(422, "ACTIVITE", "L'activité manque.");
        auto calcul = calculer(corps);
        depense["nature"] = "rapport";
        depense["nom"] = "rapport-" + id + ".pdf";
        // The amount comes from the calculation; one sent in the body of a report is not read.
        depense["montant"] = calcul["totaux"]["total"];
        depense["etat"] = {{"libelle", "En attente d'approbation"}, {"ton", "warn"}};
        depense["rapport"] = {{"activite", corps["activite"]}, {"lieu", corps.value("lieu", "")},
                              {"dossier", corps.value("dossier", "")}, {"salaire", corps.value("salaire", json())},
                              {"justificatifs", corps.value("justificatifs", json::array()).size()},
                              {"jours", calcul["jours"]}, {"totaux", calcul["totaux"]}};
        octets = "%PDF-1.4\n%rapport\n";
    } else {
        auto televersement = faux_.televersement(texte_de(corps, "televersement"));
        // The number of bytes held must equal the upload's taille, so a partial upload is refused
        // in the same way as an unknown one.
        if (!televersement || televersement->octets.size() != televersement->taille)
            return refus_syndicat(422, "TELEVERSEMENT_INCONNU", "Le reçu n'est pas téléversé.");
        // Copied when present, so a receipt sent without a date keeps today's date set above.
        for (auto champ : {"montant", "date", "nature", "paye_par", "note"})
            if (corps.contains(champ)) depense[champ] = corps[champ];
        depense["nom"] = televersement->nom;
        depense["etat"] = {{"libelle", "Soumise"}, {"ton", "acc"}};
        octets = televersement->octets;
    }
    (void)faux_.dossiers().ajouter("depenses", depense);
    // This is the path, without the app prefix, under which a GET finds the file, so it must be
    // built from the same id as the record.
    faux_.donnees().deposer_fichier("depenses/" + id + "/fichier", std::move(octets));
    auto reponse = ReponseFactice::json(201, json{{"depense", depense}}.dump());
    // Reached on success alone: a refused request leaves no entry, so a retry with the same key is
    // examined afresh.
    if (!cle.empty()) par_cle_.emplace(cle, reponse);
    return reponse;
}

ReponseFactice DepensesFaux::a_approuver(const RequeteRecue& r) {
    auto accreditation = r.parametre("accreditation");
    json liste = json::array();
    std::lock_guard garde(verrou_);
    // Decided expenses are filtered out by id while the held records stay as they are. The list
    // comes from the a_approuver collection, whereas creer_depense adds to depenses, so filing an
    // expense does not by itself put it here.
    for (const auto& d : faux_.dossiers().dossiers("a_approuver"))
        if ((!accreditation || *accreditation == "*" || texte_de(d, "accreditation") == *accreditation) &&
            !decidees_.contains(texte_de(d, "id")))
            liste.push_back(d);
    return ReponseFactice::json(200, json{{"depenses", liste}}.dump());
}

ReponseFactice DepensesFaux::decider(const RequeteRecue& r, const std::string& id) {
    auto corps = json::parse(r.corps, nullptr, false);
    // A body that is not an object gives an empty decision and so ends in the 400 below.
    std::string decision = corps.is_object() ? texte_de(corps, "decision") : "";
    if (decision != "approuver" && decision != "refuser") return refus_syndicat(400, "DECISION", "Décision inconnue.");
    if (decision == "refuser" && texte_de(corps, "motif").empty()) return refus_syndicat(422, "MOTIF", "Le motif manque.");
    std::lock_guard garde(verrou_);
    // Taken by value, so the fields set below appear in this answer and not in the store.
    for (auto d : faux_.dossiers().dossiers("a_approuver")) {
        if (texte_de(d, "id") != id) continue;
        // insert tells whether the id was new: the first decision wins and a second one gets 409.
        // It runs after the match, so an unknown id is not recorded as decided.
        if (!decidees_.insert(id).second) return refus_syndicat(409, "DEJA_DECIDEE", "Dépense déjà traitée.");
        d["approbation"] = decision == "approuver" ? "approuvee" : "refusee";
        d["etat"] = decision == "approuver" ? json{{"libelle", "Approuvée"}, {"ton", "ok"}}
                                            : json{{"libelle", "Refusée"}, {"ton", "late"}};
        if (decision == "refuser") d["motif_refus"] = corps["motif"];
        return ReponseFactice::json(200, json{{"depense", d}}.dump());
    }
    return refus_syndicat(404, "INTROUVABLE", "Dépense introuvable.");
}

// A release as the server answers it: its payer's label and its flags; the
// record store creates it (once per Idempotency-Key).
ReponseFactice DepensesFaux::prevoir(const RequeteRecue& r) {
    auto corps = json::parse(r.corps, nullptr, false);
    if (!corps.is_object() || texte_de(corps, "date").empty()) return refus_syndicat(400, "CORPS_INVALIDE", "Corps invalide.");
    std::string mode = texte_de(corps, "mode");
    const json modes = formulaire()["liberation"]["modes"];
    // The label is copied from the form's entry with the same key, so the stored release shows the
    // wording the form offered.
    for (const auto& m : modes)
        if (m["cle"] == mode) corps["mode_libelle"] = m["libelle"];
    if (!corps.contains("mode_libelle")) return refus_syndicat(422, "MODE", "Qui paie ?");
    corps["modifiable"] = true;
    corps["prevue"] = true;
    return faux_.dossiers().repondre(avec_corps(r, corps));
}

}  // namespace foliens::essais
