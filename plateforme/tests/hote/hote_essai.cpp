// A stand-in for the program: the runner with a scripted Distributeur. Each
// notable moment is written as one line on standard output and, when
// FOLIENS_ESSAI_JOURNAL names a file, appended to it.
//   version_app          answers the version
//   essai_retour         notes {id, valeur}; id 1 emits "synchro" with the
//                        paths FOLIENS_ESSAI_FICHIER and FOLIENS_ESSAI_INTERDIT;
//                        once the ten reports of the page's self-check are
//                        in and FOLIENS_ESSAI_FIN_APRES_VERIFICATION is set,
//                        takes a picture (FOLIENS_ESSAI_CAPTURE) and ends
//   fichier_depose       answers "NOM:TAILLE", or the unreadable-body error
//   essai_lent           answers later from another thread
//   plugin:terrain|numeriser  rejects with the desktop text (the registered
//                        terrain handler, which declines its other names)
//   everything else      declined (the platform answers "Command … not found")
// It serves its own page (front/essais/hote), which checks the bridge.

#include <foliens/plateforme/application.hpp>
#include <foliens/plateforme/capture.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include <foliens/terrain/commands.hpp>

using namespace foliens::plateforme;
using json = nlohmann::json;

namespace {

std::mutex verrou_journal;

void noter(const std::string& ligne) {
    std::lock_guard garde(verrou_journal);
    std::cout << ligne << std::endl;
    if (const char* chemin = std::getenv("FOLIENS_ESSAI_JOURNAL")) {
        std::ofstream f(chemin, std::ios::app);
        f << ligne << "\n";
    }
}

Hote* hote_courant = nullptr;
std::set<int> rapports;

std::string env(const char* nom) {
    const char* v = std::getenv(nom);
    return v ? v : "";
}

void finir_verification() {
    if (env("FOLIENS_ESSAI_FIN_APRES_VERIFICATION").empty())
        return;
    std::string capture = env("FOLIENS_ESSAI_CAPTURE");
    if (capture.empty())
        return hote_courant->quitter(0);
    capturer_fenetre(*hote_courant, capture, [](std::expected<void, std::string> r) {
        noter(r ? "capture faite" : "capture impossible : " + r.error());
        hote_courant->quitter(0);
    });
}

}  // namespace

namespace foliens::plateforme {
// The table of the host's own page (built from front/essais/hote).
TableActifs actifs_hote();
}  // namespace foliens::plateforme

int main(int argc, char** argv) {
    Lancement lancement;
    lancement.argc = argc;
    lancement.argv = argv;
    lancement.actifs = actifs_hote;
    if (const char* id = std::getenv("FOLIENS_ESSAI_IDENTIFIANT"))
        lancement.identifiant = id;
    lancement.configurer = [](Hote& hote) {
        hote_courant = &hote;
        if (const char* dossier = std::getenv("FOLIENS_ESSAI_DOSSIER")) {
            auto r = hote.autoriser_dossier(dossier);
            noter(r ? "dossier permis" : "dossier refusé : " + r.error());
        }
        hote.ecouter_liens([](std::string charge) { noter("liens " + charge); });
        (void)hote.centrer_fenetre();
        noter("demarrage " + json(hote.liens_demarrage()).dump());
    };
    lancement.seconde_instance = [](Hote&, const std::vector<std::string>& arguments) {
        noter("seconde " + json(arguments).dump());
        if (std::getenv("FOLIENS_ESSAI_FIN_APRES_SECONDE"))
            hote_courant->quitter(0);
    };
    lancement.distributeur = [version = lancement.version](Appel appel, Repondre repondre) {
        json arguments = json::parse(appel.arguments, nullptr, false);
        if (appel.nom == "version_app")
            return repondre({true, json(version).dump()});
        if (appel.nom == "essai_retour") {
            auto id = arguments.value("id", 0);
            noter("retour " + std::to_string(id) + " " + arguments.value("valeur", std::string()));
            repondre({true, "null"});
            if (id == 1) {
                json charge{{"etat", "essai"}, {"n", 1}};
                if (!env("FOLIENS_ESSAI_FICHIER").empty())
                    charge["fichier"] = env("FOLIENS_ESSAI_FICHIER");
                if (!env("FOLIENS_ESSAI_INTERDIT").empty())
                    charge["interdit"] = env("FOLIENS_ESSAI_INTERDIT");
                hote_courant->emetteur().emettre("synchro", charge.dump());
            }
            rapports.insert(id);
            if (rapports.size() == 10 && id != 0) {
                rapports.insert(0);
                finir_verification();
            }
            return;
        }
        if (appel.nom == "fichier_depose") {
            if (!appel.corps)
                return repondre({false, R"({"code":null,"genre":"serveur","message":"Fichier déposé illisible.","passagere":false})"});
            std::string nom;
            for (const auto& [n, v] : appel.entetes)
                if (n == "x-nom")
                    nom = v;
            return repondre({true, json(nom + ":" + std::to_string(appel.corps->size())).dump()});
        }
        if (appel.nom == "essai_lent") {
            std::thread([r = std::move(repondre)]() mutable {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                r({true, "\"fini\""});
            }).detach();
            return;
        }
        // Declined: the Repondre goes away unanswered.
    };
    // The application's own recording plugin, as the program registers it.
    enregistrer_module_terrain([](std::string_view nom, std::string_view arguments) -> std::optional<Reponse> {
        auto reponse = foliens::terrain::repondre_appel_terrain(nom, arguments);
        if (!reponse) return std::nullopt;
        return Reponse{reponse->acceptee, std::move(reponse->json)};
    });
    return lancer(lancement);
}
