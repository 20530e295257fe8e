/*
 * Checks how a failure becomes an ErreurApi and what is then made of it. classer_erreur_http turns
 * a status and a body into an error; afficher then builds the text for the user, and
 * erreur_passagere sorts errors into passing ones and others. The tests are plain calls with no
 * server, vault or shared state, so their order does not matter.
 */
#include <foliens/api/erreurs.hpp>

#include <gtest/gtest.h>

namespace foliens::api {
namespace {

constexpr const char* REFUS_404 = "Le serveur a refusé la demande (erreur 404). Réessayer.";
constexpr const char* NE_REPOND_PAS = "Le serveur ne répond pas pour l'instant. Réessayer.";

// One row: statut and corps go in, code and message are expected out. The kind has no column
// because each row expects Serveur.
struct CasClassement {
    std::uint16_t statut;
    std::string corps;
    std::string code;
    std::string message;
};

TEST(ClasserErreurHttp, decrit_les_corps_qui_ne_sont_pas_des_enveloppes) {
    // 300 bytes in, 200 expected out: a long plain body is cut, not replaced.
    std::string texte300(300, 'a');
    // "é" takes bytes 200 and 201, and "<HTML" starts only after 250 bytes, well past the cut.
    std::string accent = std::string(199, 'x') + "é" + std::string(49, '<') + "<HTML";
    // Blank or HTML bodies give a stock sentence chosen by status: 500 gets NE_REPOND_PAS, 404 and
    // 302 a refusal with their number. Short plain text is kept for 500 but dropped for 502. JSON
    // without a message, or with text after it, comes back verbatim.
    const std::vector<CasClassement> cas = {
        {503, "", "AMONT_INDISPONIBLE", NE_REPOND_PAS},
        {404, "  \n\r\n<!doctype html><p>absent</p>", "", REFUS_404},
        {500, "<html><body>oups</body></html>", "", NE_REPOND_PAS},
        {500, "panne de base", "", "panne de base"},
        {500, "erreur <HTML> ici", "", NE_REPOND_PAS},
        {400, texte300, "", std::string(200, 'a')},
        {404, "", "", REFUS_404},
        {403, "texte <html> bref", "", "Le serveur a refusé la demande (erreur 403). Réessayer."},
        {502, "passerelle", "AMONT_INDISPONIBLE", NE_REPOND_PAS},
        {400, R"({"error":{"code":"X"}})", "", R"({"error":{"code":"X"}})"},
        {400, R"({"error":{"message":"m"}} suite)", "", R"({"error":{"message":"m"}} suite)"},
        // A cut after 200 bytes would split "é": the whole text is searched.
        {500, accent, "", NE_REPOND_PAS},
        {302, "", "", "Le serveur a refusé la demande (erreur 302). Réessayer."},
    };
    for (const auto& c : cas) {
        ErreurApi e = classer_erreur_http(c.statut, c.corps);
        EXPECT_EQ(e.genre, GenreErreurApi::Serveur) << c.corps;
        EXPECT_EQ(e.statut, c.statut);
        EXPECT_EQ(e.code, c.code) << c.corps;
        EXPECT_EQ(e.texte, c.message) << c.corps;
    }
}

TEST(ClasserErreurHttp, lit_les_enveloppes_et_les_conflits) {
    // The numeric revision 7 is expected back as the string "7".
    auto conflit = classer_erreur_http(
        409, R"({"error":{"message":"M","code":"MODIFIE_AILLEURS","courant":{"a":1},"revision":7}})");
    EXPECT_EQ(conflit.genre, GenreErreurApi::ModifieAilleurs);
    EXPECT_EQ(conflit.courant, nlohmann::json({{"a", 1}}));
    EXPECT_EQ(conflit.revision, "7");
    EXPECT_EQ(afficher(conflit), "M (MODIFIE_AILLEURS, 409)");

    // A conflict may come without details, so courant and revision have to be tested before use.
    auto nu = classer_erreur_http(409, R"({"error":{"message":"M","code":"MODIFIE_AILLEURS"}})");
    EXPECT_TRUE(nu.courant.is_null());
    EXPECT_FALSE(nu.revision.has_value());

    // Status 409 alone does not make a conflict; the code decides.
    auto autre = classer_erreur_http(409, R"({"error":{"message":"M","code":"AUTRE"}})");
    EXPECT_EQ(autre.genre, GenreErreurApi::Serveur);
    EXPECT_EQ(autre.code, "AUTRE");

    auto sans_code = classer_erreur_http(403, R"( {"error":{"message":"Interdit"}} )");
    EXPECT_EQ(afficher(sans_code), "Interdit (403)");

    // The envelope may also be positional: the outer array holds the error, the inner one its
    // message, then its code.
    auto tableau = classer_erreur_http(400, R"([["Refus","CODE"]])");
    EXPECT_EQ(afficher(tableau), "Refus (CODE, 400)");

    // A repeated key makes the envelope unreadable, so the whole body becomes the text instead of
    // "a" or "b".
    auto doublon = classer_erreur_http(400, R"({"error":{"message":"a","message":"b"}})");
    EXPECT_EQ(doublon.texte, R"({"error":{"message":"a","message":"b"}})");
}

TEST(AfficherErreurApi, donne_les_textes_de_chaque_variante) {
    const std::vector<std::pair<ErreurApi, std::string>> cas = {
        {ErreurApi::non_connecte(), "Connexion à QuorvaneWeb requise."},
        {ErreurApi::reseau("r"), "QuorvaneWeb injoignable : r"},
        {ErreurApi::reponse("x"), "réponse inattendue de QuorvaneWeb : x"},
        {ErreurApi::connexion("c"), "connexion : c"},
        {ErreurApi::coffre("k"), "coffre du système : k"},
        {ErreurApi::appareil_revoque(), "Cet appareil a été retiré de votre compte QuorvaneWeb."},
        {ErreurApi::app_perimee(), "Cette version de l'app n'est plus acceptée par QuorvaneWeb : mettez-la à jour."},
        {ErreurApi::serveur(500, "C", "m"), "m (C, 500)"},
    };
    for (const auto& [e, texte] : cas) EXPECT_EQ(afficher(e), texte);
    EXPECT_EQ(diagnostic_erreur_api(ErreurApi::reseau("r")), "Reseau(\"r\")");
}

TEST(ErreurPassagere, suit_la_regle_du_compte) {
    EXPECT_TRUE(erreur_passagere(ErreurApi::reseau("x")));
    EXPECT_TRUE(erreur_passagere(ErreurApi::serveur(500, "", "")));
    // A 404 passes only through its code, compared with case: the lower-case spelling on the next
    // line is not enough.
    EXPECT_TRUE(erreur_passagere(ErreurApi::serveur(404, "PARENT_INCONNU", "")));
    EXPECT_FALSE(erreur_passagere(ErreurApi::serveur(404, "parent_inconnu", "")));
    EXPECT_FALSE(erreur_passagere(ErreurApi::serveur(429, "", "")));
    EXPECT_FALSE(erreur_passagere(ErreurApi::reponse("x")));
}

}  // namespace
}  // namespace foliens::api
