// The chat's file commands through the dispatcher, against the fake chat
// service served beside the fake cloud's WebDAV tree (one address, as the real
// cloud), and the upload road once against Apache mod_dav: downloads and
// previews into the chat file cache, uploads and shares, the picked-file
// rule, the opening of cached files and the call link.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <foliens/app/talk.hpp>
#include <foliens/app/talk_commandes.hpp>
#include <foliens/app/talk_stockage.hpp>
#include <foliens/essais/pairs_dav.hpp>
#include <foliens/essais/dav_memoire.hpp>
#include <foliens/essais/faux_rulva.hpp>
#include <foliens/essais/faux_talk.hpp>
#include <foliens/essais/fifo.hpp>
#include <foliens/rulva/garde.hpp>
#include <foliens/essais/fichiers_essais.hpp>

#include "outils.hpp"

namespace foliens::app {
namespace {

namespace fs = std::filesystem;
using essais::FauxRulva;
using essais::FauxTalk;
using essais::ReponseFactice;
using essais_app::Banc;
using nlohmann::json;

// Path prefixes as the fake cloud records them, used to set routes and to pick requests out of its
// log. They hold the user id "ana", which must match the one in the bench's credentials.
const std::string dav = "/remote.php/dav/files/ana";
const std::string partages = "/ocs/v2.php/apps/files_sharing/api/v1/shares";

using essais::lire;

/// Every entry below a folder, temporary siblings included.
std::vector<std::string> contenu_recursif(const fs::path& dossier) {
    std::vector<std::string> noms;
    std::error_code code;
    // The error-code overloads do not throw: a folder that does not exist ends the loop at once
    // and gives an empty list, which suits checks made after a cache was wiped or never created.
    for (auto it = fs::recursive_directory_iterator(dossier, code); !code && it != fs::recursive_directory_iterator();
         it.increment(code))
        noms.push_back(fs::relative(it->path(), dossier).string());
    // The file system returns entries in no fixed order, so they are sorted before being compared
    // with an expected list.
    std::ranges::sort(noms);
    return noms;
}

// A complete application wired to a fake cloud that also serves the chat. The order of the members
// is part of the design: they are built from top to bottom and destroyed in reverse, so routes are
// set before the tree adds its own, and the dispatcher goes before the application it refers to.
struct BancFichiers {
    FauxTalk faux;  // outlives the cloud that serves its routes
    FauxRulva nuage;
    /// Run while "Talk/doc.pdf" is being served (a route set before the tree's own).
    std::function<void()> pendant_get;
    // A member only so that its initialiser runs at this point, once the cloud exists and before
    // the tree is built. The route refers to the tree, but uses it only when a request comes in,
    // by which time the bench is complete.
    bool route_posee = poser_route();
    essais::DavMemoire arbre{nuage, "ana"};
    Banc banc;

    bool poser_route() {
        nuage.gerer("GET", dav + "/Talk/doc.pdf", [this](const essais::RequeteRecue&) {
            // The hook runs before the node is read, so a test can change the application's state
            // while the download is still waiting for its body.
            if (pendant_get) pendant_get();
            auto noeud = arbre.lire("Talk/doc.pdf");
            if (!noeud) return ReponseFactice::texte(404, "");
            return ReponseFactice::texte(200, noeud->contenu);
        });
        // The value carries no information; a result is needed for the call to serve as a member
        // initialiser.
        return true;
    }
    std::shared_ptr<Etat> etat = std::make_shared<Etat>();
    std::shared_ptr<EtatTalk> talk = std::make_shared<EtatTalk>();
    std::unique_ptr<Repartiteur> repartiteur;

    // With false, the state is left without credentials and everything else is set up the same
    // way, which isolates the "not connected" refusals.
    explicit BancFichiers(bool connecte = true) {
        faux.servir_sur(nuage);
        faux.ajouter_salle({{"token", "abc"}, {"name", "Bureau"}, {"type", 2}});
        rulva::garde_reinitialiser(nuage.url_base());
        if (connecte)
            (void)etat->identifiants.remplacer(std::make_shared<const rulva::Identifiants>(
                rulva::Identifiants{nuage.url_base() + "/", faux.login(), faux.mot_de_passe(), "ana"}));
        // The same shared states are given to the application and kept here, so a test can reach
        // what the commands see. They are registered before the dispatcher is made and before any
        // command runs.
        banc.app->etats().gerer(etat);
        banc.app->etats().gerer(talk);
        repartiteur = std::make_unique<Repartiteur>(*banc.app, table_des_commandes());
    }
    fs::path cache() const { return banc.dossier / "cache" / "talk"; }
    // Returns the raw reply, accepted or not, for tests that judge it themselves; the two helpers
    // below state the expected outcome and return the parsed answer.
    plateforme::Reponse appel(std::string nom, const json& arguments) {
        return essais_app::appeler(*repartiteur, std::move(nom), arguments.dump());
    }
    json ok(std::string nom, const json& arguments) {
        return essais_app::appeler_attendu(*repartiteur, true, std::move(nom), arguments);
    }
    json refus(std::string nom, const json& arguments) {
        return essais_app::appeler_attendu(*repartiteur, false, std::move(nom), arguments);
    }
    // Counts logged requests whose method is equal and whose path begins with the prefix; the
    // default empty prefix matches any path. Tests take the count before and after a call to prove
    // that the cache answered.
    std::size_t compter(std::string_view methode, std::string_view prefixe = "") const {
        std::size_t n = 0;
        for (const auto& r : nuage.requetes())
            if (r.methode == methode && r.chemin.starts_with(prefixe)) ++n;
        return n;
    }
    // The bodies of the share requests in the order they were received, so index 0 belongs to the
    // first upload of a test.
    std::vector<json> corps_partages() const {
        std::vector<json> corps;
        for (const auto& r : nuage.requetes_vers("POST", partages)) corps.push_back(json::parse(r.corps));
        return corps;
    }
};

// Builds the refusal a command is expected to give. Parsed objects are compared, so the order of
// the two members plays no part here.
json erreur(std::string genre, std::string message) { return {{"genre", std::move(genre)}, {"message", std::move(message)}}; }

// ---- names -------------------------------------------------------------------------

TEST(TalkFichiers, un_nom_local_reste_un_seul_segment_sous_255_octets_extension_gardee) {
    EXPECT_EQ(nom_local_talk("Mon fichier?.pdf"), "Mon_fichier_.pdf");
    // Slashes become underscores while the dots stay: without a separator, ".._x_y" is an ordinary
    // file name and can no longer climb.
    EXPECT_EQ(nom_local_talk("../x/y"), ".._x_y");
    // These three would name the folder itself or its parent, or nothing; no character other than
    // an underscore may remain.
    for (std::string_view point : {"", ".", ".."}) EXPECT_EQ(nom_local_talk(point).find_first_not_of('_'), std::string::npos);
    // 200 two-byte letters and an extension: cut at a character boundary, ".pdf" kept.
    std::string long_nom;
    // 200 letters of two bytes plus ".pdf" make 404 bytes, well over the 255 a file name may have.
    // With 4 bytes kept for the extension, 251 are left, an odd number, so a cut by bytes alone
    // would split a letter in two.
    for (int i = 0; i < 200; ++i) long_nom += "é";
    const std::string nom = nom_local_talk(long_nom + ".pdf");
    EXPECT_LE(nom.size(), 255u);
    EXPECT_TRUE(nom.ends_with("é.pdf")) << nom;
}

// ---- credentials first ----------------------------------------------------------------

TEST(TalkFichiers, sans_identifiants_chaque_commande_refuse_avant_tout_autre_controle) {
    BancFichiers b(false);
    // Several of these arguments are also wrong in another way, such as an empty byte array or "/"
    // as source. A command that checked them before the credentials would answer with another
    // error and fail the test.
    const json arguments[] = {
        {{"chemin", "Talk/a.txt"}, {"fileId", "1"}},
        {{"token", "abc"}, {"nom", ""}, {"octets", json::array()}, {"vocal", false}},
        {{"token", "abc"}, {"source", "/"}},
        {{"token", "abc"}, {"chemin", "/a.txt"}},
        {{"fileId", "1"}},
    };
    // Matched with the arguments above by index, so both lists must keep the same order and
    // length.
    const char* commandes[] = {"talk_fichier", "talk_envoyer_octets", "talk_envoyer_fichier", "talk_partager_rulva",
                               "talk_apercu"};
    for (std::size_t i = 0; i < std::size(commandes); ++i)
        EXPECT_EQ(b.refus(commandes[i], arguments[i]), erreur("non_connecte", std::string(texte_non_connecte)))
            << commandes[i];
    // The refusal is decided locally: nothing was sent to the cloud.
    EXPECT_TRUE(b.nuage.requetes().empty());
}

// ---- downloads --------------------------------------------------------------------------

TEST(TalkFichiers, un_telechargement_est_ecrit_une_fois_0600_puis_servi_du_cache) {
    BancFichiers b;
    b.arbre.ecrire("Talk/photo.jpg", "JPEG-1");
    // The path is given here with a leading slash and further down without one. Both must lead to
    // the same cached file, which is filed under the file id and the name.
    const json chemin = b.ok("talk_fichier", {{"chemin", "/Talk/photo.jpg"}, {"fileId", "57"}});
    const fs::path attendu = b.cache() / "fichiers" / "57" / "photo.jpg";
    EXPECT_EQ(chemin, attendu.string());
    EXPECT_EQ(lire(attendu), "JPEG-1");
    struct stat etat_fichier {}, etat_dossier {};
    ASSERT_EQ(::stat(attendu.c_str(), &etat_fichier), 0);
    ASSERT_EQ(::stat(attendu.parent_path().c_str(), &etat_dossier), 0);
    // The mask keeps the permission bits alone; st_mode also holds the file type, which would make
    // the comparison fail.
    EXPECT_EQ(etat_fichier.st_mode & 0777, 0600u);  // no exec bit
    EXPECT_EQ(etat_dossier.st_mode & 0777, 0700u);

    // Changed on the cloud: the cached copy still answers, without a request.
    b.arbre.ecrire("Talk/photo.jpg", "JPEG-2");
    // Counted just before the call, so an unchanged number afterwards proves that the copy on disk
    // answered.
    const auto gets = b.compter("GET", dav);
    EXPECT_EQ(b.ok("talk_fichier", {{"chemin", "Talk/photo.jpg"}, {"fileId", "57"}}), attendu.string());
    EXPECT_EQ(b.compter("GET", dav), gets);
    // Another file id with the same name has its own copy; an id with "/" and
    // ".." stays one folder inside "fichiers", of its own ("~" and its hash).
    const std::string dossier_id = nom_distinct_talk("../../x");
    EXPECT_TRUE(dossier_id.starts_with(".._.._x~")) << dossier_id;
    EXPECT_EQ(b.ok("talk_fichier", {{"chemin", "Talk/photo.jpg"}, {"fileId", "../../x"}}),
              (b.cache() / "fichiers" / dossier_id / "photo.jpg").string());
    // The new content shows that this id was really downloaded, while id 57 still holds "JPEG-1"
    // from the first call.
    EXPECT_EQ(lire(b.cache() / "fichiers" / dossier_id / "photo.jpg"), "JPEG-2");
    // The full listing would also reveal a temporary file left behind or a copy filed elsewhere in
    // the folder. The id folder comes first because "." sorts before "5".
    EXPECT_EQ(contenu_recursif(b.cache() / "fichiers"),
              (std::vector<std::string>{dossier_id, dossier_id + "/photo.jpg", "57", "57/photo.jpg"}));
}

// The disk fills up in the middle of a write: a file is created, its bytes
// do not fit (what a plain write in place would leave behind as a hit).
class CacheSansPlace final : public commun::SystemeFichiers {
public:
    ssize_t ecrire(int descripteur, const void* donnees, std::size_t taille) override {
        // Lets one byte through and then fails, so a partly written file really exists on disk
        // when the error is reported. Writes of a single byte still succeed.
        if (taille > 1) {
            (void)commun::SystemeFichiers::ecrire(descripteur, donnees, 1);
            // Set after the real write, since that call may itself change errno.
            errno = ENOSPC;
            return -1;
        }
        return commun::SystemeFichiers::ecrire(descripteur, donnees, taille);
    }
};

// Each row installs its fault on the bench and names the kind of refusal it must lead to; the test
// body is the same for all of them.
struct CasEchecTelechargement {
    std::string nom;
    std::function<void(BancFichiers&)> preparer;
    std::string genre;
    friend void PrintTo(const CasEchecTelechargement& c, std::ostream* os) { *os << c.nom; }
};

class EchecTelechargement : public testing::TestWithParam<CasEchecTelechargement> {};

// A failed download leaves nothing in the cache, not even a temporary
// sibling, so the next call fetches the file again and gets it whole.
TEST_P(EchecTelechargement, ne_laisse_aucun_fichier_et_l_appel_suivant_retelecharge) {
    BancFichiers b;
    b.arbre.ecrire("Talk/doc.pdf", "PDF-entier");
    // The fault goes in after the document is stored and before the first call, so that call is
    // the one that meets it.
    GetParam().preparer(b);
    const json refus = b.refus("talk_fichier", {{"chemin", "Talk/doc.pdf"}, {"fileId", "9"}});
    // The file system and the settings are replaced for the whole process, not for this bench.
    // They are restored before the checks, otherwise the second download and the tests that follow
    // would still run with the fault.
    definir_systeme_talk(nullptr);
    definir_reglages_talk({});
    // Without this the second download would trigger the wipe again and could never succeed.
    b.pendant_get = nullptr;
    EXPECT_EQ(refus["genre"], GetParam().genre) << refus;
    EXPECT_FALSE(fs::exists(b.cache() / "fichiers" / "9" / "doc.pdf"));
    for (const auto& nom : contenu_recursif(b.cache())) EXPECT_EQ(nom.find(".tmp"), std::string::npos) << nom;
    // One row puts a plain file where the folder should be. It has to go before the retry, which
    // needs to create that folder.
    if (fs::is_regular_file(b.cache() / "fichiers")) fs::remove(b.cache() / "fichiers");
    const auto gets = b.compter("GET", dav);
    EXPECT_EQ(b.ok("talk_fichier", {{"chemin", "Talk/doc.pdf"}, {"fileId", "9"}}),
              (b.cache() / "fichiers" / "9" / "doc.pdf").string());
    // Exactly one more request: the failed attempt was not taken for a cached file, and the new
    // one succeeded the first time.
    EXPECT_EQ(b.compter("GET", dav), gets + 1);
    EXPECT_EQ(lire(b.cache() / "fichiers" / "9" / "doc.pdf"), "PDF-entier");
}

// At namespace scope because the row passes its address to the chat storage, which uses it during
// a later call, after the preparing function has returned.
CacheSansPlace cache_sans_place;

// Only the truncated body counts as being offline, since the network is at fault there; a full
// disk, a blocked folder, the size bound and a wipe during the transfer give "autre". In the last
// row the wipe comes from the route itself, while the command waits for the answer: a download
// begun before the wipe must not put its file back afterwards.
INSTANTIATE_TEST_SUITE_P(
    TalkFichiers, EchecTelechargement,
    testing::Values(
        CasEchecTelechargement{"corps_coupe",
                               [](BancFichiers& b) {
                                   ReponseFactice coupe = ReponseFactice::texte(200, "PDF-");
                                   // Announces 100 bytes and sends 4, so the client can tell that
                                   // the body is incomplete.
                                   coupe.longueur_annoncee = 100;
                                   b.nuage.scripter("GET", dav + "/Talk/doc.pdf", coupe);
                               },
                               "hors_ligne"},
        CasEchecTelechargement{"disque_plein", [](BancFichiers&) { definir_systeme_talk(&cache_sans_place); },
                               "autre"},
        CasEchecTelechargement{"un_fichier_a_la_place_du_dossier",
                               [](BancFichiers& b) {
                                   fs::create_directories(b.cache());
                                   std::ofstream(b.cache() / "fichiers") << "x";
                               },
                               "autre"},
        CasEchecTelechargement{"plus_grand_que_la_borne",
                               [](BancFichiers&) {
                                   rulva::ReglagesTalk reglages;
                                   reglages.taille_max_fichier = 4;  // "PDF-entier" has 10 bytes
                                   definir_reglages_talk(reglages);
                               },
                               "autre"},
        CasEchecTelechargement{"efface_pendant_le_transfert",
                               [](BancFichiers& b) {
                                   // The wipe runs while the body is on its way.
                                   b.pendant_get = [&b] { effacer_caches_talk(*b.banc.app, *b.talk); };
                               },
                               "autre"}),
    [](const auto& info) { return info.param.nom; });

TEST(TalkFichiers, un_chemin_qui_sortirait_des_fichiers_ne_part_pas) {
    BancFichiers b;
    // Empty paths and "." or ".." segments are refused before any request. "Talk/./a" would stay
    // inside the user's files and is refused all the same.
    for (std::string chemin : {"Talk/../../bob/secret.txt", "", "/", "Talk/./a"})
        EXPECT_EQ(b.refus("talk_fichier", {{"chemin", chemin}, {"fileId", "1"}}),
                  erreur("autre", "Chemin de fichier refusé."))
            << chemin;
    // A well-formed path to a missing file does reach the cloud. It is the single GET counted
    // below, so none of the four refused paths was sent.
    EXPECT_EQ(b.refus("talk_fichier", {{"chemin", "Talk/absent.txt"}, {"fileId", "2"}})["genre"], "introuvable");
    EXPECT_EQ(b.compter("GET"), 1u);
}

// ---- uploads and shares -------------------------------------------------------------------

json octets_de(std::string_view texte) {
    json tableau = json::array();
    // Going through unsigned char keeps bytes above 127 positive; as plain char they could become
    // negative numbers in the array.
    for (unsigned char c : texte) tableau.push_back(c);
    return tableau;
}

TEST(TalkFichiers, envoyer_des_octets_choisit_un_nom_libre_et_partage_le_fichier) {
    BancFichiers b;
    // The name already taken differs from the one sent only by its case. "photo.jpg" must still
    // avoid it and become "photo (2).jpg".
    b.arbre.ecrire("Pièces/Photo.JPG", "ancienne");
    // The service names the attachments folder with a slash at both ends; the paths checked below
    // show that neither is doubled.
    b.faux.fixer_capacites({{"capabilities",
                             {{"spreed",
                               {{"version", "21.0.0"},
                                {"features", json::array()},
                                {"config", {{"attachments", {{"folder", "/Pièces/"}}}}}}}}}});
    // Credentials first, then the empty file.
    EXPECT_EQ(b.refus("talk_envoyer_octets", {{"token", "abc"}, {"nom", "a"}, {"octets", json::array()}, {"vocal", false}}),
              erreur("autre", "Fichier vide."));
    // Marked as a voice message, unlike the next upload, so the two share bodies can be compared:
    // the metadata must be present in the first and absent from the second.
    b.ok("talk_envoyer_octets", {{"token", "abc"}, {"nom", "photo.jpg"}, {"octets", octets_de("JPEG")}, {"vocal", true}});
    b.ok("talk_envoyer_octets",
         {{"token", "abc"}, {"nom", "  Mon fichier?.pdf \t"}, {"octets", octets_de("PDF")}, {"vocal", false}});
    // The number goes before the extension. In the second name the outer blanks are trimmed, while
    // the inner space and the question mark become underscores.
    EXPECT_EQ(b.arbre.lire("Pièces/photo (2).jpg").value().contenu, "JPEG");
    EXPECT_EQ(b.arbre.lire("Pièces/Mon_fichier_.pdf").value().contenu, "PDF");
    auto corps = b.corps_partages();
    ASSERT_EQ(corps.size(), 2u);
    EXPECT_EQ(corps[0]["path"], "/Pièces/photo (2).jpg");
    EXPECT_EQ(corps[0]["shareWith"], "abc");
    EXPECT_EQ(corps[0]["referenceId"].get<std::string>().size(), 64u);
    // Two uploads must not share a reference, even within the same conversation.
    EXPECT_NE(corps[0]["referenceId"], corps[1]["referenceId"]);
    // The metadata is a JSON text stored inside a JSON member, so it has to be parsed a second
    // time.
    EXPECT_EQ(json::parse(corps[0]["talkMetaData"].get<std::string>()), json({{"messageType", "voice-message"}}));
    EXPECT_FALSE(corps[1].contains("talkMetaData"));
    // Each PUT is create-only.
    for (const auto& put : b.nuage.requetes_vers("PUT", dav + "/Pi%C3%A8ces/photo%20%282%29.jpg"))
        EXPECT_EQ(put.en_tete("If-None-Match"), "*");
    // Needed beside the loop above, which would also pass if no request matched the path.
    EXPECT_EQ(b.nuage.requetes_vers("PUT", dav + "/Pi%C3%A8ces/photo%20%282%29.jpg").size(), 1u);
}

TEST(TalkFichiers, sans_capacites_les_fichiers_vont_dans_talk_cree_au_besoin) {
    BancFichiers b;
    // With the capabilities failing, the command cannot learn the attachments folder and falls
    // back to "Talk", which does not exist yet and must be created.
    b.faux.panne("GET", "/ocs/v2.php/cloud/capabilities", essais::Panne{essais::Panne::Genre::Statut, 500}, 5);
    b.ok("talk_envoyer_octets", {{"token", "abc"}, {"nom", "a.txt"}, {"octets", octets_de("A")}, {"vocal", false}});
    EXPECT_TRUE(b.arbre.lire("Talk").value().dossier);
    EXPECT_EQ(b.arbre.lire("Talk/a.txt").value().contenu, "A");
    // A share that fails leaves the upload; the next attempt takes the next name.
    EXPECT_EQ(b.refus("talk_envoyer_octets", {{"token", "inconnue"}, {"nom", "a.txt"}, {"octets", octets_de("B")}, {"vocal", false}})["genre"],
              "introuvable");
    EXPECT_EQ(b.arbre.lire("Talk/a (2).txt").value().contenu, "B");
}

// The attachments folder comes from the service: one that would climb out of
// the user's files (the HTTP layer resolves its "..") receives nothing.
TEST(TalkFichiers, un_dossier_de_pieces_qui_sortirait_des_fichiers_ne_recoit_rien) {
    // A new bench for each folder, so the request log checked at the end belongs to that folder
    // alone.
    for (std::string dossier : {"/../../../../ailleurs", "Talk/../../bob", "/./Talk/"}) {
        SCOPED_TRACE(dossier);
        BancFichiers b;
        b.faux.fixer_capacites(
            {{"capabilities", {{"spreed", {{"features", json::array()}, {"config", {{"attachments", {{"folder", dossier}}}}}}}}}});
        EXPECT_EQ(b.refus("talk_envoyer_octets", {{"token", "abc"}, {"nom", "a.txt"}, {"octets", octets_de("A")}, {"vocal", false}}),
                  erreur("autre", "Chemin de fichier refusé."));
        // The capabilities are the one thing asked for: the folder is judged before anything is
        // created, uploaded or shared.
        for (const auto& r : b.nuage.requetes()) EXPECT_EQ(r.chemin, "/ocs/v2.php/cloud/capabilities") << r.methode;
    }
}

TEST(TalkFichiers, partager_un_fichier_du_nuage_envoie_son_chemin_tel_quel) {
    BancFichiers b;
    // The file is already on the cloud, so the command sends its path and no content. The path
    // travels in a JSON body, which is why "&" and "?" arrive without any escaping.
    EXPECT_TRUE(b.ok("talk_partager_rulva", {{"token", "abc"}, {"chemin", "/Documents/a&b?.odt"}}).is_null());
    auto corps = b.corps_partages();
    ASSERT_EQ(corps.size(), 1u);
    EXPECT_EQ(corps[0]["path"], "/Documents/a&b?.odt");
    EXPECT_FALSE(corps[0].contains("talkMetaData"));
    EXPECT_EQ(b.compter("PUT"), 0u);
}

TEST(TalkFichiers, envoyer_un_fichier_choisi_garde_son_nom_meme_vide) {
    BancFichiers b;
    const fs::path local = b.banc.dossier / "Rapport final.odt";
    const fs::path vide = b.banc.dossier / "vide.txt";
    std::ofstream(local, std::ios::binary) << "ODT";
    std::ofstream(vide, std::ios::binary);
    // Records the two files as picked by the user. Without it the command refuses the sources, as
    // the refusal tests below show.
    retenir_fichiers_choisis(*b.banc.app, {local.string(), vide.string()});
    // Reached through another spelling of the same file.
    const fs::path detour = b.banc.dossier / "cache" / ".." / "Rapport final.odt";
    // The folder has to exist for the path through "cache/.." to resolve; on a missing folder the
    // detour would lead nowhere.
    fs::create_directories(b.banc.dossier / "cache");
    EXPECT_TRUE(b.ok("talk_envoyer_fichier", {{"token", "abc"}, {"source", detour.string()}}).is_null());
    b.ok("talk_envoyer_fichier", {{"token", "abc"}, {"source", vide.string()}});
    // The space in the name is kept here, whereas the upload of raw bytes turns it into an
    // underscore.
    EXPECT_EQ(b.arbre.lire("Talk/Rapport final.odt").value().contenu, "ODT");
    // An empty file is accepted on this road, while an empty byte array is refused with "Fichier
    // vide.".
    EXPECT_EQ(b.arbre.lire("Talk/vide.txt").value().contenu, "");
    auto corps = b.corps_partages();
    ASSERT_EQ(corps.size(), 2u);
    EXPECT_FALSE(corps[0].contains("talkMetaData"));
}

TEST(TalkFichiers, un_fichier_depose_sur_la_fenetre_part_sous_son_nom) {
    BancFichiers b;
    plateforme::Appel depot;
    depot.nom = "fichier_depose";
    depot.corps = std::string("PDF");
    // The name travels in a header, percent-encoded: "%C3%A8" is the UTF-8 form of "è" and must be
    // decoded before the file is named.
    depot.entetes.emplace_back("x-nom", "Proc%C3%A8s-verbal.pdf");
    auto r = essais_app::appeler(*b.repartiteur, std::move(depot));
    ASSERT_TRUE(r.acceptee) << r.json;
    // The answer to the drop is the path where the file was stored. That path is then accepted as
    // a source although it was never recorded as picked.
    const std::string chemin = json::parse(r.json).get<std::string>();
    EXPECT_TRUE(b.ok("talk_envoyer_fichier", {{"token", "abc"}, {"source", chemin}}).is_null());
    EXPECT_EQ(b.arbre.lire("Talk/Procès-verbal.pdf").value().contenu, "PDF");
    EXPECT_EQ(b.corps_partages().size(), 1u);
}

const char* const texte_non_choisi = "Ce fichier n'a pas été choisi dans la fenêtre de sélection.";
// The name of a folder made by one drop. The rows use it where the folder itself must be
// acceptable, so that the refusal comes from what lies inside it.
const char* const uuid_depot = "0b1e6f4e-4a4e-4c55-9b3c-5a0e8d1f2a3b";

/// A file written at `relatif` beneath the drops folder of the bench's data folder.
fs::path sous_deposes(const fs::path& dossier, const fs::path& relatif) {
    const fs::path chemin = dossier / "donnees/deposes" / relatif;
    // Makes the missing folders as well, so a row can name a drop and its file in one relative
    // path. Rows that need a link or a pipe remove the file afterwards and reuse its place.
    fs::create_directories(chemin.parent_path());
    std::ofstream(chemin) << "a";
    return chemin;
}

struct CasSourceRefusee {
    std::string nom;
    // Builds the source on disk, adds to the list what the user is meant to have picked, and
    // returns the path to send. An empty message in the row means that only the kind of the error
    // is checked.
    std::function<fs::path(const fs::path& dossier, std::vector<std::string>& choisis)> preparer;
    std::string message;
    friend void PrintTo(const CasSourceRefusee& c, std::ostream* os) { *os << c.nom; }
};

class SourceRefusee : public testing::TestWithParam<CasSourceRefusee> {};

// Only a regular file that the user picked, up to the size bound, is read:
// anything else is refused with "autre" and nothing reaches the cloud.
TEST_P(SourceRefusee, rien_ne_part) {
    BancFichiers b;
    std::vector<std::string> choisis;
    const fs::path source = GetParam().preparer(b.banc.dossier.chemin(), choisis);
    retenir_fichiers_choisis(*b.banc.app, choisis);
    plateforme::Reponse reponse;
    // Run under a time limit because opening a pipe that has no writer blocks, and reading an
    // endless device never finishes. A mistake there should fail the test, not hang it.
    EXPECT_TRUE(essais::revient_a_temps(source, [&] {
        reponse = b.appel("talk_envoyer_fichier", {{"token", "abc"}, {"source", source.string()}});
    }));
    ASSERT_FALSE(reponse.acceptee);
    const json refus = json::parse(reponse.json);
    EXPECT_EQ(refus["genre"], "autre");
    if (!GetParam().message.empty()) {
        EXPECT_EQ(refus["message"], GetParam().message);
    }
    // Not even the capabilities were asked for: the source is examined before any exchange with
    // the cloud.
    EXPECT_TRUE(b.nuage.requetes().empty());
}

// The first rows cover picked files: being picked is not enough for a pipe, a device or a file
// over the bound, and it does not extend to a neighbour. The rows for dropped files each break one
// condition: the file must lie directly in a drop's folder, the path may not climb out of it, and
// neither the file nor its folder may be a link.
INSTANTIATE_TEST_SUITE_P(
    TalkFichiers, SourceRefusee,
    testing::Values(
        CasSourceRefusee{"jamais_choisi",
                         [](const fs::path& d, std::vector<std::string>&) {
                             std::ofstream(d / "secret.txt") << "clé";
                             return d / "secret.txt";
                         },
                         texte_non_choisi},
        CasSourceRefusee{"un_voisin_du_fichier_choisi",
                         [](const fs::path& d, std::vector<std::string>& choisis) {
                             std::ofstream(d / "choisi.txt") << "a";
                             std::ofstream(d / "voisin.txt") << "b";
                             choisis.push_back((d / "choisi.txt").string());
                             return d / "voisin.txt";
                         },
                         texte_non_choisi},
        CasSourceRefusee{"une_fifo_choisie",
                         [](const fs::path& d, std::vector<std::string>& choisis) {
                             EXPECT_TRUE(essais::creer_fifo(d / "tube"));
                             choisis.push_back((d / "tube").string());
                             return d / "tube";
                         },
                         ""},
        CasSourceRefusee{"un_peripherique_choisi",
                         [](const fs::path&, std::vector<std::string>& choisis) {
                             choisis.push_back("/dev/zero");
                             // Reading it never reaches an end, so a size check that trusted the
                             // end of the file would never conclude.
                             return fs::path("/dev/zero");
                         },
                         ""},
        CasSourceRefusee{"trop_volumineux",
                         [](const fs::path& d, std::vector<std::string>& choisis) {
                             { std::ofstream(d / "gros.bin") << "x"; }
                             // One byte over the bound. Resizing sets the length without writing
                             // the content; the stream above is closed first by its own braces.
                             fs::resize_file(d / "gros.bin", taille_max_fichier_talk + 1);
                             choisis.push_back((d / "gros.bin").string());
                             return d / "gros.bin";
                         },
                         ""},
        // Dropped files: only a regular file directly in one drop's own folder.
        CasSourceRefusee{"depose_hors_d_un_dossier_de_depot",
                         [](const fs::path& d, std::vector<std::string>&) { return sous_deposes(d, "x.txt"); },
                         texte_non_choisi},
        CasSourceRefusee{"depose_dans_un_sous_dossier",
                         [](const fs::path& d, std::vector<std::string>&) {
                             return sous_deposes(d, fs::path(uuid_depot) / "sous/x.txt");
                         },
                         texte_non_choisi},
        CasSourceRefusee{"depose_sous_un_dossier_qui_n_est_pas_un_depot",
                         [](const fs::path& d, std::vector<std::string>&) { return sous_deposes(d, "autre/x.txt"); },
                         texte_non_choisi},
        CasSourceRefusee{"depose_qui_remonte_par_deux_points",
                         [](const fs::path& d, std::vector<std::string>&) {
                             std::ofstream(d / "secret.txt") << "clé";
                             // The path begins in a valid drop's folder, and its three ".." lead
                             // through "deposes" and "donnees" to the root of the bench, where the
                             // secret lies.
                             return sous_deposes(d, fs::path(uuid_depot) / "x.txt").parent_path() / "../../../secret.txt";
                         },
                         texte_non_choisi},
        CasSourceRefusee{"depose_qui_est_un_lien_vers_dehors",
                         [](const fs::path& d, std::vector<std::string>&) {
                             const fs::path lien = sous_deposes(d, fs::path(uuid_depot) / "x.txt");
                             fs::remove(lien);
                             std::ofstream(d / "secret.txt") << "clé";
                             // The link has an acceptable place and name; only its target is
                             // outside, so a check on the path's text alone would let it pass.
                             fs::create_symlink(d / "secret.txt", lien);
                             return lien;
                         },
                         ""},
        CasSourceRefusee{"depot_dont_le_dossier_mene_dehors",
                         [](const fs::path& d, std::vector<std::string>&) {
                             const fs::path depot = sous_deposes(d, fs::path(uuid_depot) / "x.txt").parent_path();
                             fs::rename(depot, d / "dehors");
                             // Here the file itself is a regular one and the folder of the drop is
                             // the link, so checking the last element alone would not be enough.
                             fs::create_directory_symlink(d / "dehors", depot);
                             return depot / "x.txt";
                         },
                         ""},
        CasSourceRefusee{"depose_qui_est_une_fifo",
                         [](const fs::path& d, std::vector<std::string>&) {
                             const fs::path tube = sous_deposes(d, fs::path(uuid_depot) / "tube");
                             fs::remove(tube);
                             EXPECT_TRUE(essais::creer_fifo(tube));
                             return tube;
                         },
                         ""},
        CasSourceRefusee{"sans_nom_final",
                         [](const fs::path& d, std::vector<std::string>&) { return d / ".."; },
                         "Nom de fichier illisible."}),
    [](const auto& info) { return info.param.nom; });

// ---- previews ---------------------------------------------------------------------------

TEST(TalkFichiers, un_apercu_est_demande_une_fois_a_480_et_rien_n_est_ecrit_sans_apercu) {
    BancFichiers b;
    const json chemin = b.ok("talk_apercu", {{"fileId", "a/b"}});
    // An id containing a slash cannot be a file name as it stands, so the expected name comes from
    // the same function the cache uses, with ".img" added.
    const std::string nom_apercu = nom_distinct_talk("a/b", ".img");
    const fs::path attendu = b.cache() / "apercus" / nom_apercu;
    EXPECT_EQ(chemin, attendu.string());
    EXPECT_EQ(lire(attendu), "IMGa/b");
    EXPECT_TRUE(b.ok("talk_apercu", {{"fileId", "a/b"}}).is_string());
    auto demandes = b.nuage.requetes_vers("GET", "/index.php/core/preview");
    ASSERT_EQ(demandes.size(), 1u);
    // The slash in the id must be escaped in the query, or it would not reach the service as part
    // of the value.
    EXPECT_EQ(demandes[0].requete, "fileId=a%2Fb&x=480&y=480&a=1");
    // No preview: null, nothing written, asked again next time.
    EXPECT_TRUE(b.ok("talk_apercu", {{"fileId", "sans-1"}}).is_null());
    EXPECT_TRUE(b.ok("talk_apercu", {{"fileId", "sans-1"}}).is_null());
    // One request for "a/b", answered from the cache the second time, and two for "sans-1": a
    // missing preview is not remembered.
    EXPECT_EQ(b.nuage.requetes_vers("GET", "/index.php/core/preview").size(), 3u);
    EXPECT_EQ(contenu_recursif(b.cache() / "apercus"), (std::vector<std::string>{nom_apercu}));
    // A body cut short leaves no preview behind.
    b.faux.panne("GET", "/index.php/core/preview", essais::Panne{essais::Panne::Genre::CorpsCoupe});
    EXPECT_EQ(b.refus("talk_apercu", {{"fileId", "c"}})["genre"], "hors_ligne");
    // The failed preview left neither a file of its own nor a temporary one; the earlier preview
    // is still there.
    EXPECT_EQ(contenu_recursif(b.cache() / "apercus"), (std::vector<std::string>{nom_apercu}));
}

TEST(TalkFichiers, sans_dossier_de_cache_les_commandes_du_cache_le_disent) {
    essais::DossierTemporaire dossier{"foliens-talk"};
    Parametres sans_cache;
    sans_cache.dossiers.donnees = dossier / "donnees";
    // Stands for a system on which no cache folder could be determined. The reason given here does
    // not reach the user, who gets "cache introuvable".
    sans_cache.dossiers.cache = std::unexpected(std::string("XDG_CACHE_HOME vide"));
    sans_cache.ouvreur = std::make_shared<essais_app::OuvreurEnregistreur>();
    Application app(std::move(sans_cache));
    // Credentials are needed even though nothing is fetched: they are checked first, and without
    // them the preview and the download would answer "non_connecte".
    auto etat = std::make_shared<Etat>();
    (void)etat->identifiants.remplacer(
        std::make_shared<const rulva::Identifiants>(rulva::Identifiants{"http://127.0.0.1:9/", "ana", "x", "ana"}));
    app.etats().gerer(etat);
    Repartiteur repartiteur(app, table_des_commandes());
    const json cache_introuvable = erreur("autre", "cache introuvable");
    // The last path exists on the machine, yet the missing cache is reported first, before the
    // command looks at the path itself.
    for (auto [nom, arguments] : {std::pair{"talk_apercu", json{{"fileId", "1"}}},
                                  std::pair{"talk_fichier", json{{"chemin", "a"}, {"fileId", "1"}}},
                                  std::pair{"talk_ouvrir_fichier", json{{"chemin", "/tmp"}}}}) {
        auto reponse = essais_app::appeler(repartiteur, nom, arguments.dump());
        EXPECT_FALSE(reponse.acceptee);
        EXPECT_EQ(json::parse(reponse.json), cache_introuvable) << nom;
    }
}

// ---- opening a cached file, the call link --------------------------------------------------

TEST(TalkFichiers, seul_un_fichier_du_cache_s_ouvre) {
    BancFichiers b;
    // The cache is filled by hand, so opening is tested without any download.
    fs::create_directories(b.cache() / "fichiers" / "5");
    std::ofstream(b.cache() / "fichiers" / "5" / "a.pdf") << "a";
    std::ofstream(b.banc.dossier / "dehors.pdf") << "x";
    // The link lies inside the cache but leads out of it: its location alone must not be enough to
    // open it.
    fs::create_symlink(b.banc.dossier / "dehors.pdf", b.cache() / "fichiers" / "5" / "lien.pdf");
    const fs::path dedans = b.cache() / "fichiers" / "5" / "a.pdf";
    // Paths are judged by where they lead once resolved: a detour through ".." that returns to the
    // file is opened, one that ends outside is refused. Folders are refused even inside the cache,
    // and a missing file has its own message.
    const struct {
        fs::path chemin;
        std::string message;  // "" : opened
    } cas[] = {
        {dedans, ""},
        {b.cache() / "fichiers" / "5" / ".." / "5" / "a.pdf", ""},
        {b.cache() / ".." / "talk" / ".." / ".." / "dehors.pdf", "Ce fichier ne vient pas de Messages."},
        {b.cache() / "fichiers" / "5" / "lien.pdf", "Ce fichier ne vient pas de Messages."},
        {b.cache(), "Ce fichier ne vient pas de Messages."},
        {b.cache() / "fichiers", "Ce fichier ne vient pas de Messages."},
        {b.cache() / "fichiers" / "5" / "absent.pdf", "Fichier introuvable."},
    };
    for (const auto& c : cas) {
        auto reponse = b.appel("talk_ouvrir_fichier", {{"chemin", c.chemin.string()}});
        if (c.message.empty()) EXPECT_TRUE(reponse.acceptee) << c.chemin << " " << reponse.json;
        else EXPECT_EQ(json::parse(reponse.json), erreur("autre", c.message)) << c.chemin;
    }
    // The opener must receive the resolved path, also for the case that was written with a detour.
    const auto canonique = fs::canonical(dedans).string();
    for (const auto& ouvert : b.banc.ouvreur->appels()) EXPECT_NE(ouvert.find(canonique), std::string::npos) << ouvert;
    // Exactly the two cases with an empty message; the refused ones never reached the opener.
    EXPECT_EQ(b.banc.ouvreur->appels().size(), 2u);
    EXPECT_TRUE(b.nuage.requetes().empty());
}

TEST(TalkFichiers, le_lien_d_appel_ne_garde_que_les_lettres_et_chiffres_du_jeton) {
    BancFichiers b;
    b.ok("talk_appel", {{"token", "ab-c_1"}});
    // Characters that could change the link, such as "&", "=", "/" and "#", are dropped, and so is
    // the accented letter. What remains is "xy1", so the token cannot add a parameter or alter the
    // path.
    b.ok("talk_appel", {{"token", "x&y=1/../#é"}});
    const std::string base = FOLIENS_BUREAU_WEB;
    EXPECT_EQ(b.banc.ouvreur->appels(), (std::vector<std::string>{"url " + base + "/messages/?ouvrir=abc1&appel=1",
                                                                  "url " + base + "/messages/?ouvrir=xy1&appel=1"}));
    // When the opener fails, its own message becomes the text of the refusal, under the kind
    // "autre".
    b.banc.ouvreur->echec = "aucun navigateur";
    EXPECT_EQ(b.refus("talk_appel", {{"token", "abc"}}), erreur("autre", "aucun navigateur"));
}

// ---- the upload road against every real WebDAV server (Apache, nginx, lighttpd) -------------

class TalkFichiersServeurs : public testing::TestWithParam<essais::PairDav> {};

// Calls the upload function directly, without the dispatcher, to check against real servers what
// the fake tree only imitates: creating folders, listing taken names and encoding paths.
TEST_P(TalkFichiersServeurs, le_depot_cree_le_dossier_et_evite_les_noms_pris_sans_casse) {
    // A server that is not installed skips its tests instead of failing them.
    if (!GetParam().disponible()) GTEST_SKIP() << GetParam().nom << " absent";
    auto serveur = GetParam().lancer();
    auto client = rulva::client_webdav(rulva::Identifiants{serveur->url_base(), "ana", "mdp-ana", "ana"}, "");
    ASSERT_TRUE(client) << rulva::afficher(client.error());
    auto premier = deposer_piece_talk(*client, "/Talk/", "Photo.JPG", "un");
    ASSERT_TRUE(premier) << premier.error().message;
    // The folder was given with slashes at both ends, and the returned path has neither. The
    // folder did not exist before this call.
    EXPECT_EQ(*premier, "Talk/Photo.JPG");
    auto deuxieme = deposer_piece_talk(*client, "/Talk/", "photo.jpg", "deux");
    ASSERT_TRUE(deuxieme) << deuxieme.error().message;
    // The name is taken whatever its case, so a number is added, but the letters of the requested
    // name are kept as they were given.
    EXPECT_EQ(*deuxieme, "Talk/photo (2).jpg");
    auto troisieme = deposer_piece_talk(*client, "Talk", "archive.tar.gz", "");
    ASSERT_TRUE(troisieme) << troisieme.error().message;
    const fs::path compte = serveur->dossier_compte("ana");
    EXPECT_EQ(lire(compte / "Talk" / "Photo.JPG"), "un");
    EXPECT_EQ(lire(compte / "Talk" / "photo (2).jpg"), "deux");
    // Empty content still creates a file, and a free name with two extensions is left untouched.
    EXPECT_TRUE(fs::is_regular_file(compte / "Talk" / "archive.tar.gz"));
    auto troisieme_photo = deposer_piece_talk(*client, "Talk", "PHOTO.jpg", "trois");
    ASSERT_TRUE(troisieme_photo);
    // "Photo.JPG" and "photo (2).jpg" both block this name when case is ignored, so the next free
    // number is 3.
    EXPECT_EQ(*troisieme_photo, "Talk/PHOTO (3).jpg");
    // A name with blanks, "#", "%", "+" and an accent, in a folder made on the way.
    auto accentue = deposer_piece_talk(*client, "Talk/Réunion #2", "ordre 100% + é.txt", "odj");
    ASSERT_TRUE(accentue) << accentue.error().message;
    // Read directly from the server's disk, which proves that the names were encoded once and
    // decoded once: a "%" or "#" handled wrongly would give another file name.
    EXPECT_EQ(lire(compte / "Talk/Réunion #2/ordre 100% + é.txt"), "odj");
}

// Runs the test once per known server, with the server's name in the test's name.
INSTANTIATE_TEST_SUITE_P(Serveurs, TalkFichiersServeurs, testing::ValuesIn(essais::pairs_dav),
                         [](const testing::TestParamInfo<essais::PairDav>& info) { return std::string(info.param.nom); });

}  // namespace
}  // namespace foliens::app
