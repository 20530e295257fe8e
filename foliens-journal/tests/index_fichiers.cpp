// The index files of the notebooks and their lookups.

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <thread>

#include <foliens/essais/dossier_temporaire.hpp>
#include <foliens/journal/index.hpp>
#include <foliens/essais/fichiers_essais.hpp>

namespace foliens::journal {
namespace {

namespace fs = std::filesystem;

using essais::lire;
using essais::ecrire;

// Each tree gets the same fixed id and the cursor "c1", so two trees built here differ by name and
// path alone until a test adds lists.
Arbre arbre_de(std::string nom, std::string rulva_chemin) {
    Arbre arbre;
    arbre.folien.id = "3f1c9a2e-7b4d-4e8f-9a0b-1c2d3e4f5a6b";
    arbre.folien.nom = std::move(nom);
    arbre.folien.rulva_chemin = std::move(rulva_chemin);
    arbre.curseur = "c1";
    return arbre;
}

GroupeServeur groupe(std::string id, std::string chemin, std::uint32_t position) {
    GroupeServeur g;
    g.id = std::move(id);
    g.nom = "g";
    g.rulva_chemin = std::move(chemin);
    g.position = position;
    return g;
}

// The filter works per code point, not per byte: the combining accent CC 81 is two bytes but
// yields one underscore, while a composed é passes unchanged. Nothing is composed beforehand, so
// the two spellings of "été" get different file names. "A&B: notes" loses & and : but keeps its
// space, giving "A_B_ notes.json".
TEST(FichiersIndex, filtre_le_nom_du_folien_caractere_par_caractere) {
    const std::vector<std::pair<std::string, std::string>> cas = {
        {"Comité exécutif (2024)", "Comité exécutif (2024).json"},
        {"A&B: notes", "A_B_ notes.json"},
        {"Paie 2ᵉ trimestre", "Paie 2ᵉ trimestre.json"},
        {"A:B", "A_B.json"},
        {"e\xCC\x81te\xCC\x81", "e_te_.json"},
        {"été", "été.json"},
        {"²½", "²½.json"},
        {"a/b\\c", "a_b_c.json"},
    };
    for (const auto& [nom, fichier] : cas)
        EXPECT_EQ(nom_fichier_index(nom), fichier) << nom;
}

// Outer slashes of the base and of the path don't count, but case does. The base must be followed
// by a separator and something more: "Foliensx/a" merely shares the prefix, and the base itself
// has no relative path.
TEST(FichiersIndex, donne_un_chemin_relatif_sous_la_base_seulement) {
    auto index = ouvrir_index(Arbre{}, "/Mon espace/Foliens/");
    const std::vector<std::pair<std::string, std::optional<std::string>>> cas = {
        {"/Mon espace/Foliens/Réunions/Comités/", "Réunions/Comités"},
        {"Mon espace/Foliens", std::nullopt},
        {"Mon espace/Foliensx/a", std::nullopt},
        {"Mon espace/Foliens/", std::nullopt},
        {"mon espace/Foliens/a", std::nullopt},
    };
    for (const auto& [chemin, relatif] : cas)
        EXPECT_EQ(chemin_relatif(index, chemin), relatif) << chemin;
    // A base made of slashes alone reduces to nothing, and then no path counts as lying under it,
    // rather than every path.
    EXPECT_EQ(chemin_relatif(ouvrir_index(Arbre{}, "//"), "/a/b"), std::nullopt);
}

TEST(FichiersIndex, cherche_par_chemin_local_en_nfc_et_avec_la_casse) {
    auto arbre = arbre_de("Réunions", "Mon espace/Foliens/Réunions");
    // Here \xC3\xA9 is the composed é, so g1 and g2 sit on the same path and the first in the list
    // must win. A hex escape swallows any hex digits after it; these spellings work because the
    // next letter is u or s.
    arbre.groupes = {groupe("g1", "Mon espace/Foliens/R\xC3\xA9unions/Comit\xC3\xA9s", 3),
                     groupe("g2", "Mon espace/Foliens/Réunions/Comités", 5)};
    SectionServeur section;
    section.id = "s1";
    section.rulva_chemin = "Mon espace/Foliens/Réunions/Comités";
    section.position = 9;
    arbre.sections = {section};
    auto index = ouvrir_index(arbre, "Mon espace/Foliens");
    // The query spells its accents in decomposed form and still finds the group stored in composed
    // form.
    ASSERT_NE(groupe_par_chemin(index, "Re\xCC\x81unions/Comite\xCC\x81s"), nullptr);
    EXPECT_EQ(groupe_par_chemin(index, "Réunions/Comités")->id, "g1");
    EXPECT_EQ(section_par_chemin(index, "réunions/Comités"), nullptr);
    // Three records share this path with positions 3, 5 and 9; the map has one entry for it,
    // carrying the section's 9.
    EXPECT_EQ(chemins_connus(index), (std::map<std::string, std::uint32_t>{{"Réunions/Comités", 9}}));
}

SectionServeur section_de(std::string id, std::string chemin) {
    SectionServeur s;
    s.id = std::move(id);
    s.nom = "s";
    s.rulva_chemin = std::move(chemin);
    return s;
}

// The table answers every path as the one-off lookups do, in any normal form,
// as records replace others through it (the first in the index's order wins).
TEST(FichiersIndex, la_table_des_chemins_repond_comme_les_recherches_une_a_une) {
    const std::string base = "Mon espace/Foliens/";
    auto arbre = arbre_de("Réunions", base + "Réunions");
    // The records overlap on purpose: g1 and g2 share a path in two normal forms, as do s2 and s3,
    // the id s1 occurs twice, g3 lies outside the base, and g4 and s4 carry extra slashes.
    arbre.groupes = {groupe("g1", base + "Re\xCC\x81unions/Comite\xCC\x81s", 3), groupe("g2", base + "Réunions/Comités", 5),
                     groupe("g3", "Ailleurs/Réunions/Paie", 1), groupe("g4", base + "Réunions/Paie/", 2)};
    arbre.sections = {section_de("s1", base + "Réunions/Comités/Notes"), section_de("s2", base + "Re\xCC\x81unions/Paie"),
                      section_de("s1", base + "Réunions/Autre"), section_de("s3", base + "Réunions/Paie"),
                      section_de("s4", "/" + base + "Réunions/Paie/Notes/")};
    auto index = ouvrir_index(arbre, "/Mon espace/Foliens");
    CheminsIndex table(index);
    const std::vector<std::string> chemins = {
        "Réunions/Comités", "Re\xCC\x81unions/Comite\xCC\x81s", "réunions/Comités", "Réunions/Paie", "Réunions/Paie/",
        "Réunions/Comités/Notes", "Réunions/Autre", "Réunions/Paie/Notes", "Réunions/Neuve", "Réunions", "", "Paie"};
    // The results are compared as pointers, so the table has to return the very record held in the
    // index, not an equal copy. That must still hold after a replacement has shifted or
    // reallocated the lists.
    auto comparer = [&](const std::string& etape) {
        for (const auto& chemin : chemins) {
            SCOPED_TRACE(etape + " : " + chemin);
            EXPECT_EQ(table.groupe(index, chemin), groupe_par_chemin(index, chemin));
            EXPECT_EQ(table.section(index, chemin), section_par_chemin(index, chemin));
        }
    };
    comparer("au départ");
    // Each replacement beside the index's own: every record of the id out, the new one last.
    auto attendu = index.arbre;
    // The list passed in must be the one in attendu that matches the object's type. The copy into
    // it comes before the move, which leaves objet unusable.
    auto remplacer = [&](auto objet, auto& liste) {
        std::erase_if(liste, [&](const auto& o) { return o.id == objet.id; });
        liste.push_back(objet);
        table.remplacer(index, std::move(objet));
        EXPECT_EQ(index.arbre, attendu);
    };
    // s2 was the first section at Réunions/Paie; once it leaves, s3 has to answer there.
    remplacer(section_de("s2", base + "Réunions/Neuve"), attendu.sections);
    comparer("s2 déplacée");
    // Both s1 records go, so Comités/Notes and Autre no longer resolve. The new s1 lands on
    // Réunions/Paie but behind s3, which keeps winning.
    remplacer(section_de("s1", base + "Re\xCC\x81unions/Paie"), attendu.sections);
    comparer("s1, deux fois, remplacée");
    remplacer(section_de("s5", base + "Réunions/Comités/Notes"), attendu.sections);
    comparer("s5 ajoutée");
    // Outside the base, s6 enters the tree yet answers no relative path; the query "Paie" checks
    // that.
    remplacer(section_de("s6", "Ailleurs/Paie"), attendu.sections);
    comparer("s6 hors de la base");
    // Réunions/Neuve already holds section s2, so a group and a section may share a path. With g1
    // gone, g2 takes over Réunions/Comités.
    remplacer(groupe("g1", base + "Réunions/Neuve", 7), attendu.groupes);
    comparer("g1 déplacé");
    remplacer(groupe("g5", base + "Réunions", 0), attendu.groupes);
    comparer("g5 ajouté");
}

TEST(FichiersIndex, enregistre_puis_relit_l_arbre_avec_ses_sept_cles) {
    essais::DossierTemporaire racine;
    auto arbre = arbre_de("Paie", "Mon espace/Foliens/Paie");
    ASSERT_TRUE(enregistrer_index(arbre, racine.chemin(), "Paie"));
    auto texte = lire(racine / ".foliens/index/Paie.json");
    EXPECT_TRUE(texte.starts_with(R"({"folien":{)"));
    // Empty lists are written out rather than omitted, and the key order is part of the expected
    // text.
    EXPECT_TRUE(texte.ends_with(R"(},"groupes":[],"sections":[],"pages":[],"pieces":[],"curseur":"c1","supprimes":[]})"));
    auto relu = charger_index(racine.chemin(), "Paie", "/Mon espace/Foliens/");
    ASSERT_TRUE(relu);
    EXPECT_EQ(relu->arbre, arbre);
    EXPECT_EQ(relu->base, "Mon espace/Foliens");
    // A finished save leaves no temporary file beside the index.
    for (const auto& entree : fs::directory_iterator(racine / ".foliens/index"))
        EXPECT_FALSE(entree.path().filename().string().ends_with("tmp")) << entree.path();
}

TEST(FichiersIndex, un_fichier_illisible_ou_incomplet_ne_donne_aucun_index) {
    essais::DossierTemporaire racine;
    auto fichier = racine / ".foliens/index/Paie.json";
    auto complet = std::string(R"({"folien":{"id":"3f1c9a2e-7b4d-4e8f-9a0b-1c2d3e4f5a6b","nom":"Paie","espace":"","verse":false,"peut_modifier":true,"rulva_chemin":"Mon espace/Foliens/Paie"},"groupes":[],"sections":[],"pages":[],"pieces":[])");
    // In turn: cut-off JSON, bytes that cannot occur in UTF-8, a missing cursor, and a null
    // cursor. Each must give no index at all rather than a partial one.
    for (std::string texte : {std::string("{"), std::string("\xFF\xFE"), complet + "}",
                              complet + R"(,"curseur":null})"}) {
        ecrire(fichier, texte);
        EXPECT_FALSE(charger_index(racine.chemin(), "Paie", "Mon espace/Foliens")) << texte;
    }
    // An empty cursor is valid, an unknown key is skipped, and a missing "supprimes" reads as an
    // empty list.
    ecrire(fichier, complet + R"(,"curseur":"","inconnu":[1]})");
    auto lu = charger_index(racine.chemin(), "Paie", "Mon espace/Foliens");
    ASSERT_TRUE(lu);
    EXPECT_TRUE(lu->arbre.supprimes.empty());
}

// All three names filter to A_B.json, so finding the file proves nothing; the load has to tell
// from its content whose index it is.
TEST(FichiersIndex, l_index_d_un_autre_folien_au_meme_nom_de_fichier_ne_compte_pas) {
    essais::DossierTemporaire racine;
    ASSERT_TRUE(enregistrer_index(arbre_de("A&B", "Mon espace/Foliens/A&B"), racine.chemin(), "A&B"));
    EXPECT_TRUE(charger_index(racine.chemin(), "A&B", "Mon espace/Foliens"));
    EXPECT_FALSE(charger_index(racine.chemin(), "A_B", "Mon espace/Foliens"));
    EXPECT_FALSE(charger_index(racine.chemin(), "A:B", "Mon espace/Foliens"));
}

TEST(FichiersIndex, deux_ecrivains_du_meme_folien_ne_se_melangent_pas) {
    essais::DossierTemporaire racine;
    auto petit = arbre_de("Paie", "Mon espace/Foliens/Paie");
    auto grand = petit;
    for (int i = 0; i < 2000; ++i)
        grand.groupes.push_back(groupe("3f1c9a2e-7b4d-4e8f-9a0b-1c2d3e4f5a6b",
                                       "Mon espace/Foliens/Paie/g" + std::to_string(i), i));
    std::vector<std::thread> fils;
    for (int f = 0; f < 4; ++f)
        fils.emplace_back([&, f] {
            for (int i = 0; i < 20; ++i)
                ASSERT_TRUE(enregistrer_index(f % 2 ? grand : petit, racine.chemin(), "Paie"));
        });
    // Joining comes before the read so that no writer is still active, and destroying a joinable
    // thread would end the program.
    for (auto& fil : fils)
        fil.join();
    auto lu = charger_index(racine.chemin(), "Paie", "Mon espace/Foliens");
    ASSERT_TRUE(lu);
    // Either tree may have been saved last, but it must be whole: remains of the 2000-group file
    // under the short one would not compare equal.
    EXPECT_TRUE(lu->arbre == petit || lu->arbre == grand);
    for (const auto& entree : fs::directory_iterator(racine / ".foliens/index"))
        EXPECT_FALSE(entree.path().filename().string().ends_with("tmp")) << entree.path();
}

// A file system whose lock calls fail as told: the open of the lock file, or
// flock with one errno a number of times.
struct VerrouPiege : commun::SystemeFichiers {
    bool ouverture_refusee = false;
    int echecs_verrou = 0;
    int numero_verrou = EINTR;
    int ouvrir(const char* chemin, int drapeaux, mode_t mode) override {
        // Matching on the suffix lets other opens through to the real system, so a refused save
        // can be traced to the lock file.
        if (ouverture_refusee && std::string_view(chemin).ends_with(".verrou")) {
            errno = EACCES;
            return -1;
        }
        return commun::SystemeFichiers::ouvrir(chemin, drapeaux, mode);
    }
    int verrouiller(int descripteur, int operation) override {
        // The counter runs down to the real call: with 3 failures, the fourth attempt takes the
        // lock.
        if (echecs_verrou > 0) {
            --echecs_verrou;
            errno = numero_verrou;
            return -1;
        }
        return commun::SystemeFichiers::verrouiller(descripteur, operation);
    }
};

TEST(FichiersIndex, sans_son_verrou_n_ecrit_rien_et_le_dit) {
    struct Cas {
        const char* nom;
        bool ouverture_refusee;
        int echecs_verrou;
        int numero_verrou;
        bool ecrit;
    };
    // EINTR is retried until the lock is taken, whereas ENOLCK ends the save at once. One ENOLCK
    // is enough to show it, since a second attempt would succeed and write the file.
    const Cas cas[] = {
        {"verrou_pris", false, 0, 0, true},
        {"verrou_interrompu_puis_pris", false, 3, EINTR, true},
        {"fichier_du_verrou_refuse", true, 0, 0, false},
        {"verrou_refuse", false, 1, ENOLCK, false},
    };
    for (const auto& c : cas) {
        // Each case needs a fresh folder, or the index written by an earlier case would satisfy
        // the existence check.
        essais::DossierTemporaire racine;
        VerrouPiege systeme;
        systeme.ouverture_refusee = c.ouverture_refusee;
        systeme.echecs_verrou = c.echecs_verrou;
        systeme.numero_verrou = c.numero_verrou;
        auto ecrit = enregistrer_index(arbre_de("Paie", "Mon espace/Foliens/Paie"), racine.chemin(), "Paie", &systeme);
        EXPECT_EQ(ecrit.has_value(), c.ecrit) << c.nom;
        EXPECT_EQ(fs::exists(chemin_index(racine.chemin(), "Paie")), c.ecrit) << c.nom;
        if (!c.ecrit) {
            EXPECT_TRUE(ecrit.error().message.starts_with("verrouillage de ")) << c.nom << ": " << ecrit.error().message;
        }
    }
}

}  // namespace
}  // namespace foliens::journal
