// The multistatus reader under a fixed run of mutated replies: it never
// crashes (the test build runs with the address and undefined-behaviour
// sanitizers) and whatever it keeps stays a safe, NFC, valid UTF-8 path.

#include <gtest/gtest.h>

#include <random>

#include <foliens/commun/texte.hpp>
#include <foliens/rulva/webdav.hpp>

namespace foliens::rulva {
namespace {

// Throws 20,000 damaged replies at lire_multistatus. Each round copies a seed from graines,
// applies one to six random edits, some of them insertions from jetons, and parses the result. A
// reply must either fail as Illisible or give entries whose paths pass the checks. A final count
// makes sure enough replies still parsed for those checks to mean something.
constexpr std::string_view prefixe = "/remote.php/dav/files/ana/";

// Both seeds place their hrefs under prefixe, so entries survive until an edit breaks them. The
// second adds what a plain listing lacks: a DTD with an internal and an external entity, CDATA, a
// comment, a processing instruction and an absolute href.
const std::vector<std::string> graines = {
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\" xmlns:ns0=\"DAV:\">"
    "<D:response xmlns:lp1=\"DAV:\"><D:href>/remote.php/dav/files/ana/a%20b+c&amp;d/</D:href><D:propstat><D:prop>"
    "<lp1:resourcetype><D:collection/></lp1:resourcetype><lp1:getetag>W/\"1-5f\"</lp1:getetag></D:prop>"
    "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>"
    "<D:response><D:href>/remote.php/dav/files/ana/x.md</D:href><D:propstat><D:prop><lp1:getcontentlength "
    "xmlns:lp1=\"DAV:\">12</lp1:getcontentlength></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response></D:multistatus>\n",
    "<!DOCTYPE m [<!ENTITY e \"v\"><!ENTITY f SYSTEM \"file:///etc/hostname\">]><d:multistatus xmlns:d=\"DAV:\">"
    "<d:response><d:href>http://h/remote.php/dav/files/ana/%C3%A9&e;&f;</d:href><![CDATA[x]]><!-- c --><?pi x?>"
    "<d:propstat><d:getetag>&#x22;t&#34;</d:getetag><oc:size xmlns:oc=\"http://owncloud.org/ns\">99</oc:size>"
    "<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>"
    "</d:multistatus>",
};
// Pieces that single-byte changes would rarely form: references to NUL and to a surrogate, an
// encoded "../", an encoded NUL, and lone bytes that are not valid UTF-8.
const std::vector<std::string> jetons = {"<",          ">",         "&",          "&#0;",        "&#xD800;", "<!DOCTYPE",
                                         "<d:response>", "</d:response>", "<d:href>", "</d:href>", "%2E%2E/", "%00",
                                         "W/\"",       "]]>",       "\xC3",       "\xFF",        "://",       "<!ENTITY"};

TEST(LecteurMultistatus, resiste_a_vingt_mille_reponses_mutees) {
    // The seed is constant, so a failing round can be met again by running the test again.
    std::mt19937_64 alea(0x5eed'cafeULL);
    // Erasures can empty corps; returning 0 for n == 0 avoids a modulo by zero there.
    auto tirage = [&](std::size_t n) { return n == 0 ? std::size_t(0) : static_cast<std::size_t>(alea() % n); };
    std::size_t lues = 0;
    for (int tour = 0; tour < 20000; ++tour) {
        std::string corps = graines[tirage(graines.size())];
        for (std::size_t m = 1 + tirage(6); m > 0; --m) {
            // The range includes corps.size(), so an insertion can also append. The overwrite
            // below clamps it to the last byte, while erase and insert accept the end position.
            const std::size_t position = tirage(corps.size() + 1);
            switch (tirage(4)) {
            case 0:
                if (!corps.empty()) corps[std::min(position, corps.size() - 1)] = static_cast<char>(alea());
                break;
            case 1:
                corps.insert(position, jetons[tirage(jetons.size())]);
                break;
            case 2:
                corps.erase(position, tirage(16));
                break;
            default:
                // Repeats up to 63 bytes of the reply elsewhere in it, which can duplicate or
                // badly nest tags. On an empty reply the start is 0, which substr accepts.
                corps.insert(position, corps.substr(tirage(corps.size()), tirage(64)));
                break;
            }
        }
        auto entrees = lire_multistatus(corps, prefixe);
        if (!entrees) {
            EXPECT_EQ(entrees.error().genre, ErreurRulva::Genre::Illisible);
            continue;
        }
        ++lues;
        for (const auto& entree : *entrees) {
            ASSERT_TRUE(chemin_sur(entree.chemin)) << corps;
            ASSERT_TRUE(commun::est_utf8_valide(entree.chemin)) << corps;
            ASSERT_TRUE(commun::est_nfc(entree.chemin)) << corps;
            // Folder hrefs in a listing end with a slash, as the first seed's does; the reader
            // must have removed it.
            ASSERT_FALSE(entree.chemin.ends_with('/')) << corps;
        }
    }
    // The mutations leave enough replies readable for the walk itself to be exercised.
    EXPECT_GT(lues, 500u);
}

}  // namespace
}  // namespace foliens::rulva
