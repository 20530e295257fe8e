// Cloud documents through the dispatcher: against Apache mod_dav (the real
// peer) and the fake cloud (what Apache cannot show), the opened documents'
// list and copies, the sender and the sign-out clean-up.

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <ostream>

#include <foliens/app/commandes.hpp>
#include <foliens/app/documents.hpp>
#include <foliens/app/familles.hpp>
#include <foliens/app/rulva.hpp>
#include <foliens/commun/fichiers.hpp>
#include <foliens/commun/horloge.hpp>
#include <foliens/commun/texte.hpp>
#include <foliens/essais/pairs_dav.hpp>
#include <foliens/essais/suite_apache.hpp>
#include <foliens/essais/faux_rulva.hpp>
#include <foliens/essais/faux_rulva_documents.hpp>
#include <foliens/rulva/garde.hpp>
#include <foliens/essais/fichiers_essais.hpp>

#include "outils.hpp"

namespace foliens::app {
namespace {

using essais_app::appeler;
using essais_app::attendre_que;
using essais_app::Banc;
using nlohmann::json;

using essais::lire;

// Writes a copy as an editor saves it: new content, a later modification time.
void enregistrer_copie(const std::filesystem::path& chemin, const std::string& contenu, int secondes_plus_tard) {
    std::ofstream(chemin, std::ios::binary | std::ios::trunc) << contenu;
    // The date is set by hand because the sender recognises a save by the copy's modification
    // time, and two quick writes might otherwise carry the same one. Tests that save repeatedly
    // raise the offset from one save to the next.
    std::filesystem::last_write_time(chemin,
                                     std::filesystem::file_time_type::clock::now() + std::chrono::seconds(secondes_plus_tard));
}

// As root, Apache's workers run as www-data: the files a test puts in an
// account's folder are handed to it.
void donner_a_apache(const std::filesystem::path& dossier) {
    // Changing a file's owner takes root; under another user the files keep the owner they were
    // created with.
    if (::geteuid() != 0) return;
    const passwd* www = ::getpwnam("www-data");
    if (!www) return;
    (void)::chown(dossier.c_str(), www->pw_uid, www->pw_gid);
    // The iterator gives what lies beneath the folder but not the folder itself, hence the
    // separate call before the loop.
    for (const auto& e : std::filesystem::recursive_directory_iterator(dossier))
        (void)::chown(e.path().c_str(), www->pw_uid, www->pw_gid);
}

// An app ready for document commands: its credentials, its list of opened documents and a
// dispatcher over the real command table. `banc` is declared first and so destroyed last, because
// the dispatcher refers to the app it holds.
struct BancDocuments {
    Banc banc;
    std::shared_ptr<Etat> etat = std::make_shared<Etat>();
    // The very list the app works on, so a test can read a record directly, such as the entity tag
    // kept for a copy.
    std::shared_ptr<Ouverts> ouverts;
    std::unique_ptr<Repartiteur> repartiteur;

    // Without a value the app starts with no account, as for a user who has not connected their
    // documents.
    explicit BancDocuments(std::optional<rulva::Identifiants> identifiants) {
        if (identifiants) {
            // The guard remembers failures by server for the whole process. Resetting it keeps a
            // back-off left by an earlier test from holding up the requests of this one.
            rulva::garde_reinitialiser(identifiants->serveur);
            etat->identifiants.remplacer(std::make_shared<const rulva::Identifiants>(*identifiants));
        }
        // Both states are registered before the dispatcher exists, so that a command finds them
        // from its first call on.
        banc.app->etats().gerer(etat);
        ouverts = charger_ouverts(*banc.app);
        banc.app->etats().gerer(ouverts);
        repartiteur = std::make_unique<Repartiteur>(*banc.app, table_des_commandes());
    }
    plateforme::Reponse appel(std::string nom, json arguments) {
        return appeler(*repartiteur, std::move(nom), arguments.dump());
    }
    std::vector<json> evenements(std::string_view nom) {
        // Events may be recorded by another thread, such as the sending loop, while a test polls,
        // so the list is read under the bench's lock.
        std::lock_guard verrou(banc.mutex);
        std::vector<json> e;
        for (const auto& [n, charge] : banc.evenements)
            if (n == nom) e.push_back(json::parse(charge));
        return e;
    }
    // The "etat" of each send event, in the order they were emitted: an ordinary send gives
    // "envoi" and then "envoye".
    std::vector<std::string> etats_envoi() {
        std::vector<std::string> e;
        for (const auto& x : evenements("documents-envoi")) e.push_back(x["etat"].get<std::string>());
        return e;
    }
};

// For rejections that are a plain JSON string: one carrying an object would make the conversion
// throw. The expectation does not stop the test, since fatal assertions need a function that
// returns nothing.
std::string texte_rejet(const plateforme::Reponse& r) {
    EXPECT_FALSE(r.acceptee) << r.json;
    return json::parse(r.json).get<std::string>();
}

// ---------------------------------------------------------------------------
// Apache mod_dav.

class DocumentsApache : public essais::SuiteApache {
protected:
    void SetUp() override {
        SuiteApache::SetUp();
        // The base class may have skipped the test, and a skip does not leave this function by
        // itself; going on would use a server that may not be there.
        if (IsSkipped()) return;
        // Emptied before each test, because the tests compare whole folder listings and files left
        // by an earlier one would show up in them.
        std::filesystem::remove_all(apache_->dossier_compte("ana"));
        std::filesystem::create_directories(apache_->dossier_compte("ana"));
    }
    static rulva::Identifiants ana() { return {apache_->url_base(), "ana", "mdp-ana", "ana"}; }
};

TEST_F(DocumentsApache, liste_dossiers_d_abord_et_choisit_des_noms_libres) {
    BancDocuments b(ana());
    const auto compte = apache_->dossier_compte("ana");
    std::filesystem::create_directories(compte / "Dossier/Zèbre");
    // This hidden folder and the ".cache" file below are there to be left out of the listing.
    std::filesystem::create_directories(compte / "Dossier/.foliens");
    for (const char* nom : {"b", "A", "a", "Rapport.PDF", ".cache"}) std::ofstream(compte / "Dossier" / nom) << nom;
    // Has to come after the last file is written and before the first request, or Apache could be
    // refused access to them.
    donner_a_apache(compte);
    essais::DossierTemporaire local;
    std::ofstream(local / "rapport.pdf") << "contenu";

    auto liste = b.appel("documents_lister", {{"dossier", "Dossier"}});
    ASSERT_TRUE(liste.acceptee) << liste.json;
    std::vector<std::string> noms;
    for (const auto& d : json::parse(liste.json)) noms.push_back(d["nom"]);
    // The folder comes first although its name sorts last. The files follow without regard to
    // case: in byte order "Rapport.PDF" would stand before "a".
    EXPECT_EQ(noms, (std::vector<std::string>{"Zèbre", "A", "a", "b", "Rapport.PDF"}));
    // Checked on the raw text, because parsing sorts an object's keys and would hide which one was
    // written first.
    EXPECT_EQ(liste.json.substr(0, 9), "[{\"nom\":\"");
    // Each file holds its own name, so "A" is 1 byte long.
    EXPECT_EQ(json::parse(liste.json)[1]["taille"], 1);

    auto envoye = b.appel("documents_televerser", {{"dossier", "Dossier"}, {"source", (local / "rapport.pdf").string()}});
    ASSERT_TRUE(envoye.acceptee) << envoye.json;
    // "rapport.pdf" clashes with "Rapport.PDF" once case is ignored, and the number goes before
    // the extension.
    EXPECT_EQ(json::parse(envoye.json), "Dossier/rapport (2).pdf");
    EXPECT_EQ(lire(compte / "Dossier/rapport (2).pdf"), "contenu");

    auto cree = b.appel("documents_creer_dossier", {{"dossier", "Dossier"}, {"nom", "  zèbre "}});
    ASSERT_TRUE(cree.acceptee) << cree.json;
    // The blanks around the name are removed first, then "zèbre" meets "Zèbre": the comparison
    // ignores case for accented letters too.
    EXPECT_EQ(json::parse(cree.json), "Dossier/zèbre (2)");
    EXPECT_TRUE(std::filesystem::is_directory(compte / "Dossier/zèbre (2)"));

    // Unlike an upload or a new folder, a rename never picks another name by itself: a name that
    // is taken is refused and the file stays where it was.
    EXPECT_EQ(texte_rejet(b.appel("documents_renommer", {{"chemin", "Dossier/a"}, {"nom", "b"}})),
              "« b » existe déjà dans ce dossier.");
    auto renomme = b.appel("documents_renommer", {{"chemin", "Dossier/a"}, {"nom", " c.txt "}});
    ASSERT_TRUE(renomme.acceptee) << renomme.json;
    EXPECT_EQ(json::parse(renomme.json), "Dossier/c.txt");
    // "a" has just become "c.txt", so the old path leads nowhere, and the message gives the path
    // that was asked for.
    EXPECT_EQ(texte_rejet(b.appel("documents_renommer", {{"chemin", "Dossier/a"}, {"nom", "d"}})),
              "introuvable sur QuorvaneWeb : Dossier/a");

    EXPECT_EQ(b.appel("documents_supprimer", {{"chemin", "Dossier/c.txt"}}).json, "null");
    EXPECT_EQ(b.appel("documents_supprimer", {{"chemin", "Dossier/c.txt"}}).json, "null");  // already gone
    EXPECT_FALSE(std::filesystem::exists(compte / "Dossier/c.txt"));
    EXPECT_EQ(texte_rejet(b.appel("documents_lister", {{"dossier", "Rien ici"}})), "Dossier introuvable : Rien ici");
    auto fichier = b.appel("documents_lister", {{"dossier", "Dossier/b"}});
    // Listing a file succeeds with an empty list, whereas a path that does not exist is rejected.
    EXPECT_EQ(fichier.json, "[]");
}

TEST_F(DocumentsApache, ouvre_renvoie_deux_fois_sans_faux_conflit_puis_garde_la_version_a_cote) {
    BancDocuments b(ana());
    const auto compte = apache_->dossier_compte("ana");
    std::filesystem::create_directories(compte / "Notes");
    std::ofstream(compte / "Notes/plan.odt") << "v1";
    // Apache marks the tag of a file written less than a second ago as weak,
    // and a weak tag never satisfies If-Match: the cloud's file is older here.
    std::filesystem::last_write_time(compte / "Notes/plan.odt",
                                     std::filesystem::file_time_type::clock::now() - std::chrono::seconds(60));
    donner_a_apache(compte);

    ASSERT_EQ(b.appel("documents_ouvrir", {{"chemin", "Notes/plan.odt"}}).json, "null");
    // The copy keeps its plain name, in a folder whose name is worked out from the document's
    // cloud path.
    const auto local = b.banc.dossier / "donnees/documents" / cle_dossier_document("Notes/plan.odt") / "plan.odt";
    EXPECT_EQ(lire(local), "v1");
    EXPECT_EQ(b.banc.ouvreur->appels(), (std::vector<std::string>{"ouvrir " + local.string()}));
    // An "envoye_le_ms" of 0 means that nothing has been sent since the document was opened.
    EXPECT_EQ(b.appel("documents_ouverts", json::object()).json,
              R"([{"chemin":"Notes/plan.odt","etat":"ouvert","envoye_le_ms":0}])");

    // Two saves in a row: Apache's PUT answers carry no entity tag.
    enregistrer_copie(local, "v2", 5);
    // One pass of the sender, run here directly and finished on return. As Apache gives no tag
    // with its answer, the sender has to learn the new one itself; keeping the tag of v1 would
    // make the next save look like a conflict.
    envoyer_documents_ouverts(*b.banc.app);
    EXPECT_EQ(lire(compte / "Notes/plan.odt"), "v2");
    // The tag Apache gives right after the write is weak; a second later it is strong.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    enregistrer_copie(local, "v3", 10);
    envoyer_documents_ouverts(*b.banc.app);
    EXPECT_EQ(lire(compte / "Notes/plan.odt"), "v3");
    // Two events for each save and no "conflit": the app's own first write was not taken for
    // someone else's.
    EXPECT_EQ(b.etats_envoi(), (std::vector<std::string>{"envoi", "envoye", "envoi", "envoye"}));
    EXPECT_EQ(b.evenements("documents-envoi")[1]["message"], "« plan.odt » est à jour sur QuorvaneWeb.");
    EXPECT_EQ(json::parse(b.appel("documents_ouverts", json::object()).json)[0]["etat"], "envoye");
    // The copy's date still equals the one recorded at the last send, which is how the pass knows
    // there is nothing to do.
    envoyer_documents_ouverts(*b.banc.app);  // nothing changed: nothing sent
    EXPECT_EQ(b.etats_envoi().size(), 4u);

    // Someone else changes the cloud file, then the user saves again.
    std::ofstream(compte / "Notes/plan.odt", std::ios::trunc) << "version d'ailleurs";
    // Thirty seconds old: a date other than that of v3, so the tag changes, and old enough for
    // Apache to make it strong.
    std::filesystem::last_write_time(compte / "Notes/plan.odt",
                                     std::filesystem::file_time_type::clock::now() - std::chrono::seconds(30));
    enregistrer_copie(local, "v4", 15);
    // A fixed clock, because the time of the conflict goes into both the copy's name and the
    // event.
    commun::GardeHorloge horloge(std::make_shared<commun::HorlogeManuelle>(1'773'479'100'000));  // 2026-03-14 09:05 UTC
    envoyer_documents_ouverts(*b.banc.app);
    const std::string copie = "plan (copie du poste 2026-03-14 09 h 05 UTC).odt";
    EXPECT_EQ(lire(compte / "Notes" / copie), "v4");
    EXPECT_EQ(lire(compte / "Notes/plan.odt"), "version d'ailleurs");
    auto conflit = b.evenements("documents-envoi").back();
    // Both sides are written with sorted keys, so the comparison covers the exact set of fields
    // and their values but not their order in the event.
    EXPECT_EQ(conflit.dump(), json({{"chemin", "Notes/plan.odt"},
                                    {"etat", "conflit"},
                                    {"message", "« plan.odt » a été modifié ailleurs pendant que vous travailliez. Votre "
                                                "version est enregistrée à côté : « " + copie + " »."},
                                    {"quand_ms", 1'773'479'100'000}})
                                  .dump());
    // A conflict ends the tracking: the record is dropped, and later saves of the local copy are
    // no longer sent to this document.
    EXPECT_EQ(b.appel("documents_ouverts", json::object()).json, "[]");
    EXPECT_EQ(lire(local), "v4");  // the local copy stays
}

TEST_F(DocumentsApache, un_envoi_arrive_mais_sans_reponse_n_est_pas_un_conflit) {
    BancDocuments b(ana());
    const auto compte = apache_->dossier_compte("ana");
    std::ofstream(compte / "notes.txt") << "v1";
    std::filesystem::last_write_time(compte / "notes.txt",
                                     std::filesystem::file_time_type::clock::now() - std::chrono::seconds(60));
    donner_a_apache(compte);
    ASSERT_EQ(b.appel("documents_ouvrir", {{"chemin", "notes.txt"}}).json, "null");
    const auto local = b.banc.dossier / "donnees/documents" / cle_dossier_document("notes.txt") / "notes.txt";

    // The user's save reached the cloud, but its answer was lost (a time-out,
    // a 5xx after the write): the cloud's tag moved on with the same bytes.
    enregistrer_copie(local, "ma version", 5);
    std::ofstream(compte / "notes.txt", std::ios::trunc) << "ma version";
    // The same bytes under another date, so the server's tag no longer matches the one recorded at
    // the download and If-Match must fail.
    std::filesystem::last_write_time(compte / "notes.txt",
                                     std::filesystem::file_time_type::clock::now() - std::chrono::seconds(30));
    envoyer_documents_ouverts(*b.banc.app);
    // After the refused write, the cloud's content is compared with the copy. Equal bytes mean
    // that the save had already arrived, so it counts as sent.
    EXPECT_EQ(b.etats_envoi(), (std::vector<std::string>{"envoi", "envoye"}));
    std::vector<std::string> noms;
    for (const auto& e : std::filesystem::directory_iterator(compte)) noms.push_back(e.path().filename().string());
    // No copy was put beside the document, which is what a conflict would have done.
    EXPECT_EQ(noms, (std::vector<std::string>{"notes.txt"}));
    EXPECT_EQ(json::parse(b.appel("documents_ouverts", json::object()).json)[0]["etat"], "envoye");

    // The next save goes over the tag read then.
    enregistrer_copie(local, "suite", 10);
    envoyer_documents_ouverts(*b.banc.app);
    EXPECT_EQ(lire(compte / "notes.txt"), "suite");
    EXPECT_EQ(b.etats_envoi().back(), "envoye");
}

// ---------------------------------------------------------------------------
// Every real WebDAV server a union may use: Apache mod_dav, nginx (DAV +
// dav-ext: no tag in listings nor on PUT, folder requests only on a URL
// ending with "/") and lighttpd (mod_webdav: no tag on a download, a folder
// addressed without "/" redirected). Each case starts its own server.

struct BancServeur {
    std::unique_ptr<essais::ServeurDav> serveur;
    // Optional because its credentials need the address of the running server, so it can only be
    // built in the constructor's body. Declared after the server, it is destroyed before it.
    std::optional<BancDocuments> b;
    explicit BancServeur(const essais::PairDav& pair) : serveur(pair.lancer()) {
        b.emplace(rulva::Identifiants{serveur->url_base(), "ana", "mdp-ana", "ana"});
    }
    std::filesystem::path la_bas(const std::string& p) const { return serveur->dossier_compte("ana") / p; }
    // A file as another client leaves it, dated `secondes_avant` ago: every
    // server then tags it strongly, and tells it from the version before.
    void ailleurs(const std::string& p, std::string_view contenu, int secondes_avant) const {
        // Written straight into the server's folder, without going through the app, so the app's
        // records know nothing of it.
        serveur->deposer("ana", p, contenu);
        std::filesystem::last_write_time(la_bas(p), std::filesystem::file_time_type::clock::now() -
                                                        std::chrono::seconds(secondes_avant));
    }
    // The opened copy of `chemin`, downloaded.
    std::filesystem::path ouvrir(const std::string& chemin) {
        EXPECT_EQ(b->appel("documents_ouvrir", {{"chemin", chemin}}).json, "null");
        return b->banc.dossier / "donnees/documents" / cle_dossier_document(chemin) / std::string(dernier_segment(chemin));
    }
    std::vector<std::string> noms(const std::string& dossier) const {
        std::vector<std::string> n;
        for (const auto& e : std::filesystem::directory_iterator(la_bas(dossier))) n.push_back(e.path().filename());
        // The order in which a folder gives its entries is unspecified; sorting makes the
        // comparison repeatable.
        std::ranges::sort(n);
        return n;
    }
};

// One course of actions written once and run against each server. It sees only the bench, so what
// it expects must hold for all of them.
struct RouteDocuments {
    const char* nom;
    std::function<void(BancServeur&)> parcourir;
    friend void PrintTo(const RouteDocuments& r, std::ostream* os) { *os << r.nom; }
};

// An accent, spaces, "#", "%" and "+": characters that a URL must carry encoded or that mean
// something else there. A bare "#" would end the path, and a bare "%" would start an escape.
const std::string nom_reunions = "R\xC3\xA9unions #2 %+";

const RouteDocuments routes_documents[] = {
    {"un_dossier_se_cree_se_remplit_se_renomme_et_se_supprime",
     [](BancServeur& s) {
         auto& b = *s.b;
         auto cree = b.appel("documents_creer_dossier", {{"dossier", ""}, {"nom", nom_reunions}});
         // The folder is at the root, so the returned path is the bare name, without a slash in
         // front.
         ASSERT_EQ(cree.json, json(nom_reunions).dump());
         essais::DossierTemporaire local;
         std::ofstream(local / "compte rendu.txt") << "ordre du jour";
         auto envoye = b.appel("documents_televerser", {{"dossier", nom_reunions}, {"source", (local / "compte rendu.txt").string()}});
         EXPECT_EQ(envoye.json, json(nom_reunions + "/compte rendu.txt").dump());
         // Asking for the same folder again is no error: a free name is chosen, with " (2)" at its
         // end.
         ASSERT_EQ(b.appel("documents_creer_dossier", {{"dossier", ""}, {"nom", nom_reunions}}).json,
                   json(nom_reunions + " (2)").dump());
         // Renamed onto a name taken: refused, both folders as they were.
         EXPECT_EQ(texte_rejet(b.appel("documents_renommer", {{"chemin", nom_reunions + " (2)"}, {"nom", nom_reunions}})),
                   "« " + nom_reunions + " » existe déjà dans ce dossier.");
         EXPECT_EQ(lire(s.la_bas(nom_reunions + "/compte rendu.txt")), "ordre du jour");
         EXPECT_TRUE(std::filesystem::is_directory(s.la_bas(nom_reunions + " (2)")));
         // Renamed where it stands, its content with it.
         EXPECT_EQ(b.appel("documents_renommer", {{"chemin", nom_reunions}, {"nom", "Archives 2026"}}).json,
                   json("Archives 2026").dump());
         EXPECT_EQ(lire(s.la_bas("Archives 2026/compte rendu.txt")), "ordre du jour");
         auto liste = b.appel("documents_lister", {{"dossier", "Archives 2026"}});
         ASSERT_TRUE(liste.acceptee) << liste.json;
         // The returned path begins with the new folder name, so it can be handed straight to
         // another command.
         EXPECT_EQ(json::parse(liste.json).at(0)["chemin"], "Archives 2026/compte rendu.txt");
         // Deleted with its content; an empty one too.
         EXPECT_EQ(b.appel("documents_supprimer", {{"chemin", "Archives 2026"}}).json, "null");
         EXPECT_EQ(b.appel("documents_supprimer", {{"chemin", nom_reunions + " (2)"}}).json, "null");
         // The root is empty again: the first folder went with the file inside it, without that
         // file being deleted beforehand.
         EXPECT_EQ(s.noms(""), std::vector<std::string>{});
     }},
    {"un_document_enregistre_deux_fois_revient_sans_faux_conflit",
     [](BancServeur& s) {
         auto& b = *s.b;
         // Sixty seconds old, so the first tag is strong and the first save can go out under it.
         s.ailleurs("Notes/plan.odt", "v1", 60);
         const auto local = s.ouvrir("Notes/plan.odt");
         // The texts differ in length as well as in date, so a server that builds its tag from
         // both, as nginx does, gives each version another tag.
         const char* versions[] = {"v2, plus longue", "v3"};
         for (const char* version : versions) {
             // A tag taken within the second of a write is weak (Apache): the second save waits it out.
             if (version != versions[0]) std::this_thread::sleep_for(std::chrono::milliseconds(1100));
             // The same offset of 5 serves both saves: the wait of 1.1 seconds between them
             // already gives the second a later date.
             enregistrer_copie(local, version, 5);
             envoyer_documents_ouverts(*b.banc.app);
             EXPECT_EQ(b.etats_envoi().back(), "envoye") << version;
             EXPECT_EQ(lire(s.la_bas("Notes/plan.odt")), version);
         }
         // A false conflict would have left a second file in this folder.
         EXPECT_EQ(s.noms("Notes"), std::vector<std::string>{"plan.odt"});
         EXPECT_EQ(json::parse(b.appel("documents_ouverts", json::object()).json)[0]["etat"], "envoye");
     }},
    {"un_document_change_ailleurs_avant_l_envoi_garde_les_deux_versions",
     [](BancServeur& s) {
         auto& b = *s.b;
         s.ailleurs("Notes/plan.odt", "v1", 60);
         const auto local = s.ouvrir("Notes/plan.odt");
         // Changed after the copy was opened, so the recorded tag belongs to a version that the
         // cloud no longer has.
         s.ailleurs("Notes/plan.odt", "version d'ailleurs", 30);
         enregistrer_copie(local, "ma version", 5);
         commun::GardeHorloge horloge(std::make_shared<commun::HorlogeManuelle>(1'773'479'100'000));
         envoyer_documents_ouverts(*b.banc.app);
         EXPECT_EQ(b.etats_envoi().back(), "conflit");
         // The other person's version keeps the document's name, and the user's own goes beside it
         // under a dated name.
         EXPECT_EQ(lire(s.la_bas("Notes/plan.odt")), "version d'ailleurs");
         EXPECT_EQ(lire(s.la_bas("Notes/plan (copie du poste 2026-03-14 09 h 05 UTC).odt")), "ma version");
         EXPECT_EQ(lire(local), "ma version");
     }},
    {"un_nom_decompose_sur_le_serveur_se_liste_s_ouvre_se_renomme_et_se_supprime",
     [](BancServeur& s) {
         // Names another client (a Mac) stored decomposed, which the server keeps as bytes.
         const std::string dossier_nfd = "Re\xCC\x81unions", fichier_nfd = "Noe\xCC\x88l.txt";
         s.ailleurs(dossier_nfd + "/" + fichier_nfd, "v1", 60);
         auto& b = *s.b;
         auto racine = b.appel("documents_lister", {{"dossier", ""}});
         ASSERT_TRUE(racine.acceptee) << racine.json;
         // The path is taken from the listing and not from the constant above. Whichever accent
         // form the app answers with, it must lead back to the bytes the server stored.
         const std::string dossier = json::parse(racine.json).at(0)["chemin"];
         auto liste = b.appel("documents_lister", {{"dossier", dossier}});
         ASSERT_TRUE(liste.acceptee) << liste.json;
         const std::string chemin = json::parse(liste.json).at(0)["chemin"];
         EXPECT_EQ(lire(s.ouvrir(chemin)), "v1");
         auto renomme = b.appel("documents_renommer", {{"chemin", chemin}, {"nom", "No\xC3\xABl 2026.txt"}});
         ASSERT_TRUE(renomme.acceptee) << renomme.json;
         // Only the file took the new composed name; its folder keeps its decomposed bytes on the
         // server.
         EXPECT_EQ(lire(s.la_bas(dossier_nfd + "/No\xC3\xABl 2026.txt")), "v1");
         EXPECT_EQ(b.appel("documents_supprimer", {{"chemin", dossier}}).json, "null");
         EXPECT_EQ(s.noms(""), std::vector<std::string>{});
     }},
};

class DocumentsServeurs : public testing::TestWithParam<std::tuple<essais::PairDav, RouteDocuments>> {};

TEST_P(DocumentsServeurs, tiennent) {
    const auto& [pair, route] = GetParam();
    // A server that is not installed skips its cases and does not fail them, so the suite still
    // runs on a machine that has only some of them.
    if (!pair.disponible()) GTEST_SKIP() << pair.nom << " absent (scripts/dependances.sh l'installe)";
    BancServeur s(pair);
    route.parcourir(s);
}

// Names a test by its route alone. That is unique only because each suite below holds a single
// server, whose name is the suite's prefix.
std::string nom_route_documents(const testing::TestParamInfo<std::tuple<essais::PairDav, RouteDocuments>>& info) {
    return std::get<1>(info.param).nom;
}
// One instantiation for each server, so that a single one can be chosen by prefix. The index must
// match the server's place in `pairs_dav`.
INSTANTIATE_TEST_SUITE_P(Apache, DocumentsServeurs,
                         testing::Combine(testing::Values(essais::pairs_dav[0]), testing::ValuesIn(routes_documents)),
                         nom_route_documents);
INSTANTIATE_TEST_SUITE_P(Nginx, DocumentsServeurs,
                         testing::Combine(testing::Values(essais::pairs_dav[1]), testing::ValuesIn(routes_documents)),
                         nom_route_documents);
INSTANTIATE_TEST_SUITE_P(Lighttpd, DocumentsServeurs,
                         testing::Combine(testing::Values(essais::pairs_dav[2]), testing::ValuesIn(routes_documents)),
                         nom_route_documents);

// ---------------------------------------------------------------------------
// The fake cloud.

struct BancDocumentsFaux {
    // The order matters: the tree attaches itself to the cloud, and the app needs the cloud's
    // address. On destruction the app goes first and the cloud last.
    essais::FauxRulva rulva;
    essais::DocumentsFaux arbre{rulva};
    BancDocuments b{rulva::Identifiants{rulva.url_base(), "ana", "mdp", "ana"}};
};

struct CasChemin {
    const char* nom;
    const char* commande;
    json arguments;
    friend void PrintTo(const CasChemin& c, std::ostream* os) { *os << c.nom; }
};
class CheminsRefuses : public testing::TestWithParam<CasChemin> {};
TEST_P(CheminsRefuses, nom_invalide_sans_aucune_requete) {
    BancDocumentsFaux f;
    EXPECT_EQ(texte_rejet(f.b.appel(GetParam().commande, GetParam().arguments)), "Nom invalide.");
    // The names are checked before anything is sent, so a bad path never reaches the server, where
    // ".." or a doubled slash could come to mean another place.
    EXPECT_TRUE(f.rulva.requetes().empty());
}
// An empty path is refused for deleting, opening and renaming, though a listing takes it as the
// root. The name with a NUL is built with its length of 3, since a plain literal would end after
// the "a".
INSTANTIATE_TEST_SUITE_P(
    Cas, CheminsRefuses,
    testing::Values(
        CasChemin{"supprimer_vide", "documents_supprimer", {{"chemin", ""}}},
        CasChemin{"supprimer_point_point", "documents_supprimer", {{"chemin", "a/../b"}}},
        CasChemin{"supprimer_segment_vide", "documents_supprimer", {{"chemin", "a//b"}}},
        CasChemin{"supprimer_barre_devant", "documents_supprimer", {{"chemin", "/a"}}},
        CasChemin{"supprimer_barre_finale", "documents_supprimer", {{"chemin", "a/"}}},
        CasChemin{"supprimer_nul", "documents_supprimer", {{"chemin", std::string("a\0b", 3)}}},
        CasChemin{"lister_point", "documents_lister", {{"dossier", "."}}},
        CasChemin{"ouvrir_vide", "documents_ouvrir", {{"chemin", ""}}},
        CasChemin{"renommer_chemin_vide", "documents_renommer", {{"chemin", ""}, {"nom", "b"}}},
        CasChemin{"renommer_nom_blanc", "documents_renommer", {{"chemin", "a"}, {"nom", " \t"}}},
        CasChemin{"renommer_nom_barre", "documents_renommer", {{"chemin", "a"}, {"nom", "x/y"}}},
        CasChemin{"creer_nom_blanc", "documents_creer_dossier", {{"dossier", ""}, {"nom", "  "}}},
        CasChemin{"creer_nom_point_point", "documents_creer_dossier", {{"dossier", ""}, {"nom", ".."}}},
        CasChemin{"creer_nom_barre", "documents_creer_dossier", {{"dossier", ""}, {"nom", "a/b"}}},
        CasChemin{"televerser_dossier_barre", "documents_televerser", {{"dossier", "a/"}, {"source", "/etc/hostname"}}}),
    [](const auto& info) { return std::string(info.param.nom); });

TEST(DocumentsFaux, sans_identifiants_rien_ne_part) {
    BancDocuments b(std::nullopt);
    // Both argument names are given at once, so that each command finds the one it reads; the
    // unused one does no harm.
    for (const char* commande : {"documents_lister", "documents_supprimer", "documents_ouvrir"})
        EXPECT_EQ(texte_rejet(b.appel(commande, {{"dossier", "x"}, {"chemin", "x"}})), "Connectez vos documents dans Réglages.");
}

TEST(DocumentsFaux, un_nom_pris_entre_la_liste_et_le_put_passe_au_suivant_cinq_fois_au_plus) {
    BancDocumentsFaux f;
    f.arbre.poser("Docs/rapport.pdf", "ancien");
    essais::DossierTemporaire local;
    std::ofstream(local / "rapport.pdf") << "nouveau";
    // The next name tried is taken between the listing and the write. "rapport.pdf" is already
    // there, so " (2)" is tried, found taken, and the file goes to " (3)".
    f.arbre.prendre_les_noms(1);
    auto r = f.b.appel("documents_televerser", {{"dossier", "Docs"}, {"source", (local / "rapport.pdf").string()}});
    EXPECT_EQ(r.json, "\"Docs/rapport (3).pdf\"");
    EXPECT_EQ(f.arbre.contenu("Docs/rapport (3).pdf"), "nouveau");
    // If-None-Match with "*" lets the write succeed only where nothing exists yet, so a file that
    // arrived meanwhile is not overwritten.
    for (const auto& put : f.rulva.requetes_vers("PUT", "/remote.php/dav/files/ana/Docs/rapport%20%283%29.pdf"))
        EXPECT_EQ(put.en_tete("If-None-Match"), "*");

    // Five names lost in a row reach the limit: the upload gives up with a message and does not go
    // on counting.
    f.arbre.prendre_les_noms(5);
    EXPECT_EQ(texte_rejet(f.b.appel("documents_televerser", {{"dossier", "Docs"}, {"source", (local / "rapport.pdf").string()}})),
              "Aucun nom libre pour « rapport.pdf » dans ce dossier.");
    // A FIFO is not read.
    ASSERT_EQ(::mkfifo((local / "tube").c_str(), 0600), 0);
    // Opening a FIFO that has no writer would block, so the file's kind has to be found out before
    // it is read.
    EXPECT_NE(texte_rejet(f.b.appel("documents_televerser", {{"dossier", "Docs"}, {"source", (local / "tube").string()}}))
                  .find("pas un fichier ordinaire"),
              std::string::npos);
}

TEST(DocumentsFaux, un_televersement_arrive_sans_sa_reponse_garde_son_nom) {
    // The cloud stores the file, then fails its answer (a 5xx after the
    // write); the second time someone else's bytes land there instead.
    essais::FauxRulva rulva;
    // Filled in only after the handler below is registered, so that this handler comes before the
    // tree's own for that path. The handler refers to it, but runs only once requests begin.
    std::optional<essais::DocumentsFaux> arbre;
    int puts = 0;
    rulva.gerer("PUT", "/remote.php/dav/files/ana/Docs/rapport.pdf", [&](const essais::RequeteRecue& r) {
        // The first write stores what the app sent, the second stores other bytes. Both are
        // answered with the same 500, so only the stored content tells them apart.
        arbre->poser("Docs/rapport.pdf", ++puts == 1 ? r.corps : std::string("d'un autre"));
        return essais::ReponseFactice::texte(500, "");
    });
    arbre.emplace(rulva);
    arbre->poser_dossier("Docs");
    BancDocuments b{rulva::Identifiants{rulva.url_base(), "ana", "mdp", "ana"}};
    essais::DossierTemporaire local;
    std::ofstream(local / "rapport.pdf") << "nouveau";
    const json arguments = {{"dossier", "Docs"}, {"source", (local / "rapport.pdf").string()}};
    // The failed answer is settled by looking at what the cloud now holds: the bytes are the
    // user's own, so the upload counts as done under its first name.
    EXPECT_EQ(b.appel("documents_televerser", arguments).json, "\"Docs/rapport.pdf\"");
    EXPECT_EQ(arbre->contenu("Docs/rapport.pdf"), "nouveau");

    // Frees the name, so that the second upload aims at the same path and not at " (2)".
    ASSERT_EQ(b.appel("documents_supprimer", {{"chemin", "Docs/rapport.pdf"}}).json, "null");
    EXPECT_EQ(texte_rejet(b.appel("documents_televerser", arguments)),
              "Vos documents ne répondent pas : vous êtes hors ligne.");
    // One write for each upload: after the 500 the app looked at the cloud but did not send the
    // file again.
    EXPECT_EQ(puts, 2);
}

struct CasMessage {
    const char* nom;
    int statut;
    std::string texte;
    friend void PrintTo(const CasMessage& c, std::ostream* os) { *os << c.nom; }
};
class MessagesDocuments : public testing::TestWithParam<CasMessage> {};
TEST_P(MessagesDocuments, texte_de_la_liste) {
    BancDocumentsFaux f;
    // The scripted answer takes the place of the listing, so the message can come only from the
    // status.
    f.rulva.scripter("PROPFIND", "/remote.php/dav/files/ana/*", essais::ReponseFactice::texte(GetParam().statut, ""));
    EXPECT_EQ(texte_rejet(f.b.appel("documents_lister", {{"dossier", "Docs"}})), GetParam().texte);
}
// A busy or failing service (429, 503) reads as being offline. A lock has no wording of its own
// and shows its number with the path, and a refused sign-in tells the user to reconnect.
INSTANTIATE_TEST_SUITE_P(
    Cas, MessagesDocuments,
    testing::Values(CasMessage{"occupe_429", 429, "Vos documents ne répondent pas : vous êtes hors ligne."},
                    CasMessage{"panne_503", 503, "Vos documents ne répondent pas : vous êtes hors ligne."},
                    CasMessage{"verrou_423", 423, "erreur 423 sur Docs"},
                    CasMessage{"refus_401", 401,
                               "L'accès de l'app à vos documents et à vos messages a été refusé : reconnectez-les "
                               "dans Réglages."}),
    [](const auto& info) { return std::string(info.param.nom); });

TEST(DocumentsFaux, l_envoi_suit_if_match_lit_oc_etag_et_dit_chaque_echec) {
    BancDocumentsFaux f;
    f.arbre.poser("a.txt", "v1");
    ASSERT_EQ(f.b.appel("documents_ouvrir", {{"chemin", "a.txt"}}).json, "null");
    const auto local = f.b.banc.dossier / "donnees/documents" / cle_dossier_document("a.txt") / "a.txt";
    const std::string etag1 = f.arbre.etag("a.txt");

    // Locked (423): "erreur" at every pass; busy (503): "envoi" alone.
    enregistrer_copie(local, "v2", 5);
    f.rulva.scripter("PUT", "/remote.php/dav/files/ana/a.txt", essais::ReponseFactice::texte(423, ""));
    envoyer_documents_ouverts(*f.b.banc.app);
    f.rulva.scripter("PUT", "/remote.php/dav/files/ana/a.txt", essais::ReponseFactice::texte(503, ""));
    envoyer_documents_ouverts(*f.b.banc.app);
    // Both saves failed, but not alike. The lock is told to the user as "erreur", while the busy
    // answer adds nothing after its "envoi", since a later pass may well succeed.
    EXPECT_EQ(f.b.etats_envoi(), (std::vector<std::string>{"envoi", "erreur", "envoi"}));
    EXPECT_EQ(f.b.evenements("documents-envoi")[1]["message"],
              "« a.txt » n'a pas été enregistré sur QuorvaneWeb : erreur 423 sur a.txt");
    // A failed send leaves the document waiting, so the next pass tries again without a new save.
    EXPECT_EQ(json::parse(f.b.appel("documents_ouverts", json::object()).json)[0]["etat"], "a_envoyer");

    // The guard's back-off after the 503 is over; then the send goes through.
    rulva::garde_reinitialiser(f.rulva.url_base());
    // Clears the recorded requests, so that the counts below cover only what follows.
    f.rulva.vider_journal();
    envoyer_documents_ouverts(*f.b.banc.app);
    auto puts = f.rulva.requetes_vers("PUT", "/remote.php/dav/files/ana/a.txt");
    ASSERT_EQ(puts.size(), 1u);
    // The tag is the one from the first download, as no write has succeeded since. It is sent
    // between quotes, which the tree's own value lacks.
    EXPECT_EQ(puts[0].en_tete("If-Match"), "\"" + etag1 + "\"");
    EXPECT_EQ(f.arbre.contenu("a.txt"), "v2");
    EXPECT_TRUE(f.rulva.requetes_vers("PROPFIND", "/remote.php/dav/files/ana/a.txt").empty());  // OC-ETag was there

    // Without an entity tag in the answer, one PROPFIND of Depth 0 reads it.
    f.arbre.etag_dans_les_reponses(false);
    enregistrer_copie(local, "v3", 10);
    envoyer_documents_ouverts(*f.b.banc.app);
    auto propfinds = f.rulva.requetes_vers("PROPFIND", "/remote.php/dav/files/ana/a.txt");
    // Exactly one since the journal was cleared: the send of v2 needed none, and the send of v3
    // needed one.
    ASSERT_EQ(propfinds.size(), 1u);
    EXPECT_EQ(propfinds[0].en_tete("Depth"), "0");
    enregistrer_copie(local, "v4", 15);
    // This write is accepted only if the tag read by that PROPFIND was recorded, so v4 arriving
    // proves that it was.
    envoyer_documents_ouverts(*f.b.banc.app);
    EXPECT_EQ(f.arbre.contenu("a.txt"), "v4");
    EXPECT_EQ(f.b.etats_envoi().back(), "envoye");
}

TEST(DocumentsFaux, un_document_d_un_autre_compte_ne_part_pas_vers_celui_ci) {
    BancDocumentsFaux f;
    f.arbre.poser("a.txt", "v1");
    ASSERT_EQ(f.b.appel("documents_ouvrir", {{"chemin", "a.txt"}}).json, "null");
    const auto local = f.b.banc.dossier / "donnees/documents" / cle_dossier_document("a.txt") / "a.txt";
    enregistrer_copie(local, "secret de ana", 5);
    // Another account on the same server, put in place while the list still holds the first
    // account's document. The server's address alone therefore cannot decide whether a copy may
    // go.
    f.b.etat->identifiants.remplacer(
        std::make_shared<const rulva::Identifiants>(rulva::Identifiants{f.rulva.url_base(), "bob", "mdp", "bob"}));
    f.rulva.vider_journal();
    envoyer_documents_ouverts(*f.b.banc.app);
    // Not even a request to look at the document, and no event either: the copy waits without a
    // sign.
    EXPECT_TRUE(f.rulva.requetes().empty());
    EXPECT_TRUE(f.b.etats_envoi().empty());
}

TEST(DocumentsFaux, une_copie_enregistree_pendant_le_telechargement_est_gardee_et_ouverte) {
    essais::FauxRulva rulva;
    std::filesystem::path local;
    int telechargements = 0;
    // The second download: the user saves the copy while it runs.
    rulva.gerer("GET", "/remote.php/dav/files/ana/a.txt", [&](const essais::RequeteRecue&) {
        // Dated three seconds before the present, so a check that looked only for a later date
        // would miss this save. Any change from the recorded date has to count.
        if (++telechargements == 2) enregistrer_copie(local, "modifié pendant le téléchargement", -3);
        auto r = essais::ReponseFactice::texte(200, telechargements == 1 ? "v1" : "v2 du nuage");
        r.en_tetes.emplace_back("ETag", "\"e" + std::to_string(telechargements) + "\"");
        return r;
    });
    BancDocuments b(rulva::Identifiants{rulva.url_base(), "ana", "mdp", "ana"});
    // Set only now, because it depends on the bench's folder. The handler holds it by reference
    // and first uses it on the second download, so it is ready in time.
    local = b.banc.dossier / "donnees/documents" / cle_dossier_document("a.txt") / "a.txt";
    ASSERT_EQ(b.appel("documents_ouvrir", {{"chemin", "a.txt"}}).json, "null");
    ASSERT_EQ(b.appel("documents_ouvrir", {{"chemin", "a.txt"}}).json, "null");
    EXPECT_EQ(lire(local), "modifié pendant le téléchargement");
    // Opened both times: the second download is set aside, but the user still gets their document.
    EXPECT_EQ(b.banc.ouvreur->appels().size(), 2u);
    // The copy is alone in its folder, so the unused download left no temporary file behind.
    for (const auto& e : std::filesystem::directory_iterator(local.parent_path())) EXPECT_EQ(e.path(), local);
    EXPECT_EQ(b.ouverts->liste.at(0).etag, "e1");  // still based on the version the user edited
}

TEST(DocumentsFaux, l_envoi_part_huit_secondes_apres_la_fin_du_precedent) {
    // Put in place before the bench is built, so that the loop's waiting follows this clock and no
    // real eight seconds go by.
    auto horloge = std::make_shared<commun::HorlogeManuelle>();
    commun::GardeHorloge garde(horloge);
    // Kept for the life of the process: the loop never ends.
    static BancDocumentsFaux* f = new BancDocumentsFaux;
    f->arbre.poser("a.txt", "v1");
    ASSERT_EQ(f->b.appel("documents_ouvrir", {{"chemin", "a.txt"}}).json, "null");
    const auto local = f->b.banc.dossier / "donnees/documents" / cle_dossier_document("a.txt") / "a.txt";
    enregistrer_copie(local, "v2", 5);
    f->b.banc.app->lancer_boucle("documents", [app = f->b.banc.app.get()] { tache_documents(*app); });
    // Waits until the loop is really asleep on the clock. Moving the time before that would start
    // its eight seconds later and make the test depend on chance.
    ASSERT_TRUE(horloge->attendre_attentes(1));
    horloge->avancer(std::chrono::milliseconds(7999));
    // Real time, to let a pass that started too early show itself. At 7,999 ms nothing may have
    // been sent, and the one millisecond that follows completes the 8,000.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(f->b.etats_envoi().empty());
    horloge->avancer(std::chrono::milliseconds(1));
    // The send runs on the loop's thread, so the test polls for its two events, "envoi" and
    // "envoye".
    ASSERT_TRUE(attendre_que([&] { return f->b.etats_envoi().size() == 2; }));
    EXPECT_EQ(f->arbre.contenu("a.txt"), "v2");
    ASSERT_TRUE(horloge->attendre_attentes(1));  // waiting for the next pass
}

// A cloud document is handed to its application only when its kind is one of
// the documents the program opens; a script or a program from the cloud is
// shown in its folder, never run.
TEST(DocumentsFaux, seul_un_document_ouvrable_va_a_son_application) {
    BancDocumentsFaux f;
    // Each name comes with the call expected from the opener. A capital extension still counts as
    // a known kind, and a name without an extension is only shown.
    const std::pair<const char*, const char*> cas[] = {
        {"Rapport.PDF", "ouvrir "}, {"installeur.sh", "montrer "}, {"lanceur.desktop", "montrer "},
        {"LISEZMOI", "montrer "}};
    for (const auto& [nom, facon] : cas) {
        f.arbre.poser(nom, "contenu");
        ASSERT_EQ(f.b.appel("documents_ouvrir", {{"chemin", nom}}).json, "null") << nom;
        // The copy is downloaded in all four cases; only the way it is handed over differs.
        const auto local = f.b.banc.dossier / "donnees/documents" / cle_dossier_document(nom) / nom;
        EXPECT_EQ(f.b.banc.ouvreur->appels().back(), facon + local.string());
    }
}

// ---------------------------------------------------------------------------
// The list on disk and the sign-out.

TEST(DocumentsOuverts, la_liste_garde_son_format_et_se_relit_sous_deux_formes) {
    // The backslash and the quote are there because both must be escaped in JSON and come back
    // unchanged.
    std::vector<Ouvert> liste{{"a/b.txt", "/d/x\\y", "e\"1", 12, 0}, {"c", "/d/c", "", 1, 2}};
    auto texte = ecrire_liste_ouverts(liste);
    ASSERT_TRUE(texte);
    // The exact text matters, order of keys included, since lists already on a user's disk have
    // this form.
    EXPECT_EQ(*texte, R"([{"chemin":"a/b.txt","local":"/d/x\\y","etag":"e\"1","envoye_ms":12,"envoye_le_ms":0},)"
                      R"({"chemin":"c","local":"/d/c","etag":"","envoye_ms":1,"envoye_le_ms":2}])");
    EXPECT_EQ(lire_liste_ouverts(*texte), liste);
    // A record is either an array read by position or an object read by key. In the object the
    // order is free, the unknown "x" is ignored, and the missing "envoye_le_ms" becomes 0.
    auto forme_tableau = lire_liste_ouverts(R"([["c","/d/c","",1,2],{"envoye_ms":3,"etag":"t","local":"/l","chemin":"k","x":1}])");
    ASSERT_TRUE(forme_tableau);
    EXPECT_EQ((*forme_tableau)[1], (Ouvert{"k", "/l", "t", 3, 0}));
    EXPECT_FALSE(lire_liste_ouverts(R"([{"chemin":"k","local":"/l","envoye_ms":3}])"));  // no etag
    // A row with a negative send time and no last value makes the whole list unreadable.
    EXPECT_FALSE(lire_liste_ouverts(R"([["c","/d/c","",-1]])"));
}

TEST(DocumentsOuverts, une_liste_illisible_est_mise_a_l_ecart_et_la_deconnexion_n_efface_rien) {
    Banc banc;
    std::filesystem::create_directories(banc.dossier / "donnees/documents/0123456789abcdef");
    std::ofstream(banc.dossier / "donnees/documents/0123456789abcdef/rapport.odt") << "travail non envoyé";
    // Cut off in the middle, as a write that was interrupted would leave it.
    std::ofstream(banc.dossier / "donnees/documents_ouverts.json") << "[{\"chemin\":";
    auto ouverts = charger_ouverts(*banc.app);
    EXPECT_TRUE(ouverts->liste.empty());
    // Tells a list that could not be read from one that is truly empty: the records are empty in
    // both cases, but only here is it unknown which copies were never sent.
    EXPECT_TRUE(ouverts->illisible);
    EXPECT_EQ(lire(banc.dossier / "donnees/documents_ouverts.illisible.json"), "[{\"chemin\":");
    banc.app->etats().gerer(ouverts);
    EXPECT_EQ(oublier_documents_ouverts(*banc.app), 0u);
    // With no records to say which copies are unsent, the sign-out deletes none of them, and its
    // count of 0 does not mean that nothing is left.
    EXPECT_EQ(lire(banc.dossier / "donnees/documents/0123456789abcdef/rapport.odt"), "travail non envoyé");
    // A fresh list replaces the unreadable one, whose text was already set aside under another
    // name.
    EXPECT_EQ(lire(banc.dossier / "donnees/documents_ouverts.json"), "[]");
}

TEST(DocumentsOuverts, la_deconnexion_ne_garde_que_les_copies_modifiees) {
    Banc banc;
    auto ouverts = std::make_shared<Ouverts>();
    banc.app->etats().gerer(ouverts);
    const auto documents = banc.dossier / "donnees/documents";
    for (const char* chemin : {"a.txt", "d/b.txt", "c.txt"}) {
        const auto local = documents / cle_dossier_document(chemin) / std::string(dernier_segment(chemin));
        std::filesystem::create_directories(local.parent_path());
        std::ofstream(local) << chemin;
        // A stray file next to each copy, to show that the clean-up removes more than the files on
        // the list.
        std::ofstream(local.parent_path() / "egare.tmp") << "x";
        // The recorded date is the file's own, so the copy counts as already sent and may go.
        ouverts->liste.push_back({chemin, local, "e", date_modification_ms(local), 0});
    }
    // Moves the date of the second copy away from its recorded one, which makes it the only copy
    // still to be sent.
    enregistrer_copie(ouverts->liste[1].local, "modifié", 5);
    std::ofstream(documents / "egare") << "x";
    EXPECT_EQ(json::parse(en_json(etats_documents_ouverts(*ouverts)).dump())[1]["etat"], "a_envoyer");

    EXPECT_EQ(oublier_documents_ouverts(*banc.app), 1u);
    std::vector<std::filesystem::path> restes;
    for (const auto& e : std::filesystem::recursive_directory_iterator(documents)) restes.push_back(e.path());
    const auto garde = documents / cle_dossier_document("d/b.txt");
    // Two entries, the kept folder and its "b.txt": the stray file beside the kept copy went too,
    // as did the one directly under `documents`.
    EXPECT_EQ(restes.size(), 2u);
    EXPECT_TRUE(std::filesystem::exists(garde / "b.txt"));
    EXPECT_EQ(ouverts->liste.size(), 1u);
    // The list on disk is rewritten along with the one in memory, so the kept copy is still known
    // at the next start.
    EXPECT_EQ(json::parse(lire(banc.dossier / "donnees/documents_ouverts.json"))[0]["chemin"], "d/b.txt");
}

TEST(DocumentsEnvoi, nom_de_la_copie_de_conflit) {
    const std::int64_t t = 1'773'479'100'000;  // 2026-03-14 09:05 UTC
    EXPECT_EQ(nom_copie_conflit_document("plan.odt", t), "plan (copie du poste 2026-03-14 09 h 05 UTC).odt");
    // Without an extension the addition goes at the end of the name.
    EXPECT_EQ(nom_copie_conflit_document("LISEZMOI", t), "LISEZMOI (copie du poste 2026-03-14 09 h 05 UTC)");
    // A leading dot starts a hidden name and not an extension, so nothing is split off.
    EXPECT_EQ(nom_copie_conflit_document(".profil", t), ".profil (copie du poste 2026-03-14 09 h 05 UTC)");
    // Only the last extension is split off. A time before 1970 is brought up to the epoch: five
    // milliseconds earlier would otherwise fall on 31 December 1969.
    EXPECT_EQ(nom_copie_conflit_document("a.tar.gz", -5), "a.tar (copie du poste 1970-01-01 00 h 00 UTC).gz");
    // A name near the 255-byte limit: the stem gives way at a character boundary.
    std::string long_nom;
    // 125 letters of two bytes make 250, and ".odt" brings the name to 254. The addition and the
    // extension take 44 bytes, which leaves 211 for the stem: 105 whole letters, 210 bytes, since
    // a cut at 211 would split one.
    for (int i = 0; i < 125; ++i) long_nom += "\xC3\xA9";
    const std::string copie = nom_copie_conflit_document(long_nom + ".odt", t);
    EXPECT_LE(copie.size(), 255u);
    EXPECT_TRUE(copie.ends_with(" (copie du poste 2026-03-14 09 h 05 UTC).odt")) << copie;
    EXPECT_TRUE(commun::est_utf8_valide(copie));
}

}  // namespace
}  // namespace foliens::app
