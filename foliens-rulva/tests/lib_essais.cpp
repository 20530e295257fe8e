// The record helpers of the synchronisation.

#include <gtest/gtest.h>

#include <foliens/commun/horloge.hpp>
#include <foliens/commun/texte.hpp>
#include <foliens/rulva/etat.hpp>
#include <foliens/rulva/webdav.hpp>

namespace foliens::rulva {
namespace {

// Checks the small helpers a pass relies on: content fingerprints, time conversion, conflict-copy
// names, the ignore rule, and the records built from local and cloud entries. They meet in one
// place: what nom_copie_conflit makes must be a name est_ignore recognises, or a copy would be
// synchronised like a page. The tests are independent, and the clock is replaced in one of them
// through a guard object.
TEST(Aides, empreinte_et_instant) {
    EXPECT_EQ(empreinte("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    using namespace std::chrono;
    const auto apres = std::chrono::file_clock::from_sys(sys_time<milliseconds>(1500ms));
    EXPECT_EQ(instant_ns(apres), 1'500'000'000);
    EXPECT_EQ(instant_ns(std::chrono::file_clock::from_sys(sys_time<seconds>(-10s))), 0);
}

TEST(Aides, horodatage_en_utc) {
    EXPECT_EQ(horodatage_de(0), "1970-01-01 000000");
    EXPECT_EQ(horodatage_de(-5000), "1970-01-01 000000");
    // The 999 ms are dropped, not rounded: this gives the same second as 1'797'215'060'000 below.
    EXPECT_EQ(horodatage_de(1'797'215'060'999), "2026-12-14 022420");
    auto horloge = std::make_shared<commun::HorlogeManuelle>(1'797'215'060'000);
    commun::GardeHorloge garde(horloge);
    EXPECT_EQ(horodatage(), "2026-12-14 022420");
}

TEST(Aides, noms_de_copie_de_conflit) {
    const std::string h = "2026-12-14 022420";
    // The mark goes before the last dot of the last component. A leading dot starts no extension,
    // so .profil takes the mark at its end, and the dot in the folder d.d is not looked at.
    const std::pair<const char*, const char*> cas[] = {
        {"notes/a.md", "notes/a (conflicted copy 2026-12-14 022420).md"},
        {"a.tar.gz", "a.tar (conflicted copy 2026-12-14 022420).gz"},
        {".profil", ".profil (conflicted copy 2026-12-14 022420)"},
        {"x.", "x (conflicted copy 2026-12-14 022420)."},
        {"d.d/sans", "d.d/sans (conflicted copy 2026-12-14 022420)"},
    };
    for (auto [chemin, attendu] : cas) EXPECT_EQ(nom_copie_conflit(chemin, h), attendu) << chemin;
}

TEST(Aides, une_copie_de_conflit_d_un_nom_long_reste_un_nom_valide) {
    const std::string h = "2026-12-14 022420";
    auto repete = [](std::string_view motif, int n) {
        std::string sortie;
        for (int i = 0; i < n; ++i) sortie += motif;
        return sortie;
    };
    struct Cas {
        std::string nom, fin;
    };
    // The mark alone is 36 bytes, so 243 becomes 279 and must be shortened. In the third case the
    // stem is one byte, so the cut has to fall in the extension.
    const Cas cas[] = {
        {repete("\xC3\xA9", 120) + ".md", " (conflicted copy 2026-12-14 022420).md"},  // 243 bytes
        {repete("a", 255), " (conflicted copy 2026-12-14 022420)"},
        {"a." + repete("\xE2\x82\xAC", 80), " (conflicted copy 2026-12-14 022420)."},  // a long extension
    };
    for (const auto& [nom, fin] : cas) {
        const std::string copie = nom_copie_conflit("d/" + nom, h);
        ASSERT_TRUE(copie.starts_with("d/")) << copie;
        const std::string dernier = copie.substr(2);
        EXPECT_LE(dernier.size(), octets_max_nom) << nom;
        // The cut must fall between characters: at 255 bytes, 217 remain for the third extension,
        // which is 72 three-byte characters and one byte over.
        EXPECT_TRUE(commun::est_utf8_valide(dernier)) << nom;
        EXPECT_NE(dernier.find(fin), std::string::npos) << dernier;
        EXPECT_TRUE(est_ignore(dernier, false)) << dernier;
    }
}

TEST(Aides, noms_tenus_hors_synchronisation) {
    EXPECT_TRUE(est_ignore("~$lettre.docx", false));
    EXPECT_TRUE(est_ignore(".~lock.a.odt#", false));
    EXPECT_TRUE(est_ignore(".foliens", true));
    EXPECT_TRUE(est_ignore("x.PART", false));
    EXPECT_TRUE(est_ignore("Thumbs.db", false));
    EXPECT_TRUE(est_ignore("a (conflicted copy 2026-12-14 022420).md", false));
    EXPECT_TRUE(est_ignore("d (conflicted copy 2026-12-14 022420)", true));
    EXPECT_TRUE(est_ignore("a (conflicted copy 2026-12-14 022420 2).md", false));
    EXPECT_FALSE(est_ignore("a.md", false));
    // The literal is split because c and e are hexadecimal digits and would otherwise be read as
    // part of the \xA8 escape.
    EXPECT_FALSE(est_ignore("_pi\xC3\xA8" "ces", true));
    EXPECT_FALSE(est_ignore("Section", true));
}

TEST(Aides, enregistrements_depuis_et_vers_la_base) {
    EntreeDistante dossier{"d", "e", "9", "x", 4096, true};
    // A folder's record keeps its tag and identifier; the 4096 and the "x" are dropped.
    EXPECT_EQ(base_dossier(dossier), (Base{true, "e", "9", "", 0, 0}));
    const auto instant = std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(2)));
    const Base fichier = base_fichier(3, instant, "abc", "t", "5");
    EXPECT_EQ(fichier.empreinte, empreinte("abc"));
    EXPECT_EQ(fichier.modifie_ns, 2'000'000'000);
    EXPECT_EQ(entree_depuis_base("p", fichier), (EntreeDistante{"p", "t", "5", "", 3, false}));
    std::map<std::string, EntreeDistante> distants{{"p", EntreeDistante{"p", "", "77", "", 0, false}}};
    EXPECT_EQ(file_id_distant(distants, "p"), "77");
    // The lookup is case-sensitive, and a path that is not there gives an empty identifier rather
    // than an error.
    EXPECT_EQ(file_id_distant(distants, "P"), "");
    EXPECT_EQ(nfc("e\xCC\x81"), "\xC3\xA9");
}

}  // namespace
}  // namespace foliens::rulva
