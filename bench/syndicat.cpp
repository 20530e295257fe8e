// The union-data reads that run on the main thread, through the dispatcher,
// beside their floor (reading the file and parsing it with nlohmann):
// `synchro_lire` of a kind of 10,000 objects of about 1 KB, `synchro_etat`
// over six such kinds (warm: the counts the last write or count left, beside
// the size and time of each file that tell they still hold; cold: every file
// changed since, so each is counted again, as at the first call after start,
// beside counting the members with nlohmann's event parser, no value built),
// and `app_relire` of a 1 MB answer. Then the first load of the
// change feed, 1,000 to 64,000 objects of about 1 KB in pages of 100, in
// passes of 50 pages: each pass reading its kind file whole and rewriting it
// (as the pass did before) beside the passes appending their new objects in
// place; floor: the final kind file serialised and written once. Last,
// `app_fichier` of a 64 and a 256 MiB union file from the fake union server in
// a child process: the body held whole, then written (`/0`, as it was done
// before) beside the body streamed to its temporary file (`/1`);
// `pic_rss_mio` is this process's peak resident memory above what it held
// before; floor: the same bytes written to a file from memory.

#include <benchmark/benchmark.h>

#include <future>
#include <vector>

#include <foliens/api/client.hpp>
#include <foliens/api/coffre.hpp>
#include <foliens/app/commandes.hpp>
#include <foliens/app/etats.hpp>
#include <foliens/app/syndicat.hpp>
#include <foliens/app/synchro.hpp>
#include <foliens/commun/fichiers.hpp>
#include <foliens/commun/json_ecrivain.hpp>
#include <foliens/essais/dossier_temporaire.hpp>
#include <foliens/essais/faux_syndicat_donnees.hpp>

#include "appel.hpp"
#include "balayage.hpp"
#include "plancher.hpp"
#include "serveur_enfant.hpp"

namespace {

using namespace foliens;
using nlohmann::json;

constexpr int nombre_objets = 10'000;

// An object of about 1 KB.
json objet(int i) {
    json o = {{"id", "grief-" + std::to_string(100000 + i)},
              {"titre", "Grief numéro " + std::to_string(i)},
              {"accreditation", i % 2 ? "cse" : "cssct"},
              {"etat", "ouvert"},
              {"cree_ms", 1700000000000 + i},
              {"etapes", json::array({1, 2, 3, 4, 5})}};
    o["texte"] = std::string(860, 'x');
    return o;
}

struct Banc {
    essais::DossierTemporaire dossier{"foliens-banc-syndicat"};
    std::unique_ptr<app::Application> application;
    std::unique_ptr<app::Repartiteur> repartiteur;
    std::filesystem::path synchro;

    Banc() {
        app::Parametres parametres;
        parametres.dossiers.donnees = dossier / "donnees";
        parametres.dossiers.cache = dossier / "cache";
        application = std::make_unique<app::Application>(std::move(parametres));
        application->etats().gerer(std::make_shared<app::EtatSynchro>());
        repartiteur = std::make_unique<app::Repartiteur>(*application, app::table_des_commandes());
        synchro = *app::dossier_synchro(*application);
        json objets = json::object();
        for (int i = 0; i < nombre_objets; ++i) {
            auto o = objet(i);
            auto id = o["id"].get<std::string>();
            objets[id] = std::move(o);
        }
        auto texte = app::texte_genre(objets);
        for (auto genre : app::GENRES) (void)app::ecrire_fichier_synchro(synchro / (std::string(genre) + ".json"), texte);
        (void)app::ecrire_avancement(synchro, {"c", 1, 1});
        // A 1 MB answer kept for "agenda".
        json grand = json::array();
        for (int i = 0; i < 1000; ++i) grand.push_back(objet(i));
        app::ecrire_cache(*application, "app/agenda", app::Lecture{nlohmann::ordered_json(grand), false, 1});
    }

    std::string appeler(std::string nom, std::string arguments) {
        return banc::appeler(*repartiteur, std::move(nom), std::move(arguments));
    }
};

Banc& banc() {
    static Banc b;
    return b;
}

// The floor: reading the files and parsing them with nlohmann.
bool lire_et_analyser(const std::vector<std::filesystem::path>& chemins) {
    for (const auto& chemin : chemins) {
        auto texte = commun::lire_fichier(chemin);
        if (!texte) return false;
        auto valeur = json::parse(*texte);
        benchmark::DoNotOptimize(valeur);
    }
    return true;
}

// The floor of a count: reading the files and counting their top-level
// members with nlohmann's event parser, no value built (what a cold
// `synchro_etat` does).
bool lire_et_compter(const std::vector<std::filesystem::path>& chemins) {
    struct Compteur : Balayage {
        std::size_t profondeur = 0, membres = 0;
        bool start_object(std::size_t) override { return ++profondeur, true; }
        bool key(string_t&) override { return membres += profondeur == 1, true; }
        bool end_object() override { return --profondeur, true; }
        bool start_array(std::size_t) override { return ++profondeur, true; }
        bool end_array() override { return --profondeur, true; }
    };
    for (const auto& chemin : chemins) {
        auto texte = commun::lire_fichier(chemin);
        if (!texte) return false;
        Compteur compteur;
        if (!json::sax_parse(*texte, &compteur)) return false;
        benchmark::DoNotOptimize(compteur.membres);
    }
    return true;
}

// The floor of a kept count: the size and modification time of each file,
// which tell that the count still holds.
bool regarder(const std::vector<std::filesystem::path>& chemins) {
    for (const auto& chemin : chemins) {
        std::error_code e1, e2;
        auto modifie = std::filesystem::last_write_time(chemin, e1);
        auto taille = std::filesystem::file_size(chemin, e2);
        if (e1 || e2) return false;
        benchmark::DoNotOptimize(modifie);
        benchmark::DoNotOptimize(taille);
    }
    return true;
}

std::vector<std::filesystem::path> genre_griefs() { return {banc().synchro / "griefs.json"}; }
std::vector<std::filesystem::path> six_genres() {
    std::vector<std::filesystem::path> chemins;
    for (auto genre : app::GENRES) chemins.push_back(banc().synchro / (std::string(genre) + ".json"));
    return chemins;
}

void commande_au_plancher(benchmark::State& etat, const char* nom, const char* arguments,
                          std::vector<std::filesystem::path> plancher) {
    banc::au_plancher(
        etat, [&] { benchmark::DoNotOptimize(banc().appeler(nom, arguments)); return true; },
        [&] { return lire_et_analyser(plancher); });
}

void synchro_lire(benchmark::State& etat) {
    commande_au_plancher(etat, "synchro_lire", R"({"genre":"griefs"})", genre_griefs());
}
void synchro_lire_filtre(benchmark::State& etat) {
    commande_au_plancher(etat, "synchro_lire", R"({"genre":"griefs","accreditation":"cse"})", genre_griefs());
}
void synchro_etat(benchmark::State& etat) {
    (void)banc().appeler("synchro_etat", "{}");  // the first call counts; the measured ones find the counts
    const auto chemins = six_genres();
    banc::au_plancher(
        etat, [&] { benchmark::DoNotOptimize(banc().appeler("synchro_etat", "{}")); return true; },
        [&] { return regarder(chemins); });
}
void synchro_etat_froid(benchmark::State& etat) {
    // A new modification time on every file: the kept counts no longer match.
    auto toucher = [] {
        static auto quand = std::filesystem::file_time_type::clock::now();
        quand += std::chrono::seconds(1);
        for (const auto& chemin : six_genres()) std::filesystem::last_write_time(chemin, quand);
    };
    banc::au_plancher(
        etat, toucher, [&] { benchmark::DoNotOptimize(banc().appeler("synchro_etat", "{}")); return true; },
        [&] { return lire_et_compter(six_genres()); });
}
// The feed's pages of a first load: `objets` objects, 100 a page.
std::vector<json> pages_du_flux(int objets) {
    std::vector<json> pages;
    for (int debut = 0; debut < objets; debut += 100) {
        json liste = json::array();
        for (int i = debut; i < std::min(objets, debut + 100); ++i) liste.push_back(objet(i));
        pages.push_back(json{{"objets", {{"griefs", std::move(liste)}}},
                             {"curseur", "c" + std::to_string(debut + 100)},
                             {"encore", debut + 100 < objets}});
    }
    return pages;
}

void premier_chargement(benchmark::State& etat) {
    const int objets = static_cast<int>(etat.range(0));
    const bool apres = etat.range(1) == 1;
    etat.SetLabel(apres ? "ajouts en place" : "relu et réécrit à chaque passe");
    const auto pages = pages_du_flux(objets);
    essais::DossierTemporaire dossier{"foliens-banc-flux"};
    const auto synchro = dossier / "synchro";
    json final = json::object();
    for (int i = 0; i < objets; ++i) {
        auto o = objet(i);
        final[o["id"].get<std::string>()] = o;
    }
    const std::size_t taille_finale = app::texte_genre(final).size();
    // Passes of at most 50 requests, as the task makes them.
    auto avant = [&] {
        // The former pass: the kind file read whole at the first page that
        // touched it, the pages folded onto it, then the file rewritten whole.
        for (std::size_t debut = 0; debut < pages.size(); debut += 50) {
            json tenus = debut == 0 ? json::object() : app::lire_cache_synchro(synchro, "griefs");
            app::Avancement avancement;
            for (std::size_t i = debut; i < std::min(pages.size(), debut + 50); ++i) {
                for (const auto& element : pages[i]["objets"]["griefs"]) tenus[element["id"].get<std::string>()] = element;
                avancement.curseur = pages[i]["curseur"].get<std::string>();
            }
            if (!app::ecrire_fichier_synchro(synchro / "griefs.json", app::texte_genre(tenus))) return false;
            if (!app::ecrire_avancement(synchro, avancement)) return false;
        }
        return true;
    };
    auto maintenant = [&] {
        for (std::size_t debut = 0; debut < pages.size(); debut += 50) {
            app::FusionPasse fusion(synchro);
            for (std::size_t i = debut; i < std::min(pages.size(), debut + 50); ++i)
                (void)fusion.ajouter(pages[i], i == 0, 1);
            if (!fusion.ecrire()) return false;
        }
        return true;
    };
    // Both write into a folder emptied beforehand, untimed: the floor too
    // creates its file instead of replacing (and freeing) the former one.
    banc::au_plancher(
        etat,
        [&] {
            std::filesystem::remove_all(synchro);
            std::filesystem::remove(dossier / "plancher.json");
        },
        [&] { return apres ? maintenant() : avant(); },
        [&] {
            // Serialised into a buffer of the final size, grown no more.
            std::string texte;
            texte.reserve(taille_finale);
            commun::ecrire_valeur_json(texte, final);
            return commun::ecrire_atomiquement(dossier / "plancher.json", texte).has_value();
        },
        banc::Ordre::EnAlternance);
    if (app::lire_cache_synchro(synchro, "griefs").size() != static_cast<std::size_t>(objets))
        etat.SkipWithError("objets perdus");
}

constexpr std::uint64_t MIO = 1024 * 1024;

banc::ServeurEnfant& serveur_fichiers() {
    static banc::ServeurEnfant s([](essais::FauxSyndicat& serveur) {
        for (int taille : {64, 256})
            serveur.donnees().deposer_fichier("pieces/" + std::to_string(taille), std::string(taille * MIO, 'p'));
    });
    return s;
}
// Forked before this process starts any thread.
[[maybe_unused]] const bool serveur_lance = (serveur_fichiers(), true);

void telecharger_un_fichier(benchmark::State& etat) {
    auto& enfant = serveur_fichiers();
    if (!enfant.pret()) {
        etat.SkipWithError("le faux serveur n'a pas démarré");
        return;
    }
    const auto taille = static_cast<std::uint64_t>(etat.range(0)) * MIO;
    const bool en_flux = etat.range(1) == 1;
    etat.SetLabel(en_flux ? "en flux" : "entier en mémoire");
    const std::string chemin = "pieces/" + std::to_string(etat.range(0));
    essais::DossierTemporaire dossier{"foliens-banc-fichiers"};
    app::Parametres parametres;
    parametres.dossiers.donnees = dossier / "donnees";
    parametres.dossiers.cache = dossier / "cache";
    app::Application application(std::move(parametres));
    auto etat_app = std::make_shared<app::Etat>();
    auto client = *api::creer_client_api(*api::lire_adresse_serveur(enfant.url), std::make_shared<api::CoffreMemoire>());
    (void)api::conserver_jetons(client, api::Jetons{commun::Secret(enfant.acces), commun::Secret(enfant.rafraichissement),
                                                    api::maintenant_s(client) + 3600, std::nullopt, std::nullopt});
    etat_app->client = std::make_shared<api::ClientApi>(client);
    application.etats().gerer(etat_app);
    app::Repartiteur repartiteur(application, app::table_des_commandes());
    const std::string arguments = R"({"chemin":")" + chemin + R"(","extension":"bin","rafraichir":true})";
    const std::string contenu(taille, 'p');
    double pic_kio = 0;
    banc::au_plancher(
        etat,
        [&] {
            const double avant = banc::memoire_kio("VmRSS");
            banc::remettre_pic();
            bool bon = false;
            if (en_flux) {
                std::promise<plateforme::Reponse> promesse;
                auto avenir = promesse.get_future();
                plateforme::Appel appel;
                appel.nom = "app_fichier";
                appel.arguments = arguments;
                repartiteur.repartir(std::move(appel), [&](plateforme::Reponse r) { promesse.set_value(std::move(r)); });
                bon = avenir.get().acceptee;
            } else {
                // The former way: the whole body in memory, then written.
                api::DemandeBrute demande{api::Famille::App, "GET", chemin, {}, std::nullopt, 1ull << 30, nullptr};
                auto reponse = api::echanger_authentifie(client, demande);
                bon = reponse && reponse->statut == 200 &&
                      commun::ecrire_atomiquement(dossier / "entier.bin", reponse->corps).has_value();
            }
            pic_kio = std::max(pic_kio, banc::memoire_kio("VmHWM") - avant);
            return bon;
        },
        [&] { return commun::ecrire_atomiquement(dossier / "plancher.bin", contenu).has_value(); });
    etat.SetBytesProcessed(etat.iterations() * static_cast<std::int64_t>(taille));
    etat.counters["pic_rss_mio"] = pic_kio / 1024.0;
}

void app_relire(benchmark::State& etat) {
    commande_au_plancher(etat, "app_relire", R"({"chemin":"agenda"})",
                         {*app::chemin_cache(*banc().application, "app/agenda")});
}

}  // namespace

BENCHMARK(synchro_lire)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(synchro_lire_filtre)->UseManualTime()->Unit(benchmark::kMillisecond);
// The warm call takes microseconds beside a floor of hundreds of milliseconds:
// a fixed count of iterations, or the library would run the floor for hours.
BENCHMARK(synchro_etat)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK(synchro_etat_froid)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(app_relire)->UseManualTime()->Unit(benchmark::kMillisecond);
// Before and after side by side: second argument 0 each pass reading and
// rewriting the kind file, 1 the passes appending their new objects.
BENCHMARK(premier_chargement)
    ->ArgsProduct({{1000, 4000, 8000, 16000, 32000, 64000}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
// Before and after side by side: second argument 0 whole in memory, 1 streamed.
BENCHMARK(telecharger_un_fichier)
    ->ArgsProduct({{64, 256}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
