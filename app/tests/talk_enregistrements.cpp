// The chat files' strict records, the chat answers and event payload, the
// chat error and its mapping, and the case-insensitive orders.

#include <gtest/gtest.h>

#include <foliens/app/talk.hpp>

namespace foliens::app {
namespace {

// Reads the text as a T and returns the record written back, or "ERREUR " followed by the reader's
// message. Writing back turns one string comparison into a check of every written member: its
// order, the value given to a member that was absent, and the dropping of unknown ones.
template <class T> std::string lire_puis_ecrire(std::string_view texte) {
    auto lu = commun::lire_json<T>(texte);
    if (!lu) return "ERREUR " + commun::afficher(lu.error());
    return commun::ecrire_json(*lu);
}

// One row of the strict reading table. The reader is a plain function pointer, so rows for
// different record types can share one table and one test body.
struct CasFichier {
    const char* nom;
    std::string (*lire)(std::string_view);
    const char* entree;
    const char* attendu;  // the record written back, or "ERREUR " and the error
    // Found by GoogleTest through argument-dependent lookup; a failing row then shows its name
    // instead of a dump of the struct's bytes.
    friend void PrintTo(const CasFichier& c, std::ostream* os) { *os << c.nom; }
};

// These constants pick the record type of a row. Each points to its own instantiation of the round
// trip above, so a new record type needs one more constant and no new test.
constexpr auto C = &lire_puis_ecrire<CacheMessages>;
constexpr auto S = &lire_puis_ecrire<CacheSalles>;
constexpr auto E = &lire_puis_ecrire<EnAttente>;
// Reads a whole array of entries, which shows that one bad entry fails the entire list and that
// the error position counts from the start of the list, not of the entry.
constexpr auto F = &lire_puis_ecrire<std::vector<EnAttente>>;

// An outbox entry with just its required members, as it is written back: the optional ones become
// null and "essais" becomes 0. The rows keep a bare pointer into this string, so it has to live as
// long as the tests do. Its last 25 characters, from "essais" to the closing brace, are cut off
// further down, so a change to its tail must be matched there.
const std::string entree_minimale =
    R"({"token":"t","message":"m","reponse_a":null,"fil":null,"titre_fil":null,"reference_id":"r","cree_ms":5,"essais":0,"erreur":null})";

class FichiersTalk : public testing::TestWithParam<CasFichier> {};

// The left side is a std::string, so the comparison with the row's char pointer is by content.
TEST_P(FichiersTalk, lit_strictement) { EXPECT_EQ(GetParam().lire(GetParam().entree), GetParam().attendu); }

// Columns count from 1 and stop at the last character read: a missing member is reported at the
// closing brace (column 23 of a 23-character object), a wrong value at its own last character.
// Records also read from arrays, by position. There "reponse_a" cannot be left out, though it can
// in an object: two elements fail with length 2. Given three, "fil" and "titre_fil" fall back to
// null and the failure moves to "reference_id", hence length 5. An absent "essais" gives 0 but an
// explicit null is an error, and 4294967296 is one more than a u32 holds.
INSTANTIATE_TEST_SUITE_P(
    Talk, FichiersTalk,
    testing::Values(
        // Message cache.
        CasFichier{"cache_sans_curseur", C, R"({"messages":[],"dernier_lu_commun":3})",
                   R"({"messages":[],"dernier_lu_commun":3,"curseur":null})"},
        CasFichier{"cache_curseur_nul", C, R"({"curseur":null,"messages":[],"dernier_lu_commun":3})",
                   R"({"messages":[],"dernier_lu_commun":3,"curseur":null})"},
        CasFichier{"cache_sans_messages", C, R"({"dernier_lu_commun":3})",
                   "ERREUR missing field `messages` at line 1 column 23"},
        CasFichier{"cache_rien", C, R"({})", "ERREUR missing field `messages` at line 1 column 2"},
        CasFichier{"cache_sans_lu", C, R"({"messages":[]})", "ERREUR missing field `dernier_lu_commun` at line 1 column 15"},
        CasFichier{"cache_lu_nul", C, R"({"messages":[],"dernier_lu_commun":null})",
                   "ERREUR invalid type: null, expected i64 at line 1 column 39"},
        CasFichier{"cache_lu_texte", C, R"({"messages":[],"dernier_lu_commun":"12"})",
                   "ERREUR invalid type: string \"12\", expected i64 at line 1 column 39"},
        CasFichier{"cache_lu_flottant", C, R"({"messages":[],"dernier_lu_commun":1.5})",
                   "ERREUR invalid type: floating point `1.5`, expected i64 at line 1 column 38"},
        CasFichier{"cache_lu_max", C, R"({"messages":[],"dernier_lu_commun":9223372036854775807,"curseur":9223372036854775807})",
                   R"({"messages":[],"dernier_lu_commun":9223372036854775807,"curseur":9223372036854775807})"},
        CasFichier{"cache_lu_au_dela", C, R"({"messages":[],"dernier_lu_commun":9223372036854775808})",
                   "ERREUR invalid value: integer `9223372036854775808`, expected i64 at line 1 column 54"},
        CasFichier{"cache_second_sans_id", C, R"({"messages":[{"id":1},{"token":"t"}],"dernier_lu_commun":0})",
                   "ERREUR missing field `id` at line 1 column 35"},
        CasFichier{"cache_tableau", C, R"([[],12])", R"({"messages":[],"dernier_lu_commun":12,"curseur":null})"},
        CasFichier{"cache_tableau_court", C, R"([[]])",
                   "ERREUR invalid length 1, expected struct CacheMessages with 3 elements at line 1 column 4"},
        CasFichier{"cache_inconnu", C, R"({"x":{"y":[1]},"messages":[],"dernier_lu_commun":1})",
                   R"({"messages":[],"dernier_lu_commun":1,"curseur":null})"},
        CasFichier{"cache_curseur_double", C, R"({"messages":[],"dernier_lu_commun":1,"curseur":1,"curseur":2})",
                   "ERREUR duplicate field `curseur` at line 1 column 58"},
        CasFichier{"cache_suite", C, R"({"messages":[],"dernier_lu_commun":1}x)", "ERREUR trailing characters at line 1 column 38"},
        // Room-list cache.
        CasFichier{"salles_sans_quand", S, R"({"salles":[]})", "ERREUR missing field `quand_ms` at line 1 column 13"},
        CasFichier{"salles_sans_salles", S, R"({"quand_ms":4})", "ERREUR missing field `salles` at line 1 column 14"},
        CasFichier{"salles_vides", S, R"({"salles":[],"quand_ms":4})", R"({"salles":[],"quand_ms":4})"},
        CasFichier{"salles_quand_negatif", S, R"({"salles":[],"quand_ms":-1})",
                   "ERREUR invalid value: integer `-1`, expected u64 at line 1 column 26"},
        CasFichier{"salles_deuxieme_texte", S, R"({"salles":[{},"x",{}],"quand_ms":4})",
                   "ERREUR invalid type: string \"x\", expected struct Salle at line 1 column 17"},
        CasFichier{"salles_tableau_court", S, R"([[]])",
                   "ERREUR invalid length 1, expected struct CacheSalles with 2 elements at line 1 column 4"},
        CasFichier{"salles_texte", S, R"("x")", "ERREUR invalid type: string \"x\", expected struct CacheSalles at line 1 column 3"},
        // Outbox entries.
        CasFichier{"entree_minimale", E, R"({"token":"t","message":"m","reference_id":"r","cree_ms":5})",
                   entree_minimale.c_str()},
        CasFichier{"entree_essais_nul", E, R"({"token":"t","message":"m","reference_id":"r","cree_ms":5,"essais":null})",
                   "ERREUR invalid type: null, expected u32 at line 1 column 71"},
        CasFichier{"entree_erreur_nulle", E, R"({"token":"t","message":"m","reference_id":"r","cree_ms":5,"erreur":null})",
                   entree_minimale.c_str()},
        CasFichier{"entree_sans_cree", E, R"({"token":"t","message":"m","reference_id":"r"})",
                   "ERREUR missing field `cree_ms` at line 1 column 46"},
        CasFichier{"entree_tableau_7", E, R"(["t","m",null,null,null,"r",5])", entree_minimale.c_str()},
        CasFichier{"entree_tableau_2", E, R"(["t","m"])",
                   "ERREUR invalid length 2, expected struct EnAttente with 9 elements at line 1 column 9"},
        CasFichier{"entree_tableau_3", E, R"(["t","m",4])",
                   "ERREUR invalid length 5, expected struct EnAttente with 9 elements at line 1 column 11"},
        CasFichier{"entree_essais_trop", E,
                   R"({"token":"t","message":"m","reference_id":"r","cree_ms":5,"essais":4294967296})",
                   "ERREUR invalid value: integer `4294967296`, expected u32 at line 1 column 77"},
        CasFichier{"entree_cree_negatif", E, R"({"token":"t","message":"m","reference_id":"r","cree_ms":-1})",
                   "ERREUR invalid value: integer `-1`, expected u64 at line 1 column 58"},
        CasFichier{"entree_cree_flottant", E, R"({"token":"t","message":"m","reference_id":"r","cree_ms":1.5})",
                   "ERREUR invalid type: floating point `1.5`, expected u64 at line 1 column 59"},
        CasFichier{"entree_reponse_negative", E,
                   R"({"token":"t","message":"m","reference_id":"r","cree_ms":5,"reponse_a":-5,"zz":[1]})",
                   R"({"token":"t","message":"m","reponse_a":-5,"fil":null,"titre_fil":null,"reference_id":"r","cree_ms":5,"essais":0,"erreur":null})"},
        CasFichier{"entree_token_double", E, R"({"token":"t","token":"u"})", "ERREUR duplicate field `token` at line 1 column 20"},
        CasFichier{"file_second_sans_message", F,
                   R"([{"token":"t","message":"m","reference_id":"r","cree_ms":5},{"token":"t","reference_id":"r","cree_ms":5},{"token":"t","message":"m","reference_id":"r","cree_ms":5}])",
                   "ERREUR missing field `message` at line 1 column 104"}));

// The strictness of the cache record stops at its own members: a message inside it may carry its
// id as the text "7", which is read as the number 7.
TEST(EnregistrementsTalkApp, un_message_garde_dont_l_id_est_un_texte_se_lit) {
    auto cache = commun::lire_json<CacheMessages>(R"({"messages":[{"id":"7"}],"dernier_lu_commun":0})");
    ASSERT_TRUE(cache);
    // Asserted rather than expected, because the next check indexes the first message.
    ASSERT_EQ(cache->messages.size(), 1u);
    EXPECT_EQ(cache->messages[0].id, 7);
    // A default-made cache is written with all three members, an unset cursor showing as null and
    // not being left out.
    EXPECT_EQ(commun::ecrire_json(CacheMessages{}), R"({"messages":[],"dernier_lu_commun":0,"curseur":null})");
}

TEST(EnregistrementsTalkApp, une_entree_ecrite_se_relit_a_l_identique) {
    // Values chosen to strain the writer: quotes, a line break and an accent that must survive
    // escaping, a reference of 64 characters, and a time in milliseconds that does not fit in 32
    // bits. Every optional member is set, so none can be lost unnoticed as a null.
    EnAttente entree{"tok", "bonjour \"é\"\n", 3, 9, "fil", std::string(64, 'a'), 1'700'000'000'000, 2, "refusé"};
    auto relue = commun::lire_json<EnAttente>(commun::ecrire_json(entree));
    ASSERT_TRUE(relue);
    EXPECT_EQ(*relue, entree);
    // Members that are not named here keep their defaults, so they take part in the round trip as
    // well.
    CacheSalles salles{{Salle{.token = "a", .type = 2, .name = "n", .isFavorite = true}}, 42};
    EXPECT_EQ(*commun::lire_json<CacheSalles>(commun::ecrire_json(salles)), salles);
}

TEST(EnregistrementsTalkApp, les_reponses_ecrivent_chaque_membre) {
    // Without credentials or capabilities the members are still present, as null, so a reader of
    // the answer can count on finding all four keys.
    EXPECT_EQ(commun::ecrire_json(connexion_talk(std::nullopt, std::nullopt)),
              R"({"connecte":false,"uid":null,"serveur":null,"capacites":null})");
    // The address ends with two slashes and the login differs from the user id on purpose: the
    // answer below must drop both slashes and report "ana-uid", not "ana". The password must not
    // appear in it at all.
    rulva::Identifiants identifiants{"https://nuage.exemple//", "ana", "secret", "ana-uid"};
    EXPECT_EQ(commun::ecrire_json(connexion_talk(identifiants, Capacites{"21.0", {"chat-v2"}, "/Talk", 32000})),
              R"({"connecte":true,"uid":"ana-uid","serveur":"https://nuage.exemple",)"
              R"("capacites":{"version":"21.0","fonctions":["chat-v2"],"dossier_pieces":"/Talk","longueur_max":32000}})");
    // Only the two ends are compared, since the default room written between them is not the
    // subject here. The 9 characters are exactly {"salle": with its brace and colon.
    EXPECT_EQ(commun::ecrire_json(GroupeCree{}).substr(0, 9), R"({"salle":)");
    EXPECT_TRUE(commun::ecrire_json(GroupeCree{}).ends_with(R"(,"refus":[]})"));
    EXPECT_EQ(commun::ecrire_json(MessagesRecus{"t", {}, std::nullopt}),
              R"({"token":"t","messages":[],"dernier_lu_commun":null})");
    // The expected text reuses the minimal entry: removing its last 25 characters takes away
    // "essais":0,"erreur":null and the brace, and the tail is then put back with one attempt
    // counted. The absent message is written as null after the entry.
    EXPECT_EQ(commun::ecrire_json(ReponseEnvoi{EnAttente{"t", "m", {}, {}, {}, "r", 5, 1, {}}, std::nullopt}),
              R"({"en_attente":)" + entree_minimale.substr(0, entree_minimale.size() - 25) +
                  R"("essais":1,"erreur":null},"message":null})");
    // The struct is filled by position, so reordering its members would change the meaning of
    // these values as well as the written order.
    EXPECT_EQ(commun::ecrire_json(ReponseMessages{{}, 0, true, {}}),
              R"({"messages":[],"dernier_lu_commun":0,"hors_ligne":true,"en_attente":[]})");
    EXPECT_EQ(commun::ecrire_json(ReponseSalles{{}, false, 7}), R"({"salles":[],"hors_ligne":false,"quand_ms":7})");
    EXPECT_EQ(commun::ecrire_json(Participant{"u", "Nom", true}), R"({"uid":"u","nom":"Nom","moderateur":true})");
    // An absent tag becomes null while an empty list stays an empty array; the two must not be
    // confused.
    EXPECT_EQ(commun::ecrire_json(rulva::AlertesRulva{std::nullopt, std::vector<nlohmann::ordered_json>{}}),
              R"({"etag":null,"liste":[]})");
}

// ---- the chat error ---------------------------------------------------------------

struct CasErreurTalk {
    const char* nom;
    // The cloud error given to the mapping; the two members after it are the kind and the sentence
    // expected from it.
    rulva::ErreurRulva erreur;
    const char* genre;
    const char* message;
    friend void PrintTo(const CasErreurTalk& c, std::ostream* os) { *os << c.nom; }
};

class ErreursTalk : public testing::TestWithParam<CasErreurTalk> {};

TEST_P(ErreursTalk, se_classent) {
    const CasErreurTalk& c = GetParam();
    // Compares kind and message together, so a right kind with the wrong sentence still fails.
    EXPECT_EQ(erreur_talk_depuis_rulva(c.erreur), (ErreurTalk{c.genre, c.message}));
}

using rulva::ErreurRulva;
// Shared by the unreachable, 503 and 429 rows: in all three the original detail, such as "délai
// dépassé", is replaced by this sentence.
const char* const message_hors_ligne = "La messagerie ne répond pas : vous êtes hors ligne.";

// The status decides the kind: 503 and 429 count as being offline, just as no answer does, and 403
// counts as a refusal. A bare 404 or 409 stays "autre" and keeps its technical text with the path.
// The dedicated "refuse" and "introuvable" errors differ from 403 and 404 in their message, which
// is a sentence for the user instead of a status and a path.
INSTANTIATE_TEST_SUITE_P(
    Talk, ErreursTalk,
    testing::Values(
        CasErreurTalk{"injoignable", ErreurRulva::injoignable("délai dépassé"), "hors_ligne", message_hors_ligne},
        CasErreurTalk{"http_503", ErreurRulva::http(503, "/x"), "hors_ligne", message_hors_ligne},
        CasErreurTalk{"http_429", ErreurRulva::http(429, "/x"), "hors_ligne", message_hors_ligne},
        CasErreurTalk{"http_403", ErreurRulva::http(403, "/ocs/x"), "refuse", "erreur 403 sur /ocs/x"},
        CasErreurTalk{"http_404", ErreurRulva::http(404, "/ocs/x"), "autre", "erreur 404 sur /ocs/x"},
        CasErreurTalk{"http_409", ErreurRulva::http(409, "/ocs/x"), "autre", "erreur 409 sur /ocs/x"},
        CasErreurTalk{"refuse", ErreurRulva::refuse(), "refuse",
                      "L'accès de l'app à vos documents et à vos messages a été refusé : reconnectez-les dans Réglages."},
        CasErreurTalk{"introuvable", ErreurRulva::introuvable("/x"), "introuvable", "Cette conversation n'existe plus."},
        CasErreurTalk{"modifie_ailleurs", ErreurRulva::modifie_ailleurs("/x"), "autre", "modifié ailleurs entre-temps : /x"},
        CasErreurTalk{"illisible", ErreurRulva::illisible("la messagerie n'est pas disponible"), "autre",
                      "réponse illisible de QuorvaneWeb : la messagerie n'est pas disponible"}));

TEST(EnregistrementsTalkApp, l_erreur_devient_un_objet_genre_puis_message) {
    // The text is compared as a string, which fixes the order of the two members and the absence
    // of spaces; a comparison of parsed objects would not see the order.
    EXPECT_EQ(erreur_talk_vers_commande(ErreurTalk{"non_connecte", "Connectez les messages dans Réglages."}).json,
              R"({"genre":"non_connecte","message":"Connectez les messages dans Réglages."})");
    // A new state holds no credentials, so asking for them yields the same "non_connecte" error
    // that commands then pass on.
    Etat etat;
    auto sans = identifiants_talk(etat);
    ASSERT_FALSE(sans);
    EXPECT_EQ(sans.error(), (ErreurTalk{"non_connecte", "Connectez les messages dans Réglages."}));
}

// ---- orders ------------------------------------------------------------------------

TEST(EnregistrementsTalkApp, les_participants_se_rangent_sans_casse_et_stablement) {
    // "marc" and "Marc" are equal once case is ignored, so they must keep their given order, 4
    // before 5. "Rapport" comes before "rapport 2" because it is its prefix. "Émile" ends up last:
    // its accented letter is not treated as an "e" and sorts after the plain letters.
    std::vector<Participant> p = {{"1", "bernard", false}, {"2", "Émile", false}, {"3", "Alice", false},
                                  {"4", "marc", false},    {"5", "Marc", false},  {"6", "rapport 2", false},
                                  {"7", "Rapport", false}};
    trier_participants(p);
    std::string ordre;
    // Joining the ids gives the whole order as one string, so a failure shows the full ranking at
    // once.
    for (const auto& x : p) ordre += x.uid;
    EXPECT_EQ(ordre, "3145762");

    // A local type is enough because the sort is generic; it is given nothing but a name and a
    // folder flag to work with.
    struct Entree {
        std::string nom;
        bool dossier;
    };
    // Folders come first whatever their name, so "zèbre" precedes "A.pdf"; within each group the
    // names are in alphabetical order.
    std::vector<Entree> e = {{"A.pdf", false}, {"zèbre", true}, {"b", false}, {"Alpha", true}};
    trier_entrees_dossier(e);
    EXPECT_EQ(e[0].nom, "Alpha");
    EXPECT_EQ(e[1].nom, "zèbre");
    EXPECT_EQ(e[2].nom, "A.pdf");
    EXPECT_EQ(e[3].nom, "b");
}

}  // namespace
}  // namespace foliens::app
