// The fake union server as a program, for the interface's browser tests: it
// listens on a loopback port, prints "Faux syndicat http://127.0.0.1:PORT"
// and serves until its standard input closes. A line "journal" on standard
// input prints the request log ("requete METHOD PATH" lines, then "fin"); a
// line "refuser METHOD PATH STATUS CODE MESSAGE…" makes the next such request
// refused with the server's error envelope (then "refus prêt"). Data for the
// screens: "deposer PATH JSON" holds JSON at an application path ("moi"),
// "dossier COLLECTION JSON" adds a defence record (then "déposé"), and
// "dossiers COLLECTION" prints that collection's records as one JSON line
// after "dossiers ".
// `--moi` adds members (accreditations, person) to the identity's answer.
//   essais_faux_syndicat [--portees "SCOPES"] [--moi JSON]

#include <foliens/essais/faux_syndicat.hpp>
#include <foliens/essais/faux_syndicat_donnees.hpp>
#include <foliens/essais/faux_syndicat_dossiers.hpp>

#include <nlohmann/json.hpp>

#include <iostream>
#include <optional>
#include <utility>
#include <sstream>
#include <string>

using namespace foliens::essais;

int main(int argc, char** argv) {
    ReglagesFauxSyndicat reglages;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--portees") {
            reglages.portees = argv[++i];
        } else if (std::string(argv[i]) == "--moi") {
            auto moi = nlohmann::json::parse(reglages.moi_json);
            auto ajout = nlohmann::json::parse(argv[++i], nullptr, false);
            if (!ajout.is_object()) {
                std::cerr << "--moi : objet JSON attendu\n";
                return 2;
            }
            moi.update(ajout);
            reglages.moi_json = moi.dump();
        }
    FauxSyndicat serveur(reglages);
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
    return 0;
}
