#include <foliens/plateforme/application.hpp>

#include <gio/gio.h>
#include <glib-unix.h>
#include <pthread.h>

#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>

#include <foliens/plateforme/configuration.hpp>

#include "coquille.hpp"
#include "module_fenetre.hpp"
#include "serveur.hpp"

namespace foliens::plateforme {

namespace {

using interne::Coquille;
using interne::ModuleFenetre;

constexpr std::size_t pile_configuration = 8 * 1024 * 1024;

struct ResultatConfiguration {
    TableActifs (*actifs)() = actifs_integres;
    std::expected<Configuration, std::string> valeur = std::unexpected(std::string("non construite"));
};

// Builds the configuration on a thread with an 8 MiB stack; writes the
// failure to standard error.
std::optional<Configuration> configuration_sur_fil(TableActifs (*actifs)()) {
    ResultatConfiguration resultat;
    if (actifs)
        resultat.actifs = actifs;
    pthread_attr_t attributs;
    pthread_attr_init(&attributs);
    pthread_attr_setstacksize(&attributs, pile_configuration);
    pthread_t fil;
    int erreur = pthread_create(
        &fil, &attributs,
        [](void* p) -> void* {
            auto* r = static_cast<ResultatConfiguration*>(p);
            r->valeur = construire_configuration(r->actifs());
            return nullptr;
        },
        &resultat);
    pthread_attr_destroy(&attributs);
    if (erreur != 0) {
        std::cerr << texte_echec_fil << std::endl;
        return std::nullopt;
    }
    pthread_setname_np(fil, "configuration");
    pthread_join(fil, nullptr);
    if (!resultat.valeur) {
        std::cerr << texte_echec_configuration << " : " << resultat.valeur.error() << std::endl;
        return std::nullopt;
    }
    return std::move(*resultat.valeur);
}

int echec_lancement(std::string_view description) {
    std::cerr << texte_echec_lancement << " : " << description << std::endl;
    return statut_echec_lancement;
}

// The displays the toolkit was pointed at, for the message of a refused one:
// " (essayé : DISPLAY=:5)", or nothing when none is named.
std::string affichages_essayes() {
    std::string noms;
    for (const char* variable : {"WAYLAND_DISPLAY", "DISPLAY"}) {
        const char* valeur = std::getenv(variable);
        if (valeur && *valeur)
            noms += (noms.empty() ? "" : ", ") + std::string(variable) + "=" + valeur;
    }
    return noms.empty() ? noms : " (essayé : " + noms + ")";
}

// "--servir PORT": the port, none without the option, or an error text.
std::expected<std::optional<int>, std::string> port_servir(const std::vector<std::string>& arguments) {
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i] != "--servir")
            continue;
        if (i + 1 >= arguments.size())
            return std::unexpected("--servir attend un numéro de port");
        const std::string& texte = arguments[i + 1];
        int port = -1;
        auto [fin, erreur] = std::from_chars(texte.data(), texte.data() + texte.size(), port);
        if (erreur != std::errc{} || fin != texte.data() + texte.size() || port < 0 || port > 65535)
            return std::unexpected("port invalide : " + texte);
        return std::optional<int>(port);
    }
    return std::optional<int>();
}

// The arguments without "--servir PORT": what is left is read as a window
// launch's arguments, so that `--servir PORT LINK` starts with LINK.
std::vector<std::string> sans_option_servir(std::vector<std::string> arguments) {
    for (std::size_t i = 1; i + 1 < arguments.size(); ++i)
        if (arguments[i] == "--servir") {
            arguments.erase(arguments.begin() + static_cast<std::ptrdiff_t>(i),
                            arguments.begin() + static_cast<std::ptrdiff_t>(i) + 2);
            break;
        }
    return arguments;
}

// The last of SIGINT and SIGTERM received (0 for none), for the serving mode's last line.
std::atomic<int> signal_recu{0};

template <int Signal>
gboolean quitter_sur_signal(gpointer coquille) {
    signal_recu.store(Signal);
    static_cast<Coquille*>(coquille)->quitter(0);
    return G_SOURCE_CONTINUE;
}

// SIGINT and SIGTERM end the main loop normally. Answers the sources, to be
// removed before the shell goes away.
std::vector<guint> arreter_sur_signal(Coquille& coquille) {
    return {g_unix_signal_add(SIGINT, quitter_sur_signal<SIGINT>, &coquille),
            g_unix_signal_add(SIGTERM, quitter_sur_signal<SIGTERM>, &coquille)};
}

// Why the serving mode stopped, on standard error: it has no window to show it.
void dire_fin_du_service(int code) {
    int signal = signal_recu.load();
    std::cerr << "Foliens ne sert plus : "
              << (signal == SIGINT    ? std::string("signal SIGINT reçu")
                  : signal == SIGTERM ? std::string("signal SIGTERM reçu")
                                      : "arrêt demandé (code " + std::to_string(code) + ")")
              << std::endl;
}

void retirer_sources(const std::vector<guint>& sources) {
    for (guint source : sources)
        g_source_remove(source);
}

// The program's detached tasks may still emit events or allow folders while
// the process ends: the shell stays valid until exit (its window and server
// are gone; what it is handed then is queued and never runs).
void garder_jusqu_a_la_fin(std::unique_ptr<Coquille> coquille) {
    coquille->definir_fin(nullptr);
    (void)coquille.release();
}

// Runs what is still queued for the main loop while the shell still exists.
void vider_boucle() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

int lancer_serveur(const Lancement& lancement, Configuration configuration, std::vector<std::string> arguments,
                   int port) {
    auto coquille = std::make_unique<Coquille>(lancement, std::move(configuration), Transport::Serveur,
                                               sans_option_servir(std::move(arguments)));
    auto serveur = interne::lier_serveur(*coquille, port);
    if (!serveur)
        return echec_lancement(serveur.error());
    coquille->definir_diffuseur(serveur->get());
    GMainLoop* boucle = g_main_loop_new(nullptr, FALSE);
    coquille->definir_fin([boucle] { g_main_loop_quit(boucle); });
    auto signaux = arreter_sur_signal(*coquille);
    // The address on standard output: the browser tests read it there.
    std::cout << "Foliens sert http://127.0.0.1:" << (*serveur)->port() << "/" << std::endl;
    struct Demarrage {
        Coquille* coquille;
        interne::Serveur* serveur;
    } demarrage{coquille.get(), serveur->get()};
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer p) -> gboolean {
            auto* d = static_cast<Demarrage*>(p);
            d->coquille->configurer();
            d->serveur->ouvrir();
            return G_SOURCE_REMOVE;
        },
        &demarrage, nullptr);
    g_main_loop_run(boucle);
    coquille->definir_diffuseur(nullptr);
    (*serveur)->arreter();
    retirer_sources(signaux);
    vider_boucle();
    g_main_loop_unref(boucle);
    int code = coquille->code_sortie();
    dire_fin_du_service(code);
    garder_jusqu_a_la_fin(std::move(coquille));
    return code;
}

struct EtatFenetre {
    const ModuleFenetre* module;
    const Lancement* lancement;
    std::optional<Configuration> configuration;
    std::unique_ptr<Coquille> coquille;
    std::vector<guint> signaux;
};

gint sur_ligne_de_commande(GApplication* application, GApplicationCommandLine* ligne, gpointer donnees) {
    auto* etat = static_cast<EtatFenetre*>(donnees);
    int n = 0;
    gchar** brut = g_application_command_line_get_arguments(ligne, &n);
    std::vector<std::string> arguments(brut, brut + n);
    g_strfreev(brut);
    if (!etat->coquille) {
        // The first launch: the window "main", then the setup hook.
        etat->coquille = std::make_unique<Coquille>(*etat->lancement, std::move(*etat->configuration),
                                                    Transport::Fenetre, arguments);
        Coquille& coquille = *etat->coquille;
        coquille.definir_application(application);
        coquille.definir_fin([application] { g_application_quit(application); });
        coquille.definir_fenetre(etat->module->creer_fenetre(coquille, application));
        etat->signaux = arreter_sur_signal(coquille);
        coquille.configurer();
        return 0;
    }
    // A second launch: its raw arguments reach the running process.
    etat->coquille->recevoir_seconde_instance(std::move(arguments));
    return 0;
}

int lancer_fenetre(const Lancement& lancement, Configuration configuration) {
    if (!g_application_id_is_valid(lancement.identifiant.c_str()))
        return echec_lancement("identifiant d'application invalide : " + lancement.identifiant);
    // The toolkit and the web engine, loaded only now.
    auto module = interne::charger_module_fenetre();
    if (!module)
        return echec_lancement("fenêtre indisponible : " + module.error());
    if (!(*module)->initialiser())
        return echec_lancement("aucun affichage graphique n'est accessible" + affichages_essayes());
    g_set_prgname(lancement.identifiant.c_str());
    g_set_application_name(configuration.nom_produit.c_str());

    EtatFenetre etat{*module, &lancement, std::move(configuration), nullptr, {}};
    GApplication* application = (*module)->creer_application(lancement.identifiant.c_str());
    g_signal_connect(application, "command-line", G_CALLBACK(sur_ligne_de_commande), &etat);
    GError* erreur = nullptr;
    if (!g_application_register(application, nullptr, &erreur)) {
        std::string texte = erreur ? erreur->message : "enregistrement impossible";
        if (erreur)
            g_error_free(erreur);
        g_object_unref(application);
        return echec_lancement(texte);
    }
    // The arguments go untouched to whichever instance is primary.
    int statut = g_application_run(application, lancement.argc, lancement.argv);
    int code = statut;
    if (etat.coquille) {
        code = etat.coquille->code_sortie();
        retirer_sources(etat.signaux);
        etat.coquille->definir_fenetre(nullptr);
        vider_boucle();
        garder_jusqu_a_la_fin(std::move(etat.coquille));
    }
    g_object_unref(application);
    return code;
}

}  // namespace

int lancer(const Lancement& lancement) {
    auto configuration = configuration_sur_fil(lancement.actifs);
    if (!configuration)
        return statut_echec_lancement;
    std::vector<std::string> arguments;
    for (int i = 0; i < lancement.argc; ++i)
        arguments.emplace_back(lancement.argv[i] ? lancement.argv[i] : "");
    auto servir = port_servir(arguments);
    if (!servir)
        return echec_lancement(servir.error());
    if (*servir)
        return lancer_serveur(lancement, std::move(*configuration), std::move(arguments), **servir);
    return lancer_fenetre(lancement, std::move(*configuration));
}

}  // namespace foliens::plateforme
