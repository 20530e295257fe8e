// The chat client against the fake chat service: the requests as sent, the
// status rules, the guard, the history headers, the long poll, the unreadable
// replies and the encoding of outside values.

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include <foliens/essais/faux_talk.hpp>
#include <foliens/rulva/garde.hpp>
#include <foliens/rulva/talk_client.hpp>

namespace foliens::rulva {
namespace {

using essais::FauxTalk;
using essais::Panne;
using essais::RequeteRecue;

const std::string api = "/ocs/v2.php/apps/spreed/api";

ClientTalk client_de(const FauxTalk& faux, ReglagesTalk reglages = {}) {
    auto client = client_talk(Identifiants{faux.url_base() + "//", faux.login(), faux.mot_de_passe(), "ana"},
                              std::move(reglages));
    EXPECT_TRUE(client);
    return std::move(*client);
}

// A fake's port may be one an earlier fake had: the guard's memory of that
// origin (a 401 refuses it until a new connection) must not carry over.
bool oublier_origine(const FauxTalk& faux) {
    garde_reinitialiser(faux.url_base());
    return true;
}

struct BancClient {
    FauxTalk faux;
    bool origine_oubliee = oublier_origine(faux);
    ClientTalk client = client_de(faux);
    BancClient() {
        faux.ajouter_salle({{"token", "abc"}, {"name", "Bureau"}, {"type", 2}});
        faux.fixer_participants("abc", {{{"actorType", "users"}, {"actorId", "bea"}, {"displayName", "Béa"}}});
    }
    RequeteRecue derniere() const {
        auto requetes = faux.requetes();
        EXPECT_FALSE(requetes.empty());
        return requetes.empty() ? RequeteRecue{} : requetes.back();
    }
};

TEST(ClientTalk, envoie_les_en_tetes_de_l_api_et_le_corps_trie) {
    BancClient b;
    ASSERT_TRUE(lire_salles(b.client));
    auto get = b.derniere();
    EXPECT_EQ(get.methode, "GET");
    EXPECT_EQ(get.cible(), api + "/v4/room?noStatusUpdate=1");
    EXPECT_EQ(get.en_tete("Authorization"), "Basic YW5hOnNlY3JldC1hcHA=");
    EXPECT_EQ(get.en_tete("OCS-APIRequest"), "true");
    EXPECT_EQ(get.en_tete("Accept"), "application/json");
    EXPECT_EQ(get.en_tete("User-Agent"), "Quorvane/0.1.16");
    EXPECT_FALSE(get.en_tete("Content-Type"));
    EXPECT_FALSE(get.en_tete("Cookie"));
    EXPECT_TRUE(get.corps.empty());

    auto envoye = envoyer_message(b.client, "abc", "Bonjour « à tous »", 7, std::nullopt, std::nullopt, "ref");
    ASSERT_TRUE(envoye) << afficher(envoye.error());
    EXPECT_EQ(envoye->message, "Bonjour « à tous »");
    auto post = b.derniere();
    EXPECT_EQ(post.en_tete("Content-Type"), "application/json");
    EXPECT_EQ(post.corps, R"({"message":"Bonjour « à tous »","referenceId":"ref","replyTo":7})");
    EXPECT_FALSE(post.en_tete("Cookie"));
}

// One request: what it sends.
struct CasRequete {
    const char* nom;
    std::function<bool(const ClientTalk&)> faire;  // true when it succeeded
    const char* methode;
    std::string cible;  // after the server's address
    const char* corps;
    friend void PrintTo(const CasRequete& c, std::ostream* os) { *os << c.nom; }
};

template <class R> bool reussi(const R& r) { return r.has_value(); }

class Requetes : public testing::TestWithParam<CasRequete> {};

TEST_P(Requetes, envoient_leur_ligne_et_leur_corps) {
    BancClient b;
    b.faux.poster("abc", {{"message", "premier"}});  // id 1
    const CasRequete& c = GetParam();
    EXPECT_TRUE(c.faire(b.client)) << b.derniere().cible();
    const auto r = b.derniere();
    EXPECT_EQ(r.methode, c.methode);
    EXPECT_EQ(r.cible(), c.cible);
    EXPECT_EQ(r.corps, c.corps);
    EXPECT_EQ(r.en_tete("Content-Type").has_value(), std::string_view(c.corps) != "");
}

const std::string chat = api + "/v1/chat/abc";
const std::string salle = api + "/v4/room/abc";

INSTANTIATE_TEST_SUITE_P(
    Talk, Requetes,
    testing::Values(
        CasRequete{"lire_messages", [](auto& c) { return reussi(lire_messages(c, "abc", std::nullopt, 100)); }, "GET",
                   chat + "?lookIntoFuture=0&limit=100&setReadMarker=0&markNotificationsAsRead=0", ""},
        CasRequete{"lire_messages_plus_anciens", [](auto& c) { return reussi(lire_messages(c, "abc", 5012, 100)); },
                   "GET", chat + "?lookIntoFuture=0&limit=100&setReadMarker=0&markNotificationsAsRead=0&lastKnownMessageId=5012", ""},
        CasRequete{"lire_fil", [](auto& c) { return reussi(lire_fil(c, "abc", 3, -4, 100)); }, "GET",
                   chat + "?lookIntoFuture=0&limit=100&setReadMarker=0&markNotificationsAsRead=0&threadId=3&lastKnownMessageId=-4", ""},
        CasRequete{"attendre_messages", [](auto& c) { return reussi(attendre_messages(c, "abc", 0, 1)); }, "GET",
                   chat + "?lookIntoFuture=1&lastKnownMessageId=0&timeout=1&limit=100&setReadMarker=0&markNotificationsAsRead=0&includeLastKnown=0", ""},
        CasRequete{"marquer_lu", [](auto& c) { return reussi(marquer_lu(c, "abc", 1)); }, "POST", chat + "/read",
                   R"({"lastReadMessage":1})"},
        CasRequete{"envoyer_dans_un_fil_de_zero_avec_titre",
                   [](auto& c) { return reussi(envoyer_message(c, "abc", "m", std::nullopt, 0, "  Titre  ", "r")); },
                   "POST", chat, R"({"message":"m","referenceId":"r","threadTitle":"Titre"})"},
        CasRequete{"envoyer_reponse_avec_titre",
                   [](auto& c) { return reussi(envoyer_message(c, "abc", "m", 1, std::nullopt, "Titre", "r")); },
                   "POST", chat, R"({"message":"m","referenceId":"r","replyTo":1})"},
        CasRequete{"envoyer_dans_un_fil", [](auto& c) { return reussi(envoyer_message(c, "abc", "m", std::nullopt, 9, "T", "r")); },
                   "POST", chat, R"({"message":"m","referenceId":"r","threadId":9})"},
        CasRequete{"envoyer_titre_blanc",
                   [](auto& c) { return reussi(envoyer_message(c, "abc", "m", std::nullopt, std::nullopt, " \t", "r")); },
                   "POST", chat, R"({"message":"m","referenceId":"r"})"},
        CasRequete{"modifier", [](auto& c) { return reussi(modifier_message(c, "abc", 1, "neuf")); }, "PUT",
                   chat + "/1", R"({"message":"neuf"})"},
        CasRequete{"supprimer", [](auto& c) { return reussi(supprimer_message(c, "abc", 1)); }, "DELETE", chat + "/1", ""},
        CasRequete{"reagir", [](auto& c) { return reussi(reagir_message(c, "abc", 1, "\xF0\x9F\x91\x8D", Reaction::Ajouter)); },
                   "POST", api + "/v1/reaction/abc/1", "{\"reaction\":\"\xF0\x9F\x91\x8D\"}"},
        CasRequete{"retirer_reaction",
                   [](auto& c) { return reussi(reagir_message(c, "abc", 1, "\xF0\x9F\x91\x8D", Reaction::Retirer)); },
                   "DELETE", api + "/v1/reaction/abc/1?reaction=%F0%9F%91%8D", ""},
        CasRequete{"epingler", [](auto& c) { return reussi(epingler_message(c, "abc", 1, std::nullopt)); }, "POST",
                   chat + "/1/pin", "{}"},
        CasRequete{"epingler_jusqu_a", [](auto& c) { return reussi(epingler_message(c, "abc", 1, 1800000000)); }, "POST",
                   chat + "/1/pin", R"({"pinUntil":1800000000})"},
        CasRequete{"desepingler", [](auto& c) { return reussi(desepingler_message(c, "abc", 1)); }, "DELETE", chat + "/1/pin", ""},
        CasRequete{"masquer_epingle", [](auto& c) { return reussi(masquer_epingle(c, "abc", 1)); }, "DELETE",
                   chat + "/1/pin/self", ""},
        CasRequete{"mentions", [](auto& c) { return reussi(chercher_mentions(c, "abc", "b-a z", 8)); }, "GET",
                   chat + "/mentions?search=b%2Da%20z&limit=8&includeStatus=0", ""},
        CasRequete{"partages", [](auto& c) { return reussi(lire_partages(c, "abc", "pinned", 44, 50)); }, "GET",
                   chat + "/share?objectType=pinned&limit=50&lastKnownMessageId=44", ""},
        CasRequete{"apercu_partages", [](auto& c) { return reussi(lire_apercu_partages(c, "abc", 20)); }, "GET",
                   chat + "/share/overview?limit=20", ""},
        CasRequete{"partager_sans_barre", [](auto& c) { return reussi(partager_dans_salle(c, "abc", "Docs/a.pdf", "r", std::nullopt)); },
                   "POST", "/ocs/v2.php/apps/files_sharing/api/v1/shares",
                   R"({"path":"/Docs/a.pdf","referenceId":"r","shareType":10,"shareWith":"abc"})"},
        CasRequete{"partager_avec_metadonnees",
                   [](auto& c) { return reussi(partager_dans_salle(c, "abc", "/a", "r", nlohmann::json{{"b", 1}, {"a", "x"}})); },
                   "POST", "/ocs/v2.php/apps/files_sharing/api/v1/shares",
                   R"({"path":"/a","referenceId":"r","shareType":10,"shareWith":"abc","talkMetaData":"{\"a\":\"x\",\"b\":1}"})"},
        CasRequete{"lire_salle", [](auto& c) { return reussi(lire_salle(c, "abc")); }, "GET", salle, ""},
        CasRequete{"creer_groupe", [](auto& c) { return reussi(creer_salle_groupe(c, "Comité")); }, "POST",
                   api + "/v4/room", R"({"roomName":"Comité","roomType":2})"},
        CasRequete{"creer_conversation", [](auto& c) { return reussi(creer_conversation(c, "bea")); }, "POST",
                   api + "/v4/room", R"({"invite":"bea","roomType":1})"},
        CasRequete{"ajouter_participant", [](auto& c) { return reussi(ajouter_participant(c, "abc", "carl")); }, "POST",
                   salle + "/participants", R"({"newParticipant":"carl","source":"users"})"},
        CasRequete{"participants", [](auto& c) { return reussi(lire_participants(c, "abc")); }, "GET",
                   salle + "/participants", ""},
        CasRequete{"favori_non", [](auto& c) { return reussi(marquer_favori(c, "abc", Drapeau::Non)); }, "DELETE",
                   salle + "/favorite", ""},
        CasRequete{"archiver", [](auto& c) { return reussi(archiver_salle(c, "abc", Drapeau::Oui)); }, "POST",
                   salle + "/archive", ""},
        CasRequete{"notifications_salle", [](auto& c) { return reussi(regler_notifications(c, "abc", 3)); }, "POST",
                   salle + "/notify", R"({"level":3})"},
        CasRequete{"creer_sondage", [](auto& c) { return reussi(creer_sondage(c, "abc", "Quand ?", {"lundi", "mardi"}, 1, 0)); },
                   "POST", api + "/v1/poll/abc", R"({"maxVotes":0,"options":["lundi","mardi"],"question":"Quand ?","resultMode":1})"},
        CasRequete{"voter_rien",
                   [](auto& c) {
                       auto p = creer_sondage(c, "abc", "q", {"a"}, 0, 1);
                       return p && reussi(voter_sondage(c, "abc", p->id, {}));
                   },
                   "POST", api + "/v1/poll/abc/1", R"({"optionIds":[]})"},
        CasRequete{"apercu_fichier", [](auto& c) { return reussi(lire_apercu(c, "12", 480)); }, "GET",
                   "/index.php/core/preview?fileId=12&x=480&y=480&a=1", ""},
        CasRequete{"capacites", [](auto& c) { return reussi(lire_capacites(c)); }, "GET", "/ocs/v2.php/cloud/capabilities", ""},
        CasRequete{"quitter", [](auto& c) { return reussi(quitter_salle(c, "abc")); }, "DELETE",
                   salle + "/participants/self", ""}));

TEST(ClientTalk, une_valeur_venue_du_dehors_ne_change_pas_la_cible) {
    BancClient b;
    for (const char* token : {"../x", "a/b", "a?b=1", "a#b"}) {
        auto r = lire_salle(b.client, token);
        ASSERT_TRUE(r) << token;
        EXPECT_FALSE(r->has_value()) << token;  // an unknown room, not another path
        const auto cible = b.derniere().cible();
        EXPECT_TRUE(cible.starts_with(api + "/v4/room/")) << cible;
        EXPECT_EQ(cible.find('/', (api + "/v4/room/").size()), std::string::npos) << cible;
        EXPECT_EQ(cible.find('?'), std::string::npos) << cible;
    }
    EXPECT_EQ(encoder_valeur("../x a-b_c.d~"), "%2E%2E%2Fx%20a%2Db%5Fc%2Ed%7E");
}

TEST(ClientTalk, l_adresse_se_construit_sans_double_barre_et_refuse_le_clair) {
    for (const char* serveur : {"https://nuage.exemple", "https://nuage.exemple/", "https://nuage.exemple///"})
        EXPECT_EQ(base_serveur(serveur), "https://nuage.exemple");
    auto clair = client_talk(Identifiants{"http://nuage.exemple", "ana", "secret-app", "ana"});
    ASSERT_FALSE(clair);
    EXPECT_EQ(clair.error().genre, ErreurRulva::Genre::Injoignable);
    EXPECT_EQ(afficher(clair.error()).find("secret-app"), std::string::npos);
}

// ---- status rules and the guard -------------------------------------------------------

struct CasStatut {
    const char* nom;
    int statut;
    ErreurRulva attendue;
    friend void PrintTo(const CasStatut& c, std::ostream* os) { *os << c.nom; }
};

class Statuts : public testing::TestWithParam<CasStatut> {};

TEST_P(Statuts, deviennent_l_erreur_du_nuage) {
    BancClient b;
    b.faux.panne("GET", api + "/v4/room/abc", Panne{Panne::Genre::Statut, GetParam().statut});
    auto r = lire_salle(b.client, "abc");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), GetParam().attendue) << afficher(r.error());
}

INSTANTIATE_TEST_SUITE_P(Talk, Statuts,
                         testing::Values(CasStatut{"s403", 403, ErreurRulva::http(403, api + "/v4/room/abc")},
                                         CasStatut{"s409", 409, ErreurRulva::http(409, api + "/v4/room/abc")},
                                         CasStatut{"s412", 412, ErreurRulva::modifie_ailleurs(api + "/v4/room/abc")},
                                         CasStatut{"s500", 500, ErreurRulva::http(500, api + "/v4/room/abc")},
                                         CasStatut{"s401", 401, ErreurRulva::refuse()}));

TEST(ClientTalk, apres_un_401_rien_ne_part_plus_vers_ce_serveur) {
    BancClient b;
    b.faux.panne("GET", api + "/v4/room", Panne{Panne::Genre::Statut, 401});
    ASSERT_EQ(lire_salles(b.client).error(), ErreurRulva::refuse());
    const auto envoyees = b.faux.nombre_de_requetes();
    auto autre = client_de(b.faux);  // another job, same server
    EXPECT_EQ(lire_messages(autre, "abc", std::nullopt, 100).error(), ErreurRulva::refuse());
    EXPECT_EQ(b.faux.nombre_de_requetes(), envoyees);
}

TEST(ClientTalk, apres_un_429_le_serveur_est_tenu_a_l_ecart) {
    BancClient b;
    b.faux.panne("GET", api + "/v4/room", Panne{Panne::Genre::Statut, 429, {{"Retry-After", "120"}}});
    auto premiere = lire_salles(b.client);
    ASSERT_FALSE(premiere);
    EXPECT_EQ(premiere.error().code, 429);
    const auto envoyees = b.faux.nombre_de_requetes();
    auto seconde = marquer_lu(b.client, "abc", 1);
    ASSERT_FALSE(seconde);
    EXPECT_EQ(seconde.error().genre, ErreurRulva::Genre::Http);
    EXPECT_EQ(seconde.error().code, 429);
    EXPECT_EQ(b.faux.nombre_de_requetes(), envoyees);
}

TEST(ClientTalk, un_304_hors_historique_est_illisible) {
    BancClient b;
    b.faux.panne("GET", api + "/v4/room", Panne{Panne::Genre::Statut, 304});
    auto r = lire_salles(b.client);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().genre, ErreurRulva::Genre::Illisible);
    EXPECT_TRUE(r.error().texte.ends_with(" \xE2\x80\x94 ")) << r.error().texte;
}

// ---- unreadable and broken replies ------------------------------------------------------

TEST(ClientTalk, une_reponse_illisible_donne_chemin_erreur_et_extrait) {
    BancClient b;
    const std::string cible = api + "/v4/room?noStatusUpdate=1";
    b.faux.panne("GET", api + "/v4/room", Panne{Panne::Genre::NonJson});
    EXPECT_EQ(lire_salles(b.client).error(),
              ErreurRulva::illisible(cible + " : expected value at line 1 column 1 \xE2\x80\x94 "
                                             "<html><body>Maintenance</body></html>"));
    b.faux.panne("GET", api + "/v4/room", Panne{Panne::Genre::Suite});
    EXPECT_TRUE(lire_salles(b.client).error().texte.starts_with(cible + " : trailing characters at line 1 column "));
    b.faux.panne("GET", api + "/v4/room", Panne{Panne::Genre::Utf8Invalide});
    auto mauvais = lire_salles(b.client).error().texte;
    EXPECT_NE(mauvais.find(" : invalid unicode code point"), std::string::npos) << mauvais;
    EXPECT_TRUE(mauvais.ends_with("{\"ocs\":{\"data\":\"\xEF\xBF\xBD\"}}")) << mauvais;
    // 160 characters of a long body, a non-ASCII character counting as one.
    const std::string long_corps = "é" + std::string(499, 'x');
    b.faux.panne("GET", api + "/v4/room", Panne{Panne::Genre::Statut, 200, {}, long_corps});
    auto extrait = lire_salles(b.client).error().texte;
    EXPECT_TRUE(extrait.ends_with(" \xE2\x80\x94 é" + std::string(159, 'x'))) << extrait;
}

TEST(ClientTalk, une_reponse_perdue_ou_coupee_est_injoignable) {
    for (auto genre : {Panne::Genre::Coupure, Panne::Genre::CoupureApres, Panne::Genre::CorpsCoupe}) {
        BancClient b;
        b.faux.panne("POST", api + "/v1/chat/abc", Panne{genre}, 2);  // the client's own resend included
        auto r = envoyer_message(b.client, "abc", "m", std::nullopt, std::nullopt, std::nullopt, "r");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().genre, ErreurRulva::Genre::Injoignable) << afficher(r.error());
        EXPECT_EQ(afficher(r.error()).find("secret-app"), std::string::npos);
    }
}

TEST(ClientTalk, une_reponse_trop_longue_est_refusee_en_la_lisant) {
    FauxTalk faux;
    oublier_origine(faux);
    for (int i = 0; i < 50; ++i) faux.ajouter_salle({{"token", "s" + std::to_string(i)}, {"description", std::string(1000, 'd')}});
    ReglagesTalk reglages;
    reglages.taille_max_reponse = 10'000;
    auto client = client_de(faux, reglages);
    auto r = lire_salles(client);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ErreurRulva::illisible(api + "/v4/room?noStatusUpdate=1 : réponse trop volumineuse "
                                                      "(plus de 10000 octets)"));
    // At the real bound the text counts in Mo, and the chat does not call it an outage.
    EXPECT_EQ(afficher(reponse_trop_grande("/x", 64u << 20)),
              "réponse illisible de QuorvaneWeb : /x : réponse trop volumineuse (plus de 64 Mo)");
}

TEST(ClientTalk, une_longueur_annoncee_au_dela_de_la_borne_est_refusee_des_les_en_tetes) {
    // The headers announce more than the bound; the byte sent stays below it,
    // then the connection ends: refused on the length, never read as a cut.
    FauxTalk faux;
    oublier_origine(faux);
    essais::ReponseFactice annonce = essais::ReponseFactice::json(200, "{");
    annonce.longueur_annoncee = 10'001;
    faux.scripter("GET", api + "/v4/room", annonce, essais::Repetition::Toujours);
    ReglagesTalk reglages;
    reglages.taille_max_reponse = 10'000;
    auto r = lire_salles(client_de(faux, reglages));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ErreurRulva::illisible(api + "/v4/room?noStatusUpdate=1 : réponse trop volumineuse "
                                                      "(plus de 10000 octets)"));
}

TEST(ClientTalk, une_reponse_qui_tarde_echoue_au_bout_du_delai) {
    BancClient b;
    ReglagesTalk court;
    court.delai_requete = std::chrono::milliseconds(800);
    auto client = client_de(b.faux, court);
    b.faux.panne("GET", api + "/v4/room", Panne{Panne::Genre::Statut, 200, {}, R"({"ocs":{"data":[]}})",
                                               std::chrono::seconds(5)});
    const auto debut = std::chrono::steady_clock::now();
    auto r = lire_salles(client);
    const auto duree = std::chrono::steady_clock::now() - debut;
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().genre, ErreurRulva::Genre::Injoignable);
    EXPECT_NE(r.error().texte.find("aucune réponse"), std::string::npos) << r.error().texte;
    EXPECT_LT(duree, std::chrono::seconds(4));
}

// ---- history and the long poll ---------------------------------------------------------

TEST(ClientTalk, l_historique_lit_ses_deux_en_tetes_et_son_304) {
    BancClient b;
    auto vide = lire_messages(b.client, "abc", std::nullopt, 100);
    ASSERT_TRUE(vide);
    EXPECT_EQ(*vide, PageMessages{});
    b.faux.poster("abc", {{"message", "un"}});
    b.faux.poster("abc", {{"message", "deux"}});
    b.faux.fixer_dernier_lu_commun("abc", 1);
    auto page = lire_messages(b.client, "abc", std::nullopt, 100);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->dernier_donne, 1);
    EXPECT_EQ(page->dernier_lu_commun, 1);
    ASSERT_EQ(page->messages.size(), 2u);
    EXPECT_EQ(page->messages[0].message, "deux");

    commun::Reponse reponse;
    reponse.statut = 200;
    reponse.corps = R"({"ocs":{"data":[]}})";
    reponse.en_tetes.ajouter("X-Chat-Last-Given", "  123 ");
    EXPECT_EQ((*lire_historique(reponse, "/p"))->dernier_donne, 123);
    for (const char* mauvais : {"12a", "", "+", "9223372036854775808", "1\x01"}) {
        reponse.en_tetes.remplacer("X-Chat-Last-Given", mauvais);
        EXPECT_EQ((*lire_historique(reponse, "/p"))->dernier_donne, std::nullopt) << mauvais;
    }
    reponse.corps = R"({"ocs":{"data":[{"id":1},"x"]}})";
    EXPECT_EQ(lire_historique(reponse, "/p").error().genre, ErreurRulva::Genre::Illisible);
}

TEST(ClientTalk, l_attente_rend_les_messages_postes_pendant_qu_elle_dure) {
    BancClient b;
    const auto premier = b.faux.poster("abc", {{"message", "avant"}});
    std::thread poste([&] {
        const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (b.faux.attentes_en_cours() == 0 && std::chrono::steady_clock::now() < fin)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        b.faux.poster("abc", {{"message", "pendant"}});
    });
    auto page = attendre_messages(b.client, "abc", premier, 10);
    poste.join();
    ASSERT_TRUE(page) << afficher(page.error());
    ASSERT_TRUE(page->has_value());
    ASSERT_EQ((*page)->messages.size(), 1u);
    EXPECT_EQ((*page)->messages[0].message, "pendant");
    // Nothing new during the wait: the service's 304 is nothing.
    auto rien = attendre_messages(b.client, "abc", premier + 1, 1);
    ASSERT_TRUE(rien);
    EXPECT_FALSE(rien->has_value());
}

TEST(ClientTalk, l_attente_echoue_apres_son_attente_plus_la_marge) {
    BancClient b;
    ReglagesTalk court;
    court.marge_attente = std::chrono::milliseconds(500);
    auto client = client_de(b.faux, court);
    b.faux.panne("GET", api + "/v1/chat/abc", Panne{Panne::Genre::Statut, 304, {}, "", std::chrono::seconds(6)});
    const auto debut = std::chrono::steady_clock::now();
    auto r = attendre_messages(client, "abc", 0, 1);
    const auto duree = std::chrono::steady_clock::now() - debut;
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().genre, ErreurRulva::Genre::Injoignable);
    EXPECT_GE(duree, std::chrono::milliseconds(1400));
    EXPECT_LT(duree, std::chrono::milliseconds(4500));
}

// ---- shared items, notifications, capabilities ------------------------------------------

TEST(ClientTalk, les_partages_viennent_du_plus_recent) {
    BancClient b;
    for (int id : {12, 9, 100}) b.faux.ajouter_partage("abc", "media", {{"id", id}});
    b.faux.ajouter_partage("abc", "media", {{"message", "sans id"}});
    b.faux.ajouter_partage("abc", "file", {{"x", 1}});
    auto page = lire_partages(b.client, "abc", "media", std::nullopt, 50);
    ASSERT_TRUE(page);
    std::vector<std::int64_t> ids;
    for (const auto& m : page->messages) ids.push_back(m.id);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{100, 12, 9}));
    // The service's header: the oldest id of the page, where the next one starts.
    EXPECT_EQ(page->dernier_donne, 9);

    auto apercu = lire_apercu_partages(b.client, "abc", 20);
    ASSERT_TRUE(apercu);
    ASSERT_EQ(apercu->size(), 2u);
    EXPECT_TRUE(apercu->at("file").empty());
    ids.clear();
    for (const auto& m : apercu->at("media")) ids.push_back(m.id);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{100, 12, 9}));  // not "100" < "12" < "9" as texts
}

TEST(ClientTalk, les_notifications_suivent_leur_etiquette) {
    BancClient b;
    auto vide = lire_notifications(b.client, std::nullopt);
    ASSERT_TRUE(vide);
    EXPECT_EQ(vide->liste, std::vector<nlohmann::ordered_json>{});
    b.faux.fixer_notifications({{{"notification_id", 4}}});
    auto liste = lire_notifications(b.client, std::nullopt);
    ASSERT_TRUE(liste);
    ASSERT_TRUE(liste->etag && liste->liste);
    EXPECT_EQ(liste->liste->size(), 1u);
    EXPECT_FALSE(b.derniere().en_tete("If-None-Match"));
    auto meme = lire_notifications(b.client, *liste->etag);
    ASSERT_TRUE(meme);
    EXPECT_EQ(meme->etag, liste->etag);
    EXPECT_FALSE(meme->liste);
    EXPECT_EQ(b.derniere().en_tete("If-None-Match"), *liste->etag);
    // A tag that would carry another header is refused before anything is sent.
    const auto envoyees = b.faux.nombre_de_requetes();
    auto injecte = lire_notifications(b.client, "\"x\"\r\nX-Autre: 1");
    ASSERT_FALSE(injecte);
    EXPECT_EQ(injecte.error().genre, ErreurRulva::Genre::Injoignable);
    EXPECT_EQ(b.faux.nombre_de_requetes(), envoyees);
}

TEST(ClientTalk, les_capacites_prennent_leurs_valeurs_par_defaut) {
    BancClient b;
    auto pleines = lire_capacites(b.client);
    ASSERT_TRUE(pleines);
    EXPECT_EQ(*pleines, (Capacites{"21.0.0", {"chat-v2", "reactions", "threads"}, "/Talk", 32000}));
    b.faux.fixer_capacites({{"capabilities",
                             {{"spreed", {{"features", {"a", 3, "b"}},
                                          {"config", {{"attachments", {{"folder", ""}}}, {"chat", {{"max-length", 1.5}}}}}}}}}});
    EXPECT_EQ(*lire_capacites(b.client), (Capacites{"", {"a", "b"}, "/Talk", 0}));
    b.faux.fixer_capacites({{"version", "x"}});
    EXPECT_EQ(lire_capacites(b.client).error(), ErreurRulva::illisible("la messagerie n'est pas disponible"));
    EXPECT_EQ(*lire_apercu(b.client, "sans-apercu", 480), std::nullopt);
    EXPECT_EQ(*lire_apercu(b.client, "7", 480), std::optional<std::string>("IMG7"));
}

TEST(ClientTalk, empreinte_sha256_en_hexadecimal) {
    EXPECT_EQ(empreinte_sha256("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace foliens::rulva
