// A process killed in the middle of a burst of saves leaves every page and the
// journal whole: the old contents or the new ones, never a torn file.

#include <foliens/essais/dossier_temporaire.hpp>
#include <foliens/format/lib.hpp>
#include <foliens/journal/journal.hpp>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace foliens::journal {
namespace {

std::string lire(const std::filesystem::path& chemin) {
    std::ifstream flux(chemin, std::ios::binary);
    std::stringstream contenu;
    contenu << flux.rdbuf();
    return contenu.str();
}

[[noreturn]] void rafale(const std::filesystem::path& racine, const std::string& page) {
    Journal journal = charger_journal(racine);
    for (std::uint64_t i = 0;; ++i) {
        const char lettre = static_cast<char>('a' + i % 26);
        (void)format::enregistrer_texte(racine, page, std::string(64 * 1024, lettre), std::nullopt);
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
    const std::string en_tete = format::ecrire_en_tete(creee->en_tete, "");

    for (int tour = 0; tour < 6; ++tour) {
        const pid_t enfant = ::fork();
        ASSERT_GE(enfant, 0);
        if (enfant == 0) rafale(racine, creee->chemin);
        std::this_thread::sleep_for(std::chrono::milliseconds(40 + 25 * tour));
        ::kill(enfant, SIGKILL);
        int statut = 0;
        ::waitpid(enfant, &statut, 0);
        ASSERT_TRUE(WIFSIGNALED(statut));

        const std::string texte = lire(racine / creee->chemin);
        ASSERT_TRUE(texte.starts_with(en_tete)) << "tour " << tour;
        const std::string_view corps = std::string_view(texte).substr(en_tete.size());
        // Either the empty body of the new page or one whole 64 KiB body.
        if (!corps.empty()) {
            ASSERT_EQ(corps.size(), 64u * 1024) << "tour " << tour;
            EXPECT_EQ(corps.find_first_not_of(corps.front()), std::string_view::npos) << "tour " << tour;
        }
        const auto fichier = racine / ".foliens/journal.json";
        if (std::filesystem::exists(fichier)) {
            EXPECT_TRUE(lire_entrees(lire(fichier))) << "tour " << tour;
        }
        EXPECT_FALSE(std::filesystem::exists(racine / ".foliens/journal.illisible.json"));
    }
}

[[noreturn]] void rafale_de_creations(const std::filesystem::path& racine, const std::string& section) {
    Journal journal = charger_journal(racine);
    for (std::uint64_t i = 0;; ++i) {
        auto creee = format::creer_note_fichier(racine, section, std::nullopt, "Page " + std::to_string(i), 0);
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
            if (nom.starts_with(".")) continue;
            const auto en_tete = format::id_en_tete(format::lire_en_tete(lire(entree.path())));
            ASSERT_TRUE(en_tete) << "tour " << tour << " : " << nom << " sans en-tête";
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

}  // namespace
}  // namespace foliens::journal
