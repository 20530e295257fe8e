// The chat's history and room following through the dispatcher against the
// fake chat service: the newest page merged with the messages it carries,
// the copy off line, older pages and threads that leave the copy alone, the
// read marker, and the room watcher's cycles and pauses on the test clock.

#include <fstream>

#include <foliens/app/talk_commandes.hpp>
#include <foliens/app/talk_stockage.hpp>
#include <foliens/app/talk_veille.hpp>
#include <foliens/commun/horloge.hpp>
#include <foliens/essais/faux_talk.hpp>

#include "banc_talk.hpp"

namespace foliens::app {
namespace {

using essais_app::api_talk;

using essais::FauxTalk;
using essais::Panne;
using essais_app::attendre_que;
using essais_app::Banc;
using nlohmann::json;
using namespace std::chrono_literals;

const std::string chat_abc = api_talk + "/v1/chat/abc";
const std::string premiere_page = "GET " + chat_abc + "?lookIntoFuture=0&limit=100&setReadMarker=0&markNotificationsAsRead=0";
std::string attente_depuis(std::int64_t id, const std::string& chat = chat_abc) {
    return "GET " + chat + "?lookIntoFuture=1&lastKnownMessageId=" + std::to_string(id) +
           "&timeout=30&limit=100&setReadMarker=0&markNotificationsAsRead=0&includeLastKnown=0";
}

using essais_app::lire_tout;

json message_de(std::string texte, std::string auteur = "bob") {
    return {{"actorType", "users"}, {"actorId", auteur}, {"actorDisplayName", auteur}, {"message", std::move(texte)}};
}

/// The chat family on a fake service; the current clock is a manual one, so
/// that the watcher's pauses only pass when the test moves it.
// The manual clock is in place before the application starts.
struct HorlogeDeBanc {
    std::shared_ptr<commun::HorlogeManuelle> horloge = std::make_shared<commun::HorlogeManuelle>();
    commun::GardeHorloge garde{horloge};
};

struct BancHistorique : HorlogeDeBanc, essais_app::BancTalkCommun {
    explicit BancHistorique(bool connecte = true) : BancTalkCommun(connecte) {
        faux.ajouter_salle({{"token", "xyz"}, {"name", "Atelier"}, {"type", 2}});
        // A quiet room's long poll ends with its 304 quickly (real time).
        faux.limiter_attente(150ms);
    }
    ~BancHistorique() {
        // Every watcher retired, its pause passed, its poll ended: none outlives the handle.
        faux.limiter_attente(20ms);
        talk->suivis.fetch_add(1);
        EXPECT_TRUE(attendre_que([&] {
            horloge->avancer(30s);
            return veilles_en_cours() == 0;
        }));
    }
    std::filesystem::path copie(std::string_view token = "abc") const {
        return compte() / "messages" / (std::string(token) + ".json");
    }
    /// "METHOD /path?query" of every request since `depuis`, in order.
    std::vector<std::string> journal(std::size_t depuis = 0) const {
        std::vector<std::string> lignes;
        auto requetes = faux.requetes();
        for (std::size_t i = depuis; i < requetes.size(); ++i)
            lignes.push_back(requetes[i].methode + " " + requetes[i].cible());
        return lignes;
    }
    std::size_t compter(std::string_view debut) const {
        std::size_t n = 0;
        for (const auto& ligne : journal())
            if (ligne.starts_with(debut)) ++n;
        return n;
    }
    void file(std::vector<EnAttente> entrees) {
        ASSERT_TRUE(ecrire_file_envoi(*banc.app, *talk, generation_talk(*talk), "ana", entrees));
    }
};

EnAttente entree(std::string token, std::string reference, std::optional<std::string> erreur = std::nullopt) {
    EnAttente e;
    e.token = std::move(token);
    e.message = "texte " + reference;
    e.reference_id = std::move(reference);
    e.erreur = std::move(erreur);
    return e;
}

std::vector<std::int64_t> ids(const json& messages) {
    std::vector<std::int64_t> sortie;
    for (const auto& m : messages) sortie.push_back(m["id"].get<std::int64_t>());
    return sortie;
}

// ---- history ----------------------------------------------------------------------------

TEST(HistoriqueTalk, sans_identifiants_l_historique_refuse_et_suivre_ne_demande_rien) {
    BancHistorique b(false);
    const std::vector<std::pair<std::string, json>> commandes = {
        {"talk_messages", {{"token", "abc"}}},
        {"talk_messages_gardes", {{"token", "abc"}}},
        {"talk_plus_anciens", {{"token", "abc"}, {"avant", 5}}},
        {"talk_fil", {{"token", "abc"}, {"fil", 2}}},
        {"talk_lu", {{"token", "abc"}, {"id", 5}}},
    };
    for (const auto& [nom, arguments] : commandes) {
        auto reponse = b.appel(nom, arguments);
        EXPECT_FALSE(reponse.acceptee) << nom;
        EXPECT_EQ(reponse.json, R"({"genre":"non_connecte","message":"Connectez les messages dans Réglages."})")
            << nom;
    }
    // Following needs no credentials; its watcher ends at its first cycle, silently.
    EXPECT_TRUE(b.ok("talk_suivre", {{"token", "abc"}}).is_null());
    ASSERT_TRUE(attendre_que([] { return veilles_en_cours() == 0; }));
    EXPECT_EQ(b.faux.nombre_de_requetes(), 0u);
    EXPECT_EQ(b.nombre_evenements(), 0u);
    EXPECT_FALSE(std::filesystem::exists(b.banc.dossier / "donnees" / "talk"));
}

TEST(HistoriqueTalk, la_premiere_page_est_fusionnee_avec_les_messages_portes_et_repond_la_copie) {
    BancHistorique b;
    b.faux.poster("abc", message_de("bonjour"));  // 1
    b.faux.poster("abc", message_de("salut", "ana"));  // 2
    json avis = message_de("Vous avez modifié un message", "ana");
    avis["systemMessage"] = "message_edited";
    avis["parent"] = {{"id", 1}, {"token", "abc"}, {"actorType", "users"}, {"actorId", "bob"},
                      {"message", "bonjour à tous"}, {"lastEditTimestamp", 1'797'000'100}};
    b.faux.poster("abc", avis);  // 3
    b.faux.fixer_dernier_lu_commun("abc", 2);
    b.file({entree("abc", "A", "refusé"), entree("xyz", "X"), entree("abc", "B")});
    const std::size_t evenements = b.nombre_evenements();

    auto reponse = b.appel("talk_messages", {{"token", "abc"}});
    ASSERT_TRUE(reponse.acceptee) << reponse.json;
    auto ordonnee = nlohmann::ordered_json::parse(reponse.json);
    EXPECT_EQ(ids(ordonnee["messages"]), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(ordonnee["messages"][0]["message"], "bonjour à tous");  // the carried version
    EXPECT_EQ(ordonnee["dernier_lu_commun"], 2);
    EXPECT_EQ(ordonnee["hors_ligne"], false);
    ASSERT_EQ(ordonnee["en_attente"].size(), 2u);  // this room's, in order, the refused one too
    EXPECT_EQ(ordonnee["en_attente"][0]["reference_id"], "A");
    EXPECT_EQ(ordonnee["en_attente"][1]["reference_id"], "B");
    // The copy on disk, byte for byte: the answer's messages, the marker, the cursor.
    EXPECT_EQ(lire_tout(b.copie()),
              R"({"messages":)" + ordonnee["messages"].dump() + R"(,"dernier_lu_commun":2,"curseur":3})");
    EXPECT_EQ(b.journal(), std::vector<std::string>{premiere_page});
    EXPECT_EQ(b.nombre_evenements(), evenements);  // the answer carries the messages: no event

    // The copy alone answers the same, without a request.
    auto gardes = b.appel("talk_messages_gardes", {{"token", "abc"}});
    EXPECT_EQ(gardes.json, reponse.json);
    EXPECT_EQ(b.faux.nombre_de_requetes(), 1u);
}

TEST(HistoriqueTalk, une_copie_non_ecrite_repond_quand_meme_la_page_recue) {
    BancHistorique b;
    b.faux.poster("abc", message_de("un"));
    b.faux.poster("abc", message_de("deux"));
    std::filesystem::create_directories(b.compte());
    std::ofstream(b.compte() / "messages") << "pas un dossier";
    auto reponse = b.ok("talk_messages", {{"token", "abc"}});
    EXPECT_EQ(ids(reponse["messages"]), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(reponse["hors_ligne"], false);
    EXPECT_EQ(lire_tout(b.compte() / "messages"), "pas un dossier");
}

struct CasEchecHistorique {
    std::string nom;
    Panne panne;
    std::string genre;  // "": answered from the copy, off line
    friend void PrintTo(const CasEchecHistorique& c, std::ostream* os) { *os << c.nom; }
};
class EchecsHistorique : public testing::TestWithParam<CasEchecHistorique> {};
TEST_P(EchecsHistorique, la_copie_reste_intacte) {
    const auto& c = GetParam();
    BancHistorique b;
    b.faux.poster("abc", message_de("un"));
    b.file({entree("abc", "A"), entree("xyz", "X")});
    auto premiere = b.ok("talk_messages", {{"token", "abc"}});
    const std::string copie = lire_tout(b.copie());

    b.faux.panne("GET", chat_abc, c.panne);
    auto reponse = b.appel("talk_messages", {{"token", "abc"}});
    if (c.genre.empty()) {
        ASSERT_TRUE(reponse.acceptee) << reponse.json;
        auto hors_ligne = json::parse(reponse.json);
        EXPECT_EQ(hors_ligne["hors_ligne"], true);
        EXPECT_EQ(hors_ligne["messages"], premiere["messages"]);
        EXPECT_EQ(hors_ligne["en_attente"], premiere["en_attente"]);
    } else {
        EXPECT_FALSE(reponse.acceptee);
        EXPECT_EQ(json::parse(reponse.json)["genre"], c.genre) << reponse.json;
    }
    EXPECT_EQ(lire_tout(b.copie()), copie);
    // The copy is still answered without the service.
    EXPECT_EQ(b.ok("talk_messages_gardes", {{"token", "abc"}})["messages"], premiere["messages"]);
}
INSTANTIATE_TEST_SUITE_P(Cas, EchecsHistorique,
                         testing::Values(CasEchecHistorique{"503", Panne{Panne::Genre::Statut, 503}, ""},
                                         CasEchecHistorique{"429", Panne{Panne::Genre::Statut, 429}, ""},
                                         CasEchecHistorique{"coupure", Panne{Panne::Genre::Coupure}, ""},
                                         CasEchecHistorique{"404", Panne{Panne::Genre::Statut, 404}, "introuvable"},
                                         CasEchecHistorique{"403", Panne{Panne::Genre::Statut, 403}, "refuse"},
                                         CasEchecHistorique{"illisible", Panne{Panne::Genre::NonJson}, "autre"}),
                         [](const auto& info) { return info.param.nom; });

TEST(HistoriqueTalk, hors_ligne_une_salle_jamais_lue_repond_vide_avec_sa_file) {
    BancHistorique b;
    b.file({entree("abc", "A"), entree("xyz", "X", "refusé")});
    b.faux.panne("GET", api_talk + "/v1/chat/xyz", Panne{Panne::Genre::Statut, 502});
    EXPECT_EQ(b.appel("talk_messages", {{"token", "xyz"}}).json,
              R"({"messages":[],"dernier_lu_commun":0,"hors_ligne":true,"en_attente":[)" +
                  commun::ecrire_json(entree("xyz", "X", "refusé")) + "]}");
    EXPECT_FALSE(std::filesystem::exists(b.copie("xyz")));
}

TEST(HistoriqueTalk, pages_anciennes_et_fils_laissent_la_copie_et_n_emettent_rien) {
    BancHistorique b;
    for (int i = 1; i <= 6; ++i) {
        json m = message_de("m" + std::to_string(i));
        if (i == 3 || i == 4 || i == 6) m["threadId"] = 2;
        b.faux.poster("abc", m);
    }
    (void)b.ok("talk_messages", {{"token", "abc"}});
    const std::string copie = lire_tout(b.copie());
    const std::size_t evenements = b.nombre_evenements();
    const std::size_t depuis = b.faux.nombre_de_requetes();

    const json anciens = b.ok("talk_plus_anciens", {{"token", "abc"}, {"avant", 4}});
    EXPECT_EQ(ids(anciens), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(b.ok("talk_plus_anciens", {{"token", "abc"}, {"avant", 4}}), anciens);
    EXPECT_EQ(ids(b.ok("talk_fil", {{"token", "abc"}, {"fil", 2}})), (std::vector<std::int64_t>{3, 4, 6}));
    EXPECT_EQ(ids(b.ok("talk_fil", {{"token", "abc"}, {"fil", 2}, {"avant", nullptr}})),
              (std::vector<std::int64_t>{3, 4, 6}));
    EXPECT_EQ(ids(b.ok("talk_fil", {{"token", "abc"}, {"fil", 2}, {"avant", 6}})), (std::vector<std::int64_t>{3, 4}));
    EXPECT_EQ(b.ok("talk_plus_anciens", {{"token", "abc"}, {"avant", 1}}), json::array());  // 304: empty

    const std::string q = "lookIntoFuture=0&limit=100&setReadMarker=0&markNotificationsAsRead=0";
    EXPECT_EQ(b.journal(depuis), (std::vector<std::string>{
                                     "GET " + chat_abc + "?" + q + "&lastKnownMessageId=4",
                                     "GET " + chat_abc + "?" + q + "&lastKnownMessageId=4",
                                     "GET " + chat_abc + "?" + q + "&threadId=2",
                                     "GET " + chat_abc + "?" + q + "&threadId=2",
                                     "GET " + chat_abc + "?" + q + "&threadId=2&lastKnownMessageId=6",
                                     "GET " + chat_abc + "?" + q + "&lastKnownMessageId=1",
                                 }));
    EXPECT_EQ(lire_tout(b.copie()), copie);
    EXPECT_EQ(b.nombre_evenements(), evenements);

    // Off line they reject: older pages have no copy to answer.
    b.faux.panne("GET", chat_abc, Panne{Panne::Genre::Statut, 503}, 2);
    for (const auto& [nom, arguments] : std::vector<std::pair<std::string, json>>{
             {"talk_plus_anciens", {{"token", "abc"}, {"avant", 4}}}, {"talk_fil", {{"token", "abc"}, {"fil", 2}}}}) {
        auto reponse = b.appel(nom, arguments);
        EXPECT_FALSE(reponse.acceptee) << nom;
        EXPECT_EQ(reponse.json, R"({"genre":"hors_ligne","message":"La messagerie ne répond pas : vous êtes hors ligne."})")
            << nom;
    }
    // `avant` is required for older pages: the shell's own argument error.
    auto sans_avant = b.appel("talk_plus_anciens", {{"token", "abc"}});
    EXPECT_FALSE(sans_avant.acceptee);
    EXPECT_TRUE(json::parse(sans_avant.json).is_string()) << sans_avant.json;
    EXPECT_EQ(lire_tout(b.copie()), copie);
}

TEST(HistoriqueTalk, lu_deplace_le_marqueur_du_service_et_pas_la_copie) {
    BancHistorique b;
    b.faux.poster("abc", message_de("un"));
    b.faux.poster("abc", message_de("deux"));
    (void)b.ok("talk_messages", {{"token", "abc"}});
    const std::string copie = lire_tout(b.copie());
    EXPECT_TRUE(b.ok("talk_lu", {{"token", "abc"}, {"id", 2}}).is_null());
    EXPECT_EQ(b.faux.dernier_lu("abc"), 2);
    EXPECT_EQ(b.faux.requetes().back().corps, R"({"lastReadMessage":2})");
    EXPECT_EQ(lire_tout(b.copie()), copie);
    auto inconnue = b.appel("talk_lu", {{"token", "disparue"}, {"id", 2}});
    EXPECT_EQ(json::parse(inconnue.json)["genre"], "introuvable");
}

TEST(HistoriqueTalk, un_jeton_avec_barre_ou_points_reste_dans_son_segment) {
    BancHistorique b;
    auto reponse = b.appel("talk_messages", {{"token", "../../x"}});
    EXPECT_EQ(json::parse(reponse.json)["genre"], "introuvable") << reponse.json;
    ASSERT_EQ(b.faux.requetes().size(), 1u);
    EXPECT_EQ(b.faux.requetes()[0].chemin, api_talk + "/v1/chat/%2E%2E%2F%2E%2E%2Fx");
    // Off line the copy's name stays inside "messages": nothing outside it is read.
    std::filesystem::create_directories(b.compte());
    std::ofstream(b.banc.dossier / "donnees" / "talk" / "x.json") << R"({"messages":[{"id":9}],"dernier_lu_commun":0})";
    EXPECT_EQ(b.ok("talk_messages_gardes", {{"token", "../../x"}})["messages"], json::array());
}

// ---- the room watcher -----------------------------------------------------------------------

TEST(VeilleTalk, premiere_page_puis_attente_longue_chaque_nouveau_message_emis_et_304_rapide_tenu_une_seconde) {
    BancHistorique b;
    b.faux.poster("abc", message_de("un"));
    b.faux.poster("abc", message_de("deux"));
    EXPECT_TRUE(b.ok("talk_suivre", {{"token", "abc"}}).is_null());
    ASSERT_TRUE(attendre_que([&] { return b.evenements("talk-messages").size() == 1; }));
    auto premiere = b.evenements("talk-messages")[0];
    EXPECT_EQ(premiere["token"], "abc");
    EXPECT_EQ(ids(premiere["messages"]), (std::vector<std::int64_t>{2, 1}));  // the service's order

    // Quiet room: a 304 back within a second of its poll (the test clock does
    // not move during it) waits out that second, then the same poll again.
    for (std::size_t n = 1; n <= 3; ++n) {
        ASSERT_TRUE(attendre_que([&] { return b.compter(attente_depuis(2)) == n; }));
        ASSERT_TRUE(b.horloge->attendre_attentes(1));
        EXPECT_EQ(b.horloge->prochaine_echeance(), std::chrono::milliseconds(1s));
        EXPECT_EQ(b.compter(attente_depuis(2)), n);
        b.horloge->avancer(1s);
    }
    b.faux.poster("abc", message_de("trois"));
    ASSERT_TRUE(attendre_que([&] {
        b.horloge->avancer(1s);
        return b.evenements("talk-messages").size() == 2;
    }));
    EXPECT_EQ(ids(b.evenements("talk-messages")[1]["messages"]), std::vector<std::int64_t>{3});
    ASSERT_TRUE(attendre_que([&] {
        b.horloge->avancer(1s);
        return b.compter(attente_depuis(3)) >= 1;
    }));
    EXPECT_EQ(json::parse(lire_tout(b.copie()))["curseur"], 3);

    // The log: one first page, then only long polls, from 2 until message 3 came.
    auto journal = b.journal();
    ASSERT_GE(journal.size(), 5u);
    EXPECT_EQ(journal[0], premiere_page);
    std::size_t i = 1;
    while (i < journal.size() && journal[i] == attente_depuis(2)) ++i;
    while (i < journal.size() && journal[i] == attente_depuis(3)) ++i;
    EXPECT_EQ(i, journal.size()) << testing::PrintToString(journal);

    // Following nothing retires it after its current poll; nothing more is asked.
    EXPECT_TRUE(b.ok("talk_suivre", {{"token", nullptr}}).is_null());
    ASSERT_TRUE(attendre_que([] { return veilles_en_cours() == 0; }));
    const std::size_t fin = b.faux.nombre_de_requetes();
    b.faux.poster("abc", message_de("quatre"));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(b.faux.nombre_de_requetes(), fin);
}

struct CasPause {
    std::string nom;
    std::optional<Panne> panne;  // none: a room without any message
    std::chrono::seconds pause;
    friend void PrintTo(const CasPause& c, std::ostream* os) { *os << c.nom; }
};
class PausesVeille : public testing::TestWithParam<CasPause> {};
TEST_P(PausesVeille, la_pause_se_compte_sur_l_horloge_puis_la_meme_demande_repart) {
    const auto& c = GetParam();
    BancHistorique b;
    const std::string token = c.panne ? "abc" : "xyz";
    const std::string chat = api_talk + "/v1/chat/" + token;
    const std::string page = "GET " + chat + "?lookIntoFuture=0&limit=100&setReadMarker=0&markNotificationsAsRead=0";
    if (c.panne) {
        b.faux.poster("abc", message_de("un"));
        b.faux.panne("GET", chat, *c.panne);
    }
    (void)b.ok("talk_suivre", {{"token", token}});
    ASSERT_TRUE(b.horloge->attendre_attentes(1));
    EXPECT_EQ(b.horloge->prochaine_echeance(), std::chrono::milliseconds(c.pause));
    EXPECT_EQ(b.journal(), std::vector<std::string>{page});
    // Not a millisecond early.
    b.horloge->avancer(std::chrono::milliseconds(c.pause) - 1ms);
    ASSERT_TRUE(b.horloge->attendre_attentes(1));
    EXPECT_EQ(b.horloge->prochaine_echeance(), 1ms);
    EXPECT_EQ(b.faux.nombre_de_requetes(), 1u);
    b.horloge->avancer(1ms);
    ASSERT_TRUE(attendre_que([&] { return b.faux.nombre_de_requetes() >= 2; }));
    EXPECT_EQ(b.journal()[1], page);  // the copy still holds no message: the first page again
    if (!c.panne) {
        // An empty room: each plain fetch answers an empty "talk-messages", then 5 s again.
        ASSERT_TRUE(b.horloge->attendre_attentes(1));
        EXPECT_EQ(b.horloge->prochaine_echeance(), std::chrono::milliseconds(5s));
        auto vides = b.evenements("talk-messages");
        ASSERT_EQ(vides.size(), 2u);
        EXPECT_EQ(vides[0], json::parse(R"({"token":"xyz","messages":[],"dernier_lu_commun":null})"));
    } else {
        // The failure did not reach the interface; the retried page did.
        ASSERT_TRUE(attendre_que([&] { return b.evenements("talk-messages").size() == 1; }));
    }
}
INSTANTIATE_TEST_SUITE_P(Cas, PausesVeille,
                         testing::Values(CasPause{"salle_vide", std::nullopt, 5s},
                                         CasPause{"503", Panne{Panne::Genre::Statut, 503}, 10s},
                                         // The guard's own hold (5 s) passes within the pause.
                                         CasPause{"429", Panne{Panne::Genre::Statut, 429, {{"Retry-After", "5"}}}, 10s},
                                         CasPause{"coupure", Panne{Panne::Genre::Coupure}, 10s},
                                         CasPause{"400", Panne{Panne::Genre::Statut, 400}, 30s},
                                         CasPause{"illisible", Panne{Panne::Genre::NonJson}, 30s}),
                         [](const auto& info) { return info.param.nom; });

TEST(VeilleTalk, une_salle_disparue_donne_une_seule_fermeture_et_la_fin) {
    BancHistorique b;
    b.faux.poster("abc", message_de("un"));
    (void)b.ok("talk_suivre", {{"token", "abc"}});
    ASSERT_TRUE(attendre_que([&] { return b.compter(attente_depuis(1)) >= 1; }));
    b.faux.retirer_salle("abc");
    ASSERT_TRUE(attendre_que([&] {
        b.horloge->avancer(1s);  // the quiet room's 304s, a second each
        return veilles_en_cours() == 0;
    }));
    auto fermetures = b.evenements("talk-salle-close");
    ASSERT_EQ(fermetures.size(), 1u);
    EXPECT_EQ(fermetures[0], json::parse(R"({"token":"abc"})"));
    // The copy stays; the watcher asked nothing after the 404.
    EXPECT_TRUE(std::filesystem::exists(b.copie()));
    const auto journal = b.journal();
    EXPECT_EQ(journal.back(), attente_depuis(1));
    EXPECT_EQ(b.faux.requetes().size(), journal.size());
}

TEST(VeilleTalk, suivre_une_autre_salle_retire_la_premiere_apres_son_cycle) {
    BancHistorique b;
    b.faux.poster("abc", message_de("un"));
    b.faux.poster("xyz", message_de("deux"));
    (void)b.ok("talk_suivre", {{"token", "abc"}});
    ASSERT_TRUE(attendre_que([&] { return b.compter(attente_depuis(1)) >= 1; }));
    const auto suivis = b.talk->suivis.load();
    (void)b.ok("talk_suivre", {{"token", "xyz"}});
    EXPECT_EQ(b.talk->suivis.load(), suivis + 1);
    ASSERT_TRUE(attendre_que([] { return veilles_en_cours() == 1; }));
    const std::size_t abc = b.compter("GET " + chat_abc);
    const std::string attente_xyz = attente_depuis(2, api_talk + "/v1/chat/xyz");
    const std::size_t xyz = b.compter(attente_xyz);
    ASSERT_TRUE(attendre_que([&] {
        b.horloge->avancer(1s);  // the quiet room's 304s, a second each
        return b.compter(attente_xyz) >= xyz + 3;
    }));
    EXPECT_EQ(b.compter("GET " + chat_abc), abc);
    // Every "talk-messages" names its room.
    for (const auto& recus : b.evenements("talk-messages")) EXPECT_TRUE(recus["token"] == "abc" || recus["token"] == "xyz");

    // Signed out of the cloud: the watcher ends at its next cycle, without an event.
    const std::size_t evenements = b.nombre_evenements();
    (void)b.etat->identifiants.remplacer(nullptr);
    ASSERT_TRUE(attendre_que([] { return veilles_en_cours() == 0; }));
    EXPECT_EQ(b.nombre_evenements(), evenements);
}

// Rooms switched quickly must not leave retired watchers holding a worker of
// the blocking pool and a request on the service: a long poll only waiting is
// given up, a pause cut short.
TEST(VeilleTalk, une_veille_retiree_lache_son_attente_longue_et_sa_pause) {
    BancHistorique b;
    b.faux.limiter_attente(30s);  // the service would hold the poll its whole 30 s
    b.faux.poster("abc", message_de("un"));
    (void)b.ok("talk_suivre", {{"token", "abc"}});
    ASSERT_TRUE(attendre_que([&] { return b.faux.attentes_en_cours() == 1; }));
    (void)b.ok("talk_suivre", {{"token", nullptr}});
    EXPECT_TRUE(attendre_que([] { return veilles_en_cours() == 0; }, 10s));
    EXPECT_EQ(b.evenements("talk-messages").size(), 1u);  // the first page only

    // A refused page gives a 30 s pause on the test clock, which never moves here.
    b.faux.panne("GET", api_talk + "/v1/chat/xyz", Panne{Panne::Genre::Statut, 400});
    (void)b.ok("talk_suivre", {{"token", "xyz"}});
    ASSERT_TRUE(b.horloge->attendre_attentes(1));
    (void)b.ok("talk_suivre", {{"token", "abc"}});
    EXPECT_TRUE(attendre_que([] { return veilles_en_cours() == 1; }, 10s));
    EXPECT_EQ(b.compter("GET " + api_talk + "/v1/chat/xyz"), 1u);
}

TEST(VeilleTalk, une_copie_non_ecrite_ne_fait_pas_relire_la_meme_page_sans_pause) {
    BancHistorique b;
    b.faux.poster("abc", message_de("un"));
    b.faux.poster("abc", message_de("deux"));
    std::filesystem::create_directories(b.compte());
    std::ofstream(b.compte() / "messages") << "pas un dossier";
    (void)b.ok("talk_suivre", {{"token", "abc"}});
    ASSERT_TRUE(attendre_que([&] {
        b.horloge->avancer(1s);
        return b.faux.nombre_de_requetes() >= 4;
    }));
    const auto journal = b.journal();
    EXPECT_EQ(journal[0], premiere_page);
    for (std::size_t i = 1; i < journal.size(); ++i) EXPECT_EQ(journal[i], attente_depuis(2)) << i;
    EXPECT_EQ(b.evenements("talk-messages").size(), 1u);
}

TEST(VeilleTalk, apres_un_effacement_le_lot_en_vol_n_est_ni_ecrit_ni_emis) {
    BancHistorique b;
    b.faux.limiter_attente(5s);
    b.faux.poster("abc", message_de("un"));
    (void)b.ok("talk_suivre", {{"token", "abc"}});
    ASSERT_TRUE(attendre_que([&] { return b.faux.attentes_en_cours() == 1; }));
    const auto suivis = b.talk->suivis.load();
    effacer_caches_talk(*b.banc.app, *b.talk);
    EXPECT_EQ(b.talk->suivis.load(), suivis + 1);
    b.faux.poster("abc", message_de("deux"));  // answers the poll in flight
    ASSERT_TRUE(attendre_que([] { return veilles_en_cours() == 0; }));
    EXPECT_FALSE(std::filesystem::exists(b.banc.dossier / "donnees" / "talk"));
    EXPECT_EQ(b.evenements("talk-messages").size(), 1u);  // the first page only
    EXPECT_EQ(b.journal().back(), attente_depuis(1));
}

// A service that answers the long poll at once with nothing newer than the
// cursor (old messages only, or a 304) must not make the watcher spin: the
// old messages are no event and the empty batch's 5 s pause; a quick 304
// waits out its second.
TEST(VeilleTalk, une_attente_repondue_tout_de_suite_sans_nouveau_ne_tourne_pas) {
    BancHistorique b;
    b.faux.poster("abc", message_de("un"));
    (void)b.ok("talk_suivre", {{"token", "abc"}});
    ASSERT_TRUE(attendre_que([&] { return b.compter(attente_depuis(1)) == 1; }));
    ASSERT_TRUE(b.horloge->attendre_attentes(1));
    EXPECT_EQ(b.horloge->prochaine_echeance(), std::chrono::milliseconds(1s));  // the quiet poll's 304

    // From now on every poll is answered at once with message 1 again.
    const json vieux = json{{"ocs", {{"data", json::array({b.faux.messages("abc")[0]})}}}};
    b.faux.panne("GET", chat_abc, Panne{Panne::Genre::Statut, 200, {}, vieux.dump()}, 1000);
    const std::size_t avant = b.faux.nombre_de_requetes();
    b.horloge->avancer(1s);
    ASSERT_TRUE(attendre_que([&] { return b.faux.nombre_de_requetes() == avant + 1; }));
    ASSERT_TRUE(b.horloge->attendre_attentes(1));
    EXPECT_EQ(b.horloge->prochaine_echeance(), std::chrono::milliseconds(5s));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(b.faux.nombre_de_requetes(), avant + 1);
    EXPECT_EQ(b.evenements("talk-messages").size(), 1u);  // the first page only
    b.horloge->avancer(5s);
    ASSERT_TRUE(attendre_que([&] { return b.faux.nombre_de_requetes() == avant + 2; }));
    ASSERT_TRUE(b.horloge->attendre_attentes(1));
    EXPECT_EQ(b.journal().back(), attente_depuis(1));
    EXPECT_EQ(b.evenements("talk-messages").size(), 1u);
}

}  // namespace
}  // namespace foliens::app
