// The fake union server as a program, for the interface's browser tests: it
// listens on a loopback port, prints "Faux syndicat http://127.0.0.1:PORT"
// and serves until its standard input closes. A line "journal" on standard
// input prints the request log ("requete METHOD PATH" lines, then "fin"); a
// line "refuser METHOD PATH STATUS CODE MESSAGE…" makes the next such request
// refused with the server's error envelope (then "refus prêt").
// A line "deposer PATH JSON" makes GET "api/v1/app/PATH" answer JSON (then
// "déposé").
//   essais_faux_syndicat [--portees "SCOPES"] [--rulva URL UID MOT_DE_PASSE]
// --rulva: the account's cloud is at URL, and "app/rulva" hands out that
// account (the uid as login) with that app password.
// It also accepts the replayed sends on "api/v1/app/taches".

#include <foliens/essais/faux_syndicat.hpp>
#include <foliens/essais/faux_syndicat_donnees.hpp>

#include <iostream>
#include <sstream>
#include <string>

using namespace foliens::essais;

int main(int argc, char** argv) {
    ReglagesFauxSyndicat reglages;
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--portees")
            reglages.portees = argv[++i];
        else if (option == "--rulva" && i + 3 < argc) {
            const std::string url = argv[i + 1], uid = argv[i + 2], mot_de_passe = argv[i + 3];
            i += 3;
            nlohmann::json moi = nlohmann::json::parse(reglages.moi_json);
            moi["rulva"]["base"] = url;
            moi["rulva"]["uid"] = uid;
            reglages.moi_json = moi.dump();
            reglages.rulva_json =
                nlohmann::json{{"serveur", url}, {"login", uid}, {"mot_de_passe", mot_de_passe}, {"uid", uid}}.dump();
        }
    }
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
        if (ligne.starts_with("deposer ")) {
            std::istringstream mots(ligne.substr(8));
            std::string chemin, texte;
            mots >> chemin;
            std::getline(mots >> std::ws, texte);
            auto donnees = nlohmann::json::parse(texte, nullptr, false);
            if (donnees.is_discarded()) {
                std::cout << "erreur deposer : JSON illisible" << std::endl;
                continue;
            }
            serveur.donnees().deposer(chemin, std::move(donnees));
            std::cout << "déposé" << std::endl;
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
