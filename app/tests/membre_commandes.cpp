// Members and votes through the dispatcher, against the fake union server and
// the fake vote server: member sign-in, the whole vote road with exact
// bodies, headers and receipt, the session's transitions, the lost deposit
// answer, invitations by link, and the account switch.

#include <foliens/api/appareil.hpp>
#include <foliens/api/client.hpp>
#include <foliens/api/coffre.hpp>
#include <foliens/api/compte.hpp>
#include <foliens/api/http.hpp>
#include <foliens/api/membre.hpp>
#include <foliens/app/commandes.hpp>
#include <foliens/app/etats.hpp>
#include <foliens/app/familles.hpp>
#include <foliens/app/membre.hpp>
#include <foliens/commun/hachage.hpp>
#include <foliens/commun/ids.hpp>
#include <foliens/essais/faux_syndicat.hpp>
#include <foliens/essais/faux_vote.hpp>

#include <gtest/gtest.h>

#include "outils.hpp"

namespace foliens::app::essais_app {
namespace {

using nlohmann::json;

// Already in canonical form, lower case and without braces, and it contains hexadecimal letters,
// so that upper-casing it in the first test really changes the text.
constexpr std::string_view ELECTEUR = "6f1c9a2e-7b4d-4e8f-9a0b-1c2d3e4f5a6b";

// One application wired to both fakes. The test shares the two state objects with the application,
// so it can read the stored tokens and the vote session directly instead of inferring them from
// answers. The dispatcher is built on *banc.app and declared last, which makes it the first member
// destroyed, before the application it was given.
struct BancMembre {
    Banc banc;
    foliens::essais::FauxSyndicat syndicat;
    foliens::essais::FauxVote vote;
    std::shared_ptr<Etat> etat = std::make_shared<Etat>();
    std::shared_ptr<EtatMembre> membre = std::make_shared<EtatMembre>();
    std::unique_ptr<Repartiteur> repartiteur;

    // The address comes from the running fake, and the vault is the in-memory one, so tokens live
    // only as long as the bench and the system's vault is not involved.
    BancMembre() {
        auto adresse = api::lire_adresse_serveur(syndicat.url_base());
        etat->client =
            std::make_shared<api::ClientApi>(*api::creer_client_api(*adresse, std::make_shared<api::CoffreMemoire>()));
        banc.app->etats().gerer(etat);
        banc.app->etats().gerer(membre);
        repartiteur = std::make_unique<Repartiteur>(*banc.app, table_des_commandes());
    }
    // Commands without arguments receive "{}", an empty object, not an empty text.
    plateforme::Reponse appel(std::string nom, const json& arguments = json::object()) {
        return appeler(*repartiteur, std::move(nom), arguments.dump());
    }
    // Stores issued tokens straight into the client, without a sign-in request, so that tests
    // counting the union server's requests can start from zero. A failed ASSERT here leaves only
    // this helper: the calling test goes on.
    void connecter_membre() {
        auto emis = syndicat.emettre_jetons("membre");
        ASSERT_TRUE(api::conserver_jetons(*etat->client, {emis.acces, emis.rafraichissement, UINT64_MAX, "membre", std::nullopt}));
    }
    // A voter with its link on the union server and a ballot on the vote server.
    void electeur(std::string_view id, const std::string& jeton, json bulletin) {
        // The token is what joins the two fakes: the union server hands it out for the voter id,
        // and the vote server recognises the voter by it. The pass is derived from it too, "jt-1"
        // giving "lp-jt-1", which is the text the tests later search for in answers and messages.
        syndicat.liens_vote.lier(std::string(id), {jeton, vote.adresse()});
        vote.ajouter_electeur({.jeton = jeton,
                               .etat = {{"scrutin", {{"titre", "Grève"}, {"etat", "ouvert"}}}, {"electeur", {{"a_vote", false}}}},
                               .code = "123456",
                               .laissez_passer = "lp-" + jeton,
                               .bulletin = std::move(bulletin),
                               .mode_audit = "contenu"});
    }
    // The argument needs its final slash, as in "etat/". The path is the same for every voter,
    // even the one whose ballot says "s2", because the address comes from the link and not from
    // the ballot.
    std::vector<foliens::essais::RequeteRecue> requetes_vote(std::string_view appel) const {
        return vote.requetes_vers("POST", "/scrutins/s1/" + std::string(appel));
    }
};

// Neither question permits abstention. The rule-breaking case in the transitions test counts on
// it: leaving out q1 must give "Répondez à : « Grève ? »".
json questions() {
    return json::array({{{"id", "q1"}, {"type", "oui_non"}, {"texte", "Grève ?"}},
                        {{"id", "q2"}, {"type", "choix_multiple"}, {"texte", "Quoi ?"}, {"choix", {"a", "b", "c"}}}});
}

// The caller passes the fake's own public key, which a "simple" ballot needs for its answers to be
// sealed.
json bulletin_simple(const std::string& cle) {
    return {{"scrutin", "s1"}, {"titre", "Grève"}, {"niveau", "simple"}, {"cle_publique", cle}, {"questions", questions()}};
}

// For rejections without a server code. Those that carry one, such as ID_PRIS, are written out in
// the tests. The comparison is between JSON values, so key order does not count here.
json rejet_attendu(std::string_view genre, std::string_view message) {
    return {{"code", nullptr}, {"genre", genre}, {"message", message}};
}

// The rejection as a value, or the accepted answer marked.
json issue(const plateforme::Reponse& r) {
    // Parsing without exceptions turns an unreadable text into a value that matches no expected
    // rejection, so the test fails instead of throwing. An answer accepted by mistake is wrapped
    // under "accepte" and cannot pass for a rejection either.
    if (!r.acceptee) return json::parse(r.json, nullptr, false);
    return {{"accepte", r.json}};
}

// Follows the whole road in order, and each step feeds the next: the sign-in stores the token that
// the link request must carry, the opening gives the session that the code is checked against, and
// the check gives the pass that the deposit sends. The member is therefore signed in by command
// here, not by connecter_membre().
TEST(MembreCommandes, route_du_vote_contre_les_deux_faux) {
    BancMembre b;
    // membre_code: the trimmed e-mail address only, no bearer token.
    auto code = b.appel("membre_code", {{"courriel", "  camille@exemple.ca "}, {"telephone", "514"}});
    ASSERT_TRUE(code.acceptee) << code.json;
    EXPECT_EQ(code.json, "null");
    auto envoye = b.syndicat.requetes_vers("POST", "/api/v1/app/membre/code");
    ASSERT_EQ(envoye.size(), 1u);
    // A telephone number was given as well and is left out: it is sent only when the address is
    // blank, as identifiant_vide_aucune_requete shows.
    EXPECT_EQ(envoye[0].corps, R"({"courriel":"camille@exemple.ca"})");
    EXPECT_FALSE(envoye[0].en_tete("Authorization"));

    // membre_connexion: ID_PRIS once, then a new device id, registered.
    const std::string premier = "11111111-2222-4333-8444-555555555555";
    // Writing the device record first fixes the id of the first attempt, so the test knows which
    // id to mark as taken on the server.
    ASSERT_TRUE(api::ecrire_appareil(*b.banc.app->dossiers().donnees, {premier, false, std::nullopt, std::nullopt}));
    b.syndicat.marquer_id_pris(premier);
    auto connexion = b.appel("membre_connexion", {{"courriel", "camille@exemple.ca"}, {"code", " 123456 "}});
    ASSERT_TRUE(connexion.acceptee) << connexion.json;
    auto essais = b.syndicat.requetes_vers("POST", "/api/v1/app/membre/connexion");
    ASSERT_EQ(essais.size(), 2u);
    const std::string second = json::parse(essais[1].corps)["appareil"]["id"];
    EXPECT_EQ(json::parse(essais[0].corps)["appareil"]["id"], premier);
    EXPECT_NE(second, premier);
    // The same code serves for both attempts, trimmed from " 123456 ". The device name is asked of
    // the API because it depends on the machine running the test.
    EXPECT_EQ(essais[1].corps, R"({"appareil":{"id":")" + second +
                                   R"(","nom":")" + api::nom_appareil() +
                                   R"(","plateforme":"windows"},"code":"123456","courriel":"camille@exemple.ca"})");
    // Read back from disk: the id that must survive is the one the server accepted, not the one it
    // refused.
    auto fiche = api::lire_appareil(*b.banc.app->dossiers().donnees);
    EXPECT_EQ(fiche.id, second);
    EXPECT_TRUE(fiche.enregistre);
    EXPECT_TRUE(api::est_membre(*b.etat->client));

    // vote_ouvrir with a braced upper-case voter id.
    b.electeur(ELECTEUR, "jt-1", bulletin_simple(b.vote.cle_publique()));
    std::string majuscules = "{" + std::string(ELECTEUR) + "}";
    // The cast to unsigned char is required because std::toupper is undefined for negative char
    // values.
    for (auto& c : majuscules) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Clears the sign-in requests, so that the link request is the only one counted below.
    b.syndicat.vider_journal();
    auto ouvert = b.appel("vote_ouvrir", {{"electeur", majuscules}});
    ASSERT_TRUE(ouvert.acceptee) << ouvert.json;
    EXPECT_EQ(ouvert.json, R"({"electeur":{"a_vote":false},"scrutin":{"etat":"ouvert","titre":"Grève"}})");
    auto liens = b.syndicat.requetes();
    ASSERT_EQ(liens.size(), 1u);
    // The path holds the canonical id although the command received it upper-case and in braces.
    EXPECT_EQ(liens[0].chemin, "/api/v1/app/membre/votes/" + std::string(ELECTEUR) + "/lien");
    EXPECT_EQ(liens[0].corps, "{}");
    // A missing header becomes an empty text, which is no UUID, so the check fails cleanly instead
    // of reading an empty optional.
    EXPECT_TRUE(commun::est_uuid_canonique(liens[0].en_tete("Idempotency-Key").value_or("")));
    EXPECT_TRUE(liens[0].en_tete("Authorization").value_or("").starts_with("Bearer "));
    // Again, in canonical form: the same session, "etat/" only.
    ASSERT_TRUE(b.appel("vote_ouvrir", {{"electeur", ELECTEUR}}).acceptee);
    // Still one request to the union server: the second opening recognises the voter despite the
    // other spelling and reuses the token it holds.
    EXPECT_EQ(b.syndicat.nombre_de_requetes(), 1u);
    ASSERT_EQ(b.requetes_vote("etat/").size(), 2u);

    EXPECT_EQ(b.appel("vote_code").json, "null");
    auto verifie = b.appel("vote_verifier", {{"code", " \n123456\t"}});
    ASSERT_TRUE(verifie.acceptee) << verifie.json;
    // The comparison is on exact text. The fields come in a fixed order that is not alphabetical,
    // and what the ballot left out is filled in: null for numbers, "" for texts, [] or {} for
    // collections. So q1, which was given no choices, arrives with "choix":[].
    EXPECT_EQ(verifie.json,
              R"({"scrutin":"s1","titre":"Grève","description":"","niveau":"simple","ronde":null,"cle_publique":")" +
                  b.vote.cle_publique() +
                  R"(","fermeture":null,"questions":[{"id":"q1","type":"oui_non","sieges":null,"methode_poste":null,)"
                  R"("min_choix":null,"max_choix":null,"abstention_permise":false,"choix":[],"texte":"Grève ?",)"
                  R"("explication":"","libelles":{},"descriptions":{},"seuil":null},{"id":"q2","type":"choix_multiple",)"
                  R"("sieges":null,"methode_poste":null,"min_choix":null,"max_choix":null,"abstention_permise":false,)"
                  R"("choix":["a","b","c"],"texte":"Quoi ?","explication":"","libelles":{},"descriptions":{},"seuil":null}]})");
    // The pass belongs to the back end's session and must not reach the page.
    EXPECT_EQ(verifie.json.find("lp-jt-1"), std::string::npos);

    auto recu = b.appel("vote_deposer", {{"reponses", {{"q2", {"c", "a"}}, {"q1", "oui"}}}});
    ASSERT_TRUE(recu.acceptee) << recu.json;
    auto depots = b.vote.depots();
    ASSERT_EQ(depots.size(), 1u);
    // The ballot's number is the SHA-256 of the envelope text exactly as sent. The server's number
    // and the locally computed one are both in the receipt, and "concorde" says whether they are
    // equal.
    const std::string empreinte = commun::sha256_hex(std::string_view(depots[0].chiffre));
    EXPECT_EQ(recu.json, R"({"numero":")" + empreinte + R"(","numero_local":")" + empreinte +
                             R"(","concorde":true,"mode_audit":"contenu","groupe":")" +
                             vote::numero_lisible(empreinte) + R"("})");

    // Every request to the vote server: exact bodies and headers.
    const std::pair<const char*, std::string> attendu[] = {
        {"etat/", R"({"t":"jt-1"})"},
        {"etat/", R"({"t":"jt-1"})"},
        {"code/", R"({"t":"jt-1"})"},
        {"verifier/", R"({"code":"123456","t":"jt-1"})"},
        {"deposer/", json{{"chiffre", depots[0].chiffre}, {"laissez_passer", "lp-jt-1"}}.dump()},
    };
    // The count is checked first, so an extra request would be caught and the indexing below stays
    // within the table. The two "etat/" rows are the two openings.
    auto requetes = b.vote.requetes();
    ASSERT_EQ(requetes.size(), std::size(attendu));
    for (std::size_t i = 0; i < requetes.size(); ++i) {
        EXPECT_EQ(requetes[i].chemin, "/scrutins/s1/" + std::string(attendu[i].first));
        EXPECT_EQ(requetes[i].corps, attendu[i].second) << i;
        EXPECT_EQ(requetes[i].en_tete("Content-Type"), "application/json");
        EXPECT_EQ(requetes[i].en_tete("User-Agent"), "Quorvane/0.1.16");
        // The union server's bearer token must not travel to the vote server; there the voter is
        // known only by the link's token or the pass.
        EXPECT_FALSE(requetes[i].en_tete("Authorization"));
    }
    // The envelope opens with its version and the mode it was sealed for, then the sealed data.
    EXPECT_TRUE(depots[0].chiffre.starts_with(R"({"v":1,"n":"simple","d":{"e":")"));
    // The deposit closed the session.
    EXPECT_EQ(issue(b.appel("vote_code")), rejet_attendu("vote", "Ouvrez d'abord le vote."));
}

// Walks one session through its states: none, opened, verified, deposited, replaced by another
// voter, then closed. Each block starts from the state the previous one left, so moving or
// removing a block changes what the following ones prove.
TEST(MembreCommandes, transitions_de_la_session) {
    BancMembre b;
    b.connecter_membre();
    const std::string autre = "00000000-0000-4000-8000-000000000002";
    b.electeur(ELECTEUR, "jt-a", bulletin_simple(b.vote.cle_publique()));
    // Deliberately has no round: this ballot can be opened and verified, but its deposit must be
    // refused near the end of the test.
    json heure_fixe = {{"scrutin", "s2"}, {"niveau", "heure_fixe"}, {"questions", questions()}};
    b.electeur(autre, "jt-b", heure_fixe);

    // Empty: nothing to send to.
    EXPECT_EQ(issue(b.appel("vote_code")), rejet_attendu("vote", "Ouvrez d'abord le vote."));
    EXPECT_EQ(issue(b.appel("vote_verifier", {{"code", "1"}})), rejet_attendu("vote", "Ouvrez d'abord le vote."));
    // Depositing looks for a verified session only, so it gives this same message whether nothing
    // is open or the vote is open but unverified.
    EXPECT_EQ(issue(b.appel("vote_deposer", {{"reponses", json::object()}})), rejet_attendu("vote", "Entrez d'abord le code reçu."));
    // Closing when nothing is open is accepted, so the page may call it without knowing the state.
    EXPECT_EQ(b.appel("vote_fermer").json, "null");
    EXPECT_EQ(issue(b.appel("vote_ouvrir", {{"electeur", "pas-un-id"}})), rejet_attendu("bulletin", "Vote introuvable."));
    // The sum over both fakes proves that all the calls above were settled locally, including the
    // malformed voter id.
    EXPECT_EQ(b.syndicat.nombre_de_requetes() + b.vote.nombre_de_requetes(), 0u);

    // Opened, then verified.
    ASSERT_TRUE(b.appel("vote_ouvrir", {{"electeur", ELECTEUR}}).acceptee);
    EXPECT_EQ(issue(b.appel("vote_deposer", {{"reponses", json::object()}})), rejet_attendu("vote", "Entrez d'abord le code reçu."));
    ASSERT_TRUE(b.appel("vote_verifier", {{"code", "123456"}}).acceptee);

    // Answers that break a rule, ill-shaped answers: the session stays verified, nothing sent.
    EXPECT_EQ(issue(b.appel("vote_deposer", {{"reponses", {{"q2", json::array()}}}})),
              rejet_attendu("bulletin", "Répondez à : « Grève ? »"));
    // An answer is a text or a list of texts, so a number fits neither. Faults in the arguments
    // reject with a bare JSON string, not with the code, genre and message record, which is why
    // the answer's text is compared directly.
    auto mal = b.appel("vote_deposer", {{"reponses", {{"q1", 3}}}});
    EXPECT_EQ(mal.json, json("invalid args `reponses` for command `vote_deposer`: data did not match any variant of untagged enum Reponse").dump());
    EXPECT_EQ(b.appel("vote_deposer", {{"reponses", "oui"}}).json,
              json(R"(invalid args `reponses` for command `vote_deposer`: invalid type: string "oui", expected a map)").dump());
    // Covers the three refused deposits at once: the broken rule and the two ill-shaped arguments.
    EXPECT_TRUE(b.requetes_vote("deposer/").empty());

    // A second voter whose link the union server refuses: the first session stays verified.
    const std::string inconnu = "00000000-0000-4000-8000-000000000009";
    // No link was registered for this voter, so the refusal comes from the union server and keeps
    // its code, INTROUVABLE, on its way to the page.
    auto refuse = issue(b.appel("vote_ouvrir", {{"electeur", inconnu}}));
    EXPECT_EQ(refuse["genre"], "serveur");
    EXPECT_EQ(refuse["code"], "INTROUVABLE");
    // Union answers without a usable token or address.
    const std::string chemin_lien = "/api/v1/app/membre/votes/" + inconnu + "/lien";
    // All are answers with status 200, each failing at its own check: a token that is not a text,
    // a missing address, an address without https, and a JSON body cut short. The last one
    // contains a token, and the message expected for it does not repeat it.
    const std::pair<const char*, json> mauvais_liens[] = {
        {R"({"jeton":1})", rejet_attendu("vote", "Réponse inattendue de QuorvaneWeb (jeton).")},
        {R"({"jeton":"j"})", rejet_attendu("vote", "Réponse inattendue de QuorvaneWeb (api_vote).")},
        {R"({"jeton":"j","api_vote":"http://vote.exemple.ca/s"})",
         rejet_attendu("vote", "Réponse inattendue du serveur de vote : adresse du vote non chiffrée (https attendu)")},
        {R"({"jeton":"jeton-secret-123","api_vote":)",
         rejet_attendu("serveur", "réponse inattendue de QuorvaneWeb : lien du vote illisible")},
    };
    for (const auto& [corps, attendu] : mauvais_liens) {
        b.syndicat.scripter("POST", chemin_lien, foliens::essais::ReponseFactice::json(200, corps));
        EXPECT_EQ(issue(b.appel("vote_ouvrir", {{"electeur", inconnu}})), attendu) << corps;
    }
    // Reopening the same voter keeps the pass: a deposit without a new code.
    ASSERT_TRUE(b.appel("vote_ouvrir", {{"electeur", ELECTEUR}}).acceptee);
    // Still the single check made at the start: neither the failed openings for the other voter
    // nor reopening the same one cost the session its pass.
    EXPECT_EQ(b.requetes_vote("verifier/").size(), 1u);
    auto recu = b.appel("vote_deposer", {{"reponses", {{"q1", "non"}, {"q2", json::array({"b"})}}}});
    ASSERT_TRUE(recu.acceptee) << recu.json;
    EXPECT_EQ(b.requetes_vote("verifier/").size(), 1u);
    // The successful deposit ended the session, so depositing again asks for a code first.
    EXPECT_EQ(issue(b.appel("vote_deposer", {{"reponses", json::object()}})), rejet_attendu("vote", "Entrez d'abord le code reçu."));

    // The second voter: "etat/" fails after the session was replaced; it stays open for that voter.
    b.vote.scripter_pour("jt-b", "etat/", foliens::essais::ReponseFactice::json(503, R"({"erreur":"Vote suspendu."})"));
    // The text under "erreur" in the server's body becomes the message. The genre is "vote" and
    // not "hors_ligne", because a 503 is still an answer.
    EXPECT_EQ(issue(b.appel("vote_ouvrir", {{"electeur", autre}})), rejet_attendu("vote", "Vote suspendu."));
    ASSERT_TRUE(b.appel("vote_code").acceptee);
    // The token in the body proves that the session now belongs to the second voter, even though
    // his opening was reported as failed.
    EXPECT_EQ(b.requetes_vote("code/").back().corps, R"({"t":"jt-b"})");
    // A time-locked ballot without its round: refused before any sealing; still verified.
    ASSERT_TRUE(b.appel("vote_verifier", {{"code", "123456"}}).acceptee);
    // The same answers are deposited three times below, so that the message alone tells the
    // session's state: the missing round while verified, the request for a code once closed.
    auto reponses = json{{"reponses", {{"q1", "oui"}, {"q2", json::array({"a"})}}}};
    EXPECT_EQ(issue(b.appel("vote_deposer", reponses)), rejet_attendu("bulletin", "ronde drand absente"));
    // The vote server gone: "hors_ligne", and the session kept for the next try.
    b.vote.arreter();
    auto hors_ligne = issue(b.appel("vote_code"));
    EXPECT_EQ(hors_ligne["genre"], "hors_ligne");
    // Only the beginning is compared, since what follows is the network failure's own detail. The
    // next check makes sure that this detail does not include the voter's token.
    EXPECT_TRUE(hors_ligne["message"].get<std::string>().starts_with("Le serveur de vote est injoignable : "));
    EXPECT_EQ(hors_ligne["message"].get<std::string>().find("jt-b"), std::string::npos);
    // The missing round is found before anything is sent, so the answer is the same with the
    // server stopped. It also shows that the pass outlived the network failure.
    EXPECT_EQ(issue(b.appel("vote_deposer", reponses)), rejet_attendu("bulletin", "ronde drand absente"));
    EXPECT_EQ(b.appel("vote_fermer").json, "null");
    EXPECT_EQ(issue(b.appel("vote_deposer", reponses)), rejet_attendu("vote", "Entrez d'abord le code reçu."));
}

// After a lost answer the application cannot know whether the ballot was counted. It therefore
// keeps the envelope with its answers and sends the same bytes on the next try; sealing again
// would give other bytes, which the server would take for a second ballot.
TEST(MembreCommandes, reponse_de_depot_perdue_renvoie_la_meme_enveloppe) {
    BancMembre b;
    b.connecter_membre();
    b.electeur(ELECTEUR, "jt-1", bulletin_simple(b.vote.cle_publique()));
    ASSERT_TRUE(b.appel("vote_ouvrir", {{"electeur", ELECTEUR}}).acceptee);
    ASSERT_TRUE(b.appel("vote_verifier", {{"code", "123456"}}).acceptee);
    const json reponses = {{"reponses", {{"q1", "oui"}, {"q2", json::array({"a"})}}}};

    // The fake takes the deposit and closes the connection without answering.
    b.vote.couper_les_depots();
    auto perdu = issue(b.appel("vote_deposer", reponses));
    // Ends the cut before any check that could leave the test, and before the next deposits, which
    // need an answer.
    b.vote.couper_les_depots(false);
    EXPECT_EQ(perdu["genre"], "hors_ligne");
    EXPECT_EQ(perdu["message"].get<std::string>().find("lp-jt-1"), std::string::npos);
    // The ballot did reach the fake: what was lost is the answer, not the deposit.
    ASSERT_EQ(b.vote.depots().size(), 1u);

    // (the HTTP client itself sends once more on a fresh connection when a
    // kept-alive one dies before answering: the same bytes.)
    auto deposes = b.requetes_vote("deposer/");
    // The number of sends may be one or more, so the later counts are relative to it.
    const std::size_t perdus = deposes.size();
    ASSERT_GE(perdus, 1u);
    for (const auto& d : deposes) EXPECT_EQ(d.corps, deposes[0].corps);

    // Other answers are sealed anew; the server refuses a second ballot.
    auto autre = issue(b.appel("vote_deposer", {{"reponses", {{"q1", "non"}, {"q2", json::array({"a"})}}}}));
    // The refusal is the server's own: the application does send the changed answers, and one pass
    // is good for one ballot.
    EXPECT_EQ(autre, rejet_attendu("vote", "Un bulletin a déjà été déposé avec ce laissez-passer."));
    deposes = b.requetes_vote("deposer/");
    ASSERT_EQ(deposes.size(), perdus + 1);
    EXPECT_NE(deposes.back().corps, deposes[0].corps);

    // The same answers again: the very bytes of the first deposit, and its receipt.
    auto recu = b.appel("vote_deposer", reponses);
    ASSERT_TRUE(recu.acceptee) << recu.json;
    deposes = b.requetes_vote("deposer/");
    ASSERT_EQ(deposes.size(), perdus + 2);
    // The kept envelope also survived the refused attempt with other answers in between; had that
    // attempt replaced it, these bytes would differ and the server would refuse them.
    EXPECT_EQ(deposes.back().corps, deposes[0].corps);
    // The hash is taken from the ballot the server stored the first time, so the receipt vouches
    // for that one.
    const std::string empreinte = commun::sha256_hex(std::string_view(b.vote.depots()[0].chiffre));
    EXPECT_EQ(json::parse(recu.json)["numero_local"], empreinte);
    EXPECT_EQ(json::parse(recu.json)["concorde"], true);
}

// The server took the ballot but its answer says otherwise (a gateway's
// status, a number that does not decode, an error of its own): the same
// answers send the same bytes again, and their receipt comes back.
TEST(MembreCommandes, depot_pris_puis_mal_repondu_renvoie_la_meme_enveloppe) {
    using foliens::essais::ReponseFactice;
    // An answer that is not JSON gives the status alone, "Erreur 504". A number of the wrong type
    // is a failure even with status 200. An error text from the server is shown as it is. In all
    // three the genre is "vote", since an answer did arrive.
    const std::pair<ReponseFactice, json> cas[] = {
        {ReponseFactice::texte(504, "<html>Gateway Time-out</html>"), rejet_attendu("vote", "Erreur 504")},
        {ReponseFactice::json(200, R"({"numero":5})"),
         rejet_attendu("vote", "Réponse inattendue du serveur de vote : invalid type: integer `5`, expected a string")},
        {ReponseFactice::json(500, R"({"erreur":"Erreur interne."})"), rejet_attendu("vote", "Erreur interne.")},
    };
    const json reponses = {{"reponses", {{"q1", "oui"}, {"q2", json::array({"a"})}}}};
    // Each case needs its own bench, because the second deposit closes the session and uses up the
    // voter's pass.
    for (const auto& [apres, attendu] : cas) {
        BancMembre b;
        b.connecter_membre();
        b.electeur(ELECTEUR, "jt-1", bulletin_simple(b.vote.cle_publique()));
        ASSERT_TRUE(b.appel("vote_ouvrir", {{"electeur", ELECTEUR}}).acceptee);
        ASSERT_TRUE(b.appel("vote_verifier", {{"code", "123456"}}).acceptee);
        // The fake records the ballot, then answers with this response; passing nullopt below
        // gives it back its normal answer.
        b.vote.repondre_aux_depots(apres);
        EXPECT_EQ(issue(b.appel("vote_deposer", reponses)), attendu);
        b.vote.repondre_aux_depots(std::nullopt);
        auto recu = b.appel("vote_deposer", reponses);
        ASSERT_TRUE(recu.acceptee) << attendu << recu.json;
        auto deposes = b.requetes_vote("deposer/");
        // Exactly two, unlike the lost answer above: here the server did reply each time, so the
        // HTTP client has no reason to resend by itself.
        ASSERT_EQ(deposes.size(), 2u);
        EXPECT_EQ(deposes[1].corps, deposes[0].corps);
        EXPECT_EQ(json::parse(recu.json)["concorde"], true);
    }
}

// A number that does not match is reported in the receipt, not treated as a failed deposit: the
// command is accepted and the session ends as after any other deposit.
TEST(MembreCommandes, numero_en_majuscules_ne_concorde_pas_mais_le_recu_est_rendu) {
    BancMembre b;
    b.connecter_membre();
    b.electeur(ELECTEUR, "jt-1", bulletin_simple(b.vote.cle_publique()));
    ASSERT_TRUE(b.appel("vote_ouvrir", {{"electeur", ELECTEUR}}).acceptee);
    ASSERT_TRUE(b.appel("vote_verifier", {{"code", "123456"}}).acceptee);
    // Has the right length, 64 hexadecimal digits, and must come back in the receipt as received,
    // not lower-cased.
    const std::string numero = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";
    b.vote.scripter_pour("jt-1", "deposer/", foliens::essais::ReponseFactice::json(200, json{{"numero", numero}}.dump()));
    auto recu = b.appel("vote_deposer", {{"reponses", {{"q1", "oui"}, {"q2", json::array({"a"})}}}});
    ASSERT_TRUE(recu.acceptee) << recu.json;
    // The scripted answer takes the place of the fake's own, so the expected local number is
    // worked out from the envelope found in the request.
    const std::string local = commun::sha256_hex(std::string_view(json::parse(b.requetes_vote("deposer/")[0].corps)["chiffre"].get<std::string>()));
    // The readable form is made from the server's number and shows its first 32 digits in eight
    // groups of four. The audit mode is null because the scripted answer gives none.
    EXPECT_EQ(recu.json, R"({"numero":")" + numero + R"(","numero_local":")" + local +
                             R"(","concorde":false,"mode_audit":null,"groupe":"ABCD EF01 2345 6789 ABCD EF01 2345 6789"})");
    EXPECT_EQ(issue(b.appel("vote_code")), rejet_attendu("vote", "Ouvrez d'abord le vote."));
}

// The kept envelope lasts only until the voter starts over. Reopening the same vote keeps the
// pass, as the transitions test shows, but drops the envelope; closing drops the whole session.
TEST(MembreCommandes, vote_fermer_et_nouvelle_ouverture_oublient_l_enveloppe_gardee) {
    const json reponses = {{"reponses", {{"q1", "oui"}, {"q2", json::array({"a"})}}}};
    for (const char* abandon : {"vote_ouvrir", "vote_fermer"}) {
        BancMembre b;
        b.connecter_membre();
        b.electeur(ELECTEUR, "jt-1", bulletin_simple(b.vote.cle_publique()));
        ASSERT_TRUE(b.appel("vote_ouvrir", {{"electeur", ELECTEUR}}).acceptee);
        ASSERT_TRUE(b.appel("vote_verifier", {{"code", "123456"}}).acceptee);
        b.vote.couper_les_depots();
        (void)b.appel("vote_deposer", reponses);
        b.vote.couper_les_depots(false);
        // Without this check the last one would prove nothing, as it would also pass if no
        // envelope had been kept in the first place.
        ASSERT_TRUE(b.membre->session.lire()->envoi_garde) << abandon;
        if (std::string_view(abandon) == "vote_ouvrir") ASSERT_TRUE(b.appel("vote_ouvrir", {{"electeur", ELECTEUR}}).acceptee);
        else EXPECT_EQ(b.appel("vote_fermer").json, "null");
        auto session = b.membre->session.lire();
        // Closing leaves no session to look into, hence the test for a null one; after reopening
        // there is a session, and only its envelope must be gone.
        EXPECT_TRUE(!session || !session->envoi_garde) << abandon;
    }
}

TEST(MembreCommandes, identifiant_vide_aucune_requete) {
    BancMembre b;
    // Three ways of giving nothing: missing keys, blank texts and nulls. The ideographic space
    // U+3000 shows that trimming goes beyond ASCII blanks.
    const json cas[] = {json::object(), {{"courriel", " \t"}, {"telephone", "\u3000"}}, {{"courriel", nullptr}, {"telephone", nullptr}}};
    for (const auto& arguments : cas) {
        EXPECT_EQ(issue(b.appel("membre_code", arguments)),
                  rejet_attendu("bulletin", "Entrez votre courriel ou votre numéro de téléphone."));
        // The code is well formed, so the missing identifier is the only fault left and must be
        // what the message names.
        json avec_code = arguments;
        avec_code["code"] = "123456";
        EXPECT_EQ(issue(b.appel("membre_connexion", avec_code)),
                  rejet_attendu("bulletin", "Entrez votre courriel ou votre numéro de téléphone."));
    }
    EXPECT_EQ(b.syndicat.nombre_de_requetes(), 0u);
    // A blank address and a number: the number alone, trimmed.
    ASSERT_TRUE(b.appel("membre_code", {{"courriel", "  "}, {"telephone", " 514 555 0000 "}}).acceptee);
    EXPECT_EQ(b.syndicat.requetes().back().corps, R"({"telephone":"514 555 0000"})");
    // A refused code: the server's code and message, no token in the text.
    auto refus = issue(b.appel("membre_connexion", {{"telephone", "514"}, {"code", "999999"}}));
    EXPECT_EQ(refus, (json{{"code", "CODE_INVALIDE"}, {"genre", "connexion"}, {"message", "Code invalide."}}));
}

TEST(MembreCommandes, lecture_du_jeton_d_un_lien) {
    // Long enough on its own, so the rows that append something fail because of the added
    // characters and not because of the length.
    const std::string j = "abcdefghij_KLMNOPQRS-";  // 21 characters
    // A token has 20 to 100 characters, both ends included: 19 and 101 are refused. In the query,
    // percent escapes are decoded before the check, so "abc%64efg…" becomes "abcdefg…", exactly 20
    // letters, while %2E and %3D give characters that are refused. The fragment is not decoded:
    // %41 would be a valid "A", yet the percent sign rejects it. A "jeton" in the query wins even
    // when too short, so the fragment is not tried. A bare token is accepted with blanks around
    // it, an address without a scheme is not.
    const std::pair<std::string, std::optional<std::string>> cas[] = {
        {"quorvane://invitation?jeton=" + j, j},
        {"quorvane://x/y?jeton=" + std::string("abc%64efghijklmnopqrst"), "abcdefghijklmnopqrst"},
        {"quorvane://x?jeton=" + std::string(19, 'a'), std::nullopt},
        {"quorvane://x?jeton=" + std::string(20, 'a'), std::string(20, 'a')},
        {"quorvane://x?jeton=" + std::string(100, 'a'), std::string(100, 'a')},
        {"quorvane://x?jeton=" + std::string(101, 'a'), std::nullopt},
        {"quorvane://x?jeton=" + j + "+", std::nullopt},
        {"quorvane://x?jeton=" + j + "%2E", std::nullopt},
        {"quorvane://x?jeton=" + j + "%3D", std::nullopt},
        {"quorvane://x#j=" + j + "%41", std::nullopt},
        {"quorvane://x#j=", std::nullopt},
        {"quorvane://x#a=1&j=" + j, j},
        {"quorvane://x?jeton=court#j=" + j, std::nullopt},
        {"https://exemple.ca/invitation?jeton=" + j, j},
        {"  " + j + "\n", j},
        {"exemple.ca/invitation?jeton=" + j, std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [lien, attendu] : cas) EXPECT_EQ(api::parametres_invitation(lien), attendu) << lien;
}

// Receiving a link only stores and announces it; the exchange with the server waits for the
// explicit command, so merely opening a link does not sign anyone in.
TEST(MembreCommandes, invitation_gardee_annoncee_puis_echangee_seulement_par_la_commande) {
    BancMembre b;
    const std::string schema = b.banc.app->parametres().schema_liens;
    // Different letters and lengths, both within the accepted range, to tell which link is pending
    // and which one was exchanged.
    const std::string j1(24, 'a'), j2(30, 'b');
    EXPECT_EQ(b.appel("membre_invitation_recue").json, "null");
    // The token is too short, so the link is refused on receipt and, as the event count below
    // shows, not announced.
    EXPECT_FALSE(recevoir_invitation(*b.banc.app, schema + "://invitation?jeton=court"));
    EXPECT_TRUE(recevoir_invitation(*b.banc.app, schema + "://invitation?jeton=" + j1));
    EXPECT_TRUE(recevoir_invitation(*b.banc.app, schema + "://invitation#j=" + j2));
    {
        // The bench's events are read under its mutex, and the block releases it before the next
        // commands run.
        std::lock_guard verrou(b.banc.mutex);
        ASSERT_EQ(b.banc.evenements.size(), 2u);
        for (const auto& [nom, charge] : b.banc.evenements) {
            EXPECT_EQ(nom, "invitation-membre");
            // The event says only that something arrived. The page has to ask for the link with
            // membre_invitation_recue, so the token is not spread through events.
            EXPECT_EQ(charge, "null");
        }
    }
    // Kept and announced only: nothing was sent.
    EXPECT_EQ(b.syndicat.nombre_de_requetes(), 0u);
    // The pending link is rebuilt, not returned as received: j2 came in a fragment after "://" and
    // comes back as a "jeton" parameter after a single slash. It also replaced j1, since only the
    // latest link is kept.
    const std::string lien = schema + ":/invitation?jeton=" + j2;
    EXPECT_EQ(b.appel("membre_invitation_recue").json, json(lien).dump());
    // Asked twice on purpose: reading the pending link does not use it up.
    EXPECT_EQ(b.appel("membre_invitation_recue").json, json(lien).dump());

    EXPECT_EQ(issue(b.appel("membre_invitation", {{"lien", "https://exemple.ca/sans-jeton"}})),
              rejet_attendu("bulletin", "Ce lien d'invitation est incomplet. Copiez le lien entier reçu par courriel."));
    EXPECT_EQ(b.syndicat.nombre_de_requetes(), 0u);
    // Refused by the server: the invitation stays pending.
    b.syndicat.scripter("POST", "/api/v1/app/membre/invitation",
                        foliens::essais::ReponseFactice::json(403, R"({"error":{"code":"INVITATION_EXPIREE","message":"Invitation expirée."}})"));
    EXPECT_EQ(issue(b.appel("membre_invitation", {{"lien", lien}})),
              (json{{"code", "INVITATION_EXPIREE"}, {"genre", "serveur"}, {"message", "Invitation expirée."}}));
    // A refusal by the server leaves the link in place, so the member can try again.
    EXPECT_EQ(b.appel("membre_invitation_recue").json, json(lien).dump());
    // Accepted while another link arrived meanwhile: the exact body, the
    // tokens stored, the device registered, nothing pending.
    ASSERT_TRUE(recevoir_invitation(*b.banc.app, schema + "://invitation?jeton=" + j1));
    auto accepte = b.appel("membre_invitation", {{"lien", lien}});
    ASSERT_TRUE(accepte.acceptee) << accepte.json;
    auto requete = b.syndicat.requetes().back();
    auto fiche = api::lire_appareil(*b.banc.app->dossiers().donnees);
    // What is sent is the token taken from the link in the argument, j2, although the link pending
    // at that moment is j1.
    EXPECT_EQ(requete.corps, R"({"appareil":{"id":")" + fiche.id + R"(","nom":")" + api::nom_appareil() +
                                 R"(","plateforme":"windows"},"jeton":")" + j2 + R"("})");
    EXPECT_FALSE(requete.en_tete("Authorization"));
    EXPECT_TRUE(fiche.enregistre);
    EXPECT_TRUE(api::est_membre(*b.etat->client));
    // Success clears whatever is pending, even the other link that arrived in the meantime.
    EXPECT_EQ(b.appel("membre_invitation_recue").json, "null");
}

// The application changes its device id once at most; a second ID_PRIS is passed on to the page,
// so a server that keeps refusing cannot cause an endless loop.
TEST(MembreCommandes, deux_refus_id_pris_echouent_apres_deux_requetes) {
    BancMembre b;
    // The final 2 scripts the refusal for both attempts.
    b.syndicat.scripter("POST", "/api/v1/app/membre/connexion",
                        foliens::essais::ReponseFactice::json(409, R"({"error":{"code":"ID_PRIS","message":"Pris."}})"), 2);
    EXPECT_EQ(issue(b.appel("membre_connexion", {{"courriel", "a@b.c"}, {"code", "123456"}})),
              (json{{"code", "ID_PRIS"}, {"genre", "serveur"}, {"message", "Pris."}}));
    auto essais = b.syndicat.requetes_vers("POST", "/api/v1/app/membre/connexion");
    ASSERT_EQ(essais.size(), 2u);
    const std::string nouveau = json::parse(essais[1].corps)["appareil"]["id"];
    EXPECT_NE(json::parse(essais[0].corps)["appareil"]["id"], nouveau);
    auto fiche = api::lire_appareil(*b.banc.app->dossiers().donnees);
    // The second id is written to disk even though the server refused it, but it stays marked as
    // unregistered, and no tokens are stored.
    EXPECT_EQ(fiche.id, nouveau);
    EXPECT_FALSE(fiche.enregistre);
    EXPECT_FALSE(api::est_connecte(*b.etat->client));
}

// Records the union-data erasing and what tokens were held at that moment.
class ServicesEnregistreurs final : public api::ServicesCompte {
public:
    // Keeps a reference only, so the client must outlive this object.
    explicit ServicesEnregistreurs(const api::ClientApi& client) : client_(client) {}
    void effacer_cache_synchro() override { noter("effacer_cache_synchro"); }
    void vider_cache_syndicat() override { noter("vider_cache_syndicat"); }
    std::vector<std::string> appels;

private:
    // Reads the tokens at the moment of the call and writes the access token after the name, or
    // "aucun" without tokens. The order of erasing and storing can thus be read from the recorded
    // text.
    void noter(std::string nom) {
        auto jetons = api::jetons_courants(client_);
        appels.push_back(nom + " " + (jetons ? jetons->acces.reveler() : std::string("aucun")));
    }
    const api::ClientApi& client_;
};

// Calls the sign-in functions directly, not through the dispatcher, so that the recording services
// can be handed in. The first session is given the scope "mcp:write", so signing in as a member
// replaces an existing account.
TEST(MembreCommandes, changement_de_compte_efface_les_copies_du_syndicat_avant) {
    BancMembre b;
    auto emis = b.syndicat.emettre_jetons();
    ASSERT_TRUE(api::conserver_jetons(*b.etat->client, {emis.acces, emis.rafraichissement, UINT64_MAX, "mcp:write", std::nullopt}));
    ServicesEnregistreurs services(*b.etat->client);
    // A refused code erases nothing.
    ASSERT_FALSE(membre_connexion(*b.banc.app, *b.etat->client, services, {true, "a@b.c"}, "000000"));
    // Erasing must wait until the server has accepted the code; otherwise a typing mistake would
    // cost the current account its local copies.
    EXPECT_TRUE(services.appels.empty());
    ASSERT_TRUE(membre_connexion(*b.banc.app, *b.etat->client, services, {true, "a@b.c"}, "123456"));
    // Both entries carry the old access token, which proves the erasing came before the new tokens
    // were stored. Were the order reversed, data of the former account could be found under the
    // new one.
    EXPECT_EQ(services.appels,
              (std::vector<std::string>{"effacer_cache_synchro " + emis.acces, "vider_cache_syndicat " + emis.acces}));
    EXPECT_NE(api::jetons_courants(*b.etat->client)->acces, emis.acces);
    // An invitation over the member session erases again; a first sign-in has nothing to erase.
    services.appels.clear();
    // Takes the bare token, not a link; its 40 characters are within the accepted length.
    ASSERT_TRUE(membre_invitation(*b.banc.app, *b.etat->client, services, std::string(40, 'x')));
    EXPECT_EQ(services.appels.size(), 2u);
    BancMembre neuf;
    ServicesEnregistreurs rien(*neuf.etat->client);
    ASSERT_TRUE(membre_connexion(*neuf.banc.app, *neuf.etat->client, rien, {false, "514"}, "123456"));
    // With no tokens held beforehand there is no former account, so neither erasing method is
    // called.
    EXPECT_TRUE(rien.appels.empty());
}

}  // namespace
}  // namespace foliens::app::essais_app
