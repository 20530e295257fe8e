// The program's entry: hands the process to the platform runner with the
// dispatcher and the setup hook.

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <foliens/app/application.hpp>
#include <foliens/app/commandes.hpp>
#include <foliens/app/configurer.hpp>
#include <foliens/app/talk.hpp>
#include <foliens/plateforme/application.hpp>
#include <foliens/plateforme/pont.hpp>
#include <foliens/terrain/commands.hpp>

using namespace foliens;

int main(int argc, char** argv) {
    // The installed executable, taken now: once an update has replaced it,
    // /proc/self/exe names the removed file.
    std::error_code erreur;
    static const std::filesystem::path programme = std::filesystem::read_symlink("/proc/self/exe", erreur);

    std::atomic<plateforme::Hote*> hote{nullptr};

    app::Parametres parametres;
    parametres.dossiers = app::dossiers_xdg(parametres.identifiant);
    parametres.ouvreur = app::ouvreur_systeme();
    parametres.programme = programme;
    parametres.emettre = [&hote](std::string_view nom, std::string json) {
        if (auto* h = hote.load()) h->emetteur().emettre(nom, std::move(json));
    };
    parametres.autoriser_dossier = [&hote](const std::filesystem::path& dossier) -> std::expected<void, std::string> {
        auto* h = hote.load();
        if (!h) return std::unexpected(std::string("fenêtre absente"));
        return h->autoriser_dossier(dossier);
    };
    parametres.redemarrer = [argv] {
        // The new program takes over this process (the single-instance name is
        // released with the old image's connections).
        ::execv(programme.c_str(), argv);
    };

    app::Application application(std::move(parametres));
    app::Repartiteur repartiteur(application, app::table_des_commandes());
    // No command runs before every state exists.
    repartiteur.retenir();

    // The recording plugin answers its own calls, beside the dispatcher.
    plateforme::enregistrer_module_terrain(
        [](std::string_view nom, std::string_view arguments) -> std::optional<plateforme::Reponse> {
            auto reponse = terrain::repondre_appel_terrain(nom, arguments);
            if (!reponse) return std::nullopt;
            return plateforme::Reponse{reponse->acceptee, std::move(reponse->json)};
        });

    plateforme::Lancement lancement;
    lancement.argc = argc;
    lancement.argv = argv;
    lancement.distributeur = repartiteur.distributeur();
    // The files picked in the open dialog: the only local files the chat reads on a page's word.
    lancement.fichiers_choisis = [&application](const std::vector<std::string>& chemins) {
        app::retenir_fichiers_choisis(application, chemins);
    };
    lancement.configurer = [&](plateforme::Hote& h) {
        hote.store(&h);
        (void)h.centrer_fenetre();  // 1. the window, on its monitor
        app::Liens liens;
        liens.depart = h.liens_demarrage();
        liens.ecouter = [&h](std::function<void(std::string)> auditeur) { h.ecouter_liens(std::move(auditeur)); };
        // The other steps wait on the credential store and the disk: off the
        // window's thread, so that the window keeps drawing meanwhile.
        std::thread([&application, &repartiteur, liens = std::move(liens)]() mutable {
            app::configurer(application, std::move(liens));
            repartiteur.liberer();
        }).detach();
    };
    int code = plateforme::lancer(lancement);
    // The background loops hold the handle until the end: the process ends
    // here without unwinding (every file was written when it changed).
    std::fflush(nullptr);
    std::_Exit(code);
}
