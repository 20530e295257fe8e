// The cloud client's error texts, byte for byte, and which errors are transient.

#include <gtest/gtest.h>

#include <ostream>

#include <foliens/rulva/lib.hpp>

namespace foliens::rulva {
namespace {

// One error with the exact text expected for it. `nom` serves both as the test's name and as its
// label in failure messages.
struct CasTexte {
    const char* nom;
    ErreurRulva erreur;
    const char* texte;
    // GoogleTest finds this by argument-dependent lookup; without it, a failure would dump the raw
    // bytes of the struct.
    friend void PrintTo(const CasTexte& c, std::ostream* os) { *os << c.nom; }
};

class TexteErreur : public testing::TestWithParam<CasTexte> {};

// The texts are shown to users, so a change of one space or accent must fail here.
TEST_P(TexteErreur, s_affiche_octet_pour_octet) { EXPECT_EQ(afficher(GetParam().erreur), GetParam().texte); }

// The cases cover edges as well as variants: an empty path leaves the text ending after its colon,
// ENOSPC is worded in French rather than by the system, and `suppression_massive(12, 0)` names the
// local count first and still prints the zero. The generator at the end names the tests after
// `nom`, which must therefore be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Variantes, TexteErreur,
    testing::Values(
        CasTexte{"injoignable", ErreurRulva::injoignable("délai dépassé"),
                 "QuorvaneWeb injoignable (documents et messages) : délai dépassé"},
        CasTexte{"refuse", ErreurRulva::refuse(),
                 "L'accès de l'app à vos documents et à vos messages a été refusé : reconnectez-les dans Réglages."},
        CasTexte{"introuvable_vide", ErreurRulva::introuvable(""), "introuvable sur QuorvaneWeb : "},
        CasTexte{"modifie_ailleurs", ErreurRulva::modifie_ailleurs("a/b.md"), "modifié ailleurs entre-temps : a/b.md"},
        CasTexte{"http", ErreurRulva::http(429, "https://h/x"), "erreur 429 sur https://h/x"},
        CasTexte{"illisible", ErreurRulva::illisible("x"), "réponse illisible de QuorvaneWeb : x"},
        CasTexte{"local", ErreurRulva::local("/d/.foliens/etat.json", std::error_code(ENOSPC, std::generic_category())),
                 "/d/.foliens/etat.json : plus de place sur le disque"},
        CasTexte{"autre_compte", ErreurRulva::autre_compte({"u1", "Ana B"}, {"u2", "Bob C"}),
                 "Rulva est ouvert dans votre navigateur au nom de « Ana B », alors que Foliens est connecté à "
                 "QuorvaneWeb en tant que « Bob C ». Aucun accès n'a été gardé. Déconnectez-vous de Rulva dans le "
                 "navigateur (ou ouvrez la page dans une fenêtre privée), puis cliquez de nouveau « Connecter Rulva »."},
        CasTexte{"connexion", ErreurRulva::connexion("délai dépassé, connexion abandonnée"),
                 "connexion : délai dépassé, connexion abandonnée"},
        CasTexte{"coffre", ErreurRulva::coffre("verrouillé"), "coffre du système : verrouillé"},
        CasTexte{"suppression_massive", ErreurRulva::suppression_massive(12, 0),
                 "synchronisation arrêtée : elle supprimerait 12 fichier(s) sur le poste et 0 dans Rulva \xE2\x80\x94 "
                 "vérifiez le dossier Foliens dans Rulva"}),
    [](const auto& info) { return std::string(info.param.nom); });

// Transient errors are those worth trying again later. The pair 499 and 500 marks the lower edge
// of the server errors, and 429 is the exception below it.
TEST(ClasseErreur, seuls_injoignable_429_et_5xx_sont_passagers) {
    EXPECT_TRUE(est_passagere(ErreurRulva::injoignable("x")));
    EXPECT_TRUE(est_passagere(ErreurRulva::http(429, "p")));
    EXPECT_FALSE(est_passagere(ErreurRulva::http(499, "p")));
    EXPECT_TRUE(est_passagere(ErreurRulva::http(500, "p")));
    EXPECT_FALSE(est_passagere(ErreurRulva::refuse()));
    EXPECT_FALSE(est_passagere(ErreurRulva::illisible("x")));
}

}  // namespace
}  // namespace foliens::rulva
