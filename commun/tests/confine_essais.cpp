// The confined file layer: nothing is read, written, created, renamed, removed
// or listed through a link that leads out of the root, with openat2 and with
// the component walk used where the kernel lacks it; regular files only, with
// a size limit; short temporary names and the sweep of abandoned ones.

#include <foliens/commun/confine.hpp>

#include <foliens/essais/dossier_temporaire.hpp>
#include <foliens/essais/fifo.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <cerrno>
#include <fstream>
#include <functional>
#include <sstream>

#include <sys/file.h>

namespace fc = foliens::commun;
namespace fs = std::filesystem;

namespace {

// An unreadable or missing file gives an empty string rather than an error, so comparing with
// non-empty text also proves that the file is there.
std::string lire_tout(const fs::path& chemin) {
    std::ifstream flux(chemin, std::ios::binary);
    std::stringstream contenu;
    contenu << flux.rdbuf();
    return contenu.str();
}

// Missing parent folders are made on the way and an existing file is truncated. The stream is a
// temporary, closed at the end of its statement, so the bytes are on file before the next line of
// a test runs. This goes around the layer under test on purpose: it lays out links, leftovers and
// user files directly.
void ecrire(const fs::path& chemin, std::string_view texte) {
    fs::create_directories(chemin.parent_path());
    std::ofstream(chemin, std::ios::binary) << texte;
}

// A kernel without openat2: the layer walks the path itself.
struct SansOpenat2 : fc::SystemeFichiers {
    // ENOSYS is the errno of a system call the kernel does not have. Everything else is inherited,
    // so only the opening of paths changes between the two modes.
    int ouvrir_sous(int, const char*, int, mode_t) override {
        errno = ENOSYS;
        return -1;
    }
};

enum class Noyau { Openat2, PasAPas };

// GoogleTest finds this overload by its name and prints the parameter in failure messages as a
// word, not as raw bytes.
void PrintTo(Noyau noyau, std::ostream* flux) { *flux << (noyau == Noyau::Openat2 ? "openat2" : "pas_a_pas"); }

// Fixture for the tests that run once per Noyau value. The tree has a root holding
// Carnet/Notes/page.md and a sibling folder beside it, outside the root, with two links leading
// from one to the other. The members are destroyed in reverse order, so the handle goes first,
// then the system object it was opened with, then the temporary folder.
class Confine : public ::testing::TestWithParam<Noyau> {
protected:
    foliens::essais::DossierTemporaire dossier;
    fs::path racine = dossier / "racine";
    fs::path dehors = dossier / "dehors";
    SansOpenat2 sans_openat2;
    // Filled in by SetUp, since opening can fail and a constructor could not report that through
    // an ASSERT.
    fc::DossierConfine base;

    void SetUp() override {
        ecrire(racine / "Carnet/Notes/page.md", "dedans");
        ecrire(dehors / "secret.md", "secret");
        // An empty folder outside, there so that removing an empty folder through the link would
        // succeed if the link were followed.
        fs::create_directories(dehors / "sous");
        // One link leads to a folder and the next to a file, so a test can meet the link in the
        // middle of a path or as its last component.
        fs::create_symlink(dehors, racine / "Carnet/Notes/lien");
        fs::create_symlink(dehors / "secret.md", racine / "Carnet/Notes/fichier.md");
        // The system object is handed over once, here, and serves each later call made with this
        // root. A null pointer leaves the layer on its default system calls.
        auto ouverte = fc::ouvrir_racine(racine, GetParam() == Noyau::PasAPas ? &sans_openat2 : nullptr);
        ASSERT_TRUE(ouverte);
        base = std::move(*ouverte);
    }
};

// One operation that must be refused, with a name for the failure trace. The operations return
// different value types, so each is brought down to an expected without a value to fit one
// signature.
struct CasLien {
    const char* nom;
    std::function<std::expected<void, fc::ErreurFichier>(const fc::DossierConfine&)> appel;
};

// Drops the value and keeps the error whole, so the refusal and its text can still be checked by
// the caller.
template <class T>
std::expected<void, fc::ErreurFichier> sans_valeur(std::expected<T, fc::ErreurFichier> resultat) {
    if (!resultat) return std::unexpected(resultat.error());
    return {};
}

// Each entry has to end in the same refusal, whichever operation it calls. The targets are chosen
// so that following the link would work: secret.md and sous exist outside, while neuf.md, neuf and
// a/b are free to be created. A refusal therefore cannot be mistaken for a plain missing file. The
// last two entries use no link; they leave the root by the text of the path.
const CasLien cas_liens[] = {
    {"lire_par_un_dossier_lie", [](auto& b) { return sans_valeur(fc::lire(b, "Carnet/Notes/lien/secret.md", 1000)); }},
    {"lire_un_fichier_lie", [](auto& b) { return sans_valeur(fc::lire(b, "Carnet/Notes/fichier.md", 1000)); }},
    {"ecrire", [](auto& b) { return fc::ecrire_atomiquement(b, "Carnet/Notes/lien/secret.md", "écrasé"); }},
    {"creer", [](auto& b) { return fc::ecrire_atomiquement(b, "Carnet/Notes/lien/neuf.md", "x", {.ecrasement = fc::Ecrasement::Refuse}); }},
    {"creer_un_dossier", [](auto& b) { return fc::creer_dossier(b, "Carnet/Notes/lien/neuf"); }},
    {"creer_des_dossiers", [](auto& b) { return fc::creer_dossiers(b, "Carnet/Notes/lien/a/b"); }},
    {"renommer_depuis", [](auto& b) { return fc::renommer(b, "Carnet/Notes/lien/secret.md", "Carnet/Notes/pris.md", fc::Ecrasement::Refuse); }},
    {"renommer_vers", [](auto& b) { return fc::renommer(b, "Carnet/Notes/page.md", "Carnet/Notes/lien/page.md", fc::Ecrasement::Refuse); }},
    {"supprimer", [](auto& b) { return fc::supprimer_fichier(b, "Carnet/Notes/lien/secret.md"); }},
    {"supprimer_un_dossier", [](auto& b) { return fc::supprimer_dossier_vide(b, "Carnet/Notes/lien/sous"); }},
    {"lister", [](auto& b) { return sans_valeur(fc::lister(b, "Carnet/Notes/lien")); }},
    {"nature", [](auto& b) { return sans_valeur(fc::nature(b, "Carnet/Notes/lien/secret.md")); }},
    {"ouvrir_un_dossier", [](auto& b) { return sans_valeur(fc::ouvrir_dossier(b, "Carnet/Notes/lien")); }},
    {"ouvrir_et_lister", [](auto& b) { return sans_valeur(fc::ouvrir_et_lister(b, "Carnet/Notes/lien")); }},
    {"lire_une_entree_par_son_chemin", [](auto& b) { return sans_valeur(fc::lire_entree_ordinaire(b, "Carnet/Notes/lien/secret.md", 1000)); }},
    {"lire_une_entree_liee", [](auto& b) {
         // The folder is opened first, by a path without links, so that the link is the very name
         // given to the entry reader and not a folder on the way to it.
         auto notes = fc::ouvrir_dossier(b, "Carnet/Notes");
         // The error type is passed on as it is; if it is not the expected refusal, the checks in
         // the test show it.
         if (!notes) return std::expected<void, fc::ErreurFichier>(std::unexpect, notes.error());
         return sans_valeur(fc::lire_entree_ordinaire(*notes, "fichier.md", 1000));
     }},
    {"remonter", [](auto& b) { return sans_valeur(fc::lire(b, "../dehors/secret.md", 1000)); }},
    {"chemin_absolu", [](auto& b) { return sans_valeur(fc::lire(b, "/etc/hostname", 1000)); }},
};

TEST_P(Confine, refuse_tout_passage_par_un_lien_qui_sort_de_la_racine) {
    for (const auto& cas : cas_liens) {
        SCOPED_TRACE(cas.nom);
        auto resultat = cas.appel(base);
        // This stops the whole test, not just the current case: an operation that got through may
        // have changed the tree the following cases rely on, and there would be no error to read
        // below.
        ASSERT_FALSE(resultat);
        EXPECT_EQ(resultat.error().refus, fc::Refus::HorsRacine);
        EXPECT_EQ(fc::texte_cause(resultat.error()), "lien symbolique menant hors du dossier");
    }
    // Nothing outside changed, nothing was created there.
    EXPECT_EQ(lire_tout(dehors / "secret.md"), "secret");
    // The two entries are secret.md and sous. A neuf.md, a neuf, an a or a moved page.md would
    // raise the count, and a removed or renamed secret.md would lower it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dehors), fs::directory_iterator()), 2);
    EXPECT_TRUE(fs::is_directory(dehors / "sous"));
    // The refused rename towards the outside must also leave its source in place.
    EXPECT_EQ(lire_tout(racine / "Carnet/Notes/page.md"), "dedans");
    // The links themselves are entries like any other: listed, removable.
    auto entrees = fc::lister(base, "Carnet/Notes");
    ASSERT_TRUE(entrees);
    // The entry carries the type of the link itself, not that of the folder it points to.
    EXPECT_EQ(std::count(entrees->begin(), entrees->end(), fc::EntreeConfinee{"lien", fc::TypeEntree::Lien}), 1);
    // Removal acts on the last name without following it: the link goes and the file behind it
    // keeps its content, as the next check shows.
    ASSERT_TRUE(fc::supprimer_fichier(base, "Carnet/Notes/fichier.md"));
    EXPECT_EQ(lire_tout(dehors / "secret.md"), "secret");
}

// A path whose text climbs out (a ".." between slashes, or absolute) is
// refused before any access; names that merely hold dots are names.
TEST_P(Confine, un_chemin_qui_remonte_par_son_texte_est_refuse_avant_tout_acces) {
    // The rule looks at the text, not at where the path would end.
    // "Carnet/../Carnet/Notes/page.md" names a page inside the root and is refused all the same,
    // and doubled or trailing slashes do not hide the "..".
    for (const char* chemin : {"..", "../x", "Carnet/..", "Carnet/../Carnet/Notes/page.md", "Carnet//../Carnet/Notes/page.md",
                               "Carnet/Notes/../", "Carnet/Notes/..//page.md", "/x", "//x"}) {
        auto lu = fc::lire(base, chemin, 1000);
        ASSERT_FALSE(lu) << chemin;
        EXPECT_EQ(lu.error().refus, fc::Refus::HorsRacine) << chemin;
    }
    // None of these names exists, so reading them still fails, but for another reason than leaving
    // the root. The test only needs the refusal to be a different one.
    for (const char* chemin : {"..page.md", "Carnet/...", "Carnet/Notes/..md", "Carnet/Notes/page.md..", "Carnet/Notes/.../x"}) {
        auto lu = fc::lire(base, chemin, 1000);
        ASSERT_FALSE(lu) << chemin;
        EXPECT_NE(lu.error().refus, fc::Refus::HorsRacine) << chemin;
    }
    // Single dots and doubled slashes are harmless and skipped. An expected equals a plain value
    // only when it holds one, so a failed read fails here too.
    EXPECT_EQ(fc::lire(base, "Carnet/./Notes//page.md", 1000), std::string("dedans"));
}

TEST_P(Confine, un_lien_qui_reste_sous_la_racine_fonctionne_encore) {
    ecrire(racine / "Autre/Section/p.md", "p");
    // The link text is relative to Carnet/Notes: two steps up reach the root, then Autre/Section.
    // A ".." inside a link is thus accepted as long as it resolves beneath the root, unlike one in
    // the caller's own path.
    fs::create_symlink("../../Autre/Section", racine / "Carnet/Notes/interne");
    if (GetParam() == Noyau::PasAPas) {
        // Without openat2 no link is followed at all: refused, never escaped.
        EXPECT_EQ(fc::lire(base, "Carnet/Notes/interne/p.md", 100).error().refus, fc::Refus::HorsRacine);
        return;
    }
    EXPECT_EQ(fc::lire(base, "Carnet/Notes/interne/p.md", 100).value_or(""), "p");
    ASSERT_TRUE(fc::ecrire_atomiquement(base, "Carnet/Notes/interne/q.md", "q"));
    EXPECT_EQ(lire_tout(racine / "Autre/Section/q.md"), "q");
    // The nature is that of the link's target, a folder. The fallback is Absent, so an error
    // cannot pass for the right answer.
    EXPECT_EQ(fc::nature(base, "Carnet/Notes/interne").value_or(fc::Nature::Absent), fc::Nature::Dossier);
    // The folders before the last one already exist, one of them being a link, and only sous is
    // created, on the other side of it.
    ASSERT_TRUE(fc::creer_dossiers(base, "Carnet/Notes/interne/sous"));
    EXPECT_TRUE(fs::is_directory(racine / "Autre/Section/sous"));
}

TEST_P(Confine, ouvrir_un_dossier_sans_lien_refuse_meme_un_lien_qui_reste_dessous) {
    ecrire(racine / "Autre/Section/p.md", "p");
    fs::create_symlink("../../Autre/Section", racine / "Carnet/Notes/interne");
    auto notes = fc::ouvrir_dossier_sans_lien(base, "Carnet");
    ASSERT_TRUE(notes);
    // The descent goes one name at a time, each opened from the handle of its parent. The call
    // finishes before its result is assigned, so the old handle is still open while it is being
    // used.
    notes = fc::ouvrir_dossier_sans_lien(*notes, "Notes");
    ASSERT_TRUE(notes);
    // The first link stays under the root and the second leaves it; both get the same refusal in
    // both kernel modes, since this function follows no link at all.
    for (const char* lien : {"interne", "lien"}) {
        SCOPED_TRACE(lien);
        auto ouvert = fc::ouvrir_dossier_sans_lien(*notes, lien);
        ASSERT_FALSE(ouvert);
        EXPECT_EQ(ouvert.error().refus, fc::Refus::HorsRacine);
    }
    // One name only: a path, "." and ".." are no names.
    for (const char* nom : {"Carnet/Notes", ".", "..", ""}) EXPECT_FALSE(fc::ouvrir_dossier_sans_lien(base, nom)) << nom;
    EXPECT_FALSE(fc::ouvrir_dossier_sans_lien(*notes, "page.md"));  // a file
}

TEST_P(Confine, ne_lit_que_des_fichiers_ordinaires_jusqu_a_la_limite) {
    const fs::path fifo = racine / "Carnet/Notes/tube.md";
    ASSERT_TRUE(foliens::essais::creer_fifo(fifo));
    // Starts out as a success holding an empty string. If the call below did not store its result,
    // the check for a failure would catch it.
    std::expected<std::string, fc::ErreurFichier> lu;
    // A plain open of a FIFO for reading waits for a writer, and none comes here. The read runs
    // inside the helper so that a blocking open becomes a failed assertion instead of a test that
    // hangs.
    ASSERT_TRUE(foliens::essais::revient_a_temps(fifo, [&] { lu = fc::lire(base, "Carnet/Notes/tube.md", 1000); }));
    ASSERT_FALSE(lu);
    EXPECT_EQ(lu.error().refus, fc::Refus::PasUnFichier);
    EXPECT_EQ(fc::texte_cause(lu.error()), "ce n'est pas un fichier ordinaire");

    // The limit is inclusive: "dedans" is 6 bytes long, so 6 lets it through and 5, just below,
    // refuses it.
    EXPECT_EQ(fc::lire(base, "Carnet/Notes/page.md", 6).value_or(""), "dedans");
    auto trop = fc::lire(base, "Carnet/Notes/page.md", 5);
    ASSERT_FALSE(trop);
    EXPECT_EQ(trop.error().refus, fc::Refus::TropGrand);
    EXPECT_EQ(fc::texte_cause(trop.error()), "fichier trop volumineux (plus de 5 octets)");
    // A folder is reported by its errno, EISDIR.
    EXPECT_EQ(fc::lire(base, "Carnet/Notes", 100).error().numero, EISDIR);
    EXPECT_TRUE(fc::lire(base, "Carnet/Notes/absent.md", 100).error().introuvable());
}

// A name the folder's listing gave as a regular file is read with no fstat
// on the way of a small file, and still within the same bounds: a FIFO
// swapped in (with or without a writer) is refused without blocking, a file
// past the limit is refused, also one larger than the first buffer.
TEST_P(Confine, lit_une_entree_listee_dans_les_memes_bornes_que_lire) {
    // At 200000 bytes this file is read whole when the limit is its exact size and refused at
    // 199999, one byte less.
    const std::string gros(200000, 'g');
    ecrire(racine / "Carnet/Notes/gros.md", gros);
    ecrire(racine / "Carnet/Notes/vide.md", "");
    fs::create_directories(racine / "Carnet/Notes/sous");
    ASSERT_TRUE(foliens::essais::creer_fifo(racine / "Carnet/Notes/tube.md"));
    ASSERT_TRUE(foliens::essais::creer_fifo(racine / "Carnet/Notes/tube plein.md"));
    // A writer that keeps the FIFO open after its bytes: a read then meets EAGAIN.
    const int ecrivain = ::open((racine / "Carnet/Notes/tube plein.md").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // O_RDWR opens a FIFO on Linux without waiting for the other end, and the descriptor counts as
    // a writer for as long as it stays open.
    ASSERT_GE(ecrivain, 0);
    // The byte waiting in the pipe would reach a reader that took the FIFO for a file, so refusing
    // it needs more than noticing an empty read.
    ASSERT_EQ(::write(ecrivain, "x", 1), 1);
    auto notes = fc::ouvrir_dossier(base, "Carnet/Notes");
    ASSERT_TRUE(notes);
    // A case with a text expects a success with that content; without one it expects a failure
    // with this refusal and this errno.
    struct Cas {
        const char* nom;
        std::uint64_t limite;
        std::optional<std::string> texte;
        // Aucun marks an ordinary system error, told apart by its errno alone.
        fc::Refus refus = fc::Refus::Aucun;
        int numero = 0;
    };
    // The layer's own refusals carry an errno as well: EFBIG for a size past the limit, EINVAL for
    // something that is not a regular file, EXDEV for a way out of the root. The folder and the
    // missing name have no refusal, only EISDIR and ENOENT. The empty file is a success with an
    // empty text, not an error.
    const Cas cas[] = {
        {"page.md", 6, "dedans"},
        {"page.md", 5, {}, fc::Refus::TropGrand, EFBIG},
        {"vide.md", 10, ""},
        {"gros.md", gros.size(), gros},
        {"gros.md", gros.size() - 1, {}, fc::Refus::TropGrand, EFBIG},
        {"gros.md", 65535, {}, fc::Refus::TropGrand, EFBIG},
        {"tube.md", 1000, {}, fc::Refus::PasUnFichier, EINVAL},
        {"tube plein.md", 1000, {}, fc::Refus::PasUnFichier, EINVAL},
        {"sous", 100, {}, fc::Refus::Aucun, EISDIR},
        {"absent.md", 100, {}, fc::Refus::Aucun, ENOENT},
        {"fichier.md", 100, {}, fc::Refus::HorsRacine, EXDEV},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(std::string(c.nom) + " / " + std::to_string(c.limite));
        std::expected<std::string, fc::ErreurFichier> lu;
        // All cases go through the time guard, with the same FIFO given to the helper, because a
        // regression could make either tube block.
        ASSERT_TRUE(foliens::essais::revient_a_temps(racine / "Carnet/Notes/tube.md",
                                                     [&] { lu = fc::lire_entree_ordinaire(*notes, c.nom, c.limite); }));
        if (c.texte) {
            // The streamed message is evaluated only when the assertion fails, so the error is not
            // read from a result that holds a value.
            ASSERT_TRUE(lu) << fc::afficher(lu.error());
            EXPECT_EQ(*lu, *c.texte);
            continue;
        }
        ASSERT_FALSE(lu);
        EXPECT_EQ(lu.error().refus, c.refus);
        EXPECT_EQ(lu.error().numero, c.numero);
        // The error names the full path, joined from the folder's path and the entry, although the
        // call was given the bare name.
        EXPECT_EQ(lu.error().chemin, racine / "Carnet/Notes" / c.nom);
    }
    ::close(ecrivain);
}

// A folder is listed from the descriptor it is opened with: the same entries
// as `lister`, past many buffers of the system's listing, each with its type.
TEST_P(Confine, ouvre_et_liste_un_dossier_d_un_seul_descripteur) {
    // The folder lies beneath the root beside Notes, so the entries made by the fixture do not mix
    // with the expected ones.
    const fs::path grand = racine / "Carnet/Grand";
    std::vector<fc::EntreeConfinee> attendues;
    // Each name takes 37 to 40 bytes, which makes nearly 59000 bytes of names alone and forces the
    // listing to be fetched in several rounds. An entry lost or repeated between two rounds would
    // show in the comparison.
    for (int i = 0; i < 1500; ++i) {
        // The literal is cut after \xA9 because a hexadecimal escape takes in as many hex digits
        // as follow: the "a" of "ance" would become part of it. The same holds for the "c" of
        // "ces" below.
        const std::string nom = "Proc\xC3\xA8s-verbal de la s\xC3\xA9" "ance n\xC2\xB0 " + std::to_string(i) + ".md";
        ecrire(grand / nom, "p");
        attendues.push_back({nom, fc::TypeEntree::Fichier});
    }
    fs::create_directories(grand / "_pi\xC3\xA8" "ces");
    attendues.push_back({"_pi\xC3\xA8" "ces", fc::TypeEntree::Dossier});
    // This link resolves to a folder inside the root and is still expected as a link: listing
    // gives the type of the entry and does not follow it.
    fs::create_symlink("../Notes", grand / "lien");
    attendues.push_back({"lien", fc::TypeEntree::Lien});
    ASSERT_TRUE(foliens::essais::creer_fifo(grand / "tube"));
    attendues.push_back({"tube", fc::TypeEntree::Autre});
    auto liste = fc::ouvrir_et_lister(base, "Carnet/Grand");
    ASSERT_TRUE(liste);
    auto par_lister = fc::lister(base, "Carnet/Grand");
    ASSERT_TRUE(par_lister);
    // Compared before any sorting, so both ways of listing must give the same order too, not only
    // the same entries.
    EXPECT_EQ(liste->entrees, *par_lister);
    // The system gives entries in no set order, so both sides are sorted by the bytes of the name
    // before being compared.
    const auto par_nom = [](const auto& a, const auto& b) { return a.nom < b.nom; };
    std::sort(attendues.begin(), attendues.end(), par_nom);
    std::sort(liste->entrees.begin(), liste->entrees.end(), par_nom);
    EXPECT_EQ(liste->entrees, attendues);
    // The folder stays open beneath the root: its pages are read by name.
    EXPECT_EQ(liste->dossier.chemin(), grand);
    // After the sort the first entry is the page numbered 0: "P" comes before "_", "l" and "t" in
    // byte order, and "0." before the other numbers. It is a regular file holding "p".
    EXPECT_EQ(fc::lire_entree_ordinaire(liste->dossier, attendues.front().nom, 10).value_or(""), "p");
}

// Runs each TEST_P of the fixture under both modes. The last argument makes the suffix of the test
// names, which may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Noyaux, Confine, ::testing::Values(Noyau::Openat2, Noyau::PasAPas),
                         [](const auto& info) { return std::string(info.param == Noyau::Openat2 ? "openat2" : "pas_a_pas"); });

// This reader takes a plain path and no root, as for a file the user picked anywhere, but keeps
// the same two bounds on type and size.
TEST(ConfineFichiers, un_fichier_choisi_hors_racine_doit_etre_ordinaire_et_borne) {
    foliens::essais::DossierTemporaire dossier;
    const fs::path fifo = dossier / "tube";
    ASSERT_TRUE(foliens::essais::creer_fifo(fifo));
    std::expected<std::string, fc::ErreurFichier> lu;
    ASSERT_TRUE(foliens::essais::revient_a_temps(fifo, [&] { lu = fc::lire_fichier_ordinaire(fifo, 1 << 20); }));
    EXPECT_EQ(lu.error().refus, fc::Refus::PasUnFichier);
    // This device never reaches an end, so the refusal has to come from its type; reading until
    // the limit would give TropGrand instead.
    auto zero = fc::lire_fichier_ordinaire("/dev/zero", 1 << 20);
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error().refus, fc::Refus::PasUnFichier);
    // The file is 3145728 bytes long: over the limit of 2 << 20 just below, and exactly at the
    // limit of 3 << 20 in the last check, which accepts it.
    ecrire(dossier / "gros", std::string(3 << 20, 'x'));
    auto gros = fc::lire_fichier_ordinaire(dossier / "gros", 2 << 20);
    ASSERT_FALSE(gros);
    // A limit that is a whole number of mebibytes is written in Mo, while the small limit of 5 in
    // an earlier test is written in octets.
    EXPECT_EQ(fc::afficher(gros.error()), "lecture de " + (dossier / "gros").string() +
                                             " impossible : fichier trop volumineux (plus de 2 Mo)");
    EXPECT_EQ(fc::lire_fichier_ordinaire(dossier / "gros", 3 << 20).value_or("").size(), 3u << 20);
}

TEST(ConfineTemporaires, reconnait_nos_seuls_noms_temporaires) {
    struct Cas {
        std::string_view nom;
        bool temporaire;
    };
    // A name counts as temporary only with a leading dot, a part before the digits, exactly twelve
    // lowercase hexadecimal digits and a known ending. The refused names each break one of these,
    // for instance eleven digits, capital letters or a missing dot. Loosening the match would let
    // the sweep delete files that belong to the user.
    const Cas cas[] = {
        {".foliens-0123456789ab.tmp", true},
        {".Page.md.0123456789ab.tmp", true},  // the longer form of earlier versions
        {".foliens-0123456789AB.tmp", false},
        {".foliens-0123456789a.tmp", false},
        {"foliens-0123456789ab.tmp", false},
        {".0123456789ab.tmp", false},
        {"Page.md.0123456789ab.tmp", false},
        {".notes.tmp", false},
        {"brouillon.tmp", false},
        {".Page.md.foliens-tmp", false},
        {".foliens-0123456789ab.foliens-tmp", true},  // the cloud folder's writer
        {".foliens-0123456789a.foliens-tmp", false},
    };
    for (const auto& c : cas) EXPECT_EQ(fc::est_nom_temporaire(c.nom), c.temporaire) << c.nom;
}

// Files a crash leaves beside a page are gone after the next write into that
// folder; the user's own files, and a temporary file a live writer holds, stay.
TEST(ConfineTemporaires, l_ecriture_suivante_retire_les_restes_d_une_ecriture_interrompue) {
    foliens::essais::DossierTemporaire dossier;
    // Four files with four fates: two leftovers in the two recognised forms, a user file that
    // merely ends in .tmp, and a recognised name that is kept only because it is locked.
    ecrire(dossier / "S/.foliens-0123456789ab.tmp", "reste");
    ecrire(dossier / "S/.Page.md.a1b2c3d4e5f6.tmp", "reste ancien");
    ecrire(dossier / "S/.notes.tmp", "à l'usager");
    ecrire(dossier / "S/.foliens-fedcba987654.tmp", "tenu");
    const int tenu = ::open((dossier / "S/.foliens-fedcba987654.tmp").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(tenu, 0);
    // The lock is what marks a writer as alive. A flock lock belongs to the open file and not to
    // the process, so a sweep in this same process that opens the file again still meets the lock.
    ASSERT_EQ(::flock(tenu, LOCK_EX), 0);

    auto base = fc::ouvrir_racine(dossier.chemin());
    ASSERT_TRUE(base);
    // The write has a target of its own, Page.md; sweeping the folder is a side effect of it.
    ASSERT_TRUE(fc::ecrire_atomiquement(*base, "S/Page.md", "page"));
    EXPECT_FALSE(fs::exists(dossier / "S/.foliens-0123456789ab.tmp"));
    EXPECT_FALSE(fs::exists(dossier / "S/.Page.md.a1b2c3d4e5f6.tmp"));
    EXPECT_TRUE(fs::exists(dossier / "S/.notes.tmp"));
    EXPECT_TRUE(fs::exists(dossier / "S/.foliens-fedcba987654.tmp"));
    ::close(tenu);

    // The path-based writer of the program's own files sweeps the same way.
    ecrire(dossier / "etat/.foliens-00000000beef.tmp", "reste");
    ASSERT_TRUE(fc::ecrire_atomiquement(dossier / "etat/journal.json", std::string_view("{}")));
    EXPECT_FALSE(fs::exists(dossier / "etat/.foliens-00000000beef.tmp"));
}

TEST(ConfineTemporaires, un_dossier_qui_ne_tient_qu_un_reste_se_supprime) {
    foliens::essais::DossierTemporaire dossier;
    ecrire(dossier / "S/.foliens-0123456789ab.tmp", "reste");
    ecrire(dossier / "T/.foliens-0123456789ab.tmp", "reste");
    ecrire(dossier / "T/.notes.tmp", "à l'usager");
    auto base = fc::ouvrir_racine(dossier.chemin());
    ASSERT_TRUE(base);
    // Removing a folder that is not empty normally fails. Here its only entry is an abandoned
    // temporary file, which is cleared so that the folder can go.
    ASSERT_TRUE(fc::supprimer_dossier_vide(*base, "S"));
    EXPECT_FALSE(fs::exists(dossier / "S"));
    // The user's .notes.tmp keeps this folder from being empty, and the removal must report that
    // instead of deleting it.
    auto plein = fc::supprimer_dossier_vide(*base, "T");
    ASSERT_FALSE(plein);
    EXPECT_EQ(plein.error().numero, ENOTEMPTY);
    EXPECT_TRUE(fs::exists(dossier / "T/.notes.tmp"));
}

// Every name up to the file-system limit can be written: the temporary
// sibling's name does not grow with the target's.
TEST(ConfineTemporaires, ecrit_et_cree_des_noms_de_255_octets) {
    foliens::essais::DossierTemporaire dossier;
    std::string long_nom;
    for (int i = 0; i < 84; ++i) long_nom += "\xE6\xBC\xA2";  // 漢, 3 bytes
    long_nom += ".md";
    // 84 characters of 3 bytes make 252, and ".md" brings the name to 255. A temporary name built
    // by adding to this one would exceed the limit and fail with ENAMETOOLONG.
    ASSERT_EQ(long_nom.size(), 255u);
    auto base = fc::ouvrir_racine(dossier.chemin());
    ASSERT_TRUE(base);
    // The three writes cover creation, replacement through the root and replacement by plain path,
    // each of which needs a temporary file in the same folder.
    ASSERT_TRUE(fc::ecrire_atomiquement(*base, long_nom, "un", {.ecrasement = fc::Ecrasement::Refuse}));
    ASSERT_TRUE(fc::ecrire_atomiquement(*base, long_nom, "deux"));
    ASSERT_TRUE(fc::ecrire_atomiquement(dossier / long_nom, std::string_view("trois")));
    EXPECT_EQ(lire_tout(dossier / long_nom), "trois");
    // One entry after three writes: each replaced the same file and took its temporary away.
    EXPECT_EQ(std::distance(fs::directory_iterator(dossier.chemin()), fs::directory_iterator()), 1);
    auto encore = fc::ecrire_atomiquement(*base, long_nom, "x", {.ecrasement = fc::Ecrasement::Refuse});
    ASSERT_FALSE(encore);
    EXPECT_TRUE(encore.error().existe_deja());
}

}  // namespace

namespace {

// A disk that fills up after `reste` bytes.
struct DisquePlein : fc::SystemeFichiers {
    // Zero by default, so a test has to set the budget before it writes.
    std::size_t reste = 0;
    ssize_t ecrire(int descripteur, const void* donnees, std::size_t taille) override {
        // A write that does not fit fails whole and takes nothing from the budget; there are no
        // partial writes at the end of the disk.
        if (taille > reste) {
            errno = ENOSPC;
            return -1;
        }
        reste -= taille;
        return fc::SystemeFichiers::ecrire(descripteur, donnees, taille);
    }
};

// Hidden names are included, so a forgotten temporary file shows up. Sorting makes the result
// comparable whatever order the system lists in.
std::vector<std::string> noms_de(const fs::path& dossier) {
    std::vector<std::string> noms;
    for (const auto& e : fs::directory_iterator(dossier)) noms.push_back(e.path().filename().string());
    std::sort(noms.begin(), noms.end());
    return noms;
}

}  // namespace

TEST(ConfineFlux, un_producteur_remplit_la_cible_par_morceaux_ou_la_laisse_intacte) {
    foliens::essais::DossierTemporaire dossier;
    ecrire(dossier / "F/doc.pdf", "ancien");
    DisquePlein disque;
    // Enough room for the first two writes; the budget is cut down later through the same object,
    // which the root keeps using.
    disque.reste = 1 << 20;
    auto base = fc::ouvrir_racine(dossier.chemin(), &disque);
    ASSERT_TRUE(base);

    // Pieces, a fresh start (a second attempt), then more pieces.
    ASSERT_TRUE(fc::ecrire_atomiquement(*base, "F/doc.pdf", [](fc::Remplissage& r) {
        // The chain stops at the first step that fails and returns false, which abandons the
        // write. Restarting throws away "premier essai", so only "nou" and "veau" reach the
        // target.
        return r.ecrire("premier essai") && r.recommencer() && r.ecrire("nou") && r.ecrire("veau");
    }));
    EXPECT_EQ(lire_tout(dossier / "F/doc.pdf"), "nouveau");

    // Abandoned by its producer: the target as it was, no temporary left.
    auto abandon = fc::ecrire_atomiquement(*base, "F/doc.pdf", [](fc::Remplissage& r) {
        (void)r.ecrire("à moitié");
        // Returning false means giving up: the caller gets ECANCELED, although no system call
        // failed.
        return false;
    });
    ASSERT_FALSE(abandon);
    EXPECT_EQ(abandon.error().numero, ECANCELED);
    EXPECT_EQ(lire_tout(dossier / "F/doc.pdf"), "nouveau");
    EXPECT_EQ(noms_de(dossier / "F"), std::vector<std::string>{"doc.pdf"});

    // A full disk stops the producer's next piece and is the error.
    disque.reste = 4;
    // Starts as true, so that finding it false proves the producer was run and was told of the
    // failure.
    bool suite = true;
    auto plein = fc::ecrire_atomiquement(*base, "F/doc.pdf", [&](fc::Remplissage& r) {
        suite = r.ecrire("trop long pour le disque") && r.ecrire("encore");
        // The producer claims success in spite of the failed piece. The write error is remembered
        // and wins, so a careless producer cannot put a truncated file in place.
        return true;
    });
    ASSERT_FALSE(plein);
    EXPECT_FALSE(suite);
    EXPECT_EQ(plein.error().numero, ENOSPC);
    EXPECT_EQ(lire_tout(dossier / "F/doc.pdf"), "nouveau");
    EXPECT_EQ(noms_de(dossier / "F"), std::vector<std::string>{"doc.pdf"});
}
