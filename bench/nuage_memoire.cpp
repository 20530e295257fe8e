// The cloud synchronisation's memory, against the fake cloud in this process
// (its tree is built before each measure, and the peak counted is the one
// reached during the pass, above what the process held just before it):
//
// - `passe_au_repos_100000_fichiers`: an idle pass over 100,000 files in 200
//   folders, one in ten a page (fingerprinted on every pass); `pic_mio`: the
//   peak resident size of the pass; `requetes`: the requests the fake logged
//   for it. Floor: the lstat walk of the tree and the read of the pages
//   (`plancher_pic_mio`: its own peak, measured the same way).
//   `passe_au_repos_100000_fichiers_apache`: the same tree on Apache, whose
//   folder tags do not move with what lies below them: all 201 folders are
//   listed, and the cloud's side is built from the listings. The heap's freed
//   pages go back (malloc_trim) before each measure, so that the set-up's
//   leftovers do not hide the pass's own peak.
// - `telechargement_600_mio`: a pass bringing one new 600 MiB file down (a
//   body the fake makes as it sends it, never held); `pic_mio` as above.
//   Floor: one libcurl handle writing the same body to a file.
//   `telechargement_600_mio_en_memoire`: the same body taken whole by
//   `telecharger` and written by `ecrire_fichier`, as a pass did before its
//   downloads were streamed (the figure before, beside the one after).
//
// Needs foliens_rulva, essais and libcurl in this file's link list.

#include <benchmark/benchmark.h>

#include <curl/curl.h>
#include <malloc.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include <foliens/essais/apache_dav.hpp>
#include <foliens/essais/dav_memoire.hpp>
#include <foliens/essais/dossier_temporaire.hpp>
#include <foliens/essais/faux_rulva.hpp>
#include <foliens/rulva/garde.hpp>
#include <foliens/rulva/passe.hpp>
#include <foliens/rulva/scans.hpp>

#include "plancher.hpp"

namespace {

namespace fs = std::filesystem;
using namespace foliens;
using horloge = std::chrono::steady_clock;

constexpr double KIO_PAR_MIO = 1024.0;

// A pass's client for the fake's folder "F" and its context over `dossier`
// (the client lives beside the context that points at it).
struct Passe {
    rulva::ClientWebdav client;
    rulva::ContexteSynchro contexte;
};
std::unique_ptr<Passe> passe_vers(const std::string& url, const fs::path& dossier) {
    rulva::garde_reinitialiser(url);
    auto c = rulva::client_webdav(rulva::Identifiants{url, "ana", "mdp-ana", "ana"}, "F");
    if (!c) return nullptr;
    auto p = std::make_unique<Passe>(Passe{std::move(*c), {}});
    p->contexte.dossier = dossier;
    p->contexte.client = &p->client;
    return p;
}

std::int64_t temps_ns(const fs::path& chemin) {
    struct stat s {};
    if (::lstat(chemin.c_str(), &s) != 0) return 0;
    return static_cast<std::int64_t>(s.st_mtim.tv_sec) * 1'000'000'000 + s.st_mtim.tv_nsec;
}

// The pass under `mesure`, with its peak resident size above what was held before it.
template <class Passe>
double pic_mio(Passe&& passe) {
    // What the set-up freed goes back first: pages the heap kept would hide
    // the pass's own peak.
    ::malloc_trim(0);
    const double avant = banc::memoire_kio("VmRSS");
    banc::remettre_pic();
    passe();
    return (banc::memoire_kio("VmHWM") - avant) / KIO_PAR_MIO;
}

// ---- the idle pass ---------------------------------------------------------------

constexpr int DOSSIERS = 200, PAR_DOSSIER = 500;

// The tree of the idle pass on both sides, and the record of a pass that saw
// them agree: `deposer` writes one file on the cloud's side, `lister` gives
// the cloud's entries (path relative to the folder → tag, file id) once the
// tree is there.
struct Arbre {
    std::vector<fs::path> pages;
};
template <class Deposer>
Arbre remplir(const fs::path& copie, Deposer&& deposer) {
    Arbre arbre;
    for (int d = 0; d < DOSSIERS; ++d) {
        char dossier[32];
        std::snprintf(dossier, sizeof dossier, "dossier%03d", d);
        fs::create_directories(copie / dossier);
        for (int f = 0; f < PAR_DOSSIER; ++f) {
            char nom[80];
            std::snprintf(nom, sizeof nom, "%s/fichier-numéro-%04d.%s", dossier, f, f % 10 == 0 ? "md" : "txt");
            const std::string contenu(200, static_cast<char>('a' + (d + f) % 26));
            std::ofstream(copie / nom, std::ios::binary) << contenu;
            deposer(std::string(nom), contenu);
            if (f % 10 == 0) arbre.pages.push_back(copie / nom);
        }
    }
    return arbre;
}

// The record from the cloud's own listing: every entry with its tag and id,
// the local file's fingerprint, size and time.
bool enregistrer_accord(const rulva::ContexteSynchro& contexte) {
    auto liste = rulva::lister_distant(contexte, rulva::Etat{});
    if (!liste || !*liste) return false;
    rulva::Etat enregistre;
    for (const auto& [chemin, d] : (*liste)->entrees) {
        std::string contenu;
        if (!d.dossier) {
            std::ifstream f(contexte.dossier / chemin, std::ios::binary);
            contenu.assign(std::istreambuf_iterator<char>(f), {});
        }
        enregistre.entrees.emplace(chemin, rulva::Base{d.dossier, d.etag, d.file_id, d.dossier ? "" : rulva::empreinte(contenu),
                                                       d.dossier ? 0 : contenu.size(),
                                                       d.dossier ? 0 : temps_ns(contexte.dossier / chemin)});
    }
    enregistre.racine_etag = (*liste)->etag;
    return rulva::enregistrer_etat(contexte.dossier, enregistre).has_value();
}

// The idle pass measured beside the lstat walk and the read of the pages.
void mesurer_repos(benchmark::State& etat, const rulva::ContexteSynchro& contexte, const Arbre& arbre,
                   const std::function<std::size_t()>& requetes_depuis) {
    double pic = 0, pic_plancher = 0;
    std::size_t requetes = 0;
    banc::au_plancher(
        etat,
        [&] {
            const std::size_t avant = requetes_depuis();
            bool bon = false;
            pic = std::max(pic, pic_mio([&] {
                auto bilan = rulva::synchroniser_dossier(contexte);
                bon = bilan && bilan->erreurs.empty() && bilan->telecharges == 0 && bilan->envoyes == 0;
                if (!bon)
                    std::fprintf(stderr, "%s\n", bilan ? rulva::ecrire_bilan(*bilan).substr(0, 400).c_str()
                                                        : rulva::afficher(bilan.error()).c_str());
            }));
            requetes = requetes_depuis() - avant;
            return bon;
        },
        [&] {
            pic_plancher = std::max(pic_plancher, pic_mio([&] {
                std::size_t vus = 0, octets = 0;
                for (const auto& e : fs::recursive_directory_iterator(contexte.dossier)) {
                    struct stat s {};
                    vus += ::lstat(e.path().c_str(), &s) == 0;
                }
                for (const auto& p : arbre.pages) {
                    std::ifstream f(p, std::ios::binary);
                    octets += std::string(std::istreambuf_iterator<char>(f), {}).size();
                }
                benchmark::DoNotOptimize(vus + octets);
            }));
            return true;
        });
    etat.counters["pic_mio"] = pic;
    etat.counters["plancher_pic_mio"] = pic_plancher;
    etat.counters["requetes"] = static_cast<double>(requetes);
}

void passe_au_repos_100000_fichiers(benchmark::State& etat) {
    essais::FauxRulva nuage;
    essais::DavMemoire dav{nuage, "ana"};
    essais::DossierTemporaire local("foliens-banc-memoire");
    dav.creer_dossier("F");
    // Both sides hold the same tree, and the record says they agree, as a
    // pass that kept the folder's tag leaves it.
    const Arbre arbre =
        remplir(local / "copie", [&](const std::string& nom, const std::string& contenu) { dav.ecrire("F/" + nom, contenu); });
    auto p = passe_vers(nuage.url_base(), local / "copie");
    if (!p || !enregistrer_accord(p->contexte)) {
        etat.SkipWithError("état");
        return;
    }
    mesurer_repos(etat, p->contexte, arbre, [&] { return nuage.requetes().size(); });
}
BENCHMARK(passe_au_repos_100000_fichiers)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The same on Apache, whose folder tags move only with their own entries:
// every folder is listed, and the cloud's side is built from 201 listings.
void passe_au_repos_100000_fichiers_apache(benchmark::State& etat) {
    if (!essais::ApacheDav::disponible()) {
        etat.SkipWithError("apache2 absent");
        return;
    }
    essais::ApacheDav apache;
    essais::DossierTemporaire local("foliens-banc-memoire-apache");
    const Arbre arbre = remplir(local / "copie", [&](const std::string& nom, const std::string& contenu) {
        apache.deposer("ana", fs::path("F") / nom, contenu);
    });
    auto p = passe_vers(apache.url_base(), local / "copie");
    if (!p || !enregistrer_accord(p->contexte)) {
        etat.SkipWithError("état");
        return;
    }
    mesurer_repos(etat, p->contexte, arbre, [&] { return apache.requetes_repondues().size(); });
}
BENCHMARK(passe_au_repos_100000_fichiers_apache)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- one large download ------------------------------------------------------------

constexpr std::uint64_t TAILLE_GROSSE = 600ull << 20;

// A cloud folder holding one large file, whose body the fake makes as it goes.
struct NuageGros {
    essais::FauxRulva nuage;
    NuageGros() {
        const std::string racine = "/remote.php/dav/files/ana/F/";
        const std::string liste =
            R"(<?xml version="1.0"?><d:multistatus xmlns:d="DAV:"><d:response><d:href>)" + racine +
            R"(</d:href><d:propstat><d:prop><d:getetag>"r"</d:getetag><d:resourcetype><d:collection/></d:resourcetype></d:prop>)"
            R"(<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>)"
            R"(<d:response><d:href>)" + racine +
            R"(gros.bin</d:href><d:propstat><d:prop><d:getetag>"g"</d:getetag><d:getcontentlength>)" +
            std::to_string(TAILLE_GROSSE) + R"(</d:getcontentlength><d:resourcetype/></d:prop>)"
            R"(<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response></d:multistatus>)";
        nuage.gerer("PROPFIND", racine, [liste](const essais::RequeteRecue&) {
            auto r = essais::ReponseFactice::texte(207, liste);
            r.type = "application/xml; charset=utf-8";
            return r;
        });
        nuage.gerer("GET", racine + "gros.bin", [](const essais::RequeteRecue&) {
            essais::ReponseFactice r{200, {{"ETag", "\"g\""}}, "", "application/octet-stream"};
            r.corps_genere = TAILLE_GROSSE;
            return r;
        });
    }
    std::string url() const { return nuage.url_base() + "/remote.php/dav/files/ana/F/gros.bin"; }
};

bool telecharger_curl(const std::string& url, const fs::path& cible) {
    std::FILE* f = std::fopen(cible.c_str(), "wb");
    if (!f) return false;
    CURL* h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_USERPWD, "ana:mdp-ana");
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 300L);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, f);
    bool bon = curl_easy_perform(h) == CURLE_OK;
    curl_easy_cleanup(h);
    bon &= std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0;
    std::fclose(f);
    return bon;
}

// One pass bringing the file down (`en_memoire`: the body taken whole by
// `telecharger`, then written by `ecrire_fichier`), beside curl.
void telecharger_au_plancher(benchmark::State& etat, bool en_memoire) {
    NuageGros gros;
    essais::DossierTemporaire local("foliens-banc-gros");
    auto p = passe_vers(gros.nuage.url_base(), local / "copie");
    if (!p) {
        etat.SkipWithError("client");
        return;
    }
    const auto& contexte = p->contexte;
    double pic = 0;
    banc::au_plancher(
        etat,
        [&] {
            std::error_code e;
            fs::remove_all(contexte.dossier, e);
            fs::remove(local / "curl.bin", e);
        },
        [&] {
            bool bon = false;
            pic = std::max(pic, pic_mio([&] {
                if (en_memoire) {
                    fs::create_directories(contexte.dossier);
                    auto lu = rulva::telecharger(p->client, "gros.bin");
                    bon = lu && rulva::ecrire_fichier(contexte.dossier, "gros.bin", lu->first).has_value();
                    return;
                }
                auto bilan = rulva::synchroniser_dossier(contexte);
                bon = bilan && bilan->telecharges == 1;
            }));
            return bon && fs::file_size(contexte.dossier / "gros.bin") == TAILLE_GROSSE;
        },
        [&] { return telecharger_curl(gros.url(), local / "curl.bin"); });
    etat.SetBytesProcessed(etat.iterations() * static_cast<std::int64_t>(TAILLE_GROSSE));
    etat.counters["pic_mio"] = pic;
}

void telechargement_600_mio(benchmark::State& etat) { telecharger_au_plancher(etat, false); }
void telechargement_600_mio_en_memoire(benchmark::State& etat) { telecharger_au_plancher(etat, true); }
BENCHMARK(telechargement_600_mio)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(telechargement_600_mio_en_memoire)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
