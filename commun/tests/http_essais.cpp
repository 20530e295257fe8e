#include <foliens/commun/http.hpp>

#include <foliens/essais/serveur_factice.hpp>

#include <gtest/gtest.h>

#include <limits>

namespace fc = foliens::commun;
namespace fe = foliens::essais;
using namespace std::chrono_literals;

namespace {

fc::ClientHttp client(fc::ReglagesClient reglages = {}) {
    auto c = fc::ClientHttp::creer(std::move(reglages));
    EXPECT_TRUE(c);
    return std::move(*c);
}

} // namespace

TEST(Http, envoie_methode_en_tetes_et_corps_et_lit_la_reponse) {
    fe::ServeurFactice serveur;
    fe::ReponseFactice reponse = fe::ReponseFactice::json(201, R"({"ok":true})");
    reponse.en_tetes = {{"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}, {"ETag", "\"v1\""}};
    serveur.scripter("PUT", "/api/v1/app/x", reponse);

    fc::ReglagesClient reglages;
    reglages.en_tetes.ajouter("X-Quorvane-App", "1");
    reglages.en_tetes.ajouter("Accept", "text/plain");
    fc::Requete requete;
    requete.methode = "PUT";
    requete.url = serveur.url_base() + "/api/v1/app/x?a=%20b";
    requete.en_tetes.ajouter("Accept", "application/json");
    requete.corps = R"({"cle":"é"})";
    auto recue = client(reglages).executer(requete);
    ASSERT_TRUE(recue) << fc::afficher(recue.error());
    EXPECT_EQ(recue->statut, 201);
    EXPECT_EQ(recue->corps, R"({"ok":true})");
    EXPECT_EQ(recue->en_tetes.premier("etag"), "\"v1\"");
    EXPECT_EQ(recue->en_tetes.tous("SET-COOKIE"), (std::vector<std::string_view>{"a=1", "b=2"}));

    auto journal = serveur.requetes();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].methode, "PUT");
    EXPECT_EQ(journal[0].cible(), "/api/v1/app/x?a=%20b");
    EXPECT_EQ(journal[0].corps, R"({"cle":"é"})");
    EXPECT_EQ(journal[0].en_tete("x-quorvane-app"), "1");
    EXPECT_EQ(journal[0].en_tete("Accept"), "application/json");  // the request's header wins
    EXPECT_FALSE(journal[0].en_tete("Content-Type"));            // nothing added behind our back
    EXPECT_FALSE(journal[0].en_tete("Expect"));
}

TEST(Http, un_statut_d_erreur_est_une_reponse_et_les_redirections_attendent_qu_on_les_demande) {
    fe::ServeurFactice serveur;
    fe::ReponseFactice redirection = fe::ReponseFactice::texte(302, "");
    redirection.en_tetes = {{"Location", "/ailleurs"}};
    serveur.scripter("GET", "/depart", redirection, fe::Repetition::Toujours);
    serveur.scripter("GET", "/ailleurs", fe::ReponseFactice::texte(200, "arrivé"), fe::Repetition::Toujours);

    fc::Requete requete;
    requete.url = serveur.url_base() + "/depart";
    auto sans = client().executer(requete);
    ASSERT_TRUE(sans);
    EXPECT_EQ(sans->statut, 302);
    EXPECT_EQ(sans->en_tetes.premier("location"), "/ailleurs");

    requete.redirections = fc::Redirections::Suivre;
    auto avec = client().executer(requete);
    ASSERT_TRUE(avec);
    EXPECT_EQ(avec->statut, 200);
    EXPECT_EQ(avec->corps, "arrivé");
    EXPECT_EQ(avec->url_finale, serveur.url_base() + "/ailleurs");
    EXPECT_FALSE(avec->en_tetes.contient("Location"));  // headers of the last response only

    requete.url = serveur.url_base() + "/rien";
    auto absente = client().executer(requete);
    ASSERT_TRUE(absente);
    EXPECT_EQ(absente->statut, 404);
}

TEST(Http, refuse_les_identifiants_dans_l_adresse_et_les_autres_schemas) {
    fe::ServeurFactice serveur;
    struct Cas {
        std::string url;
        fc::GenreErreurHttp genre;
    };
    const Cas cas[] = {
        {"http://moi:secret@127.0.0.1:" + std::to_string(serveur.port()) + "/", fc::GenreErreurHttp::IdentifiantsDansUrl},
        {"http://moi@127.0.0.1:" + std::to_string(serveur.port()) + "/", fc::GenreErreurHttp::IdentifiantsDansUrl},
        {"file:///etc/passwd", fc::GenreErreurHttp::UrlInvalide},
        {"ftp://127.0.0.1/", fc::GenreErreurHttp::UrlInvalide},
        {"pas une adresse", fc::GenreErreurHttp::UrlInvalide},
    };
    for (const auto& c : cas) {
        fc::Requete requete;
        requete.url = c.url;
        auto r = client().executer(requete);
        ASSERT_FALSE(r) << c.url;
        EXPECT_EQ(r.error().genre, c.genre) << c.url;
        EXPECT_FALSE(r.error().connexion_etablie);
    }
    EXPECT_EQ(serveur.nombre_de_requetes(), 0u);
}

TEST(Http, dit_si_la_connexion_a_ete_etablie) {
    std::string url_morte;
    {
        fe::ServeurFactice eteint;
        url_morte = eteint.url_base() + "/";
    }
    fc::Requete requete;
    requete.url = url_morte;
    auto refusee = client().executer(requete);
    ASSERT_FALSE(refusee);
    EXPECT_EQ(refusee.error().genre, fc::GenreErreurHttp::Connexion);
    EXPECT_FALSE(refusee.error().connexion_etablie);
    EXPECT_NE(fc::afficher(refusee.error()).find("connexion impossible : Couldn't connect to server: "),
              std::string::npos)
        << fc::afficher(refusee.error());

    fe::ServeurFactice serveur;
    serveur.scripter("POST", "/coupe", fe::ReponseFactice::coupure());
    fe::ReponseFactice lente = fe::ReponseFactice::texte(200, "trop tard");
    lente.delai = 3s;
    serveur.scripter("POST", "/lente", lente);

    requete.methode = "POST";
    requete.url = serveur.url_base() + "/coupe";
    auto coupee = client().executer(requete);
    ASSERT_FALSE(coupee);
    EXPECT_TRUE(coupee.error().connexion_etablie);

    requete.url = serveur.url_base() + "/lente";
    requete.delai_total = 200ms;
    auto expiree = client().executer(requete);
    ASSERT_FALSE(expiree);
    EXPECT_EQ(expiree.error().genre, fc::GenreErreurHttp::DelaiDepasse);
    EXPECT_TRUE(expiree.error().connexion_etablie);
}

TEST(Http, recoit_et_envoie_en_flux_et_s_arrete_sur_demande) {
    fe::ServeurFactice serveur;
    const std::string gros(300000, 'z');
    serveur.scripter("GET", "/gros", fe::ReponseFactice::texte(200, gros), fe::Repetition::Toujours);
    serveur.gerer("PUT", "/depot", [](const fe::RequeteRecue& r) {
        return fe::ReponseFactice::texte(201, std::to_string(r.corps.size()));
    });

    fc::Requete lecture;
    lecture.url = serveur.url_base() + "/gros";
    std::string recu;
    lecture.recevoir = [&](std::string_view morceau) {
        recu += morceau;
        return fc::Poursuite::Continuer;
    };
    auto r = client().executer(lecture);
    ASSERT_TRUE(r);
    EXPECT_EQ(recu, gros);
    EXPECT_TRUE(r->corps.empty());

    lecture.recevoir = [](std::string_view) { return fc::Poursuite::Arreter; };
    auto arretee = client().executer(lecture);
    ASSERT_FALSE(arretee);
    EXPECT_EQ(arretee.error().genre, fc::GenreErreurHttp::Abandon);

    std::atomic<bool> abandon{true};
    lecture.recevoir = nullptr;
    lecture.abandon = &abandon;
    auto abandonnee = client().executer(lecture);
    ASSERT_FALSE(abandonnee);
    EXPECT_EQ(abandonnee.error().genre, fc::GenreErreurHttp::Abandon);

    fc::Requete depot;
    depot.methode = "PUT";
    depot.url = serveur.url_base() + "/depot";
    std::size_t restant = 100000;
    depot.fournir_corps = [&](std::span<char> tampon) -> std::optional<std::size_t> {
        std::size_t n = std::min(restant, tampon.size());
        std::fill_n(tampon.data(), n, 'q');
        restant -= n;
        return n;
    };
    depot.taille_corps = restant;
    auto envoye = client().executer(depot);
    ASSERT_TRUE(envoye) << fc::afficher(envoye.error());
    EXPECT_EQ(envoye->statut, 201);
    EXPECT_EQ(envoye->corps, "100000");
}

// A connection kept from an earlier request drops once the server has read a
// request: whatever carries a body (or a POST without one) reaches it once,
// the failure reported; only a request with nothing to take twice is resent.
TEST(Http, ne_renvoie_jamais_de_lui_meme_une_requete_que_le_serveur_a_pu_prendre) {
    struct Cas {
        std::string methode;
        std::string corps;
        std::size_t recues;
    };
    const Cas cas[] = {
        {"POST", R"({"message":"bonjour"})", 1}, {"PUT", "contenu", 1}, {"PATCH", "morceau", 1},
        {"POST", "", 1},
    };
    for (const auto& c : cas) {
        fe::ServeurFactice serveur;
        serveur.scripter("GET", "/ouvre", fe::ReponseFactice::texte(200, "ok"), fe::Repetition::Toujours);
        serveur.scripter(c.methode, "/coupe", fe::ReponseFactice::coupure(), fe::Repetition::Toujours);
        auto http = client();
        fc::Requete ouvre;
        ouvre.url = serveur.url_base() + "/ouvre";
        ASSERT_TRUE(http.executer(ouvre));
        fc::Requete requete;
        requete.methode = c.methode;
        requete.url = serveur.url_base() + "/coupe";
        requete.corps = c.corps;
        auto r = http.executer(requete);
        EXPECT_FALSE(r) << c.methode;
        EXPECT_EQ(serveur.requetes_vers(c.methode, "/coupe").size(), c.recues) << c.methode << " " << c.corps;
        if (!r) {
            EXPECT_TRUE(r.error().connexion_etablie) << c.methode;
        }
    }

    // A redirect that keeps the method still sends the body again: the server asked for it.
    fe::ServeurFactice serveur;
    fe::ReponseFactice redirection = fe::ReponseFactice::texte(307, "");
    redirection.en_tetes = {{"Location", "/arrivee"}};
    serveur.scripter("POST", "/depart", redirection);
    serveur.scripter("POST", "/arrivee", fe::ReponseFactice::texte(201, "pris"));
    fc::Requete requete;
    requete.methode = "POST";
    requete.url = serveur.url_base() + "/depart";
    requete.corps = "corps";
    requete.redirections = fc::Redirections::Suivre;
    auto suivie = client().executer(requete);
    ASSERT_TRUE(suivie) << fc::afficher(suivie.error());
    EXPECT_EQ(suivie->statut, 201);
    ASSERT_EQ(serveur.requetes_vers("POST", "/arrivee").size(), 1u);
    EXPECT_EQ(serveur.requetes_vers("POST", "/arrivee")[0].corps, "corps");
}

TEST(Http, ecrit_une_taille_en_mio_entiers_ou_en_octets) {
    EXPECT_EQ(fc::texte_taille(16u << 20), "16 Mio");
    EXPECT_EQ(fc::texte_taille(1u << 20), "1 Mio");
    EXPECT_EQ(fc::texte_taille(1ull << 30), "1024 Mio");
    EXPECT_EQ(fc::texte_taille((1u << 20) + 1), "1048577 octets");
    EXPECT_EQ(fc::texte_taille(10000), "10000 octets");
    EXPECT_EQ(fc::texte_taille(0), "0 octets");
    EXPECT_EQ(fc::texte_taille(64u << 20, "Mo"), "64 Mo");
    EXPECT_EQ(fc::texte_taille(8, "Mo"), "8 octets");
}

// The bound of an answer's body, kept in `corps` or streamed to `recevoir`:
// a length announced above it stops at the headers, bytes past it stop the
// transfer, and nothing past it is ever handed on.
TEST(Http, borne_le_corps_annonce_ou_recu_et_n_en_passe_rien_au_dela) {
    constexpr std::uint64_t borne = 100000;
    fe::ServeurFactice serveur;
    auto texte = [](std::uint64_t taille) { return fe::ReponseFactice::texte(200, std::string(taille, 'a')); };
    auto morceaux = [&](std::uint64_t taille) {
        fe::ReponseFactice r = texte(taille);
        r.en_morceaux = true;
        return r;
    };
    // Announced above the bound, a few bytes sent, then the connection closes:
    // a reader of the body would see a cut, not the bound.
    fe::ReponseFactice annoncee = fe::ReponseFactice::texte(200, "debut");
    annoncee.longueur_annoncee = borne + 1;
    fe::ReponseFactice enorme = fe::ReponseFactice::texte(200, "debut");
    enorme.longueur_annoncee = std::numeric_limits<std::size_t>::max();
    // A redirect followed: its own body is skipped, not counted.
    fe::ReponseFactice redirection = texte(borne + 1);
    redirection.statut = 302;
    redirection.en_tetes = {{"Location", "/arrivee"}};
    serveur.scripter("GET", "/arrivee", fe::ReponseFactice::texte(200, "arrivé"), fe::Repetition::Toujours);

    struct Cas {
        std::string nom;
        fe::ReponseFactice reponse;
        std::optional<std::string> corps;  ///< the body read; nullopt: refused at the bound
        bool annonce = false;              ///< refused on its announced length: no byte handed on
        std::string methode = "GET";
    };
    const Cas cas[] = {
        {"annoncee_au_dela", annoncee, std::nullopt, true},
        {"annoncee_hors_des_nombres", enorme, std::nullopt, true},
        {"un_octet_de_trop_annonce", texte(borne + 1), std::nullopt, true},
        {"juste_a_la_borne", texte(borne), std::string(borne, 'a')},
        {"en_morceaux_au_dela", morceaux(3 * borne), std::nullopt},
        {"en_morceaux_un_octet_de_trop", morceaux(borne + 1), std::nullopt},
        {"en_morceaux_juste_a_la_borne", morceaux(borne), std::string(borne, 'a')},
        {"head_sans_corps", texte(borne + 1), std::string(), false, "HEAD"},
        {"redirection_suivie", redirection, std::string("arrivé")},
    };
    auto http = client();
    for (const auto& c : cas) {
        const std::string chemin = "/" + c.nom;
        serveur.scripter(c.methode, chemin, c.reponse, fe::Repetition::Toujours);
        for (bool flux : {false, true}) {
            SCOPED_TRACE(c.nom + (flux ? " (en flux)" : ""));
            fc::Requete requete;
            requete.methode = c.methode;
            requete.url = serveur.url_base() + chemin;
            requete.redirections = fc::Redirections::Suivre;
            requete.taille_max_reponse = borne;
            std::string recu;
            if (flux)
                requete.recevoir = [&](std::string_view morceau) {
                    recu += morceau;
                    return fc::Poursuite::Continuer;
                };
            auto r = http.executer(requete);
            EXPECT_LE(recu.size(), borne);
            if (c.corps) {
                ASSERT_TRUE(r) << fc::afficher(r.error());
                EXPECT_EQ(flux ? recu : r->corps, *c.corps);
                continue;
            }
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().genre, fc::GenreErreurHttp::TropVolumineux) << fc::afficher(r.error());
            EXPECT_EQ(r.error().limite, borne);
            EXPECT_TRUE(r.error().connexion_etablie);
            EXPECT_EQ(fc::afficher(r.error()), "réponse trop volumineuse : plus de 100000 octets");
            if (c.annonce) {
                EXPECT_EQ(recu, "");  // stopped at the headers
            }
            EXPECT_EQ(recu, std::string(recu.size(), 'a'));  // only what came, in order
        }
    }

    // Without a bound the same answers come whole.
    fc::Requete libre;
    libre.url = serveur.url_base() + "/en_morceaux_au_dela";
    auto entier = http.executer(libre);
    ASSERT_TRUE(entier) << fc::afficher(entier.error());
    EXPECT_EQ(entier->corps.size(), 3 * borne);
}
