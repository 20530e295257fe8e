// The fake union server as a program, for the interface's browser tests: it
// listens on a loopback port, prints "Faux syndicat http://127.0.0.1:PORT"
// and serves until its standard input closes. A line "journal" on standard
// input prints the request log ("requete METHOD PATH" lines, then "fin"); a
// line "refuser METHOD PATH STATUS CODE MESSAGE…" makes the next such request
// refused with the server's error envelope (then "refus prêt"); a line
// "corps [METHOD] PATH" prints the body of the last request (of that method,
// when given) to that path ("corps BODY", then "fin") and "corps-tous PATH"
// each request's body, in order (one "corps BODY" line each, then "fin");
// "couper METHOD PATH" closes such requests' connections unanswered (then
// "coupure prête") until "retablir" (then "rétabli"), which also ends the
// scripted refusals; "cles PATH" prints each
// request's Idempotency-Key to that path ("cle KEY" lines, then "fin");
// "reviser-avant-ecriture COLLECTION/ID JSON" merges JSON's fields into a held
// defence record and moves its revision on, as another client's write landing
// just before the next write to that record, which it thereby refuses (then
// "révision prête"). Data
// for the screens: "deposer PATH JSON" holds JSON at an application path
// ("moi"), "dossier COLLECTION JSON" adds a defence record (then "déposé"),
// and "dossiers COLLECTION" prints that collection's records as one JSON line
// after "dossiers "; "televersement ID" prints an upload's bytes in
// hexadecimal (then "fin"); "fichier PATH FILE" serves FILE's bytes at an
// application path (then "déposé"), and "captations" prints each recording
// deposit ("captation " and its body), then "fin". Chat channels: "canaux JSON"
// and "conseillers JSON" hold the channels and advisor posts (then "déposé"),
// "canal ID" and "conseiller ID" print one record after "canal " or
// "conseiller " ("absent" when unknown). `--donnees FILE` holds union data from a
// JSON object {path: {"donnees": ..., "revision": text or null}}; its "moi" is
// the account's answer; `--moi JSON` adds members (accreditations, person) to
// the identity's answer.
//   essais_faux_syndicat [--portees "SCOPES"] [--donnees FILE] [--moi JSON] [--membre [--verrou]]
//                        [--rulva URL UID MOT_DE_PASSE]
// --rulva: the account's cloud is at URL, and "app/rulva" hands out that
// account (the uid as login) with that app password.
// With --membre it holds one member's records ("membre/moi", "membre/votes")
// and runs a fake vote server whose one open vote that member's voter link
// names; a line "depots" prints each envelope it took ("depot " and the
// envelope as a JSON text), then "fin", and "cle" prints "cle " and the vote
// server's private key (hex) that opens sealed envelopes. --verrou makes
// that ballot time-locked.

#include <foliens/essais/faux_syndicat.hpp>
#include <foliens/essais/faux_syndicat_canaux.hpp>
#include <foliens/essais/faux_syndicat_captations.hpp>
#include <foliens/essais/faux_syndicat_donnees.hpp>
#include <foliens/essais/faux_syndicat_dossiers.hpp>
#include <foliens/essais/faux_vote.hpp>

#include <nlohmann/json.hpp>

#include <array>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

using namespace foliens::essais;
using nlohmann::json;

namespace {

constexpr const char* ELECTEUR = "6f1c9a2e-7b4d-4e8f-9a0b-1c2d3e4f5a6b";

// The member, the vote list, and the vote with its ballot: a yes/no, a
// two-seat post and a ranked question.
void tenir_membre(FauxSyndicat& serveur, FauxVote& vote, bool verrou) {
    const json syndicat = {{"id", "a1"}, {"nom", "Syndicat des soins"}, {"convention", nullptr}};
    serveur.donnees().deposer(
        "membre/moi", {{"membre", json::array({{{"id", 1}, {"nom", "Camille Roy"}, {"courriel", "camille@exemple.ca"},
                                                {"telephone", nullptr}, {"accreditation", syndicat}}})}});
    serveur.donnees().deposer(
        "membre/votes", {{"votes", json::array({{{"electeur", ELECTEUR}, {"titre", "Élection du comité"}, {"statut", "ouvert"},
                                                 {"a_vote", false}, {"ouverture", "2026-12-01T14:00:00Z"},
                                                 {"fermeture", "2026-12-20T22:00:00Z"}}})}});
    const json questions = json::array({
        {{"id", "q1"}, {"type", "oui_non"}, {"texte", "Acceptez-vous l'entente ?"}},
        {{"id", "q2"}, {"type", "poste"}, {"texte", "Conseil"}, {"sieges", 2}, {"choix", {"ana", "bo", "cy"}},
         {"libelles", {{"ana", "Ana"}, {"bo", "Bo"}, {"cy", "Cy"}}}},
        {{"id", "q3"}, {"type", "preferentiel"}, {"texte", "Présidence"}, {"choix", {"x", "y"}},
         {"libelles", {{"x", "Xavière"}, {"y", "Yann"}}}},
    });
    const std::string jeton = "jeton-electeur-essai-1";
    json bulletin = {{"scrutin", "s1"}, {"titre", "Élection du comité"}, {"niveau", "simple"},
                     {"cle_publique", vote.cle_publique()}, {"questions", questions}};
    // With --verrou the ballot is time-locked to the published round 746511,
    // which opens just after its closing time (18 September 2023, 13 h UTC).
    if (verrou) bulletin.update({{"niveau", "heure_fixe"}, {"ronde", 746511}, {"fermeture", "2023-09-18T13:00:00Z"}});
    serveur.liens_vote.lier(ELECTEUR, {jeton, vote.adresse()});
    vote.ajouter_electeur(
        {.jeton = jeton,
         .etat = {{"scrutin", {{"syndicat", "Syndicat des soins"}, {"titre", "Élection du comité"}, {"etat", "ouvert"},
                               {"fermeture_texte", "20 décembre 2026 à 17 h"}}},
                  {"electeur", {{"nom", "Camille Roy"}, {"a_vote", false}, {"canal", "courriel"}, {"adresse", "c***@exemple.ca"}}}},
         .code = "123456",
         .laissez_passer = "lp-essai-1",
         .bulletin = std::move(bulletin),
         .mode_audit = "contenu"});
}

}  // namespace

int main(int argc, char** argv) {
    ReglagesFauxSyndicat reglages;
    std::optional<std::string> fichier_donnees;
    bool membre = false, verrou = false;
    std::vector<std::string> ajouts_moi;
    std::optional<std::array<std::string, 3>> rulva;  // URL, uid, app password
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--portees" && i + 1 < argc)
            reglages.portees = argv[++i];
        else if (std::string(argv[i]) == "--donnees" && i + 1 < argc)
            fichier_donnees = argv[++i];
        else if (std::string(argv[i]) == "--membre")
            membre = true;
        else if (std::string(argv[i]) == "--verrou")
            verrou = true;
        else if (std::string(argv[i]) == "--moi" && i + 1 < argc)
            ajouts_moi.push_back(argv[++i]);
        else if (std::string(argv[i]) == "--rulva" && i + 3 < argc) {
            rulva = {argv[i + 1], argv[i + 2], argv[i + 3]};
            i += 3;
        }
    }
    auto tenues = nlohmann::json::object();
    if (fichier_donnees) {
        std::ifstream flux(*fichier_donnees);
        tenues = nlohmann::json::parse(flux, nullptr, false);
        if (!tenues.is_object()) {
            std::cerr << "données illisibles : " << *fichier_donnees << std::endl;
            return 2;
        }
        // "moi" is the account's own answer (its accreditations and rights).
        if (tenues.contains("moi") && tenues["moi"].is_object() && tenues["moi"].contains("donnees"))
            reglages.moi_json = tenues["moi"]["donnees"].dump();
    }
    for (const auto& texte : ajouts_moi) {
        auto moi = nlohmann::json::parse(reglages.moi_json);
        auto ajout = nlohmann::json::parse(texte, nullptr, false);
        if (!ajout.is_object()) {
            std::cerr << "--moi : objet JSON attendu\n";
            return 2;
        }
        moi.update(ajout);
        reglages.moi_json = moi.dump();
    }
    if (rulva) {
        const auto& [url, uid, mot_de_passe] = *rulva;
        auto moi = nlohmann::json::parse(reglages.moi_json);
        moi["rulva"]["base"] = url;
        moi["rulva"]["uid"] = uid;
        reglages.moi_json = moi.dump();
        reglages.rulva_json =
            nlohmann::json{{"serveur", url}, {"login", uid}, {"mot_de_passe", mot_de_passe}, {"uid", uid}}.dump();
    }
    FauxSyndicat serveur(reglages);
    {
        for (const auto& [chemin, tenue] : tenues.items()) {
            std::optional<std::string> revision;
            if (tenue.is_object() && tenue.contains("revision") && tenue["revision"].is_string())
                revision = tenue["revision"].get<std::string>();
            serveur.donnees().deposer(chemin, tenue.is_object() ? tenue.value("donnees", nlohmann::json::object()) : tenue,
                                      revision);
        }
    }
    FauxVote vote;
    if (membre)
        tenir_membre(serveur, vote, verrou);
    std::cout << "Faux syndicat " << serveur.url_base() << std::endl;
    for (std::string ligne; std::getline(std::cin, ligne);) {
        if (ligne.starts_with("refuser ")) {
            std::istringstream mots(ligne.substr(8));
            std::string methode, chemin, code, message;
            int statut = 0;
            mots >> methode >> chemin >> statut >> code;
            std::getline(mots >> std::ws, message);
            serveur.scripter(methode, chemin, refus_syndicat(statut, code, message));
            std::cout << "refus prêt" << std::endl;
            continue;
        }
        // "couper METHOD PATH": such requests get their connection closed
        // unanswered until "retablir", which ends every scripted answer.
        if (ligne.starts_with("couper ")) {
            std::istringstream mots(ligne.substr(7));
            std::string methode, chemin;
            mots >> methode >> chemin;
            serveur.scripter(methode, chemin, ReponseFactice::coupure(), Repetition::Toujours);
            std::cout << "coupure prête" << std::endl;
            continue;
        }
        if (ligne == "retablir") {
            serveur.effacer_scripts();
            std::cout << "rétabli" << std::endl;
            continue;
        }
        // "cles PATH": the Idempotency-Key of each request to that path, then "fin".
        if (ligne.starts_with("cles ")) {
            for (const auto& r : serveur.requetes())
                if (r.chemin == ligne.substr(5)) std::cout << "cle " << r.en_tete("Idempotency-Key").value_or("") << "\n";
            std::cout << "fin" << std::endl;
            continue;
        }
        if (ligne.starts_with("corps-tous ")) {
            for (const auto& r : serveur.requetes())
                if (r.chemin == ligne.substr(11)) std::cout << "corps " << r.corps << "\n";
            std::cout << "fin" << std::endl;
            continue;
        }
        if (ligne.starts_with("corps ")) {
            // "corps [METHOD] PATH": the method, when given, picks among that path's requests.
            std::string chemin = ligne.substr(6), methode;
            if (const auto espace = chemin.find(' '); espace != std::string::npos && !chemin.starts_with("/")) {
                methode = chemin.substr(0, espace);
                chemin = chemin.substr(espace + 1);
            }
            std::string corps;
            for (const auto& r : serveur.requetes())
                if (r.chemin == chemin && (methode.empty() || r.methode == methode)) corps = r.corps;
            std::cout << "corps " << corps << "\nfin" << std::endl;
            continue;
        }
        if (ligne == "captations") {
            for (const auto& d : serveur.captations().depots())
                std::cout << "captation " << d.corps << "\n";
            std::cout << "fin" << std::endl;
            continue;
        }
        if (ligne.starts_with("fichier ")) {
            std::istringstream mots(ligne.substr(8));
            std::string chemin, local;
            mots >> chemin >> local;
            std::ifstream flux(local, std::ios::binary);
            serveur.donnees().deposer_fichier(chemin, std::string(std::istreambuf_iterator<char>(flux), {}));
            std::cout << (flux ? "déposé" : "illisible") << std::endl;
            continue;
        }
        // "televersement ID": the uploaded bytes as hexadecimal, then "fin".
        if (ligne.starts_with("televersement ")) {
            std::string hex;
            if (auto t = serveur.televersement(ligne.substr(14)))
                for (unsigned char c : t->octets) {
                    static constexpr char chiffres[] = "0123456789abcdef";
                    hex += chiffres[c >> 4];
                    hex += chiffres[c & 15];
                }
            std::cout << "televersement " << hex << "\nfin" << std::endl;
            continue;
        }
        if (ligne == "cle") {
            std::cout << "cle " << vote.cle_privee_hex() << std::endl;
            continue;
        }
        if (ligne == "depots") {
            for (const auto& d : vote.depots())
                std::cout << "depot " << json(d.chiffre).dump() << "\n";
            std::cout << "fin" << std::endl;
            continue;
        }
        // "WORD NAME JSON": the name, then the JSON text (refused when unreadable).
        auto nom_et_json = [&](std::size_t debut) -> std::optional<std::pair<std::string, nlohmann::json>> {
            auto espace = ligne.find(' ', debut);
            if (espace == std::string::npos)
                return std::nullopt;
            auto j = nlohmann::json::parse(ligne.substr(espace + 1), nullptr, false);
            if (j.is_discarded())
                return std::nullopt;
            return std::pair{ligne.substr(debut, espace - debut), std::move(j)};
        };
        if (ligne.starts_with("reviser-avant-ecriture ")) {
            // Another client's write, landing just before the next write to the record.
            auto lu = nom_et_json(23);
            const auto barre = lu ? lu->first.find('/') : std::string::npos;
            if (!lu || barre == std::string::npos || !lu->second.is_object()) {
                std::cout << "illisible" << std::endl;
                continue;
            }
            serveur.dossiers().reviser_avant_ecriture(lu->first.substr(0, barre), lu->first.substr(barre + 1),
                                                      std::move(lu->second));
            std::cout << "révision prête" << std::endl;
            continue;
        }
        if (ligne.starts_with("deposer ") || ligne.starts_with("dossier ")) {
            auto lu = nom_et_json(8);
            if (!lu) {
                std::cout << "illisible" << std::endl;
                continue;
            }
            if (ligne.starts_with("deposer "))
                serveur.donnees().deposer(lu->first, std::move(lu->second));
            else
                (void)serveur.dossiers().ajouter(lu->first, std::move(lu->second));
            std::cout << "déposé" << std::endl;
            continue;
        }
        if (ligne.starts_with("canaux ") || ligne.starts_with("conseillers ")) {
            const bool canaux = ligne.starts_with("canaux ");
            auto j = nlohmann::json::parse(ligne.substr(canaux ? 7 : 12), nullptr, false);
            if (!j.is_array()) {
                std::cout << "illisible" << std::endl;
                continue;
            }
            if (canaux)
                serveur.canaux().fixer(j);
            else
                serveur.canaux().fixer_conseillers(j);
            std::cout << "déposé" << std::endl;
            continue;
        }
        if (ligne.starts_with("canal ") || ligne.starts_with("conseiller ")) {
            const bool canal = ligne.starts_with("canal ");
            auto id = ligne.substr(canal ? 6 : 11);
            auto fiche = canal ? serveur.canaux().canal(id) : serveur.canaux().conseiller(id);
            if (fiche)
                std::cout << (canal ? "canal " : "conseiller ") << fiche->dump() << std::endl;
            else
                std::cout << "absent" << std::endl;
            continue;
        }
        if (ligne.starts_with("dossiers ")) {
            nlohmann::json liste = serveur.dossiers().dossiers(ligne.substr(9));
            std::cout << "dossiers " << liste.dump() << std::endl;
            continue;
        }
        if (ligne != "journal")
            continue;
        for (const auto& r : serveur.requetes())
            std::cout << "requete " << r.methode << " " << r.chemin << "\n";
        std::cout << "fin" << std::endl;
    }
    serveur.arreter();
    vote.arreter();
    return 0;
}
