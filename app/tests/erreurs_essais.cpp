// Mapping of the union-server and vote errors to the command error records.

#include <gtest/gtest.h>

#include <foliens/app/commandes.hpp>
#include <foliens/app/erreurs.hpp>

namespace foliens::app {
namespace {

using Sorte = VueErreurApi::Sorte;

VueErreurApi serveur(std::uint16_t statut, std::string code, std::string message = "Refusé") {
    VueErreurApi erreur;
    erreur.sorte = Sorte::Serveur;
    erreur.statut = statut;
    erreur.code = code;
    erreur.message = message;
    erreur.texte = message + " (" + (code.empty() ? "" : code + ", ") + std::to_string(statut) + ")";
    return erreur;
}

VueErreurApi simple(Sorte sorte, std::string texte) {
    VueErreurApi erreur;
    erreur.sorte = sorte;
    erreur.texte = std::move(texte);
    return erreur;
}

struct CasApi {
    std::string nom;
    VueErreurApi erreur;
    std::string commande;  // the rejection JSON of ErreurCommande
    std::string membre;    // the rejection JSON of ErreurMembre
};

// ctest and failures name the case, not its bytes.
void PrintTo(const CasApi& cas, std::ostream* sortie) { *sortie << cas.nom; }

class CorrespondanceApi : public testing::TestWithParam<CasApi> {};

TEST_P(CorrespondanceApi, donne_les_deux_formes_d_erreur) {
    EXPECT_EQ(rejet_commande(erreur_commande_depuis_api(GetParam().erreur)).json, GetParam().commande);
    EXPECT_EQ(rejet_membre(erreur_membre_depuis_api(GetParam().erreur)).json, GetParam().membre);
}

INSTANTIATE_TEST_SUITE_P(
    Cas, CorrespondanceApi,
    testing::Values(
        CasApi{"non_connecte", simple(Sorte::NonConnecte, "Connexion à QuorvaneWeb requise."),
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
        CasApi{"reseau", simple(Sorte::Reseau, "QuorvaneWeb injoignable : délai dépassé"),
               R"j({"code":null,"genre":"hors_ligne","message":"QuorvaneWeb injoignable : délai dépassé","passagere":true})j",
               R"j({"code":null,"genre":"hors_ligne","message":"QuorvaneWeb ne répond pas. Vérifiez votre connexion à Internet."})j"},
        CasApi{"reponse", simple(Sorte::Reponse, "réponse inattendue de QuorvaneWeb : x"),
               R"j({"code":null,"genre":"serveur","message":"réponse inattendue de QuorvaneWeb : x","passagere":false})j",
               R"j({"code":null,"genre":"serveur","message":"réponse inattendue de QuorvaneWeb : x"})j"},
        CasApi{"coffre", simple(Sorte::Coffre, "coffre du système : verrouillé"),
               R"j({"code":null,"genre":"serveur","message":"coffre du système : verrouillé","passagere":false})j",
               R"j({"code":null,"genre":"serveur","message":"coffre du système : verrouillé"})j"},
        CasApi{"revoque", simple(Sorte::AppareilRevoque, "Cet appareil a été retiré de votre compte QuorvaneWeb."),
               R"j({"code":null,"genre":"revoque","message":"Cet appareil a été retiré de votre compte QuorvaneWeb.","passagere":false})j",
               R"j({"code":null,"genre":"revoque","message":"Cet appareil a été retiré de votre compte QuorvaneWeb."})j"},
        CasApi{"perimee", simple(Sorte::AppPerimee, "P"), R"j({"code":null,"genre":"perimee","message":"P","passagere":false})j",
               R"j({"code":null,"genre":"perimee","message":"P"})j"}),
    [](const auto& info) { return info.param.nom; });

TEST(CorrespondanceApi, un_conflit_porte_courant_meme_nul_et_la_revision_seulement_si_donnee) {
    VueErreurApi conflit;
    conflit.sorte = Sorte::ModifieAilleurs;
    conflit.message = "Modifié";
    conflit.texte = "Modifié (MODIFIE_AILLEURS, 409)";
    EXPECT_EQ(rejet_commande(erreur_commande_depuis_api(conflit)).json,
              R"j({"code":"MODIFIE_AILLEURS","courant":null,"genre":"serveur","message":"Modifié (MODIFIE_AILLEURS, 409)","passagere":false})j");
    conflit.courant = nlohmann::json{{"titre", "x"}};
    conflit.revision = "r7";
    EXPECT_EQ(rejet_commande(erreur_commande_depuis_api(conflit)).json,
              R"j({"code":"MODIFIE_AILLEURS","courant":{"titre":"x"},"genre":"serveur","message":"Modifié (MODIFIE_AILLEURS, 409)","passagere":false,"revision":"r7"})j");
    EXPECT_EQ(rejet_membre(erreur_membre_depuis_api(conflit)).json,
              R"j({"code":"MODIFIE_AILLEURS","genre":"serveur","message":"Modifié (MODIFIE_AILLEURS, 409)"})j");
}

TEST(CorrespondanceVote, donne_le_genre_de_chaque_erreur_du_vote) {
    using V = VueErreurVote::Sorte;
    struct Cas {
        V sorte;
        std::string genre;
    };
    for (auto [sorte, genre] : {Cas{V::Injoignable, "hors_ligne"}, Cas{V::Bulletin, "bulletin"}, Cas{V::Reponse, "vote"},
                                Cas{V::Chiffrement, "vote"}, Cas{V::Autre, "vote"}}) {
        auto membre = erreur_membre_depuis_vote(VueErreurVote{sorte, "texte"});
        EXPECT_EQ(membre, (ErreurMembre{genre, std::nullopt, "texte"}));
    }
}

TEST(ErreurServeur, est_une_erreur_locale_non_passagere) {
    EXPECT_EQ(rejet_commande(erreur_serveur("cache introuvable")).json,
              R"j({"code":null,"genre":"serveur","message":"cache introuvable","passagere":false})j");
}

}  // namespace
}  // namespace foliens::app
