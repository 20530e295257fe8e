// A synchronisation pass against the fake cloud (an in-memory tree with
// recursive folder tags): the first sync and its requests, the idle pass,
// conflicts, a missing cloud folder, the fail-safe and stop rules, progress,
// the move replay, and the local walk.

#include <gtest/gtest.h>

#include <fstream>

#include <pwd.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <foliens/commun/fichiers.hpp>
#include <foliens/essais/dav_memoire.hpp>
#include <foliens/essais/dossier_temporaire.hpp>
#include <foliens/essais/enfant.hpp>
#include <foliens/essais/faux_rulva.hpp>
#include <foliens/essais/fifo.hpp>
#include <foliens/rulva/garde.hpp>
#include <foliens/rulva/passe.hpp>
#include <foliens/rulva/scans.hpp>
#include <foliens/essais/fichiers_essais.hpp>

namespace foliens::rulva {
namespace {

namespace fs = std::filesystem;

using essais::ecrire;
using essais::lire;

// Runs synchroniser_dossier between a temporary local folder and an in-memory DAV tree, then
// compares the report, both trees, the requests sent and the saved state. A test changes one side
// or both, calls passe(), and reads the results before the next call clears the request journal
// and the progress list. Replies scripted on the fake server stand in for the tree's own answers
// to a given method and path. Several tests pass twice before their real step, because a folder's
// tag is recorded one pass after its content was sent. The last test calls the local walk
// directly.
constexpr std::string_view racine_dav = "/remote.php/dav/files/ana/Mon%20espace/Foliens";

// The fixture owns everything a pass touches. Declaration order matters: dav is built on nuage,
// and contexte holds a raw pointer to the client that client owns, so neither may be moved above
// what it uses.
class Passe : public testing::Test {
protected:
    void SetUp() override {
        // The guard remembers refusals by origin, outside the client. Without this reset, a 401 or
        // 429 met by one test could make another fail before it sends anything.
        garde_reinitialiser(nuage.url_base());
        auto c = client_webdav(Identifiants{nuage.url_base(), "ana", "mdp-secret", "ana"}, "Mon espace/Foliens");
        ASSERT_TRUE(c);
        client = std::make_unique<ClientWebdav>(std::move(*c));
        // The folder is named but not created here: tests that place a link or a FIFO in it first
        // call create_directories.
        contexte.dossier = local.chemin() / "copie";
        contexte.client = client.get();
        contexte.progres = [this](std::uint64_t f, std::uint64_t t) { progres.emplace_back(f, t); };
        // The cloud folder exists by default; tests about a missing one erase it first.
        dav.creer_dossier("Mon espace/Foliens");
    }
    fs::path ici(const std::string& p) const { return contexte.dossier / p; }
    // Both records are cleared before the pass, so requetes() and progres describe the latest one
    // alone. A test that calls synchroniser_dossier directly has to empty the journal itself.
    ResultatRulva<Bilan> passe() {
        progres.clear();
        nuage.vider_journal();
        return synchroniser_dossier(contexte);
    }
    // "METHOD chemin-relatif" of every request of the last pass.
    std::vector<std::string> requetes() const {
        std::vector<std::string> sortie;
        for (const auto& r : nuage.requetes()) {
            std::string c = r.chemin;
            // The folder itself reads as "/" with or without its final slash, and "/sous/" keeps
            // the slash that marks a folder. A path outside racine_dav, such as a parent being
            // created, stays whole.
            if (c.starts_with(racine_dav)) c = c.substr(racine_dav.size());
            sortie.push_back(r.methode + " " + (c.empty() ? "/" : c));
        }
        return sortie;
    }

    essais::FauxRulva nuage;
    essais::DavMemoire dav{nuage, "ana"};
    essais::DossierTemporaire local{"foliens-passe"};
    std::unique_ptr<ClientWebdav> client;
    ContexteSynchro contexte;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progres;
};

TEST_F(Passe, premiere_synchro_dans_les_deux_sens_puis_une_seule_requete_au_repos) {
    ecrire(ici("a.md"), "page a");
    ecrire(ici("sous/b.txt"), "fichier b");
    dav.ecrire("Mon espace/Foliens/c.md", "page c");

    auto bilan = passe();
    ASSERT_TRUE(bilan) << afficher(bilan.error());
    // The exact order counts: MKCOL has to come before the PUT into sous, and the transfers follow
    // path order whichever way they go, so the GET of c.md falls between the two PUTs.
    EXPECT_EQ(requetes(), (std::vector<std::string>{"PROPFIND /", "MKCOL /sous/", "PUT /a.md", "GET /c.md",
                                                    "PUT /sous/b.txt"}));
    EXPECT_EQ(ecrire_bilan(*bilan), R"({"deplaces":0,"telecharges":1,"envoyes":2,"supprimes_locaux":0,)"
                                    R"("supprimes_distants":0,"dossiers_crees":1,"conflits":[],"erreurs":[]})");
    EXPECT_EQ(lire(ici("c.md")), "page c");
    EXPECT_EQ(dav.lire("Mon espace/Foliens/sous/b.txt")->contenu, "fichier b");
    // The order of the plan: the folder before the files, then the files by path.
    EXPECT_EQ(progres, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}}));

    // The next pass records the folder's tag; then one listing says nothing changed.
    ASSERT_TRUE(passe());
    // Taken after the second pass, which still had a tag to save. The third must leave this time
    // untouched.
    const auto ecrit = fs::last_write_time(ici(".foliens/etat.json"));
    auto repos = passe();
    ASSERT_TRUE(repos);
    EXPECT_EQ(requetes(), (std::vector<std::string>{"PROPFIND /"}));
    EXPECT_EQ(fs::last_write_time(ici(".foliens/etat.json")), ecrit);  // nothing to save
    EXPECT_EQ(*repos, Bilan{});
    // A pass with nothing to do still reports twice with a total of 0, so whoever shows progress
    // must not divide by it.
    EXPECT_EQ(progres, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 0}, {0, 0}}));
}

TEST_F(Passe, conflit_garde_la_copie_locale_sauf_a_octets_egaux) {
    // Neither name has a record yet, so nothing tells which side is newer. Different bytes make a
    // conflict; equal bytes are simply adopted.
    ecrire(ici("a.md"), "un");
    ecrire(ici("b.md"), "pareil");
    dav.ecrire("Mon espace/Foliens/a.md", "deux");
    dav.ecrire("Mon espace/Foliens/b.md", "pareil");
    auto bilan = passe();
    ASSERT_TRUE(bilan) << afficher(bilan.error());
    ASSERT_EQ(bilan->conflits.size(), 1u);
    EXPECT_TRUE(bilan->conflits[0].starts_with("a (conflicted copy ")) << bilan->conflits[0];
    EXPECT_EQ(lire(ici(bilan->conflits[0])), "un");
    EXPECT_EQ(lire(ici("a.md")), "deux");
    EXPECT_EQ(lire(ici("b.md")), "pareil");
    // The cloud's "deux" did replace a.md here, but it is counted as a conflict and not as a
    // download.
    EXPECT_EQ(bilan->envoyes + bilan->telecharges, 0u);
    // The copy is ignored by the sync: it stays on this computer.
    ASSERT_TRUE(passe());
    EXPECT_FALSE(dav.lire("Mon espace/Foliens/" + bilan->conflits[0]));
}

TEST_F(Passe, deux_copies_de_conflit_d_un_nom_dans_la_meme_seconde_ne_se_genent_pas) {
    // A copy of this name already made this second (and the next, should the
    // clock turn): the new one takes the next number instead of failing.
    const auto maintenant = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch()).count();
    // Occupies the copy's name for this second and the next, so the pass meets a taken name even
    // if the second turns before it runs.
    for (std::int64_t decalage : {0, 1000}) ecrire(ici(nom_copie_conflit("a.md", horodatage_de(maintenant + decalage))), "avant");
    ecrire(ici("a.md"), "un");
    dav.ecrire("Mon espace/Foliens/a.md", "deux");
    auto bilan = passe();
    ASSERT_TRUE(bilan) << afficher(bilan.error());
    EXPECT_EQ(bilan->erreurs, std::vector<std::string>{});
    ASSERT_EQ(bilan->conflits.size(), 1u);
    // The number goes inside the parentheses, a form est_ignore also recognises, so the numbered
    // copy stays out of the sync too.
    EXPECT_TRUE(bilan->conflits[0].ends_with(" 2).md")) << bilan->conflits[0];
    EXPECT_EQ(lire(ici(bilan->conflits[0])), "un");
    EXPECT_EQ(lire(ici("a.md")), "deux");
}

TEST_F(Passe, la_copie_de_conflit_d_un_nom_long_tient_dans_un_nom) {
    std::string nom;
    for (int i = 0; i < 120; ++i) nom += "\xC3\xA9";
    nom += ".md";  // 243 bytes: the mark would take it past 255
    ecrire(ici(nom), "un");
    dav.ecrire("Mon espace/Foliens/" + nom, "deux");
    auto bilan = passe();
    ASSERT_TRUE(bilan) << afficher(bilan.error());
    EXPECT_EQ(bilan->erreurs, std::vector<std::string>{});
    ASSERT_EQ(bilan->conflits.size(), 1u);
    // Unshortened, the name would be 243 + 36 = 279 bytes, more than a file name may hold on
    // common Linux file systems, and our version could not be set aside.
    EXPECT_LE(bilan->conflits[0].size(), 255u);
    EXPECT_EQ(lire(ici(bilan->conflits[0])), "un");
    EXPECT_EQ(lire(ici(nom)), "deux");
}

TEST_F(Passe, un_temporaire_laisse_par_un_arret_brutal_part_a_l_ecriture_suivante) {
    // What a kill during a download leaves: a hidden, unlocked temporary sibling.
    ecrire(ici("sous/.foliens-0123456789ab.foliens-tmp"), "moitie");
    // Hidden as well, but not named like a temporary: the cleaning must go by the temporary's name
    // and not by the leading dot.
    ecrire(ici("sous/.garde"), "a moi");
    dav.creer_dossier("Mon espace/Foliens/sous");
    // The download of a.md is the write into sous that sets off the cleaning of that folder.
    dav.ecrire("Mon espace/Foliens/sous/a.md", "page");
    auto bilan = passe();
    ASSERT_TRUE(bilan) << afficher(bilan.error());
    EXPECT_EQ(lire(ici("sous/a.md")), "page");
    EXPECT_FALSE(fs::exists(ici("sous/.foliens-0123456789ab.foliens-tmp")));
    EXPECT_EQ(lire(ici("sous/.garde")), "a moi");
}

TEST_F(Passe, dossier_distant_absent) {
    // Removes the parent too, so the pass that has a page to send must create both levels before
    // its PUT.
    dav.effacer("Mon espace");
    // Nothing anywhere: an empty report, no state written.
    auto vide = passe();
    ASSERT_TRUE(vide);
    EXPECT_EQ(*vide, Bilan{});
    EXPECT_FALSE(fs::exists(ici(".foliens/etat.json")));
    // One page: the folder and its parents are made, the page goes up.
    ecrire(ici("p.md"), "page");
    auto un = passe();
    ASSERT_TRUE(un) << afficher(un.error());
    EXPECT_EQ(un->envoyes, 1u);
    EXPECT_EQ(dav.lire("Mon espace/Foliens/p.md")->contenu, "page");
    // The cloud folder removed after files were recorded: nothing is deleted,
    // and the error names this client's folder.
    dav.effacer("Mon espace/Foliens");
    auto parti = passe();
    ASSERT_FALSE(parti);
    // What separates this from the first sending is the saved state. With no record, a missing
    // folder is created; with files recorded, taking it for an emptied folder would delete p.md
    // here.
    EXPECT_EQ(parti.error(), ErreurRulva::introuvable("Mon espace/Foliens"));
    EXPECT_EQ(lire(ici("p.md")), "page");
}

// One scripted answer to the root listing, with the kind of error it must give and whether
// est_passagere calls it worth a later retry.
struct PanneDav {
    std::string nom;
    essais::ReponseFactice reponse;
    ErreurRulva::Genre genre;
    bool passagere;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// bytes of the struct.
void PrintTo(const PanneDav& p, std::ostream* os) { *os << p.nom; }

class PasseEnPanne : public Passe, public testing::WithParamInterface<PanneDav> {};

// Changes wait on both sides when the listing fails: c.md to send, b.md to fetch. A pass that
// carried on with an empty or partial listing would therefore alter a file, the cloud or the
// state, and one of the checks would see it.
TEST_P(PasseEnPanne, la_liste_refusee_ne_change_rien_ici) {
    ecrire(ici("a.md"), "un");
    dav.ecrire("Mon espace/Foliens/b.md", "deux");
    ASSERT_TRUE(passe());
    const std::string etat_avant = lire(ici(".foliens/etat.json"));
    ecrire(ici("c.md"), "trois");
    dav.ecrire("Mon espace/Foliens/b.md", "deux bis");

    // The path ends with a slash because that is how the pass asks for the listing of its root.
    nuage.scripter("PROPFIND", std::string(racine_dav) + "/", GetParam().reponse);
    auto issue = passe();
    ASSERT_FALSE(issue);
    EXPECT_EQ(issue.error().genre, GetParam().genre) << afficher(issue.error());
    EXPECT_EQ(est_passagere(issue.error()), GetParam().passagere);
    // Compared byte for byte: a failed listing must not even rewrite the state.
    EXPECT_EQ(lire(ici(".foliens/etat.json")), etat_avant);
    EXPECT_EQ(lire(ici("a.md")), "un");
    EXPECT_EQ(lire(ici("b.md")), "deux");
    EXPECT_FALSE(dav.lire("Mon espace/Foliens/c.md"));
    // A listing cut off is not sent again by the transport: the next pass retries it.
    EXPECT_EQ(nuage.requetes().size(), 1u);
    // After a 401 the origin is refused without a request; after a 429 it is held back.
    if (GetParam().genre == ErreurRulva::Genre::Refuse || GetParam().reponse.statut == 429) {
        // The condition looks at the status for 429 because its kind, Http, is shared with 503,
        // after which this test does not expect the origin to be held back.
        nuage.vider_journal();
        EXPECT_FALSE(synchroniser_dossier(contexte));
        EXPECT_TRUE(nuage.requetes().empty());
    }
}

// The type is set by hand so that the reply looks like a web page in its header as well as in its
// body.
essais::ReponseFactice page_html(int statut, std::string corps) {
    auto reponse = essais::ReponseFactice::texte(statut, std::move(corps));
    reponse.type = "text/html; charset=utf-8";
    return reponse;
}
// With the proper XML type, a refusal has to come from the status or the content, not from the
// header.
essais::ReponseFactice xml(int statut, std::string corps) {
    auto reponse = essais::ReponseFactice::texte(statut, std::move(corps));
    reponse.type = "application/xml; charset=utf-8";
    return reponse;
}
// Well-formed but without any response element. With status 200 it fails as the wrong status; with
// 207 it fails because the folder asked for is not in its own listing. Taken as an empty folder,
// it would make recorded files look deleted in the cloud.
constexpr std::string_view multistatus_vide = "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\"></d:multistatus>";

// The three transient cases are 503, 429 and the cut connection; a refused password and an
// unreadable answer are not. The closing lambda makes nom the test's suffix, so names must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cas, PasseEnPanne,
    testing::Values(PanneDav{"pas_du_xml", essais::ReponseFactice::texte(207, "<pas du xml"), ErreurRulva::Genre::Illisible, false},
                    // A captive portal or a proxy's login page: no listing, however well formed.
                    PanneDav{"page_de_portail", page_html(200, "<html><body><p>Connectez-vous</p></body></html>"),
                             ErreurRulva::Genre::Illisible, false},
                    PanneDav{"multistatus_en_200", xml(200, std::string(multistatus_vide)), ErreurRulva::Genre::Illisible, false},
                    PanneDav{"multistatus_sans_le_dossier", xml(207, std::string(multistatus_vide)),
                             ErreurRulva::Genre::Illisible, false},
                    PanneDav{"racine_qui_n_est_pas_multistatus",
                             xml(207, "<html xmlns:d=\"DAV:\"><d:response><d:href>"
                                             "/remote.php/dav/files/ana/Mon%20espace/Foliens/</d:href></d:response></html>"),
                             ErreurRulva::Genre::Illisible, false},
                    PanneDav{"service_indisponible", essais::ReponseFactice::texte(503, ""), ErreurRulva::Genre::Http, true},
                    PanneDav{"connexion_coupee", essais::ReponseFactice::coupure(), ErreurRulva::Genre::Injoignable, true},
                    PanneDav{"mot_de_passe_refuse", essais::ReponseFactice::texte(401, ""), ErreurRulva::Genre::Refuse, false},
                    PanneDav{"trop_de_requetes", essais::ReponseFactice::texte(429, ""), ErreurRulva::Genre::Http, true}),
    [](const testing::TestParamInfo<PanneDav>& i) { return i.param.nom; });

TEST_F(Passe, un_envoi_refuse_est_une_ligne_et_la_passe_continue) {
    ecrire(ici("a.md"), "a");
    ecrire(ici("b.md"), "b");
    ecrire(ici("c.md"), "c");
    // 507 concerns this one PUT, so it becomes a line of the report. A failure of the connection
    // itself stops the whole pass, as another test shows.
    nuage.scripter("PUT", std::string(racine_dav) + "/b.md", essais::ReponseFactice::texte(507, ""));
    auto bilan = passe();
    ASSERT_TRUE(bilan);
    EXPECT_EQ(bilan->erreurs, std::vector<std::string>{"b.md : erreur 507 sur b.md"});
    EXPECT_EQ(bilan->envoyes, 2u);
    EXPECT_EQ(lire(ici("b.md")), "b");
    // No record is left for the refused file, so the next pass sees it as new and sends it again.
    EXPECT_EQ(charger_etat(contexte.dossier)->entrees.count("b.md"), 0u);
    auto suite = passe();
    ASSERT_TRUE(suite);
    EXPECT_EQ(suite->envoyes, 1u);
    EXPECT_EQ(dav.lire("Mon espace/Foliens/b.md")->contenu, "b");
}

TEST_F(Passe, un_portail_qui_repond_au_milieu_de_la_passe_ne_fait_ni_envoi_ni_telechargement) {
    ecrire(ici("p.md"), "v1");
    ecrire(ici("q.md"), "v1");
    ecrire(ici("r.md"), "v1");
    ASSERT_TRUE(passe());
    // A copy of the records before the portal answers, compared entry by entry after the pass.
    const Etat avant = *charger_etat(contexte.dossier);
    ecrire(ici("p.md"), "p pendant le portail");
    ecrire(ici("q.md"), "q pendant le portail");
    dav.ecrire("Mon espace/Foliens/r.md", "r revu ailleurs");
    // The portal takes the PUT of p.md (200, its page, even a tag); the server
    // takes q.md's but sends no tag, and the portal answers the tag's read;
    // the portal answers the GET of r.md with its page, without a tag.
    auto portail = page_html(200, "<html><body>Connectez-vous</body></html>");
    // The tag makes the page look more like an accepted PUT: a tag in the answer must not be
    // enough to record the file as sent.
    portail.en_tetes.push_back({"ETag", "\"portail\""});
    nuage.scripter("PUT", std::string(racine_dav) + "/p.md", portail);
    nuage.scripter("PROPFIND", std::string(racine_dav) + "/q.md", portail);
    nuage.scripter("GET", std::string(racine_dav) + "/r.md", page_html(200, "<html><body>Connectez-vous</body></html>"));
    // Without a tag in the PUT's answer the pass asks for it with a PROPFIND on the file, and that
    // is the request the portal catches for q.md.
    dav.sans_etag_sur_put(true);
    auto bilan = passe();
    ASSERT_TRUE(bilan) << afficher(bilan.error());
    // The bytes of q.md did reach the server, but they are not counted as long as their tag could
    // not be read.
    EXPECT_EQ(bilan->envoyes, 0u);
    EXPECT_EQ(bilan->telecharges, 0u);
    ASSERT_EQ(bilan->erreurs.size(), 3u);
    EXPECT_TRUE(bilan->erreurs[0].starts_with("p.md : réponse illisible")) << bilan->erreurs[0];
    EXPECT_TRUE(bilan->erreurs[1].starts_with("r.md : réponse illisible")) << bilan->erreurs[1];
    // q.md comes after r.md despite the path order, because its error arises when tags are read
    // back and not during its transfer.
    EXPECT_TRUE(bilan->erreurs[2].starts_with("q.md : réponse illisible")) << bilan->erreurs[2];
    EXPECT_EQ(lire(ici("r.md")), "v1");
    const Etat apres = *charger_etat(contexte.dossier);
    // The old records must stay, q.md's included: a record taken from the portal's answers would
    // hide the edits from the next pass.
    for (const char* p : {"p.md", "q.md", "r.md"}) EXPECT_EQ(apres.entrees.at(p), avant.entrees.at(p)) << p;

    // The real server back: both edits are there, on both sides, no copy.
    dav.sans_etag_sur_put(false);
    auto suite = passe();
    ASSERT_TRUE(suite) << afficher(suite.error());
    // For q.md the cloud already holds the new bytes under a tag that was never recorded. Both
    // sides look changed, but their bytes are equal, so no copy is made.
    EXPECT_TRUE(suite->conflits.empty());
    EXPECT_EQ(suite->erreurs, std::vector<std::string>{});
    EXPECT_EQ(lire(ici("p.md")), "p pendant le portail");
    EXPECT_EQ(lire(ici("q.md")), "q pendant le portail");
    EXPECT_EQ(lire(ici("r.md")), "r revu ailleurs");
    EXPECT_EQ(dav.lire("Mon espace/Foliens/p.md")->contenu, "p pendant le portail");
    EXPECT_EQ(dav.lire("Mon espace/Foliens/q.md")->contenu, "q pendant le portail");
}

TEST_F(Passe, une_liste_qui_nomme_des_chemins_profonds_ou_caches_n_ecrit_que_les_enfants_visibles) {
    ecrire(ici(".git/config"), "la mienne");
    dav.ecrire("Mon espace/Foliens/ok.md", "page");
    const std::string base = std::string(racine_dav) + "/";
    // Builds one response element. The counter kept in the lambda gives each entry its own tag,
    // and the length of 4 matches "page", the real content of ok.md.
    auto reponse = [n = 0](const std::string& href, bool dossier) mutable {
        return "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop><d:getetag>\"h" + std::to_string(++n) +
               "\"</d:getetag>" +
               (dossier ? "<d:resourcetype><d:collection/></d:resourcetype>"
                        : "<d:resourcetype/><d:getcontentlength>4</d:getcontentlength>") +
               "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
    };
    std::string corps = "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\">" + reponse(base, true);
    // Each name but ok.md must be dropped: hidden names, a path deeper than a direct child, and
    // a%2Fb.md, which is one segment in the URL but decodes to a path with a slash.
    for (const char* fichier : {".git/config", ".foliens/etat.json", ".foliens/deplacements.json", "sub/deep/x.md",
                                "a%2Fb.md", "ok.md"})
        corps += reponse(base + fichier, false);
    corps += reponse(base + ".git/", true) + reponse(base + ".foliens/", true) + "</d:multistatus>";
    nuage.scripter("PROPFIND", base, xml(207, corps));
    // If one of these were asked for, the server would answer with "planté", so a wrong write
    // would show in the files as well as in the journal.
    for (const char* p : {".git/config", ".foliens/etat.json", ".foliens/deplacements.json", "sub/deep/x.md", "a/b.md"})
        nuage.scripter("GET", base + p, essais::ReponseFactice::texte(200, "planté"));

    auto bilan = passe();
    ASSERT_TRUE(bilan) << afficher(bilan.error());
    // The exact list also proves that the folders .git and .foliens were not listed in their turn.
    EXPECT_EQ(requetes(), (std::vector<std::string>{"PROPFIND /", "GET /ok.md"}));
    EXPECT_EQ(bilan->telecharges, 1u);
    EXPECT_EQ(lire(ici("ok.md")), "page");
    EXPECT_EQ(lire(ici(".git/config")), "la mienne");
    EXPECT_FALSE(fs::exists(ici(".foliens/deplacements.json")));
    EXPECT_NE(lire(ici(".foliens/etat.json")), "planté");
    EXPECT_FALSE(fs::exists(ici("sub")));
    EXPECT_FALSE(fs::exists(ici("a")));
}

TEST_F(Passe, le_reseau_coupe_au_troisieme_arrete_et_garde_les_deux_premiers) {
    for (const char* p : {"a.md", "b.md", "c.md", "d.md"}) ecrire(ici(p), p);
    // Cut twice, so that a second attempt at the same PUT fails as well.
    nuage.scripter("PUT", std::string(racine_dav) + "/c.md", essais::ReponseFactice::coupure(), 2);
    auto issue = passe();
    ASSERT_FALSE(issue);
    EXPECT_EQ(issue.error().genre, ErreurRulva::Genre::Injoignable);
    // The last report is {4, 4} although c.md failed and d.md was not tried: a full count means
    // the pass is over, not that it succeeded.
    EXPECT_EQ(progres.back(), (std::pair<std::uint64_t, std::uint64_t>{4, 4}));
    auto etat = charger_etat(contexte.dossier);
    ASSERT_TRUE(etat);
    // The state is saved even when the pass fails, so the two files already sent are not taken for
    // new ones next time.
    EXPECT_TRUE(etat->entrees.contains("a.md") && etat->entrees.contains("b.md"));
    EXPECT_FALSE(etat->entrees.contains("c.md") || etat->entrees.contains("d.md"));
    // With a root tag recorded, the next pass could find it unchanged and conclude that there is
    // nothing to look at. Left empty, it forces a full look.
    EXPECT_TRUE(etat->racine_etag.empty());
    EXPECT_FALSE(dav.lire("Mon espace/Foliens/d.md"));
}

TEST_F(Passe, effacer_dans_le_nuage_porte_l_etiquette_et_un_412_fait_regarder_de_nouveau) {
    ecrire(ici("sous/a.txt"), "a");
    ASSERT_TRUE(passe());
    ASSERT_TRUE(passe());
    const std::string etiquette = charger_etat(contexte.dossier)->entrees.at("sous/a.txt").etag;
    fs::remove(ici("sous/a.txt"));
    // Refused under If-Match, then under the If header (still listed with the tag).
    nuage.scripter("DELETE", std::string(racine_dav) + "/sous/a.txt", essais::ReponseFactice::texte(412, ""), 2);
    auto bilan = passe();
    ASSERT_TRUE(bilan) << afficher(bilan.error());
    auto effacements = nuage.requetes_vers("DELETE", std::string(racine_dav) + "/sous/a.txt");
    ASSERT_EQ(effacements.size(), 2u);
    // The state keeps the tag without its quotes; they are put back in the header.
    EXPECT_EQ(effacements[0].en_tete("If-Match"), "\"" + etiquette + "\"");
    EXPECT_NE(effacements[1].en_tete("If").value_or("").find("([\"" + etiquette + "\"])"), std::string::npos);
    // A deletion refused this way is neither counted nor reported as an error: it is left to the
    // next pass.
    EXPECT_EQ(*bilan, Bilan{});
    auto etat = charger_etat(contexte.dossier);
    // The record has to stay. Without it, a file present in the cloud and absent here would look
    // new there and come back down.
    EXPECT_TRUE(etat->entrees.contains("sous/a.txt"));
    EXPECT_TRUE(etat->racine_etag.empty());
    // Tags are cleared along the whole way up, sous and the root. One left in place would let the
    // next pass skip the folder that holds the file.
    EXPECT_TRUE(etat->entrees.at("sous").etag.empty());
    // The next pass looks again; the file was not changed, so it goes.
    auto suite = passe();
    ASSERT_TRUE(suite);
    EXPECT_EQ(suite->supprimes_distants, 1u);
    EXPECT_FALSE(dav.lire("Mon espace/Foliens/sous/a.txt"));
}

TEST_F(Passe, un_fichier_local_illisible_n_est_jamais_ecrase) {
    dav.ecrire("Mon espace/Foliens/lien.txt", "du nuage");
    dav.ecrire("Mon espace/Foliens/tube.txt", "du nuage");
    essais::DossierTemporaire ailleurs{"foliens-dehors"};
    ecrire(ailleurs / "secret.txt", "secret");
    fs::create_directories(contexte.dossier);
    fs::create_symlink(ailleurs / "secret.txt", ici("lien.txt"));
    ASSERT_TRUE(essais::creer_fifo(ici("tube.txt")));
    ResultatRulva<Bilan> bilan;
    // Opening a FIFO to read blocks until someone writes to it. The time limit turns such a hang
    // into a failed test.
    ASSERT_TRUE(essais::revient_a_temps(ici("tube.txt"), [&] { bilan = passe(); }));
    ASSERT_TRUE(bilan) << afficher(bilan.error());
    // The link is left out without a word, as the walk leaves it out; the FIFO is named.
    ASSERT_EQ(bilan->erreurs.size(), 1u);
    EXPECT_TRUE(bilan->erreurs[0].starts_with("tube.txt : ")) << bilan->erreurs[0];
    EXPECT_EQ(bilan->telecharges, 0u);
    EXPECT_TRUE(fs::is_symlink(ici("lien.txt")));
    // Writing through the link would have replaced this file, which lies outside the synchronised
    // folder.
    EXPECT_EQ(lire(ailleurs / "secret.txt"), "secret");
    EXPECT_TRUE(fs::is_fifo(ici("tube.txt")));
}

TEST_F(Passe, un_lien_local_n_est_jamais_lu_ni_envoye) {
    essais::DossierTemporaire ailleurs{"foliens-dehors"};
    ecrire(ailleurs / "secret.txt", "secret");
    fs::create_directories(ailleurs / "rep");
    fs::create_directories(contexte.dossier);
    fs::create_symlink(ailleurs / "secret.txt", ici("lien.txt"));
    fs::create_directory_symlink(ailleurs / "rep", ici("rep"));
    ecrire(ici("vrai.md"), "page");
    auto bilan = passe();
    ASSERT_TRUE(bilan);
    EXPECT_EQ(bilan->envoyes, 1u);
    // One entry, vrai.md: neither link left a file or an empty folder under its name in the cloud.
    EXPECT_EQ(dav.arbre("Mon espace/Foliens").size(), 1u);
}

TEST_F(Passe, un_fichier_sans_droit_de_lecture_est_nomme_et_laisse_et_le_reste_suit) {
    // Root reads files whatever their mode, so the case cannot be set up under that account.
    if (::geteuid() == 0) GTEST_SKIP() << "sous root, le mode 000 n'empêche pas la lecture";
    ecrire(ici("a.md"), "un");
    ecrire(ici("z.md"), "un");
    ASSERT_TRUE(passe());
    // Both files are recorded and then closed to reading, so the pass cannot tell whether they
    // hold unsent edits. It must neither overwrite a.md nor delete z.md, though deleting needs
    // rights on the folder and not on the file.
    fs::permissions(ici("a.md"), fs::perms::none);
    fs::permissions(ici("z.md"), fs::perms::none);
    dav.ecrire("Mon espace/Foliens/a.md", "du nuage");  // changed in the cloud
    dav.effacer("Mon espace/Foliens/z.md");              // deleted in the cloud
    dav.ecrire("Mon espace/Foliens/n.txt", "nouveau");
    ecrire(ici("m.md"), "local");
    auto bilan = passe();
    // Modes are restored before the first assertion that can leave the test, and before lire has
    // to open the two files.
    fs::permissions(ici("a.md"), fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(ici("z.md"), fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(bilan) << afficher(bilan.error());
    ASSERT_EQ(bilan->erreurs.size(), 2u);
    EXPECT_TRUE(bilan->erreurs[0].starts_with("a.md : ")) << bilan->erreurs[0];
    EXPECT_TRUE(bilan->erreurs[1].starts_with("z.md : ")) << bilan->erreurs[1];
    EXPECT_EQ(lire(ici("a.md")), "un");
    EXPECT_EQ(lire(ici("z.md")), "un");
    // No conflict copy either: with unreadable bytes nothing shows that the two sides differ.
    EXPECT_TRUE(bilan->conflits.empty());
    EXPECT_EQ(lire(ici("n.txt")), "nouveau");
    EXPECT_EQ(dav.lire("Mon espace/Foliens/m.md")->contenu, "local");
    EXPECT_EQ(dav.lire("Mon espace/Foliens/a.md")->contenu, "du nuage");
}

TEST_F(Passe, un_telechargement_passe_par_un_temporaire_et_n_ecrase_rien_s_il_est_coupe) {
    // A large cloud file comes down whole, fingerprinted on the way.
    const std::uint64_t taille = 5u << 20;
    dav.ecrire("Mon espace/Foliens/gros.bin", "petit");
    ecrire(ici("suite.md"), "avant");
    ASSERT_TRUE(passe());
    dav.ecrire("Mon espace/Foliens/suite.md", "après");
    essais::ReponseFactice gros{200, {{"ETag", "\"g2\""}}, "", "application/octet-stream"};
    gros.corps_genere = taille;
    // This write makes the listing show a new tag, so the pass asks for the file; the GET itself
    // is answered by the scripted reply.
    dav.ecrire("Mon espace/Foliens/gros.bin", "change");  // a new tag: it comes down again
    nuage.scripter("GET", std::string(racine_dav) + "/gros.bin", gros);
    // The page after it is cut short: nothing of it reaches the page.
    essais::ReponseFactice coupe = essais::ReponseFactice::texte(200, "ap");
    // Announces 100 bytes and sends 2, which the client must see as a cut transfer and not as a
    // short file.
    coupe.longueur_annoncee = 100;
    nuage.scripter("GET", std::string(racine_dav) + "/suite.md", coupe);
    auto bilan = passe();
    ASSERT_FALSE(bilan);  // a cut transfer stops the pass, as the network failing does
    EXPECT_EQ(bilan.error().genre, ErreurRulva::Genre::Injoignable);
    EXPECT_EQ(lire(ici("suite.md")), "avant");
    // gros.bin sorts before suite.md, so it was complete and in place when the cut stopped the
    // pass.
    EXPECT_EQ(fs::file_size(ici("gros.bin")), taille);
    auto etat = charger_etat(contexte.dossier);
    ASSERT_TRUE(etat);
    EXPECT_EQ(etat->entrees.at("gros.bin").empreinte, empreinte(std::string(taille, 'x')));
    // The recorded tag is the one sent with the bytes received, not the one seen earlier in the
    // listing, so tag and content belong together.
    EXPECT_EQ(etat->entrees.at("gros.bin").etag, "g2");
    // The temporary of the cut download must be gone as soon as the pass ends, without waiting for
    // another write into the folder.
    for (const auto& entree : fs::directory_iterator(contexte.dossier))
        EXPECT_FALSE(entree.path().filename().string().ends_with(".foliens-tmp")) << entree.path();
}

TEST_F(Passe, un_lien_vers_un_dossier_reste_dehors_sans_bruit_a_chaque_passe) {
    // The cloud holds a folder by the name a local link to a folder outside takes.
    dav.ecrire("Mon espace/Foliens/rep/a.txt", "du nuage");
    essais::DossierTemporaire ailleurs{"foliens-dehors"};
    fs::create_directories(contexte.dossier);
    fs::create_directory_symlink(ailleurs.chemin(), ici("rep"));
    ecrire(ici("vrai.md"), "page");
    // The second round matters: by then vrai.md is recorded, and the hidden folder must still be
    // neither reported nor taken for something to delete.
    for (int tour = 0; tour < 2; ++tour) {
        auto bilan = passe();
        ASSERT_TRUE(bilan) << afficher(bilan.error());
        EXPECT_EQ(bilan->erreurs, std::vector<std::string>{}) << "passe " << tour;
        EXPECT_EQ(bilan->dossiers_crees, 0u) << "passe " << tour;
        EXPECT_EQ(bilan->telecharges, 0u) << "passe " << tour;
        // A name hidden by a link is not a name deleted here, so the cloud's folder must stay.
        EXPECT_EQ(bilan->supprimes_distants, 0u) << "passe " << tour;
    }
    EXPECT_TRUE(fs::is_symlink(ici("rep")));
    // Creating rep/a.txt through the link would have written into the folder outside.
    EXPECT_TRUE(fs::is_empty(ailleurs.chemin()));
    EXPECT_EQ(dav.lire("Mon espace/Foliens/rep/a.txt")->contenu, "du nuage");
    EXPECT_EQ(dav.lire("Mon espace/Foliens/vrai.md")->contenu, "page");
    // Once the link is gone, what it hid comes down: the folder's tag was not
    // kept for a record that never covered it.
    fs::remove(ici("rep"));
    auto bilan = passe();
    ASSERT_TRUE(bilan) << afficher(bilan.error());
    EXPECT_EQ(lire(ici("rep/a.txt")), "du nuage");
}

TEST_F(Passe, un_deplacement_local_devient_un_seul_move) {
    ecrire(ici("a/p.md"), "page");
    ASSERT_TRUE(passe());
    ASSERT_TRUE(passe());
    fs::rename(ici("a/p.md"), ici("a/q.md"));
    // Renaming on disk is not enough: the note is what tells the pass that the two names are one
    // file. It is written after the rename and read by the next pass.
    ASSERT_TRUE(noter_deplacement(contexte.dossier, "a/p.md", "a/q.md"));
    auto bilan = passe();
    ASSERT_TRUE(bilan) << afficher(bilan.error());
    EXPECT_EQ(bilan->deplaces, 1u);
    // All three at zero: the file was neither sent again under its new name nor deleted under the
    // old one.
    EXPECT_EQ(bilan->envoyes + bilan->telecharges + bilan->supprimes_distants, 0u);
    EXPECT_EQ(nuage.requetes_vers("MOVE", std::string(racine_dav) + "/a/p.md").size(), 1u);
    EXPECT_EQ(dav.lire("Mon espace/Foliens/a/q.md")->contenu, "page");
    EXPECT_FALSE(dav.lire("Mon espace/Foliens/a/p.md"));
    // The note is consumed once replayed; left behind, it would be replayed against a name that no
    // longer exists.
    EXPECT_TRUE(lire_deplacements(contexte.dossier).empty());
}

TEST_F(Passe, un_dossier_deplace_ici_dont_le_nuage_a_change_le_contenu_ne_perd_rien) {
    // Changed in the cloud inside a folder moved here: no MOVE, which would
    // carry the change to the new name where the plan undoes it; the pass
    // handles both names, and every version stays.
    ecrire(ici("a/p.md"), "p");
    ecrire(ici("a/q.md"), "q");
    ecrire(ici("a/s/r.md"), "r");
    ASSERT_TRUE(passe());
    ASSERT_TRUE(passe());
    fs::rename(ici("a"), ici("b"));
    ASSERT_TRUE(noter_deplacement(contexte.dossier, "a", "b"));
    // Two kinds of change under the old name: a recorded file is gone, and the folder s has become
    // a file of the same name.
    dav.effacer("Mon espace/Foliens/a/p.md");
    dav.effacer("Mon espace/Foliens/a/s");
    dav.ecrire("Mon espace/Foliens/a/s", "s devenu fichier");
    auto bilan = passe();
    ASSERT_TRUE(bilan) << afficher(bilan.error());
    EXPECT_EQ(bilan->deplaces, 0u);
    EXPECT_EQ(lire(ici("b/p.md")), "p");
    // Deleted under a but present here under b, p.md goes up as a new file. The cloud's deletion
    // applied to the old name and does not follow the move.
    EXPECT_EQ(dav.lire("Mon espace/Foliens/b/p.md")->contenu, "p");
    EXPECT_EQ(dav.lire("Mon espace/Foliens/b/s/r.md")->contenu, "r");
    // The old folder exists here again, because the file that replaced s is new in the cloud and
    // comes down where the cloud has it.
    EXPECT_EQ(lire(ici("a/s")), "s devenu fichier");
}

TEST_F(Passe, sans_etiquette_dans_les_listes_taille_et_date_disent_ce_qui_a_change) {
    // As nginx: listings without tags, GET with one, PUT without.
    dav.sans_etag_en_liste(true);
    ecrire(ici("a.md"), "v1");
    ecrire(ici("sous/b.txt"), "b");
    dav.ecrire("Mon espace/Foliens/c.md", "page c");
    auto premiere = passe();
    ASSERT_TRUE(premiere) << afficher(premiere.error());
    EXPECT_EQ(premiere->envoyes, 2u);
    EXPECT_EQ(premiere->telecharges, 1u);
    // Reads the journal of the latest pass, so it must be called before another pass runs.
    auto sans_transfert = [&](const char* quand) {
        for (const auto& r : requetes())
            EXPECT_TRUE(r.starts_with("PROPFIND ")) << quand << " : " << r;
    };
    // At rest: listings only, nothing comes down or goes up again.
    auto repos = passe();
    ASSERT_TRUE(repos) << afficher(repos.error());
    EXPECT_EQ(*repos, Bilan{});
    sans_transfert("au repos");
    // Edit, pass, edit, pass: each goes up over the version it replaces.
    for (const char* version : {"v2", "v3"}) {
        ecrire(ici("a.md"), version);
        auto bilan = passe();
        ASSERT_TRUE(bilan) << afficher(bilan.error());
        EXPECT_EQ(bilan->envoyes, 1u) << version;
        EXPECT_TRUE(bilan->conflits.empty()) << version;
        EXPECT_EQ(dav.lire("Mon espace/Foliens/a.md")->contenu, version);
    }
    // Deleted here: deleted there, not brought back.
    fs::remove(ici("c.md"));
    // Without tags, the pass must still recognise the cloud's c.md as the recorded version.
    // Otherwise the deletion here would look like a change there, and the file would come back.
    auto efface = passe();
    ASSERT_TRUE(efface) << afficher(efface.error());
    EXPECT_EQ(efface->supprimes_distants, 1u);
    EXPECT_EQ(efface->telecharges, 0u);
    EXPECT_FALSE(dav.lire("Mon espace/Foliens/c.md"));
    // Edited there: comes down once.
    dav.ecrire("Mon espace/Foliens/sous/b.txt", "b revu");
    auto descendu = passe();
    ASSERT_TRUE(descendu) << afficher(descendu.error());
    EXPECT_EQ(descendu->telecharges, 1u);
    EXPECT_EQ(lire(ici("sous/b.txt")), "b revu");
    auto fin = passe();
    ASSERT_TRUE(fin);
    EXPECT_EQ(*fin, Bilan{});
    sans_transfert("à la fin");
}

TEST_F(Passe, les_blocs_404_n_effacent_ni_etiquette_ni_identifiant_ni_nature) {
    // As Apache: a 404 block of empty properties after each 200 block.
    dav.blocs_404(true);
    ecrire(ici("a.md"), "page a");
    dav.ecrire("Mon espace/Foliens/b.md", "page b");
    auto bilan = passe();
    ASSERT_TRUE(bilan) << afficher(bilan.error());
    EXPECT_EQ(bilan->envoyes + bilan->telecharges, 2u);
    EXPECT_EQ(lire(ici("b.md")), "page b");
    ASSERT_TRUE(passe());
    auto repos = passe();
    ASSERT_TRUE(repos);
    EXPECT_EQ(*repos, Bilan{});
    // A single listing shows that the folder's tag was read and kept: had the empty 404 block
    // overwritten it, the pass would have had to look further.
    EXPECT_EQ(requetes(), (std::vector<std::string>{"PROPFIND /"}));
    const auto etat = charger_etat(contexte.dossier);
    // The identifier comes from the 200 block; the empty property of the 404 block that follows
    // must not replace it.
    EXPECT_EQ(etat->entrees.at("b.md").file_id, std::to_string(dav.lire("Mon espace/Foliens/b.md")->file_id));
    EXPECT_FALSE(etat->entrees.at("b.md").dossier);
}

TEST_F(Passe, un_dossier_cree_qui_ne_se_liste_toujours_pas_est_une_erreur) {
    dav.effacer("Mon espace");
    ecrire(ici("p.md"), "page");
    // Created, yet still missing where it is listed.
    nuage.scripter("PROPFIND", std::string(racine_dav) + "/", essais::ReponseFactice::texte(404, ""), 2);
    auto bilan = passe();
    ASSERT_FALSE(bilan);
    EXPECT_EQ(bilan.error(), ErreurRulva::introuvable("Mon espace/Foliens"));
}

TEST_F(Passe, un_dossier_remplace_par_un_fichier_pendant_la_passe_monte_a_la_suivante) {
    ecrire(ici("D/x.txt"), "x");
    // Between the listing and the actions, the folder becomes a file.
    bool echanger = true;
    // Replaces the fixture's callback, so progres stays empty in this test. The lambda refers to a
    // local variable, so no pass may run once the test's body has ended.
    contexte.progres = [&](std::uint64_t, std::uint64_t) {
        // The first progress report comes after the listings and before the first action. The
        // exchange makes the swap happen there once, and not again in the later passes.
        if (!std::exchange(echanger, false)) return;
        fs::remove_all(ici("D"));
        ecrire(ici("D"), "le fichier D");
    };
    auto pendant = passe();
    ASSERT_TRUE(pendant) << afficher(pendant.error());
    // The plan still holds D/x.txt, which can no longer be read under that name. This costs one
    // line of the report and does not stop the pass.
    ASSERT_EQ(pendant->erreurs.size(), 1u);
    EXPECT_TRUE(pendant->erreurs[0].starts_with("D/x.txt : ")) << pendant->erreurs[0];
    // The next pass sees the swap: the empty cloud folder goes, the file goes up.
    auto suite = passe();
    ASSERT_TRUE(suite) << afficher(suite.error());
    EXPECT_EQ(suite->envoyes, 1u);
    EXPECT_EQ(suite->erreurs, std::vector<std::string>{});
    ASSERT_TRUE(dav.lire("Mon espace/Foliens/D"));
    EXPECT_FALSE(dav.lire("Mon espace/Foliens/D")->dossier);
    EXPECT_EQ(dav.lire("Mon espace/Foliens/D")->contenu, "le fichier D");
    EXPECT_EQ(lire(ici("D")), "le fichier D");
    // A recorded folder with a file, swapped between two passes: the same.
    ecrire(ici("E/y.txt"), "y");
    ASSERT_TRUE(passe());
    fs::remove_all(ici("E"));
    ecrire(ici("E"), "le fichier E");
    auto entre = passe();
    ASSERT_TRUE(entre) << afficher(entre.error());
    // One, although both E/y.txt and the folder E leave the cloud: the folder is not counted. Both
    // have to go before the PUT of E, since the name must be free.
    EXPECT_EQ(entre->supprimes_distants, 1u);
    EXPECT_EQ(entre->envoyes, 1u);
    EXPECT_EQ(dav.lire("Mon espace/Foliens/E")->contenu, "le fichier E");
    EXPECT_FALSE(dav.lire("Mon espace/Foliens/E/y.txt"));
    auto repos = passe();
    ASSERT_TRUE(repos);
    EXPECT_EQ(repos->envoyes + repos->telecharges + repos->supprimes_distants + repos->supprimes_locaux, 0u);
    EXPECT_EQ(repos->erreurs, std::vector<std::string>{});
}

TEST_F(Passe, un_dossier_sans_droit_de_lecture_est_nomme_garde_dans_le_nuage_et_le_reste_suit) {
    // Under root a mode of 000 forbids nothing: the pass then runs as an
    // ordinary user, in a child process.
    const passwd* ordinaire = ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr;
    if (::geteuid() == 0 && !ordinaire) GTEST_SKIP() << "sous root sans compte « nobody », le mode 000 n'empêche pas la lecture";
    ecrire(ici("D/a.txt"), "a");
    ecrire(ici("D/sous/b.txt"), "b");
    ecrire(ici("e.txt"), "e");
    ASSERT_TRUE(passe());
    ecrire(ici("n.txt"), "nouveau ici");
    dav.ecrire("Mon espace/Foliens/c.txt", "nouveau là-bas");
    if (ordinaire) {
        // The child runs without root's rights and must still be able to write the copies and the
        // state, so the whole tree changes owner first. lchown acts on an entry itself and would
        // not follow a link.
        ASSERT_EQ(::chown(local.chemin().c_str(), ordinaire->pw_uid, ordinaire->pw_gid), 0);
        for (const auto& e : fs::recursive_directory_iterator(local.chemin()))
            ASSERT_EQ(::lchown(e.path().c_str(), ordinaire->pw_uid, ordinaire->pw_gid), 0) << e.path();
    }
    fs::permissions(ici("D"), fs::perms::none);
    // The pass below does not go through passe(), so the journal is emptied here; the check on
    // DELETE at the end needs it to cover this pass alone.
    nuage.vider_journal();
    // The result is passed as text because it may come from another process, whose objects the
    // test cannot read. A report is JSON and starts with a brace; a failure starts with "échec".
    auto une_passe = [&] {
        auto bilan = synchroniser_dossier(contexte);
        return bilan ? ecrire_bilan(*bilan) : "échec : " + afficher(bilan.error());
    };
    const std::string issue =
        ordinaire ? essais::dans_un_enfant(ordinaire->pw_uid, ordinaire->pw_gid, une_passe) : une_passe();
    // Restored before the assertions, so that an early exit does not leave a folder that an
    // ordinary user could not clean up.
    fs::permissions(ici("D"), fs::perms::owner_all);
    ASSERT_TRUE(issue.starts_with("{")) << issue;
    const auto bilan = nlohmann::json::parse(issue);
    // One line for the folder that cannot be opened, and none for the two files below it.
    ASSERT_EQ(bilan["erreurs"].size(), 1u) << issue;
    EXPECT_TRUE(bilan["erreurs"][0].get<std::string>().starts_with("D : ")) << issue;
    // A folder that cannot be listed must not pass for an empty one, or a.txt and b.txt would be
    // deleted in the cloud.
    EXPECT_EQ(bilan["supprimes_distants"], 0) << issue;
    EXPECT_EQ(dav.lire("Mon espace/Foliens/n.txt")->contenu, "nouveau ici");
    EXPECT_EQ(lire(ici("c.txt")), "nouveau là-bas");
    EXPECT_EQ(dav.lire("Mon espace/Foliens/D/a.txt")->contenu, "a");
    EXPECT_EQ(dav.lire("Mon espace/Foliens/D/sous/b.txt")->contenu, "b");
    EXPECT_TRUE(nuage.requetes_vers("DELETE", std::string(racine_dav) + "/D/").empty());
    // Readable again: in step, nothing lost on either side.
    auto suite = passe();
    ASSERT_TRUE(suite) << afficher(suite.error());
    EXPECT_EQ(suite->erreurs, std::vector<std::string>{});
    // The records of D survived the unreadable pass: its files are still known on both sides, and
    // neither side takes the other for emptied.
    EXPECT_EQ(suite->supprimes_distants + suite->supprimes_locaux, 0u);
    EXPECT_EQ(lire(ici("D/sous/b.txt")), "b");
}

TEST(ListerLocal, laisse_dehors_les_noms_ignores_les_liens_et_garde_l_orthographe) {
    essais::DossierTemporaire d{"foliens-scan"};
    ecrire(d / "Été.md", "composé");
    // The first accent is decomposed and the second composed, so the name on disk differs from its
    // NFC form.
    ecrire(d / "E\xcc\x81t\xc3\xa9 2.md", "décomposé");
    ecrire(d / ".foliens/etat.json", "{}");
    ecrire(d / ".cache/x", "x");
    ecrire(d / "Thumbs.db", "x");
    ecrire(d / "a.part", "x");
    ecrire(d / "a (conflicted copy 2026-01-01 000000).md", "x");
    ecrire(d / "sous/p.md", "p");
    fs::create_symlink(d / "sous", d / "lien");
    ASSERT_TRUE(essais::creer_fifo(d / "tube"));
    Liens liens;
    auto carte = lister_local(d.chemin(), &liens);
    ASSERT_TRUE(carte) << afficher(carte.error());
    // The link is handed back separately so that a pass can leave the same name alone in the
    // cloud. The FIFO is not among the links.
    EXPECT_EQ(liens, Liens{"lien"});
    std::vector<std::string> cles;
    for (const auto& [k, _] : *carte) cles.push_back(k);
    // Keys are in NFC and sorted by bytes: "sous" comes before the accented names, whose first
    // byte is 0xC3, and the space (0x20) of "2.md" comes before the dot (0x2E).
    EXPECT_EQ(cles, (std::vector<std::string>{"sous", "sous/p.md", "\xc3\x89t\xc3\xa9 2.md", "Été.md"}));
    // The key is normalised so that it can match the cloud's, but chemin keeps the bytes on disk:
    // on a file system that compares names by bytes, the key would not open this file.
    EXPECT_EQ(carte->at("\xc3\x89t\xc3\xa9 2.md").chemin, "E\xcc\x81t\xc3\xa9 2.md");
    EXPECT_TRUE(carte->at("sous").dossier);
    EXPECT_EQ(carte->at("sous/p.md").taille, 1u);
    // A missing folder gives an empty map and not an error, which lets a first pass run before the
    // local copy exists.
    EXPECT_TRUE(lister_local(d / "absent")->empty());
}

}  // namespace
}  // namespace foliens::rulva
