/*
 * Turns awkward titles and attachment names into file names and compares the results with fixed
 * expectations. The later tests number a name that is already taken, fold case into a lookup key,
 * recognise note files and build links to attachments. Everything works on strings in memory, so
 * no test touches the disk. A set of taken names is both read and extended by the functions that
 * choose a free name, so the order of calls on one set matters.
 */
#include <foliens/commun/texte.hpp>
#include <foliens/format/fichiers.hpp>

#include <gtest/gtest.h>

namespace foliens::format {
namespace {

struct CasNom {
    std::string entree;
    std::string attendu;
};

// The spaces of the rule at both ends: every ASCII byte taken by itself, and
// a few beyond ASCII (no-break, em and ideographic spaces, NEL).
TEST(NomDeTitre, rogne_les_espaces_de_la_regle_a_chaque_bout) {
    for (int octet = 0; octet < 0x80; ++octet) {
        const std::string c(1, static_cast<char>(octet));
        // Two ranges count as spaces: tab to carriage return, and 0x1C up to the ordinary space.
        // The control bytes between them, 0x0E to 0x1B, must stay in place.
        const bool espace = (octet >= 0x09 && octet <= 0x0D) || (octet >= 0x1C && octet <= 0x20);
        EXPECT_EQ(est_espace(static_cast<char32_t>(octet)), espace) << octet;
        // Two copies in front and one behind show that a whole run is trimmed, and at both ends.
        EXPECT_EQ(rogner_espaces(c + c + "x" + c), espace ? "x" : c + c + "x" + c) << octet;
    }
    EXPECT_EQ(rogner_espaces("\xC2\xA0\xE2\x80\x83 a b\xE3\x80\x80\xC2\x85\x1C"), "a b");
    EXPECT_EQ(rogner_espaces("\xC3\xA9t\xC3\xA9"), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(rogner_espaces("\xE2\x80\x8Bz"), "\xE2\x80\x8Bz");  // ZERO WIDTH SPACE is not a space
    EXPECT_EQ(rogner_espaces(" \x1F "), "");
}

TEST(NomDeTitre, suit_chaque_regle_des_noms) {
    // Cleaning one end can expose more to clean: 119 letters, a space and "b" are cut to 120
    // characters, then lose the space now at the end, leaving 119. Reserved device names are
    // matched without regard to case on the part before the dot, so "Con.txt" becomes "Con_.txt"
    // while "COM0" and "LPT10" pass. A newline becomes a space, but the control byte 0x01 becomes
    // a dash.
    const std::vector<CasNom> cas = {
        {"", "Sans titre"},
        {"   ", "Sans titre"},
        {"...", "Sans titre"},
        {" . . ", "Sans titre"},
        {"  R\xC3\xA9union\t du\xC2\xA0 CA  ", "R\xC3\xA9union du CA"},
        {"Q1: bilan?", "Q1- bilan-"},
        {"a/b", "a-b"},
        {"a\\b|c", "a-b-c"},
        {"x\x01y", "x-y"},
        {"ligne\nsuite", "ligne suite"},
        {".cache", "cache"},
        {"notes...", "notes"},
        {". . x", ". x"},
        {std::string(130, 'a'), std::string(120, 'a')},
        {std::string(119, 'a') + " b", std::string(119, 'a')},
        {"con", "con_"},
        {"Con.txt", "Con_.txt"},
        {"COM9", "COM9_"},
        {"lpt5.x", "lpt5_.x"},
        {"Aux.notes", "Aux_.notes"},
        {"COM0", "COM0"},
        {"LPT10", "LPT10"},
        {"CONSEIL", "CONSEIL"},
        {"nul x", "nul x"},
        {"\x7F\xC2\x80", "\x7F\xC2\x80"},
    };
    for (const auto& [entree, attendu] : cas) EXPECT_EQ(nom_de_titre(entree), attendu) << entree;
}

TEST(NomDeTitre, compte_les_caracteres_apres_composition) {
    std::string titre;
    for (int i = 0; i < 119; ++i) titre += 'a';
    titre += "e\xCC\x81";  // e + combining acute: one character once composed
    titre += "zzz";
    // The composed letter is character 120, so "zzz" is dropped. Counting before composing would
    // keep a bare "e" and lose its accent.
    EXPECT_EQ(nom_de_titre(titre), std::string(119, 'a') + "\xC3\xA9");
}

TEST(NomDePiece, suit_chaque_regle_des_pieces) {
    // Unlike titles, attachment names keep inner runs of spaces and a space uncovered by removing
    // a leading dot. The literal for the fallback name is split because a hex escape would
    // otherwise swallow the "c" and "e" that follow it.
    const std::vector<CasNom> cas = {
        {"Rapport.PDF", "Rapport.PDF"},
        {"..pdf", "pdf"},
        {"   ", "pi\xC3\xA8" "ce"},
        {"...", "pi\xC3\xA8" "ce"},
        {"photo:1.JPG ", "photo-1.JPG"},
        {"aux.pdf", "aux_.pdf"},
        {". x.pdf", " x.pdf"},
        {"  deux  espaces.txt", "deux  espaces.txt"},
    };
    for (const auto& [entree, attendu] : cas) EXPECT_EQ(nom_de_piece(entree), attendu) << entree;
}

TEST(NomLibre, numerote_entre_la_base_et_l_extension) {
    // The set holds folded keys, so "notes (2).MD" also blocks "Notes (2).md" and the next free
    // number is 3.
    NomsPris pris = {cle_sans_casse("Notes.md"), cle_sans_casse("notes (2).MD")};
    EXPECT_EQ(nom_libre_extension("Notes", ".md", pris), "Notes (3).md");
    // The chosen name is recorded in its folded form, not as it was returned.
    EXPECT_TRUE(pris.contains("notes (3).md"));

    NomsPris archives = {"rapport.tar.gz"};
    // Only the last extension is split off, so the number lands after ".tar".
    EXPECT_EQ(nom_libre("rapport.tar.gz", archives), "rapport.tar (2).gz");
    NomsPris profil = {".profile"};
    // A leading dot does not start an extension; the number goes at the end.
    EXPECT_EQ(nom_libre(".profile", profil), ".profile (2)");

    NomsPris successifs;
    EXPECT_EQ(nom_libre("x", successifs), "x");
    EXPECT_EQ(nom_libre("x", successifs), "x (2)");
}

TEST(NomLibre, coupe_un_nom_trop_long_pour_le_disque_avant_l_extension) {
    // 120 four-byte characters make 480 bytes: more than a file name may hold.
    std::string base;
    for (int i = 0; i < 120; ++i) base += "\xF0\x9F\x93\x9D";
    NomsPris pris;
    const std::string nom = nom_libre_extension(base, ".md", pris);
    EXPECT_LE(nom.size(), longueur_max_nom);
    EXPECT_TRUE(nom.ends_with("\xF0\x9F\x93\x9D.md"));
    // Removing the 3 bytes of ".md" must leave a multiple of 4, since each character of the base
    // takes 4 bytes.
    EXPECT_EQ((nom.size() - 3) % 4, 0u);  // cut at a character boundary
    // The number counts against the byte limit too, so the base has to leave room for it.
    const std::string deuxieme = nom_libre_extension(base, ".md", pris);
    EXPECT_LE(deuxieme.size(), longueur_max_nom);
    EXPECT_TRUE(deuxieme.ends_with(" (2).md"));

    // An ASCII title keeps its full 120 characters.
    NomsPris ascii;
    EXPECT_EQ(nom_libre_extension(std::string(120, 'a'), ".md", ascii), std::string(120, 'a') + ".md");
}

TEST(CleSansCasse, plie_sans_normaliser) {
    EXPECT_EQ(cle_sans_casse("Stra\xC3\x9F" "e.md"), cle_sans_casse("STRASSE.md"));
    // Composed and decomposed forms of the same letter get different keys, so a caller that wants
    // them equal must normalise first.
    EXPECT_NE(cle_sans_casse("\xC3\xA9"), cle_sans_casse("e\xCC\x81"));
    EXPECT_EQ(cle_sans_casse("Plan.MD"), "plan.md");
}

// The keys of Latin-1 names are made without ICU: each of those characters,
// beside capitals, small letters and a character ICU folds, gets ICU's key.
TEST(CleSansCasse, plie_chaque_caractere_latin_comme_icu) {
    for (char32_t point = 0x01; point <= 0xFF; ++point) {
        std::string nom = "\xC3\x89t\xC3\xA9 ";  // "Été "
        if (point < 0x80) {
            nom += static_cast<char>(point);
        } else {
            // Two-byte UTF-8 by hand: U+00E9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
            nom += static_cast<char>(0xC0 | (point >> 6));
            nom += static_cast<char>(0x80 | (point & 0x3F));
        }
        nom += " \xC3\x9F.MD";  // " ß.MD"
        EXPECT_EQ(cle_sans_casse(nom), commun::replier_casse(nom)) << "U+" << std::hex << static_cast<int>(point);
    }
    // Beyond Latin-1, and bytes that are not UTF-8, ICU still decides.
    for (const std::string nom : {"S\xC3\xA9" "ance \xCE\x91\xCE\x92\xCE\x93", "\xE2\x84\xAA" "elvin", "a\xC3", "\xC3(b"})
        EXPECT_EQ(cle_sans_casse(nom), commun::replier_casse(nom)) << nom;
}

TEST(ExtensionMd, reconnait_les_notes_et_leurs_dossiers) {
    EXPECT_FALSE(est_note_md("md"));
    EXPECT_FALSE(est_note_md("a.mdx"));
    EXPECT_TRUE(est_note_md("A.MD"));
    // A bare ".md" is a note with an empty stem, whereas "md" without its dot is not.
    EXPECT_TRUE(est_note_md(".md"));
    EXPECT_EQ(sans_md(".md"), "");
    EXPECT_EQ(sans_md("Plan.Md"), "Plan");
    EXPECT_EQ(chemin_sans_md("A/B/C.Md"), "A/B/C");
    EXPECT_EQ(chemin_sans_md("C.txt"), "C.txt");
}

TEST(LienPiece, encode_le_nom_en_pourcent) {
    // The first argument is the depth: 2 gives two "../" steps. Only the file name is
    // percent-encoded; the folder name keeps its raw UTF-8 bytes.
    EXPECT_EQ(lien_piece(2, "plan \xC3\xA9t\xC3\xA9.pdf"), "../../_pi\xC3\xA8" "ces/plan%20%C3%A9t%C3%A9.pdf");
    EXPECT_EQ(lien_piece(0, "a-b_c~d.e"), "_pi\xC3\xA8" "ces/a-b_c~d.e");
    EXPECT_EQ(lien_piece(0, "(1)#&@"), "_pi\xC3\xA8" "ces/%281%29%23%26%40");
}

}  // namespace
}  // namespace foliens::format
