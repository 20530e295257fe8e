// The refresh of one notebook's server index.

#include <gtest/gtest.h>

#include <fstream>

#include <foliens/essais/dossier_temporaire.hpp>
#include <foliens/journal/envoi.hpp>

namespace foliens::journal {
namespace {

namespace fs = std::filesystem;

// Checks that the refresh picks the right notebook in the server's list, tells whether its folders
// changed, and keeps the old index when the answer fails. Each test sets the answer of a fake
// client, calls the refresh through the fixture and compares the result as text. The client also
// records its requests, which shows when none was sent. The index stays in the fixture's temporary
// folder for the whole test, so the order of the calls matters: each answer is compared with what
// an earlier call stored.
constexpr const char* ID_A = "00000000-0000-4000-8000-00000000000a";
constexpr const char* ID_B = "00000000-0000-4000-8000-00000000000b";

// Answers the tree GET with `arbre`, or with `echec`.
class ClientArbre : public ClientEnvoi {
public:
    bool est_connecte() override { return true; }
    std::expected<std::string, ErreurDistante> requete_ostrel(std::string_view methode, std::string_view chemin,
                                                              std::optional<std::string>) override {
        // Recorded before the choice of the answer, so a request that fails is counted too.
        requetes.push_back(std::string(methode) + " " + std::string(chemin));
        if (echec)
            return std::unexpected(*echec);
        return arbre;
    }
    ErreurDistante reponse_illisible(std::string_view message, std::string_view) override {
        // The fixed prefix lets a test recognise a failure that went through this method rather
        // than one returned by the request.
        return {ErreurDistante::Genre::Reponse, 0, {}, "réponse inattendue de QuorvaneWeb : " + std::string(message)};
    }
    std::vector<std::string> requetes;
    std::string arbre;
    std::optional<ErreurDistante> echec;
};

// The sections are pasted in as they are: an empty string gives an empty list, and a caller with
// several must add the commas.
std::string arbre_avec(std::string sections) {
    return std::string(R"({"folien":{"id":")") + ID_A +
           R"(","nom":"Réunions","espace":"","verse":false,"peut_modifier":true,"rulva_chemin":"Mon espace/Foliens/Réunions"},"groupes":[],"sections":[)" +
           sections + R"(],"pages":[],"pieces":[],"curseur":"c"})";
}

// The path goes in without escaping, so it must hold no quote or backslash. All sections share one
// id; tests vary the path and the position.
std::string section(std::string chemin, int position) {
    return std::string(R"({"id":")") + ID_B + R"(","nom":"s","position":)" + std::to_string(position) +
           R"(,"rulva_chemin":")" + chemin + "\"}";
}

FolienServeur folien(std::string id, std::string chemin) {
    FolienServeur f;
    f.id = std::move(id);
    f.rulva_chemin = std::move(chemin);
    return f;
}

// "vrai", "faux", "non listé" or the failure text.
std::string issue(const std::expected<std::optional<bool>, std::string>& resultat) {
    // Unwraps from the outside in: the failure, then the missing value, then the boolean. Testing
    // only the optional would turn a "faux" into a "vrai".
    if (!resultat)
        return resultat.error();
    if (!*resultat)
        return "non listé";
    return **resultat ? "vrai" : "faux";
}

class Rafraichissement : public ::testing::Test {
protected:
    std::string lire(std::string_view distante, std::string_view nom,
                                                         std::vector<FolienServeur> liste) {
        return issue(lire_arbre(client, racine.chemin(), distante, nom, liste));
    }
    essais::DossierTemporaire racine;
    ClientArbre client;
};

TEST_F(Rafraichissement, trouve_le_folien_par_son_chemin_normalise) {
    client.arbre = arbre_avec("");
    // Both entries name the same folder once normalised: the first spells "é" as "e" plus a
    // combining accent and ends with a slash. The request must carry ID_A, so the first match in
    // the list wins.
    const std::vector<FolienServeur> liste = {folien(ID_A, "Mon espace/Foliens/Re\xCC\x81unions/"),
                                              folien(ID_B, "Mon espace/Foliens/Réunions")};
    EXPECT_EQ(lire("/Mon espace/Foliens/", "Réunions", liste), "vrai");
    EXPECT_EQ(client.requetes, (std::vector<std::string>{std::string("GET foliens/") + ID_A + "/arbre"}));
    // Near misses: another letter case, no parent folder, and a name that reaches below the
    // notebook.
    for (auto [distante, nom] : {std::pair{"Mon espace/Foliens", "réunions"}, {"", "Réunions"},
                                 {"Mon espace", "Foliens/Réunions/x"}})
        EXPECT_EQ(lire(distante, nom, liste), "non listé") << distante << " " << nom;
    EXPECT_EQ(lire("Mon espace/Foliens", "Réunions", {}), "non listé");
    // Still the single request of the first call: a notebook that is not listed is answered
    // without asking the server.
    EXPECT_EQ(client.requetes.size(), 1u);
}

TEST_F(Rafraichissement, ne_signale_un_changement_que_pour_les_dossiers_connus) {
    const std::vector<FolienServeur> liste = {folien(ID_A, "Mon espace/Foliens/Réunions")};
    client.arbre = arbre_avec(section("Mon espace/Foliens/Réunions/Comités", 1));
    // No index exists yet, so the first refresh counts as a change; the same tree read again does
    // not.
    EXPECT_EQ(lire("Mon espace/Foliens", "Réunions", liste), "vrai");
    EXPECT_EQ(lire("Mon espace/Foliens", "Réunions", liste), "faux");
    // A folder outside the base does not count.
    client.arbre = arbre_avec(section("Mon espace/Foliens/Réunions/Comités", 1) + "," +
                              section("Ailleurs/X", 4));
    EXPECT_EQ(lire("Mon espace/Foliens", "Réunions", liste), "faux");
    // Same path and same id, but the position goes from 1 to 2: that alone is a change.
    client.arbre = arbre_avec(section("Mon espace/Foliens/Réunions/Comités", 2));
    EXPECT_EQ(lire("Mon espace/Foliens", "Réunions", liste), "vrai");
}

TEST_F(Rafraichissement, un_echec_laisse_l_index_en_place) {
    const std::vector<FolienServeur> liste = {folien(ID_A, "Mon espace/Foliens/Réunions")};
    client.arbre = arbre_avec(section("Mon espace/Foliens/Réunions/Comités", 1));
    ASSERT_EQ(lire("Mon espace/Foliens", "Réunions", liste), "vrai");
    auto fichier = chemin_index(racine.chemin(), "Réunions");
    std::ifstream flux(fichier, std::ios::binary);
    // The raw bytes are kept, so the final comparison would catch even a rewrite with the same
    // meaning.
    std::string avant{std::istreambuf_iterator<char>(flux), {}};

    // Valid JSON that lacks the expected fields: the failure comes from the content, not from the
    // syntax.
    client.arbre = R"({"folien":{}})";
    auto illisible = lire("Mon espace/Foliens", "Réunions", liste);
    EXPECT_TRUE(illisible.starts_with("réponse inattendue de QuorvaneWeb : ")) << illisible;
    // Takes precedence over the unreadable tree still set in the client; its message must come
    // back unchanged.
    client.echec = ErreurDistante{ErreurDistante::Genre::Serveur, 503, "X", "Indisponible (X, 503)"};
    EXPECT_EQ(lire("Mon espace/Foliens", "Réunions", liste), "Indisponible (X, 503)");

    std::ifstream relu(fichier, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(relu), {}), avant);
}

}  // namespace
}  // namespace foliens::journal
