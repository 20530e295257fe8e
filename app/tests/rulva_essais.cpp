// The cloud connection on the application's side: names, admitted addresses,
// the account's folder, and a new user's start with stored credentials.

#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <ostream>

#include <foliens/app/commandes.hpp>
#include <foliens/app/familles.hpp>
#include <foliens/app/notes.hpp>
#include <foliens/app/reglages.hpp>
#include <foliens/app/rulva.hpp>
#include <foliens/essais/environnement.hpp>
#include <foliens/rulva/connexion.hpp>

#include "outils.hpp"

namespace foliens::app {
namespace {

using essais_app::Banc;
using nlohmann::json;

/// Sets FOLIENS_RULVA for a scope.
struct GardeVariable {
    // A null pointer removes the variable, so a test can shield itself from a value inherited from
    // the shell. The last argument of setenv makes it overwrite an existing value.
    explicit GardeVariable(const char* valeur) {
        if (valeur) ::setenv("FOLIENS_RULVA", valeur, 1);
        else ::unsetenv("FOLIENS_RULVA");
    }
    // The variable is removed, not put back to an earlier value, so once any guard ends it is
    // absent for the whole process.
    ~GardeVariable() { ::unsetenv("FOLIENS_RULVA"); }
};

struct CasNomRulva {
    const char* nom;
    std::string compte;
    std::string dossier;
    friend void PrintTo(const CasNomRulva& c, std::ostream* os) { *os << c.nom; }
};
class NomSurCompte : public testing::TestWithParam<CasNomRulva> {};
TEST_P(NomSurCompte, garde_lettres_chiffres_et_quatre_signes) { EXPECT_EQ(nom_sur_compte(GetParam().compte), GetParam().dossier); }
// The accented and Cyrillic names are spelled as UTF-8 bytes. Letters of other scripts and the
// superscript two are kept, while the three-byte euro sign becomes a single underscore. Dots are
// replaced only when they are the whole name: ".." gives "__", but "..a" stays as it is.
INSTANTIATE_TEST_SUITE_P(
    Cas, NomSurCompte,
    testing::Values(CasNomRulva{"courriel", "ana.b-c_d@x.ca", "ana.b-c_d@x.ca"},
                    CasNomRulva{"accents_exposant", "\xC3\xA9l\xC3\xA8ve\xC2\xB2", "\xC3\xA9l\xC3\xA8ve\xC2\xB2"},
                    CasNomRulva{"signes", "a/b:c\\d e+f\xE2\x82\xAC", "a_b_c_d_e_f_"},
                    CasNomRulva{"ecriture_autre", "\xD0\xB0\xD0\xBD\xD0\xB0", "\xD0\xB0\xD0\xBD\xD0\xB0"},
                    CasNomRulva{"vide", "", "_"}, CasNomRulva{"point", ".", "_"}, CasNomRulva{"deux_points", "..", "__"},
                    CasNomRulva{"points_et_nom", "..a", "..a"}),
    [](const auto& info) { return std::string(info.param.nom); });

TEST(DossierRulva, toujours_un_enfant_strict_de_rulva) {
    Banc banc;
    // These accounts would climb out of the folder if they were used as paths. In "a/../.." the
    // slashes are replaced, so what remains is one ordinary component, and the parent must be
    // exactly donnees/rulva.
    for (const char* compte : {"..", ".", "", "a/../..", "ana"}) {
        auto dossier = dossier_rulva(*banc.app, compte);
        ASSERT_TRUE(dossier);
        EXPECT_EQ(dossier->parent_path(), banc.dossier / "donnees" / "rulva") << compte;
    }
}

struct CasHote {
    const char* nom;
    const char* adresse;
    bool admis;
    friend void PrintTo(const CasHote& c, std::ostream* os) { *os << c.nom; }
};
class HoteAdmis : public testing::TestWithParam<CasHote> {};
TEST_P(HoteAdmis, domaine_du_syndicat_en_https_seulement) {
    // The variable can admit one more address, so it is removed to leave the domain rule alone
    // under test.
    GardeVariable sans(nullptr);
    EXPECT_EQ(hote_admis(GetParam().adresse), GetParam().admis);
}
// The scheme must be lower-case https, but the host is compared without regard to case. A port, a
// user name or a backslash refuses the address even on the right domain, and a suffix needs a dot
// before it: "faux" glued to the domain is another domain. FOLIENS_DOMAINE must remain a string
// literal, since it is joined to its neighbours at compile time.
INSTANTIATE_TEST_SUITE_P(
    Cas, HoteAdmis,
    testing::Values(CasHote{"domaine", "https://" FOLIENS_DOMAINE, true},
                    CasHote{"sous_domaine_casse", "https://Rulva." FOLIENS_DOMAINE "/x?y", true},
                    CasHote{"port", "https://rulva." FOLIENS_DOMAINE ":8443/", false},
                    CasHote{"usager", "https://a@rulva." FOLIENS_DOMAINE, false},
                    CasHote{"http", "http://rulva." FOLIENS_DOMAINE, false},
                    CasHote{"schema_majuscule", "HTTPS://rulva." FOLIENS_DOMAINE, false},
                    CasHote{"vide", "https://", false}, CasHote{"suffixe_sans_point", "https://faux" FOLIENS_DOMAINE, false},
                    CasHote{"barre_inverse", "https://rulva." FOLIENS_DOMAINE "\\@x", false}),
    [](const auto& info) { return std::string(info.param.nom); });

TEST(AdresseRulva, la_variable_de_test_sur_boucle_locale_seulement) {
    // The value is passed as an argument here, so the environment plays no part until the guard
    // further down. Plain http is taken on loopback but gives the default address for another
    // host, as do a malformed text and an absent value.
    EXPECT_EQ(adresse_rulva_du("http://127.0.0.1:8080"), "http://127.0.0.1:8080");
    EXPECT_EQ(adresse_rulva_du("https://ailleurs.exemple"), "https://ailleurs.exemple");
    EXPECT_EQ(adresse_rulva_du("http://ailleurs.exemple"), FOLIENS_RULVA_DEFAUT);
    EXPECT_EQ(adresse_rulva_du("pas une adresse"), FOLIENS_RULVA_DEFAUT);
    EXPECT_EQ(adresse_rulva_du(std::nullopt), FOLIENS_RULVA_DEFAUT);
    EXPECT_EQ(hote_de_l_adresse("http://127.0.0.1:8080/nuage"), "127.0.0.1:8080");
    // From here hote_admis reads the variable. Scheme, host and port must match together: port
    // 8081 and https on 8080 are refused. The union's domain stays admitted beside it.
    GardeVariable variable("http://127.0.0.1:8080");
    EXPECT_TRUE(hote_admis("http://127.0.0.1:8080/remote.php"));
    EXPECT_FALSE(hote_admis("http://127.0.0.1:8081"));
    EXPECT_FALSE(hote_admis("https://127.0.0.1:8080"));
    EXPECT_TRUE(hote_admis("https://rulva." FOLIENS_DOMAINE));
}

TEST(CopiesConflit, trouvees_en_profondeur_jamais_par_un_lien) {
    essais::DossierTemporaire d;
    // A folder that does not exist simply holds no conflict copies; it is not an error.
    EXPECT_FALSE(chercher_copies_conflit(d / "absent"));
    std::filesystem::create_directories(d / "a/b/c");
    std::ofstream(d / "a/b/c/x (Conflicted copy 1).md");
    std::ofstream(d / "a/b/c/x (conflicted copy).md");
    // Neither name matches: the first has a capital C, and the second has nothing after "copy"
    // inside the parentheses.
    EXPECT_FALSE(chercher_copies_conflit(d.chemin()));
    essais::DossierTemporaire ailleurs;
    std::ofstream(ailleurs / "y (conflicted copy 2026).md");
    // The folder behind the link holds a name that does match, so following the link would turn
    // the next answer to true.
    std::filesystem::create_directory_symlink(ailleurs.chemin(), d / "a/lien");
    EXPECT_FALSE(chercher_copies_conflit(d.chemin()));
    std::ofstream(d / "a/b/c/x (conflicted copy 2026-12-14 022420).md");
    EXPECT_TRUE(chercher_copies_conflit(d.chemin()));
    // A folder set aside as a conflict copy.
    essais::DossierTemporaire e;
    std::filesystem::create_directories(e / "a/d (conflicted copy 2026-12-14 022420)");
    std::ofstream(e / "a/d (conflicted copy 2026-12-14 022420)/p.md");
    EXPECT_TRUE(chercher_copies_conflit(e.chemin()));
}

TEST(RacineDistante, vide_n_est_pas_absente) {
    Banc banc;
    // With no setting written yet, the remote root falls back to this default. An empty string is
    // a choice of its own and must not trigger the fallback.
    EXPECT_EQ(racine_distante(*banc.app), "Mon espace/Foliens");
    ASSERT_TRUE(ecrire_reglages(*banc.app, Reglages{std::nullopt, std::string(), false}));
    EXPECT_EQ(racine_distante(*banc.app), "");
}

TEST(BassinBloquant, vingt_attentes_longues_tournent_ensemble) {
    Parametres parametres;
    // One task thread makes the point: if blocking jobs shared it, the first would hold it while
    // waiting for the others, which could then never start.
    parametres.fils_taches = 1;
    Banc banc{std::move(parametres)};
    std::mutex mutex;
    std::condition_variable condition;
    int partis = 0;
    int tous_la = 0;
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(banc.app->lancer_bloquant([&] {
            std::unique_lock verrou(mutex);
            ++partis;
            condition.notify_all();
            // Each job waits (bounded) until every other one has started.
            if (condition.wait_for(verrou, std::chrono::seconds(10), [&] { return partis == 20; })) ++tous_la;
            condition.notify_all();
        }));
    }
    // Waiting releases the mutex, which the jobs need in order to count themselves. The 20 seconds
    // outlast the jobs' own 10, so a job that gave up has ended before this wait does, and tous_la
    // then stays below 20.
    std::unique_lock verrou(mutex);
    EXPECT_TRUE(condition.wait_for(verrou, std::chrono::seconds(20), [&] { return tous_la == 20; }));
}

// ---- a new user whose cloud credentials are stored ------------------------------------

TEST(NouvelUsager, demarrer_donne_le_dossier_du_compte_et_les_renommages_notent_les_deplacements) {
    // The port comes from the process id and lies between 40000 and 59999: process 12345 gives
    // 52345. The host with its port names the entry in the secret store, so test processes running
    // together are unlikely to share one.
    const std::string adresse = "http://127.0.0.1:" + std::to_string(40000 + ::getpid() % 20000);
    GardeVariable variable(adresse.c_str());
    auto entree = rulva::entree_coffre_rulva(hote_de_l_adresse(adresse));
    if (!entree) GTEST_SKIP() << "pas de magasin de secrets";
    // The fourth value, "ana b", decides the local folder, which is why "ana_b" is expected below.
    ASSERT_TRUE(rulva::enregistrer_identifiants(*entree, {adresse, "ana", "mdp-app", "ana b"}));

    Banc banc;
    essais::GardeXdg xdg{banc.dossier / "xdg"};
    auto etat = std::make_shared<Etat>();
    auto part = ouvrir_coffre_rulva(*banc.app);
    ASSERT_TRUE(part.entree && part.identifiants);
    EXPECT_EQ(part.entree->utilisateur(), "rulva:" + hote_de_l_adresse(adresse));
    // The credentials are put in the state before any command runs, so that "demarrer" already
    // finds them and can derive the root from the account.
    etat->entree_rulva = part.entree;
    etat->identifiants.remplacer(part.identifiants);
    banc.app->etats().gerer(etat);
    Repartiteur repartiteur(*banc.app, table_des_commandes());
    const auto ok = [&](std::string nom, const json& arguments) {
        auto reponse = essais_app::appeler(repartiteur, nom, arguments.dump());
        EXPECT_TRUE(reponse.acceptee) << nom << " " << reponse.json;
        return json::parse(reponse.json);
    };

    const auto dossier = banc.dossier / "donnees" / "rulva" / "ana_b";
    const json demarre = ok("demarrer", json::object());
    EXPECT_EQ(demarre["racine"], dossier.string());
    EXPECT_EQ(demarre["rulva"], true);
    EXPECT_TRUE(std::filesystem::is_directory(dossier));
    // The root follows from the account at each start and is not written to the settings, so the
    // file still has none.
    EXPECT_EQ(lire_reglages(*banc.app).racine, std::nullopt);

    ok("creer_folien", {{"nom", "F"}});
    ok("creer_note", {{"section", "F/Notes"}, {"titre", "Plan"}, {"position", 0}});
    ok("renommer_note", {{"chemin", "F/Notes/Plan.md"}, {"titre", "Plan 2"}});
    ok("renommer_note", {{"chemin", "F/Notes/Plan 2.md"}, {"titre", "Plan 3"}});
    std::ifstream fichier(dossier / ".foliens" / "deplacements.json");
    const std::string deplacements((std::istreambuf_iterator<char>(fichier)), {});
    // Two successive renames collapse into one move from the first name to the last; the
    // intermediate "Plan 2" leaves no trace.
    EXPECT_EQ(deplacements, R"([{"de":"F/Notes/Plan.md","vers":"F/Notes/Plan 3.md"}])");
    // The entry lives in the secret store, outside the bench's temporary folder, so it has to be
    // removed explicitly.
    ASSERT_TRUE(rulva::effacer_identifiants(*entree));
}

}  // namespace
}  // namespace foliens::app
