// Validation of the answers against the questions, and the padded plaintext.

#include <foliens/vote/bulletin.hpp>

#include <gtest/gtest.h>

#include <ostream>

namespace foliens::vote {
namespace {

// attendu serves both outcomes because valider returns either the answers or the error text as one
// string.
struct Cas {
    const char* nom;
    const char* question;  // one question, as the vote server sends it
    const char* reponses;  // the answer map
    const char* attendu;   // the member `r` of the plaintext, or the error text
};

// GoogleTest finds this overload through the namespace of Cas and prints the case name; otherwise
// a failure would show the raw bytes of the struct.
void PrintTo(const Cas& cas, std::ostream* sortie) { *sortie << cas.nom; }

// Wraps the questions in a minimal ballot. The parameter has to be a whole JSON array that reads
// as questions, since both results are dereferenced without a test.
Bulletin bulletin_de(std::string_view questions) {
    auto valeur = commun::lire_valeur_json(R"({"scrutin":"s","niveau":"simple","questions":)" + std::string(questions) +
                                           "}");
    return *commun::depuis_valeur<Bulletin>(*valeur);
}

// Takes the path of a real ballot: parse the answers, validate them against the questions, write
// the plaintext, then cut out the value of `r`. From {"v":1,"s":"s","r":{"q":"oui"},"p":"..."} it
// returns {"q":"oui"}. The cut stops at the first ,"p": so a question after the first must not
// have the id p.
std::string valider(std::string_view questions, std::string_view reponses) {
    auto lues = lire_reponses(*commun::lire_valeur_json(reponses));
    auto validees = valider_reponses(bulletin_de(questions), *lues);
    if (!validees) return validees.error().texte;
    std::string clair = bulletin_clair("s", *validees);
    // The 4 skips the characters of "r": so that the text starts at the opening brace.
    auto debut = clair.find(R"("r":)") + 4;
    return clair.substr(debut, clair.find(R"(,"p":)") - debut);
}

// These four leave the object open: each case adds either } or further members and then }. They
// are macros because the compiler joins adjacent string literals, which constants would not allow.
#define ON R"({"id":"q","type":"oui_non","texte":"Grève ?")"
#define CU R"({"id":"q","type":"choix_unique","texte":"Qui ?","choix":["a","b"])"
#define CM R"({"id":"q","type":"choix_multiple","texte":"Quoi ?","choix":["a","b","c"])"
#define PO R"({"id":"q","type":"poste","texte":"Poste","choix":["a","b","c"])"

// Beyond single rules, the cases fix which one wins. A value outside the choices is reported
// before a duplicate (["z","z"]), a permitted abstention lets an empty list pass despite
// min_choix, and for oui_non or choix_unique a missing answer stays an error even then. The word
// abstention is accepted for choix_unique when it is itself a choice. Without sieges a poste takes
// one name, unless the method is preferentiel; a preferentiel question ignores max_choix.
const Cas cas_validation[] = {
    {"oui_accepte", ON "}", R"({"q":"oui"})", R"({"q":"oui"})"},
    {"oui_majuscule_refuse", ON "}", R"({"q":"Oui"})", "Réponse inattendue à « Grève ? »"},
    {"liste_sur_oui_non_refusee", ON "}", R"({"q":["oui"]})", "Réponse inattendue à « Grève ? »"},
    {"abstention_oui_non_sans_permission", ON "}", R"({"q":"abstention"})", "Réponse inattendue à « Grève ? »"},
    {"abstention_oui_non_permise", ON R"(,"abstention_permise":true})", R"({"q":"abstention"})",
     R"({"q":"abstention"})"},
    {"oui_non_sans_reponse_meme_avec_abstention", ON R"(,"abstention_permise":true})", "{}",
     "Répondez à : « Grève ? »"},
    {"choix_unique_parmi_les_choix", CU "}", R"({"q":"b"})", R"({"q":"b"})"},
    {"choix_unique_hors_choix", CU "}", R"({"q":"z"})", "Réponse inattendue à « Qui ? »"},
    {"choix_unique_abstention_refusee", CU "}", R"({"q":"abstention"})", "Réponse inattendue à « Qui ? »"},
    {"choix_unique_abstention_nommee_choix", R"({"id":"q","type":"choix_unique","texte":"Qui ?","choix":["abstention"]})",
     R"({"q":"abstention"})", R"({"q":"abstention"})"},
    {"choix_unique_sans_reponse", CU R"(,"abstention_permise":true})", "{}", "Répondez à : « Qui ? »"},
    {"choix_multiple_sans_reponse_abstention", CM R"(,"abstention_permise":true})", "{}", R"({"q":[]})"},
    {"choix_multiple_sans_reponse", CM "}", "{}", "Répondez à : « Quoi ? »"},
    {"liste_vide_sans_abstention", CM "}", R"({"q":[]})", "Répondez à : « Quoi ? »"},
    {"doublon_liste", CM "}", R"({"q":["a","a"]})", "Un même choix revient deux fois à « Quoi ? »"},
    {"doublon_hors_choix_signale_inattendu", CM "}", R"({"q":["z","z"]})", "Réponse inattendue à « Quoi ? »"},
    {"texte_sur_liste", CM "}", R"({"q":"a"})", "Réponse inattendue à « Quoi ? »"},
    {"trop_de_choix_max", CM R"(,"max_choix":2})", R"({"q":["a","b","c"]})", "Trop de choix à « Quoi ? »"},
    {"max_par_defaut_nombre_de_choix", CM "}", R"({"q":["c","a","b"]})", R"({"q":["c","a","b"]})"},
    {"pas_assez_de_choix", CM R"(,"min_choix":2})", R"({"q":["a"]})", "Pas assez de choix à « Quoi ? »"},
    {"minimum_et_abstention_vide", CM R"(,"min_choix":2,"abstention_permise":true})", R"({"q":[]})",
     R"({"q":[]})"},
    {"poste_sans_sieges_un_nom", PO "}", R"({"q":["b"]})", R"({"q":["b"]})"},
    {"poste_sans_sieges_deux_noms", PO "}", R"({"q":["b","a"]})", "Trop de choix à « Poste »"},
    {"poste_preferentiel_tous", PO R"(,"methode_poste":"preferentiel"})", R"({"q":["c","a","b"]})",
     R"({"q":["c","a","b"]})"},
    {"poste_deux_sieges", PO R"(,"sieges":2})", R"({"q":["c","a"]})", R"({"q":["c","a"]})"},
    {"preferentiel_dans_l_ordre_du_membre",
     R"({"id":"q","type":"preferentiel","texte":"Rang","choix":["a","b","c"],"max_choix":1})",
     R"({"q":["c","b","a"]})", R"({"q":["c","b","a"]})"},
    {"type_inconnu_liste_max_generique", R"({"id":"q","type":"autre","texte":"X","choix":["a","b"]})",
     R"({"q":["a","b"]})", R"({"q":["a","b"]})"},
    {"type_inconnu_texte", R"({"id":"q","type":"autre","texte":"X","choix":["a"]})", R"({"q":"a"})",
     "Réponse inattendue à « X »"},
    {"liste_sans_choix", R"({"id":"q","type":"autre","texte":"X"})", R"({"q":["a"]})",
     "Réponse inattendue à « X »"},
    {"question_inconnue_meme_tout_repondu", ON "}", R"({"q":"oui","zz":"x"})", "question inconnue : zz"},
};

class Validation : public ::testing::TestWithParam<Cas> {};

TEST_P(Validation, applique_les_regles) {
    // The brackets make the single question the array that bulletin_de expects.
    EXPECT_EQ(valider("[" + std::string(GetParam().question) + "]", GetParam().reponses), GetParam().attendu);
}

// GoogleTest builds the test name from nom, so each must be unique and use just ASCII letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Bulletin, Validation, ::testing::ValuesIn(cas_validation),
                         [](const auto& info) { return std::string(info.param.nom); });

TEST(Bulletin, sans_question_r_est_vide_et_l_ordre_est_celui_du_bulletin) {
    EXPECT_EQ(valider("[]", "{}"), "{}");
    // The ids are z then a, and the answers arrive as a then z: neither alphabetical order nor the
    // order of the answers would give the expected text.
    EXPECT_EQ(valider(R"([{"id":"z","type":"oui_non"},{"id":"a","type":"oui_non"}])", R"({"a":"non","z":"oui"})"),
              R"({"z":"oui","a":"non"})");
}

// Plaintext of a ballot whose unpadded text is `longueur` bytes: the scrutin
// fills the length around the fixed 30 bytes {"v":1,"s":"","r":{},"p":""}.
std::string clair_de(std::size_t longueur) {
    // Measured on the literal, 28 bytes. For 1023 the scrutin gets 995 letters x. longueur must be
    // at least this size, or the unsigned subtraction wraps round to a huge count.
    const std::size_t fixe = std::string_view(R"({"v":1,"s":"","r":{},"p":""})").size();
    return bulletin_clair(std::string(longueur - fixe, 'x'), {});
}

TEST(Bulletin, remplissage_au_multiple_de_1024) {
    // One below, exactly on and one above the boundary: 1023 + 1 = 1024, 1024 + 0 = 1024, 1025 +
    // 1023 = 2048. A text already on a multiple gets no dots rather than a full block of them.
    struct {
        std::size_t sans, points, total;
    } const cas[] = {{1023, 1, 1024}, {1024, 0, 1024}, {1025, 1023, 2048}};
    for (const auto& c : cas) {
        std::string clair = clair_de(c.sans);
        EXPECT_EQ(clair.size(), c.total) << c.sans;
        // The 2 stands for the closing quote and brace after the dots.
        EXPECT_EQ(clair.substr(clair.size() - c.points - 2), std::string(c.points, '.') + "\"}") << c.sans;
        // The previous check proves there are at least that many dots, this one that there are no
        // others: the 5 characters of "p":" then the dots then "} must reach the end exactly.
        EXPECT_EQ(clair.find(R"("p":")") + 5 + c.points + 2, clair.size()) << c.sans;
    }
}

TEST(Bulletin, textes_echappes_et_non_ascii_tels_quels) {
    // Quote, backslash, line feed and a control character all need escaping; é must stay as its
    // two UTF-8 bytes.
    ReponsesValidees r{{"q\"1", Reponse{std::string("é\n\x01")}}, {"q2", Reponse{std::vector<std::string>{}}}};
    std::string clair = bulletin_clair("s\\", r);
    EXPECT_TRUE(clair.starts_with(R"({"v":1,"s":"s\\","r":{"q\"1":"é\n\u0001","q2":[]},"p":".)")) << clair;
    EXPECT_EQ(clair.size(), 1024u);
}

}  // namespace
}  // namespace foliens::vote
