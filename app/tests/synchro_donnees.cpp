// The synchronised union data at rest: the merge of one page into the kind
// files and the progress record, the readers' tolerance, the erase, and the
// commands that read the copy through the dispatcher.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <random>

#include <foliens/app/synchro.hpp>
#include <foliens/commun/fichiers.hpp>
#include <foliens/essais/dossier_temporaire.hpp>
#include <foliens/essais/fifo.hpp>
#include <foliens/essais/fichiers_essais.hpp>

#include "envois_banc.hpp"

namespace foliens::app {
namespace {

using nlohmann::json;

using essais::lire;

// One row of the merge table: the folder before, the page, and the folder after. File contents are
// held as text inside JSON, so a row can start from files that are not valid JSON and can pin the
// exact bytes written. The test seeds the folder from `avant`, merges `reponse` once, then
// compares the answered kinds, each file named in `apres`, and the progress record.
struct CasFusion {
    const char* nom;
    const char* avant;     // {kind: file text} written first
    const char* reponse;   // the page
    // True for a page that stands for the whole data set: kinds that held objects and are not in
    // the page are emptied, and `visibles_ms` takes the merge time even without a `visibles`
    // member.
    bool complete;
    // Compared as a JSON array, so order counts: the kinds come in alphabetical order.
    const char* changes;   // answered kinds
    const char* apres;     // {kind: expected file text}, "<absent>" for no file
    const char* avancement;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name; without
// it, a failure would show the raw bytes of the struct's pointers.
void PrintTo(const CasFusion& cas, std::ostream* os) { *os << cas.nom; }

class Fusion : public ::testing::TestWithParam<CasFusion> {};

TEST_P(Fusion, ecrit_les_fichiers_octet_pour_octet) {
    const auto& cas = GetParam();
    essais::DossierTemporaire dossier("synchro");
    auto avant = json::parse(cas.avant);
    for (const auto& [genre, texte] : avant.items()) {
        std::filesystem::create_directories(dossier.chemin());
        ASSERT_TRUE(commun::ecrire_atomiquement(dossier / genre, texte.get<std::string>()));
    }
    // 77 is the merge time. It must come back as `quand_ms` in every row, but as `visibles_ms`
    // only when the page is complete or carries `visibles`; otherwise the earlier value stays,
    // like the 4 in the tombstone row.
    auto changes = fusionner_changements(dossier.chemin(), json::parse(cas.reponse), cas.complete, 77);
    ASSERT_TRUE(changes) << changes.error();
    EXPECT_EQ(json(*changes), json::parse(cas.changes));
    auto apres = json::parse(cas.apres);
    for (const auto& [nom, texte] : apres.items())
        EXPECT_EQ(lire(dossier / nom), texte.get<std::string>()) << nom;
    // A page without `curseur` keeps the saved cursor (c0 in the tombstone row), and an unreadable
    // record counts as an empty one.
    EXPECT_EQ(lire(dossier / "avancement.json"), cas.avancement);
    // Only the targets remain: every temporary went away.
    for (const auto& entree : std::filesystem::directory_iterator(dossier.chemin()))
        EXPECT_EQ(entree.path().extension(), ".json") << entree.path();
}

// What the rows pin down: entries without a string id are skipped, and so is the unknown kind
// "Griefs". A file that is not an object, such as [1], counts as holding nothing and is left
// untouched. A tombstone with a known type deletes in that kind only; one with no type, or an
// unknown one, deletes in every kind, which is why "a" leaves both griefs and taches. `visibles`
// only removes: "c" is listed but never created, and a kind missing from it stays as it is.
INSTANTIATE_TEST_SUITE_P(
    Pages, Fusion,
    ::testing::Values(
        CasFusion{"premiere_page_complete_vide_les_genres_qui_avaient_des_objets",
                  R"({"seances.json":"{\"s1\":{\"id\":\"s1\"}}","griefs.json":"[1]"})",
                  R"({"objets":{"taches":[{"id":"t2","b":1,"a":2},{"id":"t1"},{"id":3},"x"],"Griefs":[{"id":"g"}]},)"
                  R"("curseur":"c1"})",
                  true, R"(["seances","taches"])",
                  R"({"seances.json":"{}","taches.json":"{\"t1\":{\"id\":\"t1\"},\"t2\":{\"a\":2,\"b\":1,\"id\":\"t2\"}}",)"
                  R"("griefs.json":"[1]","echeances.json":"<absent>"})",
                  R"({"curseur":"c1","quand_ms":77,"visibles_ms":77})"},
        CasFusion{"pierres_tombales_avec_et_sans_type",
                  R"({"griefs.json":"{\"a\":{\"id\":\"a\"},\"b\":{\"id\":\"b\"}}","taches.json":"{\"a\":{\"id\":\"a\"}}",)"
                  R"("avancement.json":"{\"curseur\":\"c0\",\"quand_ms\":5,\"visibles_ms\":4}"})",
                  R"({"pierres_tombales":[{"id":"a","type":"taches"},{"id":"b"},{"id":"a","type":"inconnu"},)"
                  R"({"id":7},{"type":"griefs"}]})",
                  false, R"(["griefs","taches"])", R"({"griefs.json":"{}","taches.json":"{}"})",
                  R"({"curseur":"c0","quand_ms":77,"visibles_ms":4})"},
        CasFusion{"une_suppression_l_emporte_sur_un_ajout_de_la_meme_page",
                  R"({})", R"({"objets":{"griefs":[{"id":"a","v":1},{"id":"a","v":2}]},"pierres_tombales":[{"id":"a"}]})",
                  false, R"(["griefs"])", R"({"griefs.json":"{}"})",
                  R"({"curseur":null,"quand_ms":77,"visibles_ms":null})"},
        CasFusion{"visibles_filtre_et_date_le_controle",
                  R"({"taches.json":"{\"a\":{\"id\":\"a\"}}","griefs.json":"{\"a\":{\"id\":\"a\"},\"b\":{\"id\":\"b\"}}"})",
                  R"({"visibles":{"taches":[],"griefs":["a",{"id":"c"},4],"seances":[]},"curseur":"c2"})", false,
                  R"(["griefs","taches"])", R"({"taches.json":"{}","griefs.json":"{\"a\":{\"id\":\"a\"}}"})",
                  R"({"curseur":"c2","quand_ms":77,"visibles_ms":77})"},
        CasFusion{"visibles_vide_ne_change_rien_mais_date_le_controle", R"({})", R"({"visibles":{}})", false,
                  R"([])", R"({})", R"({"curseur":null,"quand_ms":77,"visibles_ms":77})"},
        CasFusion{"une_reponse_sans_membre_ne_change_que_la_date", R"({"avancement.json":"pas du json"})", R"({})",
                  false, R"([])", R"({})", R"({"curseur":null,"quand_ms":77,"visibles_ms":null})"}),
    [](const auto& info) { return std::string(info.param.nom); });

// Any damaged file reads as empty rather than as an error, and the counter must agree with the
// reader on each text, since one feeds the displayed totals and the other the lists.
TEST(DonneesSynchro, les_lecteurs_tolerent_tout_et_comptent_zero) {
    essais::DossierTemporaire dossier("synchro");
    // Only one kind of tail is tolerated: a quote straight after the closing brace, as an
    // interrupted append leaves it. So {"a":1}"b" still counts 1, while a tail starting with a
    // comma or with other text makes the whole file count 0.
    const std::vector<std::pair<std::string, std::size_t>> cas = {
        {"[1,2]", 0}, {"{\"a\":1", 0}, {"{\"a\":{},\"b\":2} x", 0}, {" {\"b\":{\"id\":\"b\"}, \"a\":{\"x\":[1]}} ", 2},
        {"", 0}, {"\"texte\"", 0},
        // An append cut short: the object before the new members is read.
        {R"({"a":{"id":"a","t":"}\"{"}}"b":{"id":"b","t":"x)", 1}, {R"({"a":1}"b")", 1}, {R"({"a":1},"b":2})", 0},
        // Nested deeper than any page the client takes: no file of this program.
        {"{\"a\":" + std::string(100'000, '[') + std::string(100'000, ']') + "}", 0},
    };
    for (const auto& [texte, nombre] : cas) {
        ASSERT_TRUE(commun::ecrire_atomiquement(dossier / "griefs.json", texte));
        EXPECT_EQ(compter_cache_synchro(dossier.chemin(), "griefs"), nombre) << texte;
        EXPECT_EQ(lire_cache_synchro(dossier.chemin(), "griefs").size(), nombre) << texte;
    }
    // No taches.json was written: a missing file counts zero as well.
    EXPECT_EQ(compter_cache_synchro(dossier.chemin(), "taches"), 0u);
    // Expected fields are in the order cursor, `quand_ms`, `visibles_ms`. Each is read on its own:
    // a missing, null or negative one becomes nullopt without discarding the others, and unknown
    // members are ignored.
    const std::vector<std::pair<std::string, Avancement>> avancements = {
        {R"({"curseur":"x"})", {"x", std::nullopt, std::nullopt}},
        {R"({"curseur":null,"quand_ms":3,"autre":true})", {std::nullopt, 3, std::nullopt}},
        {R"({"quand_ms":-1})", {}},
        {"pas du json", {}},
    };
    for (const auto& [texte, attendu] : avancements) {
        ASSERT_TRUE(commun::ecrire_atomiquement(dossier / "avancement.json", texte));
        EXPECT_EQ(lire_avancement(dossier.chemin()), attendu) << texte;
    }
}

TEST(DonneesSynchro, un_fichier_qui_n_est_pas_ordinaire_se_lit_vide_sans_attendre) {
    // `synchro_etat` and `synchro_lire` read these on the main thread.
    essais::DossierTemporaire dossier("synchro");
    // Opening a FIFO for reading blocks until a writer appears, and none does here, so a reader
    // that simply opened the path would hang.
    ASSERT_TRUE(essais::creer_fifo(dossier / "griefs.json"));
    ASSERT_TRUE(essais::creer_fifo(dossier / "avancement.json"));
    // A link to a device that never reaches end of file: the check has to look at the link's
    // target, or the read would go on without end.
    std::filesystem::create_symlink("/dev/zero", dossier / "taches.json");
    EXPECT_TRUE(essais::revient_a_temps(dossier / "griefs.json", [&] {
        EXPECT_EQ(compter_cache_synchro(dossier.chemin(), "griefs"), 0u);
        EXPECT_EQ(lire_cache_synchro(dossier.chemin(), "griefs"), nlohmann::json::object());
        EXPECT_EQ(lire_cache_synchro(dossier.chemin(), "taches"), nlohmann::json::object());
    }));
    EXPECT_TRUE(essais::revient_a_temps(dossier / "avancement.json",
                                        [&] { EXPECT_EQ(lire_avancement(dossier.chemin()), Avancement{}); }));
}

// Unreserved characters pass as they are and every other byte is escaped separately, so é, two
// bytes in UTF-8, gives %C3%A9.
TEST(DonneesSynchro, requete_encode_le_curseur_octet_par_octet) {
    const std::string types = "changements?types=griefs,echeances,seances,taches,captations,audiences";
    // Without a cursor, `visibles=1` is left out even though the flag is true; the last case shows
    // it added once there is a cursor.
    EXPECT_EQ(requete_changements(std::nullopt, true), types);
    EXPECT_EQ(requete_changements("a b/é", false), types + "&depuis=a%20b%2F%C3%A9");
    EXPECT_EQ(requete_changements("A-z.0_~", true), types + "&depuis=A-z.0_~&visibles=1");
}

// The feed of a first load and after: pages of new objects, now and then one
// bringing a new version of an earlier object or a tombstone, in passes of
// `par_passe` pages. `modele` folds the same pages as plain maps. With
// `ids_en_ordre`, the new objects' ids come in ascending order ("o00012").
struct Flux {
    int pages = 0;
    int par_page = 0;
    bool ids_en_ordre = false;

    // Zero padding makes text order follow number order: unpadded, "o10" sorts before "o2". The
    // `min` keeps the unsigned subtraction from wrapping at more than five digits; such ids get no
    // padding, so the order only holds up to 99999.
    std::string id(int n) const {
        std::string chiffres = std::to_string(n);
        if (ids_en_ordre) chiffres.insert(0, 5 - std::min<std::size_t>(5, chiffres.size()), '0');
        return "o" + chiffres;
    }
    json page(int p) const {
        std::string texte;
        // Quotes and closing braces inside a string, next to a two-byte character: code that looks
        // for the end of an object by counting braces must take strings and escapes into account.
        for (int i = 0; i < 20; ++i) texte += "é\"}";
        json objets = json::array();
        for (int i = 0; i < par_page; ++i) objets.push_back({{"id", id(p * par_page + i)}, {"v", p}, {"t", texte}});
        json page = {{"objets", {{"griefs", objets}}}, {"curseur", "p" + std::to_string(p)}, {"encore", p + 1 < pages}};
        // With 20 objects a page, id 3p always belongs to an earlier page: page 17 sends o51
        // again, first seen on page 2, with v = -17. The p > 0 test is needed because 0 is a
        // multiple of 17 too.
        if (p > 0 && p % 17 == 0) page["objets"]["griefs"].push_back({{"id", id(p * 3)}, {"v", -p}});
        // Page 29 deletes o30, which came on page 1.
        if (p > 0 && p % 29 == 0) page["pierres_tombales"] = json::array({{{"id", id(p + 1)}}});
        return page;
    }
    // Applies pages 0 to `jusqu_a` inclusive, each page's objects before its tombstones, as the
    // merge does. It uses none of the merge code, so it can serve as the reference result.
    json modele(int jusqu_a) const {
        json objets = json::object();
        for (int p = 0; p <= jusqu_a; ++p) {
            auto pg = page(p);
            for (const auto& o : pg["objets"]["griefs"]) objets[o["id"].get<std::string>()] = o;
            if (pg.contains("pierres_tombales"))
                for (const auto& t : pg["pierres_tombales"]) objets.erase(t["id"].get<std::string>());
        }
        return objets;
    }
    // Pages `debut` to the end, `par_passe` a pass, each pass written once.
    bool charger(const std::filesystem::path& dossier, int debut, int par_passe,
                 const std::function<void()>& apres_passe = [] {}) const {
        // The outer loop has no increment because the inner one advances p. With 60 pages and 25 a
        // pass, the passes hold 25, 25 and 10 pages. Only page 0 is merged as complete; doing so
        // later would wipe what earlier passes stored.
        for (int p = debut; p < pages;) {
            // A new object for each pass: its pages gather in memory and reach the disk together
            // in `ecrire`, so the saved cursor is that of the pass's last page.
            FusionPasse passe(dossier);
            for (int fin = std::min(pages, p + par_passe); p < fin; ++p) (void)passe.ajouter(page(p), p == 0, 1);
            if (!passe.ecrire()) return false;
            apres_passe();
        }
        return true;
    }
};

TEST(DonneesSynchro, les_passes_ajoutent_les_nouveaux_objets_sans_relire_le_fichier) {
    essais::DossierTemporaire dossier("synchro");
    const auto fichier = dossier / "griefs.json";
    // Runs one page as a whole pass. An ASSERT inside the lambda leaves only the lambda, so the
    // test goes on to its file comparisons after a failed write.
    auto passe = [&](const char* page) {
        FusionPasse fusion(dossier.chemin());
        (void)fusion.ajouter(json::parse(page), false, 1);
        ASSERT_TRUE(fusion.ecrire());
    };
    passe(R"({"objets":{"griefs":[{"id":"b"}]},"curseur":"1"})");
    EXPECT_EQ(lire(fichier), R"({"b":{"id":"b"}})");
    // New objects only: appended after those of the file, in place.
    passe(R"({"objets":{"griefs":[{"id":"c"},{"id":"a"}]},"curseur":"2"})");
    // "b" still in front shows that the file was extended and not rewritten, since a rewrite would
    // sort it. Within the pass, the new members are sorted: the page gave c, then a.
    EXPECT_EQ(lire(fichier), R"({"b":{"id":"b"},"a":{"id":"a"},"c":{"id":"c"}})");
    EXPECT_EQ(compter_cache_synchro(dossier.chemin(), "griefs"), 3u);
    // The reader's result is sorted whatever the file order, because nlohmann::json keeps object
    // keys in a sorted map.
    EXPECT_EQ(lire_cache_synchro(dossier.chemin(), "griefs").dump(), R"({"a":{"id":"a"},"b":{"id":"b"},"c":{"id":"c"}})");
    // A known object, or a file changed by someone else: read and rewritten in order.
    passe(R"({"objets":{"griefs":[{"id":"a","v":2},{"id":"d"}]},"curseur":"3"})");
    EXPECT_EQ(lire(fichier), R"({"a":{"id":"a","v":2},"b":{"id":"b"},"c":{"id":"c"},"d":{"id":"d"}})");
    // Replaces the file behind the merge's back. The next pass must start from d and e; relying on
    // what it last wrote would bring back a, b and c or append to the wrong content.
    ASSERT_TRUE(commun::ecrire_atomiquement(fichier, R"({"d":{"id":"d"},"e":{"id":"e"}})"));
    passe(R"({"objets":{"griefs":[{"id":"f"}]},"curseur":"4"})");
    EXPECT_EQ(lire(fichier), R"({"d":{"id":"d"},"e":{"id":"e"},"f":{"id":"f"}})");
    EXPECT_EQ(lire(dossier / "avancement.json"), R"({"curseur":"4","quand_ms":1,"visibles_ms":null})");

    // Passes of every length over the same feed end on the same objects,
    // whatever the order of the ids.
    for (bool ids_en_ordre : {false, true}) {
        // 60 pages of 20 make 1200 objects; pages 29 and 58 delete one each, so every load must
        // end with 1198.
        const Flux flux{60, 20, ids_en_ordre};
        // Pass length decides where a change meets its object: at 25, o51 and its page 17 version
        // are merged in memory, while at 1 or 4 the older version is already in the file.
        for (int par_passe : {1, 4, 25}) {
            essais::DossierTemporaire autre("synchro");
            ASSERT_TRUE(flux.charger(autre.chemin(), 0, par_passe));
            EXPECT_EQ(lire_cache_synchro(autre.chemin(), "griefs"), flux.modele(flux.pages - 1))
                << par_passe << ' ' << ids_en_ordre;
            EXPECT_EQ(compter_cache_synchro(autre.chemin(), "griefs"), flux.modele(flux.pages - 1).size());
        }
    }
    // Ids in order, one later object of an earlier id: the pass's members by
    // ascending id, the later one kept.
    essais::DossierTemporaire autre("synchro");
    // Both pages go into the same pass, so the two versions of "b" meet before anything is
    // written.
    FusionPasse fusion(autre.chemin());
    (void)fusion.ajouter(json::parse(R"({"objets":{"griefs":[{"id":"a"},{"id":"b","v":1}]}})"), true, 1);
    (void)fusion.ajouter(json::parse(R"({"objets":{"griefs":[{"id":"c"},{"id":"b","v":2},{"id":"d"}]}})"), false, 1);
    ASSERT_TRUE(fusion.ecrire());
    EXPECT_EQ(lire(autre / "griefs.json"), R"({"a":{"id":"a"},"b":{"id":"b","v":2},"c":{"id":"c"},"d":{"id":"d"}})");
    // Back in the first folder, after many passes elsewhere: what was written to other folders
    // must not affect this append.
    passe(R"({"objets":{"griefs":[{"id":"g"},{"id":"h"}]},"curseur":"5"})");
    EXPECT_EQ(lire(fichier), R"({"d":{"id":"d"},"e":{"id":"e"},"f":{"id":"f"},"g":{"id":"g"},"h":{"id":"h"}})");
}

// A first load killed at any moment (kill -9, in another process) leaves
// files from which the next start resumes at the saved cursor and ends on
// the feed's objects: the cursor never runs ahead of the data it covers.
TEST(DonneesSynchro, un_chargement_tue_reprend_au_curseur_sans_rien_perdre) {
    // The fixed seed repeats the same draws on each run; the exact instant of the kill still
    // depends on scheduling.
    std::mt19937 alea(45);
    for (int tour = 0; tour < 10; ++tour) {
        SCOPED_TRACE(tour);
        // Five rounds with the ids in no order, five with them in order.
        const Flux flux{100, 20, tour >= 5};
        const json final = flux.modele(flux.pages - 1);
        essais::DossierTemporaire dossier("synchro");
        int tube[2];
        // The parent closes its copy of the write end after the fork, so that a child ending early
        // gives end of file instead of a read that blocks forever.
        ASSERT_EQ(::pipe(tube), 0);
        // The child must leave through `_exit`: a normal return would run the rest of the test and
        // the destructors in the copy, including that of the temporary folder the parent still
        // needs. Its status is 2 if a pass could not be written.
        const pid_t enfant = ::fork();
        ASSERT_GE(enfant, 0);
        if (enfant == 0) {
            ::close(tube[0]);
            // One byte after each pass: the parent picks the pass to land in.
            ::_exit(flux.charger(dossier.chemin(), 0, 5, [&] { (void)!::write(tube[1], "x", 1); }) ? 0 : 2);
        }
        ::close(tube[1]);
        // 100 pages by 5 make 20 passes, so the draw is between 1 and 18: at least one pass is
        // normally on disk, and the load is normally still under way at the kill.
        const int passes = std::uniform_int_distribution<int>(1, flux.pages / 5 - 2)(alea);
        char lu = 0;
        // The work is in the condition: each blocking read takes one byte, hence one finished
        // pass. The random sleep that follows, up to 4 ms, spreads the kill over the steps of a
        // later pass.
        for (int i = 0; i < passes && ::read(tube[0], &lu, 1) == 1; ++i) {
        }
        ::usleep(static_cast<useconds_t>(std::uniform_int_distribution<int>(0, 4'000)(alea)));
        ::kill(enfant, SIGKILL);
        ::close(tube[0]);
        int statut = 0;
        ::waitpid(enfant, &statut, 0);
        // A child that finished with status 0 before the signal is accepted too; the resume then
        // simply has nothing left to load.
        ASSERT_TRUE(WIFSIGNALED(statut) || (WIFEXITED(statut) && WEXITSTATUS(statut) == 0)) << statut;

        // Stays 0 when no cursor was saved, so the load restarts with page 0 as a complete page.
        int suivante = 0;
        if (auto curseur = lire_avancement(dossier.chemin()).curseur) {
            // Cursor "p14" names the last page merged, so the load resumes at page 15.
            suivante = std::stoi(curseur->substr(1)) + 1;
            // What the cursor covers is there (unless a later page deleted it).
            auto objets = lire_cache_synchro(dossier.chemin(), "griefs");
            // The file may be ahead of the cursor but not behind it. If the kill falls between the
            // data and the cursor in the pass of pages 25 to 29, the cursor is still p24 while o30
            // is already deleted; the test against `final` allows that absence. Only ids are
            // compared, as a version may be newer too.
            const auto couverts = flux.modele(suivante - 1);
            for (const auto& [id, objet] : couverts.items())
                EXPECT_TRUE(objets.contains(id) || !final.contains(id)) << id;
        }
        // The next start: this process never wrote these files.
        ASSERT_TRUE(flux.charger(dossier.chemin(), suivante, 5));
        // Pages merged before the kill may be merged again here; the result must be the same,
        // because an object replaces its namesake and deleting an absent id does nothing.
        EXPECT_EQ(lire_cache_synchro(dossier.chemin(), "griefs"), final);
        EXPECT_EQ(compter_cache_synchro(dossier.chemin(), "griefs"), final.size());
    }
}

// Gives the command tests a bench and the path of its synchronised copy, which they fill with
// direct merges instead of a running task.
class CommandesSynchro : public ::testing::Test {
protected:
    essais_app::BancEnvois banc;
    // Built from `banc`, so it must be declared after it: members are initialised in declaration
    // order.
    std::filesystem::path dossier = banc.banc.dossier / "cache" / "syndicat" / "synchro";
};

TEST_F(CommandesSynchro, etat_et_lecture_avant_toute_passe_puis_apres) {
    // Before any pass, all six kinds are still listed, with zero, and reading a kind succeeds with
    // an empty list.
    EXPECT_EQ(banc.appel("synchro_etat").json,
              R"({"quand_ms":null,"visibles_ms":null,"erreur":null,)"
              R"("objets":{"audiences":0,"captations":0,"echeances":0,"griefs":0,"seances":0,"taches":0}})");
    EXPECT_EQ(banc.ok("synchro_lire", {{"genre", "griefs"}}).dump(), R"({"objets":[],"quand_ms":null})");

    // Four shapes of `accreditation`: a match, none, another value, and a number instead of text.
    auto page = json::parse(R"({"objets":{"griefs":[{"id":"b","accreditation":"cse"},{"id":"a"},)"
                            R"({"id":"c","accreditation":"cssct"},{"id":"d","accreditation":5}]},"curseur":"k"})");
    ASSERT_TRUE(fusionner_changements(dossier, page, true, 1234));
    // Set by hand to show that a recorded error is reported beside the dates and totals, and does
    // not hide the data already there.
    banc.synchro->erreur.remplacer("QuorvaneWeb injoignable : x");
    EXPECT_EQ(banc.appel("synchro_etat").json,
              R"({"quand_ms":1234,"visibles_ms":1234,"erreur":"QuorvaneWeb injoignable : x",)"
              R"("objets":{"audiences":0,"captations":0,"echeances":0,"griefs":4,"seances":0,"taches":0}})");
    // The null entry stands for an argument left out; all four forms mean no filter.
    for (auto tous : {json(), json(""), json("tous"), json("*")}) {
        json arguments = {{"genre", "griefs"}};
        if (!tous.is_null()) arguments["accreditation"] = tous;
        EXPECT_EQ(banc.ok("synchro_lire", arguments)["objets"].size(), 4u) << tous;
    }
    // The filter wants an exact text match, so the object without an accreditation and the one
    // holding 5 are both left out.
    EXPECT_EQ(banc.ok("synchro_lire", {{"genre", "griefs"}, {"accreditation", "cse"}}).dump(),
              R"({"objets":[{"accreditation":"cse","id":"b"}],"quand_ms":1234})");
    // Kind names are case-sensitive, and an unknown one is refused as a lasting error, not as an
    // empty list.
    EXPECT_EQ(banc.refus("synchro_lire", {{"genre", "Griefs"}}).dump(),
              R"({"code":null,"genre":"serveur","message":"type inconnu : Griefs","passagere":false})");

    // The erase raises the generation each time, with or without a folder.
    auto avant = banc.synchro->compteur.lire();
    // The second call finds no folder and must still count, hence the + 2 below. The erase also
    // clears the recorded error.
    effacer_cache_synchro(*banc.banc.app);
    effacer_cache_synchro(*banc.banc.app);
    EXPECT_EQ(banc.synchro->compteur.lire(), avant + 2);
    EXPECT_FALSE(std::filesystem::exists(dossier));
    EXPECT_FALSE(banc.synchro->erreur.lire());
}

// Covers the modes of what a merge creates, then the commands when no cache folder could be
// determined.
TEST_F(CommandesSynchro, fichiers_prives_et_sans_dossier_de_cache) {
    ASSERT_TRUE(fusionner_changements(dossier, json::parse(R"({"objets":{"taches":[{"id":"t"}]}})"), false, 1));
    // The parent folder is checked as well, since the merge creates the missing levels itself and
    // each must be closed to other users.
    for (auto chemin : {dossier.parent_path(), dossier, dossier / "taches.json", dossier / "avancement.json"}) {
        struct stat etat {};
        ASSERT_EQ(::stat(chemin.c_str(), &etat), 0) << chemin;
        // The mask keeps only the permission bits; with a usual umask of 022, default creation
        // would give 0755 and 0644 instead.
        EXPECT_EQ(etat.st_mode & 0777, S_ISDIR(etat.st_mode) ? 0700u : 0600u) << chemin;
    }

    essais::DossierTemporaire autre("sans-cache");
    Parametres p;
    // The cache path is an expected value, and here it holds the error, as when no cache location
    // could be found.
    p.dossiers.cache = std::unexpected(std::string("pas de XDG_CACHE_HOME"));
    p.dossiers.donnees = autre / "donnees";
    Application app(std::move(p));
    Repartiteur repartiteur(app, table_des_commandes());
    // Without a cache, reading a kind is refused, while the state is still answered, with an empty
    // `objets` instead of six zeros.
    auto reponse = essais_app::appeler(repartiteur, "synchro_lire", R"({"genre":"griefs"})");
    EXPECT_FALSE(reponse.acceptee);
    EXPECT_EQ(json::parse(reponse.json)["message"], "cache introuvable");
    reponse = essais_app::appeler(repartiteur, "synchro_etat");
    EXPECT_EQ(reponse.json, R"({"quand_ms":null,"visibles_ms":null,"erreur":null,"objets":{}})");
}

}  // namespace
}  // namespace foliens::app
