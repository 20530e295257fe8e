// The box of pending sends through the dispatcher, on a box of 1,000 entries
// of 10 KiB (about 10 MB): `envoi_garder` of one more entry beside one
// atomic write of the same bytes (the box as it is then written: temporary
// file, fsync, rename), and `envois_liste` beside one read of the box file
// and its parse by nlohmann. `memoire_apres_vidage`: the resident memory
// before the box is filled, at its peak, and once the box emptied (its
// entries given up at sign-out): `rss_apres_vidage_mio` above `rss_avant_mio`
// is what the box kept.

#include <benchmark/benchmark.h>

#include <future>

#include <foliens/app/commandes.hpp>
#include <foliens/app/envois.hpp>
#include <foliens/app/etats.hpp>
#include <foliens/commun/fichiers.hpp>
#include <foliens/essais/dossier_temporaire.hpp>
#include <foliens/journal/envois.hpp>

#include "appel.hpp"
#include "plancher.hpp"

namespace {

using namespace foliens;
using nlohmann::json;

constexpr int nombre_entrees = 1000;
constexpr std::size_t octets_corps = 10 * 1024;

journal::Envoi entree(int i) {
    journal::Envoi envoi;
    envoi.id = "envoi-" + std::to_string(100000 + i);
    envoi.chemin = "griefs";
    envoi.corps = json{{"texte", std::string(octets_corps, 'x')}, {"numero", i}};
    envoi.cle = "cle-" + std::to_string(i);
    envoi.libelle = "Grief " + std::to_string(i);
    envoi.cree_ms = 1700000000000ull + static_cast<std::uint64_t>(i);
    envoi.compte = "42";
    return envoi;
}

struct Banc {
    essais::DossierTemporaire dossier{"foliens-banc-envois"};
    std::unique_ptr<app::Application> application;
    std::unique_ptr<app::Repartiteur> repartiteur;
    std::filesystem::path boite;
    std::string octets_boite;
    std::string arguments_garder;

    Banc() {
        app::Parametres parametres;
        parametres.dossiers.donnees = dossier / "donnees";
        parametres.dossiers.cache = dossier / "cache";
        application = std::make_unique<app::Application>(std::move(parametres));
        application->etats().gerer(std::make_shared<app::EtatEnvois>());
        repartiteur = std::make_unique<app::Repartiteur>(*application, app::table_des_commandes());
        std::filesystem::create_directories(dossier / "donnees");
        (void)commun::ecrire_atomiquement(dossier / "donnees" / "usager", "42");
        boite = dossier / "donnees" / "envois.json";
        std::vector<journal::Envoi> envois;
        for (int i = 0; i < nombre_entrees; ++i) envois.push_back(entree(i));
        octets_boite = journal::json_envois(envois);
        arguments_garder =
            json{{"chemin", "griefs"}, {"corps", entree(nombre_entrees).corps}, {"libelle", "Grief"}}.dump();
    }

    void remplir() { (void)commun::ecrire_atomiquement(boite, octets_boite); }

    std::string appeler(std::string nom, std::string arguments) {
        return banc::appeler(*repartiteur, std::move(nom), std::move(arguments));
    }
};

Banc& banc() {
    static Banc b;
    return b;
}

void envoi_garder_1000(benchmark::State& etat) {
    auto& b = banc();
    const auto plancher = b.dossier / "plancher.json";
    banc::au_plancher(
        etat, [&] { b.remplir(); },
        [&] {
            auto reponse = b.appeler("envoi_garder", b.arguments_garder);
            return reponse.size() == 38;  // the new id, a JSON string
        },
        [&] {
            commun::OptionsEcriture options;
            options.mode = 0600;
            return commun::ecrire_atomiquement(plancher, b.octets_boite, options).has_value();
        });
}
BENCHMARK(envoi_garder_1000)->UseManualTime()->Unit(benchmark::kMillisecond);

void envois_liste_1000(benchmark::State& etat) {
    auto& b = banc();
    b.remplir();
    banc::au_plancher(
        etat, [&] { return b.appeler("envois_liste", "{}").size() > b.octets_boite.size() / 2; },
        [&] {
            auto texte = commun::lire_fichier(b.boite);
            if (!texte) return false;
            auto valeur = json::parse(*texte);
            benchmark::DoNotOptimize(valeur);
            return valeur.size() == nombre_entrees;
        });
}
BENCHMARK(envois_liste_1000)->UseManualTime()->Unit(benchmark::kMillisecond);

void memoire_apres_vidage(benchmark::State& etat) {
    auto& b = banc();
    double avant = 0, pic = 0, apres = 0;
    for (auto _ : etat) {
        (void)commun::supprimer_fichier(b.boite);
        avant = banc::memoire_kio("VmRSS");
        banc::remettre_pic();
        b.remplir();
        for (int i = 0; i < 5; ++i) benchmark::DoNotOptimize(b.appeler("envoi_garder", b.arguments_garder));
        benchmark::DoNotOptimize(b.appeler("envois_liste", "{}"));
        pic = banc::memoire_kio("VmHWM");
        app::abandonner_envois_du_compte(*b.application);
        if (b.appeler("envois_liste", "{}") != "[]") {
            etat.SkipWithError("la boîte ne s'est pas vidée");
            break;
        }
        apres = banc::memoire_kio("VmRSS");
    }
    etat.counters["rss_avant_mio"] = avant / 1024;
    etat.counters["rss_pic_mio"] = pic / 1024;
    etat.counters["rss_apres_vidage_mio"] = apres / 1024;
}
BENCHMARK(memoire_apres_vidage)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
