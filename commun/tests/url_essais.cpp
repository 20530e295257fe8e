/*
 * Checks the URL helpers: percent and form encoding, form decoding, splitting an address into
 * parts and resolving references against a base. The last tests compare two ways to the same
 * answer, the shortcut for plain segments and the general path through libcurl. Since results can
 * be kept per thread, those tests also vary what was resolved or parsed just before.
 */
#include <foliens/commun/url.hpp>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fc = foliens::commun;

TEST(Url, encode_les_segments_et_les_chemins) {
    // A segment encodes its slash as %2F, since a bare one would split it in two; a whole path
    // keeps its slashes, doubled ones included.
    EXPECT_EQ(fc::encoder_segment("a b/é#?%+&'@~-._"), "a%20b%2F%C3%A9%23%3F%25%2B%26%27%40~-._");
    EXPECT_EQ(fc::encoder_chemin("/Mes notes//été/"), "/Mes%20notes//%C3%A9t%C3%A9/");
    EXPECT_EQ(fc::encoder_pourcentage("a-b c", ""), "a%2Db%20c");
}

TEST(Url, encode_les_formulaires_comme_le_standard_url) {
    // Forms have their own rules: a space becomes +, * stays as it is and ~ becomes %7E, whereas a
    // segment keeps ~.
    EXPECT_EQ(fc::encoder_formulaire("a b*-._~!é"), "a+b*-._%7E%21%C3%A9");
    EXPECT_EQ(fc::corps_formulaire({{"grant_type", "authorization_code"}, {"redirect_uri", "http://127.0.0.1:5/rappel"}}),
              "grant_type=authorization_code&redirect_uri=http%3A%2F%2F127.0.0.1%3A5%2Frappel");
    EXPECT_EQ(fc::ajouter_requete("https://h/p", {{"scope", "a b:c"}}), "https://h/p?scope=a+b%3Ac");
    // The new pair joins an existing query with & and goes before the fragment. Without a query a
    // ? is added, and after a bare trailing ? no separator is needed.
    EXPECT_EQ(fc::ajouter_requete("https://h/p?x=1#f", {{"y", "2"}}), "https://h/p?x=1&y=2#f");
    EXPECT_EQ(fc::ajouter_requete("https://h/p?", {{"y", "2"}}), "https://h/p?y=2");
}

TEST(Url, decode_les_formulaires) {
    auto paires = fc::analyser_formulaire("code=a%2Bb&error_description=mal+parti%21&&vide&state=%C3%A9");
    // Five pieces lie between the & signs, but the empty one is skipped; "vide", without =, stays
    // as a name with an empty value.
    ASSERT_EQ(paires.size(), 4u);
    // + must be turned into a space before %2B is decoded; the other way round, "a%2Bb" would end
    // up as "a b".
    EXPECT_EQ(paires[0], (fc::Paire{"code", "a+b"}));
    EXPECT_EQ(paires[1], (fc::Paire{"error_description", "mal parti!"}));
    EXPECT_EQ(paires[2], (fc::Paire{"vide", ""}));
    EXPECT_EQ(paires[3], (fc::Paire{"state", "é"}));
    // When a name is repeated, the first value wins.
    EXPECT_EQ(fc::valeur_formulaire("a=1&a=2", "a"), "1");
    EXPECT_FALSE(fc::valeur_formulaire("a=1", "b"));
    // Malformed escapes are left as written: neither %zz nor the cut-off %4 stops the decoding.
    EXPECT_EQ(fc::decoder_pourcentage("%41%zz%4"), "A%zz%4");
    // The decoded byte FF is not valid UTF-8, so it comes out as U+FFFD.
    EXPECT_EQ(fc::analyser_formulaire("x=%FF")[0].second, "\xef\xbf\xbd");
}

TEST(Url, analyse_les_parties_d_une_adresse) {
    auto url = fc::analyser_url("HTTPS://Nuage.Example.org:8443/remote.php/dav/files/a%20b/?x=1&y#frag");
    ASSERT_TRUE(url);
    // Scheme and host are put in lower case, while the path keeps its percent escapes and the
    // query and fragment lose their ? and # marks.
    EXPECT_EQ(url->schema, "https");
    EXPECT_EQ(url->hote, "nuage.example.org");
    EXPECT_EQ(url->port, 8443);
    EXPECT_EQ(url->chemin, "/remote.php/dav/files/a%20b/");
    EXPECT_EQ(url->requete, "x=1&y");
    EXPECT_EQ(url->fragment, "frag");
    EXPECT_FALSE(url->identifiants);
    EXPECT_EQ(url->origine(), "https://nuage.example.org:8443");

    auto simple = fc::analyser_url("http://127.0.0.1");
    ASSERT_TRUE(simple);
    EXPECT_EQ(simple->chemin, "/");
    // port is set only when the address writes one; port_effectif falls back on the scheme's
    // default, 80 for http.
    EXPECT_FALSE(simple->port);
    EXPECT_EQ(simple->port_effectif(), 80);
    EXPECT_FALSE(simple->requete);

    auto lien = fc::analyser_url("ca.quorvane.app://invitation?jeton=abc");
    ASSERT_TRUE(lien);
    EXPECT_EQ(lien->schema, "ca.quorvane.app");
    EXPECT_EQ(lien->requete, "jeton=abc");

    auto v6 = fc::analyser_url("http://[::1]:9/");
    ASSERT_TRUE(v6);
    // An IPv6 host keeps its brackets, which separate its colons from the one before the port.
    EXPECT_EQ(v6->hote, "[::1]");

    auto avec_identifiants = fc::analyser_url("https://moi:secret@h/");
    ASSERT_TRUE(avec_identifiants);
    EXPECT_TRUE(avec_identifiants->identifiants);
}

TEST(Url, refuse_ce_qui_n_est_pas_une_adresse_absolue) {
    // Among the refusals are a raw space in the path and port 99999, above the limit of 65535.
    for (const char* texte : {"", "pas une adresse", "/relatif", "http://h/a b", "http://h:99999/"})
        EXPECT_FALSE(fc::analyser_url(texte)) << texte;
}

TEST(Url, resout_les_references_relatives) {
    // The last segment c is dropped first, giving /a/b/, then .. removes b, which leaves /a/d.
    EXPECT_EQ(fc::resoudre_url("https://h/a/b/c", "../d"), "https://h/a/d");
    EXPECT_EQ(fc::resoudre_url("https://h/a/b", "/x?y=1"), "https://h/x?y=1");
    EXPECT_EQ(fc::resoudre_url("https://h/a", "https://autre/z"), "https://autre/z");
}

// A reference of plain segments takes a shortcut past libcurl; "./" in front
// sends the same reference through libcurl, which must agree, whatever base
// came before on the thread.
TEST(Url, une_reference_de_segments_simples_se_resout_comme_par_libcurl) {
    // The bases cover a missing path, upper case in the host, dot segments, a query with a
    // fragment, and credentials.
    const std::vector<std::string> bases = {"https://h/api/", "https://H:8443/a/b", "http://127.0.0.1:5000",
                                            "https://h/a/./b/../c/", "https://h/a/b?q=1#f", "https://u:p@h/a/"};
    // "..." is an ordinary name: only one or two dots have a special meaning in a path.
    const std::vector<std::string> references = {"api/v1/ostrel/pages/00000000-0000-4000-8000-000000000001",
                                                 "x", "a/b/", "a.b/~c_d-e", "..."};
    // The second round resolves the first base again after all the others, so a result wrongly
    // kept from another base would show.
    for (int tour = 0; tour < 2; ++tour)
        for (const auto& base : bases)
            for (const auto& reference : references) {
                SCOPED_TRACE(base + " + " + reference);
                EXPECT_EQ(fc::resoudre_url(base, reference), fc::resoudre_url(base, "./" + reference));
            }
}

// Which references count as plain segments (and so skip libcurl).
TEST(Url, les_segments_simples_sont_des_segments_non_reserves_sans_point_ni_vide) {
    // Dot segments are refused because they must be removed while resolving, which plain joining
    // would not do. The last case gives its length, 3, so that the string goes past its NUL byte.
    const std::vector<std::pair<std::string, bool>> cas = {
        {"x", true},        {"a/b/", true},     {"a.b/~c_d-e", true}, {"...", true},
        {"pages/00000000-0000-4000-8000-000000000001", true},
        {"", false},        {"/a", false},      {"a//b", false},      {".", false},
        {"..", false},      {"a/./b", false},   {"a/../b", false},    {"a/..", false},
        {"a/.", false},     {"a b", false},     {"a%2Fb", false},     {"a?b", false},
        {"a#b", false},     {"\xc3\xa9", false}, {"a\\b", false},     {std::string("a\0b", 3), false},
    };
    for (const auto& [reference, attendu] : cas) {
        SCOPED_TRACE(reference);
        EXPECT_EQ(fc::segments_simples(reference), attendu);
    }
}

// The parts kept with such a resolution are the ones libcurl reads in the
// resolved URL (read again once the thread's last URLs are others).
TEST(Url, une_reference_de_segments_simples_garde_les_parties_de_son_adresse) {
    const std::vector<std::string> bases = {"https://h/api/", "https://H:8443/a/b", "http://127.0.0.1:5000",
                                            "https://h/a/./b/../c/", "http://[::1]:9/x/y"};
    const std::vector<std::string> references = {"api/v1/ostrel/pages/00000000-0000-4000-8000-000000000001",
                                                 "x", "a/b/", "a.b/~c_d-e", "..."};
    for (const auto& base : bases)
        for (const auto& reference : references) {
            SCOPED_TRACE(base + " + " + reference);
            auto texte = fc::resoudre_url(base, reference);
            ASSERT_TRUE(texte);
            // Parsed straight after the resolution, while the parts kept with it can still be
            // used.
            auto tenue = fc::analyser_url(*texte);
            // These two parses must stay between the readings: they push the address out of the
            // thread's last URLs, so that lue is read afresh. Without them both sides could come
            // from the same kept parts and the comparison would prove nothing.
            ASSERT_TRUE(fc::analyser_url("https://autre/") && fc::analyser_url("https://encore/"));
            auto lue = fc::analyser_url(*texte);
            ASSERT_TRUE(tenue && lue);
            EXPECT_EQ(tenue->schema, lue->schema);
            EXPECT_EQ(tenue->hote, lue->hote);
            EXPECT_EQ(tenue->port, lue->port);
            EXPECT_EQ(tenue->chemin, lue->chemin);
            EXPECT_EQ(tenue->requete, lue->requete);
            EXPECT_EQ(tenue->fragment, lue->fragment);
            EXPECT_EQ(tenue->identifiants, lue->identifiants);
        }
}
