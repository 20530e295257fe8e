/*
 * Exercises a queue of intentions waiting to be sent, from the key each one gets to the merge that
 * follows a send pass. Noting an intention adds or replaces an entry under its key and gives it a
 * new version stamp; entries are then postponed, blocked, removed or preceded by others. The queue
 * is saved as JSON in .foliens/journal.json and read back under strict rules, with an unreadable
 * file set aside first. A send pass works on a copy: a snapshot is taken before it, and the merge
 * compares that snapshot with the live journal and the outcome of the pass, relying on the stamps
 * to see what changed meanwhile.
 */
#include <foliens/commun/horloge.hpp>
#include <foliens/essais/dossier_temporaire.hpp>
#include <foliens/journal/journal.hpp>
#include <foliens/essais/fichiers_essais.hpp>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace foliens::journal {
namespace {

// This is also the canonical spelling, lower case and without braces, that the reader produces
// from other forms of the same id.
constexpr const char* id_a = "123e4567-e89b-42d3-a456-426614174000";
constexpr const char* id_b = "00000000-0000-4000-8000-000000000002";

using essais::lire;
using essais::ecrire;

// Creations are keyed by kind and path, and a piece uses its own path rather than its page's.
// Deletions are keyed by id alone, so deleting a page and deleting a folder with the same id would
// share one key.
TEST(Journal, donne_a_chaque_intention_sa_cle) {
    EXPECT_EQ(cle_intention(IntentionPage{"F/S/P.md"}), "page:F/S/P.md");
    EXPECT_EQ(cle_intention(IntentionPiece{"F/S/_pièces/a.png", "F/S/P.md", id_a}), "piece:F/S/_pièces/a.png");
    EXPECT_EQ(cle_intention(IntentionFolien{"F", id_a}), "folien:F");
    EXPECT_EQ(cle_intention(IntentionGroupe{"F/G", id_a}), "groupe:F/G");
    EXPECT_EQ(cle_intention(IntentionSection{"F/S", id_a}), "section:F/S");
    EXPECT_EQ(cle_intention(IntentionSuppressionPage{id_a, "F/S/P.md"}), std::string("suppression:") + id_a);
    EXPECT_EQ(cle_intention(IntentionSuppressionDossier{"sections", id_a, "F/S"}),
              std::string("suppression:") + id_a);
}

// Member order, the absence of spaces and the explicit null for "erreur" are all part of the
// expected text. Stamps start at 1 and go up by one for each intention noted.
TEST(Journal, ecrit_la_forme_compacte_du_fichier) {
    Journal journal;
    noter_intention(journal, IntentionPage{"F/S/P.md"});
    noter_intention(journal, IntentionSuppressionDossier{"groupes", id_a, "F/G"});
    EXPECT_EQ(ecrire_entrees({}), "[]");
    EXPECT_EQ(ecrire_entrees(journal.entrees),
              "[{\"cle\":\"page:F/S/P.md\",\"intention\":{\"genre\":\"page\",\"chemin\":\"F/S/P.md\"},"
              "\"essais\":0,\"prochain\":0,\"erreur\":null,\"bloquee\":false,\"version\":1},"
              "{\"cle\":\"suppression:123e4567-e89b-42d3-a456-426614174000\",\"intention\":{\"genre\":"
              "\"suppression_dossier\",\"objet\":\"groupes\",\"id\":\"123e4567-e89b-42d3-a456-426614174000\","
              "\"chemin\":\"F/G\"},\"essais\":0,\"prochain\":0,\"erreur\":null,\"bloquee\":false,\"version\":2}]");
}

TEST(Journal, lit_le_fichier_selon_ses_regles) {
    // A valid entry made awkward: members out of order, unknown members at both levels, no
    // "erreur", and an id in upper case within braces.
    const std::string entree_ok =
        R"({"version":3,"bloquee":true,"prochain":7,"essais":2,"intention":{"id":"{123E4567-E89B-42D3-A456-426614174000}","chemin":"F","genre":"folien","autre":1},"cle":"folien:F","inconnu":[1]})";
    struct Cas {
        std::string nom;
        std::string texte;
        bool lisible;
    };
    // A missing version is accepted but a missing "bloquee" is not. Numbers are judged by their
    // form as well as their value: 1e3 is a whole number yet refused, and 4294967296 is the first
    // value past 32 unsigned bits. A byte order mark spoils an otherwise valid file. The piece
    // fails because it needs a second path besides "chemin" and "id".
    const std::vector<Cas> cas = {
        {"vide", "[]", true},
        {"espaces autour", " \t\r\n[] \n", true},
        {"membres dans le désordre", "[" + entree_ok + "]", true},
        {"sans version", R"([{"cle":"k","intention":{"genre":"page","chemin":"a"},"essais":0,"prochain":0,"bloquee":false}])", true},
        {"erreur nulle", R"([{"cle":"k","intention":{"genre":"page","chemin":"a"},"essais":0,"prochain":0,"erreur":null,"bloquee":false}])", true},
        {"sans bloquee", R"([{"cle":"k","intention":{"genre":"page","chemin":"a"},"essais":0,"prochain":0}])", false},
        {"deuxième tableau", "[][]", false},
        {"marque d'ordre", "\xEF\xBB\xBF[]", false},
        {"membre en double", R"([{"cle":"k","cle":"k","intention":{"genre":"page","chemin":"a"},"essais":0,"prochain":0,"bloquee":false}])", false},
        {"essais négatifs", R"([{"cle":"k","intention":{"genre":"page","chemin":"a"},"essais":-1,"prochain":0,"bloquee":false}])", false},
        {"essais trop grands", R"([{"cle":"k","intention":{"genre":"page","chemin":"a"},"essais":4294967296,"prochain":0,"bloquee":false}])", false},
        {"prochain à fraction", R"([{"cle":"k","intention":{"genre":"page","chemin":"a"},"essais":0,"prochain":1.5,"bloquee":false}])", false},
        {"prochain en exposant", R"([{"cle":"k","intention":{"genre":"page","chemin":"a"},"essais":0,"prochain":1e3,"bloquee":false}])", false},
        {"genre inconnu", R"([{"cle":"k","intention":{"genre":"note","chemin":"a"},"essais":0,"prochain":0,"bloquee":false}])", false},
        {"id invalide", R"([{"cle":"k","intention":{"genre":"folien","chemin":"a","id":"42"},"essais":0,"prochain":0,"bloquee":false}])", false},
        {"champ manquant", R"([{"cle":"k","intention":{"genre":"piece","chemin":"a","id":"123e4567-e89b-42d3-a456-426614174000"},"essais":0,"prochain":0,"bloquee":false}])", false},
        {"pas du JSON", "journal", false},
    };
    for (const auto& c : cas) EXPECT_EQ(lire_entrees(c.texte).has_value(), c.lisible) << c.nom;

    const auto lues = lire_entrees("[" + entree_ok + "]");
    ASSERT_TRUE(lues);
    // In order: key, intention, 2 tries, next time 7, no error, blocked, version 3. The missing
    // "erreur" reads the same as a null one.
    const Entree attendue{"folien:F", IntentionFolien{"F", id_a}, 2, 7, std::nullopt, true, 3};
    EXPECT_EQ(lues->front(), attendue);
    // Writing back normalises the entry: unknown members are dropped, the order is fixed, the id
    // loses its braces and "erreur" appears as null.
    EXPECT_EQ(ecrire_entrees(*lues),
              R"([{"cle":"folien:F","intention":{"genre":"folien","chemin":"F","id":"123e4567-e89b-42d3-a456-426614174000"},"essais":2,"prochain":7,"erreur":null,"bloquee":true,"version":3}])");
}

TEST(Journal, refuse_un_nom_en_double_jusque_dans_les_membres_inconnus) {
    // The intention object is left open here so that a case can add members to it before closing
    // it; the entry and the array are closed by each case too.
    const std::string debut = R"([{"cle":"k","intention":{"genre":"page","chemin":"a")";
    const std::string fin = R"(,"essais":0,"prochain":0,"bloquee":false)";
    // The same name in two sibling objects is no duplicate; the rule applies within one object.
    EXPECT_TRUE(lire_entrees(debut + "}" + fin + R"(,"x":[{"a":1},{"a":2}]}])"));
    EXPECT_FALSE(lire_entrees(debut + "}" + fin + R"(,"x":1,"x":2}])"));
    EXPECT_FALSE(lire_entrees(debut + "}" + fin + R"(,"x":{"a":1,"a":2}}])"));
    // Here the repeated name sits inside the intention itself, where it is refused although "y" is
    // unknown.
    EXPECT_FALSE(lire_entrees(debut + R"(,"y":0,"y":0})" + fin + "}]"));
}

TEST(Journal, cree_son_dossier_et_relit_ce_qu_il_a_ecrit) {
    essais::DossierTemporaire racine;
    Journal journal = charger_journal(racine.chemin());
    EXPECT_TRUE(journal.entrees.empty());
    // The quotes in the name have to survive escaping on the way out and parsing on the way in.
    noter_intention(journal, IntentionPage{"F/S/Réunion \"1\".md"});
    ASSERT_TRUE(enregistrer_journal(journal));
    EXPECT_EQ(charger_journal(racine.chemin()).entrees, journal.entrees);
    // The journal must be the sole entry in its folder, so a leftover temporary file would fail
    // this.
    for (const auto& entree : std::filesystem::directory_iterator(racine / ".foliens"))
        EXPECT_EQ(entree.path().filename(), "journal.json");
}

TEST(Journal, met_de_cote_un_fichier_illisible_au_lieu_de_l_ecraser) {
    essais::DossierTemporaire racine;
    const auto fichier = racine / ".foliens" / "journal.json";
    ecrire(fichier, "[{\"cle\": tronqué");
    Journal journal = charger_journal(racine.chemin());
    // An unreadable file does not fail the load: the journal starts out empty and its old content
    // is found again under another name.
    EXPECT_TRUE(journal.entrees.empty());
    noter_intention(journal, IntentionPage{"F/S/P.md"});
    ASSERT_TRUE(enregistrer_journal(journal));
    EXPECT_EQ(lire(racine / ".foliens" / "journal.illisible.json"), "[{\"cle\": tronqué");
    EXPECT_EQ(charger_journal(racine.chemin()).entrees.size(), 1u);

    // A second unreadable file does not replace the first one set aside.
    ecrire(fichier, "{}");
    (void)charger_journal(racine.chemin());
    // "{}" is valid JSON but not an array, so it counts as unreadable too. Numbering of later
    // files starts at (2), the first one having no number.
    EXPECT_EQ(lire(racine / ".foliens" / "journal.illisible (2).json"), "{}");
    EXPECT_EQ(lire(racine / ".foliens" / "journal.illisible.json"), "[{\"cle\": tronqué");
}

TEST(Journal, refuse_d_ecraser_un_fichier_illisible_qui_ne_peut_etre_ecarte) {
    essais::DossierTemporaire racine;
    const auto fichier = racine / ".foliens" / "journal.json";
    ecrire(fichier, "illisible");
    // Every name it could be set aside under is taken.
    ecrire(racine / ".foliens" / "journal.illisible.json", "ancien");
    // With the unnumbered name, this takes up 1000 names, and the load gives up after (1000).
    for (int n = 2; n <= 1000; ++n)
        ecrire(racine / ".foliens" / ("journal.illisible (" + std::to_string(n) + ").json"), "ancien");
    Journal journal = charger_journal(racine.chemin());
    // The flag records that the file on disk could not be moved away. While that remains so,
    // saving must fail rather than overwrite the only copy.
    EXPECT_TRUE(journal.fichier_protege);
    noter_intention(journal, IntentionPage{"a"});
    EXPECT_FALSE(enregistrer_journal(journal));
    EXPECT_EQ(lire(fichier), "illisible");
    std::filesystem::remove(racine / ".foliens" / "journal.illisible (1000).json");
    // The same journal object is saved again without reloading. The save itself tries once more to
    // set the old file aside, finds (1000) free, and then writes the intention noted in the
    // meantime.
    ASSERT_TRUE(enregistrer_journal(journal));
    EXPECT_EQ(lire(racine / ".foliens" / "journal.illisible (1000).json"), "illisible");
    EXPECT_EQ(charger_journal(racine.chemin()).entrees.size(), 1u);
}

TEST(Journal, remplace_en_place_et_annule_ce_qu_une_suppression_rend_caduc) {
    Journal journal;
    noter_intention(journal, IntentionPage{"F/S/A.md"});
    noter_intention(journal, IntentionSection{"F/S", id_b});
    noter_intention(journal, IntentionPage{"F/S/B.md"});
    // Blocking the entry first gives the next call something to clear: noting the page again must
    // reset both the block and the error.
    bloquer_entree(journal, "page:F/S/A.md", "refus");
    noter_intention(journal, IntentionPage{"F/S/A.md"});
    ASSERT_EQ(journal.entrees.size(), 3u);
    EXPECT_EQ(journal.entrees[0].cle, "page:F/S/A.md");
    // The first three notes took stamps 1 to 3, so the replacement takes 4 while keeping its place
    // at index 0.
    EXPECT_EQ(journal.entrees[0].version, 4u);
    EXPECT_FALSE(journal.entrees[0].bloquee);
    EXPECT_FALSE(journal.entrees[0].erreur);

    noter_intention(journal, IntentionSuppressionPage{id_a, "F/S/A.md"});
    noter_intention(journal, IntentionSuppressionDossier{"sections", id_b, "F/S"});
    std::vector<std::string> cles;
    for (const auto& e : journal.entrees) cles.push_back(e.cle);
    // Each deletion cancels the pending entry for its own object and goes to the end. The page
    // B.md stays, although it lies under the deleted section's path.
    EXPECT_EQ(cles, (std::vector<std::string>{"page:F/S/B.md", std::string("suppression:") + id_a,
                                               std::string("suppression:") + id_b}));
}

TEST(Journal, noter_plusieurs_intentions_revient_a_les_noter_une_a_une) {
    // The sequence makes intentions affect one another: A.md is noted twice, B.md is deleted and
    // then noted again, and section F/T is cancelled by its own deletion. A batch that handled
    // them out of order would end up different.
    const std::vector<Intention> suite = {
        IntentionPage{"F/S/A.md"},           IntentionSection{"F/T", id_b},   IntentionPage{"F/S/B.md"},
        IntentionPage{"F/S/A.md"},           IntentionSuppressionPage{id_a, "F/S/B.md"},
        IntentionPage{"F/S/B.md"},           IntentionSuppressionDossier{"sections", id_b, "F/T"},
        IntentionPage{"F/S/C.md"},           IntentionPiece{"F/S/_pièces/x.png", "F/S/C.md", id_a},
    };
    // From an empty journal, from one with entries (one of them blocked), and
    // from a file that holds a key twice.
    Journal garni;
    noter_intention(garni, IntentionPage{"F/S/C.md"});
    noter_intention(garni, IntentionGroupe{"F/T", id_a});
    bloquer_entree(garni, "page:F/S/C.md", "refus");
    // The counter is set apart from the stamps 1 and 2 held by the entries, so numbering on from
    // the entries would not match numbering on from the counter.
    garni.derniere_version = 40;
    Journal double_cle = garni;
    // Noting replaces an entry with the same key, so a duplicate has to be pushed by hand. Pushing
    // a vector's own element is allowed even if it reallocates.
    double_cle.entrees.push_back(double_cle.entrees[0]);
    for (const Journal& depart : {Journal{}, garni, double_cle}) {
        Journal un_a_un = depart;
        for (const auto& intention : suite) noter_intention(un_a_un, intention);
        Journal ensemble = depart;
        noter_intentions(ensemble, suite);
        // Whole journals are compared, not just their keys, and both are printed on failure.
        EXPECT_EQ(ensemble, un_a_un) << ecrire_entrees(ensemble.entrees) << "\n" << ecrire_entrees(un_a_un.entrees);
    }
}

TEST(Journal, ne_redonne_jamais_un_tampon_deja_donne) {
    // A send pass copies the journal; meanwhile the page is deleted (its entry
    // cancelled) and created again at the same path. The new entry must not
    // carry the stamp of the copy, or the merge would take it for untouched.
    Journal vivant;
    noter_intention(vivant, IntentionPage{"F/S/P.md"});
    const std::vector<Entree> avant = vivant.entrees;
    std::vector<Entree> apres;  // the pass sent the page

    // Clearing the entries leaves the counter alone, so the next stamp is 2 and not 1 again.
    vivant.entrees.clear();  // as a cancellation leaves it
    noter_intention(vivant, IntentionPage{"F/S/P.md"});
    EXPECT_GT(vivant.entrees[0].version, avant[0].version);
    // The outcome lacks the page, which would normally remove it from the live journal. The live
    // stamp 2 differs from the snapshot's 1, so the new entry stays.
    fusionner_journal(vivant, avant, apres);
    ASSERT_EQ(vivant.entrees.size(), 1u);
    EXPECT_EQ(vivant.entrees[0].cle, "page:F/S/P.md");

    Journal supprime;
    noter_intention(supprime, IntentionPage{"F/S/P.md"});
    const std::vector<Entree> copie = supprime.entrees;
    noter_intention(supprime, IntentionSuppressionPage{id_a, "F/S/P.md"});
    noter_intention(supprime, IntentionPage{"F/S/Q.md"});
    // The deletion cancels stamp 1 and takes 2, and page Q takes 3; the cancelled stamp is not
    // handed out again.
    for (const auto& e : supprime.entrees) EXPECT_GT(e.version, copie[0].version) << e.cle;
}

TEST(Journal, insere_les_prealables_devant_l_ancre) {
    Journal journal;
    noter_intention(journal, IntentionPage{"X"});
    noter_intention(journal, IntentionPage{"Y"});
    // X and Y hold stamps 1 and 2. The prerequisites go in before Y in the order given, with
    // stamps 3 and 4, making X, A, B, Y.
    EXPECT_EQ(inserer_avant(journal, "page:Y", {IntentionSection{"A", id_a}, IntentionGroupe{"B", id_b}}), 2u);
    // X already stands ahead of the anchor and Y is the anchor itself, so nothing moves and the
    // count is 0.
    EXPECT_EQ(inserer_avant(journal, "page:Y", {IntentionPage{"X"}, IntentionPage{"Y"}}), 0u);
    // Y exists but comes after X, so it is moved rather than duplicated, and the move counts as 1:
    // Y, X, A, B.
    EXPECT_EQ(inserer_avant(journal, "page:X", {IntentionPage{"Y"}}), 1u);
    // With no such anchor, the intention is appended at the end instead of being lost.
    EXPECT_EQ(inserer_avant(journal, "absente", {IntentionPage{"Z"}}), 1u);
    std::vector<std::string> cles;
    for (const auto& e : journal.entrees) cles.push_back(e.cle);
    EXPECT_EQ(cles, (std::vector<std::string>{"page:Y", "page:X", "section:A", "groupe:B", "page:Z"}));
    EXPECT_EQ(journal.entrees[2].version, 3u);
    EXPECT_EQ(journal.entrees[3].version, 4u);
}

TEST(Journal, reporte_selon_le_bareme_et_liste_les_dues) {
    // The clock is set in milliseconds while "prochain" is in seconds, hence 1'000'000'000 below.
    auto horloge = std::make_shared<commun::HorlogeManuelle>(1'000'000'000'000);
    commun::GardeHorloge garde(horloge);
    Journal journal;
    noter_intention(journal, IntentionPage{"A"});
    noter_intention(journal, IntentionPage{"B"});
    for (int i = 0; i < 6; ++i) reporter_entree(journal, "page:A", "réseau");
    EXPECT_EQ(journal.entrees[0].essais, 6u);
    // The wait depends on the number of tries: 5 seconds after the first, 15 after the second, 300
    // after the fourth and 900 after the sixth. It counts from the current time, which has not
    // moved here.
    EXPECT_EQ(journal.entrees[0].prochain, 1'000'000'000u + 900);
    bloquer_entree(journal, "page:B", "refus");
    // A is not due yet and B is blocked, so neither is listed. The pending count still includes A,
    // but not B.
    EXPECT_TRUE(cles_dues(journal).empty());
    EXPECT_EQ(compter_en_attente(journal), 1u);
    // Blocked entries are reported by path, "B", and not by key, "page:B".
    EXPECT_EQ(lister_bloquees(journal), (std::vector<std::pair<std::string, std::string>>{{"B", "refus"}}));
    // This brings the clock exactly to A's time, at which the entry is already due.
    horloge->avancer(std::chrono::seconds(900));
    EXPECT_EQ(cles_dues(journal), std::vector<std::string>{"page:A"});
    EXPECT_EQ(delai_report(1), 5u);
    EXPECT_EQ(delai_report(2), 15u);
    EXPECT_EQ(delai_report(4), 300u);
    EXPECT_EQ(json_etat_annonces(etat_annonces(journal)), R"({"en_attente":1,"bloquees":[["B","refus"]]})");
}

TEST(Journal, fusionne_sans_perdre_ce_qui_a_ete_note_pendant_l_envoi) {
    Journal vivant;
    noter_intention(vivant, IntentionPage{"envoyee"});
    noter_intention(vivant, IntentionPage{"reportee"});
    noter_intention(vivant, IntentionPage{"renotee"});
    const std::vector<Entree> avant = vivant.entrees;
    Journal copie = vivant;
    retirer_entree(copie, "page:envoyee");
    reporter_entree(copie, "page:reportee", "panne");
    retirer_entree(copie, "page:renotee");
    // The copy now holds section S and the postponed page, the outcome that the merge will carry
    // over.
    inserer_avant(copie, "page:reportee", {IntentionSection{"S", id_a}});
    // Noting this page again during the pass gives it a new stamp. The copy removed it, but what
    // it handled was the older request.
    noter_intention(vivant, IntentionPage{"renotee"});
    noter_intention(vivant, IntentionPage{"nouvelle"});
    fusionner_journal(vivant, avant, copie.entrees);
    std::vector<std::string> cles;
    for (const auto& e : vivant.entrees) cles.push_back(e.cle);
    // The sent page goes, S comes in at index 0, the postponed page takes over its error and try
    // count, and both notes made during the pass remain.
    EXPECT_EQ(cles, (std::vector<std::string>{"section:S", "page:reportee", "page:renotee", "page:nouvelle"}));
    EXPECT_EQ(vivant.entrees[1].erreur, "panne");
    EXPECT_EQ(vivant.entrees[1].essais, 1u);

    // Entries the pass added land at their index in its outcome, or at the
    // end of a shorter live journal; a key it added twice comes in once.
    Journal court;
    noter_intention(court, IntentionPage{"a"});
    const std::vector<Entree> depart = court.entrees;
    Journal passe = court;
    inserer_avant(passe, "page:a", {IntentionSection{"S0", id_a}});
    noter_intention(passe, IntentionPage{"b"});
    noter_intention(passe, IntentionPage{"c"});
    noter_intention(passe, IntentionSection{"S9", id_b});
    // The outcome is now S0, a, b, c, S9, S9.
    passe.entrees.push_back(passe.entrees.back());
    retirer_entree(court, "page:a");  // cancelled meanwhile: never restored
    // The snapshot knew "a", so its absence from the live journal means a cancellation, not an
    // entry to add. S0 goes to index 0; b, c and S9 have indexes past the end and are appended in
    // turn, the second S9 being skipped.
    fusionner_journal(court, depart, passe.entrees);
    cles.clear();
    for (const auto& e : court.entrees) cles.push_back(e.cle);
    EXPECT_EQ(cles, (std::vector<std::string>{"section:S0", "page:b", "page:c", "section:S9"}));
}

}  // namespace
}  // namespace foliens::journal
