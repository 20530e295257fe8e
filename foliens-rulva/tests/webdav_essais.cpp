// The WebDAV client's name rules, its multistatus reader, and its exact
// requests against the fake cloud.

#include <gtest/gtest.h>

#include <ostream>

#include <foliens/essais/faux_rulva.hpp>
#include <foliens/rulva/garde.hpp>
#include <foliens/rulva/webdav.hpp>

namespace foliens::rulva {
namespace {

Identifiants identifiants(std::string serveur, std::string uid = "ana") {
    return Identifiants{std::move(serveur), "ana", "mdp-secret", std::move(uid)};
}

TEST(NomsWebdav, encodage_et_adresses) {
    EXPECT_EQ(encoder_chemin("a b/é#?%+&'@~-._"), "a%20b/%C3%A9%23%3F%25%2B%26%27%40~-._");
    EXPECT_EQ(encoder_chemin("/a//b/"), "/a//b/");
    auto client = client_webdav(identifiants("https://h.exemple/"), "/Mon espace/Foliens/");
    ASSERT_TRUE(client);
    EXPECT_EQ(client->dossier, "Mon espace/Foliens");
    EXPECT_EQ(client->base, "https://h.exemple/remote.php/dav/files/ana/Mon%20espace/Foliens");
    EXPECT_EQ(client->racine_compte, "https://h.exemple/remote.php/dav/files/ana");
    EXPECT_EQ(client->prefixe, "/remote.php/dav/files/ana/Mon espace/Foliens/");
    EXPECT_EQ(url_de(*client, ""), client->base + "/");
    EXPECT_EQ(url_de(*client, "a b/c.md"), client->base + "/a%20b/c.md");
}

TEST(NomsWebdav, un_dossier_donne_en_deux_morceaux_n_a_qu_une_barre_entre_eux) {
    // What a union server's "/Equipe" + "/Foliens" makes: created and listed alike.
    auto client = client_webdav(identifiants("https://h.exemple"), "/Equipe//Foliens/");
    ASSERT_TRUE(client);
    EXPECT_EQ(client->dossier, "Equipe/Foliens");
    EXPECT_EQ(client->base, "https://h.exemple/remote.php/dav/files/ana/Equipe/Foliens");
    EXPECT_EQ(client->prefixe, "/remote.php/dav/files/ana/Equipe/Foliens/");
    EXPECT_EQ(commun::chemin_sans_vides("/Equipe" + std::string("/") + "/Foliens"), "Equipe/Foliens");
}

TEST(NomsWebdav, le_prefixe_garde_le_chemin_propre_du_serveur) {
    auto client = client_webdav(identifiants("https://h.exemple/nuage", "jean dupont"), "");
    ASSERT_TRUE(client);
    EXPECT_EQ(client->prefixe, "/nuage/remote.php/dav/files/jean dupont/");
}

TEST(NomsWebdav, une_adresse_en_clair_hors_boucle_locale_est_refusee) {
    auto client = client_webdav(identifiants("http://nuage.exemple"), "");
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().genre, ErreurRulva::Genre::Injoignable);
    EXPECT_EQ(client.error().texte.find("mdp-secret"), std::string::npos);
}

struct CasChemin {
    const char* nom;
    std::string chemin;
    bool sur;
    friend void PrintTo(const CasChemin& c, std::ostream* os) { *os << c.nom; }
};
class CheminSur : public testing::TestWithParam<CasChemin> {};
TEST_P(CheminSur, chaque_morceau_est_un_nom) { EXPECT_EQ(chemin_sur(GetParam().chemin), GetParam().sur); }
INSTANTIATE_TEST_SUITE_P(
    Cas, CheminSur,
    testing::Values(CasChemin{"vide", "", true}, CasChemin{"barres", "//", true}, CasChemin{"simple", "a/b c.md", true},
                    CasChemin{"point", "a/./b", false}, CasChemin{"deux_points", "a/../b", false},
                    CasChemin{"barre_inverse", "a\\b", false}, CasChemin{"lecteur", "C:/x", false},
                    CasChemin{"lecteur_seul", "a/d:", false}, CasChemin{"nul", std::string("a\0b", 3), false},
                    CasChemin{"controle", "a\x1f", false}, CasChemin{"lecteur_relatif", "a:b", false},
                    CasChemin{"deux_points_milieu", "ab:c", true}),
    [](const auto& info) { return std::string(info.param.nom); });

TEST(SegmentsChemin, les_barres_en_trop_ne_font_pas_de_morceau) {
    using V = std::vector<std::string_view>;
    EXPECT_EQ(segments_chemin(""), V{});
    EXPECT_EQ(segments_chemin("//"), V{});
    EXPECT_EQ(segments_chemin("/a//b c/"), (V{"a", "b c"}));
    EXPECT_EQ(segments_chemin("x"), V{"x"});
}

TEST(Etiquettes, marque_faible_et_guillemets_tombent) {
    EXPECT_EQ(etag_nu("W/\"abc\""), "abc");
    EXPECT_EQ(etag_nu("\"abc\""), "abc");
    EXPECT_EQ(etag_nu("abc"), "abc");
}

TEST(CorpsPropfind, fait_226_octets) {
    EXPECT_EQ(corps_propfind().size(), 226u);
    EXPECT_EQ(corps_propfind().back(), '>');
}

// ---- the reader ---------------------------------------------------------------------

constexpr std::string_view prefixe_f = "/remote.php/dav/files/ana/F/";

std::string reponse(std::string href, std::string props = "") {
    return "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop>" + props +
           "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
}
std::string multistatus(std::string corps, std::string tete = "") {
    return "<?xml version=\"1.0\"?>" + tete + "<d:multistatus xmlns:d=\"DAV:\" xmlns:oc=\"http://owncloud.org/ns\">" +
           corps + "</d:multistatus>";
}

TEST(Multistatus, champs_tailles_et_dossiers) {
    auto lu = lire_multistatus(
        multistatus(reponse("/remote.php/dav/files/ana/F/", "<d:resourcetype><d:collection/></d:resourcetype>") +
                    reponse("/remote.php/dav/files/ana/F/a%20b.md",
                            "<d:getetag>\"e1\"</d:getetag><oc:fileid>42</oc:fileid>"
                            "<d:getlastmodified>Mon, 14 Dec 2026 02:24:20 GMT</d:getlastmodified>"
                            "<d:getcontentlength>10</d:getcontentlength><oc:size>12</oc:size>") +
                    reponse("/remote.php/dav/files/ana/F/sous/",
                            "<d:getcontentlength></d:getcontentlength><oc:size>4096</oc:size>"
                            "<d:resourcetype><d:collection/></d:resourcetype>") +
                    reponse("/remote.php/dav/files/ana/F/c", "<oc:size>12</oc:size><d:getcontentlength>10</d:getcontentlength>")),
        prefixe_f);
    ASSERT_TRUE(lu) << lu.error().texte;
    ASSERT_EQ(lu->size(), 4u);
    EXPECT_EQ((*lu)[0], (EntreeDistante{"", "", "", "", 0, true}));
    EXPECT_EQ((*lu)[1], (EntreeDistante{"a b.md", "e1", "42", "Mon, 14 Dec 2026 02:24:20 GMT", 10, false}));
    EXPECT_EQ((*lu)[2], (EntreeDistante{"sous", "", "", "", 4096, true}));
    EXPECT_EQ((*lu)[3].taille, 12u);
}

TEST(Multistatus, url_completes_et_hrefs_hostiles) {
    auto lu = lire_multistatus(
        multistatus(reponse("https://h/remote.php/dav/files/ana/F/x.md") +
                    reponse("/remote.php/dav/files/bob/F/x.md") + reponse("/remote.php/dav/files/ana/F/a/%2E%2E/y") +
                    reponse("/remote.php/dav/files/ana/F/n%00ul") + reponse("/remote.php/dav/files/ana/F/c%1Fc") +
                    reponse("/remote.php/dav/files/ana/F/b%5Cc") + reponse("/remote.php/dav/files/ana/F/e%CC%81") +
                    reponse("/remote.php/dav/files/ana/Fautre/z") + reponse("/remote.php/dav/files/ana/F/a+b&amp;c") +
                    reponse("/remote.php/dav/files/ana/F/a//b") + reponse("/remote.php/dav/files/ana/F//c") +
                    reponse("/remote.php/dav/files/ana/F/a%2F%2Fd")),
        prefixe_f);
    ASSERT_TRUE(lu) << lu.error().texte;
    std::vector<std::string> chemins;
    for (const auto& e : *lu) chemins.push_back(e.chemin);
    EXPECT_EQ(chemins, (std::vector<std::string>{"x.md", "\xC3\xA9", "a+b&c"}));
    // A decomposed name keeps the server's spelling for requests; a composed one needs none.
    EXPECT_EQ((*lu)[1].orthographe, "e\xCC\x81");
    EXPECT_EQ((*lu)[0].orthographe, "");
    EXPECT_EQ(chemin_requete((*lu)[1]), "e\xCC\x81");
}

TEST(Multistatus, seule_une_racine_dav_multistatus_se_lit) {
    for (const std::string& corps : {std::string("<html><body><p>Connectez-vous</p></body></html>"),
                                    std::string("<multistatus><response><href>/remote.php/dav/files/ana/F/</href>"
                                                "</response></multistatus>"),
                                    std::string("<?xml version=\"1.0\"?>")}) {
        auto lu = lire_multistatus(corps, prefixe_f);
        ASSERT_FALSE(lu) << corps;
        EXPECT_EQ(lu.error().genre, ErreurRulva::Genre::Illisible) << corps;
    }
}

struct CasXml {
    const char* nom;
    std::string corps;
    std::optional<std::string> etag;  // none: Illisible
    friend void PrintTo(const CasXml& c, std::ostream* os) { *os << c.nom; }
};
class XmlHostile : public testing::TestWithParam<CasXml> {};
TEST_P(XmlHostile, rien_d_externe_rien_d_expanse) {
    auto lu = lire_multistatus(GetParam().corps, prefixe_f);
    if (!GetParam().etag) {
        ASSERT_FALSE(lu);
        EXPECT_EQ(lu.error().genre, ErreurRulva::Genre::Illisible);
        return;
    }
    ASSERT_TRUE(lu) << lu.error().texte;
    ASSERT_EQ(lu->size(), 1u);
    EXPECT_EQ((*lu)[0].etag, *GetParam().etag);
}
const std::string avec_etag(std::string etag) {
    return reponse("/remote.php/dav/files/ana/F/x", "<d:getetag>" + etag + "</d:getetag>");
}
INSTANTIATE_TEST_SUITE_P(
    Cas, XmlHostile,
    testing::Values(
        CasXml{"predefinies_et_numeriques", multistatus(avec_etag("a&lt;&#233;&#x41;&quot;")), "a<éA"},
        CasXml{"entite_interne", multistatus(avec_etag("a&e;b"), "<!DOCTYPE d:multistatus [<!ENTITY e \"SECRET\">]>"),
               "a?b"},
        CasXml{"entite_externe",
               multistatus(avec_etag("a&x;"), "<!DOCTYPE d:multistatus [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"),
               "a?"},
        CasXml{"entites_imbriquees",
               multistatus(avec_etag("&c;"), "<!DOCTYPE d:multistatus [<!ENTITY a \"xxxxxxxxxx\"><!ENTITY b "
                                             "\"&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]>"),
               // NB: libxml2 stops at nested references instead of reading them: nothing expanded either.
               std::nullopt},
        CasXml{"dtd_externe", multistatus(avec_etag("e"), "<!DOCTYPE d:multistatus SYSTEM \"http://127.0.0.1:1/x.dtd\">"),
               "e"},
        CasXml{"balise_non_fermee", "<d:multistatus xmlns:d=\"DAV:\"><d:response></d:multistatus>", std::nullopt},
        CasXml{"pas_du_xml", "<html>erreur", std::nullopt}, CasXml{"vide", "", std::nullopt},
        CasXml{"utf8_invalide", multistatus(avec_etag("\xFF")), std::nullopt}),
    [](const auto& info) { return std::string(info.param.nom); });

// ---- exact requests, against the fake cloud -------------------------------------------

class ContreFaux : public testing::Test {
protected:
    essais::FauxRulva faux;
    ClientWebdav client() {
        garde_reinitialiser(faux.url_base());
        auto c = client_webdav(identifiants(faux.url_base()), "F");
        EXPECT_TRUE(c);
        return std::move(*c);
    }
};

TEST_F(ContreFaux, lister_envoie_le_propfind_exact_et_lit_les_url_completes) {
    faux.scripter("PROPFIND", "/remote.php/dav/files/ana/F/",
                  essais::ReponseFactice{207, {}, multistatus(reponse(faux.url_base() + "/remote.php/dav/files/ana/F/",
                                                                      "<d:getetag>W/\"r1\"</d:getetag>") +
                                                              reponse(faux.url_base() + "/remote.php/dav/files/ana/F/a.md",
                                                                      "<d:getetag>\"e\"</d:getetag>")),
                                         "application/xml"});
    auto c = client();
    auto liste = lister(c, "");
    ASSERT_TRUE(liste) << liste.error().texte;
    ASSERT_TRUE(*liste);
    EXPECT_EQ((*liste)->etag, "r1");
    ASSERT_EQ((*liste)->entrees.size(), 1u);
    EXPECT_EQ((*liste)->entrees[0].chemin, "a.md");
    auto recues = faux.requetes_vers("PROPFIND", "/remote.php/dav/files/ana/F/");
    ASSERT_EQ(recues.size(), 1u);
    EXPECT_EQ(recues[0].corps, corps_propfind());
    EXPECT_EQ(recues[0].en_tete("Depth"), "1");
    EXPECT_EQ(recues[0].en_tete("Content-Type"), "application/xml; charset=utf-8");
    EXPECT_EQ(recues[0].en_tete("User-Agent"), "Quorvane/0.1.16");
    EXPECT_EQ(recues[0].en_tete("Authorization"), "Basic YW5hOm1kcC1zZWNyZXQ=");
}

TEST_F(ContreFaux, une_liste_illisible_ou_trop_grande_est_illisible) {
    faux.scripter("PROPFIND", "/remote.php/dav/files/ana/F/", essais::ReponseFactice{207, {}, "<a><b></a>", "application/xml"});
    auto c = client();
    auto lu = lister(c, "");
    ASSERT_FALSE(lu);
    EXPECT_EQ(lu.error().genre, ErreurRulva::Genre::Illisible);
    EXPECT_TRUE(afficher(lu.error()).starts_with("réponse illisible de QuorvaneWeb : "));

    faux.scripter("PROPFIND", "/remote.php/dav/files/ana/F/",
                  essais::ReponseFactice{207, {}, std::string(taille_max_multistatus + 1, ' '), "application/xml"});
    auto grand = lister(c, "");
    ASSERT_FALSE(grand);
    EXPECT_EQ(grand.error().genre, ErreurRulva::Genre::Illisible);
}

TEST_F(ContreFaux, un_telechargement_au_dela_de_sa_limite_est_refuse_sans_lire_la_suite) {
    auto c = client();
    // Announced above the limit: refused on the header, the body never read
    // (the fake sends a few bytes and closes, which a reader would see as a cut).
    essais::ReponseFactice annonce = essais::ReponseFactice::texte(200, "debut");
    annonce.longueur_annoncee = taille_max_telechargement + 1;
    faux.scripter("GET", "/remote.php/dav/files/ana/F/gros", annonce);
    auto gros = telecharger(c, "gros");
    ASSERT_FALSE(gros);
    EXPECT_EQ(gros.error().genre, ErreurRulva::Genre::Illisible) << afficher(gros.error());
    EXPECT_EQ(afficher(gros.error()), "réponse illisible de QuorvaneWeb : réponse de plus de 1024 Mio");
    // One byte over the limit is refused; a body of exactly the limit comes whole.
    for (auto [limite, reussi] : {std::pair{std::uint64_t{4095}, false}, std::pair{std::uint64_t{4096}, true}}) {
        essais::ReponseFactice morceaux = essais::ReponseFactice::texte(200, std::string(4096, 'x'));
        faux.scripter("GET", "/remote.php/dav/files/ana/F/juste", morceaux);
        auto lu = telecharger(c, "juste", limite);
        EXPECT_EQ(lu.has_value(), reussi) << limite;
        if (lu) EXPECT_EQ(lu->first.size(), 4096u);
        else EXPECT_EQ(lu.error().genre, ErreurRulva::Genre::Illisible);
    }
}

TEST_F(ContreFaux, un_corps_sans_fin_passe_par_morceaux_et_s_arrete_a_la_limite) {
    auto c = client();
    essais::ReponseFactice sans_fin{200, {{"ETag", "\"s1\""}}, "", "application/octet-stream"};
    sans_fin.corps_sans_fin = true;
    faux.scripter("GET", "/remote.php/dav/files/ana/F/sans-fin", sans_fin);
    std::uint64_t recus = 0, plus_gros = 0;
    auto morceau = [&](std::string_view m) {
        recus += m.size();
        plus_gros = std::max<std::uint64_t>(plus_gros, m.size());
        return true;
    };
    auto lu = telecharger_vers(c, "sans-fin", morceau, 8u << 20);
    ASSERT_FALSE(lu);
    EXPECT_EQ(afficher(lu.error()), "réponse illisible de QuorvaneWeb : réponse de plus de 8 Mio");
    EXPECT_LE(recus, 8u << 20);
    EXPECT_LE(plus_gros, 1u << 20);  // handed on as it arrives, never gathered
    // A sized body comes whole, with its tag; a receiver that stops ends the transfer.
    essais::ReponseFactice taille_connue{200, {{"ETag", "\"g1\""}}, "", "application/octet-stream"};
    taille_connue.corps_genere = 3u << 20;
    faux.scripter("GET", "/remote.php/dav/files/ana/F/gros", taille_connue, 2);
    recus = 0;
    auto entier = telecharger_vers(c, "gros", morceau);
    ASSERT_TRUE(entier) << afficher(entier.error());
    EXPECT_EQ(*entier, "g1");
    EXPECT_EQ(recus, 3u << 20);
    EXPECT_FALSE(telecharger_vers(c, "gros", [](std::string_view) { return false; }));
}

TEST_F(ContreFaux, envoyer_lit_les_en_tetes_oc_et_cite_l_etiquette_une_fois) {
    faux.scripter("PUT", "/remote.php/dav/files/ana/F/a%20b.md",
                  essais::ReponseFactice{201,
                                         {{"OC-ETag", "W/\"oc1\""}, {"ETag", "\"autre\""}, {"OC-FileId", "00000123ocabc"}},
                                         "",
                                         ""});
    auto c = client();
    auto ecrit = envoyer(c, "a b.md", "contenu", std::string_view("\"e1\""));
    ASSERT_TRUE(ecrit) << ecrit.error().texte;
    EXPECT_EQ(*ecrit, (EntreeDistante{"a b.md", "oc1", "123", "", 7, false}));
    auto recues = faux.requetes_vers("PUT", "/remote.php/dav/files/ana/F/a%20b.md");
    ASSERT_EQ(recues.size(), 1u);
    EXPECT_EQ(recues[0].en_tete("If-Match"), "\"e1\"");
    EXPECT_EQ(recues[0].corps, "contenu");
}

TEST_F(ContreFaux, la_table_des_statuts) {
    auto c = client();
    struct Cas {
        int statut;
        ErreurRulva::Genre genre;
    };
    for (auto [statut, genre] : {Cas{401, ErreurRulva::Genre::Refuse}, Cas{404, ErreurRulva::Genre::Introuvable},
                                 Cas{412, ErreurRulva::Genre::ModifieAilleurs}, Cas{500, ErreurRulva::Genre::Http}}) {
        garde_reinitialiser(faux.url_base());
        faux.scripter("GET", "/remote.php/dav/files/ana/F/x", essais::ReponseFactice::texte(statut, ""));
        auto lu = telecharger(c, "x");
        ASSERT_FALSE(lu);
        EXPECT_EQ(lu.error().genre, genre) << statut;
        if (genre != ErreurRulva::Genre::Refuse) {
            EXPECT_EQ(lu.error().texte, "x");
        }
    }
}

TEST_F(ContreFaux, un_dossier_se_cree_s_efface_et_se_deplace_sur_son_url_de_collection) {
    // nginx refuses MKCOL, DELETE and MOVE of a folder on the URL without its
    // final "/" (409, 400), lighttpd redirects them (308).
    const std::string f = "/remote.php/dav/files/ana/F/";
    faux.scripter("MKCOL", f + "a%20b/", essais::ReponseFactice::texte(201, ""));
    faux.scripter("DELETE", f + "a%20b/", essais::ReponseFactice::texte(204, ""));
    faux.scripter("MOVE", f + "a/", essais::ReponseFactice::texte(201, ""));
    faux.scripter("DELETE", f + "x.md", essais::ReponseFactice::texte(204, ""));
    faux.scripter("MOVE", f + "x.md", essais::ReponseFactice::texte(201, ""));
    auto c = client();
    EXPECT_TRUE(creer_dossier_distant(c, "a b"));
    EXPECT_TRUE(supprimer(c, "a b", std::nullopt, true));
    EXPECT_TRUE(deplacer(c, "a", "b c", true));
    EXPECT_TRUE(supprimer(c, "x.md"));
    EXPECT_TRUE(deplacer(c, "x.md", "y.md"));
    std::vector<std::string> vues;
    for (const auto& r : faux.requetes()) vues.push_back(r.methode + " " + r.chemin + " " + r.en_tete("Destination").value_or(""));
    EXPECT_EQ(vues, (std::vector<std::string>{"MKCOL " + f + "a%20b/ ", "DELETE " + f + "a%20b/ ",
                                              "MOVE " + f + "a/ " + faux.url_base() + f + "b%20c/",
                                              "DELETE " + f + "x.md ",
                                              "MOVE " + f + "x.md " + faux.url_base() + f + "y.md"}));
}

TEST_F(ContreFaux, un_deplacement_ou_un_effacement_repondu_207_a_laisse_des_membres_et_echoue) {
    const std::string f = "/remote.php/dav/files/ana/F/";
    faux.scripter("MOVE", f + "a/", essais::ReponseFactice::texte(207, ""));
    faux.scripter("DELETE", f + "a/", essais::ReponseFactice::texte(207, ""));
    auto c = client();
    auto deplace = deplacer(c, "a", "b", true);
    ASSERT_FALSE(deplace);
    EXPECT_EQ(deplace.error(), ErreurRulva::http(207, "a"));
    auto efface = supprimer(c, "a", std::nullopt, true);
    ASSERT_FALSE(efface);
    EXPECT_EQ(efface.error(), ErreurRulva::http(207, "a"));
}

TEST_F(ContreFaux, seuls_les_blocs_2xx_donnent_leurs_valeurs) {
    // Apache names the properties it lacks in a 404 block, empty: they wipe
    // nothing. A hostile server's 500 or 404 block before the real one, or a
    // block without a status, gives nothing either.
    auto bloc = [](std::string props, std::string statut) {
        return "<d:propstat><d:prop>" + props + "</d:prop>" + statut + "</d:propstat>";
    };
    auto entree = [&](std::string href, std::string blocs) {
        return "<d:response><d:href>/remote.php/dav/files/ana/F/" + href + "</d:href>" + blocs + "</d:response>";
    };
    const std::string s404 = "<d:status>HTTP/1.1 404 Not Found</d:status>",
                      s200 = "<d:status>HTTP/1.1 200 OK</d:status>";
    const std::string corps = multistatus(
        entree("", bloc("<d:getetag>\"r\"</d:getetag><oc:fileid>7</oc:fileid>", s200) +
                       bloc("<d:getetag/><oc:fileid/>", s404)) +
        entree("a.md", bloc("<d:getetag>\"faux\"</d:getetag><oc:fileid>666</oc:fileid><d:getcontentlength>9"
                            "</d:getcontentlength><d:resourcetype><d:collection/></d:resourcetype>",
                            "<d:status>HTTP/1.1 500 Erreur</d:status>") +
                           bloc("<d:getetag>\"e1\"</d:getetag><oc:fileid>42</oc:fileid><d:getcontentlength>3"
                                "</d:getcontentlength><d:resourcetype/>",
                                s200) +
                           bloc("<oc:fileid/><d:getetag/><oc:size>99</oc:size><d:resourcetype><d:collection/>"
                                "</d:resourcetype>",
                                s404)) +
        entree("b.md", bloc("<d:getetag>\"sans\"</d:getetag><oc:fileid>5</oc:fileid>", "")));
    faux.scripter("PROPFIND", "/remote.php/dav/files/ana/F/", essais::ReponseFactice{207, {}, corps, "application/xml"});
    auto c = client();
    auto liste = lister(c, "");
    ASSERT_TRUE(liste) << liste.error().texte;
    ASSERT_TRUE(*liste);
    EXPECT_EQ((*liste)->etag, "r");
    EXPECT_TRUE((*liste)->etiquettes_recursives);  // the folder's own file id held
    ASSERT_EQ((*liste)->entrees.size(), 2u);
    EXPECT_EQ((*liste)->entrees[0], (EntreeDistante{"a.md", "e1", "42", "", 3, false}));
    EXPECT_EQ((*liste)->entrees[1], (EntreeDistante{"b.md", "", "", "", 0, false}));
}

TEST_F(ContreFaux, une_liste_sans_etiquettes_donne_taille_et_date_comme_jeton_jamais_envoye_comme_etiquette) {
    // As nginx lists: size and date, no tag.
    const std::string f = "/remote.php/dav/files/ana/F/";
    auto liste_de = [&](std::string date) {
        return multistatus(reponse(f, "<d:resourcetype><d:collection/></d:resourcetype>") +
                           reponse(f + "a.md", "<d:getcontentlength>3</d:getcontentlength><d:getlastmodified>" + date +
                                                   "</d:getlastmodified>"));
    };
    const std::string date = "Wed, 16 Dec 2026 10:00:00 GMT";
    faux.scripter("PROPFIND", f, essais::ReponseFactice{207, {}, liste_de(date), "application/xml"});
    auto c = client();
    auto liste = lister(c, "");
    ASSERT_TRUE(liste && *liste);
    ASSERT_EQ((*liste)->entrees.size(), 1u);
    const std::string jeton = (*liste)->entrees[0].etag;
    EXPECT_EQ(jeton, jeton_liste(3, date));
    EXPECT_TRUE(est_jeton_liste(jeton));
    EXPECT_FALSE(est_jeton_liste("W/\"3-5f\""));
    EXPECT_EQ(jeton_liste(3, ""), "");
    EXPECT_EQ((*liste)->etag, "");  // a folder gets none

    // A write over that version: the entry looked at first, no If-Match, its date as If-Unmodified-Since.
    faux.scripter("PROPFIND", f + "a.md",
                  essais::ReponseFactice{207, {}, multistatus(reponse(f + "a.md", "<d:getcontentlength>3</d:getcontentlength>"
                                                                                  "<d:getlastmodified>" + date +
                                                                                  "</d:getlastmodified>")),
                                         "application/xml"});
    faux.scripter("PUT", f + "a.md", essais::ReponseFactice::texte(204, ""));
    ASSERT_TRUE(envoyer(c, "a.md", "abc", jeton));
    auto puts = faux.requetes_vers("PUT", f + "a.md");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_FALSE(puts[0].en_tete("If-Match"));
    EXPECT_FALSE(puts[0].en_tete("If-None-Match"));
    EXPECT_EQ(puts[0].en_tete("If-Unmodified-Since"), date);
    EXPECT_EQ(faux.requetes_vers("PROPFIND", f + "a.md")[0].en_tete("Depth"), "0");

    // Changed since (another date): no PUT, no DELETE, a change made elsewhere.
    for (int i = 0; i < 2; ++i)
        faux.scripter("PROPFIND", f + "a.md",
                      essais::ReponseFactice{207, {}, multistatus(reponse(f + "a.md", "<d:getcontentlength>3</d:getcontentlength>"
                                                                                      "<d:getlastmodified>Wed, 16 Dec 2026 "
                                                                                      "10:00:01 GMT</d:getlastmodified>")),
                                             "application/xml"});
    auto refuse = envoyer(c, "a.md", "abcd", jeton);
    ASSERT_FALSE(refuse);
    EXPECT_EQ(refuse.error().genre, ErreurRulva::Genre::ModifieAilleurs);
    auto garde = supprimer(c, "a.md", jeton);
    ASSERT_FALSE(garde);
    EXPECT_EQ(garde.error().genre, ErreurRulva::Genre::ModifieAilleurs);
    EXPECT_EQ(faux.requetes_vers("PUT", f + "a.md").size(), 1u);
    EXPECT_TRUE(faux.requetes_vers("DELETE", f + "a.md").empty());
}

}  // namespace
}  // namespace foliens::rulva
