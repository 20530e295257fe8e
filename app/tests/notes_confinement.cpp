// The notebook commands never leave the notebook root: not through a link,
// not into the program's own files; they read regular files only, handle
// every name up to the file-system limit, and leave no temporary file behind.

#include <gtest/gtest.h>

#include <foliens/app/commandes.hpp>
#include <foliens/app/etats.hpp>
#include <foliens/essais/environnement.hpp>
#include <foliens/essais/fifo.hpp>
#include <foliens/journal/journal.hpp>
#include <foliens/essais/fichiers_essais.hpp>

#include <fstream>
#include <sstream>

#include "outils.hpp"

namespace foliens::app {
namespace {

using essais_app::Banc;
using nlohmann::json;
namespace fs = std::filesystem;

using essais::lire;

// Writes straight to disk, without the commands, so the journal knows nothing of these files.
// Missing parent folders are created, and the stream is closed on return, so the content can be
// read at once.
void ecrire_fichier(const fs::path& chemin, std::string_view texte) {
    fs::create_directories(chemin.parent_path());
    std::ofstream(chemin, std::ios::binary) << texte;
}

// The names of a folder's entries, sorted, hidden ones included.
std::vector<std::string> contenu(const fs::path& dossier) {
    std::vector<std::string> noms;
    for (const auto& entree : fs::directory_iterator(dossier)) noms.push_back(entree.path().filename());
    // directory_iterator promises no order; sorting lets the result be compared with a fixed list.
    std::sort(noms.begin(), noms.end());
    return noms;
}

using essais_app::repete;

const std::string refuse = "chemin refus\xC3\xA9 : ";

// Test fixture whose root is already chosen and holds one notebook, "Carnet", with its first
// section "Carnet/Notes". Tests plant links, pipes or reserved names on disk, send commands
// through ok and refus, then compare the files and the journal's keys with what they were. The
// outside folder is the root's sibling under the same temporary folder, so a leak out of the root
// can be seen without touching anything else.
class Confinement : public ::testing::Test {
protected:
    Banc banc;
    essais::GardeXdg xdg{banc.dossier / "xdg"};
    std::shared_ptr<Etat> etat = std::make_shared<Etat>();
    std::unique_ptr<Repartiteur> repartiteur;
    fs::path racine = banc.dossier / "carnets";
    fs::path dehors = banc.dossier / "dehors";

    // The order matters: the folder must exist before choisir_racine accepts it, and a root must
    // be chosen before a notebook can be created. Both calls go through ok, so a failure shows up
    // here.
    void SetUp() override {
        banc.app->etats().gerer(etat);
        repartiteur = std::make_unique<Repartiteur>(*banc.app, table_des_commandes());
        fs::create_directories(racine);
        ok("choisir_racine", {{"chemin", racine.native()}});
        ok("creer_folien", {{"nom", "Carnet"}});
    }

    plateforme::Reponse appel(std::string nom, const json& arguments = json::object()) {
        return essais_app::appeler(*repartiteur, std::move(nom), arguments.dump());
    }
    json ok(std::string nom, const json& arguments = json::object()) {
        return essais_app::appeler_attendu(*repartiteur, true, std::move(nom), arguments);
    }
    std::string refus(std::string nom, const json& arguments = json::object()) {
        return essais_app::appeler_attendu(*repartiteur, false, std::move(nom), arguments).get<std::string>();
    }
    // Keys without their stamps, in journal order: enough to see which paths were recorded, or
    // that a refused command added none.
    std::vector<std::string> cles_du_journal() {
        std::vector<std::string> cles;
        for (const auto& entree : journal::charger_journal(racine).entrees) cles.push_back(entree.cle);
        return cles;
    }
};

// One row of the table of refused calls. Only the start of the rejection is compared, so a row may
// give just the folder where the full text may go on to the page.
struct Commande {
    const char* nom;
    json arguments;
    const char* rejet;  // the rejection text starts with it
};

// GoogleTest finds this function by the argument's type, so it must stay in the same namespace as
// Commande. It makes a failing row show its command and arguments.
void PrintTo(const Commande& commande, std::ostream* flux) { *flux << commande.nom << " " << commande.arguments.dump(); }

TEST_F(Confinement, aucune_commande_ne_passe_par_un_lien_qui_sort_de_la_racine) {
    // A complete, well-formed page with an identity, so that a refusal comes from the path and not
    // from a file the program could not read.
    const std::string page_dehors = "---\nid: 123e4567-e89b-42d3-a456-426614174000\ntitre: \"X\"\nposition: 0\n---\n\nsecret";
    ecrire_fichier(dehors / "x.md", page_dehors);
    fs::create_directories(dehors / "sous");
    // Three ways out: a folder link inside a section, a link with a page's name, and a link at the
    // root that looks like a notebook.
    fs::create_symlink(dehors, racine / "Carnet/Notes/lien");
    fs::create_symlink(dehors / "x.md", racine / "Carnet/Notes/fuite.md");
    fs::create_symlink(dehors, racine / "Lien");
    ok("creer_note", {{"section", "Carnet/Notes"}, {"titre", "Plan"}, {"position", 0}});
    const std::string version_dehors = "0000000000000000";

    // Links are tried at each place a path can enter: as the page itself, as a folder on the way
    // to it, as the section or container to create in, and as the target of a move whose source,
    // Plan.md, is an ordinary page.
    const Commande commandes[] = {
        {"lire_note", {{"chemin", "Carnet/Notes/lien/x.md"}}, "chemin refus\xC3\xA9 : Carnet/Notes/lien/x.md"},
        {"lire_note", {{"chemin", "Carnet/Notes/fuite.md"}}, "chemin refus\xC3\xA9 : Carnet/Notes/fuite.md"},
        {"enregistrer_note", {{"chemin", "Carnet/Notes/lien/x.md"}, {"corps", "écrasé"}, {"version", version_dehors}},
         "chemin refus\xC3\xA9 : Carnet/Notes/lien/x.md"},
        {"creer_note", {{"section", "Carnet/Notes/lien"}, {"titre", "Neuf"}, {"position", 0}},
         "chemin refus\xC3\xA9 : Carnet/Notes/lien"},
        {"creer_section", {{"conteneur", "Carnet/Notes/lien"}, {"nom", "Neuve"}}, "chemin refus\xC3\xA9 : Carnet/Notes/lien"},
        {"creer_groupe", {{"conteneur", "Carnet/Notes/lien"}, {"nom", "G"}}, "chemin refus\xC3\xA9 : Carnet/Notes/lien"},
        {"ajouter_piece_octets",
         {{"section", "Carnet/Notes/lien"}, {"note", "Carnet/Notes/lien/x.md"}, {"nom", "a.png"}, {"octets", {1}}},
         "chemin refus\xC3\xA9 : Carnet/Notes/lien"},
        {"supprimer_note", {{"chemin", "Carnet/Notes/lien/x.md"}}, "chemin refus\xC3\xA9 : Carnet/Notes/lien/x.md"},
        {"supprimer_note", {{"chemin", "Carnet/Notes/fuite.md"}}, "chemin refus\xC3\xA9 : Carnet/Notes/fuite.md"},
        {"renommer_note", {{"chemin", "Carnet/Notes/lien/x.md"}, {"titre", "Y"}}, "chemin refus\xC3\xA9 : Carnet/Notes/lien"},
        {"deplacer_note", {{"chemin", "Carnet/Notes/lien/x.md"}, {"dossier", "Carnet/Notes"}, {"position", 0}},
         "chemin refus\xC3\xA9 : Carnet/Notes/lien/x.md"},
        {"deplacer_note", {{"chemin", "Carnet/Notes/Plan.md"}, {"dossier", "Carnet/Notes/lien"}, {"position", 0}},
         "chemin refus\xC3\xA9 : Carnet/Notes/lien"},
        {"reordonner_notes", {{"chemins", {"Carnet/Notes/lien/x.md"}}}, "chemin refus\xC3\xA9 : Carnet/Notes/lien/x.md"},
        {"renommer_dossier", {{"chemin", "Carnet/Notes/lien/sous"}, {"nom", "Z"}, {"genre", "section"}},
         "chemin refus\xC3\xA9 : Carnet/Notes/lien/sous"},
        {"supprimer_dossier", {{"chemin", "Carnet/Notes/lien/sous"}}, "chemin refus\xC3\xA9 : Carnet/Notes/lien/sous"},
        {"lire_folien", {{"nom", "Lien"}}, "chemin refus\xC3\xA9 : Lien"},
        {"ouvrir_document", {{"chemin", "Carnet/Notes/lien/x.md"}}, "chemin refus\xC3\xA9 : Carnet/Notes/lien/x.md"},
    };
    for (const auto& commande : commandes) {
        SCOPED_TRACE(::testing::PrintToString(commande));
        EXPECT_TRUE(refus(commande.nom, commande.arguments).starts_with(commande.rejet));
    }
    // Outside: nothing read into an answer, written, created, renamed or deleted.
    EXPECT_EQ(lire(dehors / "x.md"), page_dehors);
    // The exact lists matter: a file created outside would add a name, and a renaming or deletion
    // would change one. "sous" must stay empty as well.
    EXPECT_EQ(contenu(dehors), (std::vector<std::string>{"sous", "x.md"}));
    EXPECT_TRUE(contenu(dehors / "sous").empty());

    // The tree lists the links as entries it does not follow.
    const json arbre = ok("lire_folien", {{"nom", "Carnet"}});
    // Notes is the notebook's first child, the section created along with it.
    const json& notes = arbre["enfants"][0];
    // Both links appear as documents, even the one ending in ".md" and the one leading to a
    // folder, so neither becomes a page or a section.
    EXPECT_EQ(notes["documents"], json::parse(R"([{"nom":"fuite.md","chemin":"Carnet/Notes/fuite.md"},
                                                  {"nom":"lien","chemin":"Carnet/Notes/lien"}])"));
    // An assertion and not an expectation: the next line reads the first page, which must exist.
    ASSERT_EQ(notes["pages"].size(), 1u);
    EXPECT_EQ(notes["pages"][0]["chemin"], "Carnet/Notes/Plan.md");
    EXPECT_EQ(ok("foliens"), json::array({"Carnet"}));

    // Renaming the section announces its own pages, never one through a link.
    ok("renommer_dossier", {{"chemin", "Carnet/Notes"}, {"nom", "Suivi"}, {"genre", "section"}});
    // A key is a kind, a colon and a path. "/lien" therefore catches a link inside a section and
    // ":Lien" the one at the root, taken for a notebook.
    for (const auto& cle : cles_du_journal()) {
        EXPECT_EQ(cle.find("/lien"), std::string::npos) << cle;
        EXPECT_EQ(cle.find(":Lien"), std::string::npos) << cle;
        EXPECT_EQ(cle.find("fuite"), std::string::npos) << cle;
    }
}

TEST_F(Confinement, un_lien_qui_reste_dans_la_racine_fonctionne_encore) {
    ok("creer_folien", {{"nom", "Autre"}});
    const json page = ok("creer_note", {{"section", "Autre/Notes"}, {"titre", "P"}, {"position", 0}});
    // A relative target is resolved from the folder that holds the link: from Carnet/Notes,
    // "../../Autre/Notes" climbs to the root and goes down into the other notebook, so it stays
    // inside.
    fs::create_symlink("../../Autre/Notes", racine / "Carnet/Notes/interne");
    const json lue = ok("lire_note", {{"chemin", "Carnet/Notes/interne/P.md"}});
    EXPECT_EQ(lue["id"], page["id"]);
    ok("enregistrer_note", {{"chemin", "Carnet/Notes/interne/P.md"}, {"corps", "par le lien"}, {"version", lue["version"]}});
    // The write reached the real file behind the link. Only the end is compared, because the
    // page's header comes before its body.
    EXPECT_TRUE(lire(racine / "Autre/Notes/P.md").ends_with("par le lien"));
    // The answer keeps the path as the caller gave it, through the link, though the file itself is
    // created in Autre/Notes.
    EXPECT_EQ(ok("creer_note", {{"section", "Carnet/Notes/interne"}, {"titre", "Q"}, {"position", 1}})["chemin"],
              "Carnet/Notes/interne/Q.md");
    EXPECT_TRUE(fs::exists(racine / "Autre/Notes/Q.md"));
}

// Opening a pipe for reading normally blocks until someone writes to it, and /dev/zero never ends.
// The commands must therefore see that the file is not a regular one before they wait on it or
// read it to the end.
TEST_F(Confinement, un_tube_ou_un_peripherique_repond_une_erreur_sans_attendre) {
    const fs::path tube = banc.dossier / "tube";
    ASSERT_TRUE(essais::creer_fifo(tube));
    std::string rejet;
    const json tube_source = {{"section", "Carnet/Notes"}, {"note", "Carnet/Notes/P.md"}, {"source", tube.native()}};
    // The call runs inside a helper given the pipe, and the assertion stops the test if it did not
    // come back in time, before the rejection is compared.
    ASSERT_TRUE(essais::revient_a_temps(tube, [&] { rejet = refus("ajouter_piece_fichier", tube_source); }));
    EXPECT_EQ(rejet, "ce n'est pas un fichier ordinaire");
    EXPECT_EQ(refus("ajouter_piece_fichier",
                    {{"section", "Carnet/Notes"}, {"note", "Carnet/Notes/P.md"}, {"source", "/dev/zero"}}),
              "ce n'est pas un fichier ordinaire");

    const fs::path tube_dedans = racine / "Carnet/Notes/tube.md";
    ASSERT_TRUE(essais::creer_fifo(tube_dedans));
    ASSERT_TRUE(essais::revient_a_temps(tube_dedans, [&] { rejet = refus("lire_note", {{"chemin", "Carnet/Notes/tube.md"}}); }));
    // For a page the message starts with its path in the notebook; for an attachment's source,
    // above, it is the bare reason.
    EXPECT_EQ(rejet, "Carnet/Notes/tube.md : ce n'est pas un fichier ordinaire");
    // The tree lists it without opening it.
    json arbre;
    ASSERT_TRUE(essais::revient_a_temps(tube_dedans, [&] { arbre = ok("lire_folien", {{"nom", "Carnet"}}); }));
    // The name ends in ".md", but a pipe is listed among the documents and not as a page.
    EXPECT_EQ(arbre["enfants"][0]["documents"][0]["nom"], "tube.md");
}

TEST_F(Confinement, les_fichiers_du_programme_ne_sont_pas_des_pages) {
    const std::string journal_avant = lire(racine / ".foliens/journal.json");
    // The journal itself, hidden names, lock and system files of other programs, and a temporary
    // file. In the last one the page's own name is ordinary: it is the folder above it that gets
    // the path refused, so each part of a path counts.
    const char* noms[] = {".foliens/journal.json", "Carnet/Notes/.cache.md", "Carnet/Notes/~$Plan.md",
                          "Carnet/Notes/desktop.ini", "Carnet/Notes/.foliens-0123456789ab.tmp",
                          "Carnet/.~lock.Plan.md#/P.md"};
    // The journal already exists and must not be overwritten with "x", or the comparison at the
    // end would lose its meaning; the other names are created so that a refusal cannot be put down
    // to a missing file.
    for (const char* nom : noms)
        if (!fs::exists(racine / nom)) ecrire_fichier(racine / nom, "x");
    for (const char* nom : noms) {
        SCOPED_TRACE(nom);
        const std::string attendu = refuse + nom;
        EXPECT_EQ(refus("lire_note", {{"chemin", nom}}), attendu);
        EXPECT_EQ(refus("enregistrer_note", {{"chemin", nom}, {"corps", "{}"}, {"version", "0000000000000000"}}), attendu);
        EXPECT_EQ(refus("renommer_note", {{"chemin", nom}, {"titre", "Page"}}), attendu);
        EXPECT_EQ(refus("supprimer_note", {{"chemin", nom}}), attendu);
        // Checked after the deletion and the renaming were both refused: the file must still be
        // under its old name.
        EXPECT_TRUE(fs::exists(racine / nom));
    }
    // The program's folder is refused as a place to create in, too, and not just as part of a
    // page's path.
    EXPECT_EQ(refus("creer_note", {{"section", ".foliens"}, {"titre", "P"}, {"position", 0}}), refuse + ".foliens");
    EXPECT_EQ(refus("creer_section", {{"conteneur", ".foliens"}, {"nom", "S"}}), refuse + ".foliens");
    EXPECT_EQ(lire(racine / ".foliens/journal.json"), journal_avant);
}

// A path is checked whole where the command receives it: a name past the
// file-system limit is the store's refusal, and a list with one refused path
// rewrites none of the pages before it.
TEST_F(Confinement, un_chemin_est_refuse_entier_avant_toute_ecriture) {
    // 256 letters and ".md" make a name of 259 bytes, past the 255 that a name may take.
    const std::string long_nom = "Carnet/Notes/" + std::string(256, 'n') + ".md";
    EXPECT_EQ(refus("lire_note", {{"chemin", long_nom}}), refuse + long_nom);
    EXPECT_EQ(refus("creer_note", {{"section", long_nom}, {"titre", "P"}, {"position", 0}}), refuse + long_nom);
    EXPECT_EQ(refus("deplacer_note", {{"chemin", long_nom}, {"dossier", "Carnet/Notes"}, {"position", 0}}),
              refuse + long_nom);

    const json a = ok("creer_note", {{"section", "Carnet/Notes"}, {"titre", "A"}, {"position", 5}});
    const fs::path fichier = racine / a["chemin"].get<std::string>();
    const std::string avant = lire(fichier);
    const auto cles_avant = cles_du_journal();
    // The valid page comes first on purpose. If paths were checked one at a time, A would be moved
    // up from position 5 and rewritten before the second path was refused; its bytes and the
    // journal's keys show that it was not.
    EXPECT_EQ(refus("reordonner_notes", {{"chemins", {a["chemin"], "Carnet/Notes/.cache.md"}}}),
              refuse + "Carnet/Notes/.cache.md");
    EXPECT_EQ(lire(fichier), avant);
    EXPECT_EQ(cles_du_journal(), cles_avant);
}

// 238 to 255 bytes: 119 "é", 80 and 84 CJK characters.
TEST_F(Confinement, cree_enregistre_et_renomme_des_noms_jusqu_a_255_octets) {
    // A title to create the page with and another of the same byte length to rename it to, so both
    // operations meet the same limit.
    struct Cas {
        std::string titre, autre;
    };
    // With ".md" the names take 241, 243 and 255 bytes: 119 × 2 + 3, 80 × 3 + 3 and 84 × 3 + 3.
    // The last one fills the limit exactly, so a temporary name made by lengthening it would not
    // fit.
    const Cas cas[] = {
        {repete("\xC3\xA9", 119), repete("\xC3\xA8", 119)},
        {repete("\xE6\xBC\xA2", 80), repete("\xE5\xAD\x97", 80)},
        {repete("\xE6\xBC\xA2", 84), repete("\xE5\xAD\x97", 84)},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.titre.size());
        const json creee = ok("creer_note", {{"section", "Carnet/Notes"}, {"titre", c.titre}, {"position", 0}});
        EXPECT_EQ(creee["chemin"], "Carnet/Notes/" + c.titre + ".md");
        const json lue = ok("lire_note", {{"chemin", creee["chemin"]}});
        ok("enregistrer_note", {{"chemin", creee["chemin"]}, {"corps", "corps"}, {"version", lue["version"]}});
        const json renommee = ok("renommer_note", {{"chemin", creee["chemin"]}, {"titre", c.autre}});
        EXPECT_EQ(renommee["chemin"], "Carnet/Notes/" + c.autre + ".md");
        // Read again under the new name: the title must have changed in the page, and the body
        // saved before the renaming must still be there.
        const json relue = ok("lire_note", {{"chemin", renommee["chemin"]}});
        EXPECT_EQ(relue["titre"], c.autre);
        EXPECT_EQ(relue["corps"], "corps");
        // With ".png" the longest title makes 252 + 4 = 256 bytes, one too many for a file name.
        // The file is therefore looked up by the path in the answer and not by the name that was
        // asked for.
        const json piece = ok("ajouter_piece_octets", {{"section", "Carnet/Notes"}, {"note", renommee["chemin"]},
                                                        {"nom", c.titre + ".png"}, {"octets", {1, 2}}});
        EXPECT_FALSE(fs::is_empty(racine / piece["chemin"].get<std::string>()));
    }
    // Nothing else was left beside them: no empty page, no temporary file.
    for (const auto& nom : contenu(racine / "Carnet/Notes")) EXPECT_FALSE(nom.starts_with(".")) << nom;
    // The literal is split after \xA8 so that the letters "ce" are not read as part of the
    // hexadecimal escape.
    for (const auto& nom : contenu(racine / "Carnet/Notes/_pi\xC3\xA8" "ces")) EXPECT_FALSE(nom.starts_with(".")) << nom;
    // The exact count also shows that each renaming removed the old name: a page left behind would
    // make five.
    EXPECT_EQ(contenu(racine / "Carnet/Notes").size(), 4u);  // three pages and "_pièces"
    const auto cles = cles_du_journal();
    // The longest name, at the limit, is also recorded whole in the journal under its new path.
    EXPECT_NE(std::find(cles.begin(), cles.end(), "page:Carnet/Notes/" + cas[2].autre + ".md"), cles.end());
}

TEST_F(Confinement, une_section_qui_ne_tient_qu_un_reste_d_ecriture_se_supprime) {
    ok("creer_section", {{"conteneur", "Carnet"}, {"nom", "S"}});
    // Leftovers of an interrupted write, one beside the pages and one among the attachments. Both
    // names start with a dot and end with the same twelve characters and ".tmp"; neither counts as
    // content that would keep the section.
    ecrire_fichier(racine / "Carnet/S/.foliens-0123456789ab.tmp", "reste");
    ecrire_fichier(racine / "Carnet/S/_pi\xC3\xA8" "ces/.photo.png.0123456789ab.tmp", "reste");
    EXPECT_EQ(ok("supprimer_dossier", {{"chemin", "Carnet/S"}}), nullptr);
    EXPECT_FALSE(fs::exists(racine / "Carnet/S"));
    // A file of the user's keeps the folder, whatever its name looks like.
    ok("creer_section", {{"conteneur", "Carnet"}, {"nom", "T"}});
    // This name is also hidden and ends in ".tmp", but it lacks the twelve characters before the
    // ending, so it is held to be the user's: the deletion is refused and the file stays.
    ecrire_fichier(racine / "Carnet/T/.brouillon.tmp", "à garder");
    EXPECT_FALSE(refus("supprimer_dossier", {{"chemin", "Carnet/T"}}).empty());
    EXPECT_TRUE(fs::exists(racine / "Carnet/T/.brouillon.tmp"));
}

}  // namespace
}  // namespace foliens::app
