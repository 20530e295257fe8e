// The fake union server as a program, for the interface's browser tests: it
// listens on a loopback port, prints "Faux syndicat http://127.0.0.1:PORT"
// and serves until its standard input closes. A line "journal" on standard
// input prints the request log ("requete METHOD PATH" lines, then "fin"); a
// line "refuser METHOD PATH STATUS CODE MESSAGE…" makes the next such request
// refused with the server's error envelope (then "refus prêt"); a line
// "corps PATH" prints the body of the last request to that path ("corps
// BODY", then "fin"). `--donnees FILE` holds union data from a JSON object
// {path: {"donnees": ..., "revision": text or null}}; its "moi" is the
// account's answer.
//   essais_faux_syndicat [--portees "SCOPES"] [--donnees FILE]
// It also accepts the replayed sends on "api/v1/app/taches".

#include <foliens/essais/faux_syndicat.hpp>
#include <foliens/essais/faux_syndicat_donnees.hpp>

#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

using namespace foliens::essais;

int main(int argc, char** argv) {
    ReglagesFauxSyndicat reglages;
    std::optional<std::string> fichier_donnees;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--portees")
            reglages.portees = argv[++i];
        else if (std::string(argv[i]) == "--donnees")
            fichier_donnees = argv[++i];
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
    serveur.gerer("POST", "/api/v1/app/taches", [&serveur](const RequeteRecue& r) {
        if (auto refus = serveur.controler(r))
            return *refus;
        return ReponseFactice::json(201, R"({"id":"t1"})");
    });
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
        if (ligne.starts_with("corps ")) {
            std::string corps;
            for (const auto& r : serveur.requetes())
                if (r.chemin == ligne.substr(6)) corps = r.corps;
            std::cout << "corps " << corps << "\nfin" << std::endl;
            continue;
        }
        if (ligne != "journal")
            continue;
        for (const auto& r : serveur.requetes())
            std::cout << "requete " << r.methode << " " << r.chemin << "\n";
        std::cout << "fin" << std::endl;
    }
    serveur.arreter();
    return 0;
}
