// One send pass over a journal copy, against a scripted client.

#include <gtest/gtest.h>

#include <deque>
#include <fstream>

#include <foliens/essais/dossier_temporaire.hpp>
#include <foliens/journal/envoi.hpp>

namespace foliens::journal {
namespace {

namespace fs = std::filesystem;
using G = ErreurDistante::Genre;

// Runs envoyer_intentions on an in-memory journal and a temporary directory, with a client that
// records requests instead of sending them. A test in the fixture notes intentions, calls passer
// with a chosen VueServeur, then checks the returned counts, the recorded requests and the entries
// left in the journal, and in several cases the index written to disk. The fixture's directory,
// journal and client keep their state between passes, so tests that loop over cases reset what the
// last case left. The remaining tests call the helpers for choosing a key, listing remote
// notebooks and merging journals directly.
constexpr const char* ID_PAGE = "00000000-0000-4000-8000-000000000004";
constexpr const char* ID_GROUPE = "00000000-0000-4000-8000-000000000003";

// corps stays empty when the request was made without a body, which keeps a missing body distinct
// from a JSON null.
struct Requete {
    std::string methode, chemin;
    std::optional<nlohmann::json> corps;
};

// Answers like the server: a notebook, group or section PUT echoes its record;
// a page PUT answers a page; scripted failures come first.
class ClientScripte : public ClientEnvoi {
public:
    bool est_connecte() override { return true; }

    std::expected<std::string, ErreurDistante>
    requete_ostrel(std::string_view methode, std::string_view chemin,
                   std::optional<std::string> texte) override {
        std::optional<nlohmann::json> corps;
        // A body that isn't valid JSON throws here and fails the test, so the recorded requests
        // hold parsed documents.
        if (texte) corps = nlohmann::json::parse(*texte);
        // Recorded before the script is consulted, so a request that fails still counts in
        // requetes.size(). The expected request counts in range_chaque_issue_de_requete depend on
        // this order.
        requetes.push_back({std::string(methode), std::string(chemin), corps});
        // Each request uses up one scripted slot, even an empty one. With {nullopt, error}, the
        // first request gets a normal answer and the second gets the error; once the queue is
        // empty, answers are normal.
        if (!echecs.empty()) {
            auto echec = echecs.front();
            echecs.pop_front();
            if (echec)
                return std::unexpected(*echec);
        }
        // The id is what follows the first slash: "groupes/X" gives "X". Without a slash, find
        // returns npos, adding 1 wraps to 0, and the whole path becomes the id.
        auto id = std::string(chemin.substr(chemin.find('/') + 1));
        // Starting from the sent body gives back the name, position and path as the pass wrote
        // them. A request without a body starts from an empty object.
        nlohmann::json reponse = corps.value_or(nlohmann::json::object());
        reponse["id"] = id;
        if (chemin.starts_with("foliens/")) {
            // A notebook body carries a name and a path, while lire_folien_serveur refuses a
            // record without `espace` or `peut_modifier`. These members complete the echo into a
            // readable record.
            reponse["espace"] = "e";
            reponse["verse"] = false;
            reponse["peut_modifier"] = true;
        }
        if (chemin.starts_with("pages/"))
            return R"({"id":")" + id + R"(","section_id":")" + id + R"(","titre":"t"})";
        if (methode == "DELETE")
            return R"({"supprime":true,"id":")" + id + "\"}";
        return reponse.dump();
    }

    ErreurDistante reponse_illisible(std::string_view message, std::string_view) override {
        // Status 0 and an empty code mark an error made on the client side from an unreadable
        // answer, not one the server sent. The second argument is ignored.
        return {G::Reponse, 0, {}, "réponse inattendue de QuorvaneWeb : " + std::string(message)};
    }

    std::vector<Requete> requetes;
    std::deque<std::optional<ErreurDistante>> echecs;  // nullopt: answer normally
};

// The text is built from the code and status, for example "refus (INDISPONIBLE, 503)". The tests
// expect to find it unchanged in the journal entry.
ErreurDistante serveur(std::uint16_t statut, std::string code) {
    return {G::Serveur, statut, code, "refus (" + code + ", " + std::to_string(statut) + ")"};
}

class PasseEnvoi : public ::testing::Test {
protected:
    PasseEnvoi() {
        // The journal and the indexes live under .foliens, which the constructor doesn't create. A
        // test can therefore take the absence of .foliens/index as proof that a pass wrote no
        // index.
        journal.chemin = racine / ".foliens/journal.json";
        // Neuf exists on disk but never gets an index from the fixture, while Connu gets one when
        // a test calls indexer_connu.
        fs::create_directories(racine / "Neuf/Groupe");
        fs::create_directories(racine / "Connu/Section");
        // Both pages have a valid identity header with different ids, so a test can send two pages
        // from one section in the same pass.
        for (auto page : {"Connu/Section/Une.md", "Connu/Section/Deux.md"})
            std::ofstream(racine / page)
                << "---\nid: " << (std::string(page).ends_with("Une.md") ? ID_PAGE : "00000000-0000-4000-8000-00000000000a")
                << "\ntitre: \"T\"\n---\n\n";
        std::ofstream(racine / "Connu/Section/Nue.md") << "sans en-tête";
    }

    // "Connu" has an index holding its notebook record only.
    void indexer_connu() {
        // The saved tree has no section, so Connu/Section exists on disk but is unknown to the
        // index. Calling this again replaces the index, which also drops sections that an earlier
        // pass added.
        Arbre arbre;
        arbre.folien.id = "00000000-0000-4000-8000-000000000001";
        arbre.folien.nom = "Connu";
        arbre.folien.rulva_chemin = "Mon espace/Foliens/Connu";
        // ASSERT_TRUE returns from this helper only, and it needs a void return type. After a
        // failure here the calling test goes on, with the failure already recorded.
        ASSERT_TRUE(enregistrer_index(arbre, racine.chemin(), "Connu"));
    }

    std::expected<BilanEnvoi, ArretEnvoi> passer(VueServeur vue) {
        // The journal is passed by reference and the pass updates it: sent entries disappear, the
        // others gain an error or a new due time. The remote root joined with "Connu" gives the
        // path stored by indexer_connu.
        return envoyer_intentions(journal, client, racine.chemin(), "Mon espace/Foliens", vue);
    }

    // Returns a pointer into journal.entrees, or null when the key is absent. Look the entry up
    // again after a pass or a clear, since either may remove the entry pointed to.
    const Entree* entree(std::string_view cle) {
        for (const auto& e : journal.entrees)
            if (e.cle == cle)
                return &e;
        return nullptr;
    }

    std::vector<std::string> chemins() {
        std::vector<std::string> resultat;
        // Keeps the method and the first path segment, so "PUT sections/<id>" becomes "PUT
        // sections". The id is dropped because a section or notebook created by the pass gets an
        // id the test can't know in advance.
        for (const auto& r : client.requetes)
            resultat.push_back(r.methode + " " + r.chemin.substr(0, r.chemin.find('/')));
        return resultat;
    }

    essais::DossierTemporaire racine;
    Journal journal;
    ClientScripte client;
};

TEST_F(PasseEnvoi, cree_le_folien_manquant_avant_son_groupe_et_ecrit_son_index) {
    noter_intention(journal, IntentionGroupe{"Neuf/Groupe", ID_GROUPE});
    // The server's list is known and doesn't contain Neuf, so the notebook counts as missing and
    // may be created. The empty first set means that no notebook index was read again from the
    // server.
    auto bilan = passer(VueServeur{{}, std::set<std::string>{"Autre"}});
    ASSERT_TRUE(bilan);
    // The counts are, in order, sent, postponed, blocked and removed. One noted intention gives
    // two sent requests, because creating the notebook counts too.
    EXPECT_EQ(*bilan, (BilanEnvoi{2, 0, 0, 0}));
    EXPECT_EQ(chemins(), (std::vector<std::string>{"PUT foliens", "PUT groupes"}));
    EXPECT_TRUE(journal.entrees.empty());
    auto index = charger_index(racine.chemin(), "Neuf", "Mon espace/Foliens");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->arbre.folien.nom, "Neuf");
    // Stops the test before groupes[0] is read from an empty list.
    ASSERT_EQ(index->arbre.groupes.size(), 1u);
    EXPECT_EQ(index->arbre.groupes[0].id, ID_GROUPE);
}

TEST_F(PasseEnvoi, sans_liste_du_serveur_le_groupe_attend_et_rien_ne_s_ecrit) {
    noter_intention(journal, IntentionGroupe{"Neuf/Groupe", ID_GROUPE});
    // The first view has no list, so nothing tells whether Neuf exists remotely. The second lists
    // Neuf, so it exists but its index hasn't been read. Creating the notebook would be wrong or
    // unproven in both cases, so the group waits with the same message.
    for (auto vue : {VueServeur{}, VueServeur{{}, std::set<std::string>{"Neuf"}}}) {
        auto bilan = passer(vue);
        ASSERT_TRUE(bilan);
        EXPECT_EQ(bilan->reportees, 1u);
        EXPECT_EQ(entree("groupe:Neuf/Groupe")->erreur, "index du folien pas encore lu de QuorvaneWeb");
        EXPECT_EQ(journal.entrees.size(), 1u);
        // Postponing moved the entry's due time forward. Zero makes it due again, otherwise the
        // second view would find nothing to handle.
        journal.entrees[0].prochain = 0;
    }
    EXPECT_TRUE(client.requetes.empty());
    EXPECT_FALSE(fs::exists(racine / ".foliens/index"));
}

TEST_F(PasseEnvoi, place_la_section_manquante_seulement_pour_un_folien_relu) {
    indexer_connu();
    noter_intention(journal, IntentionPage{"Connu/Section/Une.md"});
    // Connu is in the server's list but not in the set of notebooks read again. The local index
    // may be out of date, so a section it lacks can't be taken as missing on the server.
    auto sans = passer(VueServeur{{}, std::set<std::string>{"Connu"}});
    ASSERT_TRUE(sans);
    EXPECT_EQ(entree("page:Connu/Section/Une.md")->erreur,
              "« Connu/Section » pas encore connu de QuorvaneWeb");
    journal.entrees[0].prochain = 0;

    // With Connu in the first set the index is current, so the missing section is created and the
    // waiting page follows in the same pass.
    auto avec = passer(VueServeur{{"Connu"}, std::set<std::string>{"Connu"}});
    ASSERT_TRUE(avec);
    EXPECT_EQ(avec->envoyees, 2u);
    EXPECT_EQ(chemins(), (std::vector<std::string>{"PUT sections", "PUT pages"}));
    // The section's id is generated during the pass, so the test takes it from the first request's
    // path and checks that the page names that same section as its parent.
    EXPECT_EQ(client.requetes[1].corps->at("section_id"),
              client.requetes[0].chemin.substr(std::string("sections/").size()));
    auto index = charger_index(racine.chemin(), "Connu", "Mon espace/Foliens");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->arbre.sections.size(), 1u);
}

TEST_F(PasseEnvoi, range_chaque_issue_de_requete) {
    // bloquee and reportee describe the first page's entry, whose request meets the scripted
    // failure. bilan covers both pages, so a count of 1 sent is the second page.
    struct Cas {
        std::optional<ErreurDistante> echec;
        BilanEnvoi bilan;
        bool bloquee;
        bool reportee;
        std::size_t requetes;  // the second page is sent unless the pass ended
    };
    // The first three refusals are postponed for another try, and the next three block the entry.
    // Status alone doesn't decide: 409 TOUJOURS_PRESENT is postponed while the 409 of kind
    // ModifieAilleurs blocks. The network failure ends the pass after one request, yet the pass
    // still returns its counts instead of an error.
    const std::vector<Cas> cas = {
        {serveur(503, "INDISPONIBLE"), {1, 1, 0, 0}, false, true, 2},
        {serveur(409, "TOUJOURS_PRESENT"), {1, 1, 0, 0}, false, true, 2},
        {serveur(422, "PARENT_INCONNU"), {1, 1, 0, 0}, false, true, 2},
        {ErreurDistante{G::ModifieAilleurs, 409, "MODIFIE_AILLEURS", "x (MODIFIE_AILLEURS, 409)"},
         {1, 0, 1, 0}, true, false, 2},
        {serveur(404, "INTROUVABLE"), {1, 0, 1, 0}, true, false, 2},
        {ErreurDistante{G::Reponse, 0, {}, "réponse inattendue"}, {1, 0, 1, 0}, true, false, 2},
        {ErreurDistante{G::Reseau, 0, {}, "QuorvaneWeb injoignable : x"}, {0, 1, 0, 0}, false, true, 1},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.echec->texte);
        journal.entrees.clear();
        client.requetes.clear();
        indexer_connu();
        // Adds the section to the index so that the first request is the page's PUT. Without it
        // the pass would send the section first, and that request would use up the scripted
        // failure.
        Arbre arbre = charger_index(racine.chemin(), "Connu", "Mon espace/Foliens")->arbre;
        SectionServeur section;
        section.id = "00000000-0000-4000-8000-000000000002";
        section.rulva_chemin = "Mon espace/Foliens/Connu/Section";
        arbre.sections = {section};
        ASSERT_TRUE(enregistrer_index(arbre, racine.chemin(), "Connu"));
        noter_intention(journal, IntentionPage{"Connu/Section/Une.md"});
        noter_intention(journal, IntentionPage{"Connu/Section/Deux.md"});
        // One slot only: the first page fails and the second gets a normal answer, unless the pass
        // has already ended.
        client.echecs = {c.echec};
        auto bilan = passer(VueServeur{{"Connu"}, std::set<std::string>{"Connu"}});
        ASSERT_TRUE(bilan);
        EXPECT_EQ(*bilan, c.bilan);
        EXPECT_EQ(client.requetes.size(), c.requetes);
        const auto* premiere = entree("page:Connu/Section/Une.md");
        ASSERT_NE(premiere, nullptr);
        EXPECT_EQ(premiere->bloquee, c.bloquee);
        EXPECT_EQ(premiere->erreur, c.echec->texte);
        // essais counts postponed attempts. A blocked entry stays at 0, since it isn't waiting for
        // an automatic retry.
        EXPECT_EQ(premiere->essais, c.reportee ? 1u : 0u);
    }
}

TEST_F(PasseEnvoi, s_arrete_sans_rien_refuser_quand_le_compte_ou_l_app_n_est_plus_accepte) {
    for (auto genre : {G::NonConnecte, G::AppareilRevoque, G::AppPerimee}) {
        journal.entrees.clear();
        client.requetes.clear();
        // Removes the index that the previous case wrote for Neuf. If it stayed, the notebook
        // would already be known, and the group wouldn't be the second request that meets the
        // refusal.
        fs::remove_all(racine / ".foliens");
        noter_intention(journal, IntentionGroupe{"Neuf/Groupe", ID_GROUPE});
        // The notebook is created first, then its group meets the refusal.
        client.echecs = {std::nullopt, ErreurDistante{genre, 0, {}, "refus"}};
        // The list is present but empty, which means that the server has no notebooks. That
        // differs from an absent list, with which Neuf wouldn't be created.
        auto bilan = passer(VueServeur{{}, std::set<std::string>{}});
        ASSERT_FALSE(bilan);
        // An early stop carries both the error and the counts reached so far, so the notebook's
        // creation is still reported.
        EXPECT_EQ(bilan.error().erreur.genre, genre);
        EXPECT_EQ(bilan.error().bilan.envoyees, 1u);
        ASSERT_EQ(journal.entrees.size(), 1u);
        // The refusal concerns the account or the app, not this group. The entry keeps no error,
        // no block and no attempt, so it can go out unchanged once the account or app is accepted
        // again.
        EXPECT_FALSE(journal.entrees[0].bloquee);
        EXPECT_EQ(journal.entrees[0].erreur, std::nullopt);
        EXPECT_EQ(journal.entrees[0].essais, 0u);
        // What the pass learned (the new notebook) is kept for the next pass.
        EXPECT_TRUE(charger_index(racine.chemin(), "Neuf", "Mon espace/Foliens"));
    }
}

TEST_F(PasseEnvoi, bloque_une_page_sans_en_tete_et_retire_ce_qui_a_disparu) {
    // Planning a page needs an index. Without one the entries would wait for it instead of being
    // judged on their files.
    indexer_connu();
    noter_intention(journal, IntentionPage{"Connu/Section/Nue.md"});
    noter_intention(journal, IntentionPage{"Connu/Section/Partie.md"});
    noter_intention(journal, IntentionFolien{"Parti", ID_GROUPE});
    auto bilan = passer(VueServeur{});
    ASSERT_TRUE(bilan);
    // Nue.md exists without a header and is blocked. Partie.md and the folder Parti don't exist on
    // disk, so their two entries are removed without a request.
    EXPECT_EQ(*bilan, (BilanEnvoi{0, 0, 1, 2}));
    ASSERT_EQ(journal.entrees.size(), 1u);
    EXPECT_EQ(journal.entrees[0].erreur, "note sans en-tête d'identité");
    EXPECT_TRUE(client.requetes.empty());
}

TEST(ProchaineCle, passe_les_cles_deja_prises_huit_fois) {
    std::vector<std::string> dues = {"a", "b", "c"};
    EXPECT_EQ(prochaine_cle(dues, {}), "a");
    // The limit is reached at 8: "a" is skipped and "b", with 7, can still be taken. A key missing
    // from the map counts as not taken yet, and with 8, 8 and 9 no key is left.
    EXPECT_EQ(prochaine_cle(dues, {{"a", 8}, {"b", 7}}), "b");
    EXPECT_EQ(prochaine_cle(dues, {{"a", 8}, {"b", 8}, {"c", 9}}), std::nullopt);
    EXPECT_EQ(prochaine_cle({}, {}), std::nullopt);
}

TEST(VueDuServeur, liste_les_foliens_sous_la_racine_distante) {
    auto folien = [](std::string chemin) {
        FolienServeur f;
        f.rulva_chemin = std::move(chemin);
        return f;
    };
    // Covers outer slashes, a nested path, the root itself, a path elsewhere and a duplicate. The
    // root and the path elsewhere are left out, and the two "A/B" collapse in the set, which
    // leaves "A/B" and "Réunions".
    std::vector<FolienServeur> liste = {folien("/Mon espace/Foliens/Réunions/"),
                                        folien("Mon espace/Foliens/A/B"), folien("Mon espace/Foliens"),
                                        folien("Ailleurs/X"), folien("Mon espace/Foliens/A/B")};
    EXPECT_EQ(prefixe_distant("/Mon espace/Foliens/"), "Mon espace/Foliens/");
    EXPECT_EQ(chemins_sous_prefixe(liste, prefixe_distant("Mon espace/Foliens")),
              (std::set<std::string>{"A/B", "Réunions"}));
    // An empty remote root matches nothing, rather than treating every notebook on the server as
    // being under it.
    EXPECT_TRUE(chemins_sous_prefixe(liste, prefixe_distant("")).empty());
}

}  // namespace
}  // namespace foliens::journal

namespace foliens::journal {
namespace {

TEST(FusionApresEnvoi, une_relance_pendant_la_passe_n_est_pas_defaite) {
    Journal vivant;
    noter_intention(vivant, IntentionPage{"A/x.md"});
    noter_intention(vivant, IntentionPage{"A/y.md"});
    noter_intention(vivant, IntentionPage{"A/z.md"});
    bloquer_entree(vivant, "page:A/x.md", "refus");
    reporter_entree(vivant, "page:A/z.md", "attente");
    // This copy is the state the pass started from. The merge compares against it to tell the
    // pass's changes from those made meanwhile in the live journal.
    auto avant = vivant.entrees;
    // The pass sends y only; meanwhile the user releases the blocked entries
    // and deletes z's page.
    auto apres = avant;
    std::erase_if(apres, [](const Entree& e) { return e.cle == "page:A/y.md"; });
    for (auto& entree : vivant.entrees) {
        entree.bloquee = false;
        entree.prochain = 0;
    }
    retirer_entree(vivant, "page:A/z.md");
    // Three states are merged. y is gone because the pass sent it, z stays gone because it was
    // removed live, and x keeps its live release because the pass didn't change it. Copying apres
    // over the journal would bring z back and block x again.
    fusionner_journal(vivant, avant_pour_fusion(avant, apres), apres);
    ASSERT_EQ(vivant.entrees.size(), 1u);
    EXPECT_EQ(vivant.entrees[0].cle, "page:A/x.md");
    EXPECT_FALSE(vivant.entrees[0].bloquee);
    EXPECT_EQ(vivant.entrees[0].prochain, 0u);
}

}  // namespace
}  // namespace foliens::journal
