/*
 * Checks the account routines: finding out who is signed in, reacting to a revoked device or a
 * change of account, and signing out. The tests pair a client with real folders on disk (Donnees)
 * and a recorder for the neighbouring services (ServicesNotes), then compare the returned state,
 * the files left and the order of the recorded calls. One rule runs through them: the account file
 * names the owner of the copies on disk, so it must not be rewritten for another account until
 * they are wiped. The request log is emptied after set-up wherever requests are counted or listed.
 */
#include "banc.hpp"

#include <foliens/api/appareil.hpp>
#include <foliens/api/compte.hpp>
#include <foliens/essais/dossier_temporaire.hpp>

#include <gtest/gtest.h>

#include <fstream>

namespace foliens::api {
namespace {

using essais::Banc;
using foliens::essais::DossierTemporaire;
using foliens::essais::ReponseFactice;

// Records what the account routines asked of the neighbours.
struct ServicesNotes : ServicesCompte {
    // Holds only what the overrides below push: uid_rulva and oublier_documents_ouverts return
    // their value silently, so the exact lists expected by the tests leave those two calls out.
    std::vector<std::string> appels;
    std::optional<std::string> uid;
    IssueRulva issue = IssueRulva::SansCompte;
    std::size_t messages = 0, documents = 0;
    // Three outcomes in one type: an error text, success with a note to show, or, as set here,
    // success with nothing to say.
    std::expected<std::optional<std::string>, std::string> deconnexion = std::optional<std::string>{};

    std::optional<std::string> uid_rulva() override { return uid; }
    CompteRulva obtenir_compte_rulva() override {
        appels.push_back("obtenir_compte_rulva");
        return {issue, false};
    }
    std::expected<std::optional<std::string>, std::string> deconnecter_rulva(bool par_serveur) override {
        appels.push_back(par_serveur ? "deconnecter_rulva(serveur)" : "deconnecter_rulva");
        return deconnexion;
    }
    std::size_t vider_talk_au_depart() override {
        appels.push_back("vider_talk");
        return messages;
    }
    std::size_t oublier_documents_ouverts() override { return documents; }
    void reveiller_synchro() override { appels.push_back("reveiller_synchro"); }
    void abandonner_envois_du_compte() override { appels.push_back("abandonner_envois"); }
    void appareil_revoque() override { appels.push_back("appareil-revoque"); }
};

struct Donnees {
    // racine has to stay first: members are initialised in declaration order and dossiers is
    // computed from it.
    DossierTemporaire racine;
    DossiersCompte dossiers{racine / "donnees", racine / "cache"};
    // Puts something to wipe in each place, so that a later check for absence proves a removal.
    Donnees() {
        std::filesystem::create_directories(dossiers.donnees / "captations");
        std::filesystem::create_directories(dossiers.cache / "syndicat");
        std::ofstream(dossiers.donnees / "envois.json") << "[]";
    }
};

TEST(ActualiserCompte, decrit_chaque_etat_du_compte) {
    struct Cas {
        std::string nom;
        std::function<void(Banc&)> preparer;
        bool connecte, hors_ligne, moi, revoque, perimee, membre;
        std::optional<std::string> erreur;
    };
    const std::string staff_sans = "mcp:write";
    // The answer to ostrel/moi decides the state: 503 means offline, 426 outdated, 429 an error
    // text, and in all three the account stays signed in. A membre scope settles it without a
    // request. The row with a token expired at 0 and no refresh token has nothing left to renew
    // with, so it counts as signed out.
    const std::vector<Cas> cas = {
        {"sans jetons", [](Banc&) {}, false, false, false, false, false, false, {}},
        {"membre", [](Banc& b) { b.connecter("membre mcp:write captations:deposer"); }, true, false, false, false, false, true, {}},
        {"personnel", [](Banc& b) { b.connecter(); }, true, false, true, false, false, false, {}},
        {"hors ligne", [](Banc& b) {
             b.connecter();
             b.serveur.scripter("GET", "/api/v1/ostrel/moi", ReponseFactice::texte(503, ""));
         }, true, true, false, false, false, false, {}},
        {"trop de demandes", [](Banc& b) {
             b.connecter();
             b.serveur.scripter("GET", "/api/v1/ostrel/moi", ReponseFactice::json(429, R"({"error":{"message":"Trop.","code":"LIMITE"}})"));
         }, true, false, false, false, false, false, std::string("Trop. (LIMITE, 429)")},
        {"perimee", [](Banc& b) {
             b.connecter();
             b.serveur.scripter("GET", "/api/v1/ostrel/moi", ReponseFactice::texte(426, ""));
         }, true, false, false, false, true, false, {}},
        {"jetons inutilisables", [](Banc& b) {
             (void)conserver_jetons(b.client, {"perime", std::nullopt, 0, "mcp:write", std::nullopt});
         }, false, false, false, false, false, false, {}},
        {"identite illisible", [](Banc& b) {
             b.connecter();
             // The id is a string and other members are missing. For this row the loop checks only
             // how the error text begins and does not use the row's own empty erreur.
             b.serveur.scripter("GET", "/api/v1/ostrel/moi", ReponseFactice::json(200, R"({"usager":{"id":"42"}})"));
         }, true, false, false, false, false, false, std::nullopt},
    };
    for (const auto& c : cas) {
        Banc banc;
        Donnees donnees;
        ServicesNotes services;
        c.preparer(banc);
        // Emptied after preparing, so that the log holds only the requests made by the refresh
        // itself.
        banc.serveur.vider_journal();
        EtatCompte e = actualiser_compte(banc.client, Volatilite::Volatil, donnees.dossiers, services);
        EXPECT_EQ(e.connecte, c.connecte) << c.nom;
        EXPECT_EQ(e.hors_ligne, c.hors_ligne) << c.nom;
        EXPECT_EQ(e.moi.has_value(), c.moi) << c.nom;
        EXPECT_EQ(e.revoque, c.revoque) << c.nom;
        EXPECT_EQ(e.perimee, c.perimee) << c.nom;
        EXPECT_EQ(e.membre, c.membre) << c.nom;
        EXPECT_TRUE(e.coffre_volatil);
        if (c.nom == "identite illisible") {
            ASSERT_TRUE(e.erreur);
            EXPECT_TRUE(e.erreur->starts_with("réponse inattendue de QuorvaneWeb : ")) << *e.erreur;
        } else {
            EXPECT_EQ(e.erreur, c.erreur) << c.nom;
        }
        if (c.nom == "membre") {
            EXPECT_EQ(banc.serveur.nombre_de_requetes(), 0u);
        }
        if (c.nom == "personnel") {
            // The identity read succeeds only in this row. With it come the account file, one
            // registered device, a woken synchronisation and a request for the cloud account.
            EXPECT_TRUE(e.syndicat && e.portee_rulva && e.portee_depenses);
            EXPECT_EQ(lire_fichier_usager(donnees.dossiers.donnees), "42");
            EXPECT_EQ(banc.serveur.appareils().size(), 1u);
            EXPECT_EQ(services.appels, (std::vector<std::string>{"reveiller_synchro", "obtenir_compte_rulva"}));
            EXPECT_EQ(banc.journal(), (std::vector<std::string>{"GET /api/v1/ostrel/moi", "POST /api/v1/app/appareils"}));
        }
    }
}

TEST(ActualiserCompte, un_appareil_revoque_lance_l_effacement) {
    Banc banc;
    Donnees donnees;
    ServicesNotes services;
    banc.connecter();
    charger_appareil(donnees.dossiers.donnees, banc.client);
    std::string ancien = *appareil_courant(banc.client);
    ASSERT_TRUE(ecrire_fichier_usager(donnees.dossiers.donnees, "42"));
    banc.serveur.revoquer_appareil(ancien);
    EtatCompte e = actualiser_compte(banc.client, Volatilite::Durable, donnees.dossiers, services);
    EXPECT_TRUE(e.revoque);
    EXPECT_FALSE(e.connecte);
    EXPECT_FALSE(e.moi);
    EXPECT_FALSE(est_connecte(banc.client));
    // Keeping the revoked id would meet the same refusal at the next sign-in, so a new one is
    // drawn, and it must be the same in memory and on disk.
    EXPECT_NE(appareil_courant(banc.client), ancien);
    EXPECT_EQ(lire_appareil(donnees.dossiers.donnees).id, *appareil_courant(banc.client));
    EXPECT_FALSE(std::filesystem::exists(donnees.dossiers.cache));
    EXPECT_FALSE(std::filesystem::exists(donnees.dossiers.donnees / "captations"));
    EXPECT_FALSE(std::filesystem::exists(donnees.dossiers.donnees / "envois.json"));
    EXPECT_FALSE(lire_fichier_usager(donnees.dossiers.donnees));
    EXPECT_EQ(services.appels, (std::vector<std::string>{"deconnecter_rulva", "appareil-revoque"}));
}

TEST(ActualiserCompte, retire_le_nuage_d_un_autre_compte) {
    // Two endings: with a new cloud account and a note, the note is added after a space; when
    // fetching the account fails, another text is used and, with no note, nothing is appended to
    // it.
    for (auto [issue, note, attendu] :
         {std::tuple{ServicesCompte::IssueRulva::AvecCompte, std::optional<std::string>("N."),
                     std::string(RULVA_RETIRES_CONNECTES) + " N."},
          std::tuple{ServicesCompte::IssueRulva::Echec, std::optional<std::string>(),
                     std::string(RULVA_RETIRES_A_CONNECTER)}}) {
        Banc banc;
        Donnees donnees;
        ServicesNotes services;
        services.uid = "quelquun";
        services.issue = issue;
        services.deconnexion = note;
        banc.connecter();
        EtatCompte e = actualiser_compte(banc.client, Volatilite::Durable, donnees.dossiers, services);
        EXPECT_EQ(e.rulva_retire, attendu);
        // The old account's messages and connection go before the new account is fetched; the
        // other way round, the disconnection would hit the new one.
        EXPECT_EQ(services.appels, (std::vector<std::string>{"reveiller_synchro", "vider_talk", "deconnecter_rulva",
                                                             "obtenir_compte_rulva"}));
    }
}

TEST(Moi, s_ecrit_avec_tous_ses_membres_dans_l_ordre) {
    // courriel and alertes are left out and the members are shuffled; writing fills in an empty
    // text and an empty list, in its own fixed order. A negative id is accepted.
    auto moi = lire_moi_json(nlohmann::json::parse(
        R"({"api":3,"rulva":{"uid":"","base":"b","dossier_personnel":"p","dossier_foliens":"f"},"usager":{"nom":"N","id":-7}})"));
    ASSERT_TRUE(moi);
    EXPECT_EQ(ecrire_moi(*moi).dump(),
              R"({"usager":{"id":-7,"nom":"N","courriel":""},"rulva":{"base":"b","uid":"","dossier_personnel":"p",)"
              R"("dossier_foliens":"f"},"api":3,"alertes":{"partages_rulva":[]}})");
    // A negative or fractional api rejects the whole identity instead of being dropped.
    for (auto illisible : {R"({"api":-1})", R"({"api":1.5})"}) {
        auto j = nlohmann::json::parse(
            R"({"rulva":{"uid":"","base":"b","dossier_personnel":"p","dossier_foliens":"f"},"usager":{"nom":"N","id":1}})");
        j.update(nlohmann::json::parse(illisible));
        EXPECT_FALSE(lire_moi_json(j));
    }
}

TEST(Deconnecter, compose_la_note_et_desinscrit_l_appareil) {
    // The arguments are documents, messages, then the cloud's note. Parts with nothing to say are
    // skipped, and with none left there is no note at all, not an empty text.
    EXPECT_EQ(note_deconnexion(0, 0, std::nullopt), std::nullopt);
    EXPECT_EQ(note_deconnexion(0, 1, std::nullopt),
              "1 message écrit sans réseau n'a pas pu partir : effacé avec les conversations gardées sur l'appareil.");
    EXPECT_EQ(note_deconnexion(2, 3, "Nuage."),
              "2 documents ouverts sur ce poste n'ont pas pu être renvoyés : les copies restent sur le poste. "
              "3 messages écrits sans réseau n'ont pas pu partir : effacés avec les conversations gardées sur "
              "l'appareil. Nuage.");

    Banc banc;
    Donnees donnees;
    ServicesNotes services;
    auto emis = banc.connecter();
    charger_appareil(donnees.dossiers.donnees, banc.client);
    ASSERT_TRUE(inscrire_appareil(donnees.dossiers.donnees, banc.client, "42"));
    std::string ancien = *appareil_courant(banc.client);
    banc.serveur.vider_journal();
    auto note = deconnecter(banc.client, donnees.dossiers, services, AbandonEnvois::Non);
    ASSERT_TRUE(note);
    EXPECT_EQ(*note, std::nullopt);
    // Removing the device needs the bearer token, so it has to come before the revocation that
    // ends it.
    EXPECT_EQ(banc.journal(), (std::vector<std::string>{"DELETE /api/v1/app/appareils/" + ancien, "POST /oauth/revoke_token/"}));
    EXPECT_TRUE(banc.serveur.requetes()[0].en_tete("Idempotency-Key"));
    EXPECT_TRUE(banc.serveur.jetons_revoques().contains(emis.rafraichissement));
    EXPECT_FALSE(est_connecte(banc.client));
    EXPECT_NE(appareil_courant(banc.client), ancien);
    EXPECT_FALSE(lire_appareil(donnees.dossiers.donnees).enregistre);
    EXPECT_EQ(std::count(services.appels.begin(), services.appels.end(), "abandonner_envois"), 0);

    // A failing cloud disconnection stops the sign-out with its text.
    banc.connecter();
    services.deconnexion = std::unexpected(std::string("nuage injoignable"));
    EXPECT_EQ(deconnecter(banc.client, donnees.dossiers, services, AbandonEnvois::Oui).error(), "nuage injoignable");
    // The tokens survive, which places the cloud step before the revocation: signing out can
    // simply be tried again.
    EXPECT_TRUE(est_connecte(banc.client));
    // Still signed in: the account refresh writes the account file again.
    supprimer_fichier_usager(donnees.dossiers.donnees);
    ASSERT_TRUE(actualiser_compte(banc.client, Volatilite::Durable, donnees.dossiers, services).moi);
    EXPECT_EQ(lire_fichier_usager(donnees.dossiers.donnees), "42");
}

// A sign-out that dies while it wipes the union-data copies (the tokens
// already revoked) leaves the account file naming their account: the next
// sign-in of another account wipes them before it writes its own identity.
TEST(Deconnecter, coupee_avant_l_effacement_des_copies_le_compte_suivant_les_efface) {
    // Throws from the first wipe to imitate the process dying there and, once mourir is off,
    // records the two wipes that ServicesNotes leaves to the base class.
    struct Coupure : ServicesNotes {
        bool mourir = true;
        void effacer_cache_synchro() override {
            if (mourir) throw std::runtime_error("tué");
            appels.push_back("effacer_cache_synchro");
        }
        void vider_cache_syndicat() override { appels.push_back("vider_cache_syndicat"); }
    };
    Banc banc;
    Donnees donnees;
    Coupure services;
    banc.connecter();
    ASSERT_TRUE(ecrire_fichier_usager(donnees.dossiers.donnees, "42"));
    EXPECT_THROW((void)deconnecter(banc.client, donnees.dossiers, services, AbandonEnvois::Non), std::runtime_error);
    EXPECT_FALSE(est_connecte(banc.client));
    // The tokens are gone but the file still names 42; deleting it before the copies would leave
    // nothing to say whose they are.
    EXPECT_EQ(lire_fichier_usager(donnees.dossiers.donnees), "42");

    services.mourir = false;
    services.appels.clear();
    banc.connecter();
    // The next identity has id 7, which differs from the 42 in the file: this mismatch is what
    // brings on the wipe.
    banc.serveur.scripter("GET", "/api/v1/ostrel/moi",
                          ReponseFactice::json(200, R"({"api":3,"rulva":{"uid":"","base":"b","dossier_personnel":"p",)"
                                                    R"("dossier_foliens":"f"},"usager":{"nom":"N","id":7}})"));
    ASSERT_TRUE(actualiser_compte(banc.client, Volatilite::Durable, donnees.dossiers, services).moi);
    // Asserted because begin() + 2 is not valid on a shorter list. Only the first two calls are
    // compared, since what matters is that the wipes come before the rest.
    ASSERT_GE(services.appels.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(services.appels.begin(), services.appels.begin() + 2),
              (std::vector<std::string>{"effacer_cache_synchro", "vider_cache_syndicat"}));
    EXPECT_EQ(lire_fichier_usager(donnees.dossiers.donnees), "7");
}

TEST(Deconnecter, hors_ligne_reussit_et_un_membre_ne_desinscrit_rien) {
    Donnees donnees;
    ServicesNotes services;
    // A loopback port where no server is expected, so requests fail. Sign-out still has to succeed
    // and drop the tokens, or nobody could leave an account without a network.
    auto client = *creer_client_api(*lire_adresse_serveur("http://127.0.0.1:9"), std::make_shared<CoffreMemoire>());
    ASSERT_TRUE(conserver_jetons(client, {"a", "r", 0, "membre", std::nullopt}));
    ASSERT_TRUE(ecrire_appareil(donnees.dossiers.donnees,
                                {"11111111-2222-4333-8444-555555555555", true, "42", std::nullopt}));
    auto note = deconnecter(client, donnees.dossiers, services, AbandonEnvois::Oui);
    ASSERT_TRUE(note);
    EXPECT_FALSE(est_connecte(client));
    // With Oui the pending sends are given up first, before the other recorded steps.
    EXPECT_EQ(services.appels.front(), "abandonner_envois");
}

}  // namespace
}  // namespace foliens::api
