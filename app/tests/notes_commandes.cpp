// The notebook commands through the dispatcher on a temporary root, with the
// journal file checked after each step.

#include <gtest/gtest.h>

#include <foliens/app/commandes.hpp>
#include <foliens/app/etats.hpp>
#include <foliens/app/notes_journal.hpp>
#include <foliens/essais/environnement.hpp>
#include <foliens/format/lib.hpp>
#include <foliens/journal/journal.hpp>
#include <foliens/essais/fichiers_essais.hpp>

#include <foliens/commun/horloge.hpp>

#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "outils.hpp"

namespace foliens::app {
namespace {

using essais_app::Banc;
using nlohmann::json;

using essais::lire;

// Test fixture that gives each test a bench, a state and a dispatcher of its own over a notebook
// root in the bench's temporary folder. Tests send a command by name with JSON arguments, then
// check its answer, the files on disk and the journal. appel returns the response as it came, so
// exact JSON text can be compared; ok and refus also state whether the command must be accepted.
// Apart from the last test, which reads the journal twice, a step that needs a root first calls
// choisir.
class Notes : public ::testing::Test {
protected:
    // Keep this member first. The initialisers of xdg and racine read banc.dossier, and members
    // are destroyed in reverse order, so the dispatcher built on *banc.app goes before the bench
    // does.
    Banc banc;
    essais::GardeXdg xdg{banc.dossier / "xdg"};
    // The test keeps its own handle on the state that SetUp registers with the app, so it can
    // clear or read the current root directly, without a command.
    std::shared_ptr<Etat> etat = std::make_shared<Etat>();
    std::unique_ptr<Repartiteur> repartiteur;
    std::filesystem::path racine = banc.dossier / "carnets";

    // Creates the root folder but does not choose it: the first test needs the commands in their
    // state before any choice, and choisir_racine refuses a folder that does not exist.
    void SetUp() override {
        banc.app->etats().gerer(etat);
        repartiteur = std::make_unique<Repartiteur>(*banc.app, table_des_commandes());
        std::filesystem::create_directories(racine);
    }

    // Arguments travel as JSON text, as the dispatcher receives them. A test that compares the
    // answer's json string also pins the order of its keys, which a comparison of parsed values
    // would not.
    plateforme::Reponse appel(std::string nom, const json& arguments = json::object()) {
        return essais_app::appeler(*repartiteur, std::move(nom), arguments.dump());
    }
    json ok(std::string nom, const json& arguments = json::object()) {
        return essais_app::appeler_attendu(*repartiteur, true, std::move(nom), arguments);
    }
    // The rejection must be a JSON string: get<std::string> throws on another type, so a
    // structured error would fail the test instead of passing unseen.
    std::string refus(std::string nom, const json& arguments = json::object()) {
        return essais_app::appeler_attendu(*repartiteur, false, std::move(nom), arguments).get<std::string>();
    }
    void choisir() { ok("choisir_racine", {{"chemin", racine.native()}}); }
    // The journal file as "key@version" lines, in file order.
    std::vector<std::string> journal() {
        // Read from disk on each call and not from the program's state, so the checks see what was
        // really written.
        const auto texte = lire(racine / ".foliens/journal.json");
        auto entrees = journal::lire_entrees(texte);
        EXPECT_TRUE(entrees) << texte;
        std::vector<std::string> lignes;
        // If the text does not parse, the expectation above has already reported it with the whole
        // file; value_or then gives an empty list instead of reading a value that is not there.
        for (const auto& e : entrees.value_or(std::vector<journal::Entree>{}))
            lignes.push_back(e.cle + "@" + std::to_string(e.version));
        return lignes;
    }
};

TEST_F(Notes, refuse_tout_avant_qu_une_racine_soit_choisie) {
    // demarrer is accepted without a root, unlike the notebook commands below it, and says so with
    // a null "racine".
    EXPECT_EQ(appel("demarrer").json, R"({"racine":null,"detectee":null,"rulva":false})");
    EXPECT_EQ(refus("foliens"), "Aucun dossier de foliens choisi.");
    EXPECT_EQ(refus("lire_note", {{"chemin", "F/S/P.md"}}), "Aucun dossier de foliens choisi.");
    EXPECT_EQ(refus("choisir_racine", {{"chemin", (racine / "absent").native()}}),
              (racine / "absent").native() + " n'est pas un dossier.");
    choisir();
    EXPECT_EQ(ok("foliens"), json::array());
    // The choice is in the settings: the next start takes it again.
    etat->racine.remplacer(std::nullopt);
    EXPECT_EQ(ok("demarrer")["racine"], racine.native());
}

// The found folder lies below the synchronised one, not at its top: the client's file names only
// "Partage", and the answer must be "Partage/Mon espace/Foliens".
TEST_F(Notes, propose_le_dossier_que_le_client_de_bureau_synchronise) {
    const auto partage = banc.dossier / "Partage";
    std::filesystem::create_directories(partage / "Mon espace/Foliens");
    std::filesystem::create_directories(xdg.configuration() / "Nextcloud");
    // The "0" that opens the key is the account, which comes back as "compte". The file gives
    // nothing but the local path, so the answer carries a null server, "/" as the remote folder
    // and false for virtual files. The temporary stream closes at the end of the statement, so the
    // file is complete before demarrer reads it.
    std::ofstream(xdg.configuration() / "Nextcloud/nextcloud.cfg")
        << "[Accounts]\n0\\Folders\\1\\localPath=" << partage.native() << "\n";
    // The settings name a folder that no longer exists.
    choisir();
    std::filesystem::remove_all(racine);
    // Taken after choisir, so this text holds the chosen folder that has just been removed.
    const auto reglages = lire(banc.dossier / "donnees/reglages.json");
    const std::string trouve = (partage / "Mon espace/Foliens").native();
    EXPECT_EQ(appel("demarrer").json,
              "{\"racine\":\"" + trouve + "\",\"detectee\":{\"racine\":\"" + trouve +
                  "\",\"dossier\":{\"compte\":\"0\",\"serveur\":null,\"local\":\"" + partage.native() +
                  "\",\"distant\":\"/\",\"fichiers_virtuels\":false}},\"rulva\":false}");
    // A found folder becomes the current root in memory, but the settings keep the user's choice
    // byte for byte. That is why the chosen folder can win again below, once it is back.
    EXPECT_EQ(lire(banc.dossier / "donnees/reglages.json"), reglages);
    EXPECT_EQ(etat->racine.lire(), std::filesystem::path(trouve));
    // An existing settings folder wins, the found one is still reported.
    std::filesystem::create_directories(racine);
    const json reponse = ok("demarrer");
    EXPECT_EQ(reponse["racine"], racine.native());
    EXPECT_EQ(reponse["detectee"]["racine"], trouve);
}

// One long scenario on a single notebook: each step starts from the files and stamps the steps
// before it left. A command added or removed in the middle shifts the stamps and positions
// expected further down.
TEST_F(Notes, tient_le_journal_de_chaque_changement_du_carnet) {
    choisir();
    // A new notebook comes with a first section, "Notes", so one command writes two entries, the
    // notebook's before the section's, with stamps 1 and 2.
    EXPECT_EQ(appel("creer_folien", {{"nom", "Travail"}}).json, R"({"chemin":"Travail","section":"Travail/Notes"})");
    EXPECT_EQ(journal(), (std::vector<std::string>{"folien:Travail@1", "section:Travail/Notes@2"}));

    EXPECT_EQ(appel("creer_section", {{"conteneur", "Travail"}, {"nom", "R\xC3\xA9unions"}}).json,
              R"({"chemin":"Travail/Réunions","section":"Travail/Réunions"})");
    const json plan = ok("creer_note", {{"section", "Travail/Notes"}, {"titre", "Plan"}, {"position", 0}});
    EXPECT_EQ(plan["chemin"], "Travail/Notes/Plan.md");
    // A sub-page lives in a folder named after its mother page without ".md": under Plan.md,
    // Annexe goes to Plan/Annexe.md.
    const json annexe = ok("creer_note", {{"section", "Travail/Notes"}, {"mere", "Travail/Notes/Plan.md"},
                                          {"titre", "Annexe"}, {"position", 0}});
    EXPECT_EQ(annexe["chemin"], "Travail/Notes/Plan/Annexe.md");
    EXPECT_EQ(journal(), (std::vector<std::string>{"folien:Travail@1", "section:Travail/Notes@2",
                                                   "section:Travail/R\xC3\xA9unions@3",
                                                   "page:Travail/Notes/Plan.md@4",
                                                   "page:Travail/Notes/Plan/Annexe.md@5"}));

    // Saving: the version read opens the page once; a stale one is refused.
    const json lue = ok("lire_note", {{"chemin", "Travail/Notes/Plan.md"}});
    EXPECT_EQ(lue["id"], plan["id"]);
    EXPECT_EQ(lue["titre"], "Plan");
    EXPECT_EQ(lue["corps"], "");
    // The answer is the new version itself, which the next save must present. The save after this
    // one still sends the version first read, and is refused because the page has changed since.
    const json version = ok("enregistrer_note", {{"chemin", "Travail/Notes/Plan.md"}, {"corps", "# Plan\n"},
                                                 {"version", lue["version"]}});
    EXPECT_EQ(refus("enregistrer_note", {{"chemin", "Travail/Notes/Plan.md"}, {"corps", "x"},
                                         {"version", lue["version"]}}),
              "modifi\xC3\xA9 ailleurs depuis l'ouverture : Travail/Notes/Plan.md");
    // The first save took stamp 6 and this one takes 7; the refused save between them took none,
    // so the entry checked below reads @7.
    ok("enregistrer_note", {{"chemin", "Travail/Notes/Plan.md"}, {"corps", "# Plan v2\n"}, {"version", version}});
    // The same page recorded again keeps its place with a new stamp.
    EXPECT_EQ(journal()[3], "page:Travail/Notes/Plan.md@7");
    // Three creations and two saves still give five lines besides no duplicate: saving a page
    // replaces its entry instead of adding another.
    EXPECT_EQ(journal().size(), 5u);

    // Renaming moves the page and its sub-page folder; every page below is announced.
    EXPECT_EQ(appel("renommer_note", {{"chemin", "Travail/Notes/Plan.md"}, {"titre", "Projet"}}).json,
              R"({"chemin":"Travail/Notes/Projet.md","deplacements":[["Travail/Notes/Plan.md","Travail/Notes/Projet.md"],["Travail/Notes/Plan","Travail/Notes/Projet"]]})");
    // The five older entries keep their places, the old paths included. The renamed page and its
    // sub-page come after them at positions 5 and 6, with stamps 8 and 9.
    auto lignes = journal();
    EXPECT_EQ(lignes[5], "page:Travail/Notes/Projet.md@8");
    EXPECT_EQ(lignes[6], "page:Travail/Notes/Projet/Annexe.md@9");

    // Moving to another section of the notebook, and never across notebooks.
    EXPECT_EQ(refus("deplacer_note", {{"chemin", "Travail/Notes/Projet.md"}, {"dossier", "Autre/S"}, {"position", 0}}),
              "Une page ne change pas de folien.");
    // The target is the page's own sub-page folder, written with a doubled and a trailing slash. A
    // plain comparison of the text would miss it, so the check must work on the cleaned path.
    EXPECT_EQ(refus("deplacer_note", {{"chemin", "Travail/Notes/Projet.md"},
                                      {"dossier", "Travail//Notes/Projet/"}, {"position", 0}}),
              "chemin refus\xC3\xA9 : une page ne peut aller sous elle-m\xC3\xAAme");
    const json deplace = ok("deplacer_note", {{"chemin", "Travail/Notes/Projet.md"},
                                              {"dossier", "Travail/R\xC3\xA9unions"}, {"position", 2}});
    EXPECT_EQ(deplace["chemin"], "Travail/R\xC3\xA9unions/Projet.md");

    // Reordering rewrites only the headers that change.
    ok("creer_note", {{"section", "Travail/R\xC3\xA9unions"}, {"titre", "Ordre"}, {"position", 5}});
    // Ordre stood at 5 and Projet at 2, so putting Ordre first changes both headers and both paths
    // are returned. In the next call Ordre already stands first, nothing is rewritten and the list
    // is empty.
    const json reordonne = ok("reordonner_notes", {{"chemins", {"Travail/R\xC3\xA9unions/Ordre.md",
                                                                "Travail/R\xC3\xA9unions/Projet.md"}}});
    EXPECT_EQ(reordonne.dump(), R"(["Travail/Réunions/Ordre.md","Travail/Réunions/Projet.md"])");
    EXPECT_EQ(ok("reordonner_notes", {{"chemins", {"Travail/R\xC3\xA9unions/Ordre.md"}}}), json::array());

    // Attachments: one "_pièces" per section, links relative to the page.
    const auto piece = appel("ajouter_piece_octets", {{"section", "Travail/R\xC3\xA9unions"},
                                                   {"note", "Travail/R\xC3\xA9unions/Projet/Annexe.md"},
                                                   {"nom", "plan \xC3\xA9t\xC3\xA9.png"},
                                                   {"octets", {1, 2, 3}}});
    // The page sits one folder below its section, in Projet/, so its link climbs with "../" to
    // reach "_pièces". In the link the file name is percent-encoded, space as %20 and é as %C3%A9,
    // while "chemin" keeps the name as it is on disk.
    EXPECT_EQ(piece.json,
              R"({"nom":"plan été.png","chemin":"Travail/Réunions/_pièces/plan été.png","lien":"../_pièces/plan%20%C3%A9t%C3%A9.png"})");
    const std::filesystem::path source = banc.dossier / "photo.jpg";
    std::ofstream(source) << "jpeg";
    // The source lies outside the root. The attachment takes its name from the last part of the
    // path, photo.jpg, which is why "/x/.." below has no usable name.
    const json fichier = ok("ajouter_piece_fichier", {{"section", "Travail/R\xC3\xA9unions"},
                                                      {"note", "Travail/R\xC3\xA9unions/Ordre.md"},
                                                      {"source", source.native()}});
    EXPECT_EQ(fichier["nom"], "photo.jpg");
    EXPECT_EQ(refus("ajouter_piece_fichier", {{"section", "Travail/R\xC3\xA9unions"},
                                              {"note", "Travail/R\xC3\xA9unions/Ordre.md"}, {"source", "/x/.."}}),
              "Nom de fichier illisible.");
    lignes = journal();
    // Two accepted attachments give two entries; the refused one left none.
    EXPECT_EQ(std::count_if(lignes.begin(), lignes.end(), [](const std::string& l) { return l.starts_with("piece:"); }),
              2);

    // Deleting: a page with sub-pages is refused, then its sub-page goes first.
    EXPECT_EQ(refus("supprimer_note", {{"chemin", "Travail/R\xC3\xA9unions/Projet.md"}}),
              "chemin refus\xC3\xA9 : Travail/R\xC3\xA9unions/Projet.md a des sous-pages : supprimez-les d'abord");
    EXPECT_EQ(ok("supprimer_note", {{"chemin", "Travail/R\xC3\xA9unions/Projet/Annexe.md"}}), nullptr);
    lignes = journal();
    // Takes the last line's stamp, the text after its "@", and checks that no line for the deleted
    // page bears it: the newest stamp belongs to the deletion, not to a page recorded once more.
    EXPECT_EQ(std::count(lignes.begin(), lignes.end(), std::string("page:Travail/R\xC3\xA9unions/Projet/Annexe.md@") +
                                                           lignes.back().substr(lignes.back().find('@') + 1)),
              0);
    // A deletion is keyed by identity and not by path. The id compared here was given at creation,
    // so it has also survived the renaming and the move of the mother page.
    EXPECT_TRUE(lignes.back().starts_with("suppression:" + annexe["id"].get<std::string>()));
}

// Follows one group through a renaming to show that paths change while identities stay, then goes
// through the cases where a folder may or may not be deleted.
TEST_F(Notes, renomme_et_supprime_les_dossiers_avec_leurs_identites) {
    choisir();
    ok("creer_folien", {{"nom", "F"}});
    // Like a notebook, a group is created with a section inside it, here "Nouvelle section", whose
    // path is returned beside the group's own.
    EXPECT_EQ(appel("creer_groupe", {{"conteneur", "F"}, {"nom", "G"}}).json,
              R"({"chemin":"F/G","section":"F/G/Nouvelle section"})");
    ok("creer_note", {{"section", "F/G/Nouvelle section"}, {"titre", "P"}, {"position", 0}});
    const auto ancien = journal::charger_journal(racine);
    // Position 2 is the group: the notebook and its Notes section come first. std::get throws if
    // the entry there is of another kind, so a change of order cannot pass unnoticed.
    const auto id_groupe = std::get<journal::IntentionGroupe>(ancien.entrees[2].intention).id;

    // Renaming to the same name is accepted and moves nothing. It leaves no journal entry either:
    // the list of keys below holds a single new set, the one for F/H.
    EXPECT_EQ(appel("renommer_dossier", {{"chemin", "F/G"}, {"nom", "G"}, {"genre", "groupe"}}).json,
              R"({"chemin":"F/G","deplacements":[]})");
    // One pair is enough for the caller even though a section and a page move along with the
    // group; the journal, by contrast, gets an entry for each of the three.
    EXPECT_EQ(appel("renommer_dossier", {{"chemin", "F/G"}, {"nom", "H"}, {"genre", "groupe"}}).json, R"({"chemin":"F/H","deplacements":[["F/G","F/H"]]})");
    const auto apres = journal::charger_journal(racine);
    std::vector<std::string> cles;
    for (const auto& e : apres.entrees) cles.push_back(e.cle);
    // The five old keys stay in place and three are appended, parent before child: group, section,
    // page. Position 5 is thus the renamed group, whose id is compared next.
    EXPECT_EQ(cles, (std::vector<std::string>{"folien:F", "section:F/Notes", "groupe:F/G",
                                              "section:F/G/Nouvelle section", "page:F/G/Nouvelle section/P.md",
                                              "groupe:F/H", "section:F/H/Nouvelle section",
                                              "page:F/H/Nouvelle section/P.md"}));
    EXPECT_EQ(std::get<journal::IntentionGroupe>(apres.entrees[5].intention).id, id_groupe);

    EXPECT_EQ(refus("supprimer_dossier", {{"chemin", "F/H"}}),
              "\xC2\xAB F/H \xC2\xBB n'est pas vide : d\xC3\xA9placez ou supprimez d'abord son contenu.");
    EXPECT_EQ(refus("supprimer_dossier", {{"chemin", "/"}}), "chemin refus\xC3\xA9 : /");
    // The length is given because the name holds a null byte, at which a plain C string would
    // stop. The refusal must return all three bytes.
    EXPECT_EQ(refus("supprimer_dossier", {{"chemin", std::string("F\0x", 3)}}),
              std::string("chemin refus\xC3\xA9 : ") + std::string("F\0x", 3));
    // The literal is cut in two because "c" and "e" are hexadecimal digits, which the \xA8 escape
    // would otherwise take in. The folder is made directly on disk, and an empty attachments
    // folder does not count as content.
    std::filesystem::create_directories(racine / "F/Vide/_pi\xC3\xA8" "ces");
    EXPECT_EQ(ok("supprimer_dossier", {{"chemin", "F/Vide"}}), nullptr);
    EXPECT_FALSE(std::filesystem::exists(racine / "F/Vide"));
    ok("creer_section", {{"conteneur", "F"}, {"nom", "S"}});
    EXPECT_EQ(ok("supprimer_dossier", {{"chemin", "F/S"}}), nullptr);
    const auto fin = journal::charger_journal(racine);
    EXPECT_TRUE(fin.entrees.back().cle.starts_with("suppression:"));
    EXPECT_TRUE(std::holds_alternative<journal::IntentionSuppressionDossier>(fin.entrees.back().intention));
    // The deletion took the place of the section's own entry: that key is gone and a
    // "suppression:" entry of the folder kind closes the journal.
    for (const auto& e : fin.entrees) EXPECT_NE(e.cle, "section:F/S");
}

TEST_F(Notes, lit_un_carnet_et_ses_pages_comme_le_disque_les_tient) {
    choisir();
    ok("creer_folien", {{"nom", "F"}});
    const json page = ok("creer_note", {{"section", "F/Notes"}, {"titre", "Plan"}, {"position", 0}});
    // Identities cannot be known beforehand, so the id is taken from the creation and set into the
    // expected text.
    const std::string id = page["id"];
    EXPECT_EQ(appel("lire_folien", {{"nom", "F"}}).json,
              "{\"nom\":\"F\",\"chemin\":\"F\",\"enfants\":[{\"genre\":\"section\",\"nom\":\"Notes\",\"chemin\":"
              "\"F/Notes\",\"pages\":[{\"chemin\":\"F/Notes/Plan.md\",\"id\":\"" + id +
              "\",\"titre\":\"Plan\",\"position\":0,\"sous_pages\":[]}],\"documents\":[],\"conflits\":[],"
              "\"pieces\":[],\"dossiers_inconnus\":[]}]}");
    // Two different refusals: a well-formed name with no folder behind it is not found, while ".."
    // is rejected as a path.
    EXPECT_EQ(refus("lire_folien", {{"nom", "Absent"}}), "introuvable : Absent");
    EXPECT_EQ(refus("lire_folien", {{"nom", ".."}}), "chemin refus\xC3\xA9 : ..");
    EXPECT_EQ(ok("foliens"), json::array({"F"}));

    // A page whose "---" block has no identity is read and saved whole.
    std::ofstream(racine / "F/Notes/Libre.md") << "---\ntitre: Libre\n---\n\nTexte";
    // The file was written behind the program's back, with a header block that has no id. The
    // block is therefore treated as body text, and saving must not add a header of the program's
    // own.
    const json libre = ok("lire_note", {{"chemin", "F/Notes/Libre.md"}});
    EXPECT_EQ(libre["id"], nullptr);
    EXPECT_EQ(libre["corps"], "---\ntitre: Libre\n---\n\nTexte");
    ok("enregistrer_note", {{"chemin", "F/Notes/Libre.md"}, {"corps", libre["corps"]}, {"version", libre["version"]}});
    EXPECT_EQ(lire(racine / "F/Notes/Libre.md"), "---\ntitre: Libre\n---\n\nTexte");

    // Only the start is compared; the reason that follows the path is left open.
    EXPECT_TRUE(refus("lire_note", {{"chemin", "F/Notes/Absente.md"}}).starts_with("F/Notes/Absente.md : "));
    // Eight bytes, counted with the null one, so that the whole path reaches the command and comes
    // back in its refusal.
    EXPECT_EQ(refus("lire_note", {{"chemin", std::string("F/\0/x.md", 8)}}),
              std::string("chemin refus\xC3\xA9 : ") + std::string("F/\0/x.md", 8));
    EXPECT_EQ(refus("creer_note", {{"section", "F/Notes"}, {"titre", "x"}, {"position", -1}}).find("position") !=
                  std::string::npos,
              true);
}

// The bench's opener records what it is asked, so the test can read the calls back from appels().
TEST_F(Notes, ouvre_documents_et_liens_par_l_ouvreur) {
    choisir();
    // No such document was created here: the command checks the path and leaves existence to the
    // opener.
    EXPECT_EQ(ok("ouvrir_document", {{"chemin", "F/a.pdf"}}), nullptr);
    EXPECT_EQ(refus("ouvrir_document", {{"chemin", "../x"}}), "chemin refus\xC3\xA9 : ../x");
    // The scheme is recognised whatever its case, and the address is handed on as it was typed:
    // the recorded call below still has "HTTPS" in capitals.
    EXPECT_EQ(ok("ouvrir_lien", {{"url", "HTTPS://exemple.ca"}}), nullptr);
    EXPECT_EQ(ok("ouvrir_lien", {{"url", "MailTo:a@b.c"}}), nullptr);
    // Another scheme, a local file, no scheme at all, and https with one slash instead of two.
    for (const char* lien : {"ftp://x", "file:/etc", "exemple.ca", "https:/"})
        EXPECT_EQ(refus("ouvrir_lien", {{"url", lien}}), std::string("Lien non ouvert : ") + lien);
    EXPECT_EQ(ok("ouvrir_copie"), nullptr);
    const auto appels = banc.ouvreur->appels();
    EXPECT_NE(std::find(appels.begin(), appels.end(), "url HTTPS://exemple.ca"), appels.end());
}

TEST_F(Notes, un_journal_verrouille_ailleurs_refuse_le_changement_au_lieu_d_attendre_toujours) {
    choisir();
    ok("creer_folien", {{"nom", "F"}});
    const auto avant = journal();
    // Another instance holds the journal's lock and does not let it go.
    const auto chemin_verrou = racine / ".foliens/journal.json.verrou";
    // No O_CREAT: the lock file must already be there from the commands above, or the assertion
    // fails. flock belongs to the open file and not to the process, so this second descriptor
    // blocks the program just as another instance would.
    const int autre = ::open(chemin_verrou.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(autre, 0);
    ASSERT_EQ(::flock(autre, LOCK_EX), 0);
    auto horloge = std::make_shared<commun::HorlogeManuelle>();
    // Installed after the ordinary commands and before the call under test, so that the lock's
    // wait reads a clock that moves only when the test moves it.
    commun::GardeHorloge garde(horloge);

    // The call is sent by hand instead of through refus, because the clock must be advanced while
    // the answer is still pending.
    essais_app::RetourAppel retour;
    plateforme::Appel appel;
    appel.nom = "creer_section";
    appel.arguments = json{{"conteneur", "F"}, {"nom", "S"}}.dump();
    repartiteur->repartir(std::move(appel), retour.repondre());
    // The lock's wait goes by the clock: moved on past any bound, the change
    // must be answered (real time, 10 s at most).
    const bool repondu = essais_app::attendre_que([&] {
        // Each poll adds five seconds of simulated time, so a long bound on the wait passes in a
        // few polls.
        horloge->avancer(std::chrono::seconds(5));
        return retour.pret();
    }, std::chrono::seconds(10));
    ::close(autre);  // lets a change still waiting end, so that the test ends
    EXPECT_TRUE(repondu) << "creer_section attend encore le verrou du journal";
    const auto reponse = retour.attendre("creer_section");
    EXPECT_FALSE(reponse.acceptee) << reponse.json;
    EXPECT_NE(reponse.json.find("verrouillage de " + chemin_verrou.native() +
                                " impossible : verrou tenu par un autre programme"),
              std::string::npos)
        << reponse.json;
    // Without an answer in time, the change may have gone through once the lock was released, and
    // comparing the journal would then say nothing about the refusal.
    if (!repondu) return;
    EXPECT_EQ(journal(), avant);
}

}  // namespace
}  // namespace foliens::app
