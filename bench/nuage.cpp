// The cloud folder synchronisation on loopback:
//
// - `premiere_synchro_2000_fichiers` (Apache mod_dav): a first pass sending
//   2,000 small files in 20 folders; floor: one libcurl handle sending the
//   same MKCOLs and PUTs in a loop (reading each file from disk first); peer,
//   when installed: `rclone copy` of the same folder (its default of 4
//   transfers at once, process start included).
// - The idle pass over 10,000 files in 200 folders (20 folders of 50 files
//   and 9 sub-folders of 50 files each), 2,000 of them pages (fingerprinted on
//   every pass), when nothing changed, on each server:
//   - `passe_au_repos_10000_fichiers_nuage_factice`: the fake cloud, whose
//     folder tags are recursive as the cloud's are: the requests it logged
//     (`requetes`) and the time; floor: one PROPFIND of the folder by
//     libcurl, the lstat walk of the local tree and the read of the pages;
//   - `passe_au_repos_10000_fichiers_apache`: Apache, whose folder tags move
//     only with their own entries, so every folder is listed: `requetes`,
//     the time; floor: the same 201 PROPFINDs by libcurl on one connection,
//     the walk and the pages. After each measured pass (untimed) another
//     client edits a file two folders down: the next pass must bring it
//     down (`changement_descendu`: 1 when it did every time, else 0;
//     `requetes_changement`: that pass's requests). Also counted once: the
//     requests of the first sync of the tree and of the pass after it
//     (`requetes_premiere_synchro`, `requetes_passe_suivante`).
//
// Needs foliens_rulva, essais and libcurl in this file's link list.

#include <benchmark/benchmark.h>

#if __has_include(<foliens/essais/apache_dav.hpp>) && __has_include(<foliens/rulva/passe.hpp>)

#include <curl/curl.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include <foliens/essais/apache_dav.hpp>
#include <foliens/essais/dav_memoire.hpp>
#include <foliens/essais/dossier_temporaire.hpp>
#include <foliens/essais/faux_rulva.hpp>
#include <foliens/rulva/garde.hpp>
#include <foliens/rulva/passe.hpp>

#include "plancher.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace foliens;
using horloge = std::chrono::steady_clock;

essais::ApacheDav& apache() {
    static essais::ApacheDav serveur;
    return serveur;
}
std::string racine_compte() { return apache().url_base() + "/remote.php/dav/files/ana"; }

void ecrire(const fs::path& chemin, std::string_view texte) {
    fs::create_directories(chemin.parent_path());
    std::ofstream(chemin, std::ios::binary) << texte;
}

// `dossiers` × `par_dossier` files of about 200 bytes; one in `pages` a page.
void remplir(const fs::path& racine, int dossiers, int par_dossier, int pages) {
    for (int d = 0; d < dossiers; ++d)
        for (int f = 0; f < par_dossier; ++f) {
            char nom[64];
            std::snprintf(nom, sizeof nom, "dossier%02d/fichier%03d.%s", d, f, (f % pages == 0) ? "md" : "txt");
            ecrire(racine / nom, std::string(200, static_cast<char>('a' + (d + f) % 26)));
        }
}

std::string lire_posix(const fs::path& chemin) {
    std::string texte;
    const int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return texte;
    char tampon[4096];
    for (ssize_t n; (n = ::read(fd, tampon, sizeof tampon)) > 0;) texte.append(tampon, static_cast<std::size_t>(n));
    ::close(fd);
    return texte;
}

// The server's log once it stopped growing (bounded: 3 s).
std::size_t requetes_servies() {
    std::size_t n = apache().requetes().size();
    for (int i = 0; i < 30; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::size_t m = apache().requetes().size();
        if (m == n) break;
        n = m;
    }
    return n;
}

std::optional<rulva::ClientWebdav> client(const std::string& dossier) {
    auto c = rulva::client_webdav(rulva::Identifiants{apache().url_base(), "ana", "mdp-ana", "ana"}, dossier);
    if (!c) return std::nullopt;
    return std::move(*c);
}

// One libcurl handle, one kept connection, Basic authentication.
struct Curl {
    CURL* h = curl_easy_init();
    curl_slist* en_tetes = curl_slist_append(nullptr, "Expect:");
    Curl() {
        curl_easy_setopt(h, CURLOPT_USERPWD, "ana:mdp-ana");
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, en_tetes);
        curl_easy_setopt(h, CURLOPT_TIMEOUT, 30L);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, +[](char*, size_t t, size_t n, void*) { return t * n; });
    }
    ~Curl() {
        curl_easy_cleanup(h);
        curl_slist_free_all(en_tetes);
    }
    long envoyer(const char* methode, const std::string& url, const std::string* corps = nullptr) {
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, methode);
        if (corps) {
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, corps->data());
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(corps->size()));
        } else {
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, methode);
        }
        if (curl_easy_perform(h) != CURLE_OK) return 0;
        long statut = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &statut);
        return statut;
    }
};

// The floor of a first sync: the parents, then each folder and its files.
bool plancher_envoi(const fs::path& local, const std::string& dossier) {
    Curl curl;
    const std::string base = racine_compte() + "/" + dossier;
    if (const long s = curl.envoyer("MKCOL", racine_compte() + "/bancs"); s != 201 && s != 405) return false;
    if (curl.envoyer("MKCOL", base) != 201) return false;
    std::vector<fs::path> dossiers;
    for (const auto& e : fs::directory_iterator(local)) dossiers.push_back(e.path());
    std::sort(dossiers.begin(), dossiers.end());
    for (const auto& d : dossiers) {
        if (curl.envoyer("MKCOL", base + "/" + d.filename().string()) != 201) return false;
        std::vector<fs::path> fichiers;
        for (const auto& e : fs::directory_iterator(d)) fichiers.push_back(e.path());
        std::sort(fichiers.begin(), fichiers.end());
        for (const auto& f : fichiers) {
            const std::string corps = lire_posix(f);
            const long s = curl.envoyer("PUT", base + "/" + d.filename().string() + "/" + f.filename().string(), &corps);
            if (s != 201 && s != 204) return false;
        }
    }
    return true;
}

// Runs a program with a bound (the `timeout` command kills it after 300 s).
bool executer(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"/usr/bin/timeout", "300"});
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int lance = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (lance != 0) return false;
    int statut = 0;
    ::waitpid(pid, &statut, 0);
    return WIFEXITED(statut) && WEXITSTATUS(statut) == 0;
}

// rclone's own form of the password, once.
std::optional<std::string> mot_de_passe_rclone() {
    if (!fs::exists("/usr/bin/rclone")) return std::nullopt;
    FILE* sortie = ::popen("/usr/bin/timeout 30 /usr/bin/rclone obscure mdp-ana", "r");
    if (!sortie) return std::nullopt;
    char ligne[256] = {};
    const bool lu = std::fgets(ligne, sizeof ligne, sortie) != nullptr;
    ::pclose(sortie);
    if (!lu) return std::nullopt;
    std::string texte(ligne);
    while (!texte.empty() && (texte.back() == '\n' || texte.back() == '\r')) texte.pop_back();
    return texte;
}

bool rclone_copy(const std::string& mot_de_passe, const fs::path& local, const std::string& dossier) {
    return executer({"/usr/bin/rclone", "copy", "--config", "/dev/null", local.string(),
                     ":webdav,url='" + racine_compte() + "',vendor=other,user=ana,pass=" + mot_de_passe + ":" + dossier});
}

void premiere_synchro_2000_fichiers(benchmark::State& etat) {
    static const auto rclone = mot_de_passe_rclone();
    rulva::garde_reinitialiser(apache().url_base());
    double mesure_s = 0, plancher_s = 0, rclone_s = 0;
    int tour = 0;
    for (auto _ : etat) {
        // A fresh local folder and three fresh cloud folders (untimed).
        etat.PauseTiming();
        essais::DossierTemporaire local("foliens-banc-nuage");
        remplir(local / "copie", 20, 100, 5);
        const std::string suffixe = std::to_string(tour++);
        auto c = client("bancs/passe-" + suffixe);
        if (!c) {
            etat.SkipWithError("client");
            break;
        }
        rulva::ContexteSynchro contexte;
        contexte.dossier = local / "copie";
        contexte.client = &*c;
        etat.ResumeTiming();

        const auto t0 = horloge::now();
        auto bilan = rulva::synchroniser_dossier(contexte);
        const auto t1 = horloge::now();
        const bool plancher = plancher_envoi(local / "copie", "bancs/plancher-" + suffixe);
        const auto t2 = horloge::now();
        const bool pair = rclone && rclone_copy(*rclone, local / "copie", "bancs/rclone-" + suffixe);
        const auto t3 = horloge::now();
        if (!bilan || bilan->envoyes != 2000 || !bilan->erreurs.empty()) {
            etat.SkipWithError(bilan ? "des fichiers manquent" : rulva::afficher(bilan.error()).c_str());
            break;
        }
        if (!plancher) {
            etat.SkipWithError("le plancher a échoué");
            break;
        }
        const double m = std::chrono::duration<double>(t1 - t0).count();
        etat.SetIterationTime(m);
        mesure_s += m;
        plancher_s += std::chrono::duration<double>(t2 - t1).count();
        if (pair) rclone_s += std::chrono::duration<double>(t3 - t2).count();
    }
    const double n = etat.iterations() > 0 ? static_cast<double>(etat.iterations()) : 1.0;
    etat.counters["plancher_ms"] = plancher_s / n * 1e3;
    etat.counters["rapport_au_plancher"] = plancher_s > 0 ? mesure_s / plancher_s : 0.0;
    if (rclone_s > 0) {
        etat.counters["rclone_ms"] = rclone_s / n * 1e3;
        etat.counters["rapport_a_rclone"] = mesure_s / rclone_s;
    }
}
BENCHMARK(premiere_synchro_2000_fichiers)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// 20 folders, each of 50 files and 9 sub-folders of 50 files: 10,000 files
// in 200 folders; one file in five a page. Answers the folders' paths.
std::vector<std::string> remplir_arbre(const fs::path& racine) {
    std::vector<std::string> dossiers;
    auto cinquante = [&](const std::string& dossier, int graine) {
        for (int f = 0; f < 50; ++f) {
            char nom[64];
            std::snprintf(nom, sizeof nom, "/fichier%02d.%s", f, f % 5 == 0 ? "md" : "txt");
            ecrire(racine / (dossier + nom), std::string(200, static_cast<char>('a' + (graine + f) % 26)));
        }
    };
    for (int d = 0; d < 20; ++d) {
        char haut[32];
        std::snprintf(haut, sizeof haut, "dossier%02d", d);
        dossiers.push_back(haut);
        cinquante(haut, d);
        for (int s = 0; s < 9; ++s) {
            const std::string sous = std::string(haut) + "/sous" + std::to_string(s);
            dossiers.push_back(sous);
            cinquante(sous, d + s);
        }
    }
    return dossiers;
}

// The pages of a tree, and the floor of an idle pass beyond its requests: the
// lstat walk of the tree and the read of each page.
std::vector<fs::path> pages_de(const fs::path& copie) {
    std::vector<fs::path> pages;
    for (const auto& e : fs::recursive_directory_iterator(copie))
        if (e.path().extension() == ".md") pages.push_back(e.path());
    return pages;
}
void parcourir_et_lire(const fs::path& copie, const std::vector<fs::path>& pages) {
    std::size_t vus = 0;
    for (const auto& e : fs::recursive_directory_iterator(copie)) {
        struct stat s {};
        vus += ::lstat(e.path().c_str(), &s) == 0;
    }
    std::size_t octets = 0;
    for (const auto& p : pages) octets += lire_posix(p).size();
    benchmark::DoNotOptimize(vus + octets);
}

// Brings a freshly filled folder into step, then leaves the pass at rest
// (sent, tags read, the root's tag kept where it serves).
bool amener_au_repos(rulva::ContexteSynchro& contexte, benchmark::State& etat) {
    for (int i = 0; i < 3; ++i)
        if (auto b = rulva::synchroniser_dossier(contexte); !b) {
            etat.SkipWithError(rulva::afficher(b.error()).c_str());
            return false;
        }
    return true;
}

void passe_au_repos_10000_fichiers_nuage_factice(benchmark::State& etat) {
    essais::FauxRulva nuage;
    essais::DavMemoire dav(nuage, "ana");
    dav.creer_dossier("bancs/repos");
    rulva::garde_reinitialiser(nuage.url_base());
    essais::DossierTemporaire local("foliens-banc-repos-factice");
    const fs::path copie = local / "copie";
    remplir_arbre(copie);
    auto c = rulva::client_webdav(rulva::Identifiants{nuage.url_base(), "ana", "mdp-ana", "ana"}, "bancs/repos");
    if (!c) {
        etat.SkipWithError("client");
        return;
    }
    rulva::ContexteSynchro contexte;
    contexte.dossier = copie;
    contexte.client = &*c;
    if (!amener_au_repos(contexte, etat)) return;
    const auto pages = pages_de(copie);
    const std::string url = nuage.url_base() + "/remote.php/dav/files/ana/bancs/repos/";
    std::size_t requetes = 0;
    banc::au_plancher(
        etat, [&] { nuage.vider_journal(); },
        [&] {
            auto bilan = rulva::synchroniser_dossier(contexte);
            requetes = nuage.requetes().size();
            return bilan && *bilan == rulva::Bilan{};
        },
        [&] {
            Curl curl;
            curl_slist_append(curl.en_tetes, "Depth: 1");
            const bool liste = curl.envoyer("PROPFIND", url) == 207;
            parcourir_et_lire(copie, pages);
            return liste;
        });
    etat.counters["requetes"] = static_cast<double>(requetes);
}
BENCHMARK(passe_au_repos_10000_fichiers_nuage_factice)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void passe_au_repos_10000_fichiers_apache(benchmark::State& etat) {
    rulva::garde_reinitialiser(apache().url_base());
    essais::DossierTemporaire local("foliens-banc-repos");
    const fs::path copie = local / "copie";
    const auto dossiers = remplir_arbre(copie);
    auto c = client("bancs/repos-apache");
    auto autre = client("bancs/repos-apache");
    if (!c || !autre) {
        etat.SkipWithError("client");
        return;
    }
    rulva::ContexteSynchro contexte;
    contexte.dossier = copie;
    contexte.client = &*c;
    // The first sync and the pass after it, counted: an upload whose tag is
    // not known comes down again at the next pass.
    std::size_t requetes_passes[2] = {0, 0};
    for (auto& compte : requetes_passes) {
        const std::size_t avant = requetes_servies();
        if (auto b = rulva::synchroniser_dossier(contexte); !b) {
            etat.SkipWithError(rulva::afficher(b.error()).c_str());
            return;
        }
        compte = requetes_servies() - avant;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    if (!amener_au_repos(contexte, etat)) return;
    const auto pages = pages_de(copie);
    const std::string base = racine_compte() + "/bancs/repos-apache/";

    double mesure_s = 0, plancher_s = 0;
    std::size_t requetes = 0, requetes_changement = 0;
    bool descendu = true;
    int tour = 0;
    for (auto _ : etat) {
        const std::size_t avant = requetes_servies();
        const auto t0 = horloge::now();
        auto bilan = rulva::synchroniser_dossier(contexte);
        const auto t1 = horloge::now();
        requetes = requetes_servies() - avant;
        // The floor: every folder's listing on one connection, the walk, the pages.
        const auto t1_plancher = horloge::now();
        Curl curl;
        curl_slist_append(curl.en_tetes, "Depth: 1");
        bool listes = curl.envoyer("PROPFIND", base) == 207;
        for (const auto& d : dossiers) listes = listes && curl.envoyer("PROPFIND", base + d) == 207;
        parcourir_et_lire(copie, pages);
        const auto t2 = horloge::now();
        if (!bilan || !(*bilan == rulva::Bilan{}) || !listes) {
            etat.SkipWithError(!bilan ? rulva::afficher(bilan.error()).c_str() : "la passe a changé quelque chose");
            break;
        }
        const double m = std::chrono::duration<double>(t1 - t0).count();
        etat.SetIterationTime(m);
        mesure_s += m;
        plancher_s += std::chrono::duration<double>(t2 - t1_plancher).count();

        // Untimed: another client edits a file two folders down; the next
        // pass must bring it down.
        etat.PauseTiming();
        const std::string chemin = "dossier07/sous3/fichier11.txt";
        const std::string texte = "revu ailleurs " + std::to_string(tour++);
        auto vu = rulva::telecharger(*autre, chemin);
        std::optional<std::string_view> etiquette;
        if (vu) etiquette = vu->second;
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // Apache's tags turn strong
        const bool ecrit = rulva::envoyer(*autre, chemin, texte, etiquette).has_value();
        const std::size_t avant_changement = requetes_servies();
        auto suite = rulva::synchroniser_dossier(contexte);
        requetes_changement = requetes_servies() - avant_changement;
        descendu = descendu && ecrit && suite && suite->telecharges == 1 && lire_posix(copie / chemin) == texte;
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        (void)rulva::synchroniser_dossier(contexte);  // at rest again
        etat.ResumeTiming();
    }
    const double n = etat.iterations() > 0 ? static_cast<double>(etat.iterations()) : 1.0;
    etat.counters["requetes"] = static_cast<double>(requetes);
    etat.counters["requetes_changement"] = static_cast<double>(requetes_changement);
    etat.counters["requetes_premiere_synchro"] = static_cast<double>(requetes_passes[0]);
    etat.counters["requetes_passe_suivante"] = static_cast<double>(requetes_passes[1]);
    etat.counters["changement_descendu"] = descendu ? 1.0 : 0.0;
    etat.counters["plancher_ms"] = plancher_s / n * 1e3;
    etat.counters["rapport_au_plancher"] = plancher_s > 0 ? mesure_s / plancher_s : 0.0;
}
BENCHMARK(passe_au_repos_10000_fichiers_apache)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

#endif
