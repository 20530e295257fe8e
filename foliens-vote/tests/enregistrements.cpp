// The vote records: every reading rule and text, read from the parsed answer
// as the vote request does, and the writers' exact forms.

#include <foliens/vote/enregistrements.hpp>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace foliens::vote {
namespace {

// Selects the reader that lire runs. Bulletin and Question go through the generic JSON conversion,
// the other three through the vote module's own reading functions.
enum class Lecteur { Bulletin, Question, Verification, Depot, Reponses };

// One row of the reading table. A leading "!" in the expected text marks a refusal, so a single
// string column covers both outcomes.
struct CasEnregistrement {
    const char* nom;
    Lecteur lecteur;
    const char* entree;
    const char* attendu;  // the written record, or "!" followed by the error text
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const CasEnregistrement& cas, std::ostream* sortie) { *sortie << cas.nom; }

// Reads the value as T and writes it straight back, so one string comparison covers the defaults
// filled in, the member order and the number conversions. A refusal comes back as its text behind
// "!".
template <class T>
std::string ecrit_ou_erreur(const nlohmann::json& valeur) {
    auto lu = commun::depuis_valeur<T>(valeur);
    if (!lu) return "!" + commun::afficher(lu.error());
    return commun::ecrire_json(*lu);
}

// Parses the text first, then hands the value to the chosen reader. Text that is not JSON gives a
// message without "!", which no row expects, so a mistyped row fails instead of passing as a
// refusal.
std::string lire(const CasEnregistrement& cas) {
    auto valeur = commun::lire_valeur_json(cas.entree);
    if (!valeur) return "texte illisible";
    switch (cas.lecteur) {
    case Lecteur::Bulletin: return ecrit_ou_erreur<Bulletin>(*valeur);
    case Lecteur::Question: return ecrit_ou_erreur<Question>(*valeur);
    // The dedicated readers already return their error as text, so it is appended without
    // commun::afficher. On success the pass and the rewritten ballot are joined by one space.
    case Lecteur::Verification: {
        auto lu = lire_verification(*valeur);
        if (!lu) return "!" + lu.error();
        return lu->laissez_passer + " " + ecrire_bulletin(lu->bulletin);
    }
    // An absent audit mode is shown as "(aucun)", which keeps it distinct from a mode that is
    // present but empty.
    case Lecteur::Depot: {
        auto lu = lire_reponse_depot(*valeur);
        if (!lu) return "!" + lu.error();
        return lu->numero + " " + lu->mode_audit.value_or("(aucun)");
    }
    case Lecteur::Reponses: {
        auto lu = lire_reponses(*valeur);
        if (!lu) return "!" + lu.error();
        return commun::ecrire_json(*lu);
    }
    }
    // Each enumerator returns inside the switch, so this is reached only for a value outside the
    // enum. A new enumerator needs its own case above.
    return {};
}

// Pieces of expected JSON, joined to the neighbouring literals by the preprocessor and compiler.
// Their order is the written order, so moving a member in the writer means changing them here too.
#define VIDE_B R"("titre":"","description":"",)"
// Tail of a ballot whose round, key and closing time are all unset and which has no question. Rows
// that set one of these write the tail out in full.
#define FIN_B R"("ronde":null,"cle_publique":null,"fermeture":null,"questions":[]})"
// Everything a question writes after its id and type when only those two were given: unset numbers
// are null, lists and maps are empty, abstention is false. It also closes the object.
#define DEFAUTS_Q                                                                                              \
    R"("sieges":null,"methode_poste":null,"min_choix":null,"max_choix":null,"abstention_permise":false,)"     \
    R"("choix":[],"texte":"","explication":"","libelles":{},"descriptions":{},"seuil":null})"

// In the array form members are taken by position, and the reported length is the index of the
// first required member not supplied. ["s"] fills position 0; positions 1 and 2 take defaults, and
// the level at 3 is required, hence "invalid length 3". With four entries, 4 to 6 may be null and
// the questions at 7 are missing, hence 7. Conversion errors win over missing members: the row
// with "12345" as round also lacks scrutin and niveau. 4294967296 is 2^32, one above the largest
// u32.
const CasEnregistrement cas_lecture[] = {
    {"bulletin_sans_titre_ni_description", Lecteur::Bulletin, R"({"scrutin":"s","niveau":"simple","questions":[]})",
     R"({"scrutin":"s",)" VIDE_B R"("niveau":"simple",)" FIN_B},
    {"niveau_absent", Lecteur::Bulletin, R"({"scrutin":"s","questions":[]})", "!missing field `niveau`"},
    {"scrutin_et_niveau_absents_nomme_scrutin", Lecteur::Bulletin, R"({"questions":[]})",
     "!missing field `scrutin`"},
    {"conversion_avant_champs_requis", Lecteur::Bulletin, R"({"ronde":"12345","questions":[]})",
     R"(!invalid type: string "12345", expected u64)"},
    {"ronde_negative", Lecteur::Bulletin, R"({"scrutin":"s","niveau":"n","ronde":-1,"questions":[]})",
     "!invalid value: integer `-1`, expected u64"},
    {"ronde_flottante", Lecteur::Bulletin, R"({"scrutin":"s","niveau":"n","ronde":1.0,"questions":[]})",
     "!invalid type: floating point `1.0`, expected u64"},
    {"ronde_avec_exposant", Lecteur::Bulletin, R"({"scrutin":"s","niveau":"n","ronde":1e3,"questions":[]})",
     "!invalid type: floating point `1000.0`, expected u64"},
    {"ronde_entiere_et_membre_inconnu", Lecteur::Bulletin,
     R"({"x":[1],"scrutin":"s","niveau":"n","ronde":12345,"cle_publique":null,"questions":[]})",
     R"({"scrutin":"s",)" VIDE_B
     R"("niveau":"n","ronde":12345,"cle_publique":null,"fermeture":null,"questions":[]})"},
    {"question_minimale", Lecteur::Question, R"({"id":"q","type":"oui_non"})",
     R"({"id":"q","type":"oui_non",)" DEFAUTS_Q},
    {"abstention_nulle", Lecteur::Question, R"({"id":"q","type":"t","abstention_permise":null})",
     "!invalid type: null, expected a boolean"},
    {"texte_nul", Lecteur::Question, R"({"id":"q","type":"t","texte":null})",
     "!invalid type: null, expected a string"},
    {"choix_nul", Lecteur::Question, R"({"id":"q","type":"t","choix":null})",
     "!invalid type: null, expected a sequence"},
    {"max_choix_hors_u32", Lecteur::Question, R"({"id":"q","type":"t","max_choix":4294967296})",
     "!invalid value: integer `4294967296`, expected u32"},
    {"choix_avec_un_nombre", Lecteur::Question, R"({"id":"q","type":"t","choix":["a",1]})",
     "!invalid type: integer `1`, expected a string"},
    {"libelle_non_texte", Lecteur::Question, R"({"id":"q","type":"t","libelles":{"a":true}})",
     "!invalid type: boolean `true`, expected a string"},
    {"libelles_en_tableau", Lecteur::Question, R"({"id":"q","type":"t","libelles":[]})",
     "!invalid type: sequence, expected a map"},
    {"seuil_trie", Lecteur::Question, R"({"id":"q","type":"t","seuil":{"b":1,"a":[2,{"d":0,"c":0}]}})",
     R"({"id":"q","type":"t","sieges":null,"methode_poste":null,"min_choix":null,"max_choix":null,)"
     R"("abstention_permise":false,"choix":[],"texte":"","explication":"","libelles":{},"descriptions":{},)"
     R"("seuil":{"a":[2,{"c":0,"d":0}],"b":1}})"},
    {"question_en_tableau_de_deux_textes", Lecteur::Question, R"(["q","t"])",
     R"({"id":"q","type":"t",)" DEFAUTS_Q},
    {"bulletin_tableau_d_un_texte", Lecteur::Bulletin, R"(["s"])",
     "!invalid length 3, expected struct Bulletin with 8 elements"},
    {"bulletin_tableau_de_quatre", Lecteur::Bulletin, R"(["s","t","d","n"])",
     "!invalid length 7, expected struct Bulletin with 8 elements"},
    {"bulletin_tableau_de_neuf", Lecteur::Bulletin, R"(["s","t","d","n",null,null,null,[],0])",
     "!invalid length 9, expected fewer elements in array"},
    {"bulletin_en_texte", Lecteur::Bulletin, R"("s")", R"(!invalid type: string "s", expected struct Bulletin)"},
    {"verification_nulle", Lecteur::Verification, "null", "!invalid type: null, expected struct Verification"},
    {"verification_sans_laissez_passer", Lecteur::Verification,
     R"({"bulletin":{"scrutin":"s","niveau":"n","questions":[]}})", "!missing field `laissez_passer`"},
    {"verification_complete", Lecteur::Verification,
     R"({"laissez_passer":"lp","bulletin":{"scrutin":"s","niveau":"n","questions":[["q","t"]]}})",
     R"(lp {"scrutin":"s",)" VIDE_B R"("niveau":"n","ronde":null,"cle_publique":null,"fermeture":null,)"
     R"("questions":[{"id":"q","type":"t",)" DEFAUTS_Q "]}"},
    {"question_fautive_dans_le_bulletin", Lecteur::Verification,
     R"({"laissez_passer":"lp","bulletin":{"scrutin":"s","niveau":"n","questions":[{"id":"q"}]}})",
     "!missing field `type`"},
    {"question_en_double_dans_le_bulletin", Lecteur::Verification,
     R"({"laissez_passer":"lp","bulletin":{"scrutin":"s","niveau":"n","questions":[["q","t"],["r","t"],["q","u"]]}})",
     "!question en double : q"},
    {"choix_en_double_dans_une_question", Lecteur::Verification,
     R"({"laissez_passer":"lp","bulletin":{"scrutin":"s","niveau":"n",)"
     R"("questions":[{"id":"q","type":"t","choix":["a","b","a"]}]}})",
     "!choix en double dans la question q : a"},
    {"depot_tableau_d_un_texte", Lecteur::Depot, R"(["n1"])", "n1 (aucun)"},
    {"depot_tableau_vide", Lecteur::Depot, "[]", "!invalid length 0, expected struct ReponseDepot with 2 elements"},
    {"depot_objet", Lecteur::Depot, R"({"numero":"n1","mode_audit":"contenu"})", "n1 contenu"},
    {"depot_numero_entier", Lecteur::Depot, R"({"numero":7})", "!invalid type: integer `7`, expected a string"},
    {"reponses_des_deux_formes", Lecteur::Reponses, R"({"b":[],"a":"oui","c":["y","x"]})",
     R"({"a":"oui","b":[],"c":["y","x"]})"},
    {"reponse_nombre", Lecteur::Reponses, R"({"a":1})", "!data did not match any variant of untagged enum Reponse"},
    {"reponse_booleen", Lecteur::Reponses, R"({"a":true})",
     "!data did not match any variant of untagged enum Reponse"},
    {"reponse_nulle", Lecteur::Reponses, R"({"a":null})", "!data did not match any variant of untagged enum Reponse"},
    {"reponse_objet", Lecteur::Reponses, R"({"a":{}})", "!data did not match any variant of untagged enum Reponse"},
    {"reponse_tableau_avec_nombre", Lecteur::Reponses, R"({"a":["x",2]})",
     "!data did not match any variant of untagged enum Reponse"},
    {"reponses_pas_un_objet", Lecteur::Reponses, R"(["a"])", "!invalid type: sequence, expected a map"},
};

// Carries no state of its own; TEST_P needs a fixture class that supplies GetParam.
class LectureVote : public ::testing::TestWithParam<CasEnregistrement> {};

// The left side is a std::string, so the comparison is by content and not by pointer.
TEST_P(LectureVote, lit_ou_refuse_avec_le_texte_attendu) { EXPECT_EQ(lire(GetParam()), GetParam().attendu); }

// Names each test after its row instead of its index. GoogleTest requires these names to be unique
// and made of letters, digits and underscores, which binds every nom in the table.
INSTANTIATE_TEST_SUITE_P(Enregistrements, LectureVote, ::testing::ValuesIn(cas_lecture),
                         [](const auto& info) { return std::string(info.param.nom); });

// A JSON object value holds one entry per name, so the choice between "a" and "b" is made while
// parsing, before the record reader sees anything.
TEST(Enregistrements, un_nom_repete_garde_sa_derniere_valeur) {
    auto valeur = commun::lire_valeur_json(R"({"numero":"a","numero":"b"})");
    ASSERT_TRUE(valeur);
    auto lu = lire_reponse_depot(*valeur);
    ASSERT_TRUE(lu);
    EXPECT_EQ(lu->numero, "b");
}

// The order checked here is not alphabetical, whereas nlohmann's default object sorts its names,
// so building the receipt through such an object would break this test. An unset audit mode must
// be written as null, not left out.
TEST(Enregistrements, recu_ecrit_dans_l_ordre_avec_null) {
    EXPECT_EQ(ecrire_recu({"ab", "cd", false, std::nullopt, "ab"}),
              R"({"numero":"ab","numero_local":"cd","concorde":false,"mode_audit":null,"groupe":"ab"})");
    // A quote inside the number must come out escaped. The expected text is a raw literal, so its
    // backslash is a real character of the output.
    EXPECT_EQ(ecrire_recu({"n\"", "n", true, "contenu", "g"}),
              R"({"numero":"n\"","numero_local":"n","concorde":true,"mode_audit":"contenu","groupe":"g"})");
}

}  // namespace
}  // namespace foliens::vote
