// Mapping of the union-server and vote errors to the command error records.

#include <gtest/gtest.h>

#include <foliens/api/erreurs.hpp>
#include <foliens/app/commandes.hpp>
#include <foliens/app/erreurs.hpp>
#include <foliens/vote/erreur.hpp>

namespace foliens::app {
namespace {

using Sorte = api::GenreErreurApi;

// Sets status, code and message by hand, skipping the body parsing that refus() further down goes
// through. This allows pairs such as 503 with AUTH_SCOPE_READONLY, and short values like "C" and
// "M" make the expected message easy to read: "M (C, 401)".
api::ErreurApi serveur(std::uint16_t statut, std::string code, std::string message = "Refusé") {
    return api::ErreurApi::serveur(statut, std::move(code), std::move(message));
}

// For the genres that carry neither status nor code. The text becomes the detail after a fixed
// prefix, as in "coffre du système : verrouillé"; the cases whose wording is fixed pass an empty
// text.
api::ErreurApi simple(Sorte sorte, std::string texte) { return api::ErreurApi::de(sorte, std::move(texte)); }

// One error with the two texts it must turn into. The strings are compared whole, so they also pin
// the alphabetical key order, a null code as opposed to an empty one, and which keys are absent
// from each form.
struct CasApi {
    std::string nom;
    api::ErreurApi erreur;
    // This form has "passagere", and for a server refusal its message ends with the code and
    // status in parentheses.
    std::string commande;  // the rejection JSON of ErreurCommande
    // This form has no "passagere" and keeps the server's message bare; a network failure gets a
    // general sentence here, without the technical detail shown in the command form.
    std::string membre;    // the rejection JSON of ErreurMembre
};

// ctest and failures name the case, not its bytes.
void PrintTo(const CasApi& cas, std::ostream* sortie) { *sortie << cas.nom; }

// Holds no state. The name has to be the one used by TEST_P and by the instantiation below,
// otherwise the cases are not attached to the test.
class CorrespondanceApi : public testing::TestWithParam<CasApi> {};

// Takes the same error down both roads, API error to record to rejection text. EXPECT is used so
// that a broken command form does not hide the result of the member form.
TEST_P(CorrespondanceApi, donne_les_deux_formes_d_erreur) {
    EXPECT_EQ(rejet_commande(erreur_commande_depuis_api(GetParam().erreur)).json, GetParam().commande);
    EXPECT_EQ(rejet_membre(erreur_membre_depuis_api(GetParam().erreur)).json, GetParam().membre);
}

// Neighbouring cases differ in one thing to isolate a rule. Status 401 gives "connexion" in both
// forms, while AUTH_SCOPE_READONLY gives it in the command form only, at 403 as at 503. A 404 is
// not passing, unless its code is exactly PARENT_INCONNU: the lower-case spelling yields false. A
// 409 with IDEMPOTENCE_EN_COURS is passing too. An empty code stays "" and leaves the parentheses,
// giving "M (500)". The last argument names each instance, so the names must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cas, CorrespondanceApi,
    testing::Values(
        CasApi{"non_connecte", simple(Sorte::NonConnecte, ""),
               R"j({"code":null,"genre":"connexion","message":"Connexion à QuorvaneWeb requise.","passagere":false})j",
               R"j({"code":null,"genre":"connexion","message":"Connexion à QuorvaneWeb requise."})j"},
        CasApi{"statut_401", serveur(401, "C", "M"),
               R"j({"code":"C","genre":"connexion","message":"M (C, 401)","passagere":false})j",
               R"j({"code":"C","genre":"connexion","message":"M"})j"},
        CasApi{"lecture_seule_403", serveur(403, "AUTH_SCOPE_READONLY", "M"),
               R"j({"code":"AUTH_SCOPE_READONLY","genre":"connexion","message":"M (AUTH_SCOPE_READONLY, 403)","passagere":false})j",
               R"j({"code":"AUTH_SCOPE_READONLY","genre":"serveur","message":"M"})j"},
        CasApi{"lecture_seule_503", serveur(503, "AUTH_SCOPE_READONLY", "M"),
               R"j({"code":"AUTH_SCOPE_READONLY","genre":"connexion","message":"M (AUTH_SCOPE_READONLY, 503)","passagere":true})j",
               R"j({"code":"AUTH_SCOPE_READONLY","genre":"serveur","message":"M"})j"},
        CasApi{"statut_429", serveur(429, "LENT", "M"),
               R"j({"code":"LENT","genre":"serveur","message":"M (LENT, 429)","passagere":true})j",
               R"j({"code":"LENT","genre":"serveur","message":"M"})j"},
        CasApi{"idempotence_409", serveur(409, "IDEMPOTENCE_EN_COURS", "M"),
               R"j({"code":"IDEMPOTENCE_EN_COURS","genre":"serveur","message":"M (IDEMPOTENCE_EN_COURS, 409)","passagere":true})j",
               R"j({"code":"IDEMPOTENCE_EN_COURS","genre":"serveur","message":"M"})j"},
        CasApi{"parent_inconnu", serveur(404, "PARENT_INCONNU", "M"),
               R"j({"code":"PARENT_INCONNU","genre":"serveur","message":"M (PARENT_INCONNU, 404)","passagere":true})j",
               R"j({"code":"PARENT_INCONNU","genre":"serveur","message":"M"})j"},
        CasApi{"code_en_minuscules", serveur(404, "parent_inconnu", "M"),
               R"j({"code":"parent_inconnu","genre":"serveur","message":"M (parent_inconnu, 404)","passagere":false})j",
               R"j({"code":"parent_inconnu","genre":"serveur","message":"M"})j"},
        CasApi{"code_vide_500", serveur(500, "", "M"),
               R"j({"code":"","genre":"serveur","message":"M (500)","passagere":true})j",
               R"j({"code":"","genre":"serveur","message":"M"})j"},
        CasApi{"reseau", simple(Sorte::Reseau, "délai dépassé"),
               R"j({"code":null,"genre":"hors_ligne","message":"QuorvaneWeb injoignable : délai dépassé","passagere":true})j",
               R"j({"code":null,"genre":"hors_ligne","message":"QuorvaneWeb ne répond pas. Vérifiez votre connexion à Internet."})j"},
        CasApi{"reponse", simple(Sorte::Reponse, "x"),
               R"j({"code":null,"genre":"serveur","message":"réponse inattendue de QuorvaneWeb : x","passagere":false})j",
               R"j({"code":null,"genre":"serveur","message":"réponse inattendue de QuorvaneWeb : x"})j"},
        CasApi{"coffre", simple(Sorte::Coffre, "verrouillé"),
               R"j({"code":null,"genre":"serveur","message":"coffre du système : verrouillé","passagere":false})j",
               R"j({"code":null,"genre":"serveur","message":"coffre du système : verrouillé"})j"},
        CasApi{"revoque", simple(Sorte::AppareilRevoque, ""),
               R"j({"code":null,"genre":"revoque","message":"Cet appareil a été retiré de votre compte QuorvaneWeb.","passagere":false})j",
               R"j({"code":null,"genre":"revoque","message":"Cet appareil a été retiré de votre compte QuorvaneWeb."})j"},
        CasApi{"perimee", simple(Sorte::AppPerimee, ""),
               R"j({"code":null,"genre":"perimee","message":"Cette version de l'app n'est plus acceptée par QuorvaneWeb : mettez-la à jour.","passagere":false})j",
               R"j({"code":null,"genre":"perimee","message":"Cette version de l'app n'est plus acceptée par QuorvaneWeb : mettez-la à jour."})j"}),
    [](const auto& info) { return info.param.nom; });

// A plain TEST, listed as CorrespondanceApi.*, whereas the parameterised cases are listed under
// Cas/CorrespondanceApi; a filter on the first name alone does not run the second.
TEST(CorrespondanceApi, un_conflit_porte_courant_meme_nul_et_la_revision_seulement_si_donnee) {
    // The two absent values are written differently: a null current copy still produces
    // "courant":null, while a missing revision produces no key at all.
    auto conflit = api::ErreurApi::modifie_ailleurs("Modifié", nullptr, std::nullopt);
    EXPECT_EQ(rejet_commande(erreur_commande_depuis_api(conflit)).json,
              R"j({"code":"MODIFIE_AILLEURS","courant":null,"genre":"serveur","message":"Modifié (MODIFIE_AILLEURS, 409)","passagere":false})j");
    // The same error is filled in place, so the only differences between the two expected texts
    // come from these two fields.
    conflit.courant = nlohmann::json{{"titre", "x"}};
    conflit.revision = "r7";
    EXPECT_EQ(rejet_commande(erreur_commande_depuis_api(conflit)).json,
              R"j({"code":"MODIFIE_AILLEURS","courant":{"titre":"x"},"genre":"serveur","message":"Modifié (MODIFIE_AILLEURS, 409)","passagere":false,"revision":"r7"})j");
    // The member form drops the current copy and the revision. Its message keeps
    // "(MODIFIE_AILLEURS, 409)", unlike the other server refusals, whose member message is bare.
    EXPECT_EQ(rejet_membre(erreur_membre_depuis_api(conflit)).json,
              R"j({"code":"MODIFIE_AILLEURS","genre":"serveur","message":"Modifié (MODIFIE_AILLEURS, 409)"})j");
}

// Only an unreachable server and a ballot fault have a genre of their own; the three other kinds
// fall together under Vote. A new kind of vote error needs a row here, since nothing in the loop
// notices a missing one.
TEST(CorrespondanceVote, donne_le_genre_de_chaque_erreur_du_vote) {
    using V = vote::ErreurVote::Genre;
    using G = GenreErreur;
    struct Cas {
        V sorte;
        G genre;
    };
    // Each element spells out Cas because a range-for over a braced list needs one common type to
    // deduce.
    for (auto [sorte, genre] : {Cas{V::Injoignable, G::HorsLigne}, Cas{V::Bulletin, G::Bulletin}, Cas{V::Reponse, G::Vote},
                                Cas{V::Chiffrement, G::Vote}, Cas{V::Message, G::Vote}}) {
        const vote::ErreurVote erreur{sorte, "texte"};
        // The expected message is asked of vote::afficher, so this test checks the genre and the
        // absent code, not the wording; the literal wording is pinned in the next test. The
        // parentheses around ErreurMembre keep the macro from splitting its arguments at the
        // commas inside the braces.
        EXPECT_EQ(erreur_membre_depuis_vote(erreur), (ErreurMembre{genre, std::nullopt, vote::afficher(erreur)}));
    }
}

// The bytes the page receives for every genre, from the client's and the vote
// module's own errors: the writers must keep them byte for byte.
api::ErreurApi refus(std::uint16_t statut, std::string_view corps) { return api::classer_erreur_http(statut, corps); }

// Unlike the cases above, the errors here come from the named constructors or from raw HTTP
// answers, so a change in how a body is classified shows up as well as a change in the writers.
TEST(EcrivainsDErreurs, donnent_les_memes_octets_pour_chaque_genre) {
    struct Cas {
        std::string nom;
        api::ErreurApi erreur;
        std::string commande;
        std::string membre;
    };
    const Cas table[] = {
        {"non_connecte", api::ErreurApi::non_connecte(),
         R"j({"code":null,"genre":"connexion","message":"Connexion à QuorvaneWeb requise.","passagere":false})j",
         R"j({"code":null,"genre":"connexion","message":"Connexion à QuorvaneWeb requise."})j"},
        {"refus_401", refus(401, R"({"error":{"message":"Jeton expiré","code":"AUTH"}})"),
         R"j({"code":"AUTH","genre":"connexion","message":"Jeton expiré (AUTH, 401)","passagere":false})j",
         R"j({"code":"AUTH","genre":"connexion","message":"Jeton expiré"})j"},
        {"lecture_seule_403", refus(403, R"({"error":{"message":"Lecture seule","code":"AUTH_SCOPE_READONLY"}})"),
         R"j({"code":"AUTH_SCOPE_READONLY","genre":"connexion","message":"Lecture seule (AUTH_SCOPE_READONLY, 403)","passagere":false})j",
         R"j({"code":"AUTH_SCOPE_READONLY","genre":"serveur","message":"Lecture seule"})j"},
        {"panne_503_sans_corps", refus(503, ""),
         R"j({"code":"AMONT_INDISPONIBLE","genre":"serveur","message":"Le serveur ne répond pas pour l'instant. Réessayer. (AMONT_INDISPONIBLE, 503)","passagere":true})j",
         R"j({"code":"AMONT_INDISPONIBLE","genre":"serveur","message":"Le serveur ne répond pas pour l'instant. Réessayer."})j"},
        {"page_html_404", refus(404, "<html>Not Found</html>"),
         R"j({"code":"","genre":"serveur","message":"Le serveur a refusé la demande (erreur 404). Réessayer. (404)","passagere":false})j",
         R"j({"code":"","genre":"serveur","message":"Le serveur a refusé la demande (erreur 404). Réessayer."})j"},
        {"reseau", api::ErreurApi::reseau("délai dépassé"),
         R"j({"code":null,"genre":"hors_ligne","message":"QuorvaneWeb injoignable : délai dépassé","passagere":true})j",
         R"j({"code":null,"genre":"hors_ligne","message":"QuorvaneWeb ne répond pas. Vérifiez votre connexion à Internet."})j"},
        {"reponse", api::ErreurApi::reponse("corps illisible"),
         R"j({"code":null,"genre":"serveur","message":"réponse inattendue de QuorvaneWeb : corps illisible","passagere":false})j",
         R"j({"code":null,"genre":"serveur","message":"réponse inattendue de QuorvaneWeb : corps illisible"})j"},
        {"connexion", api::ErreurApi::connexion("adresse refusée"),
         R"j({"code":null,"genre":"serveur","message":"connexion : adresse refusée","passagere":false})j",
         R"j({"code":null,"genre":"serveur","message":"connexion : adresse refusée"})j"},
        {"coffre", api::ErreurApi::coffre("verrouillé"),
         R"j({"code":null,"genre":"serveur","message":"coffre du système : verrouillé","passagere":false})j",
         R"j({"code":null,"genre":"serveur","message":"coffre du système : verrouillé"})j"},
        {"revoque", api::ErreurApi::appareil_revoque(),
         R"j({"code":null,"genre":"revoque","message":"Cet appareil a été retiré de votre compte QuorvaneWeb.","passagere":false})j",
         R"j({"code":null,"genre":"revoque","message":"Cet appareil a été retiré de votre compte QuorvaneWeb."})j"},
        {"perimee", api::ErreurApi::app_perimee(),
         R"j({"code":null,"genre":"perimee","message":"Cette version de l'app n'est plus acceptée par QuorvaneWeb : mettez-la à jour.","passagere":false})j",
         R"j({"code":null,"genre":"perimee","message":"Cette version de l'app n'est plus acceptée par QuorvaneWeb : mettez-la à jour."})j"},
        {"conflit_complet", refus(409, R"({"error":{"message":"Changé","code":"MODIFIE_AILLEURS","courant":{"n":"é\u0001"},"revision":"r2"}})"),
         R"j({"code":"MODIFIE_AILLEURS","courant":{"n":"é\u0001"},"genre":"serveur","message":"Changé (MODIFIE_AILLEURS, 409)","passagere":false,"revision":"r2"})j",
         R"j({"code":"MODIFIE_AILLEURS","genre":"serveur","message":"Changé (MODIFIE_AILLEURS, 409)"})j"},
        {"conflit_sans_courant", api::ErreurApi::modifie_ailleurs("Changé", nullptr, std::nullopt),
         R"j({"code":"MODIFIE_AILLEURS","courant":null,"genre":"serveur","message":"Changé (MODIFIE_AILLEURS, 409)","passagere":false})j",
         R"j({"code":"MODIFIE_AILLEURS","genre":"serveur","message":"Changé (MODIFIE_AILLEURS, 409)"})j"},
    };
    for (const auto& cas : table) {
        // Every row fails on the same two lines below, so the trace is what tells which row it
        // was.
        SCOPED_TRACE(cas.nom);
        EXPECT_EQ(rejet_commande(erreur_commande_depuis_api(cas.erreur)).json, cas.commande);
        EXPECT_EQ(rejet_membre(erreur_membre_depuis_api(cas.erreur)).json, cas.membre);
    }
    // There is no command column: vote errors are turned only into the member form here.
    struct CasVote {
        vote::ErreurVote erreur;
        std::string membre;
    };
    // The texts "Répondez à…" and "Erreur 500" come out untouched, while the three other kinds get
    // a prefix: "ronde" becomes "Chiffrement impossible : ronde". The second argument given to
    // injoignable leaves no mark in the JSON.
    for (const auto& [erreur, membre] : {
          CasVote{vote::ErreurVote::bulletin("Répondez à : « Grève ? »"),
                  R"j({"code":null,"genre":"bulletin","message":"Répondez à : « Grève ? »"})j"},
          CasVote{vote::ErreurVote::injoignable("délai dépassé", true),
                  R"j({"code":null,"genre":"hors_ligne","message":"Le serveur de vote est injoignable : délai dépassé"})j"},
          CasVote{vote::ErreurVote::reponse("lien illisible"),
                  R"j({"code":null,"genre":"vote","message":"Réponse inattendue du serveur de vote : lien illisible"})j"},
          CasVote{vote::ErreurVote::chiffrement("ronde"),
                  R"j({"code":null,"genre":"vote","message":"Chiffrement impossible : ronde"})j"},
          CasVote{vote::ErreurVote::message("Erreur 500"),
                  R"j({"code":null,"genre":"vote","message":"Erreur 500"})j"}}) {
        SCOPED_TRACE(erreur.texte);
        EXPECT_EQ(rejet_membre(erreur_membre_depuis_vote(erreur)).json, membre);
    }
    // The quotes inside the message must be escaped; written raw, they would end the JSON string
    // early and the page could not parse the rejection.
    EXPECT_EQ(rejet_commande(erreur_serveur("cache \"é\" introuvable")).json,
              R"j({"code":null,"genre":"serveur","message":"cache \"é\" introuvable","passagere":false})j");
}

// A local failure has the shape of an unreadable server answer: genre "serveur", null code, no
// status in the message. It is not passing, so "passagere" is false although no server refused
// anything.
TEST(ErreurServeur, est_une_erreur_locale_non_passagere) {
    EXPECT_EQ(rejet_commande(erreur_serveur("cache introuvable")).json,
              R"j({"code":null,"genre":"serveur","message":"cache introuvable","passagere":false})j");
}

}  // namespace
}  // namespace foliens::app
