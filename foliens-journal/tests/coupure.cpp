// A process killed in the middle of a burst of saves leaves every page and the
// journal whole: the old contents or the new ones, never a torn file.

#include <foliens/essais/dossier_temporaire.hpp>
#include <foliens/format/lib.hpp>
#include <foliens/journal/journal.hpp>
#include <foliens/essais/fichiers_essais.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace foliens::journal {
namespace {

using essais::lire;

// Forks a child that writes to a folder in an endless loop, kills it with SIGKILL after a delay
// that grows each round, then reads the folder back from the parent. Three bursts are run this
// way: overwriting one page, creating pages, and renaming or moving groups. Each child loads its
// own Journal after the fork, so the two processes meet only through the files on disk. The burst
// functions never return, so the kill is what ends them, and the parent waits for the child's end
// before it reads anything.
[[noreturn]] void rafale(const std::filesystem::path& racine, const std::string& page) {
    Journal journal = charger_journal(racine);
    for (std::uint64_t i = 0;; ++i) {
        // Each save fills the whole body with a single letter, and the next save uses another one
        // ('a' for i = 0, 'b' for i = 1, 'a' again at 26), so a body mixed from two saves would
        // show two letters.
        const char lettre = static_cast<char>('a' + i % 26);
        (void)format::enregistrer_texte(racine, page, std::string(64 * 1024, lettre), std::nullopt);
        // The paths are only noted, not created; i % 50 makes the burst cycle through P0.md to
        // P49.md instead of naming a new page on each pass.
        noter_intention(journal, IntentionPage{"F/S/P" + std::to_string(i % 50) + ".md"});
        (void)enregistrer_journal(journal);
    }
}

TEST(Coupure, un_arret_brutal_ne_laisse_ni_page_ni_journal_dechire) {
    essais::DossierTemporaire dossier;
    const auto racine = dossier.chemin();
    std::filesystem::create_directories(racine / "F/S");
    auto creee = format::creer_note_fichier(racine, "F/S", std::nullopt, "P", 0);
    ASSERT_TRUE(creee);
    // The header returned by the creation gives the exact bytes every later read must start with:
    // the saves may change the body but must leave the header as it was.
    const std::string en_tete = format::ecrire_en_tete(creee->en_tete, "");

    for (int tour = 0; tour < 6; ++tour) {
        const pid_t enfant = ::fork();
        ASSERT_GE(enfant, 0);
        // The child must stay inside the burst; if it came back, it would go on running the test's
        // own checks in a second process.
        if (enfant == 0) rafale(racine, creee->chemin);
        // The delay goes from 40 ms to 165 ms over the six rounds, so that the kill falls at
        // different points of the burst.
        std::this_thread::sleep_for(std::chrono::milliseconds(40 + 25 * tour));
        ::kill(enfant, SIGKILL);
        // Waiting for the child guarantees that none of its writes is still under way when the
        // files are read, and leaves no zombie.
        int statut = 0;
        ::waitpid(enfant, &statut, 0);
        // True only when a signal ended the child: one that had exited by itself would fail here
        // instead of passing as a round with a kill.
        ASSERT_TRUE(WIFSIGNALED(statut));

        const std::string texte = lire(racine / creee->chemin);
        ASSERT_TRUE(texte.starts_with(en_tete)) << "tour " << tour;
        const std::string_view corps = std::string_view(texte).substr(en_tete.size());
        // Either the empty body of the new page or one whole 64 KiB body.
        if (!corps.empty()) {
            ASSERT_EQ(corps.size(), 64u * 1024) << "tour " << tour;
            // The first byte stands for the whole save: npos means that no byte differs from it,
            // so the body comes from one save.
            EXPECT_EQ(corps.find_first_not_of(corps.front()), std::string_view::npos) << "tour " << tour;
        }
        const auto fichier = racine / ".foliens/journal.json";
        // A kill before the first journal save leaves no file, which is a valid outcome.
        if (std::filesystem::exists(fichier)) {
            EXPECT_TRUE(lire_entrees(lire(fichier))) << "tour " << tour;
        }
        // Checked after each round, so it also covers the rounds whose child loaded the journal
        // left by an earlier kill.
        EXPECT_FALSE(std::filesystem::exists(racine / ".foliens/journal.illisible.json"));
    }
}

[[noreturn]] void rafale_de_creations(const std::filesystem::path& racine, const std::string& section) {
    Journal journal = charger_journal(racine);
    for (std::uint64_t i = 0;; ++i) {
        auto creee = format::creer_note_fichier(racine, section, std::nullopt, "Page " + std::to_string(i), 0);
        // The path is noted only once the page exists; a failed creation is skipped and the burst
        // goes on with the next number.
        if (creee) noter_intention(journal, IntentionPage{creee->chemin});
        (void)enregistrer_journal(journal);
    }
}

// Pages are created complete in one step: a kill never leaves an empty or
// half-made page, and what an interrupted write left is gone after the next
// write into that folder.
TEST(Coupure, un_arret_brutal_pendant_les_creations_ne_laisse_ni_page_vide_ni_reste) {
    essais::DossierTemporaire dossier;
    const auto racine = dossier.chemin();
    for (int tour = 0; tour < 6; ++tour) {
        // Each child numbers its pages from 0 again, so each round gets its own section, where
        // "Page 0" is still free.
        const std::string section = "F/C" + std::to_string(tour);
        std::filesystem::create_directories(racine / section);
        const pid_t enfant = ::fork();
        ASSERT_GE(enfant, 0);
        if (enfant == 0) rafale_de_creations(racine, section);
        std::this_thread::sleep_for(std::chrono::milliseconds(30 + 20 * tour));
        ::kill(enfant, SIGKILL);
        int statut = 0;
        ::waitpid(enfant, &statut, 0);
        ASSERT_TRUE(WIFSIGNALED(statut));

        for (const auto& entree : std::filesystem::directory_iterator(racine / section)) {
            const std::string nom = entree.path().filename();
            // What the killed write left may still be here under a hidden name; the check for
            // leftovers comes after the next write.
            if (nom.starts_with(".")) continue;
            const auto en_tete = format::id_en_tete(format::lire_en_tete(lire(entree.path())));
            ASSERT_TRUE(en_tete) << "tour " << tour << " : " << nom << " sans en-tête";
            // The title in the header must match the file name, so "Page 3" is expected in "Page
            // 3.md".
            EXPECT_EQ(en_tete->titre + ".md", nom);
        }
        // The next write into the folder, and into ".foliens", sweeps what the kill left.
        ASSERT_TRUE(format::creer_note_fichier(racine, section, std::nullopt, "Suivante", 0));
        Journal journal = charger_journal(racine);
        noter_intention(journal, IntentionPage{section + "/Suivante.md"});
        ASSERT_TRUE(enregistrer_journal(journal));
        for (const auto& lieu : {racine / section, racine / ".foliens"})
            for (const auto& entree : std::filesystem::directory_iterator(lieu))
                EXPECT_FALSE(entree.path().filename().native().ends_with(".tmp"))
                    << "tour " << tour << " : " << entree.path();
    }
}

// Renames a group of pages back and forth and moves a page with its
// sub-pages between two sections, recording each change's intentions
// together, as the structure commands do.
[[noreturn]] void rafale_de_groupes(const std::filesystem::path& racine) {
    Journal journal = charger_journal(racine);
    for (std::uint64_t i = 0;; ++i) {
        // Even passes go from G1 to G2 and from S1 to S2, odd ones come back. A new child starts
        // at i = 0 whatever the kill left, so a change may fail on its first pass; it is then
        // skipped, and the next pass tries the other direction.
        const bool aller = i % 2 == 0;
        std::vector<format::Changement> changements;
        if (auto c = format::renommer_dossier_fichier(racine, aller ? "F/G1" : "F/G2", aller ? "G2" : "G1"))
            changements.push_back(std::move(*c));
        if (auto c = format::deplacer_page(racine, aller ? "F/S1/Mere.md" : "F/S2/Mere.md", aller ? "F/S2" : "F/S1", 0))
            changements.push_back(std::move(*c));
        for (const auto& changement : changements) {
            // The files have already moved, so the pages are listed under their new path. They are
            // gathered first and noted in one call before one save: saving page by page would let
            // a kill record half a group.
            std::vector<Intention> intentions;
            for (const auto& [ancien, nouveau] : changement.deplacements)
                for (auto& page : format::pages_sous(racine, nouveau)) intentions.push_back(IntentionPage{page});
            noter_intentions(journal, std::move(intentions));
            (void)enregistrer_journal(journal);
        }
    }
}

// Returns the noted paths without the prefix: "F/G1/S1/P0.md" under "F/G1/" gives "S1/P0.md". The
// same set can thus be compared under either name of the group.
std::set<std::string> pages_du_journal(const std::vector<Entree>& entrees, std::string_view prefixe) {
    std::set<std::string> pages;
    for (const auto& e : entrees)
        if (e.cle.starts_with("page:") && chemin_intention(e.intention).starts_with(prefixe))
            pages.insert(chemin_intention(e.intention).substr(prefixe.size()));
    return pages;
}

TEST(Coupure, un_arret_brutal_pendant_un_renommage_de_groupe_ne_laisse_aucun_groupe_a_moitie_note) {
    essais::DossierTemporaire dossier;
    const auto racine = dossier.chemin();
    // Holds the 120 pages (3 sections of 40) relative to the group's folder, so it stays valid
    // after each rename.
    std::set<std::string> groupe;
    for (const char* section : {"S1", "S2", "S3"}) {
        std::filesystem::create_directories(racine / "F/G1" / section);
        for (int n = 0; n < 40; ++n) {
            auto creee = format::creer_note_fichier(racine, std::string("F/G1/") + section, std::nullopt,
                                                     "P" + std::to_string(n), 0);
            ASSERT_TRUE(creee);
            groupe.insert(creee->chemin.substr(std::string("F/G1/").size()));
        }
    }
    std::filesystem::create_directories(racine / "F/S1");
    std::filesystem::create_directories(racine / "F/S2");
    auto mere = format::creer_note_fichier(racine, "F/S1", std::nullopt, "Mere", 0);
    ASSERT_TRUE(mere);
    auto fille = format::creer_note_fichier(racine, "F/S1", mere->chemin, "Fille", 0);
    ASSERT_TRUE(fille);
    const std::set<std::string> famille = {"Mere.md", fille->chemin.substr(std::string("F/S1/").size())};

    for (int tour = 0; tour < 6; ++tour) {
        const pid_t enfant = ::fork();
        ASSERT_GE(enfant, 0);
        if (enfant == 0) rafale_de_groupes(racine);
        std::this_thread::sleep_for(std::chrono::milliseconds(60 + 35 * tour));
        ::kill(enfant, SIGKILL);
        int statut = 0;
        ::waitpid(enfant, &statut, 0);
        ASSERT_TRUE(WIFSIGNALED(statut));

        // The files moved whole: the group under one name, the page with its sub-page.
        ASSERT_NE(std::filesystem::exists(racine / "F/G1"), std::filesystem::exists(racine / "F/G2")) << "tour " << tour;
        // Comparing the two booleans with "not equal" demands exactly one place: a page found in
        // both sections, or in neither, fails.
        ASSERT_NE(std::filesystem::exists(racine / "F/S1/Mere.md"), std::filesystem::exists(racine / "F/S2/Mere.md"))
            << "tour " << tour;
        // The journal is whole, and under each name it holds all the group's
        // pages or none of them: never half a change.
        const auto fichier = racine / ".foliens/journal.json";
        if (!std::filesystem::exists(fichier)) continue;
        auto entrees = lire_entrees(lire(fichier));
        ASSERT_TRUE(entrees) << "tour " << tour;
        for (const char* nom : {"F/G1/", "F/G2/"}) {
            const auto notees = pages_du_journal(*entrees, nom);
            // No page is accepted because the kill can fall after the rename but before the
            // journal save; anything between 0 and 120 is a torn change.
            EXPECT_TRUE(notees.empty() || notees == groupe) << "tour " << tour << " " << nom << " " << notees.size();
        }
        for (const char* nom : {"F/S1/", "F/S2/"}) {
            const auto notees = pages_du_journal(*entrees, nom);
            // Looser than for the group: any part of the family passes, but a path outside it
            // fails. std::includes needs sorted ranges, which std::set gives.
            EXPECT_TRUE(std::includes(famille.begin(), famille.end(), notees.begin(), notees.end()))
                << "tour " << tour << " " << nom << " " << notees.size();
        }
        EXPECT_FALSE(std::filesystem::exists(racine / ".foliens/journal.illisible.json"));
    }
}

}  // namespace
}  // namespace foliens::journal
