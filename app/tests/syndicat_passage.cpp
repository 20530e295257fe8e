// The union data passthrough through the dispatcher against the fake union
// server: reads with their offline copy, writes with their headers, the path
// guard, and the cache files.

#include <gtest/gtest.h>

#include <thread>

#include <foliens/app/synchro.hpp>
#include <foliens/app/syndicat.hpp>
#include <foliens/commun/fichiers.hpp>
#include <foliens/commun/horloge.hpp>
#include <foliens/commun/ids.hpp>
#include <foliens/essais/faux_syndicat_donnees.hpp>
#include <foliens/essais/fifo.hpp>

#include "envois_banc.hpp"

namespace foliens::app {
namespace {

using essais::ReponseFactice;
using nlohmann::json;

class Passage : public ::testing::Test {
protected:
    essais_app::BancEnvois banc;
    std::filesystem::path syndicat = banc.banc.dossier / "cache" / "syndicat";

    void SetUp() override { banc.connecter(); }
    std::size_t requetes(const std::string& methode, const std::string& chemin) {
        return banc.serveur.requetes_vers(methode, chemin).size();
    }
};

// One kind of failure after a good read. When `copie` is true the kept copy must answer, and
// `genre` and `passagere` are not looked at; such rows fill them with an empty string and false.
struct CasRepli {
    const char* nom;
    ReponseFactice echec;
    bool copie;          // the kept copy answers
    const char* genre;   // else the rejection's genre
    bool passagere;
};
void PrintTo(const CasRepli& cas, std::ostream* os) { *os << cas.nom; }

ReponseFactice erreur(int statut, const std::string& code) {
    return ReponseFactice::json(statut, json{{"error", {{"code", code}, {"message", "m"}}}}.dump());
}

// Takes `WithParamInterface` rather than `TestWithParam`, which would bring in a second
// `::testing::Test` base beside that of `Passage`.
class Repli : public Passage, public ::testing::WithParamInterface<CasRepli> {};

// A good read first leaves a copy, then the same read fails in the way of the case. The answer is
// either the copy, marked offline, or the rejection, and the bytes of the copy do not change in
// either event.
TEST_P(Repli, la_copie_ne_sert_qu_apres_une_panne_passagere) {
    const auto& cas = GetParam();
    banc.serveur.donnees().deposer("agenda?mois=3", json{{"rdv", 1}});
    auto frais = banc.ok("app_lire", {{"chemin", "agenda?mois=3"}});
    ASSERT_EQ(frais["donnees"], json({{"rdv", 1}}));
    ASSERT_FALSE(frais["hors_ligne"].get<bool>());
    auto copie_avant = commun::lire_fichier(*chemin_cache(*banc.banc.app, "app/agenda?mois=3")).value_or("");
    ASSERT_FALSE(copie_avant.empty());

    // Scripted twice, because some failures make the request go out again: a 503 has its repeat,
    // and libcurl may resend after a cut connection. With a single script the second try would
    // reach the normal answer.
    banc.serveur.scripter("GET", "/api/v1/app/agenda", cas.echec, 2);
    auto reponse = banc.appel("app_lire", json{{"chemin", "agenda?mois=3"}});
    if (cas.copie) {
        ASSERT_TRUE(reponse.acceptee) << reponse.json;
        // `quand_ms` is that of the first read: it tells the age of the data, not the time of the
        // fallback.
        EXPECT_EQ(reponse.json, R"({"donnees":{"rdv":1},"hors_ligne":true,"quand_ms":)" +
                                    std::to_string(frais["quand_ms"].get<std::uint64_t>()) + "}");
    } else {
        ASSERT_FALSE(reponse.acceptee) << reponse.json;
        auto rejet = json::parse(reponse.json);
        EXPECT_EQ(rejet["genre"], cas.genre);
        EXPECT_EQ(rejet["passagere"], cas.passagere);
    }
    EXPECT_EQ(commun::lire_fichier(*chemin_cache(*banc.banc.app, "app/agenda?mois=3")).value_or(""), copie_avant);
}

// The error code is compared whole and with its case, so a lower-case or longer code does not
// count as "not yet synchronised". The exact code serves the copy even under a 409. The 429 row
// shows that a rejection marked `passagere` is not enough to bring the copy out.
INSTANTIATE_TEST_SUITE_P(
    Pannes, Repli,
    ::testing::Values(CasRepli{"statut_500", erreur(500, "PANNE"), true, "", false},
                      CasRepli{"statut_503_apres_sa_reprise", ReponseFactice::json(503, "{}"), true, "", false},
                      CasRepli{"pas_encore_synchronise_sous_500", erreur(409, "PAS_ENCORE_SYNCHRONISE"), true, "", false},
                      CasRepli{"connexion_coupee", ReponseFactice::coupure(), true, "", false},
                      CasRepli{"code_en_minuscules", erreur(409, "pas_encore_synchronise"), false, "serveur", false},
                      CasRepli{"code_plus_long", erreur(409, "PAS_ENCORE_SYNCHRONISE_X"), false, "serveur", false},
                      CasRepli{"statut_404", erreur(404, "INTROUVABLE"), false, "serveur", false},
                      CasRepli{"statut_429", erreur(429, "TROP"), false, "serveur", true}),
    [](const auto& info) { return std::string(info.param.nom); });

// A null `garder` means the default, which keeps a copy; an explicit false turns that off. It then
// works both ways: a failure does not fall back on the copy, and a fresh answer does not replace
// it.
TEST_F(Passage, garder_faux_ignore_la_copie_et_hors_ligne_sans_copie_rejette) {
    banc.serveur.donnees().deposer("taches", json::array({1}));
    banc.ok("app_lire", {{"chemin", "taches"}, {"garder", nullptr}});
    auto fichier = *chemin_cache(*banc.banc.app, "app/taches");
    auto avant = commun::lire_fichier(fichier).value_or("");
    // The request goes out on the connection kept from the read above; libcurl
    // sends it once more on a fresh one when that connection drops unanswered.
    banc.serveur.scripter("GET", "/api/v1/app/taches", ReponseFactice::coupure(), 2);
    auto rejet = banc.refus("app_lire", {{"chemin", "taches"}, {"garder", false}});
    EXPECT_EQ(rejet["genre"], "hors_ligne");
    EXPECT_TRUE(rejet["passagere"].get<bool>());
    banc.serveur.donnees().deposer("taches", json::array({2}));
    EXPECT_EQ(banc.ok("app_lire", {{"chemin", "taches"}, {"garder", false}})["donnees"], json::array({2}));
    EXPECT_EQ(commun::lire_fichier(fichier).value_or(""), avant);
    // No copy: the request's own error.
    banc.serveur.scripter("GET", "/api/v1/app/autre", ReponseFactice::coupure(), 2);
    EXPECT_EQ(banc.refus("app_lire", {{"chemin", "autre"}})["genre"], "hors_ligne");
}

TEST_F(Passage, les_deux_familles_ont_chacune_leur_fichier_et_relire_ne_touche_pas_le_serveur) {
    EXPECT_EQ(banc.appel("syndicat_relire", json{{"chemin", "abc"}}).json, "null");
    // The `success` field belongs to the envelope: it is taken off before the data are returned
    // and kept, which leaves {"x":1}.
    banc.serveur.scripter("GET", "/api/v1/syndicat/abc", ReponseFactice::json(200, R"({"success":true,"x":1})"));
    banc.ok("syndicat_lire", {{"chemin", "abc"}});
    banc.ok("app_lire", {{"chemin", "abc"}});
    // These names must not change: with another derivation, the copies already on a disk would no
    // longer be found.
    EXPECT_TRUE(std::filesystem::exists(syndicat / "ef09e0f4895a251d.json"));
    EXPECT_TRUE(std::filesystem::exists(syndicat / "fb26e795b685429e.json"));
    EXPECT_EQ(std::filesystem::status(syndicat).permissions(), std::filesystem::perms(0700));
    EXPECT_EQ(std::filesystem::status(syndicat / "fb26e795b685429e.json").permissions(), std::filesystem::perms(0600));
    auto avant = banc.serveur.nombre_de_requetes();
    auto relu = json::parse(banc.appel("syndicat_relire", json{{"chemin", "abc"}}).json);
    EXPECT_EQ(relu["donnees"], json({{"x", 1}}));
    EXPECT_FALSE(relu["hors_ligne"].get<bool>());
    EXPECT_EQ(json::parse(banc.appel("app_relire", json{{"chemin", "abc"}}).json)["donnees"], json::object());
    EXPECT_EQ(banc.serveur.nombre_de_requetes(), avant);

    // An envelope with success false and a "not yet" code serves the copy.
    banc.serveur.scripter("GET", "/api/v1/syndicat/abc",
                          ReponseFactice::json(200, R"({"success":false,"error":{"code":"PAS_ENCORE_SYNCHRONISE"}})"));
    // Here the HTTP status is 200; the failure is read from the envelope and leads to the same
    // fallback as the 409 of the other family.
    auto lu = banc.ok("syndicat_lire", {{"chemin", "abc"}});
    EXPECT_TRUE(lu["hors_ligne"].get<bool>());
    EXPECT_EQ(lu["donnees"], json({{"x", 1}}));
    // A 503 of the union family is not repeated.
    banc.serveur.scripter("GET", "/api/v1/syndicat/abc", ReponseFactice::json(503, "{}"));
    // The count taken first includes the reads above. Exactly one more shows that the copy
    // answered after the first 503, without a second try.
    auto n = requetes("GET", "/api/v1/syndicat/abc");
    EXPECT_TRUE(banc.ok("syndicat_lire", {{"chemin", "abc"}})["hors_ligne"].get<bool>());
    EXPECT_EQ(requetes("GET", "/api/v1/syndicat/abc"), n + 1);
}

TEST_F(Passage, une_copie_abimee_ne_compte_pas_et_la_lecture_suivante_la_remplace) {
    auto fichier = *chemin_cache(*banc.banc.app, "app/seances");
    std::filesystem::create_directories(syndicat);
    // In turn: no date, a negative date, no JSON at all, and a valid object followed by another.
    // Each makes the file count as absent, both for the reread and as a fallback, so the cut
    // connection ends in a rejection.
    for (const char* abime : {R"({"donnees":1,"hors_ligne":false})", R"({"donnees":1,"hors_ligne":false,"quand_ms":-3})",
                              "pas du json", R"({"donnees":1,"hors_ligne":false,"quand_ms":3} {})"}) {
        ASSERT_TRUE(commun::ecrire_atomiquement(fichier, abime));
        EXPECT_EQ(banc.appel("app_relire", json{{"chemin", "seances"}}).json, "null") << abime;
        banc.serveur.scripter("GET", "/api/v1/app/seances", ReponseFactice::coupure());
        EXPECT_EQ(banc.refus("app_lire", {{"chemin", "seances"}})["genre"], "hors_ligne");
    }
    banc.ok("app_lire", {{"chemin", "seances"}});
    auto relu = json::parse(banc.appel("app_relire", json{{"chemin", "seances"}}).json);
    EXPECT_EQ(relu["donnees"], json::object());
    // Only the cache file itself: no temporary left beside it.
    std::size_t entrees = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(syndicat)) ++entrees;
    EXPECT_EQ(entrees, 1u);
}

// The answer is 127 arrays deep and its copy 128 levels, as the data sit in an object beside their
// date. If copies were read with a limit of 127, this one would be written and then never found
// good.
TEST_F(Passage, une_reponse_aussi_imbriquee_que_le_lecteur_l_admet_se_relit_de_sa_copie) {
    // The deepest answer the client takes: its copy wraps it in one object more.
    const std::string profond = std::string(127, '[') + std::string(127, ']');
    banc.serveur.scripter("GET", "/api/v1/app/arbre", ReponseFactice::json(200, profond));
    auto frais = banc.ok("app_lire", {{"chemin", "arbre"}});
    auto relu = banc.appel("app_relire", json{{"chemin", "arbre"}});
    ASSERT_NE(relu.json, "null");
    EXPECT_EQ(json::parse(relu.json), frais);
    banc.serveur.scripter("GET", "/api/v1/app/arbre", erreur(500, "PANNE"));
    auto copie = banc.ok("app_lire", {{"chemin", "arbre"}});
    EXPECT_TRUE(copie["hors_ligne"].get<bool>());
    EXPECT_EQ(copie["donnees"], frais["donnees"]);
}

TEST_F(Passage, une_copie_qui_n_est_pas_un_fichier_ordinaire_ne_bloque_pas_la_relecture) {
    // `app_relire` runs on the main thread: a FIFO or a device at the copy's
    // name must count as no copy, at once.
    std::filesystem::create_directories(syndicat);
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here.
    const auto fifo = *chemin_cache(*banc.banc.app, "app/seances");
    ASSERT_TRUE(essais::creer_fifo(fifo));
    // Reading this device never reaches an end, so a link to it must be turned away before its
    // content is read.
    std::filesystem::create_symlink("/dev/zero", *chemin_cache(*banc.banc.app, "app/taches"));
    std::string seances, taches;
    EXPECT_TRUE(essais::revient_a_temps(fifo, [&] {
        seances = banc.appel("app_relire", json{{"chemin", "seances"}}).json;
        taches = banc.appel("app_relire", json{{"chemin", "taches"}}).json;
    }));
    EXPECT_EQ(seances, "null");
    EXPECT_EQ(taches, "null");
}

// The clock stands before the epoch. The date is held at 0, because a negative one would make the
// copy count as damaged, as the test on damaged copies shows.
TEST_F(Passage, horloge_avant_1970_date_a_zero) {
    commun::GardeHorloge garde(std::make_shared<commun::HorlogeManuelle>(-5000));
    EXPECT_EQ(banc.ok("app_lire", {{"chemin", "x"}})["quand_ms"], 0);
}

TEST_F(Passage, methodes_cles_revisions_et_corps_des_ecritures) {
    struct Cas {
        const char* commande;
        const char* methode;
        const char* envoyee;
    };
    // Methods are matched with their case, and one that is not admitted becomes POST, so even GET
    // leaves as a write. The `app` family admits PUT, PATCH and DELETE; the union family admits
    // PUT, while its PATCH and DELETE leave as POST.
    for (auto cas : {Cas{"app_ecrire", "PUT", "PUT"}, Cas{"app_ecrire", "PATCH", "PATCH"},
                     Cas{"app_ecrire", "DELETE", "DELETE"}, Cas{"app_ecrire", "put", "POST"},
                     Cas{"app_ecrire", "GET", "POST"}, Cas{"app_ecrire", "", "POST"},
                     Cas{"syndicat_ecrire", "PUT", "PUT"}, Cas{"syndicat_ecrire", "PATCH", "POST"},
                     Cas{"syndicat_ecrire", "DELETE", "POST"}, Cas{"syndicat_ecrire", "post", "POST"}}) {
        banc.serveur.vider_journal();
        banc.ok(cas.commande, {{"methode", cas.methode}, {"chemin", "griefs/1"}, {"corps", {{"a", 1}}}});
        auto recues = banc.serveur.requetes();
        ASSERT_EQ(recues.size(), 1u) << cas.commande << " " << cas.methode;
        EXPECT_EQ(recues[0].methode, cas.envoyee) << cas.commande << " " << cas.methode;
        EXPECT_EQ(recues[0].corps, R"({"a":1})");
        bool app = std::string(cas.commande) == "app_ecrire";
        EXPECT_EQ(recues[0].chemin, app ? "/api/v1/app/griefs/1" : "/api/v1/syndicat/griefs/1");
        // Only the `app` family carries an idempotency key, made up here since the arguments give
        // none. Without a revision neither family sends If-Match.
        EXPECT_EQ(recues[0].en_tete("Idempotency-Key").has_value(), app);
        EXPECT_FALSE(recues[0].en_tete("If-Match"));
    }

    const std::string uuid = "3F1C9A2E-7B4D-4E8F-9A0B-1C2D3E4F5A6B";
    struct CasCle {
        json cle;
        bool gardee;
    };
    // Collects the generated keys; `insert` reports a repeat. The two null rows are the same call
    // twice and must still get two different keys.
    std::set<std::string> vues;
    // Four spellings of a UUID are taken: with hyphens, the same in braces, the urn form, and 32
    // digits without hyphens. Braces around the form without hyphens are not, and that key is
    // replaced, like "abc" or null.
    for (const auto& cas : {CasCle{json(), false}, CasCle{json(), false}, CasCle{json("abc"), false},
                            CasCle{json(uuid), true}, CasCle{json("{" + uuid + "}"), true},
                            CasCle{json("urn:uuid:" + uuid), true},
                            CasCle{json("3f1c9a2e7b4d4e8f9a0b1c2d3e4f5a6b"), true},
                            CasCle{json("{3f1c9a2e7b4d4e8f9a0b1c2d3e4f5a6b}"), false}}) {
        banc.serveur.vider_journal();
        json arguments = {{"methode", "POST"}, {"chemin", "taches"}, {"corps", nullptr}, {"cle", cas.cle}};
        banc.ok("app_ecrire", arguments);
        auto envoyee = banc.serveur.requetes()[0].en_tete("Idempotency-Key").value_or("");
        if (cas.gardee) {
            // An accepted key is sent exactly as given, with its capitals, braces or prefix: a
            // normalised one would no longer match the text the caller holds.
            EXPECT_EQ(envoyee, cas.cle.get<std::string>());
        } else {
            EXPECT_TRUE(commun::est_uuid_canonique(envoyee)) << envoyee;
            EXPECT_TRUE(vues.insert(envoyee).second) << "une clé neuve à chaque appel";
        }
        EXPECT_EQ(banc.serveur.requetes()[0].corps, "null");
    }

    // A string goes out as it is, without quotes. Other values go out as compact JSON, whose
    // object keys nlohmann sorts, so b, a becomes a, b. A null revision sends no header at all.
    for (const auto& [revision, si] : std::vector<std::pair<json, std::optional<std::string>>>{
             {json(12), "12"}, {json("r-7"), "r-7"}, {json(true), "true"}, {json({{"b", 1}, {"a", 2}}), R"({"a":2,"b":1})"},
             {json(), std::nullopt}}) {
        banc.serveur.vider_journal();
        banc.ok("app_ecrire", {{"methode", "PUT"}, {"chemin", "taches"}, {"corps", 1}, {"revision", revision}});
        EXPECT_EQ(banc.serveur.requetes()[0].en_tete("If-Match"), si) << revision;
    }
}

TEST_F(Passage, un_conflit_porte_courant_et_revision_et_seul_un_succes_reveille_la_synchro) {
    // The stored revision is "4". The zero wait on the next line takes any wake-up already
    // pending, so that the later checks see only what the writes cause.
    banc.serveur.donnees().deposer("griefs/9", json{{"titre", "serveur"}}, "4");
    (void)banc.synchro->reveil.attendre_pendant(commun::Duree(0));
    // Revision 3 is not the server's 4, so the write is refused with a 409. The rejection passes
    // on the server's current object and revision, which the caller needs to show the conflict or
    // to write again.
    auto rejet = banc.refus("app_ecrire", {{"methode", "PUT"}, {"chemin", "griefs/9"}, {"corps", {{"titre", "moi"}}},
                                           {"revision", 3}});
    EXPECT_EQ(rejet.dump(), R"({"code":"MODIFIE_AILLEURS","courant":{"titre":"serveur"},"genre":"serveur",)"
                            R"x("message":"Modifié ailleurs. (MODIFIE_AILLEURS, 409)","passagere":false,"revision":"4"})x");
    // The refused write changed nothing on the server, so there is nothing new to fetch and the
    // task is not woken.
    EXPECT_EQ(banc.synchro->reveil.attendre_pendant(commun::Duree(0)), commun::Reveil::Issue::Delai);

    auto ecrit = banc.ok("app_ecrire", {{"methode", "PUT"}, {"chemin", "griefs/9"}, {"corps", {{"titre", "moi"}}},
                                        {"revision", "4"}});
    EXPECT_EQ(ecrit, json({{"titre", "moi"}}));
    EXPECT_EQ(banc.synchro->reveil.attendre_pendant(commun::Duree(0)), commun::Reveil::Issue::Notifie);
    // The kept copy is neither read nor touched by a write.
    EXPECT_FALSE(chemin_cache(*banc.banc.app, "app/griefs/9") &&
                 std::filesystem::exists(*chemin_cache(*banc.banc.app, "app/griefs/9")));
}

// The list covers parent folders, an absolute path, a full address, encoded dots and slashes, a
// backslash, a dot segment and a fragment. Such forms can take a request, with its tokens, to
// another route than those of its family.
TEST_F(Passage, un_chemin_qui_sortirait_de_sa_famille_n_est_jamais_envoye) {
    banc.serveur.vider_journal();
    for (const char* chemin : {"../ostrel/moi", "/oauth/token/", "https://ailleurs.exemple/x", "a/%2e%2e/b", "a%2Fb",
                               "a\\b", "a/./b", "x#y"}) {
        for (const char* commande : {"app_lire", "syndicat_lire", "app_ecrire", "syndicat_ecrire", "app_fichier"}) {
            // One object holds the arguments of all five commands, so that a refusal is about the
            // path and not about a missing argument.
            json arguments = {{"chemin", chemin}, {"methode", "PUT"}, {"corps", 1}, {"extension", "pdf"}};
            auto rejet = banc.refus(commande, arguments);
            EXPECT_EQ(rejet["genre"], "serveur") << commande << " " << chemin;
            EXPECT_TRUE(rejet["message"].get<std::string>().starts_with("connexion : chemin refusé"))
                << commande << " " << chemin << " " << rejet;
        }
    }
    // The refusals came before the network: the server saw none of the 8 x 5 = 40 attempts.
    EXPECT_EQ(banc.serveur.nombre_de_requetes(), 0u);
}

// A reply past the bound is not a passing failure: it is rejected even though a copy exists, and
// `passagere` is false, since the same request would meet the same size again.
TEST_F(Passage, une_reponse_au_dela_de_64_mio_est_refusee_et_rien_n_en_est_garde) {
    banc.serveur.donnees().deposer("griefs", json::array({1}));
    banc.ok("app_lire", {{"chemin", "griefs"}});
    auto fichier = *chemin_cache(*banc.banc.app, "app/griefs");
    auto avant = commun::lire_fichier(fichier).value_or("");
    // A body one byte past the bound, its length announced and its bytes
    // made as they are read: the refusal never waits for a slow sender.
    ReponseFactice enorme = ReponseFactice::json(200, "");
    enorme.corps_genere = (64u << 20) + 1;
    banc.serveur.scripter("GET", "/api/v1/app/griefs", enorme);
    auto rejet = banc.refus("app_lire", {{"chemin", "griefs"}});
    EXPECT_EQ(rejet["genre"], "serveur");
    EXPECT_EQ(rejet["message"], "réponse inattendue de QuorvaneWeb : réponse trop volumineuse (plus de 64 Mio)");
    EXPECT_FALSE(rejet["passagere"].get<bool>());
    // Neither served from the copy nor kept: the copy stays as it was.
    EXPECT_EQ(commun::lire_fichier(fichier).value_or(""), avant);
    std::size_t entrees = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(syndicat)) ++entrees;
    EXPECT_EQ(entrees, 1u);
    // The union family is bounded the same way.
    banc.serveur.scripter("GET", "/api/v1/syndicat/x", enorme);
    EXPECT_EQ(banc.refus("syndicat_lire", {{"chemin", "x"}})["message"],
              "réponse inattendue de QuorvaneWeb : réponse trop volumineuse (plus de 64 Mio)");
    EXPECT_EQ(banc.appel("syndicat_relire", json{{"chemin", "x"}}).json, "null");
}

TEST_F(Passage, une_longueur_annoncee_au_dela_de_64_mio_est_refusee_des_les_en_tetes) {
    // The headers announce more than the bound; the body, as on a slow link,
    // has hardly begun when the connection ends: the reply is refused at the
    // announced length, never read as a cut (which the copy would answer).
    banc.serveur.donnees().deposer("griefs", json::array({1}));
    banc.ok("app_lire", {{"chemin", "griefs"}});
    auto fichier = *chemin_cache(*banc.banc.app, "app/griefs");
    auto avant = commun::lire_fichier(fichier).value_or("");
    // The body is one byte while the header announces 67108865. If the length were not checked
    // first, the end of the connection would count as a cut, the copy would answer, and `refus`
    // would find no rejection.
    ReponseFactice annonce = ReponseFactice::json(200, "[");
    annonce.longueur_annoncee = (64u << 20) + 1;
    banc.serveur.scripter("GET", "/api/v1/app/griefs", annonce, 2);
    auto rejet = banc.refus("app_lire", {{"chemin", "griefs"}});
    EXPECT_EQ(rejet["message"], "réponse inattendue de QuorvaneWeb : réponse trop volumineuse (plus de 64 Mio)");
    EXPECT_FALSE(rejet["passagere"].get<bool>());
    EXPECT_EQ(commun::lire_fichier(fichier).value_or(""), avant);
}

TEST_F(Passage, une_reponse_arrivee_apres_l_effacement_des_donnees_n_est_pas_gardee) {
    // The account's union data are erased (a wipe, a sign-out) while a read
    // waits for its reply: the reply is answered, never kept.
    ReponseFactice lente = ReponseFactice::json(200, R"({"x":1})");
    // The delay keeps the read waiting while the other thread sees the request arrive and erases
    // both stores.
    lente.delai = std::chrono::milliseconds(500);
    banc.serveur.scripter("GET", "/api/v1/app/griefs", lente);
    // Without this, requests made during the sign-in could satisfy `attendre_requetes(1)`, and the
    // erase could run before the read had started.
    banc.serveur.vider_journal();
    std::thread effaceur([&] {
        if (!banc.serveur.attendre_requetes(1)) return;
        effacer_cache_synchro(*banc.banc.app);
        vider_cache_syndicat(*banc.banc.app);
    });
    auto lu = banc.ok("app_lire", {{"chemin", "griefs"}});
    effaceur.join();
    EXPECT_EQ(lu["donnees"], json({{"x", 1}}));
    EXPECT_EQ(banc.appel("app_relire", json{{"chemin", "griefs"}}).json, "null");
    // Writing the late reply would have created the folder again.
    EXPECT_FALSE(std::filesystem::exists(syndicat));
}

struct CasRevocation {
    const char* commande;
    json arguments;
};
void PrintTo(const CasRevocation& cas, std::ostream* os) { *os << cas.commande; }

class Revocation : public Passage, public ::testing::WithParamInterface<CasRevocation> {};

// Each command must carry out the wipe itself, before it answers, rather than leave it to the next
// pass of the synchronisation.
TEST_P(Revocation, la_requete_qui_la_rencontre_efface_l_appareil_sur_le_champ) {
    const std::string appareil = "6a1f3c2e-9b7d-4f0a-8e21-5c4b3a29d817";
    api::definir_appareil(*banc.etat->client, appareil);
    banc.serveur.donnees().deposer("griefs/7", json{{"titre", "confidentiel"}});
    banc.ok("app_lire", {{"chemin", "griefs/7"}});
    ASSERT_NE(banc.appel("app_relire", json{{"chemin", "griefs/7"}}).json, "null");
    banc.serveur.revoquer_appareil(appareil);

    auto rejet = banc.refus(GetParam().commande, GetParam().arguments);
    EXPECT_EQ(rejet["genre"], "revoque") << rejet;
    // The wipe ran before the answer: nothing of the account is left to read.
    EXPECT_EQ(banc.evenements("appareil-revoque"), (std::vector<std::string>{"null"}));
    EXPECT_FALSE(api::est_connecte(*banc.etat->client));
    EXPECT_NE(api::appareil_courant(*banc.etat->client), appareil);
    EXPECT_EQ(banc.appel("app_relire", json{{"chemin", "griefs/7"}}).json, "null");
    EXPECT_FALSE(std::filesystem::exists(syndicat));
    // A second request meets no tokens: no second wipe.
    EXPECT_EQ(banc.refus("app_lire", {{"chemin", "griefs/7"}})["genre"], "connexion");
    EXPECT_EQ(banc.evenements("appareil-revoque").size(), 1u);

    // Nor after a restart on the same folders.
    Parametres parametres;
    parametres.dossiers.donnees = banc.banc.dossier / "donnees";
    parametres.dossiers.cache = banc.banc.dossier / "cache";
    // A second application on the same folders starts without the memory of the first, so a null
    // here shows that the wipe reached the disk.
    Application relancee(std::move(parametres));
    Repartiteur repartiteur(relancee, table_des_commandes());
    EXPECT_EQ(essais_app::appeler(repartiteur, "app_relire", R"({"chemin":"griefs/7"})").json, "null");
}

INSTANTIATE_TEST_SUITE_P(
    Requetes, Revocation,
    ::testing::Values(CasRevocation{"app_lire", {{"chemin", "griefs/7"}}},
                      CasRevocation{"syndicat_lire", {{"chemin", "griefs/7"}}},
                      CasRevocation{"app_ecrire", {{"methode", "PUT"}, {"chemin", "griefs/7"}, {"corps", 1}}},
                      CasRevocation{"syndicat_ecrire", {{"methode", "PUT"}, {"chemin", "griefs/7"}, {"corps", 1}}},
                      CasRevocation{"app_fichier", {{"chemin", "pieces/1"}, {"extension", "pdf"}}}),
    [](const auto& info) { return std::string(info.param.commande); });

}  // namespace
}  // namespace foliens::app
