// The fake union server as a program, for the interface's browser tests: it
// listens on a loopback port, prints "Faux syndicat http://127.0.0.1:PORT"
// and serves until its standard input closes. A line "journal" on standard
// input prints the request log ("requete METHOD PATH" lines, then "fin"); a
// line "refuser METHOD PATH STATUS CODE MESSAGE…" makes the next such request
// refused with the server's error envelope (then "refus prêt").
//   essais_faux_syndicat [--portees "SCOPES"]
// It also accepts the replayed sends on "api/v1/app/taches".

#include <foliens/essais/faux_syndicat.hpp>

#include <iostream>
#include <sstream>
#include <string>

using namespace foliens::essais;

int main(int argc, char** argv) {
    ReglagesFauxSyndicat reglages;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--portees")
            reglages.portees = argv[++i];
    FauxSyndicat serveur(reglages);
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
        if (ligne != "journal")
            continue;
        for (const auto& r : serveur.requetes())
            std::cout << "requete " << r.methode << " " << r.chemin << "\n";
        std::cout << "fin" << std::endl;
    }
    serveur.arreter();
    return 0;
}
