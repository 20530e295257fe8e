// The cloud credentials in the credential store, the device name, and the
// login flow against the fake cloud on the test clock.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <future>

#include <foliens/commun/horloge.hpp>
#include <foliens/essais/faux_rulva.hpp>
#include <foliens/rulva/connexion.hpp>

namespace foliens::rulva {
namespace {

using namespace std::chrono_literals;
using essais::ReponseFactice;

// The writer puts its keys in the fixed order serveur, login, mot_de_passe, uid, without spaces,
// and escapes the quote and the backslash of the password. The reader is looser about layout but
// strict about content, and reports unusable text as an empty result.
TEST(FormeStockee, octet_pour_octet_et_lecture_stricte) {
    const Identifiants id{"https://n.exemple", "ana", "p\"w\\", "ana"};
    EXPECT_EQ(ecrire_identifiants(id),
              R"({"serveur":"https://n.exemple","login":"ana","mot_de_passe":"p\"w\\","uid":"ana"})");
    EXPECT_EQ(lire_identifiants_texte(ecrire_identifiants(id)), id);
    // Key order, white space and an unknown key such as `x`, even one holding an array, do not
    // matter to the reader. The expected value also shows the field order of the aggregate:
    // serveur, login, mot_de_passe, uid.
    EXPECT_EQ(lire_identifiants_texte(R"({ "uid":"u", "x":[1], "mot_de_passe":"m", "login":"l", "serveur":"s" })"),
              (Identifiants{"s", "l", "m", "u"}));
    // A missing uid makes the whole text unusable; it is not read as an empty uid.
    EXPECT_FALSE(lire_identifiants_texte(R"({"serveur":"s","login":"l","mot_de_passe":"m"})"));
    // A repeated key is refused rather than settled by first or last, so there is no doubt about
    // which server the password belongs to.
    EXPECT_FALSE(lire_identifiants_texte(R"({"serveur":"s","serveur":"t","login":"l","mot_de_passe":"m","uid":"u"})"));
    // A number is not converted to text here, unlike the account id that `verifier_usager` reads
    // from the cloud.
    EXPECT_FALSE(lire_identifiants_texte(R"({"serveur":"s","login":"l","mot_de_passe":"m","uid":7})"));
}

// Runs a shell line and returns what it printed on standard output. A pipe that cannot be opened
// gives an empty string, and the exit status is dropped, so a failing command shows up only
// through its missing output.
std::string commande(const std::string& ligne) {
    std::string sortie;
    if (FILE* tube = ::popen(ligne.c_str(), "r")) {
        // fread answers 0 at the end of the stream or on an error, and either one ends the loop; a
        // short last block is appended with its real length.
        char bloc[512];
        while (std::size_t n = std::fread(bloc, 1, sizeof bloc, tube)) sortie.append(bloc, n);
        ::pclose(tube);
    }
    return sortie;
}

// Works on the real secret store of the session, so the entry is erased at the end and the test is
// skipped where no store can be reached.
TEST(Coffre, le_secret_se_relit_avec_secret_tool_et_s_efface) {
    // The process id in the host name keeps two runs at the same time from sharing an entry.
    auto entree = entree_coffre_rulva("essai-" + std::to_string(::getpid()) + ".exemple");
    if (!entree) GTEST_SKIP() << "pas de magasin de secrets : " << afficher(entree.error());
    const Identifiants id{"https://n.exemple", "ana", "mdp-app", "ana"};
    ASSERT_TRUE(enregistrer_identifiants(*entree, id));
    // Reading with an outside tool proves that the entry can be found by its `service` and `user`
    // attributes, and that the secret is exactly the JSON text, with no byte added.
    EXPECT_EQ(commande("secret-tool lookup service '" + entree->service() + "' user '" + entree->utilisateur() + "'"),
              ecrire_identifiants(id));
    EXPECT_EQ(lire_identifiants(*entree).value(), id);
    // An address in clear over a network reads as no credentials; the entry stays.
    ASSERT_TRUE(enregistrer_identifiants(*entree, Identifiants{"http://n.exemple", "ana", "m", "ana"}));
    // `value()` holds an empty optional, so this is a successful read that found nothing usable,
    // not a store error. It also shows that the second save replaced the first, whose https
    // address would have been read back.
    EXPECT_EQ(lire_identifiants(*entree).value(), std::nullopt);
    ASSERT_TRUE(effacer_identifiants(*entree));
    EXPECT_EQ(lire_identifiants(*entree).value(), std::nullopt);
    // Erasing an absent entry succeeds, so callers need not check that it exists first.
    EXPECT_TRUE(effacer_identifiants(*entree));
}

TEST(NomPoste, ascii_imprimable_seulement) {
    ::setenv("COMPUTERNAME", "  \xC3\x89mile-PC ", 1);
    // The two bytes of the accented capital are dropped, not replaced, and the outer spaces are
    // trimmed, which leaves "mile-PC".
    EXPECT_EQ(nom_poste(), "Quorvane - mile-PC");
    ::setenv("COMPUTERNAME", " \t ", 1);
    ::setenv("HOSTNAME", "autre", 1);
    // COMPUTERNAME is set but blank, and that already decides the result: HOSTNAME is not
    // consulted and the fallback "poste" is used.
    EXPECT_EQ(nom_poste(), "Quorvane - poste");
    ::unsetenv("COMPUTERNAME");
    // HOSTNAME counts once COMPUTERNAME is absent from the environment altogether.
    EXPECT_EQ(nom_poste(), "Quorvane - autre");
}

// ---- the login flow ----------------------------------------------------------------------

class Connexion : public testing::Test {
protected:
    essais::FauxRulva faux;
    // Shared with the options given to the waiting thread, so that the fixture moves the same
    // clock on which that thread sleeps.
    std::shared_ptr<commun::HorlogeManuelle> horloge = std::make_shared<commun::HorlogeManuelle>();

    // Adds two slashes to the server address on purpose: the tests that open through here also
    // check that trailing slashes are dropped before the login path is appended.
    ReponseInvitation ouvrir() {
        auto invitation = ouvrir_connexion(faux.url_base() + "//");
        EXPECT_TRUE(invitation) << afficher(invitation.error());
        return std::move(*invitation);
    }
    // Runs the wait, moving the test clock on at each pause.
    ResultatRulva<Identifiants> attendre(const ReponseInvitation& invitation, commun::Duree delai = 1200s,
                                         std::function<bool(std::string_view)> admis = nullptr) {
        // The 2 s pause between polls must match the step by which the clock is advanced below;
        // `delai` bounds the whole wait.
        OptionsAttente options{delai, 2s, horloge, std::move(admis)};
        // `std::launch::async` forces a real thread. A deferred call would not start until
        // `get()`, and no sleeper would ever appear on the clock. The lambda refers to locals of
        // this function, so the thread has to end before it returns.
        auto attente = std::async(std::launch::async, [&] { return attendre_connexion(invitation, options); });
        for (int i = 0; i < 5000 && attente.wait_for(0ms) != std::future_status::ready; ++i) {
            // Waits up to 20 ms of real time for the thread to go to sleep on the clock. When it
            // does not, the loop looks again at whether the wait has ended instead of advancing
            // time nobody is waiting for.
            if (!horloge->attendre_attentes(1, 20ms)) continue;
            // Exactly one pause. A larger step would jump over polls and falsify the counts the
            // tests expect.
            horloge->avancer(2s);
            // One step per pause: wait until the sleeper woke (bounded).
            for (int j = 0; j < 1000 && horloge->nombre_d_attentes() > 0; ++j) std::this_thread::sleep_for(1ms);
        }
        // The waiting thread holds references into this fixture: a wait that
        // never ends stops the test program instead of hanging it.
        if (attente.wait_for(60s) != std::future_status::ready) {
            ADD_FAILURE() << "l'attente de connexion ne s'est pas terminée";
            // quick_exit runs no destructors, which matters because the future's destructor would
            // block on the stuck thread. Buffered output is flushed by hand first so that the
            // failure message is not lost.
            std::fflush(nullptr);
            std::quick_exit(1);
        }
        return attente.get();
    }
    // Counts from the fake's journal, so `vider_journal` sets it back to zero between two
    // scenarios of one test.
    std::size_t polls() const { return faux.requetes_vers("POST", "/login/v2/poll").size(); }
};

// A 404 from the poll address means "not approved yet" and keeps the wait going.
TEST_F(Connexion, quatre_cent_quatre_puis_approbation) {
    const ReponseInvitation invitation = ouvrir();
    ASSERT_EQ(faux.requetes().size(), 1u);
    // The base was given with "//" at its end, yet the path holds a single slash.
    EXPECT_EQ(faux.requetes()[0].chemin, "/index.php/login/v2");
    EXPECT_EQ(faux.requetes()[0].corps, "");
    EXPECT_TRUE(faux.requetes()[0].en_tete("User-Agent")->starts_with("Quorvane - "));
    EXPECT_EQ(invitation.login, faux.url_base() + "/login/v2/flow/abc");

    // The scripted answers come before the approval: polls 1 to 5 get the 404 and the sixth gets
    // the credentials, hence the 6 counted below.
    faux.scripter("POST", "/login/v2/poll", ReponseFactice::json(404, "[]"), 5);
    faux.approuver({faux.url_base() + "/", "ana", "mdp-app-1"});
    auto id = attendre(invitation);
    ASSERT_TRUE(id) << afficher(id.error());
    // The approved server ended in a slash, which is dropped. The uid stays empty because the
    // login flow does not fill it; `verifier_usager` does so later.
    EXPECT_EQ(*id, (Identifiants{faux.url_base(), "ana", "mdp-app-1", ""}));
    EXPECT_EQ(polls(), 6u);
    const auto poll = faux.requetes_vers("POST", "/login/v2/poll").front();
    EXPECT_EQ(poll.corps, "token=jeton-1");
    EXPECT_EQ(poll.en_tete("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(Connexion, refus_delai_et_reponse_incomplete) {
    const ReponseInvitation invitation = ouvrir();
    // With no count given, the script answers a single request. A 403, unlike a 404, ends the wait
    // on the first poll.
    faux.scripter("POST", "/login/v2/poll", ReponseFactice::json(403, "{}"));
    EXPECT_EQ(attendre(invitation).error(), ErreurRulva::connexion("connexion aux documents : 403"));
    EXPECT_EQ(polls(), 1u);

    faux.vider_journal();
    // The script is used up, so the fake answers that approval is still pending. The poll falling
    // exactly on the deadline is still sent: 10 / 2 + 1 = 6.
    EXPECT_EQ(attendre(invitation, 10s).error(), ErreurRulva::connexion("délai dépassé, connexion abandonnée"));
    EXPECT_EQ(polls(), 6u);  // at 0, 2, 4, 6, 8 and 10 s

    faux.vider_journal();
    // A 200 ends the wait even when its body cannot be used: here there is a server and a login
    // name but no password, so the error is of the unreadable kind and no further poll follows.
    faux.scripter("POST", "/login/v2/poll", ReponseFactice::json(200, R"({"server":"x","loginName":"a"})"));
    auto incomplet = attendre(invitation);
    ASSERT_FALSE(incomplet);
    EXPECT_EQ(incomplet.error().genre, ErreurRulva::Genre::Illisible);
    EXPECT_EQ(polls(), 1u);

    faux.scripter("POST", "/index.php/login/v2", ReponseFactice::json(503, "{}"));
    EXPECT_EQ(ouvrir_connexion(faux.url_base()).error(),
              ErreurRulva::connexion("QuorvaneWeb refuse d'ouvrir la connexion aux documents (503)"));
}

// Both addresses in the invitation, the one to poll and the one to open in the browser, must share
// the origin of the server that sent it. Each is wrong in turn while the other is right.
TEST_F(Connexion, une_invitation_vers_une_autre_origine_est_refusee_avant_tout) {
    const std::string ailleurs = R"({"poll":{"token":"t","endpoint":"https://ailleurs.exemple/poll"},"login":")" +
                                 faux.url_base() + R"(/login"})";
    faux.scripter("POST", "/index.php/login/v2", ReponseFactice::json(200, ailleurs));
    auto refus = ouvrir_connexion(faux.url_base());
    ASSERT_FALSE(refus);
    EXPECT_TRUE(est_adresse_non_admise(refus.error()));
    // Now the poll address is right and the login page is not. Being a loopback address is not
    // enough: host and port differ from those of the fake.
    faux.scripter("POST", "/index.php/login/v2",
                  ReponseFactice::json(200, R"({"poll":{"token":"t","endpoint":")" + faux.url_base() +
                                                R"(/p"},"login":"http://127.0.0.2:1/login"})"));
    EXPECT_TRUE(est_adresse_non_admise(ouvrir_connexion(faux.url_base()).error()));
    // The error is a refused address, not an unreachable host, so the refusal comes from the plain
    // http address itself.
    EXPECT_TRUE(est_adresse_non_admise(ouvrir_connexion("http://nuage.exemple").error()));
}

TEST_F(Connexion, un_serveur_non_admis_est_refuse_et_son_mot_de_passe_revoque) {
    const ReponseInvitation invitation = ouvrir();
    // The approval names a server other than the one asked. By then an app password exists, so
    // refusing is not enough: it must also be revoked, and the fake, which is the server first
    // contacted, records that.
    faux.approuver({"https://ailleurs.exemple", "ana", "mdp-app-1"});
    auto refus = attendre(invitation);
    ASSERT_FALSE(refus);
    EXPECT_TRUE(est_adresse_non_admise(refus.error()));
    EXPECT_EQ(faux.mots_de_passe_revoques(), std::vector<std::string>{"mdp-app-1"});

    faux.approuver({"", "ana", "mdp-app-2"});
    // The callback alone causes this refusal, since the same approval passes in the last line,
    // where it answers true.
    auto refuse_par_l_app = attendre(invitation, 1200s, [](std::string_view) { return false; });
    ASSERT_FALSE(refuse_par_l_app);
    EXPECT_TRUE(est_adresse_non_admise(refuse_par_l_app.error()));
    // The journal still holds the first revoked password, so the last element is the one to look
    // at.
    EXPECT_EQ(faux.mots_de_passe_revoques().back(), "mdp-app-2");
    EXPECT_TRUE(attendre(invitation, 1200s, [](std::string_view) { return true; }));
}

TEST_F(Connexion, verification_du_compte) {
    faux.approuver({"", "ana", "mdp"});
    Identifiants id{faux.url_base(), "ana", "mdp", ""};
    // The first argument is raw JSON: `42` is a number here, and the check accepts it and stores
    // it as the text "42".
    faux.definir_usager("42", std::nullopt);
    ASSERT_TRUE(verifier_usager(id, std::nullopt));
    EXPECT_EQ(id.uid, "42");
    const auto requete = faux.requetes_vers("GET", "/ocs/v2.php/cloud/user").back();
    EXPECT_EQ(requete.requete, "format=json");
    EXPECT_EQ(requete.en_tete("OCS-APIRequest"), "true");

    faux.definir_usager("\"Ana\"", std::nullopt);
    Identifiants autre = id;
    // Ids are compared with their case, so "Ana" is not "ana". The fake gave no display name, and
    // the error then uses the id as the name too.
    auto compte = verifier_usager(autre, CompteAttendu{"ana", "Ana Union"});
    ASSERT_FALSE(compte);
    EXPECT_EQ(compte.error(), ErreurRulva::autre_compte({"Ana", "Ana"}, {"ana", "Ana Union"}));
    // A mismatch leaves the credentials as they were; the uid is replaced on success.
    EXPECT_EQ(autre.uid, "42");

    // A boolean is neither text nor number, so it cannot be an id, and the message quotes it as
    // received.
    faux.definir_usager("true", std::nullopt);
    auto illisible = verifier_usager(id, std::nullopt);
    ASSERT_FALSE(illisible);
    EXPECT_NE(illisible.error().texte.find("identifiant inattendu : true"), std::string::npos);

    Identifiants faux_mdp{faux.url_base(), "ana", "autre", ""};
    EXPECT_EQ(verifier_usager(faux_mdp, std::nullopt).error(), ErreurRulva::refuse());
}

// The status is judged as well as the body: an error answer must not name the account, however
// well formed it is.
TEST_F(Connexion, seule_une_reponse_2xx_nomme_le_compte) {
    Identifiants id{faux.url_base(), "ana", "mdp", ""};
    // 213 bytes in all, longer than the 160 that the message quotes, so that the cut can be seen.
    const std::string page = "<html>" + std::string(200, 'x') + "</html>";
    faux.scripter("GET", "/ocs/v2.php/cloud/user", ReponseFactice::texte(500, page));
    auto html = verifier_usager(id, std::nullopt);
    ASSERT_FALSE(html);
    // Only the start and the end are compared; what lies between them is left open.
    EXPECT_TRUE(html.error().texte.starts_with("compte des documents (500) : "));
    EXPECT_TRUE(html.error().texte.ends_with(" \xE2\x80\x94 " + page.substr(0, 160)));

    // This body would be accepted with a 200; the 503 alone makes it unusable, and the uid stays
    // empty.
    faux.scripter("GET", "/ocs/v2.php/cloud/user", ReponseFactice::json(503, R"({"ocs":{"data":{"id":"ana"}}})"));
    auto statut = verifier_usager(id, std::nullopt);
    ASSERT_FALSE(statut);
    EXPECT_EQ(statut.error(), ErreurRulva::illisible(R"(compte des documents (503) : statut inattendu — {"ocs":{"data":{"id":"ana"}}})"));
    EXPECT_EQ(id.uid, "");
}

// Any failure is reported with its status, except a 401, which counts as done: the server no
// longer accepts that password.
TEST_F(Connexion, revocation) {
    const Identifiants id{faux.url_base(), "ana", "mdp", "ana"};
    faux.scripter("DELETE", "/ocs/v2.php/core/apppassword", ReponseFactice::json(404, "{}"));
    EXPECT_EQ(revoquer_mot_de_passe(id).error(), ErreurRulva::connexion("révocation : 404"));
    faux.scripter("DELETE", "/ocs/v2.php/core/apppassword", ReponseFactice::json(401, "{}"));
    EXPECT_TRUE(revoquer_mot_de_passe(id));
    // The journal holds both DELETE requests; the last one is checked for its authentication and
    // its OCS header.
    const auto requete = faux.requetes_vers("DELETE", "/ocs/v2.php/core/apppassword").back();
    EXPECT_EQ(requete.en_tete("Authorization"), "Basic YW5hOm1kcA==");
    EXPECT_EQ(requete.en_tete("OCS-APIRequest"), "true");
}

}  // namespace
}  // namespace foliens::rulva
