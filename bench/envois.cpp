// The box of pending sends through the dispatcher, on a box of 1,000 entries
// of 10 KiB (about 10 MB): `envoi_garder` of one more entry beside one
// atomic write of the same bytes (the box as it is then written: temporary
// file, fsync, rename), and `envois_liste` beside one read of the box file
// and its parse by nlohmann. `memoire_apres_vidage`: the resident memory
// before the box is filled, at its peak, and once the box emptied (its
// entries given up at sign-out): `rss_apres_vidage_mio` above `rss_avant_mio`
// is what the box kept.
// `rejeu/N`: `envois_rejouer` of a box of N entries of 1 KiB against the fake
// union server on loopback, every write accepted; floor: the same work done
// plainly and with the same writes: the box read and parsed once, the very
// POSTs the replay sent, sent again by a bare client over one kept
// connection, one appended line per entry, the emptied box written once
// (temporary file, fsync, rename). Before, the box was read and written
// whole after each accepted entry (quadratic in N).

#include <benchmark/benchmark.h>

#include <future>

#include <fcntl.h>
#include <unistd.h>

#include <foliens/app/commandes.hpp>
#include <foliens/app/envois.hpp>
#include <foliens/app/etats.hpp>
#include <foliens/api/client.hpp>
#include <foliens/commun/fichiers.hpp>
#include <foliens/commun/http.hpp>
#include <foliens/essais/dossier_temporaire.hpp>
#include <foliens/essais/faux_syndicat.hpp>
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

// The former replay, from the box's public functions: each accepted entry
// removed from the box by a whole read and write.
std::size_t rejeu_d_avant(app::Application& application, app::Etat& client_etat) {
    auto contexte = app::contexte_boite(application);
    std::size_t envoyes = 0;
    for (const auto& envoi : journal::lister_envois(contexte)) {
        auto reponse = api::envoyer_app(*client_etat.client,
                                        api::DemandeApp{"POST", envoi.chemin, envoi.corps, envoi.cle, std::nullopt});
        if (!reponse || !journal::retirer_envoi(contexte, envoi.id)) break;
        ++envoyes;
    }
    return envoyes;
}

template <bool avant> void rejeu(benchmark::State& etat) {
    const int nombre = static_cast<int>(etat.range(0));
    essais::DossierTemporaire dossier{"foliens-banc-rejeu"};
    essais::FauxSyndicat serveur;
    serveur.scripter("POST", "/api/v1/app/*", essais::ReponseFactice::json(201, "{}"), essais::Repetition::Toujours);
    app::Parametres parametres;
    parametres.dossiers.donnees = dossier / "donnees";
    parametres.dossiers.cache = dossier / "cache";
    app::Application application(std::move(parametres));
    auto client_etat = std::make_shared<app::Etat>();
    client_etat->client = std::make_shared<api::ClientApi>(*api::creer_client_api(
        *api::lire_adresse_serveur(serveur.url_base()), std::make_shared<api::CoffreMemoire>()));
    auto emis = serveur.emettre_jetons();
    (void)api::conserver_jetons(*client_etat->client,
                                api::Jetons{emis.acces, emis.rafraichissement,
                                            api::maintenant_s(*client_etat->client) + 3600,
                                            essais::ReglagesFauxSyndicat{}.portees, std::nullopt});
    application.etats().gerer(client_etat);
    application.etats().gerer(std::make_shared<app::EtatEnvois>());
    app::Repartiteur repartiteur(application, app::table_des_commandes());
    std::filesystem::create_directories(dossier / "donnees");
    (void)commun::ecrire_atomiquement(dossier / "donnees" / "usager", "42");
    const auto boite = dossier / "donnees" / "envois.json";
    std::vector<journal::Envoi> envois;
    for (int i = 0; i < nombre; ++i) {
        auto e = entree(i);
        e.corps["texte"] = std::string(1024, 'x');
        envois.push_back(std::move(e));
    }
    const std::string octets = journal::json_envois(envois);
    const auto plancher = dossier / "plancher.json";
    const auto lignes = (dossier / "plancher.issues").native();
    auto nu = *commun::ClientHttp::creer();
    banc::au_plancher(
        etat,
        [&] {
            serveur.vider_journal();
            (void)commun::ecrire_atomiquement(boite, octets);
        },
        [&] {
            if constexpr (avant) return rejeu_d_avant(application, *client_etat) == static_cast<std::size_t>(nombre);
            auto envoyes = json::parse(banc::appeler(repartiteur, "envois_rejouer", "{}"), nullptr, false);
            return envoyes.is_array() && envoyes.size() == static_cast<std::size_t>(nombre);
        },
        [&] {
            auto texte = commun::lire_fichier(boite);
            if (!texte) return false;
            benchmark::DoNotOptimize(json::parse(*texte));
            const int fd = ::open(lignes.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
            if (fd < 0) return false;
            bool bon = true;
            for (const auto& recue : serveur.requetes()) {
                commun::Requete requete;
                requete.methode = recue.methode;
                requete.url = serveur.url_base() + recue.cible();
                for (const auto& [nom, valeur] : recue.en_tetes)
                    if (nom == "Authorization" || nom == "Content-Type" || nom == "Idempotency-Key" ||
                        nom.starts_with("X-Quorvane"))
                        requete.en_tetes.ajouter(nom, valeur);
                requete.corps = recue.corps;
                auto reponse = nu.executer(requete);
                const std::string ligne = R"(["R","envoi-100000"])" "\n";
                bon = bon && reponse && reponse->statut == 201 &&
                      ::write(fd, ligne.data(), ligne.size()) == static_cast<ssize_t>(ligne.size());
            }
            ::close(fd);
            commun::OptionsEcriture options;
            options.mode = 0600;
            return bon && commun::ecrire_atomiquement(plancher, "[]", options).has_value();
        });
    etat.SetItemsProcessed(etat.iterations() * nombre);
}
BENCHMARK_TEMPLATE(rejeu, true)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(250)->Arg(1000);
BENCHMARK_TEMPLATE(rejeu, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(250)->Arg(1000)->Arg(4000);

}  // namespace
