// The chat service's records read through their lenient members and the
// reply envelope: text in, the exact written record or the exact error out.

#include <gtest/gtest.h>

#include <foliens/rulva/talk.hpp>

namespace foliens::rulva {
namespace {

// Expected text for a Message that was given only id 5, the other 22 members at their defaults. It
// is compared as raw text, so member order, spacing and the choice of null, "", {} or [] for an
// empty member are part of the contract. The order also matters on reading, because the array form
// fills members by position.
const std::string message_5 =
    R"({"id":5,"token":"","actorType":"","actorId":"","actorDisplayName":"","timestamp":0,"message":"",)"
    R"("messageParameters":null,"systemMessage":"","messageType":"","isReplyable":false,"referenceId":"",)"
    R"("parent":null,"reactions":{},"reactionsSelf":[],"markdown":false,"lastEditTimestamp":0,)"
    R"("lastEditActorDisplayName":"","threadId":0,"isThread":false,"threadTitle":"","threadReplies":0,"metaData":null})";

// A Salle with its 24 members at their defaults. No member is required, so there is no id to
// supply as in message_5. The envelope table keeps a pointer to these characters through c_str(),
// so the string has to stay constant and live as long as the test program.
const std::string salle_vide =
    R"({"token":"","type":0,"name":"","displayName":"","description":"","objectType":"","objectId":"",)"
    R"("unreadMessages":0,"unreadMention":false,"unreadMentionDirect":false,"lastActivity":0,"lastReadMessage":0,)"
    R"("lastCommonReadMessage":0,"lastMessage":null,"notificationLevel":0,"isFavorite":false,"isArchived":false,)"
    R"("readOnly":0,"canLeaveConversation":false,"participantType":0,"hasCall":false,"permissions":0,)"
    R"("lastPinnedId":0,"hiddenPinnedId":0})";

// Id is the one member a Message cannot do without. A member added, dropped or moved in the record
// changes the written text and fails here first, so message_5 has to be updated along with the
// record.
TEST(EnregistrementsTalk, un_message_de_seul_id_s_ecrit_avec_ses_23_membres) {
    auto message = commun::lire_json<Message>(R"({"id":5})");
    // Stops the test on a failed read, since the lines below dereference the result.
    ASSERT_TRUE(message) << commun::afficher(message.error());
    EXPECT_EQ(commun::ecrire_json(*message), message_5);
    // Round trip: the defaults as written, such as "parent":null or "reactions":{}, must read back
    // to a record equal to the one that never had them.
    EXPECT_EQ(*commun::lire_json<Message>(message_5), *message);
    // The array form of one element reads the same.
    EXPECT_EQ(*commun::lire_json<Message>("[5]"), *message);
}

// Absent, null and unreadable members must all end in the same written record.
TEST(EnregistrementsTalk, une_salle_de_rien_prend_ses_valeurs_par_defaut) {
    // In the third text, [] is an array too short to hold the id a message needs, so lastMessage
    // falls back to null instead of failing the room. "Token" differs from "token" by its case, so
    // it is skipped as an unknown member and the token stays "".
    for (const char* texte : {"{}", "[]", R"({"lastMessage":[],"Token":"x"})"}) {
        auto salle = commun::lire_json<Salle>(texte);
        ASSERT_TRUE(salle) << texte;
        EXPECT_EQ(commun::ecrire_json(*salle), salle_vide) << texte;
    }
    // An explicit null counts as absent for a text, a number, a nested message and a boolean
    // alike.
    auto tout_nul = commun::lire_json<Salle>(R"({"token":null,"type":null,"lastMessage":null,"hasCall":null})");
    ASSERT_TRUE(tout_nul);
    EXPECT_EQ(commun::ecrire_json(*tout_nul), salle_vide);
}

// One member of a record read from a text, as it is written back.
struct CasMembre {
    // Serves only to label the row in test output, through PrintTo.
    const char* nom;
    // Chooses both the record type and the route: straight from the text, or through a JSON value
    // held in memory first. The two routes differ on duplicate keys and on error wording.
    std::string (*lire)(std::string_view texte);  // the written record, or "ERREUR " and the error
    const char* entree;
    // Being empty is what sends a row down the error branch. In JSON pointer syntax "" would mean
    // the whole document, so a row cannot compare a whole record this way.
    const char* membre;   // a JSON pointer into the written record ("" for errors)
    // For an error, leave out the "ERREUR " prefix, which the test adds itself. CasEnveloppe rows
    // spell it out.
    const char* attendu;  // the member's written JSON, or the error text
    // GoogleTest finds this by argument-dependent lookup. Without it a failing row would be shown
    // as the raw bytes of the struct.
    friend void PrintTo(const CasMembre& c, std::ostream* os) { *os << c.nom; }
};

// Direct route: the reader works on the text itself, so its errors end with a line and column, and
// a repeated known key is refused. {"id":1,"id":2} fails at column 12, the closing quote of the
// second "id".
template <class T> std::string lire_puis_ecrire(std::string_view texte) {
    auto lu = commun::lire_json<T>(texte);
    if (!lu) return "ERREUR " + commun::afficher(lu.error());
    return commun::ecrire_json(*lu);
}
// Held route: the text becomes a JSON value before the record is read. Repeated keys have already
// collapsed by then, the last one winning, so {"id":1,"id":2} gives id 2 where lire_puis_ecrire
// reports a duplicate.
template <class T> std::string lire_valeur_puis_ecrire(std::string_view texte) {
    auto valeur = commun::lire_valeur_json(texte);
    if (!valeur) return "ERREUR " + commun::afficher(valeur.error());
    auto lu = commun::depuis_valeur<T>(*valeur);
    if (!lu) return "ERREUR " + commun::afficher(lu.error());
    return commun::ecrire_json(*lu);
}
// Held route through message_depuis_valeur, which takes over the value. The positions in the text
// are gone by then, so its errors carry no line or column: 24 elements give "invalid length 24,
// expected fewer elements in array", while the direct route reports trailing characters at column
// 62, where the 24th element starts.
std::string lire_message_tenu(std::string_view texte) {
    auto valeur = commun::lire_valeur_json(texte);
    if (!valeur) return "ERREUR " + commun::afficher(valeur.error());
    // The value is moved from here and must not be read again below.
    auto lu = message_depuis_valeur(std::move(*valeur));
    if (!lu) return "ERREUR " + commun::afficher(lu.error());
    return commun::ecrire_json(*lu);
}

// Plain function pointers, the type CasMembre::lire expects, one for each record type read by the
// direct route. Rows that test the held route name their function in full.
constexpr auto M = &lire_puis_ecrire<Message>;
constexpr auto S = &lire_puis_ecrire<Salle>;
constexpr auto P = &lire_puis_ecrire<Sondage>;
constexpr auto N = &lire_puis_ecrire<Mention>;

// Empty fixture; a row carries its whole case. The rows pin how scalars bend. An integer member
// takes whole numbers, true as 1, and text that is entirely a number: "+42" gives 42, but "42 "
// and 17.0 give 0, as does 9223372036854775808, one past the 64-bit maximum. A boolean member
// takes a non-zero integer as true, even -1, while 0.5 and "true" give false. A text member keeps
// a number or an object as its JSON text.
class MembresSouples : public testing::TestWithParam<CasMembre> {};

// Reads the row's text, writes the record back, then compares either the error or the single
// member the row points to.
TEST_P(MembresSouples, lit_et_reecrit) {
    const CasMembre& c = GetParam();
    const std::string ecrit = c.lire(c.entree);
    // The early return is needed because an error text is not JSON and the parse below would throw
    // on it.
    if (std::string_view(c.membre).empty()) {
        EXPECT_EQ(ecrit, std::string("ERREUR ") + c.attendu);
        return;
    }
    // A row that expected a value but got an error stops here and shows that error, instead of
    // failing inside the parser.
    ASSERT_FALSE(ecrit.starts_with("ERREUR")) << ecrit;
    const auto valeur = nlohmann::json::parse(ecrit);
    // at() throws if the pointer names nothing, so a member missing from the written record fails
    // the row. nlohmann::json keeps object keys sorted, so an expected object must be listed in
    // key order, as in {"a":2,"z":1}, whatever order the record wrote.
    EXPECT_EQ(valeur.at(nlohmann::json::json_pointer(c.membre)).dump(), c.attendu) << ecrit;
}

// Columns count from 1. A missing field is reported at the closing brace: {"token":"t"} is 13
// characters long, hence column 13. Collections are stricter than single members: reactions turns
// "3", true and 2.0 into 0 and keeps only integers that fit, reactionsSelf drops what is not text,
// and votedSelf drops what is not an integer, so [0,2.5,"1",3,-4] leaves [0,3,-4]. A nested
// message without an id differs by owner: parent keeps the raw object, lastMessage becomes null.
// Malformed JSON inside a lenient member still fails the whole read.
INSTANTIATE_TEST_SUITE_P(
    Talk, MembresSouples,
    testing::Values(
        // Message: the id and its errors.
        CasMembre{"id_texte", M, R"({"id":"42"})", "/id", "42"},
        CasMembre{"id_texte_signe", M, R"({"id":"+42"})", "/id", "42"},
        CasMembre{"id_texte_avec_blanc", M, R"({"id":"42 "})", "/id", "0"},
        CasMembre{"id_nul", M, R"({"id":null})", "/id", "0"},
        CasMembre{"id_absent", M, R"({"token":"t"})", "", "missing field `id` at line 1 column 13"},
        CasMembre{"id_casse_autre", M, R"({"Id":1,"ID":{"a":[1,{"b":2}]}})", "",
                  "missing field `id` at line 1 column 31"},
        CasMembre{"objet_vide", M, "{}", "", "missing field `id` at line 1 column 2"},
        CasMembre{"id_en_double", M, R"({"id":1,"id":2})", "", "duplicate field `id` at line 1 column 12"},
        CasMembre{"id_en_double_tenu", &lire_valeur_puis_ecrire<Message>, R"({"id":1,"id":2})", "/id", "2"},
        CasMembre{"parent_en_double", M, R"({"id":1,"parent":null,"parent":null})", "",
                  "duplicate field `parent` at line 1 column 30"},
        CasMembre{"tableau_vide", M, "[]", "", "invalid length 0, expected struct Message with 23 elements at line 1 column 2"},
        CasMembre{"tableau_24", M, "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24]", "",
                  "trailing characters at line 1 column 62"},
        CasMembre{"tableau_24_tenu", &lire_message_tenu,
                  "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24]", "",
                  "invalid length 24, expected fewer elements in array"},
        CasMembre{"nul", M, "null", "", "invalid type: null, expected struct Message at line 1 column 4"},
        CasMembre{"texte_tenu", &lire_message_tenu, R"("x")", "", "invalid type: string \"x\", expected struct Message"},
        CasMembre{"bom", M, "\xEF\xBB\xBF{\"id\":1}", "", "expected value at line 1 column 1"},
        CasMembre{"texte_vide", M, "", "", "EOF while parsing a value at line 1 column 0"},
        CasMembre{"suite", M, R"({"id":1} {"id":2})", "", "trailing characters at line 1 column 10"},
        CasMembre{"blancs_apres", M, "{\"id\":1}\n\t ", "/id", "1"},
        // Message: the lenient kinds.
        CasMembre{"horodatage_flottant", M, R"({"id":1,"timestamp":17.0})", "/timestamp", "0"},
        CasMembre{"horodatage_texte", M, R"({"id":1,"timestamp":"17"})", "/timestamp", "17"},
        CasMembre{"horodatage_vrai", M, R"({"id":1,"timestamp":true})", "/timestamp", "1"},
        CasMembre{"horodatage_trop_grand", M, R"({"id":1,"timestamp":9223372036854775808})", "/timestamp", "0"},
        CasMembre{"horodatage_texte_min", M, R"({"id":1,"timestamp":"-9223372036854775808"})", "/timestamp",
                  "-9223372036854775808"},
        CasMembre{"repondable_un", M, R"({"id":1,"isReplyable":1})", "/isReplyable", "true"},
        CasMembre{"repondable_moins_un", M, R"({"id":1,"isReplyable":-1})", "/isReplyable", "true"},
        CasMembre{"repondable_zero", M, R"({"id":1,"isReplyable":0})", "/isReplyable", "false"},
        CasMembre{"repondable_demi", M, R"({"id":1,"isReplyable":0.5})", "/isReplyable", "false"},
        CasMembre{"repondable_texte", M, R"({"id":1,"isReplyable":"true"})", "/isReplyable", "false"},
        CasMembre{"texte_nombre", M, R"({"id":1,"message":42})", "/message", R"("42")"},
        CasMembre{"texte_nul", M, R"({"id":1,"message":null})", "/message", R"("")"},
        CasMembre{"texte_objet", M, R"({"id":1,"message":{"b":1,"a":[1,2]}})", "/message", R"("{\"a\":[1,2],\"b\":1}")"},
        CasMembre{"texte_flottant", M, R"({"id":1,"message":1e2})", "/message", R"("100.0")"},
        CasMembre{"parametres_tableau", M, R"({"id":1,"messageParameters":[]})", "/messageParameters", "null"},
        CasMembre{"parametres_objet", M, R"({"id":1,"messageParameters":{"z":1,"a":2}})", "/messageParameters",
                  R"({"a":2,"z":1})"},
        CasMembre{"parent_sans_id", M, R"({"id":1,"parent":{"token":"t"}})", "/parent", R"({"token":"t"})"},
        CasMembre{"parent_texte", M, R"({"id":1,"parent":"x"})", "/parent", "null"},
        CasMembre{"reactions_tableau", M, R"({"id":1,"reactions":[]})", "/reactions", "{}"},
        CasMembre{"reactions_ordre", M, R"({"id":1,"reactions":{"b":2,"a":1}})", "/reactions", R"({"a":1,"b":2})"},
        CasMembre{"reactions_comptes_souples", M,
                  R"({"id":1,"reactions":{"t":"3","f":2.0,"v":true,"g":18446744073709551615,"n":-4}})",
                  "/reactions", R"({"f":0,"g":0,"n":-4,"t":0,"v":0})"},
        CasMembre{"reactions_soi", M, R"({"id":1,"reactionsSelf":["a",1,null]})", "/reactionsSelf", R"(["a"])"},
        CasMembre{"reactions_soi_objet", M, R"({"id":1,"reactionsSelf":{"a":"b"}})", "/reactionsSelf", "[]"},
        CasMembre{"inconnu_saute", M, R"({"zz":[{"deep":[1,2,{"x":null}]}],"id":3})", "/id", "3"},
        CasMembre{"mal_forme_dans_un_membre", M, R"({"id":1,"parent":{"a":tru}})", "",
                  "expected ident at line 1 column 26"},
        // Salle.
        CasMembre{"type_texte", S, R"({"type":"2"})", "/type", "2"},
        CasMembre{"type_texte_flottant", S, R"({"type":"2.0"})", "/type", "0"},
        CasMembre{"type_flottant", S, R"({"type":2.5})", "/type", "0"},
        CasMembre{"type_vrai", S, R"({"type":true})", "/type", "1"},
        CasMembre{"non_lus_negatif", S, R"({"unreadMessages":-3})", "/unreadMessages", "-3"},
        CasMembre{"favori_flottant", S, R"({"isFavorite":1.0})", "/isFavorite", "false"},
        CasMembre{"nom_nombre", S, R"({"name":42})", "/name", R"("42")"},
        CasMembre{"affichage_tableau", S, R"({"displayName":[1,2]})", "/displayName", R"("[1,2]")"},
        CasMembre{"lecture_seule_vrai", S, R"({"readOnly":true})", "/readOnly", "1"},
        CasMembre{"dernier_message_sans_id", S, R"({"lastMessage":{"message":"x"}})", "/lastMessage", "null"},
        CasMembre{"dernier_message_texte", S, R"({"lastMessage":"x"})", "/lastMessage", "null"},
        CasMembre{"dernier_message", S, R"({"lastMessage":{"id":9}})", "/lastMessage/id", "9"},
        CasMembre{"salle_en_tableau", S, R"(["t",3,"n"])", "/name", R"("n")"},
        CasMembre{"salle_tableau_25", S, "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25]", "",
                  "trailing characters at line 1 column 65"},
        CasMembre{"salle_texte", S, R"("x")", "", "invalid type: string \"x\", expected struct Salle at line 1 column 3"},
        // Sondage.
        CasMembre{"sondage_id_texte", P, R"({"id":"42"})", "/details", "null"},
        CasMembre{"sondage_sans_id", P, R"({"question":"q"})", "", "missing field `id` at line 1 column 16"},
        CasMembre{"sondage_tableau_vide", P, "[]", "", "invalid length 0, expected struct Sondage with 13 elements at line 1 column 2"},
        CasMembre{"votes_ordre", P, R"({"id":1,"votes":{"option-1":2,"option-0":5}})", "/votes",
                  R"({"option-0":5,"option-1":2})"},
        CasMembre{"votes_tableau", P, R"({"id":1,"votes":[]})", "/votes", "{}"},
        CasMembre{"options_melees", P, R"({"id":1,"options":["a",3,"b"]})", "/options", R"(["a","b"])"},
        CasMembre{"votes_soi", P, R"({"id":1,"votedSelf":[0,2.5,"1",3,-4]})", "/votedSelf", "[0,3,-4]"},
        CasMembre{"statut_texte_blanc", P, R"({"id":1,"status":" 1"})", "/status", "0"},
        CasMembre{"statut_texte_plus", P, R"({"id":1,"status":"+1"})", "/status", "1"},
        CasMembre{"statut_flottant", P, R"({"id":1,"status":1.0})", "/status", "0"},
        CasMembre{"details_objet", P, R"({"id":1,"details":{"b":1,"a":2}})", "/details", R"({"a":2,"b":1})"},
        CasMembre{"details_tableau", P, R"({"id":1,"details":[3,1]})", "/details", "[3,1]"},
        // Mention.
        CasMembre{"mention_id_nombre", N, R"({"id":7})", "/id", R"("7")"},
        CasMembre{"mention_vide", N, "[]", "/label", R"("")"},
        CasMembre{"mention_tableau_5", N, R"(["a","b","c","d","e"])", "", "trailing characters at line 1 column 18"}));

// A poll needs its id just as a Message does, and takes it from text too: "42" comes back as the
// number 42. The whole text is compared, so the order of the 13 members is fixed here.
TEST(EnregistrementsTalk, un_sondage_de_seul_id_s_ecrit_avec_ses_13_membres) {
    auto sondage = commun::lire_json<Sondage>(R"({"id":"42"})");
    ASSERT_TRUE(sondage);
    EXPECT_EQ(commun::ecrire_json(*sondage),
              R"({"id":42,"question":"","options":[],"votes":{},"actorType":"","actorId":"","actorDisplayName":"",)"
              R"("status":0,"resultMode":0,"maxVotes":0,"votedSelf":[],"numVoters":0,"details":null})");
}

// ---- the envelope --------------------------------------------------------------

struct CasEnveloppe {
    const char* nom;
    std::string (*lire)(std::string_view corps);
    const char* corps;
    // Compared with the complete output, so an error row includes the prefix and a record row must
    // follow the written member order exactly.
    const char* attendu;  // the payload as written, or "ERREUR " and the error
    friend void PrintTo(const CasEnveloppe& c, std::ostream* os) { *os << c.nom; }
};

// Reads a body and keeps only what sits under ocs.data. The meta part has no say: a body with
// status "failure" or statuscode 500 still yields its data, so a caller cannot learn of a refusal
// from this result.
template <class P> std::string charge(std::string_view corps) {
    auto lu = lire_ocs<P>(corps);
    if (!lu) return "ERREUR " + commun::afficher(lu.error());
    return commun::ecrire_json(*lu);
}
std::string usager(std::string_view corps) {
    auto lu = lire_ocs_usager(corps);
    if (!lu) return "ERREUR " + commun::afficher(lu.error());
    return commun::ecrire_json(*lu);
}

// The payload type decides what data may be. A list type refuses null and {}, while a bare JSON
// value accepts them, so {"ocs":{"data":null}} is an error for Salles and plain null for Valeur.
constexpr auto Salles = &charge<std::vector<Salle>>;
constexpr auto Valeur = &charge<nlohmann::json>;
constexpr auto Messages = &charge<std::vector<Message>>;

class Enveloppe : public testing::TestWithParam<CasEnveloppe> {};

// Success and error share one comparison, since both arrive as text with the prefix telling them
// apart.
TEST_P(Enveloppe, lit_la_charge) {
    EXPECT_EQ(GetParam().lire(GetParam().corps), GetParam().attendu);
}

// The envelope layers accept the array form as well: in [[[{"token":"a"}]]] the outer array stands
// for the body, the next for ocs, and the third is the list of rooms. Lists are all or nothing:
// one message without an id fails the whole read, at column 41, the closing brace of the third
// element. Lenience stops at the payload too: a null data is an error for a Salle, though [] gives
// the default room.
INSTANTIATE_TEST_SUITE_P(
    Talk, Enveloppe,
    testing::Values(
        CasEnveloppe{"meta_avant", Salles, R"({"ocs":{"meta":{"status":"failure"},"data":[]}})", "[]"},
        CasEnveloppe{"meta_apres", Salles, R"({"ocs":{"data":[],"meta":{"statuscode":500}}})", "[]"},
        CasEnveloppe{"donnees_nulles", Salles, R"({"ocs":{"data":null}})",
                     "ERREUR invalid type: null, expected a sequence at line 1 column 19"},
        CasEnveloppe{"donnees_objet", Salles, R"({"ocs":{"data":{}}})",
                     "ERREUR invalid type: map, expected a sequence at line 1 column 15"},
        CasEnveloppe{"valeur_nulle", Valeur, R"({"ocs":{"data":null}})", "null"},
        CasEnveloppe{"valeur_tableau", Valeur, R"({"ocs":{"data":[]}})", "[]"},
        CasEnveloppe{"valeur_objet_trie", Valeur, R"({"ocs":{"data":{"b":1,"a":2}}})", R"({"a":2,"b":1})"},
        CasEnveloppe{"sans_ocs", Valeur, R"({"data":[]})", "ERREUR missing field `ocs` at line 1 column 11"},
        CasEnveloppe{"ocs_nul", Valeur, R"({"ocs":null})",
                     "ERREUR invalid type: null, expected struct Donnees at line 1 column 11"},
        CasEnveloppe{"ocs_en_double", Valeur, R"({"ocs":{"data":1},"ocs":{"data":1}})",
                     "ERREUR duplicate field `ocs` at line 1 column 23"},
        CasEnveloppe{"data_en_double", Valeur, R"({"ocs":{"data":1,"data":1}})",
                     "ERREUR duplicate field `data` at line 1 column 23"},
        CasEnveloppe{"sans_data", Valeur, R"({"ocs":{"meta":{}}})", "ERREUR missing field `data` at line 1 column 18"},
        CasEnveloppe{"tableau_vide", Valeur, "[]", "ERREUR invalid length 0, expected struct Ocs with 1 element at line 1 column 2"},
        CasEnveloppe{"tableaux_emboites", Salles, R"([[[{"token":"a"}]]])",
                     "[{\"token\":\"a\",\"type\":0,\"name\":\"\",\"displayName\":\"\",\"description\":\"\","
                     "\"objectType\":\"\",\"objectId\":\"\",\"unreadMessages\":0,\"unreadMention\":false,"
                     "\"unreadMentionDirect\":false,\"lastActivity\":0,\"lastReadMessage\":0,"
                     "\"lastCommonReadMessage\":0,\"lastMessage\":null,\"notificationLevel\":0,\"isFavorite\":false,"
                     "\"isArchived\":false,\"readOnly\":0,\"canLeaveConversation\":false,\"participantType\":0,"
                     "\"hasCall\":false,\"permissions\":0,\"lastPinnedId\":0,\"hiddenPinnedId\":0}]"},
        CasEnveloppe{"page_html", Valeur, "<html>", "ERREUR expected value at line 1 column 1"},
        CasEnveloppe{"troisieme_sans_id", Messages, R"({"ocs":{"data":[{"id":1},{"id":2},{"x":3}]}})",
                     "ERREUR missing field `id` at line 1 column 41"},
        CasEnveloppe{"message_vide", &charge<Message>, R"({"ocs":{"data":[]}})",
                     "ERREUR invalid length 0, expected struct Message with 23 elements at line 1 column 17"},
        CasEnveloppe{"sondage_vide", &charge<Sondage>, R"({"ocs":{"data":[]}})",
                     "ERREUR invalid length 0, expected struct Sondage with 13 elements at line 1 column 17"},
        CasEnveloppe{"salle_vide", &charge<Salle>, R"({"ocs":{"data":[],"x":1}})", salle_vide.c_str()},
        CasEnveloppe{"salle_nulle", &charge<Salle>, R"({"ocs":{"data":null}})",
                     "ERREUR invalid type: null, expected struct Salle at line 1 column 19"},
        CasEnveloppe{"mentions_avec_texte", &charge<std::vector<Mention>>, R"({"ocs":{"data":[{"id":"a"},"b"]}})",
                     "ERREUR invalid type: string \"b\", expected struct Mention at line 1 column 30"},
        CasEnveloppe{"valeurs_nulles", &charge<std::vector<nlohmann::json>>, R"({"ocs":{"data":null}})",
                     "ERREUR invalid type: null, expected a sequence at line 1 column 19"},
        CasEnveloppe{"usager", &usager, R"({"ocs":{"meta":1,"data":{"id":"ana","displayname":"Ana"}}})",
                     R"({"id":"ana","displayname":"Ana"})"},
        CasEnveloppe{"usager_nul", &usager, R"({"ocs":{"data":null}})",
                     "ERREUR invalid type: null, expected struct Usager at line 1 column 19"},
        CasEnveloppe{"usager_ocs_nul", &usager, R"({"ocs":null})",
                     "ERREUR invalid type: null, expected struct OcsCorps at line 1 column 11"},
        CasEnveloppe{"usager_sans_id", &usager, R"({"ocs":{"data":{}}})",
                     "ERREUR missing field `id` at line 1 column 17"},
        CasEnveloppe{"usager_id_nombre", &usager, R"({"ocs":{"data":{"id":42}}})", R"({"id":"42","displayname":null})"},
        CasEnveloppe{"usager_id_decimal", &usager, R"({"ocs":{"data":{"id":-4.5e1,"displayname":null}}})",
                     R"({"id":"-45.0","displayname":null})"},
        CasEnveloppe{"usager_id_booleen", &usager, R"({"ocs":{"data":{"id":true}}})",
                     "ERREUR identifiant inattendu : true at line 1 column 25"},
        CasEnveloppe{"usager_id_objet", &usager, R"({"ocs":{"data":{"id":{"a":1}}}})",
                     "ERREUR identifiant inattendu : {\"a\":1} at line 1 column 28"}));

// The tolerant counterpart of reading a std::vector<Message>: entries that cannot be read as a
// message are dropped and the rest are kept, with no error returned.
TEST(EnregistrementsTalk, messages_lisibles_garde_ce_qui_se_lit) {
    // Reduces the result to its ids, in the order returned. The parsed value is dereferenced
    // without a check, so the texts given here must be well-formed JSON.
    auto ids = [](std::string_view texte) {
        std::vector<std::int64_t> ids;
        for (const auto& m : messages_lisibles(*commun::lire_valeur_json(texte))) ids.push_back(m.id);
        return ids;
    };
    // An object is read through its values, in the order of its keys compared as text: "12" comes
    // before "9" because '1' sorts before '9', hence 12 then 9.
    EXPECT_EQ(ids(R"({"9":{"id":9},"12":{"id":12}})"), (std::vector<std::int64_t>{12, 9}));
    // Kept in list order: {"id":4}, and [6] as the array form with only an id. Dropped: null, a
    // text, an object without an id, an empty array, and an array of 24 elements, one more than a
    // Message has members.
    EXPECT_EQ(ids(R"([null,"x",{"message":"sans id"},{"id":4},[],[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24],[6]])"),
              (std::vector<std::int64_t>{4, 6}));
    // A value that is neither an object nor an array gives an empty list, not a failure.
    EXPECT_TRUE(ids("7").empty());
}

}  // namespace
}  // namespace foliens::rulva
