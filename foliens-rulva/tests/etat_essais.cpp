// The state files of a synchronised folder, byte for byte, and the move journal's folding.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include <foliens/commun/fichiers.hpp>
#include <foliens/commun/hachage.hpp>
#include <foliens/essais/dossier_temporaire.hpp>
#include <foliens/rulva/etat.hpp>
#include <foliens/essais/fichiers_essais.hpp>
#include <foliens/essais/fifo.hpp>

namespace foliens::rulva {
namespace {

namespace fs = std::filesystem;

using essais::ecrire;
using essais::lire;

TEST(EtatFichier, vide_puis_ecrit_en_43_octets_sans_temporaire_restant) {
    essais::DossierTemporaire d;
    // The folder holds no state file yet: a first synchronisation is a success with an empty
    // state, not an error.
    auto vide = charger_etat(d.chemin());
    ASSERT_TRUE(vide);
    EXPECT_EQ(*vide, Etat{});
    Etat etat;
    // Nothing here creates `.foliens`, so the save has to make the folder itself.
    ASSERT_TRUE(enregistrer_etat(d.chemin(), etat));
    EXPECT_EQ(lire(d / ".foliens/etat.json"), R"({"version":1,"racine_etag":"","entrees":{}})");
    EXPECT_EQ(lire(d / ".foliens/etat.json").size(), 43u);
    // A single entry remains in the folder, so neither a temporary file nor any other helper file
    // may outlive the save.
    EXPECT_EQ(std::distance(fs::directory_iterator(d / ".foliens"), fs::directory_iterator()), 1);
}

TEST(EtatFichier, entrees_en_ordre_d_octets_et_relecture) {
    essais::DossierTemporaire d;
    Etat etat;
    etat.racine_etag = "r\"1";
    // The fields are, in order: dossier, etag, file_id, empreinte, taille, modifie_ns. A time
    // before 1970 is negative and must survive the round trip.
    etat.entrees["a"] = Base{false, "e", "7", std::string(64, 'f'), 3, -5};
    etat.entrees["B"] = Base{true, "", "", "", 0, 0};
    etat.entrees["\xC3\xA9"] = Base{false, "", "", "", 0, 1'700'000'000'000'000'000};
    ASSERT_TRUE(enregistrer_etat(d.chemin(), etat));
    // Paths are sorted by bytes, whatever the language: "B" is 0x42, "a" is 0x61 and "é" starts
    // with 0xC3. The accent is written as plain UTF-8, not as an escape.
    EXPECT_EQ(lire(d / ".foliens/etat.json"),
              R"({"version":1,"racine_etag":"r\"1","entrees":{"B":{"dossier":true,"etag":"","file_id":"","empreinte":"","taille":0,"modifie_ns":0},)"
              R"("a":{"dossier":false,"etag":"e","file_id":"7","empreinte":")" + std::string(64, 'f') +
                  R"(","taille":3,"modifie_ns":-5},"é":{"dossier":false,"etag":"","file_id":"","empreinte":"","taille":0,"modifie_ns":1700000000000000000}}})");
    EXPECT_EQ(charger_etat(d.chemin()).value(), etat);
    // Folders are not counted: of the three entries, "B" is one.
    EXPECT_EQ(compter_fichiers(etat), 2u);
}

struct CasIllisible {
    const char* nom;
    const char* texte;
    friend void PrintTo(const CasIllisible& c, std::ostream* os) { *os << c.nom; }
};
class EtatIllisible : public testing::TestWithParam<CasIllisible> {};
// Content that cannot be read counts as no state, exactly like a missing file, so the caller gets
// an empty state and no error.
TEST_P(EtatIllisible, se_lit_vide_sans_erreur) {
    essais::DossierTemporaire d;
    ecrire(d / ".foliens/etat.json", GetParam().texte);
    auto lu = charger_etat(d.chemin());
    ASSERT_TRUE(lu);
    EXPECT_EQ(*lu, Etat{});
}
// Each case breaks one rule: a version other than 1, a missing field in an entry, a repeated key,
// text after the closing brace, and bytes that are not JSON.
INSTANTIATE_TEST_SUITE_P(
    Cas, EtatIllisible,
    testing::Values(CasIllisible{"version_2", R"({"version":2,"racine_etag":"","entrees":{}})"},
                    CasIllisible{"sans_modifie_ns",
                                 R"({"version":1,"racine_etag":"","entrees":{"a":{"dossier":false,"etag":"","file_id":"","empreinte":"","taille":0}}})"},
                    CasIllisible{"cle_en_double", R"({"version":1,"version":1,"racine_etag":"","entrees":{}})"},
                    CasIllisible{"texte_apres", R"({"version":1,"racine_etag":"","entrees":{}} x)"},
                    CasIllisible{"pas_du_json", "\x01\x02"}),
    [](const auto& info) { return std::string(info.param.nom); });

// Unknown keys are skipped at both levels and the key order is free. Repetition is treated
// differently by level: a repeated path keeps its last entry, while a repeated field such as
// "version" makes the whole file unreadable.
TEST(EtatFichier, une_cle_en_plus_est_ignoree_et_un_chemin_en_double_garde_le_dernier) {
    essais::DossierTemporaire d;
    ecrire(d / ".foliens/etat.json",
           "{ \"entrees\": {\"a\":{\"dossier\":true,\"etag\":\"1\",\"file_id\":\"\",\"empreinte\":\"\",\"taille\":0,"
           "\"modifie_ns\":0,\"x\":1},\"a\":{\"dossier\":true,\"etag\":\"2\",\"file_id\":\"\",\"empreinte\":\"\","
           "\"taille\":0,\"modifie_ns\":0}}, \"autre\": [], \"racine_etag\": \"r\", \"version\": 1 }\n");
    auto lu = charger_etat(d.chemin());
    ASSERT_TRUE(lu);
    EXPECT_EQ(lu->racine_etag, "r");
    EXPECT_EQ(lu->entrees.at("a").etag, "2");
}

// Opening a FIFO for reading normally blocks until a writer appears, which would freeze the
// program; `revient_a_temps` checks that the call comes back. Unlike unreadable content, this is
// an error for the state.
TEST(EtatFichier, une_fifo_a_la_place_de_l_etat_ou_des_deplacements_est_refusee_sans_attendre) {
    essais::DossierTemporaire d;
    fs::create_directories(d / ".foliens");
    const auto fifo = d / ".foliens/etat.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Starts as a success, so the failure seen below can only come from the call.
    ResultatRulva<Etat> lu = Etat{};
    ASSERT_TRUE(essais::revient_a_temps(fifo, [&] { lu = charger_etat(d.chemin()); }));
    ASSERT_FALSE(lu);
    EXPECT_EQ(lu.error().genre, ErreurRulva::Genre::Local);
    EXPECT_EQ(lu.error().texte, fifo.string());
    // The move journal beside it likewise.
    const auto deplacements = d / ".foliens/deplacements.json";
    ASSERT_EQ(::mkfifo(deplacements.c_str(), 0600), 0);
    // Starts with one element, so that the empty list below proves the call replaced it. The
    // journal's reader returns a plain list and has no way to report an error.
    std::vector<Deplacement> liste{Deplacement{}};
    ASSERT_TRUE(essais::revient_a_temps(deplacements, [&] { liste = lire_deplacements(d.chemin()); }));
    EXPECT_TRUE(liste.empty());
}

// A file system whose every file creation fails, as a read-only folder would.
struct SystemeLectureSeule : commun::SystemeFichiers {
    int ouvrir(const char* chemin, int drapeaux, mode_t mode) override {
        // Only creations fail; opens of existing files go through to the real system, so reads
        // still work. `errno` is set as `open` would set it, because callers take the cause from
        // there.
        if (drapeaux & O_CREAT) {
            errno = EACCES;
            return -1;
        }
        return commun::SystemeFichiers::ouvrir(chemin, drapeaux, mode);
    }
};

TEST(EtatFichier, un_echec_d_ecriture_garde_l_ancien_fichier) {
    essais::DossierTemporaire d;
    Etat etat;
    ASSERT_TRUE(enregistrer_etat(d.chemin(), etat));
    etat.racine_etag = "neuf";
    SystemeLectureSeule systeme;
    // The error names the final file, whatever file the write was creating when it failed, and the
    // earlier state can still be read afterwards with its empty tag.
    auto echec = enregistrer_etat(d.chemin(), etat, &systeme);
    ASSERT_FALSE(echec);
    EXPECT_EQ(echec.error().genre, ErreurRulva::Genre::Local);
    EXPECT_EQ(echec.error().texte, (d / ".foliens/etat.json").string());
    EXPECT_EQ(charger_etat(d.chemin())->racine_etag, "");
}

// `n` entries whose names and tags need escapes, one in 50 a folder.
Etat etat_echappe(int n) {
    Etat etat;
    etat.racine_etag = "r\"\\1";
    // All values follow from `i`, so two calls give equal states. For i = 50 the entry is a folder
    // under "dossier 1", with tag W/"t50", file_id "350", a fingerprint of 64 times "c", a size of
    // 50000 and a time of 50000000350; multiples of 3 get negative or zero times.
    for (int i = 0; i < n; ++i)
        etat.entrees.emplace("dossier " + std::to_string(i % 7) + "/\xC3\xA9t\xC3\xA9 \"" + std::to_string(i) + "\".md",
                             Base{i % 50 == 0, "W/\"t" + std::to_string(i) + "\"", std::to_string(i * 7),
                                  std::string(64, 'a' + static_cast<char>(i % 6)), static_cast<std::uint64_t>(i) * 1000,
                                  i % 3 == 0 ? -i : i * 1'000'000'007LL});
    return etat;
}

// ---- the move journal ------------------------------------------------------------------

TEST(EtatFichier, l_etat_ecrit_par_morceaux_est_celui_du_texte_entier_et_un_etat_inchange_n_est_pas_reecrit) {
    essais::DossierTemporaire d;
    // Well beyond one piece of 64 KiB.
    Etat etat = etat_echappe(3000);
    // An empty fingerprint means no stored state is known, so the file is written.
    ASSERT_TRUE(enregistrer_etat_si_change(d.chemin(), etat, ""));
    // The whole text, as `enregistrer_etat` writes it.
    essais::DossierTemporaire d2;
    // Builds the reference text in a second folder, so that the file under test is not touched by
    // the comparison.
    auto entier_de = [&](Etat e) {
        EXPECT_TRUE(enregistrer_etat(d2.chemin(), e));
        return lire(d2 / ".foliens/etat.json");
    };
    const std::string entier = entier_de(etat);
    // More than 196608 bytes, so the text crosses several piece boundaries and an escape or a
    // number may fall across one.
    ASSERT_GT(entier.size(), 3u * 64 * 1024);
    EXPECT_EQ(lire(d / ".foliens/etat.json"), entier);
    std::string empreinte;
    // The second argument receives the fingerprint of the bytes read, which is what the
    // conditional save later compares with.
    auto relu = charger_etat(d.chemin(), &empreinte);
    ASSERT_TRUE(relu);
    EXPECT_EQ(*relu, etat);
    // Unchanged: not written again (a mark put in its place stays).
    ecrire(d / ".foliens/etat.json", "marque");
    // The decision rests on the fingerprint passed in, not on the file now on disk: that is why
    // the mark survives.
    ASSERT_TRUE(enregistrer_etat_si_change(d.chemin(), etat, empreinte));
    EXPECT_EQ(lire(d / ".foliens/etat.json"), "marque");
    // Changed: written.
    etat.entrees.begin()->second.etag = "autre";
    // The fingerprint is still the old one, and one changed tag among 3000 entries is enough to
    // differ from it.
    ASSERT_TRUE(enregistrer_etat_si_change(d.chemin(), etat, empreinte));
    EXPECT_EQ(lire(d / ".foliens/etat.json"), entier_de(etat));
}

// The state is read as it comes, piece by piece: a file cut short anywhere
// (a disk that filled, a copy stopped) reads as no state at all, never as the
// entries before the cut; the same state written with white space between
// its tokens reads the same; the fingerprint is that of the bytes read.
TEST(EtatFichier, un_etat_coupe_n_importe_ou_se_lit_vide_et_les_blancs_ne_changent_rien) {
    essais::DossierTemporaire d;
    Etat etat = etat_echappe(40);
    ASSERT_TRUE(enregistrer_etat(d.chemin(), etat));
    const std::string texte = lire(d / ".foliens/etat.json");
    // Writes the bytes as the state file and reads them back. A cut file must still be a
    // successful read, so an error is a test failure here too.
    auto lu_de = [&](const std::string& octets, std::string& empreinte) {
        ecrire(d / ".foliens/etat.json", octets);
        auto lu = charger_etat(d.chemin(), &empreinte);
        EXPECT_TRUE(lu);
        return lu ? *lu : Etat{};
    };
    std::string empreinte;
    // Every cut in the head and the tail, one in 13 between (inside texts,
    // escapes, numbers and between entries).
    for (std::size_t coupe = 0; coupe < texte.size(); coupe += coupe < 160 || coupe + 160 > texte.size() ? 1 : 13) {
        ASSERT_EQ(lu_de(texte.substr(0, coupe), empreinte), Etat{}) << "coupé à " << coupe;
        // No fingerprint is given for a cut file, so a save that follows with it will write, as
        // for a first save.
        ASSERT_EQ(empreinte, "") << "coupé à " << coupe;
    }
    // White space after every ',' and ':' outside the texts, and around the whole.
    std::string espace = " \n";
    // `dans_texte` flips at each quote, so that commas and colons inside names are left alone.
    for (std::size_t i = 0, dans_texte = 0; i < texte.size(); ++i) {
        const char c = texte[i];
        espace += c;
        // An escaped character is copied together with its backslash. Otherwise the `\"` in a file
        // name would be taken for the end of the text and blanks would land inside it.
        if (dans_texte && c == '\\') espace += texte[++i];
        else if (c == '"') dans_texte = !dans_texte;
        else if (!dans_texte && (c == ',' || c == ':')) espace += "\t ";
    }
    espace += "\r\n";
    for (const std::string& variante : {texte, espace, texte + "\n"}) {
        EXPECT_EQ(lu_de(variante, empreinte), etat);
        // The three variants give the same state but different fingerprints, since the hash covers
        // the blanks too.
        EXPECT_EQ(empreinte, commun::sha256_hex(variante));
    }
    // A path written twice: the last one stands.
    const std::string base = R"({"dossier":false,"etag":"E","file_id":"","empreinte":"","taille":0,"modifie_ns":0})";
    auto double_ = R"({"version":1,"racine_etag":"","entrees":{"a":)" + base + R"(,"a":)" + base + "}}";
    // Searching from the end changes the tag of the second "a" only, so the result tells which of
    // the two was kept.
    double_.replace(double_.rfind("\"E\""), 3, "\"F\"");
    EXPECT_EQ(lu_de(double_, empreinte).entrees.at("a").etag, "F");
}

using Liste = std::vector<Deplacement>;

// The journal holds net moves: a to b followed by b to c becomes a to c. When c then goes back to
// a, the pair would lead from a path to itself, so it is dropped, and a journal left empty is
// removed from the disk.
TEST(Deplacements, les_chaines_se_replient_et_un_retour_efface_le_fichier) {
    essais::DossierTemporaire d;
    EXPECT_TRUE(lire_deplacements(d.chemin()).empty());
    ASSERT_TRUE(noter_deplacement(d.chemin(), "a/x.md", "b/x.md"));
    EXPECT_EQ(lire(d / ".foliens/deplacements.json"), R"([{"de":"a/x.md","vers":"b/x.md"}])");
    ASSERT_TRUE(noter_deplacement(d.chemin(), "b/x.md", "c/x.md"));
    EXPECT_EQ(lire_deplacements(d.chemin()), (Liste{{"a/x.md", "c/x.md"}}));
    ASSERT_TRUE(noter_deplacement(d.chemin(), "c/x.md", "a/x.md"));
    EXPECT_TRUE(lire_deplacements(d.chemin()).empty());
    EXPECT_FALSE(fs::exists(d / ".foliens/deplacements.json"));
}

TEST(Deplacements, un_dossier_deplace_emporte_les_deplacements_de_son_contenu) {
    essais::DossierTemporaire d;
    ASSERT_TRUE(noter_deplacement(d.chemin(), "a/p.md", "b/p.md"));
    // Moving folder b rewrites the recorded target b/p.md to c/p.md and then adds the folder's own
    // move, so both entries lead to where things are now.
    ASSERT_TRUE(noter_deplacement(d.chemin(), "b", "c"));
    EXPECT_EQ(lire_deplacements(d.chemin()), (Liste{{"a/p.md", "c/p.md"}, {"b", "c"}}));
    // Outer slashes are dropped and the letter followed by a combining accent is stored in
    // composed form, so one path cannot appear under two spellings.
    ASSERT_TRUE(noter_deplacement(d.chemin(), "/x/", "/e\xCC\x81/"));
    EXPECT_EQ(lire_deplacements(d.chemin()).back(), (Deplacement{"x", "\xC3\xA9"}));
    // A move is removed when both its ends match. The first pair has another target and stays,
    // which protects a move that was folded further after the caller read the list.
    retirer_deplacements(d.chemin(), {{"a/p.md", "autre"}, {"b", "c"}});
    EXPECT_EQ(lire_deplacements(d.chemin()), (Liste{{"a/p.md", "c/p.md"}, {"x", "\xC3\xA9"}}));
}

TEST(Deplacements, un_dossier_en_lecture_seule_rend_l_erreur_et_garde_le_journal) {
    essais::DossierTemporaire d;
    ASSERT_TRUE(noter_deplacement(d.chemin(), "a", "b"));
    SystemeLectureSeule systeme;
    // The system error number is kept in the result, and the failed write leaves the journal with
    // its earlier move.
    auto echec = noter_deplacement(d.chemin(), "c", "d", &systeme);
    ASSERT_FALSE(echec);
    EXPECT_EQ(echec.error().numero, EACCES);
    EXPECT_EQ(lire_deplacements(d.chemin()), (Liste{{"a", "b"}}));
}

TEST(Deplacements, un_journal_illisible_est_remplace_par_le_nouveau_deplacement) {
    essais::DossierTemporaire d;
    // The key `de` appears twice, so the journal reads as empty; the next move noted then starts a
    // new one instead of failing.
    ecrire(d / ".foliens/deplacements.json", R"([{"de":"a","de":"b","vers":"c"}])");
    EXPECT_TRUE(lire_deplacements(d.chemin()).empty());
    ASSERT_TRUE(noter_deplacement(d.chemin(), "x", "y"));
    EXPECT_EQ(lire_deplacements(d.chemin()), (Liste{{"x", "y"}}));
}

// Noting and removing each read the journal, change it and write it back. If two such rounds could
// overlap, the later write would undo the earlier one, leaving a removed move in place or losing a
// new one.
TEST(Deplacements, noter_et_retirer_en_meme_temps_ne_perdent_rien) {
    essais::DossierTemporaire d;
    Liste faits;
    for (int i = 0; i < 50; ++i) faits.push_back({"avant" + std::to_string(i), "apres" + std::to_string(i)});
    ASSERT_TRUE(ecrire_deplacements(d.chemin(), faits));
    std::thread retrait([&] {
        // One move per call, which gives 50 separate rewrites to collide with the 50 made by the
        // main thread.
        for (const auto& f : faits) retirer_deplacements(d.chemin(), {f});
    });
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(noter_deplacement(d.chemin(), "n" + std::to_string(i), "m" + std::to_string(i)));
    // The journal is read after both threads have finished, so the counts below are final.
    retrait.join();
    auto reste = lire_deplacements(d.chemin());
    ASSERT_EQ(reste.size(), 50u);
    // The order is checked too: moves stay in the order they were noted, whatever was removed
    // around them.
    for (int i = 0; i < 50; ++i) EXPECT_EQ(reste[i], (Deplacement{"n" + std::to_string(i), "m" + std::to_string(i)}));
}

}  // namespace
}  // namespace foliens::rulva
