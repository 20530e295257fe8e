// The plan of a pass: the decision table, the folder rules, the guard and the
// order, as one table of cases over the three views.

#include <gtest/gtest.h>

#include <map>
#include <ostream>

#include <foliens/rulva/plan.hpp>

namespace foliens::rulva {
namespace {

// The cases fill this aggregate by position, so a field inserted in the middle would shift the
// values of the cases below; a new one belongs at the end, with a default. Trailing fields left
// out keep theirs, which is why a case that needs `liens` must first spell out `std::nullopt` and
// an empty `illisibles`.
struct Cas {
    std::string nom;
    std::map<std::string, Base> enregistre;
    Distants distants;
    Locaux locaux;
    // Keyed by path. A path missing here makes the reader fail, and a failed read shows up in
    // `illisibles`; a case that leaves both empty therefore also checks that the plan was reached
    // without reading the file.
    std::map<std::string, std::string> contenus;  // what the fingerprint reader finds
    bool autoriser = false;
    std::vector<std::string> attendu;              // "Genre chemin[ etag]"; or the error
    std::optional<ErreurRulva> erreur;
    std::vector<std::string> illisibles;  // the plan's lines for files left unread
    Liens liens;
};
// GoogleTest finds this by argument-dependent lookup and prints a failing case by its name instead
// of its raw bytes.
void PrintTo(const Cas& c, std::ostream* os) { *os << c.nom; }

// The size and fingerprint come from the same text, and the default time equals that of `l`. So
// `fichier("e1", "un")` records 2 bytes at time 10: `l("a.txt", 2)` looks untouched beside it,
// `l("a.txt", 5)` does not.
Base fichier(std::string etag, std::string contenu, std::int64_t temps = 10) {
    return Base{false, std::move(etag), "7", empreinte(contenu), contenu.size(), temps};
}
Base dossier(std::string etag = "ed") { return Base{true, std::move(etag), "", "", 0, 0}; }
// The etag is what tells versions apart: against a record made with "e1", "e1" is an unchanged
// cloud file and "e2" a changed one.
EntreeDistante d(std::string chemin, std::string etag, bool est_dossier = false) {
    return EntreeDistante{std::move(chemin), std::move(etag), "7", "", 0, est_dossier};
}
EntreeLocale l(std::string chemin, std::uint64_t taille, std::int64_t temps = 10, bool est_dossier = false) {
    return EntreeLocale{std::move(chemin), taille, temps, est_dossier};
}
// Indexes a view by each entry's own path, so key and entry cannot disagree; a path given twice
// keeps its first entry. T is deduced from the braced list, which an empty list does not allow:
// empty views are written `{}` without this call.
template <class T>
std::map<std::string, T> carte(std::initializer_list<T> liste) {
    std::map<std::string, T> m;
    for (const auto& e : liste) m.emplace(e.chemin, e);
    return m;
}

// Each name becomes part of a GoogleTest test name, so it must be unique and hold only ASCII
// letters, digits and underscores.
std::vector<Cas> cas() {
    std::vector<Cas> t;
    // The file table, row by row.
    t.push_back({"neuf_des_deux_cotes_donne_un_conflit", {}, carte({d("a.txt", "e1")}), carte({l("a.txt", 1)}), {},
                 false, {"Conflit a.txt"}});
    t.push_back({"neuf_en_local_est_envoye_sans_etiquette", {}, {}, carte({l("a.txt", 1)}), {}, false,
                 {"Envoyer a.txt"}});
    t.push_back({"neuf_dans_le_nuage_est_telecharge", {}, carte({d("a.txt", "e1")}), {}, {}, false,
                 {"Telecharger a.txt"}});
    // Both sides moved away from the record: the etag went from e1 to e2, the size from 2 to 5,
    // and the bytes read, "autre", do not have the fingerprint of "un".
    t.push_back({"change_des_deux_cotes_donne_un_conflit", {{"a.txt", fichier("e1", "un")}},
                 carte({d("a.txt", "e2")}), carte({l("a.txt", 5)}), {{"a.txt", "autre"}}, false, {"Conflit a.txt"}});
    // The upload carries e1, the version on which the record and the cloud agree; the uploads of
    // files absent from the cloud expect no etag.
    t.push_back({"change_en_local_seulement_est_envoye_sur_sa_version", {{"a.txt", fichier("e1", "un")}},
                 carte({d("a.txt", "e1")}), carte({l("a.txt", 5)}), {{"a.txt", "autre"}}, false,
                 {"Envoyer a.txt e1"}});
    t.push_back({"change_dans_le_nuage_seulement_est_telecharge", {{"a.txt", fichier("e1", "un")}},
                 carte({d("a.txt", "e2")}), carte({l("a.txt", 2)}), {}, false, {"Telecharger a.txt"}});
    // Size 2 and time 10 match the record and no contents are supplied, so a read of this file
    // would fail the case through `illisibles`.
    t.push_back({"rien_de_change_ne_donne_rien", {{"a.txt", fichier("e1", "un")}}, carte({d("a.txt", "e1")}),
                 carte({l("a.txt", 2)}), {}, false, {}});
    // An edit wins over a deletion. With nothing left in the cloud, the upload names no version.
    t.push_back({"efface_du_nuage_et_change_en_local_est_renvoye", {{"a.txt", fichier("e1", "un")}}, {},
                 carte({l("a.txt", 5)}), {{"a.txt", "autre"}}, false, {"Envoyer a.txt"}});
    t.push_back({"efface_du_nuage_sans_changement_local_est_efface_ici", {{"a.txt", fichier("e1", "un")}}, {},
                 carte({l("a.txt", 2)}), {}, false, {"SupprimerLocal a.txt"}});
    t.push_back({"efface_ici_et_change_dans_le_nuage_revient", {{"a.txt", fichier("e1", "un")}},
                 carte({d("a.txt", "e2")}), {}, {}, false, {"Telecharger a.txt"}});
    t.push_back({"efface_ici_sans_changement_distant_est_efface_la_bas", {{"a.txt", fichier("e1", "un")}},
                 carte({d("a.txt", "e1")}), {}, {}, false, {"SupprimerDistant a.txt"}});
    // The expected lines follow the byte order of the map's keys, where "F" (0x46) comes before
    // "a" (0x61).
    t.push_back({"parti_des_deux_cotes_est_oublie", {{"a.txt", fichier("e1", "un")}, {"F", dossier()}}, {}, {}, {},
                 false, {"Oublier F", "Oublier a.txt"}});
    // Kinds that disagree, fingerprints.
    // A file on one side and a folder on the other: the unchanged side gives
    // way; both changed, the cloud keeps the name and the local entry, with
    // what it holds, is set aside.
    t.push_back({"dossier_la_bas_et_fichier_intact_ici_le_fichier_cede", {{"x", fichier("e1", "un")}},
                 carte({d("x", "e9", true), d("x/n.txt", "e3")}), carte({l("x", 2)}), {}, false,
                 {"SupprimerLocal x", "CreerDossierLocal x", "Telecharger x/n.txt"}});
    t.push_back({"dossier_la_bas_et_fichier_ici_sans_accord_le_fichier_est_ecarte", {}, carte({d("x", "e9", true)}),
                 carte({l("x", 2)}), {}, false, {"Ecarter x", "CreerDossierLocal x"}});
    // Etag e1 still matches the record, so the cloud file goes first and frees the name x for the
    // folder that x/n.txt needs.
    t.push_back({"fichier_intact_la_bas_et_dossier_ici_le_fichier_distant_cede", {{"x", fichier("e1", "un")}},
                 carte({d("x", "e1")}), carte({l("x", 0, 0, true), l("x/n.txt", 1)}), {}, false,
                 {"SupprimerDistant x", "Envoyer x/n.txt"}});
    // x/n.txt and x/s get no action of their own: they leave with x when it is set aside, and an
    // upload of either would clash with the file coming down under that name.
    t.push_back({"fichier_change_la_bas_et_dossier_ici_le_dossier_est_ecarte_avec_son_contenu",
                 {{"x", fichier("e1", "un")}}, carte({d("x", "e2")}),
                 carte({l("x", 0, 0, true), l("x/n.txt", 1), l("x/s", 0, 0, true)}), {}, false,
                 {"Ecarter x", "Telecharger x"}});
    // x/a.txt is unchanged, so nothing here is worth keeping. The child goes, then the folder, and
    // only then can the file x be downloaded under that name.
    t.push_back({"fichier_la_bas_et_dossier_intact_ici_le_dossier_cede",
                 {{"x", dossier()}, {"x/a.txt", fichier("e1", "un")}}, carte({d("x", "e2")}),
                 carte({l("x", 0, 0, true), l("x/a.txt", 2)}), {}, false,
                 {"SupprimerLocal x/a.txt", "SupprimerDossierLocal x", "Telecharger x"}});
    // Time 99 against the recorded 10 calls for a read; the bytes are still "un", so the
    // fingerprint settles that nothing changed.
    t.push_back({"fichier_touche_aux_memes_octets_ne_donne_rien", {{"a.txt", fichier("e1", "un")}},
                 carte({d("a.txt", "e1")}), carte({l("a.txt", 2, 99)}), {{"a.txt", "un"}}, false, {}});
    // Size 2 and time 10 both match, so only reading the file can tell "uN" from "un". The .txt
    // files with the same match are left unread.
    t.push_back({"page_de_meme_taille_et_meme_heure_est_relue", {{"p.md", fichier("e1", "un")}},
                 carte({d("p.md", "e1")}), carte({l("p.md", 2)}), {{"p.md", "uN"}}, false, {"Envoyer p.md e1"}});
    {
        // Size, time and bytes all agree with this record; the cleared fingerprint alone must make
        // the file count as changed.
        Base vide = fichier("e1", "un");
        vide.empreinte.clear();
        t.push_back({"empreinte_vide_compte_toujours_comme_changee", {{"a.txt", vide}}, carte({d("a.txt", "e1")}),
                     carte({l("a.txt", 2)}), {{"a.txt", "un"}}, false, {"Envoyer a.txt e1"}});
    }
    // Folders.
    t.push_back({"dossier_efface_ici_avec_une_page_changee_la_bas_revient",
                 {{"A", dossier()}, {"A/x.md", fichier("e1", "un")}}, carte({d("A", "ed2", true), d("A/x.md", "e2")}),
                 {}, {}, false, {"CreerDossierLocal A", "Telecharger A/x.md"}});
    // A is new in the cloud, C new here. B was deleted here; D and F were deleted in the cloud. E
    // was deleted there too, but its edited n.txt brings it back, and G is present in all three
    // views. Creations come before the upload, which needs E to exist; removals come last, in
    // reverse path order on the local side (F, then D).
    t.push_back({"regles_des_dossiers",
                 {{"B", dossier()}, {"D", dossier()}, {"E", dossier()}, {"E/n.txt", fichier("e1", "un")}, {"F", dossier()},
                  {"G", dossier()}},
                 carte({d("A", "1", true), d("B", "1", true), d("G", "1", true)}),
                 carte({l("C", 0, 0, true), l("D", 0, 0, true), l("E", 0, 0, true), l("E/n.txt", 5), l("F", 0, 0, true),
                        l("G", 0, 0, true)}),
                 {{"E/n.txt", "autre"}}, false,
                 {"CreerDossierLocal A", "CreerDossierDistant C", "CreerDossierDistant E", "NoterDossier G",
                  "Envoyer E/n.txt", "SupprimerDossierLocal F", "SupprimerDossierLocal D",
                  "SupprimerDossierDistant B"}});
    // A space (0x20) sorts before "/" (0x2F), so "A b.txt" stands between "A" and "A/x.txt" in the
    // maps. A search for A's contents that stopped at the first key not starting with "A/" would
    // find A empty and delete it, along with the new x.txt.
    t.push_back({"un_voisin_au_nom_plus_court_ne_cache_pas_ce_qui_est_dessous",
                 {{"A", dossier()}, {"A b.txt", fichier("e1", "un")}},
                 carte({d("A b.txt", "e1")}), carte({l("A", 0, 0, true), l("A b.txt", 2), l("A/x.txt", 1)}), {}, false,
                 {"CreerDossierDistant A", "Envoyer A/x.txt"}});
    // Plain path order puts a parent before its children, which suits creations; removals need the
    // reverse, A/B before A, so that a folder is emptied before it goes.
    t.push_back({"retraits_enfants_d_abord_creations_parents_d_abord",
                 {{"A", dossier()}, {"A/B", dossier()}},
                 carte({d("N", "1", true), d("N/M", "1", true)}), carte({l("A", 0, 0, true), l("A/B", 0, 0, true)}),
                 {}, false,
                 {"CreerDossierLocal N", "CreerDossierLocal N/M", "SupprimerDossierLocal A/B", "SupprimerDossierLocal A"}});
    // The folder's etag is "ed" in the record and in the cloud alike, yet NoterDossier is still
    // expected; the unchanged file inside gives no line.
    t.push_back({"rien_de_change_ne_note_que_les_dossiers", {{"A", dossier()}, {"A/a.txt", fichier("e1", "un")}},
                 carte({d("A", "ed", true), d("A/a.txt", "e1")}), carte({l("A", 0, 0, true), l("A/a.txt", 2)}), {}, false,
                 {"NoterDossier A"}});
    // The guard: n deletions among r recorded files.
    auto garde = [&](std::string nom, int n, int r, bool autoriser, bool echoue) {
        // Builds r files recorded and present here, the first n of them missing from the cloud,
        // which makes each of those n a local deletion.
        Cas c{std::move(nom), {}, {}, {}, {}, autoriser, {}};
        for (int i = 0; i < r; ++i) {
            // Starting at 100 keeps the numbers at three digits, so the maps' byte order is also
            // the order in which the expected lines are pushed.
            const std::string p = "f" + std::to_string(100 + i) + ".txt";
            c.enregistre.emplace(p, fichier("e1", "un"));
            c.locaux.emplace(p, l(p, 2));
            if (i >= n) c.distants.emplace(p, d(p, "e1"));
            else c.attendu.push_back("SupprimerLocal " + p);
        }
        // A refused plan is an error as a whole: no part of its actions is expected.
        if (echoue) {
            c.attendu.clear();
            c.erreur = ErreurRulva::suppression_massive(static_cast<std::uint64_t>(n), 0);
        }
        t.push_back(std::move(c));
    };
    // Ten deletions pass even when they are all the recorded files. With eleven, the share counts:
    // 11 of 33 is exactly a third and passes, 11 of 32 is just over and is stopped, unless the
    // context allows it.
    garde("dix_suppressions_passent_toujours", 10, 10, false, false);
    garde("onze_sur_trente_trois_passent", 11, 33, false, false);
    garde("onze_sur_trente_deux_sont_arretees", 11, 32, false, true);
    garde("onze_sur_trente_deux_autorisees_passent", 11, 32, true, false);
    // An unreadable file is left as it is on both sides, named, and the rest planned.
    auto refus = [](const std::string& p) {
        // Must repeat the folder, path and error code used by the reader in the test below, since
        // the lines are compared as whole strings.
        return p + " : " + afficher(ErreurRulva::local("/dossier/" + p, std::make_error_code(std::errc::permission_denied)));
    };
    // a.md and b.md have size 9 against 2 recorded and no contents, so whether they really changed
    // cannot be known. a.md is also gone from the cloud, where a wrong guess would delete it here.
    t.push_back({"fichier_illisible_reste_tel_quel_et_le_reste_suit",
                 {{"a.md", fichier("e1", "un")}, {"b.md", fichier("e1", "un")}, {"c.md", fichier("e1", "un")}},
                 carte({d("b.md", "e1"), d("c.md", "e2")}), carte({l("a.md", 9), l("b.md", 9), l("c.md", 2)}),
                 {{"c.md", "un"}}, false, {"Telecharger c.md"}, std::nullopt, {refus("a.md"), refus("b.md")}});
    // A local link and what lies below it get no action, whatever the other views hold.
    t.push_back({"un_lien_local_et_ce_qui_est_dessous_sont_laisses",
                 {{"rep", dossier()}, {"rep/a.txt", fichier("e1", "un")}, {"f", fichier("e1", "un")}},
                 carte({d("rep", "ed", true), d("rep/a.txt", "e2"), d("rep/b.txt", "e1"), d("rep-x.txt", "e1"),
                        d("f", "e1")}),
                 {}, {}, false, {"Telecharger rep-x.txt"}, std::nullopt, {},
                 Liens{"rep", "f"}});
    return t;
}

class Plan : public testing::TestWithParam<Cas> {};

// Runs one case through the planner. The views come from the case and the reader answers from
// `contenus`, so the folder "/dossier" does not have to exist.
TEST_P(Plan, donne_les_actions_dans_l_ordre) {
    const Cas& c = GetParam();
    ContexteSynchro contexte;
    contexte.dossier = "/dossier";
    contexte.autoriser_suppressions = c.autoriser;
    Etat etat;
    etat.entrees = c.enregistre;
    LecteurLocal lire = [&](const EntreeLocale& e) -> ResultatRulva<std::string> {
        auto trouve = c.contenus.find(e.chemin);
        if (trouve == c.contenus.end())
            return std::unexpected(
                ErreurRulva::local("/dossier/" + e.chemin, std::make_error_code(std::errc::permission_denied)));
        return trouve->second;
    };
    auto plan = planifier_synchro(contexte, etat, c.distants, c.locaux, lire, c.liens);
    // An expected refusal ends the test here, since there is no plan to look into.
    if (c.erreur) {
        ASSERT_FALSE(plan);
        EXPECT_EQ(plan.error(), *c.erreur);
        return;
    }
    // Must stop the test on failure, as the lines below dereference the plan. The message is
    // evaluated only then, when `error()` holds a value.
    ASSERT_TRUE(plan) << afficher(plan.error());
    std::vector<std::string> vus;
    for (const auto& a : plan->actions)
        vus.push_back(std::string(nom_genre(a.genre)) + " " + a.chemin + (a.etag ? " " + *a.etag : ""));
    // Comparing whole vectors checks the order and the number of actions, not just their presence.
    EXPECT_EQ(vus, c.attendu);
    EXPECT_EQ(plan->illisibles, c.illisibles);
}

INSTANTIATE_TEST_SUITE_P(Cas, Plan, testing::ValuesIn(cas()),
                         [](const testing::TestParamInfo<Cas>& i) { return i.param.nom; });

TEST(CheminLocal, ne_sort_jamais_du_dossier) {
    EXPECT_EQ(chemin_local("/d", "a/b.md"), std::filesystem::path("/d/a/b.md"));
    // The segments "..", ".", "y\z" and "C:" are dropped rather than resolved or refused; x and b
    // remain, giving /d/x/b.
    EXPECT_EQ(chemin_local("/d", "../x/./y\\z/C:/b"), std::filesystem::path("/d/x/b"));
    // An empty path gives the folder itself, with no trailing separator.
    EXPECT_EQ(chemin_local("/d", ""), std::filesystem::path("/d"));
}

}  // namespace
}  // namespace foliens::rulva
