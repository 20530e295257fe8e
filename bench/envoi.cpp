// One journal send pass over 500 to 8,000 page intentions against the fake
// union server on loopback, then the merge back into the live journal and
// its one save, beside the same requests over one connection, each with a
// plain read of its page file and a parse of its reply, and the same durable
// writes. Needs foliens_journal, foliens_api and essais in this file's link list.

#include <benchmark/benchmark.h>

#if __has_include(<foliens/journal/envoi.hpp>) && __has_include(<foliens/api/client.hpp>) && \
    __has_include(<foliens/essais/faux_syndicat_ostrel.hpp>)

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <foliens/api/client.hpp>
#include <foliens/commun/fichiers.hpp>
#include <foliens/commun/http.hpp>
#include <foliens/commun/json.hpp>
#include <foliens/essais/dossier_temporaire.hpp>
#include <foliens/essais/faux_syndicat_ostrel.hpp>
#include <foliens/journal/envoi.hpp>

#include "plancher.hpp"

namespace {

namespace fs = std::filesystem;
using namespace foliens;

constexpr const char* ID_FOLIEN = "00000000-0000-4000-8000-000000000001";
constexpr const char* ID_SECTION = "00000000-0000-4000-8000-000000000002";
constexpr int nombre_de_pages = 2000;  // the merge benchmark

// The pass's view of the union-server client (the application's adapter, in short).
class Client final : public journal::ClientEnvoi {
public:
    explicit Client(api::ClientApi client) : client_(std::move(client)) {}
    bool est_connecte() override { return api::est_connecte(client_); }
    std::expected<std::string, journal::ErreurDistante>
    requete_ostrel(std::string_view methode, std::string_view chemin,
                   std::optional<std::string> corps) override {
        api::DemandeBrute demande{api::Famille::Ostrel, std::string(methode), std::string(chemin), {},
                                  std::nullopt};
        if (corps) {
            demande.entetes.emplace_back("Content-Type", "application/json");
            demande.corps = std::move(corps);
        }
        auto reponse = api::echanger_authentifie(client_, std::move(demande));
        if (!reponse || reponse->statut < 200 || reponse->statut > 299)
            return std::unexpected(journal::ErreurDistante{journal::ErreurDistante::Genre::Reseau, 0, {}, "échec"});
        return std::move(reponse->corps);
    }
    journal::ErreurDistante reponse_illisible(std::string_view message, std::string_view) override {
        return {journal::ErreurDistante::Genre::Reponse, 0, {}, std::string(message)};
    }

private:
    api::ClientApi client_;
};

// The floor's page read: plain POSIX open, read and close, no check at all.
[[gnu::noinline]] bool lire_page_posix(const std::string& fichier) {
    static thread_local std::vector<char> tampon(1 << 16);
    const int fd = ::open(fichier.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::size_t lus = 0;
    for (ssize_t n; (n = ::read(fd, tampon.data(), tampon.size())) > 0;) lus += static_cast<std::size_t>(n);
    ::close(fd);
    benchmark::DoNotOptimize(lus);
    return true;
}

// The floor's reply decode: nlohmann's parse, an object expected.
[[gnu::noinline]] bool analyser_reponse(const std::string& corps) {
    auto valeur = nlohmann::json::parse(corps, nullptr, false);
    benchmark::DoNotOptimize(valeur);
    return valeur.is_object();
}

void passe_de_n_pages(benchmark::State& etat) {
    const int nombre = static_cast<int>(etat.range(0));
    essais::DossierTemporaire racine("foliens-banc");
    essais::FauxSyndicat serveur;
    essais::OstrelFaux ostrel(serveur);
    ostrel.deposer("foliens", ID_FOLIEN, {{"nom", "Banc"}, {"rulva_chemin", "Mon espace/Foliens/Banc"}});
    ostrel.deposer("sections", ID_SECTION,
                   {{"folien_id", ID_FOLIEN}, {"nom", "Notes"}, {"rulva_chemin", "Mon espace/Foliens/Banc/Notes"}});

    // The notebook on disk, its index and a journal of 2,000 page intentions.
    fs::create_directories(racine / "Banc/Notes");
    journal::Journal vivant;
    vivant.chemin = racine / ".foliens/journal.json";
    for (int i = 0; i < nombre; ++i) {
        char id[40];
        std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", 100 + i);
        auto chemin = "Banc/Notes/Page " + std::to_string(i) + ".md";
        std::ofstream(racine / chemin) << "---\nid: " << id << "\ntitre: \"Page\"\n---\n\n";
        journal::noter_intention(vivant, journal::IntentionPage{chemin});
    }
    journal::Arbre arbre;
    arbre.folien.id = ID_FOLIEN;
    arbre.folien.nom = "Banc";
    arbre.folien.rulva_chemin = "Mon espace/Foliens/Banc";
    journal::SectionServeur section;
    section.id = ID_SECTION;
    section.rulva_chemin = "Mon espace/Foliens/Banc/Notes";
    arbre.sections = {section};
    (void)journal::enregistrer_index(arbre, racine.chemin(), "Banc");

    auto coffre = std::make_shared<api::CoffreMemoire>();
    auto client_api = *api::creer_client_api(*api::lire_adresse_serveur(serveur.url_base()), coffre);
    auto emis = serveur.emettre_jetons();
    (void)api::conserver_jetons(client_api, api::Jetons{emis.acces, emis.rafraichissement,
                                                        api::maintenant_s(client_api) + 3600,
                                                        std::nullopt, std::nullopt});
    Client client(client_api);
    journal::VueServeur vue{{"Banc"}, std::set<std::string>{"Banc"}};

    // The floor: the very requests the pass sent, sent again by a bare client
    // over one kept connection, with no journal work at all, then the same
    // durable writes as the pass (the journal's and the index's final bytes,
    // each by a temporary file, fsync and rename). Beside each request it does
    // the least of what the pass must also do for it, the plainest way: the
    // page file read by plain POSIX calls (no path check, no confinement) and
    // the reply parsed by nlohmann. `rapport_au_plancher_nu` sets the pass
    // against the floor without those reads and parses (as it was before).
    auto nu = *commun::ClientHttp::creer();
    const auto fichier_index = journal::chemin_index(racine.chemin(), "Banc");
    std::vector<std::string> fichiers_pages;
    for (int i = 0; i < nombre; ++i)
        fichiers_pages.push_back((racine / ("Banc/Notes/Page " + std::to_string(i) + ".md")).native());
    double requetes_s = 0, lectures_s = 0, lectures_iteration_s = 0, mesure_s = 0;
    std::vector<double> rapports_nus;
    auto rejouer = [&] {
        using horloge = std::chrono::steady_clock;
        const auto requetes = serveur.requetes();
        if (requetes.size() != fichiers_pages.size()) return false;
        for (std::size_t k = 0; k < requetes.size(); ++k) {
            const auto& recue = requetes[k];
            const auto avant_lecture = horloge::now();
            if (!lire_page_posix(fichiers_pages[k])) return false;
            lectures_iteration_s += std::chrono::duration<double>(horloge::now() - avant_lecture).count();
            commun::Requete requete;
            requete.methode = recue.methode;
            requete.url = serveur.url_base() + recue.cible();
            for (const auto& [nom, valeur] : recue.en_tetes)
                if (nom == "Authorization" || nom == "Content-Type" || nom == "Idempotency-Key" || nom == "If-Match" ||
                    nom.starts_with("X-Quorvane"))
                    requete.en_tetes.ajouter(nom, valeur);
            requete.corps = recue.corps;
            auto reponse = nu.executer(requete);
            if (!reponse) return false;
            const auto avant_analyse = horloge::now();
            if (!analyser_reponse(reponse->corps)) return false;
            lectures_iteration_s += std::chrono::duration<double>(horloge::now() - avant_analyse).count();
        }
        return true;
    };
    auto plancher = [&] {
        const auto debut = std::chrono::steady_clock::now();
        lectures_iteration_s = 0;
        if (!rejouer()) return false;
        requetes_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count() -
                      lectures_iteration_s;
        lectures_s += lectures_iteration_s;
        auto octets_journal = commun::lire_fichier(vivant.chemin);
        auto octets_index = commun::lire_fichier(fichier_index);
        const bool ecrit = octets_journal && octets_index &&
                           commun::ecrire_atomiquement(racine / "plancher_journal.json", *octets_journal) &&
                           commun::ecrire_atomiquement(racine / "plancher_index.json", *octets_index);
        const double p_nu = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count() -
                            lectures_iteration_s;
        if (p_nu > 0) rapports_nus.push_back(mesure_s / p_nu);
        return ecrit;
    };

    const std::uint64_t connexions_avant = api::connexions_http_ouvertes();
    banc::au_plancher(
        etat, [&] { serveur.vider_journal(); },
        [&] {
            const auto debut = std::chrono::steady_clock::now();
            auto avant = vivant;
            auto copie = vivant;
            auto bilan = journal::envoyer_intentions(copie, client, racine.chemin(), "Mon espace/Foliens", vue);
            if (!bilan || bilan->envoyees != static_cast<std::uint64_t>(nombre)) return false;
            // The merge: one pass over the live journal, then one save of the file.
            auto fusionne = avant;
            journal::fusionner_journal(fusionne, journal::avant_pour_fusion(avant.entrees, copie.entrees),
                                       copie.entrees);
            const bool bon = journal::enregistrer_journal(fusionne) && fusionne.entrees.empty();
            mesure_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
            return bon;
        },
        plancher);
    etat.SetItemsProcessed(etat.iterations() * nombre);
    const auto iterations = static_cast<double>(std::max<benchmark::IterationCount>(1, etat.iterations()));
    // Beside the requests alone (the floor without its writes, reads and parses).
    etat.counters["requetes_ms"] = requetes_s * 1e3 / iterations;
    // The floor's page reads and reply parses, and the ratio to the floor without them.
    etat.counters["lectures_ms"] = lectures_s * 1e3 / iterations;
    etat.counters["rapport_au_plancher_nu"] = banc::mediane(rapports_nus);
    // Connections opened per pass: one when the sending thread reuses its own.
    etat.counters["connexions"] = static_cast<double>(api::connexions_http_ouvertes() - connexions_avant) /
                                  static_cast<double>(etat.iterations());
}
BENCHMARK(passe_de_n_pages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000);

// The merge alone: a pass that sent every other entry of 2,000, brought back
// into a live journal that received 100 recordings meanwhile, and one save.
void fusion_de_2000_entrees(benchmark::State& etat) {
    essais::DossierTemporaire racine("foliens-banc");
    journal::Journal vivant;
    vivant.chemin = racine / ".foliens/journal.json";
    for (int i = 0; i < nombre_de_pages; ++i)
        journal::noter_intention(vivant, journal::IntentionPage{"Banc/Notes/" + std::to_string(i) + ".md"});
    auto avant = vivant.entrees;
    auto apres = avant;
    for (std::size_t i = 0; i < apres.size(); i += 2)
        apres[i].cle.clear();
    std::erase_if(apres, [](const journal::Entree& e) { return e.cle.empty(); });
    for (int i = 0; i < 100; ++i)
        journal::noter_intention(vivant, journal::IntentionPage{"Banc/Notes/" + std::to_string(i * 7) + ".md"});
    // The floor: the merged journal's bytes written once by plain POSIX calls.
    std::string octets;
    {
        auto fusionne = vivant;
        journal::fusionner_journal(fusionne, journal::avant_pour_fusion(avant, apres), apres);
        octets = journal::ecrire_entrees(fusionne.entrees);
    }
    const auto plancher = (racine / "plancher.json").native();
    banc::au_plancher(
        etat,
        [&] {
            auto fusionne = vivant;
            journal::fusionner_journal(fusionne, journal::avant_pour_fusion(avant, apres), apres);
            benchmark::DoNotOptimize(fusionne);
            return journal::enregistrer_journal(fusionne).has_value();
        },
        [&] {
            const int fd = ::open((plancher + ".tmp").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0) return false;
            const bool ecrit = ::write(fd, octets.data(), octets.size()) == static_cast<ssize_t>(octets.size()) &&
                               ::fsync(fd) == 0;
            ::close(fd);
            return ecrit && ::rename((plancher + ".tmp").c_str(), plancher.c_str()) == 0;
        });
}
BENCHMARK(fusion_de_2000_entrees)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same kind of requests over TLS on loopback (a certificate the benchmark
// makes): 2,000 page PUTs through the shared client, beside bare libcurl in
// this process sending them on one kept handle, hence one connection (the
// floor). Both run in each iteration, one after the other, so that neither
// pays a process start, a configuration read or a handshake the other does
// not. Prints the ratio and the connections opened.
void requetes_tls(benchmark::State& etat) {
    essais::DossierTemporaire dossier("foliens-banc-tls");
    const auto cle = (dossier / "cle.pem").native(), certificat = (dossier / "certificat.pem").native();
    const std::string fabrication = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
                                    "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" + cle +
                                    "' -out '" + certificat + "' 2>/dev/null";
    if (std::system(fabrication.c_str()) != 0) {
        etat.SkipWithError("openssl req a échoué");
        return;
    }
    httplib::SSLServer serveur(certificat.c_str(), cle.c_str());
    serveur.set_tcp_nodelay(true);
    serveur.set_keep_alive_max_count(1'000'000);
    serveur.Put(".*", [](const httplib::Request&, httplib::Response& r) {
        r.set_content(R"({"id":"00000000-0000-4000-8000-000000000100"})", "application/json");
    });
    const int port = serveur.bind_to_any_port("127.0.0.1");
    std::thread fil([&] { serveur.listen_after_bind(); });
    while (!serveur.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string base = "https://127.0.0.1:" + std::to_string(port) + "/api/v1/ostrel/pages/";
    constexpr int nombre = 2000;
    const std::string corps = R"({"folien_id":"00000000-0000-4000-8000-000000000001","titre":"Page","contenu":""})";

    commun::ReglagesClient reglages;
    reglages.autorites = certificat;
    auto client = *commun::ClientHttp::creer(reglages);
    auto nos_requetes = [&] {
        for (int i = 0; i < nombre; ++i) {
            commun::Requete requete;
            requete.methode = "PUT";
            requete.url = base + std::to_string(i);
            requete.en_tetes.ajouter("Content-Type", "application/json");
            requete.corps = corps;
            auto reponse = client.executer(requete);
            if (!reponse || reponse->statut != 200) return false;
        }
        return true;
    };
    // The floor: one libcurl handle, set up once, every request on it.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> poignee(curl_easy_init(), &curl_easy_cleanup);
    curl_slist* en_tetes = curl_slist_append(nullptr, "Content-Type: application/json");
    CURL* h = poignee.get();
    curl_easy_setopt(h, CURLOPT_CAINFO, certificat.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, en_tetes);
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "PUT");
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, corps.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(corps.size()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, +[](char*, size_t t, size_t n, void*) { return t * n; });
    auto par_libcurl = [&] {
        for (int i = 0; i < nombre; ++i) {
            const std::string url = base + std::to_string(i);
            curl_easy_setopt(h, CURLOPT_URL, url.c_str());
            long statut = 0;
            if (curl_easy_perform(h) != CURLE_OK) return false;
            curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &statut);
            if (statut != 200) return false;
        }
        return true;
    };
    // Each side's handshake once before the timed runs.
    if (!nos_requetes() || !par_libcurl()) etat.SkipWithError("requête échouée");
    const auto connexions_avant = client.connexions_ouvertes();
    banc::au_plancher(etat, nos_requetes, par_libcurl);
    etat.counters["connexions"] = static_cast<double>(client.connexions_ouvertes() - connexions_avant) /
                                  static_cast<double>(std::max<benchmark::IterationCount>(1, etat.iterations()));

    // The former way of the union-server client: a new client per request.
    const auto debut_ancien = std::chrono::steady_clock::now();
    std::uint64_t connexions_ancien = 0;
    for (int i = 0; i < nombre / 10; ++i) {
        auto neuf = *commun::ClientHttp::creer(reglages);
        commun::Requete requete;
        requete.methode = "PUT";
        requete.url = base + std::to_string(i);
        requete.corps = corps;
        (void)neuf.executer(requete);
        connexions_ancien += neuf.connexions_ouvertes();
    }
    etat.counters["client_par_requete_ms"] =
        10 * std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - debut_ancien).count();
    etat.counters["client_par_requete_connexions"] = static_cast<double>(10 * connexions_ancien);
    curl_slist_free_all(en_tetes);
    poignee.reset();
    serveur.stop();
    fil.join();
}
BENCHMARK(requetes_tls)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

#else

namespace {
void passe_de_n_pages(benchmark::State& etat) {
    for (auto _ : etat) {
        etat.SkipWithError("banc_envoi : foliens_journal, foliens_api et essais manquent à sa liste de liens");
        break;
    }
}
BENCHMARK(passe_de_n_pages);
}  // namespace

#endif
