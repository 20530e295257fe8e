/*
 * Checks that an entry is classified from its name and its kind alone, without touching the disk.
 * One table lists names with the class expected for each, and a single loop compares all three
 * fields of the result. Rows often come in near pairs, one just inside a rule and one just outside
 * it.
 */
#include <foliens/format/fichiers.hpp>

#include <gtest/gtest.h>

namespace foliens::format {
namespace {

using Genre = ClasseFichier::Genre;

// Rows that are not conflicts leave out the last two fields; their defaults are still compared, so
// such entries must come back with no original and `note` false.
struct Cas {
    std::string nom;
    Sorte sorte;
    Genre genre;
    std::string original = {};
    bool note = false;
};

TEST(ClasserFichier, classe_chaque_entree_par_son_nom) {
    // Temporary and system names are ignored whatever their case, and ignored folders follow the
    // same rule. The attachments name must match exactly: a capital P, or è written as e plus a
    // combining accent, makes an ordinary folder. A conflict marker needs a space before it, is
    // case-sensitive, and must sit at the end or just before the last extension, so "x
    // (conflit).tar.gz" is not one. `note` depends on the original ending in ".md", which a
    // trailing newline defeats.
    const std::vector<Cas> cas = {
        {"~$Budget.xlsx", Sorte::Fichier, Genre::Ignore},
        {".~lock.Budget.xlsx#", Sorte::Fichier, Genre::Ignore},
        {".DS_Store", Sorte::Fichier, Genre::Ignore},
        {"rapport.PART", Sorte::Fichier, Genre::Ignore},
        {"video.mp4.tmp", Sorte::Fichier, Genre::Ignore},
        {"Thumbs.db", Sorte::Fichier, Genre::Ignore},
        {"DESKTOP.INI", Sorte::Fichier, Genre::Ignore},
        {".page.md.foliens-tmp", Sorte::Fichier, Genre::Ignore},
        {"sauvegarde.tmp", Sorte::Dossier, Genre::Ignore},
        {".foliens", Sorte::Dossier, Genre::Ignore},
        {"~$", Sorte::Fichier, Genre::Ignore},
        {"~", Sorte::Fichier, Genre::Autre},
        {"~x", Sorte::Fichier, Genre::Autre},
        {"$~x", Sorte::Fichier, Genre::Autre},
        {".~lock.x", Sorte::Fichier, Genre::Ignore},
        {"thumbs.db.md", Sorte::Fichier, Genre::Note},
        {"mydesktop.ini", Sorte::Fichier, Genre::Autre},
        {"R\xC3\xA9sum\xC3\xA9.TmP", Sorte::Fichier, Genre::Ignore},
        {"R\xC3\xA9union \xC3\x89T\xC3\x89.PDF", Sorte::Fichier, Genre::Autre},
        {"des\xE2\x84\xAAtop.ini", Sorte::Fichier, Genre::Ignore},  // the Kelvin sign's lower case is "k"
        {"copie.t\xC3\x89", Sorte::Fichier, Genre::Autre},
        {"_pi\xC3\xA8" "ces", Sorte::Dossier, Genre::Pieces},
        {"_Pi\xC3\xA8" "ces", Sorte::Dossier, Genre::Autre},
        {"_pie\xCC\x80" "ces", Sorte::Dossier, Genre::Autre},
        {"_pi\xC3\xA8" "ces", Sorte::Fichier, Genre::Autre},
        {"Notes (conflicted copy 2024-05-01 120000).md", Sorte::Fichier, Genre::Conflit, "Notes.md", true},
        {"Budget (conflit 2).xlsx", Sorte::Fichier, Genre::Conflit, "Budget.xlsx", false},
        {"Budget (conflit)", Sorte::Fichier, Genre::Conflit, "Budget", false},
        {"Plan (case clash from Plan.MD).md", Sorte::Fichier, Genre::Conflit, "Plan.md", true},
        {"Notes (Conflit).md", Sorte::Fichier, Genre::Note},
        {"Notes (conflits).md", Sorte::Fichier, Genre::Note},
        {"Notes(conflit).md", Sorte::Fichier, Genre::Note},
        {"x (conflit).tar.gz", Sorte::Fichier, Genre::Autre},
        {" (conflit).md", Sorte::Fichier, Genre::Conflit, ".md", true},
        {"a\nb (conflit).md", Sorte::Fichier, Genre::Conflit, "a\nb.md", true},
        {"Notes (conflit).md\n", Sorte::Fichier, Genre::Conflit, "Notes.md\n", false},
        {"", Sorte::Fichier, Genre::Autre},
        {"Page.md", Sorte::Fichier, Genre::Note},
        {"Plan", Sorte::Dossier, Genre::Autre},
        {"Plan (conflit).md", Sorte::Dossier, Genre::Autre},
    };
    // Uses EXPECT, not ASSERT, so one failing name does not hide the others.
    for (const auto& c : cas) {
        const ClasseFichier classe = classer_fichier(c.nom, c.sorte);
        EXPECT_EQ(classe.genre, c.genre) << c.nom;
        EXPECT_EQ(classe.original, c.original) << c.nom;
        EXPECT_EQ(classe.note, c.note) << c.nom;
    }
}

}  // namespace
}  // namespace foliens::format
