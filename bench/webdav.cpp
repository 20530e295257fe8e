// Reading a 10,000-entry listing in Apache mod_dav's form with the WebDAV
// client's multistatus reader, next to a bare walk of the same bytes with
// libxml2's reader (every node's name and value fetched, nothing kept): the
// floor of any reader built on it.

#include <benchmark/benchmark.h>

#if !__has_include(<foliens/rulva/webdav.hpp>) || !__has_include(<libxml/xmlreader.h>)
namespace {
void bibliotheques_non_liees(benchmark::State& etat) {
    for (auto _ : etat) etat.SkipWithError("banc_webdav : foliens_rulva et libxml2 non liés");
}
BENCHMARK(bibliotheques_non_liees);
}  // namespace
#else

#include <libxml/xmlreader.h>

#include <string>

#include <foliens/rulva/webdav.hpp>

#include "plancher.hpp"

namespace {

constexpr std::string_view prefixe = "/remote.php/dav/files/ana/Mon espace/Foliens/";

// Apache's own layout: D: and lp1: prefixes, lower-case escapes, weak tags,
// one propstat per entry and a 404 propstat for the properties it lacks.
std::string liste_apache(int entrees) {
    std::string corps = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\" xmlns:ns1=\"http://owncloud.org/ns\" xmlns:ns0=\"DAV:\">\n";
    for (int i = 0; i < entrees; ++i) {
        const std::string n = std::to_string(i);
        corps += "<D:response xmlns:lp1=\"DAV:\" xmlns:lp2=\"http://apache.org/dav/props/\">\n<D:href>/remote.php/dav/files/ana/Mon%20espace/Foliens/R%c3%a9union%20" +
                 n + "+&amp;.md</D:href>\n<D:propstat>\n<D:prop>\n<lp1:resourcetype/>\n<lp1:getcontentlength>" +
                 std::to_string(1000 + i) + "</lp1:getcontentlength>\n<lp1:getlastmodified>Mon, 14 Dec 2026 02:24:20 GMT</lp1:getlastmodified>\n<lp1:getetag>\"3e8-5f" +
                 n + "\"</lp1:getetag>\n</D:prop>\n<D:status>HTTP/1.1 200 OK</D:status>\n</D:propstat>\n<D:propstat>\n<D:prop>\n<ns1:fileid/>\n<ns1:size/>\n</D:prop>\n<D:status>HTTP/1.1 404 Not Found</D:status>\n</D:propstat>\n</D:response>\n";
    }
    return corps + "</D:multistatus>\n";
}

const std::string& corps() {
    static const std::string texte = liste_apache(10000);
    return texte;
}

// The floor: libxml2's reader alone over the same bytes.
bool parcours_xml_nu() {
    xmlTextReaderPtr lecteur =
        xmlReaderForMemory(corps().data(), static_cast<int>(corps().size()), nullptr, nullptr, XML_PARSE_NONET);
    if (!lecteur) return false;
    std::size_t total = 0;
    while (xmlTextReaderRead(lecteur) == 1) {
        const xmlChar* nom = xmlTextReaderConstName(lecteur);
        const xmlChar* valeur = xmlTextReaderConstValue(lecteur);
        total += (nom != nullptr) + (valeur != nullptr);
    }
    xmlFreeTextReader(lecteur);
    benchmark::DoNotOptimize(total);
    return true;
}

bool lire_la_liste() {
    auto entrees = foliens::rulva::lire_multistatus(corps(), prefixe);
    benchmark::DoNotOptimize(entrees);
    return entrees && entrees->size() == 10000;
}

void lecteur_multistatus(benchmark::State& etat) {
    // The 5 MB body is built, and libxml2 initialised, before the first timed
    // run: otherwise the first run pays both, and when the benchmark settles on
    // one iteration under load that run alone is the figure.
    if (!lire_la_liste() || !parcours_xml_nu()) {
        etat.SkipWithError("la liste n'est pas lue en entier");
        return;
    }
    banc::au_plancher(etat, [] { return lire_la_liste(); }, [] { return parcours_xml_nu(); });
    etat.SetBytesProcessed(static_cast<std::int64_t>(etat.iterations() * corps().size()));
}
BENCHMARK(lecteur_multistatus)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
#endif
