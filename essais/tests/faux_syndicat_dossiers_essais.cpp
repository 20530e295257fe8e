/*
 * Exercises the record store behind the fake server: creation, revisions, the change feed,
 * recordings to classify, grievances and the union's calendar date. Requests go through
 * demander_app with a key or revision where a test needs one, and some records are put straight
 * into the store with ajouter to set the scene. A write to an existing record must quote its
 * current revision, and each accepted change raises that revision by one, so the order of calls
 * within a test matters.
 */
#include <foliens/essais/faux_syndicat.hpp>
#include <foliens/essais/faux_syndicat_dossiers.hpp>

#include "demande_app.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace fe = foliens::essais;
using nlohmann::json;

// The key alone separates a repeat from a new request: all three bodies are identical, yet cle-2
// yields a second record with its own id.
TEST(DossiersFaux, une_creation_repetee_avec_la_meme_cle_rend_la_premiere_reponse) {
    fe::FauxSyndicat faux;
    auto jeton = faux.emettre_jetons().acces;
    auto premiere = fe::demander_app(faux, jeton, {"POST", "mesures", R"({"genre":"suspension"})", "cle-1", {}});
    auto seconde = fe::demander_app(faux, jeton, {"POST", "mesures", R"({"genre":"suspension"})", "cle-1", {}});
    auto autre = fe::demander_app(faux, jeton, {"POST", "mesures", R"({"genre":"suspension"})", "cle-2", {}});
    EXPECT_EQ(premiere.statut, 201);
    EXPECT_EQ(seconde.statut, 201);
    EXPECT_EQ(seconde.corps, premiere.corps);
    EXPECT_NE(autre.corps["id"], premiere.corps["id"]);
    EXPECT_EQ(faux.dossiers().dossiers("mesures").size(), 2u);
}

// Without a key, the id chosen by the client guards against duplicates: the first post answers
// 201, the repeat 200, and one record is held.
TEST(DossiersFaux, un_id_du_client_deja_tenu_ne_cree_rien) {
    fe::FauxSyndicat faux;
    auto jeton = faux.emettre_jetons().acces;
    const std::string corps = R"({"id":"t-1","titre":"Appeler","porteur":42,"accreditation":"a1"})";
    EXPECT_EQ(fe::demander_app(faux, jeton, {"POST", "taches", corps, {}, {}}).statut, 201);
    EXPECT_EQ(fe::demander_app(faux, jeton, {"POST", "taches", corps, {}, {}}).statut, 200);
    ASSERT_EQ(faux.dossiers().dossiers("taches").size(), 1u);
    auto liste = fe::demander_app(faux, jeton, {"GET", "taches?quand=ouvertes&qui=moi&accreditation=a1", "", {}, {}});
    ASSERT_EQ(liste.corps["taches"].size(), 1u);
    // The task was posted with the bare number 42; the list gives back the person's id and name.
    EXPECT_EQ(liste.corps["taches"][0]["porteur"], (json{{"id", 42}, {"nom", "Camille Roy"}}));
    // No date was posted, so the task falls in the undated group and does not count as late below.
    EXPECT_EQ(liste.corps["taches"][0]["groupe"], "sans-date");
    EXPECT_EQ(liste.corps["compte"], (json{{"miennes", 1}, {"retard", 0}, {"ouvertes", 1}, {"sans_porteur", 0}}));
}

TEST(DossiersFaux, une_revision_perimee_est_refusee_avec_le_dossier_courant) {
    fe::FauxSyndicat faux;
    auto jeton = faux.emettre_jetons().acces;
    (void)faux.dossiers().ajouter("griefs", json{{"id", "g 1"}, {"objet", "Horaire"}});
    // The id contains a space, so the path carries it as %20 and the fake must decode it before
    // looking the record up.
    auto lu = fe::demander_app(faux, jeton, {"GET", "griefs/g%201", "", {}, {}});
    ASSERT_EQ(lu.corps["revision"], "1");
    auto change = fe::demander_app(faux, jeton, {"PATCH", "griefs/g%201", R"({"objet":"Paie"})", {}, std::string("1")});
    EXPECT_EQ(change.statut, 200);
    EXPECT_EQ(change.corps["revision"], "2");
    // Revision 1 was current until the previous change made it 2. The conflict reply carries the
    // record as it now stands and its revision, which gives the caller what it needs to retry.
    auto refus = fe::demander_app(faux, jeton, {"PATCH", "griefs/g%201", R"({"objet":"Congé"})", {}, std::string("1")});
    EXPECT_EQ(refus.statut, 409);
    EXPECT_EQ(refus.corps["error"]["code"], "MODIFIE_AILLEURS");
    EXPECT_EQ(refus.corps["error"]["courant"]["objet"], "Paie");
    EXPECT_EQ(refus.corps["error"]["revision"], "2");
    EXPECT_EQ(faux.dossiers().dossiers("griefs")[0]["objet"], "Paie");
}

TEST(DossiersFaux, le_fil_des_changements_donne_les_genres_tenus) {
    fe::FauxSyndicat faux;
    auto jeton = faux.emettre_jetons().acces;
    // With nothing held, the kind is absent from objets altogether, not present as an empty list.
    EXPECT_EQ(fe::demander_app(faux, jeton, {"GET", "changements?types=taches", "", {}, {}}).corps["objets"], json::object());
    (void)faux.dossiers().ajouter("taches", json{{"id", "t1"}, {"titre", "Appeler"}});
    auto page = fe::demander_app(faux, jeton, {"GET", "changements?types=taches", "", {}, {}});
    EXPECT_EQ(page.corps["objets"]["taches"][0]["id"], "t1");
    EXPECT_EQ(page.corps["encore"], false);
}

TEST(DossiersFaux, un_enregistrement_a_classer_se_renomme_et_se_classe_a_sa_revision) {
    fe::FauxSyndicat faux;
    auto jeton = faux.emettre_jetons().acces;
    // Two strings in braces make a JSON array, while the segment's key and value pairs make an
    // object inside an array of one.
    faux.dossiers().ajouter("captations", {{"id", "k1"}, {"accreditation", "a1"}, {"voix", {"Voix 1", "Voix 2"}},
                                           {"segments", {{{"i", 0}, {"voix", "Voix 1"}, {"texte", "Bonjour"}}}}});
    // Belongs to another accreditation, so the list for * has to span both.
    faux.dossiers().ajouter("captations", {{"id", "k2"}, {"accreditation", "a2"}});
    auto liste = fe::demander_app(faux, jeton, {"GET", "captations?etat=a_classer&accreditation=*", "", {}, {}});
    ASSERT_EQ(liste.statut, 200);
    EXPECT_EQ(liste.corps["captations"].size(), 2u);

    // 7 is ahead of the stored revision 1, not behind it: anything other than an exact match is
    // refused.
    auto perime = fe::demander_app(faux, jeton, {"PATCH", "captations/k1/voix", R"({"ancien":"Voix 1","nouveau":"Alex"})", {}, "7"});
    EXPECT_EQ(perime.statut, 409);
    EXPECT_EQ(perime.corps["error"]["code"], "MODIFIE_AILLEURS");
    auto renommee = fe::demander_app(faux, jeton, {"PATCH", "captations/k1/voix", R"({"ancien":"Voix 1","nouveau":"Alex"})", {}, "1"});
    ASSERT_EQ(renommee.statut, 200);
    EXPECT_EQ(renommee.corps["voix"], json({"Alex", "Voix 2"}));
    // Renaming must reach the segments as well as the list of voices, or the transcript would name
    // a voice that no longer exists.
    EXPECT_EQ(renommee.corps["segments"][0]["voix"], "Alex");
    EXPECT_EQ(renommee.corps["revision"], "2");

    const std::string corps = R"({"ouvrir_grief":true,"type":"grief","grief":{"objet":"Horaires"}})";
    // The rename moved the recording to revision 2, so 1 is now stale.
    EXPECT_EQ(fe::demander_app(faux, jeton, {"POST", "captations/k1/classer", corps, {}, "1"}).statut, 409);
    auto classee = fe::demander_app(faux, jeton, {"POST", "captations/k1/classer", corps, {}, "2"});
    ASSERT_EQ(classee.statut, 200);
    EXPECT_EQ(classee.corps["grief"]["objet"], "Horaires");
    EXPECT_FALSE(classee.corps["grief"].contains("delai_de_depot"));
    // One grievance after two attempts: the refused classification left none behind.
    EXPECT_EQ(faux.dossiers().dossiers("griefs").size(), 1u);
    auto reste = fe::demander_app(faux, jeton, {"GET", "captations?etat=a_classer&accreditation=*", "", {}, {}});
    ASSERT_EQ(reste.corps["captations"].size(), 1u);
    EXPECT_EQ(reste.corps["captations"][0]["id"], "k2");
}

// Walks one grievance through revisions 1 (created), 2 (filed) and 3 (step completed), trying
// refused gestures in between. The final revision proves that none of the refusals wrote anything.
TEST(GriefsFaux, un_geste_sur_une_revision_perimee_est_refuse_et_ne_change_rien) {
    fe::FauxSyndicat faux;
    auto jeton = faux.emettre_jetons().acces;
    auto cree = fe::demander_app(faux, jeton, {"POST", "griefs", R"({"objet":"Horaire","accreditation":"a1"})", std::string("k1"), {}});
    ASSERT_EQ(cree.statut, 201);
    // Converting to a string throws if id is missing or not a string, hence the status check just
    // before.
    const std::string id = cree.corps["id"];
    EXPECT_EQ(cree.corps["nom"], "Horaire");
    EXPECT_TRUE(cree.corps["etape_active"].is_null());
    // Filed: the procedure starts with its active step.
    auto depot = fe::demander_app(faux, jeton, {"POST", "griefs/" + id + "/depot-electronique", "{}", {}, std::string("1")});
    ASSERT_EQ(depot.statut, 200);
    EXPECT_EQ(depot.corps["revision"], "2");
    EXPECT_EQ(depot.corps["etape_active"]["etape"], "Première étape");
    auto perime = fe::demander_app(faux, jeton, {"POST", "griefs/" + id + "/geste", R"({"geste":"retirer","raison":"x"})", {}, std::string("1")});
    EXPECT_EQ(perime.statut, 409);
    EXPECT_EQ(perime.corps["error"]["code"], "MODIFIE_AILLEURS");
    // Still open, so the refused withdrawal had no effect.
    EXPECT_EQ(perime.corps["error"]["courant"]["statut"], "open");
    // Leaving the revision out is treated as a conflict, not as permission to overwrite.
    auto sans = fe::demander_app(faux, jeton, {"POST", "griefs/" + id + "/geste", R"({"geste":"retirer","raison":"x"})", {}, {}});
    EXPECT_EQ(sans.statut, 409);
    // Completing the first step also activates the second.
    auto fait = fe::demander_app(faux, jeton, {"POST", "griefs/" + id + "/geste", R"({"geste":"completer","issue":0,"date":"2026-03-02"})", {}, std::string("2")});
    ASSERT_EQ(fait.statut, 200);
    EXPECT_EQ(fait.corps["etapes"][0]["statut"], "done");
    EXPECT_EQ(fait.corps["etapes"][1]["statut"], "active");
    EXPECT_EQ(fait.corps["chronologie"][0]["quoi"], "completer");
    // Sent with the current revision 3, so the 400 comes from the unknown gesture and not from a
    // conflict.
    auto inconnu = fe::demander_app(faux, jeton, {"POST", "griefs/" + id + "/geste", R"({"geste":"effacer"})", {}, std::string("3")});
    EXPECT_EQ(inconnu.statut, 400);
    EXPECT_EQ(faux.dossiers().lire("griefs", id)->value("revision", ""), "3");
}

// A note is posted through the pieces route but is read back under notes, while pieces lists the
// generated form. The form is requested before the record is read, since the read has to show it.
TEST(GriefsFaux, la_fiche_lue_tient_ses_notes_et_le_formulaire_genere) {
    fe::FauxSyndicat faux;
    auto jeton = faux.emettre_jetons().acces;
    (void)faux.dossiers().ajouter("griefs", json{{"id", "g 1"}, {"nom", "Paie"}, {"accreditation", "a1"}});
    auto note = fe::demander_app(faux, jeton, {"POST", "pieces", R"({"cible":{"type":"grief","id":"g 1"},"note":"Vu","titre":"Appel","confidentiel":true})", std::string("n1"), {}});
    ASSERT_EQ(note.statut, 201);
    // Only the status is useful here: a PDF body is not JSON, and demander_app parses without
    // throwing, leaving a discarded value.
    auto pdf = fe::demander_app(faux, jeton, {"GET", "griefs/g%201/formulaire.pdf", "", {}, {}});
    EXPECT_EQ(pdf.statut, 200);
    auto lu = fe::demander_app(faux, jeton, {"GET", "griefs/g%201", "", {}, {}});
    ASSERT_EQ(lu.statut, 200);
    ASSERT_EQ(lu.corps["notes"].size(), 1u);
    EXPECT_EQ(lu.corps["notes"][0]["corps"], "Vu");
    EXPECT_EQ(lu.corps["notes"][0]["confidentielle"], true);
    ASSERT_EQ(lu.corps["pieces"].size(), 1u);
    EXPECT_EQ(lu.corps["pieces"][0]["type"], "grievance_form");
    auto form = fe::demander_app(faux, jeton, {"GET", "griefs/formulaire?accreditation=a2", "", {}, {}});
    // The one grievance held belongs to a1, so the numbering for a2 still begins at 001.
    EXPECT_EQ(form.corps["prochain_numero"], "2026-a2-001");
}

// The fake dates its records on the union's calendar, as the interface does:
// the evening is still today in Montreal when UTC is already tomorrow.
TEST(DossiersFaux, la_date_d_un_instant_est_celle_du_syndicat) {
    using namespace std::chrono;
    // A UTC instant and the calendar day expected for it in Montreal.
    struct Cas {
        sys_seconds instant;
        const char* date;
    };
    // The cases sit on both sides of local midnight, at UTC-5 in winter and UTC-4 in summer, and
    // around the 2026 clock changes of March 8 and November 1. A fixed offset fails: 04:30 UTC on
    // March 9 is 00:30 that day at UTC-4 but would be March 8 at UTC-5, while 04:59 UTC on
    // November 2 is 23:59 on November 1 at UTC-5.
    const Cas cas[] = {
        {sys_days{2026y / December / 18} + 2h + 35min, "2026-12-17"},
        {sys_days{2026y / December / 18} + 5h, "2026-12-18"},
        {sys_days{2027y / January / 1} + 4h + 59min, "2026-12-31"},
        {sys_days{2028y / March / 1} + 4h + 30min, "2028-02-29"},
        {sys_days{2026y / April / 1} + 3h + 30min, "2026-03-31"},
        {sys_days{2026y / March / 8} + 4h + 59min, "2026-03-07"},
        {sys_days{2026y / March / 9} + 4h + 30min, "2026-03-09"},
        {sys_days{2026y / November / 1} + 3h + 59min, "2026-10-31"},
        {sys_days{2026y / November / 1} + 4h + 30min, "2026-11-01"},
        {sys_days{2026y / November / 2} + 4h + 59min, "2026-11-01"},
    };
    // The loop goes on after a mismatch, so the expected date is printed to tell which case
    // failed.
    for (const auto& c : cas) EXPECT_EQ(fe::date_du_syndicat(c.instant), c.date) << "attendu " << c.date;
}
