// The shell's own commands, the set-up and the deep-link listener.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <foliens/app/commandes.hpp>
#include <foliens/app/configurer.hpp>
#include <foliens/app/etats.hpp>
#include <foliens/app/racine.hpp>

#include "outils.hpp"

namespace foliens::app {
namespace {

using essais_app::appeler;
using essais_app::Banc;
using essais_app::limite_attente;

// A handle with the shell's states registered by hand (no family set-up).
struct BancEtats : Banc {
    BancEtats() {
        app->etats().gerer(etat);
        app->etats().gerer(essais);
        app->etats().gerer(mises_a_jour);
    }
    std::shared_ptr<Etat> etat = std::make_shared<Etat>();
    std::shared_ptr<EtatEssais> essais = std::make_shared<EtatEssais>();
    std::shared_ptr<EtatMisesAJour> mises_a_jour = std::make_shared<EtatMisesAJour>();
    Repartiteur repartiteur{*app, table_des_commandes()};
};

TEST(CommandesApplication, sont_dans_la_table_avec_leur_mode) {
    auto table = table_des_commandes();
    struct Cas {
        std::string nom;
        Mode mode;
    };
    for (const auto& [nom, mode] : {Cas{"version_app", Mode::Synchrone}, Cas{"essai_retour", Mode::Synchrone},
                                    Cas{"annuler_connexion", Mode::Synchrone}, Cas{"rouvrir_connexion", Mode::Synchrone},
                                    Cas{"synchro_maintenant", Mode::Synchrone}, Cas{"chercher_mise_a_jour", Mode::Tache},
                                    Cas{"installer_mise_a_jour", Mode::Tache}}) {
        const Commande* commande = table->trouver(nom);
        ASSERT_NE(commande, nullptr) << nom;
        EXPECT_EQ(commande->mode, mode) << nom;
    }
}

TEST(CommandesApplication, essai_retour_repond_nul_et_livre_la_reponse_attendue) {
    BancEtats banc;
    auto nul = appeler(banc.repartiteur, "essai_retour", R"({"id":5,"ok":true})");
    EXPECT_TRUE(nul.acceptee);
    EXPECT_EQ(nul.json, "null");
    auto refus = appeler(banc.repartiteur, "essai_retour", R"({"id":-1,"ok":true})");
    EXPECT_FALSE(refus.acceptee);
    EXPECT_EQ(refus.json, "\"invalid args `id` for command `essai_retour`: invalid value: integer `-1`, expected u64\"");

    std::promise<std::pair<bool, std::string>> attente;
    auto reponse = attente.get_future();
    banc.essais->attentes.avec([&](auto& attentes) { attentes.emplace(7, std::move(attente)); });
    EXPECT_EQ(appeler(banc.repartiteur, "essai_retour", R"({"id":7,"ok":false,"valeur":"v"})").json, "null");
    ASSERT_EQ(reponse.wait_for(std::chrono::seconds(0)), std::future_status::ready);  // delivered before the answer
    EXPECT_EQ(reponse.get(), (std::pair<bool, std::string>{false, "v"}));
    EXPECT_TRUE(banc.essais->attentes.avec([](auto& attentes) { return attentes.empty(); }));
}

TEST(CommandesApplication, rouvrir_connexion_rouvre_la_page_gardee) {
    BancEtats banc;
    EXPECT_EQ(appeler(banc.repartiteur, "rouvrir_connexion").json, "false");
    banc.etat->page_connexion.remplacer("https://syndicat.example/oauth/authorize/?x=1");
    EXPECT_EQ(appeler(banc.repartiteur, "rouvrir_connexion").json, "true");
    EXPECT_EQ(banc.ouvreur->appels(), (std::vector<std::string>{"url https://syndicat.example/oauth/authorize/?x=1"}));
    banc.ouvreur->echec = "aucun navigateur";
    auto refus = appeler(banc.repartiteur, "rouvrir_connexion");
    EXPECT_FALSE(refus.acceptee);
    EXPECT_EQ(refus.json, "\"aucun navigateur\"");
}

TEST(CommandesApplication, annuler_connexion_arrete_chaque_attente_et_n_est_pas_retenu) {
    BancEtats banc;
    EXPECT_EQ(appeler(banc.repartiteur, "annuler_connexion").json, "null");  // nobody waits
    std::stop_source a, b, plus_tard;
    {
        api::SignalAnnulation::Inscription ia(banc.etat->annulation_connexion, a);
        api::SignalAnnulation::Inscription ib(banc.etat->annulation_connexion, b);
        EXPECT_FALSE(a.stop_requested());
        EXPECT_EQ(appeler(banc.repartiteur, "annuler_connexion").json, "null");
    }
    EXPECT_TRUE(a.stop_requested());
    EXPECT_TRUE(b.stop_requested());
    api::SignalAnnulation::Inscription suivante(banc.etat->annulation_connexion, plus_tard);
    EXPECT_FALSE(plus_tard.stop_requested());
    EXPECT_EQ(appeler(banc.repartiteur, "synchro_maintenant").json, "null");  // without EtatSynchro too
}

TEST(CommandesApplication, installer_sans_mise_a_jour_gardee_refuse) {
    BancEtats banc;
    auto refus = appeler(banc.repartiteur, "installer_mise_a_jour");
    EXPECT_FALSE(refus.acceptee);
    EXPECT_EQ(refus.json, "\"Aucune mise à jour à installer.\"");
}

TEST(Racine, est_absente_au_depart_puis_la_derniere_fixee_et_chacune_reste_permise) {
    BancEtats banc;
    EXPECT_EQ(racine_choisie(*banc.etat).error(), "Aucun dossier de foliens choisi.");
    ASSERT_TRUE(fixer_racine(*banc.app, *banc.etat, "/carnets/a"));
    ASSERT_TRUE(fixer_racine(*banc.app, *banc.etat, "/carnets/b"));
    EXPECT_EQ(racine_choisie(*banc.etat).value(), "/carnets/b");
    EXPECT_EQ(banc.autorises, (std::vector<std::filesystem::path>{"/carnets/a", "/carnets/b"}));
    oublier_racine(*banc.etat);
    EXPECT_EQ(racine_choisie(*banc.etat).error(), "Aucun dossier de foliens choisi.");
}

TEST(Permis, refuse_un_second_preneur_jusqu_a_la_liberation) {
    Permis permis;
    {
        auto jeton = permis.essayer();
        ASSERT_TRUE(jeton.has_value());
        EXPECT_TRUE(permis.pris());
        EXPECT_FALSE(permis.essayer().has_value());
    }
    EXPECT_FALSE(permis.pris());
    EXPECT_TRUE(permis.essayer().has_value());
}

// A blocking job that waits for another blocking job runs it on its own thread:
// behind a full pool the nested job would never start and the worker would wait
// for itself until the bound.
TEST(ExecuterBloquant, depuis_un_fil_bloquant_fait_le_travail_sur_place) {
    Banc banc;
    auto avenir = std::make_shared<std::promise<std::pair<std::thread::id, std::thread::id>>>();
    auto resultat = avenir->get_future();
    ASSERT_TRUE(banc.app->lancer_bloquant([&, avenir] {
        auto interieur = executer_bloquant(*banc.app, [] { return std::this_thread::get_id(); }, std::chrono::seconds(5));
        avenir->set_value({std::this_thread::get_id(), interieur.value_or(std::thread::id{})});
    }));
    ASSERT_EQ(resultat.wait_for(limite_attente), std::future_status::ready);
    auto [exterieur, interieur] = resultat.get();
    EXPECT_EQ(interieur, exterieur);
    EXPECT_FALSE(banc.app->sur_fil_bloquant());
    auto ailleurs = executer_bloquant(*banc.app, [] { return std::this_thread::get_id(); });
    ASSERT_TRUE(ailleurs);
    EXPECT_NE(*ailleurs, std::this_thread::get_id());
}

TEST(AdresseDuServeur, retombe_sur_l_adresse_integree_sans_message) {
    const auto defaut = adresse_du_serveur(std::nullopt);
    struct Cas {
        std::optional<std::string> variable;
        std::string adresse;
    };
    for (const auto& [variable, adresse] : {
             Cas{"", defaut}, Cas{"relatif/chemin", defaut}, Cas{"\xff", defaut},
             Cas{"http://127.0.0.1:8080", "http://127.0.0.1:8080"}, Cas{"http://localhost:9", "http://localhost:9"},
             Cas{"https://syndicat.example/base/", "https://syndicat.example/base/"},
             // A bearer token never travels in the clear over a network.
             Cas{"http://syndicat.example", defaut}, Cas{"https://ana:secret@syndicat.example", defaut},
         }) {
        EXPECT_EQ(adresse_du_serveur(variable), adresse) << variable.value_or("(absente)");
    }
    EXPECT_TRUE(defaut.starts_with("https://"));
}

TEST(Configurer, enregistre_les_etats_et_branche_les_liens) {
    // The background tasks of the families keep the handle for the whole process.
    static auto* banc = new Banc();
    std::function<void(std::string)> auditeur;
    configurer(*banc->app, Liens{{"https://ailleurs.example/"}, [&](auto f) { auditeur = std::move(f); }});

    auto& etats = banc->app->etats();
    EXPECT_NE(etats.trouver<Etat>(), nullptr);
    EXPECT_NE(etats.trouver<EtatMembre>(), nullptr);
    EXPECT_NE(etats.trouver<EtatMisesAJour>(), nullptr);
    EXPECT_NE(etats.trouver<EtatSynchro>(), nullptr);
    EXPECT_NE(etats.trouver<EtatTalk>(), nullptr);
    EXPECT_NE(etats.trouver<EtatAppel>(), nullptr);
    EXPECT_NE(etats.trouver<EtatEnvois>(), nullptr);
    EXPECT_NE(etats.trouver<EtatEssais>(), nullptr);
    // The union files may be shown by the page; "syndicat" itself is not allowed.
    {
        std::lock_guard verrou(banc->mutex);
        EXPECT_NE(std::find(banc->autorises.begin(), banc->autorises.end(), banc->dossier / "cache" / "syndicat" / "fichiers"),
                  banc->autorises.end());
        EXPECT_EQ(std::find(banc->autorises.begin(), banc->autorises.end(), banc->dossier / "cache" / "syndicat"),
                  banc->autorises.end());
    }
    ASSERT_TRUE(auditeur);

    // A link of the application's scheme that is not an invitation reaches the waiter.
    auto etat = etats.trouver<Etat>();
    std::promise<std::string> attente;
    auto lien = attente.get_future();
    etat->attente_lien.remplacer(std::move(attente));
    auditeur("pas du json");
    auditeur(R"(["https://ailleurs.example/", "CA.Quorvane.App://rappel?code=1#fin"])");
    ASSERT_EQ(lien.wait_for(limite_attente), std::future_status::ready);
    EXPECT_EQ(lien.get(), "CA.Quorvane.App://rappel?code=1#fin");
    EXPECT_FALSE(etat->attente_lien.avec([](auto& attente) { return attente.has_value(); }));
}

}  // namespace
}  // namespace foliens::app
