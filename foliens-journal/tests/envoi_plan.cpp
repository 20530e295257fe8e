// Planning one request from one journal intention.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include <foliens/essais/dossier_temporaire.hpp>
#include <foliens/format/en_tete.hpp>
#include <foliens/journal/envoi_plan.hpp>

namespace foliens::journal {
namespace {

namespace fs = std::filesystem;

// Checks how preparer_envoi turns one journal intention into either a request plan or a typed
// failure. SetUp lays out a notebook on disk and an index that knows only some of its folders, and
// planifier joins the two with a remote root. The main test is a table of intentions and exact
// results. The others vary one condition: no index, a position at its maximum, the serialized
// request, and a root directory held open across several plans.
constexpr const char* ID_FOLIEN = "00000000-0000-4000-8000-000000000001";
constexpr const char* ID_SECTION = "00000000-0000-4000-8000-000000000002";
constexpr const char* ID_GROUPE_PLAN = "00000000-0000-4000-8000-000000000003";
constexpr const char* ID_PAGE_PLAN = "00000000-0000-4000-8000-000000000004";
constexpr const char* ID_ANNEXE = "00000000-0000-4000-8000-000000000005";
constexpr const char* ID_NEUF = "00000000-0000-4000-8000-000000000006";
constexpr const char* ID_PROFOND = "00000000-0000-4000-8000-000000000007";

class Planification : public ::testing::Test {
protected:
    void SetUp() override {
        // Vrac and Nouvelle exist on disk but not in the index, which gives the tests one unknown
        // section for a page and one new folder to create.
        for (auto dossier : {"Réunions/Comités/Ordre du jour/Annexe", "Réunions/Régions/Nord",
                             "Réunions/Vrac", "Réunions/Nouvelle"})
            fs::create_directories(racine / dossier);
        // A page's subpages live in a folder with the page's name, so "Ordre du jour.md" is the
        // parent of what is in "Ordre du jour/". The "+7" is accepted and read as 7.
        page("Réunions/Comités/Ordre du jour.md", "---\nid: " + std::string(ID_PAGE_PLAN) +
                                                      "\ntitre: \"Ordre du jour\"\nposition: +7\n---\n\nx");
        // "12a" isn't a whole number, so the plan expects position 0, not 12. The header has no
        // title either, and the expected title is empty.
        page("Réunions/Comités/Ordre du jour/Annexe.md",
             "---\nid: " + std::string(ID_ANNEXE) + "\nposition: 12a\n---\n\n");
        // Two levels below "Ordre du jour", this page checks that the parent is the nearest page,
        // Annexe, while the section remains Comités.
        page("Réunions/Comités/Ordre du jour/Annexe/Profond.md",
             "---\nid: " + std::string(ID_PROFOND) + "\n---\n\n");
        page("Réunions/Comités/Sans.md", "pas d'en-tête");
        page("Réunions/Vrac/Note.md", "---\nid: " + std::string(ID_NEUF) + "\n---\n\n");
        page("Réunions/Comités/_pièces/plan.pdf", "%PDF");

        Arbre arbre;
        arbre.folien.id = ID_FOLIEN;
        arbre.folien.rulva_chemin = "Mon espace/Foliens/Réunions";
        SectionServeur section;
        section.id = ID_SECTION;
        // The outer slashes are deliberate: pages under Comités must still find this section,
        // although the paths in the expected plans have no leading slash.
        section.rulva_chemin = "/Mon espace/Foliens/Réunions/Comités/";
        section.position = 3;
        GroupeServeur groupe;
        groupe.id = ID_GROUPE_PLAN;
        groupe.rulva_chemin = "Mon espace/Foliens/Réunions/Régions";
        // Groups and sections at the same level share one order. With the section at 3 and this
        // group at 7, the next new folder at the top takes 8.
        groupe.position = 7;
        SectionServeur sous_groupe;
        sous_groupe.id = "00000000-0000-4000-8000-000000000009";
        // Places this section inside Régions by id. Its position 0 doesn't count at the top level,
        // but it makes the next folder inside Régions take position 1.
        sous_groupe.groupe_id = ID_GROUPE_PLAN;
        sous_groupe.position = 0;
        arbre.sections = {section, sous_groupe};
        arbre.groupes = {groupe};
        index = ouvrir_index(arbre, base);
    }

    void page(const std::string& chemin, const std::string& texte) {
        // Creates missing parent folders first, so a test can write a file such as the one under
        // _pièces without listing its folder in SetUp.
        fs::create_directories((racine / chemin).parent_path());
        std::ofstream(racine / chemin, std::ios::binary) << texte;
    }

    std::expected<PlanEnvoi, EchecPlan> planifier(const Intention& intention, bool avec_index = true) {
        // A null index stands for a notebook whose index hasn't been read, which is different from
        // an index that lacks the folder.
        return preparer_envoi(intention, racine.chemin(), avec_index ? &index : nullptr, base);
    }

    essais::DossierTemporaire racine;
    // The leading and trailing slashes are part of the test: expected remote paths start with "Mon
    // espace/" and have a single slash before the notebook's name.
    std::string base = "/Mon espace/Foliens/";
    IndexFolien index;
};

TEST_F(Planification, donne_la_requete_ou_l_echec_de_chaque_intention) {
    using G = EchecPlan::Genre;
    struct Cas {
        Intention intention;
        // Holds either the exact plan or the exact failure, so a case that fails for the wrong
        // reason or names the wrong folder doesn't pass.
        std::variant<PlanEnvoi, EchecPlan> attendu;
    };
    // A file or folder absent from disk gives RienAEnvoyer, even when its parent is unknown too,
    // as for Vrac/Annexe. Failures about an unknown section or parent name the folder concerned. A
    // folder already in the index keeps its position, 3 for Comités, while Nord gets 0 + 1 = 1 and
    // Nouvelle gets 7 + 1 = 8. A folder deletion whose kind is "autre" is planned under
    // "sections".
    const std::vector<Cas> cas = {
        {IntentionPage{"Réunions/Comités/Ordre du jour.md"},
         PlanEnvoi{ID_PAGE_PLAN, CorpsPage{ID_SECTION, std::nullopt, "Ordre du jour", 7,
                                      "Mon espace/Foliens/Réunions/Comités/Ordre du jour.md"}}},
        {IntentionPage{"Réunions/Comités/Ordre du jour/Annexe.md"},
         PlanEnvoi{ID_ANNEXE, CorpsPage{ID_SECTION, ID_PAGE_PLAN, "", 0,
                                        "Mon espace/Foliens/Réunions/Comités/Ordre du jour/Annexe.md"}}},
        {IntentionPage{"Réunions/Comités/Ordre du jour/Annexe/Profond.md"},
         PlanEnvoi{ID_PROFOND,
                   CorpsPage{ID_SECTION, ID_ANNEXE, "", 0,
                             "Mon espace/Foliens/Réunions/Comités/Ordre du jour/Annexe/Profond.md"}}},
        {IntentionPage{"Réunions/Comités/Parti.md"}, EchecPlan{G::RienAEnvoyer, ""}},
        {IntentionPage{"Réunions/Comités/Sans.md"}, EchecPlan{G::SansEnTete, ""}},
        {IntentionPage{"Réunions/Vrac/Note.md"}, EchecPlan{G::SectionInconnue, "Réunions/Vrac"}},
        {IntentionPage{"Réunions/Comités/Ordre du jour/Annexe/Profond/Plus.md"},
         EchecPlan{G::RienAEnvoyer, ""}},
        {IntentionPage{"../dehors.md"}, EchecPlan{G::RienAEnvoyer, ""}},
        {IntentionPiece{"Réunions/Comités/_pièces/plan.pdf", "Réunions/Comités/Ordre du jour.md", ID_NEUF},
         PlanEnvoi{ID_NEUF, CorpsPiece{ID_PAGE_PLAN, "plan.pdf",
                                       "Mon espace/Foliens/Réunions/Comités/_pièces/plan.pdf"}}},
        {IntentionPiece{"Réunions/Comités/_pièces/parti.pdf", "Réunions/Comités/Ordre du jour.md", ID_NEUF},
         EchecPlan{G::RienAEnvoyer, ""}},
        {IntentionSuppressionPage{ID_PAGE_PLAN, "Réunions/x.md"}, PlanEnvoi{ID_PAGE_PLAN, Suppression{"pages"}}},
        {IntentionSuppressionDossier{"groupes", ID_GROUPE_PLAN, "Réunions/Régions"},
         PlanEnvoi{ID_GROUPE_PLAN, Suppression{"groupes"}}},
        {IntentionSuppressionDossier{"autre", ID_GROUPE_PLAN, "Réunions/Régions"},
         PlanEnvoi{ID_GROUPE_PLAN, Suppression{"sections"}}},
        {IntentionFolien{"Réunions", ID_FOLIEN},
         PlanEnvoi{ID_FOLIEN, CorpsFolien{"Réunions", "Mon espace/Foliens/Réunions"}}},
        {IntentionFolien{"Absent", ID_FOLIEN}, EchecPlan{G::RienAEnvoyer, ""}},
        {IntentionGroupe{"Réunions/Régions", ID_GROUPE_PLAN},
         PlanEnvoi{ID_GROUPE_PLAN, CorpsGroupe{ID_FOLIEN, std::nullopt, "Régions", 7,
                                          "Mon espace/Foliens/Réunions/Régions"}}},
        {IntentionGroupe{"Réunions/Régions/Nord", ID_NEUF},
         PlanEnvoi{ID_NEUF, CorpsGroupe{ID_FOLIEN, ID_GROUPE_PLAN, "Nord", 1,
                                        "Mon espace/Foliens/Réunions/Régions/Nord"}}},
        {IntentionSection{"Réunions/Vrac/Annexe", ID_NEUF}, EchecPlan{G::RienAEnvoyer, ""}},
        {IntentionSection{"Réunions/Comités/Ordre du jour/Annexe", ID_NEUF},
         EchecPlan{G::ParentInconnu, "Réunions/Comités/Ordre du jour"}},
        {IntentionSection{"Réunions/Nouvelle", ID_NEUF},
         PlanEnvoi{ID_NEUF, CorpsSection{ID_FOLIEN, std::nullopt, "Nouvelle", 8,
                                         "Mon espace/Foliens/Réunions/Nouvelle"}}},
        {IntentionSection{"Réunions/Comités", ID_SECTION},
         PlanEnvoi{ID_SECTION, CorpsSection{ID_FOLIEN, std::nullopt, "Comités", 3,
                                            "Mon espace/Foliens/Réunions/Comités"}}},
    };
    for (const auto& [intention, attendu] : cas) {
        auto plan = planifier(intention);
        // Names the failing case by its journal key, since the loop would otherwise report the
        // same line for each case.
        SCOPED_TRACE(cle_intention(intention));
        if (std::holds_alternative<PlanEnvoi>(attendu)) {
            ASSERT_TRUE(plan) << static_cast<int>(plan.error().genre) << " " << plan.error().dossier;
            EXPECT_EQ(*plan, std::get<PlanEnvoi>(attendu));
        } else {
            ASSERT_FALSE(plan);
            EXPECT_EQ(plan.error(), std::get<EchecPlan>(attendu));
        }
    }
}

TEST_F(Planification, sans_index_seuls_le_folien_et_les_pieces_se_planifient) {
    // Parti.md doesn't exist, yet the answer is IndexNonLu and not RienAEnvoyer: a missing index
    // is reported before the file is looked at. Otherwise the intention could be dropped instead
    // of waiting.
    EXPECT_EQ(planifier(IntentionPage{"Réunions/Comités/Parti.md"}, false).error().genre,
              EchecPlan::Genre::IndexNonLu);
    EXPECT_EQ(planifier(IntentionGroupe{"Réunions/Régions", ID_GROUPE_PLAN}, false).error().genre,
              EchecPlan::Genre::IndexNonLu);
    EXPECT_TRUE(planifier(IntentionFolien{"Réunions", ID_FOLIEN}, false));
    // An attachment needs its page's id, which comes from the header of the page file on disk, so
    // no index is required.
    EXPECT_TRUE(planifier(IntentionPiece{"Réunions/Comités/_pièces/plan.pdf",
                                         "Réunions/Comités/Ordre du jour.md", ID_NEUF},
                          false));
}

TEST_F(Planification, la_position_d_un_nouveau_dossier_sature_au_lieu_de_revenir_a_zero) {
    // The largest 32-bit value. Adding 1 would wrap to 0 and put the new folder first, so the next
    // position stays at the maximum.
    index.arbre.groupes[0].position = 4294967295u;
    auto plan = planifier(IntentionSection{"Réunions/Nouvelle", ID_NEUF});
    ASSERT_TRUE(plan);
    EXPECT_EQ(std::get<CorpsSection>(plan->genre).position, 4294967295u);
}

TEST_F(Planification, les_corps_sortent_avec_leurs_cles_triees_et_les_nuls_ecrits) {
    auto plan = planifier(IntentionPage{"Réunions/Comités/Ordre du jour.md"});
    ASSERT_TRUE(plan);
    EXPECT_EQ(methode(*plan), "PUT");
    EXPECT_EQ(chemin_requete(*plan), std::string("pages/") + ID_PAGE_PLAN);
    // The comparison is on the exact text: keys in alphabetical order, no spaces, and parent_id
    // written as null instead of being left out.
    EXPECT_EQ(*corps_requete(*plan),
              std::string(R"({"parent_id":null,"position":7,"rulva_chemin":"Mon espace/Foliens/Réunions/Comités/Ordre du jour.md","section_id":")") +
                  ID_SECTION + R"(","titre":"Ordre du jour"})");
    auto section = planifier(IntentionSection{"Réunions/Nouvelle", ID_NEUF});
    EXPECT_EQ(*corps_requete(*section),
              std::string(R"({"folien_id":")") + ID_FOLIEN +
                  R"(","groupe_id":null,"nom":"Nouvelle","position":8,"rulva_chemin":"Mon espace/Foliens/Réunions/Nouvelle"})");
    // "x" matches no file and no notebook in the index. The deletion is still planned, because the
    // id is enough once the page is gone from disk.
    auto suppression = planifier(IntentionSuppressionPage{ID_PAGE_PLAN, "x"});
    EXPECT_EQ(methode(*suppression), "DELETE");
    // A DELETE has no body at all, which is not the same as an empty JSON object.
    EXPECT_FALSE(corps_requete(*suppression));
}

TEST_F(Planification, sous_la_racine_ouverte_une_fois_seules_les_pages_ordinaires_se_lisent) {
    // One root held open for every case, as a pass holds it: what leaves the
    // root, what is not a regular file and what passes the size limit are
    // refused as through the root's path, and a page after them still reads.
    essais::DossierTemporaire dehors;
    // The outside page has a valid header, so a refusal through the link can't be put down to its
    // content.
    std::ofstream(dehors / "Dehors.md") << "---\nid: " << ID_NEUF << "\n---\n";
    fs::create_symlink(dehors / "Dehors.md", racine / "Réunions/Comités/Lien.md");
    // Opening a FIFO for reading normally blocks until a writer appears. None does here, so a
    // reader that opened it that way would hang the test.
    ASSERT_EQ(::mkfifo((racine / "Réunions/Comités/Tube.md").c_str(), 0600), 0);
    page("Réunions/Comités/Enorme.md", "---\nid: " + std::string(ID_NEUF) + "\n---\n");
    // Extends a page with a valid header to one byte past the limit, so its size alone explains
    // the refusal.
    fs::resize_file(racine / "Réunions/Comités/Enorme.md", format::taille_max_page + 1);
    // A folder whose name ends in .md checks that the type of the file decides, not its extension.
    fs::create_directories(racine / "Réunions/Comités/Dossier.md");
    const format::RacineOuverte ouverte(racine.chemin());
    const std::vector<std::string> refusees = {
        "Réunions/Comités/Lien.md", "Réunions/Comités/Tube.md", "Réunions/Comités/Enorme.md",
        "Réunions/Comités/Dossier.md", "Réunions/Comités/Absente.md",
        "Réunions/Comités/../../" + dehors.chemin().filename().string() + "/Dehors.md"};
    for (const auto& chemin : refusees) {
        SCOPED_TRACE(chemin);
        const auto plan = preparer_envoi(IntentionPage{chemin}, ouverte, &index, base);
        ASSERT_FALSE(plan);
        EXPECT_EQ(plan.error().genre, EchecPlan::Genre::RienAEnvoyer);
        // Plans the same intention through the root's path and expects an equal result, so the two
        // overloads can't drift apart on these refusals.
        EXPECT_EQ(plan, planifier(IntentionPage{chemin}));
    }
    // Uses the same open root after the refusals, so a reader that changed or closed it while
    // refusing a page would fail here.
    const auto plan = preparer_envoi(IntentionPage{"Réunions/Comités/Ordre du jour.md"}, ouverte, &index, base);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->id, ID_PAGE_PLAN);
}

TEST(PremierSegment, donne_le_nom_du_folien) {
    EXPECT_EQ(premier_segment("Réunions/Comités/Ordre du jour.md"), "Réunions");
    EXPECT_EQ(premier_segment("Réunions"), "Réunions");
    // The segment before a leading slash is empty, so the path must be relative to the root for
    // the notebook's name to be found.
    EXPECT_EQ(premier_segment("/Réunions"), "");
}

}  // namespace
}  // namespace foliens::journal
