/*
 * Exercises the device identity file, device registration, the stored user file, member sign-in
 * and the parsing of invitation links. Tests that touch the disk work in their own temporary
 * folder, and those that need a server use a `Banc`, whose client talks to a scripted server that
 * records its requests. Checks are made on both sides: what the functions return, and the exact
 * bytes left on disk or received by the server.
 */
#include "banc.hpp"

#include <foliens/api/appareil.hpp>
#include <foliens/api/membre.hpp>
#include <foliens/essais/dossier_temporaire.hpp>
#include <foliens/essais/environnement.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace foliens::api {
namespace {

using essais::Banc;
using foliens::essais::DossierTemporaire;

// A file that cannot be opened reads as an empty string, so a comparison with expected content
// fails rather than throws.
std::string lire(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}
// The stream is a temporary, closed at the end of the statement, so the bytes are written out
// before the next call reads the file.
void ecrire(const std::filesystem::path& p, const std::string& t) { std::ofstream(p, std::ios::binary) << t; }

TEST(Appareil, un_premier_demarrage_ecrit_une_identite_que_les_requetes_portent) {
    Banc banc;
    DossierTemporaire dossier;
    charger_appareil(dossier.chemin(), banc.client);
    auto fiche = lire_fiche(lire(chemin_appareil(dossier.chemin())));
    ASSERT_TRUE(fiche);
    EXPECT_FALSE(fiche->enregistre);
    EXPECT_EQ(appareil_courant(banc.client), fiche->id);
    // Compares whole bytes: this fixes the member order, writes a missing account as null, and
    // leaves out a push token that is not set.
    EXPECT_EQ(lire(chemin_appareil(dossier.chemin())), R"({"id":")" + fiche->id + R"(","enregistre":false,"compte":null})");
}

TEST(Appareil, remplace_un_fichier_illisible_mais_pas_une_erreur_de_lecture) {
    DossierTemporaire dossier;
    auto chemin = chemin_appareil(dossier.chemin());
    // One case for each kind of unreadable content: not JSON, an id that is not a UUID, a repeated
    // key, and a member of the wrong type.
    for (std::string illisible : {"pas du json", R"({"id":"pas-un-uuid"})", R"({"id":"a","id":"b"})",
                                  R"({"id":"11111111-2222-4333-8444-555555555555","enregistre":"oui"})"}) {
        ecrire(chemin, illisible);
        Fiche f = lire_appareil(dossier.chemin());
        EXPECT_NE(lire(chemin), illisible);
        // The identity returned must be the one written, or the next start would present a
        // different device.
        EXPECT_EQ(*lire_fiche(lire(chemin)), f);
    }
    // A UUID in braces is accepted and kept as written. The members left out read as not
    // registered and no account.
    ecrire(chemin, R"({"id":"{11111111-2222-4333-8444-555555555555}","jeton_push":"p"})");
    Fiche gardee = lire_appareil(dossier.chemin());
    EXPECT_EQ(gardee.id, "{11111111-2222-4333-8444-555555555555}");
    EXPECT_EQ(gardee.jeton_push, "p");
    EXPECT_FALSE(gardee.enregistre);
    EXPECT_FALSE(gardee.compte);

    // Root reads files whatever their mode, so the read failure below can only be provoked as
    // another user.
    if (::geteuid() != 0) {
        std::string avant = R"({"id":"11111111-2222-4333-8444-555555555555","enregistre":true,"compte":"42"})";
        ecrire(chemin, avant);
        ::chmod(chemin.c_str(), 0);
        Banc banc;
        Fiche temporaire = lire_appareil(dossier.chemin(), &banc.client);
        ::chmod(chemin.c_str(), 0600);
        // A failed read must leave the registered identity on disk; the client works under a
        // temporary one meanwhile.
        EXPECT_EQ(lire(chemin), avant);
        EXPECT_EQ(appareil_courant(banc.client), temporaire.id);
    }
}

TEST(Appareil, le_nom_vient_de_computername_ou_du_nom_d_hote) {
    {
        foliens::essais::GardeVariable v("COMPUTERNAME", "  PC-01 ");
        EXPECT_EQ(nom_appareil(), "Quorvane sur PC-01");
    }
    {
        // A name made only of white space counts as absent, which leads to the form in
        // parentheses.
        foliens::essais::GardeVariable v("COMPUTERNAME", "   ");
        EXPECT_EQ(nom_appareil(), "Quorvane (windows)");
    }
}

TEST(InscrireAppareil, saute_le_compte_deja_inscrit_et_reprend_sur_id_pris) {
    Banc banc;
    banc.connecter();
    DossierTemporaire dossier;
    Fiche fiche = lire_appareil(dossier.chemin(), &banc.client);
    ASSERT_TRUE(inscrire_appareil(dossier.chemin(), banc.client, "42"));
    EXPECT_EQ(*lire_fiche(lire(chemin_appareil(dossier.chemin()))), (Fiche{fiche.id, true, "42", std::nullopt}));
    ASSERT_TRUE(inscrire_appareil(dossier.chemin(), banc.client, "42"));
    // Still one request after two calls: the second found the account already registered in the
    // file and sent nothing.
    EXPECT_EQ(banc.serveur.nombre_de_requetes(), 1u);
    auto corps = nlohmann::json::parse(banc.serveur.requetes()[0].corps);
    EXPECT_EQ(corps["id"], fiche.id);
    EXPECT_EQ(corps["plateforme"], "windows");

    // ID_PRIS: a new identity, a new idempotency key, the new id sent.
    banc.serveur.marquer_id_pris(fiche.id);
    banc.serveur.vider_journal();
    // Another account, so the registration is not skipped. The first request is refused for its
    // id, and the second carries the replacement.
    ASSERT_TRUE(inscrire_appareil(dossier.chemin(), banc.client, "43"));
    auto r = banc.serveur.requetes();
    ASSERT_EQ(r.size(), 2u);
    std::string nouvel = nlohmann::json::parse(r[1].corps)["id"];
    EXPECT_NE(nouvel, fiche.id);
    // The header has to change along with the body, or the two would name different devices.
    EXPECT_EQ(r[1].en_tete("X-Quorvane-Appareil"), nouvel);
    EXPECT_NE(r[0].en_tete("Idempotency-Key"), r[1].en_tete("Idempotency-Key"));
    EXPECT_EQ(lire_appareil(dossier.chemin()).compte, "43");

    // Twice taken: the error, and the file keeps the new unregistered id.
    banc.serveur.marquer_id_pris(nouvel);
    Fiche avant = lire_appareil(dossier.chemin());
    (void)avant;
    ecrire(chemin_appareil(dossier.chemin()), ecrire_fiche({nouvel, false, std::nullopt, std::nullopt}));
    foliens::essais::ReponseFactice pris = foliens::essais::ReponseFactice::json(409, R"({"error":{"message":"m","code":"ID_PRIS"}})");
    // The refusal is scripted twice, for the first attempt and for the only retry, so the error
    // reaches the caller.
    banc.serveur.scripter("POST", "/api/v1/app/appareils", pris, 2);
    auto echec = inscrire_appareil(dossier.chemin(), banc.client, "44");
    ASSERT_FALSE(echec);
    EXPECT_EQ(echec.error().code, "ID_PRIS");
    EXPECT_FALSE(lire_appareil(dossier.chemin()).enregistre);
}

TEST(FichierUsager, s_ecrit_seulement_quand_il_change_et_se_lit_rogne) {
    DossierTemporaire dossier;
    ASSERT_TRUE(ecrire_fichier_usager(dossier.chemin(), "42"));
    auto avant = std::filesystem::last_write_time(chemin_usager(dossier.chemin()));
    ASSERT_TRUE(ecrire_fichier_usager(dossier.chemin(), "42"));
    // An unchanged modification time is the evidence that writing the same user again left the
    // file alone.
    EXPECT_EQ(std::filesystem::last_write_time(chemin_usager(dossier.chemin())), avant);
    ecrire(chemin_usager(dossier.chemin()), " 42\n");
    EXPECT_EQ(lire_fichier_usager(dossier.chemin()), "42");
    // Content that is empty once trimmed reads as no user, not as an empty id.
    ecrire(chemin_usager(dossier.chemin()), " \n");
    EXPECT_FALSE(lire_fichier_usager(dossier.chemin()));
    supprimer_fichier_usager(dossier.chemin());
    EXPECT_FALSE(std::filesystem::exists(chemin_usager(dossier.chemin())));
}

TEST(Membre, se_connecte_sans_porteur_et_garde_des_jetons_membre) {
    Banc banc;
    // Signing in as staff first gives the client a bearer token, which makes the missing
    // Authorization header below meaningful.
    auto staff = banc.connecter();
    AppareilDeclare appareil{"11111111-2222-4333-8444-555555555555", "Quorvane sur PC", "windows"};
    auto r = connexion_membre(banc.client, {ContactMembre::Genre::Telephone, "  514 555 0000 "}, " 123456 ", appareil);
    ASSERT_TRUE(r) << afficher(r.error());
    auto requete = banc.serveur.requetes().back();
    EXPECT_FALSE(requete.en_tete("Authorization"));
    // The contact and the code arrive trimmed, and the keys are in alphabetical order.
    EXPECT_EQ(requete.corps,
              R"({"appareil":{"id":"11111111-2222-4333-8444-555555555555","nom":"Quorvane sur PC","plateforme":"windows"},)"
              R"("code":"123456","telephone":"514 555 0000"})");
    EXPECT_TRUE(est_membre(banc.client));
    EXPECT_EQ(r->client, "quorvane-app");
    auto refus = connexion_membre(banc.client, {ContactMembre::Genre::Courriel, "a@b.c"}, "000000", appareil);
    ASSERT_FALSE(refus);
    EXPECT_EQ(refus.error().statut, 401);
    // The sign-in is still the last request, so the 401 set off no further call.
    EXPECT_EQ(banc.journal().back(), "POST /api/v1/app/membre/connexion");
    (void)staff;
}

TEST(Membre, trouve_le_jeton_d_invitation_d_un_lien) {
    std::string j40(40, 'a');
    // A bare token must have 20 to 100 characters, hence the cases at 19, 20, 100 and 101. A
    // `jeton` in the query wins even when too short, with no fallback to the fragment's `j`. The
    // "%41" case shows that the fragment is not percent-decoded: decoded, it would be 21 letters
    // and pass.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cas = {
        {"  ca.quorvane.app://invitation?jeton=" + j40 + "  ", j40},
        {"ca.quorvane.app://invitation?jeton=court#j=" + j40, std::nullopt},
        {"ca.quorvane.app://invitation#x=1&j=" + j40, j40},
        {"ca.quorvane.app://invitation#j=" + std::string(20, 'b') + "%41", std::nullopt},
        {"https://exemple.ca/rien", std::nullopt},
        {std::string(19, 'c'), std::nullopt},
        {std::string(20, 'c'), std::string(20, 'c')},
        {std::string(100, 'c'), std::string(100, 'c')},
        {std::string(101, 'c'), std::nullopt},
        {std::string(30, 'c') + ".x", std::nullopt},
    };
    for (const auto& [texte, attendu] : cas) EXPECT_EQ(parametres_invitation(texte), attendu) << texte;
}

}  // namespace
}  // namespace foliens::api
