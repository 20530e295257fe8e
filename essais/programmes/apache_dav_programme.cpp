// Apache mod_dav with one account, as a program for the interface's browser
// tests: prints "Apache DAV http://127.0.0.1:PORT" once it answers, then
// obeys lines on its standard input; the end of that input stops Apache.
//   essais_apache_dav UID MOT_DE_PASSE
// Lines (each answered by "ok", a listing ended by "fin", or "erreur …"):
//   deposer CHEMIN TEXTE   a file written on the server's disk, another client's doing
//   fichiers               every file of the account: "CHEMIN\tTAILLE\tTEXTE en JSON"
//   requetes               "METHOD status path" of every request answered so far

#include <foliens/essais/apache_dav.hpp>

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

constexpr std::uintmax_t limite_lecture = 1 << 20;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage : essais_apache_dav UID MOT_DE_PASSE\n");
        return 2;
    }
    // Stopped by the end of its input only, so that Apache is always stopped with it.
    std::signal(SIGTERM, SIG_IGN);
    std::signal(SIGINT, SIG_IGN);
    if (!foliens::essais::ApacheDav::disponible()) {
        std::fprintf(stderr, "Apache et ses modules DAV ne sont pas installés.\n");
        return 1;
    }
    const std::string uid = argv[1];
    foliens::essais::ApacheDav apache({{uid, argv[2]}});
    std::cout << "Apache DAV " << apache.url_base() << std::endl;
    const auto racine = apache.dossier_compte(uid);
    std::string ligne;
    while (std::getline(std::cin, ligne)) {
        std::istringstream mots(ligne);
        std::string ordre;
        mots >> ordre;
        if (ordre == "deposer") {
            std::string chemin;
            mots >> chemin;
            std::string texte;
            std::getline(mots >> std::ws, texte);
            if (chemin.empty() || chemin.find("..") != std::string::npos || chemin.front() == '/') {
                std::cout << "erreur chemin" << std::endl;
                continue;
            }
            apache.deposer(uid, chemin, texte);
            std::cout << "ok" << std::endl;
        } else if (ordre == "fichiers") {
            std::error_code erreur;
            for (auto it = std::filesystem::recursive_directory_iterator(racine, erreur);
                 !erreur && it != std::filesystem::recursive_directory_iterator(); it.increment(erreur)) {
                if (!it->is_regular_file()) continue;
                const auto taille = it->file_size();
                std::string texte;
                if (taille <= limite_lecture) {
                    std::ifstream f(it->path(), std::ios::binary);
                    texte.assign(std::istreambuf_iterator<char>(f), {});
                }
                std::cout << std::filesystem::relative(it->path(), racine).string() << '\t' << taille << '\t'
                          << nlohmann::json(texte).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
            }
            std::cout << "fin" << std::endl;
        } else if (ordre == "requetes") {
            for (const auto& r : apache.requetes()) std::cout << r << '\n';
            std::cout << "fin" << std::endl;
        } else {
            std::cout << "erreur ordre inconnu" << std::endl;
        }
    }
    return 0;
}
