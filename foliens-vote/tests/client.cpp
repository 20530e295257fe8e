// The vote client: the address rule, the reply rules against the fake vote
// server, the exact bodies and headers, and the receipt's computations.

#include <foliens/vote/client.hpp>

#include <foliens/essais/faux_vote.hpp>
#include <foliens/commun/essayer.hpp>

#include <gtest/gtest.h>

#include <ostream>

namespace foliens::vote {
namespace {

struct CasAdresse {
    const char* nom;
    const char* texte;
    const char* attendu;  // the address kept, or the error's display
};
// Found by GoogleTest through the namespace, so a failing case shows its name instead of raw
// bytes.
void PrintTo(const CasAdresse& cas, std::ostream* sortie) { *sortie << cas.nom; }

// Two distinct refusals: this one when no scheme can be read from the text, the next when the
// address is readable but neither https nor an accepted local http.
constexpr const char* ILLISIBLE = "Réponse inattendue du serveur de vote : adresse du vote illisible";
constexpr const char* NON_CHIFFREE = "Réponse inattendue du serveur de vote : adresse du vote non chiffrée (https attendu)";

const CasAdresse cas_adresse[] = {
    {"segment_sans_barre_complete", "https://vote.exemple.ca/scrutins/s1", "https://vote.exemple.ca/scrutins/s1/"},
    {"sans_chemin", "https://vote.exemple.ca", "https://vote.exemple.ca/"},
    {"schema_et_hote_en_minuscules", "HTTPS://Vote.Exemple.CA/a/", "https://vote.exemple.ca/a/"},
    {"requete_et_fragment_ecartes", "https://vote.exemple.ca/a?b=1#c", "https://vote.exemple.ca/a/"},
    {"http_boucle_avec_port", "http://127.0.0.1:8080/v", "http://127.0.0.1:8080/v/"},
    {"http_localhost", "http://localhost:9/", "http://localhost:9/"},
    {"http_boucle_ipv6_refuse", "http://[::1]:80/", NON_CHIFFREE},
    {"http_ailleurs_refuse", "http://vote.exemple.ca/", NON_CHIFFREE},
    {"autre_schema_refuse", "ftp://vote.exemple.ca/", NON_CHIFFREE},
    {"sans_schema", "vote.exemple.ca/x", ILLISIBLE},
    {"vide", "", ILLISIBLE},
};

class Adresse : public ::testing::TestWithParam<CasAdresse> {};
TEST_P(Adresse, regle_de_l_adresse) {
    auto client = client_vote(GetParam().texte);
    // Either outcome becomes one string, so a case that succeeds when it should fail shows the
    // address it let through.
    EXPECT_EQ(client ? client->adresse : afficher(client.error()), GetParam().attendu);
}
// The case names become part of the test names, so they must be unique and limited to letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Client, Adresse, ::testing::ValuesIn(cas_adresse),
                         [](const auto& info) { return std::string(info.param.nom); });

TEST(Client, numero_lisible_par_groupes_de_quatre) {
    // The SHA-256 of abc is a standard test vector, so the digest is checked against a value from
    // outside this program.
    const std::string empreinte = empreinte_bulletin(std::vector<std::uint8_t>{'a', 'b', 'c'});
    EXPECT_EQ(empreinte, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Half of the 64 digits are kept: 32 digits, in eight groups of four.
    EXPECT_EQ(numero_lisible(empreinte), "ba78 16bf 8f01 cfea 4141 40de 5dae 2223");
    // Ten characters leave a last group of two, with no blank after it.
    EXPECT_EQ(numero_lisible("abcdefghij"), "abcd efgh ij");
    EXPECT_EQ(numero_lisible(""), "");
    // Groups count characters, not bytes: é takes two bytes in UTF-8, and counting bytes would
    // give groups of two letters.
    EXPECT_EQ(numero_lisible("éééééé"), "éééé éé");
}

// ---- the reply rules ----

enum class Appel { Etat, Verifier, Deposer };

// corps and type are what the fake server sends back with statut. attendu follows the format built
// by resultat, so the genre of an error is checked along with its text.
struct CasReponse {
    const char* nom;
    Appel appel;
    int statut;
    const char* corps;
    const char* type;
    const char* attendu;  // "ok " and the answer, or the display of the error and its genre
};
void PrintTo(const CasReponse& cas, std::ostream* sortie) { *sortie << cas.nom; }

// The switch has no default, so a compiler that warns about missing enumerators will point here
// when a genre is added.
const char* genre(ErreurVote::Genre g) {
    switch (g) {
    case ErreurVote::Genre::Message: return "Message";
    case ErreurVote::Genre::Injoignable: return "Injoignable";
    case ErreurVote::Genre::Reponse: return "Reponse";
    case ErreurVote::Genre::Bulletin: return "Bulletin";
    case ErreurVote::Genre::Chiffrement: return "Chiffrement";
    }
    return "";
}

// An `erreur` text decides the outcome whatever the status, even 200 and even when empty. On 403
// or 404 without such a text, the message falls back to the status number. An empty successful
// body counts as JSON null: the state call passes it on, while the two calls that need a structure
// report it as an unexpected reply.
const CasReponse cas_reponse[] = {
    {"erreur_texte_en_200", Appel::Etat, 200, R"({"erreur":"Le vote est suspendu."})", "application/json",
     "Message Le vote est suspendu."},
    {"erreur_vide", Appel::Etat, 400, R"({"erreur":""})", "application/json", "Message "},
    {"erreur_nombre_en_403", Appel::Etat, 403, R"({"erreur":3})", "application/json", "Message Erreur 403"},
    {"page_html_en_403", Appel::Etat, 403, "<html>non</html>", "text/html", "Message Erreur 403"},
    {"erreur_404", Appel::Verifier, 404, "", "text/plain", "Message Erreur 404"},
    {"etat_vide_en_200", Appel::Etat, 200, "", "text/plain", "ok null"},
    {"etat_passe_tel_quel", Appel::Etat, 200, R"({"scrutin":{"etat":"ouvert"},"x":1})", "application/json",
     R"(ok {"scrutin":{"etat":"ouvert"},"x":1})"},
    {"verifier_vide_en_200", Appel::Verifier, 200, "", "text/plain",
     "Reponse Réponse inattendue du serveur de vote : invalid type: null, expected struct Verification"},
    {"verifier_sans_laissez_passer", Appel::Verifier, 200, R"({"bulletin":{"scrutin":"s","niveau":"simple","questions":[]}})", "application/json",
     "Reponse Réponse inattendue du serveur de vote : missing field `laissez_passer`"},
    {"deposer_vide_en_200", Appel::Deposer, 204, "", "text/plain",
     "Reponse Réponse inattendue du serveur de vote : invalid type: null, expected struct ReponseDepot"},
    {"deposer_numero", Appel::Deposer, 201, R"({"numero":"n1","mode_audit":"contenu"})", "application/json",
     "ok n1 contenu"},
};

// Flattens both outcomes into one string; the leading ok or genre keeps an answer from being
// mistaken for an error with the same text.
std::string resultat(const std::expected<std::string, ErreurVote>& r) {
    if (r) return "ok " + *r;
    return std::string(genre(r.error().genre)) + " " + afficher(r.error());
}

// Brings three calls with different result types down to one string. ESSAYER hands an error
// straight back to the caller, so the lines after it handle success alone.
std::expected<std::string, ErreurVote> appeler(const ClientVote& client, Appel appel) {
    switch (appel) {
    case Appel::Etat: {
        auto e = ESSAYER(demander_etat(client, "jt"));
        // dump writes compact JSON, hence "ok null" for an empty body and an unchanged text for an
        // object.
        return e.dump();
    }
    case Appel::Verifier: {
        auto v = ESSAYER(verifier_code(client, "jt", "123456"));
        return v.laissez_passer;
    }
    case Appel::Deposer: {
        auto d = ESSAYER(deposer(client, "{}", "lp"));
        // A missing mode_audit leaves just the blank after the number.
        return d.numero + " " + d.mode_audit.value_or("");
    }
    }
    // Not reached for the three values of Appel; it gives the function a result on every path.
    return "";
}

class Reponses : public ::testing::TestWithParam<CasReponse> {};
TEST_P(Reponses, regles_de_la_reponse) {
    const auto& c = GetParam();
    essais::FauxVote faux;
    essais::ReponseFactice reponse{c.statut, {}, c.corps, c.type};
    // The wildcard lets one script answer whichever of the three calls the case makes.
    faux.scripter("POST", "/scrutins/s1/*", reponse);
    auto client = client_vote(faux.adresse());
    ASSERT_TRUE(client);
    EXPECT_EQ(resultat(appeler(*client, c.appel)), c.attendu);
}
INSTANTIATE_TEST_SUITE_P(Client, Reponses, ::testing::ValuesIn(cas_reponse),
                         [](const auto& info) { return std::string(info.param.nom); });

TEST(Client, serveur_absent_injoignable_sans_connexion) {
    std::string adresse;
    {
        essais::FauxVote faux;
        // The address is copied out so that it outlives the server: once the block ends, nothing
        // listens there any more.
        adresse = faux.adresse();
    }
    auto client = client_vote(adresse);
    ASSERT_TRUE(client);
    auto e = demander_etat(*client, "jt");
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().genre, ErreurVote::Genre::Injoignable);
    // No connection was made, so the request cannot have reached the server and may be sent again.
    EXPECT_FALSE(e.error().peut_avoir_abouti);
    EXPECT_TRUE(afficher(e.error()).starts_with("Le serveur de vote est injoignable : ")) << afficher(e.error());
}

TEST(Client, reponse_perdue_apres_connexion) {
    essais::FauxVote faux;
    // The connection is cut instead of answered, after the request could have been received.
    faux.scripter("POST", "/scrutins/s1/deposer/", essais::ReponseFactice::coupure());
    auto client = client_vote(faux.adresse());
    auto d = deposer(*client, "{}", "le-laissez-passer");
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().genre, ErreurVote::Genre::Injoignable);
    // Same genre as an absent server, but here the deposit may have been counted; this flag is
    // what tells the two apart.
    EXPECT_TRUE(d.error().peut_avoir_abouti);
    // The pass has a long, distinctive value so that finding it in the displayed text could not be
    // a coincidence.
    EXPECT_EQ(afficher(d.error()).find("le-laissez-passer"), std::string::npos);
}

// A body up to the bound is read; a longer one stops at once, the memory spared.
TEST(Client, corps_au_dela_de_la_borne_refuse) {
    // The bound itself is accepted and one byte more is refused. The last size, 2 to the power 40,
    // is 1 TiB: the test can finish just because the client stops reading early. The uint64_t
    // matters, since shifting a 32-bit int by 40 is undefined.
    const std::pair<std::uint64_t, const char*> cas[] = {
        {TAILLE_MAX_REPONSE_VOTE, "ok null"},
        {TAILLE_MAX_REPONSE_VOTE + 1, "Reponse Réponse inattendue du serveur de vote : réponse trop volumineuse (plus de 16 Mio)"},
        {std::uint64_t{1} << 40, "Reponse Réponse inattendue du serveur de vote : réponse trop volumineuse (plus de 16 Mio)"},
    };
    for (const auto& [taille, attendu] : cas) {
        essais::FauxVote faux;
        essais::ReponseFactice reponse;
        // Only a size is given, so the test never holds the large body in a string of its own.
        reponse.corps_genere = taille;
        faux.scripter("POST", "/scrutins/s1/etat/", reponse);
        EXPECT_EQ(resultat(appeler(*client_vote(faux.adresse()), Appel::Etat)), attendu) << taille;
    }
}

// Which failed deposits may still have been counted by the server.
TEST(Client, depot_peut_avoir_abouti_sauf_refus) {
    // The flag is true when the server failed (5xx, even with an `erreur` text) or when a success
    // cannot be read, as with a number where `numero` should be text: the ballot may already be
    // stored. It is false when the server clearly refused, by a 4xx status or by an `erreur` text
    // in a 200.
    const std::tuple<int, const char*, bool> cas[] = {
        {504, "<html>Gateway Time-out</html>", true},
        {500, R"({"erreur":"Erreur interne."})", true},
        {200, R"({"numero":5})", true},
        {409, R"({"erreur":"Déjà déposé."})", false},
        {403, "", false},
        {200, R"({"erreur":"Vote fermé."})", false},
    };
    for (const auto& [statut, corps, incertain] : cas) {
        essais::FauxVote faux;
        faux.scripter("POST", "/scrutins/s1/deposer/", essais::ReponseFactice::texte(statut, corps));
        auto d = deposer(*client_vote(faux.adresse()), "{}", "lp");
        ASSERT_FALSE(d) << corps;
        EXPECT_EQ(d.error().peut_avoir_abouti, incertain) << statut << " " << corps;
    }
}

TEST(Client, corps_tries_compacts_et_en_tetes) {
    essais::FauxVote faux;
    faux.ajouter_electeur({.jeton = "jt", .etat = {{"a", 1}}, .laissez_passer = "lp", .bulletin = {{"b", 2}}, .mode_audit = {}});
    auto client = client_vote(faux.adresse());
    ASSERT_TRUE(client);
    ASSERT_TRUE(demander_etat(*client, "jt"));
    ASSERT_TRUE(demander_code(*client, "jt"));
    // Blanks, tabs and line feeds around a typed code must be gone from the body checked below.
    auto v = verifier_code(*client, "jt", " \n123456\t ");
    ASSERT_FALSE(v);  // the ballot {"b":2} is not a Bulletin
    (void)deposer(*client, "{\"v\":1}", "lp");
    auto requetes = faux.requetes();
    // An ASSERT, because the loop indexes four entries and would read past the end of a shorter
    // list. The failed verification counts too: its request was sent before its reply was refused.
    ASSERT_EQ(requetes.size(), 4u);
    // Listed in the order of the calls above. Bodies are compared as text, so key order matters:
    // code comes before t, chiffre before laissez_passer. The encrypted ballot travels as a JSON
    // string with its quotes escaped, not as a nested object.
    const std::pair<const char*, const char*> attendu[] = {
        {"/scrutins/s1/etat/", R"({"t":"jt"})"},
        {"/scrutins/s1/code/", R"({"t":"jt"})"},
        {"/scrutins/s1/verifier/", R"({"code":"123456","t":"jt"})"},
        {"/scrutins/s1/deposer/", R"({"chiffre":"{\"v\":1}","laissez_passer":"lp"})"},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(requetes[i].methode, "POST");
        EXPECT_EQ(requetes[i].chemin, attendu[i].first);
        EXPECT_EQ(requetes[i].corps, attendu[i].second);
        EXPECT_EQ(requetes[i].en_tete("Content-Type"), "application/json");
        // An exact match: changing the version the client announces means changing this line too.
        EXPECT_EQ(requetes[i].en_tete("User-Agent"), "Quorvane/0.1.16");
        // The token and the pass travel in the body and must not appear in this header.
        EXPECT_FALSE(requetes[i].en_tete("Authorization"));
    }
}

}  // namespace
}  // namespace foliens::vote
