// The chat's files under load.
//
// - The merge of a 200-message page into a room's copy of 300 messages and
//   into one of 10,000 (a file grown by another writer: the reader sets no
//   bound, the merge keeps the 300 highest ids): read, merge and the text to
//   write, beside nlohmann's parse and dump of the same file (goal ≤ 2×);
//   then `fusionner_messages` with its locked atomic write, beside the same
//   parse and dump followed by one plain write, fsync and rename.
// - An outbox pass (`relancer_file`) of 50, 100, 200 and 400 messages against
//   the fake chat service on loopback, beside the very POSTs it sent, sent
//   again in a plain loop by a bare client over one connection, with the
//   same durable writes: the bytes the pass wrote, in as many flushed writes
//   as it made, spread among the POSTs. `ms_par_message`
//   should stay flat; `octets_ecrits`, `fsyncs` and `talk_envoi` (the
//   outbox events and their bytes) per pass are counted through the chat's
//   file-system seam and the event hook. `<true>` runs the former pass in the
//   same run, for the figures before: the outbox read before and after each
//   message, written whole (with its event) and the room's copy merged for
//   each one.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include <foliens/app/application.hpp>
#include <foliens/app/etats.hpp>
#include <foliens/app/talk_commandes.hpp>
#include <foliens/app/talk_stockage.hpp>
#include <foliens/commun/fichiers.hpp>
#include <foliens/commun/http.hpp>
#include <foliens/commun/json.hpp>
#include <foliens/essais/dossier_temporaire.hpp>
#include <foliens/essais/faux_talk.hpp>

#include "plancher.hpp"

namespace {

using namespace foliens;
using app::CacheMessages;
using app::EnAttente;
using app::Message;
using nlohmann::json;

constexpr const char* UID = "ana";
constexpr const char* SALLE = "abc";

Message message(std::int64_t id) {
    Message m;
    m.id = id;
    m.token = SALLE;
    m.actorType = "users";
    m.actorId = "membre" + std::to_string(id % 37);
    m.actorDisplayName = "Membre n° " + std::to_string(id % 37) + " — Équipe";
    m.timestamp = 1'765'000'000 + id;
    m.message = "Réunion du comité local : ordre du jour, griefs en cours, cotisations et " +
                std::string(120 + id % 200, 'x');
    m.messageParameters = json::object();
    m.messageType = "comment";
    m.isReplyable = true;
    m.referenceId = "ref-" + std::to_string(id);
    m.reactions = {{"👍", id % 5}};
    m.markdown = true;
    return m;
}

/// The application of one benchmark: data and cache folders in a fresh folder.
struct Application {
    essais::DossierTemporaire dossier{"foliens-banc-messagerie"};
    std::unique_ptr<app::Application> application;
    std::shared_ptr<app::Etat> etat = std::make_shared<app::Etat>();
    std::shared_ptr<app::EtatTalk> talk = std::make_shared<app::EtatTalk>();

    std::atomic<std::uint64_t> evenements_file{0}, octets_evenements_file{0};

    Application() {
        app::Parametres parametres;
        parametres.dossiers.donnees = dossier / "donnees";
        parametres.dossiers.cache = dossier / "cache";
        parametres.emettre = [this](std::string_view nom, std::string json) {
            if (nom != "talk-envoi") return;
            ++evenements_file;
            octets_evenements_file += json.size();
        };
        application = std::make_unique<app::Application>(std::move(parametres));
        (void)application->etats().gerer(etat);
        (void)application->etats().gerer(talk);
    }
};

bool ecrire_tel_quel(const std::filesystem::path& chemin, std::string_view octets) {
    return commun::creer_dossiers(chemin.parent_path()).has_value() &&
           commun::ecrire_atomiquement(chemin, octets).has_value();
}

// The floor of the merge: the same file parsed and dumped by nlohmann.
bool analyser_et_ecrire(const std::filesystem::path& chemin, std::string& texte) {
    auto octets = commun::lire_fichier(chemin);
    if (!octets) return false;
    auto valeur = json::parse(*octets, nullptr, false);
    if (valeur.is_discarded()) return false;
    texte = valeur.dump();
    return true;
}

bool ecrire_posix(const std::string& chemin, const std::string& octets) {
    const std::string temporaire = chemin + ".plancher";
    const int fd = ::open(temporaire.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool ecrit =
        ::write(fd, octets.data(), octets.size()) == static_cast<ssize_t>(octets.size()) && ::fsync(fd) == 0;
    ::close(fd);
    return ecrit && ::rename(temporaire.c_str(), (chemin + ".copie").c_str()) == 0;
}

/// A room's copy of `nombre` messages (ids 1…nombre) and a page of 200: the
/// 100 highest ids again (edited) and 100 new ones.
struct Fusion {
    Application a;
    std::filesystem::path chemin;
    std::filesystem::path plancher;  // the same bytes, for the floor (the measure rewrites `chemin`)
    std::string octets;
    rulva::PageMessages lot;

    explicit Fusion(std::int64_t nombre) {
        chemin = *app::chemin_cache_messages(*a.application, UID, SALLE);
        CacheMessages copie;
        for (std::int64_t id = 1; id <= nombre; ++id) copie.messages.push_back(message(id));
        copie.curseur = nombre;
        octets = commun::ecrire_json(copie);
        (void)ecrire_tel_quel(chemin, octets);
        plancher = a.dossier / "plancher.json";
        (void)ecrire_tel_quel(plancher, octets);
        for (std::int64_t id = nombre - 99; id <= nombre + 100; ++id) {
            lot.messages.push_back(message(id));
            lot.messages.back().lastEditTimestamp = 1'765'100'000;
        }
        lot.dernier_lu_commun = nombre;
    }
};

// Read, merge and the bytes to write; no disk write on either side.
void fusion_d_une_page(benchmark::State& etat) {
    Fusion f(etat.range(0));
    etat.counters["octets_fichier"] = static_cast<double>(f.octets.size());
    std::string texte;
    banc::au_plancher(
        etat,
        [&] {
            CacheMessages copie = app::fusionner_copie(app::lire_cache_messages(*f.a.application, UID, SALLE), f.lot, false);
            texte = commun::ecrire_json(copie);
            benchmark::DoNotOptimize(texte);
            return copie.messages.size() == 300;
        },
        [&] { return analyser_et_ecrire(f.chemin, texte); });
}

// The whole `fusionner_messages`, with its write, the file put back before each run.
void fusionner_messages(benchmark::State& etat) {
    Fusion f(etat.range(0));
    etat.counters["octets_fichier"] = static_cast<double>(f.octets.size());
    const auto generation = app::generation_talk(*f.a.talk);
    std::string texte;
    banc::au_plancher(
        etat, [&] { (void)ecrire_tel_quel(f.chemin, f.octets); },
        [&] {
            auto copie = app::fusionner_messages(*f.a.application, *f.a.talk, generation, UID, SALLE, f.lot, false);
            return copie.messages.size() == 300;
        },
        [&] { return analyser_et_ecrire(f.plancher, texte) && ecrire_posix(f.plancher.native(), texte); });
}

/// Counts the bytes and fsyncs of the chat's writes.
class Compteur final : public commun::SystemeFichiers {
public:
    std::atomic<std::uint64_t> octets{0}, synchronisations{0};
    ssize_t ecrire(int descripteur, const void* donnees, std::size_t taille) override {
        const ssize_t ecrit = commun::SystemeFichiers::ecrire(descripteur, donnees, taille);
        if (ecrit > 0) octets += static_cast<std::uint64_t>(ecrit);
        return ecrit;
    }
    int synchroniser(int descripteur) override {
        ++synchronisations;
        return commun::SystemeFichiers::synchroniser(descripteur);
    }
};

/// The former pass (the figures before), from the same pieces: the outbox
/// read before and after each message, written whole with its event, the
/// room's copy merged for each message.
void passe_d_avant(app::Application& application, app::EtatTalk& talk, const rulva::Identifiants& identifiants) {
    std::lock_guard boite(talk.boite);
    auto client = rulva::client_talk(identifiants, app::reglages_talk());
    if (!client) return;
    const auto generation = app::generation_talk(talk);
    const std::string& uid = identifiants.uid;
    std::set<std::string> tentees;
    for (;;) {
        auto file = app::lire_file_envoi(application, uid);
        auto prochaine = std::ranges::find_if(
            file, [&](const EnAttente& e) { return !e.erreur && !tentees.contains(e.reference_id); });
        if (prochaine == file.end()) return;
        const EnAttente entree = *prochaine;
        tentees.insert(entree.reference_id);
        app::IssueEnvoi issue = app::envoyer_en_attente(*client, talk, entree);
        file = app::lire_file_envoi(application, uid);
        auto trouvee =
            std::ranges::find_if(file, [&](const EnAttente& e) { return e.reference_id == entree.reference_id; });
        if (trouvee == file.end()) continue;
        auto* envoye = std::get_if<app::Envoye>(&issue);
        if (envoye == nullptr) return;
        file.erase(trouvee);
        if (!app::ecrire_file_envoi(application, talk, generation, uid, file)) return;
        rulva::PageMessages lot = app::lot_d_un(envoye->message);
        (void)app::fusionner_messages(application, talk, generation, uid, entree.token, lot, true);
        app::emettre_messages(application, entree.token, lot);
    }
}

template <bool avant> void passe_de_la_file(benchmark::State& etat) {
    const auto nombre = static_cast<std::size_t>(etat.range(0));
    Application a;
    essais::FauxTalk faux;
    faux.ajouter_salle({{"token", SALLE}, {"name", "Bureau"}, {"type", 2}});
    (void)a.etat->identifiants.remplacer(std::make_shared<const rulva::Identifiants>(
        rulva::Identifiants{faux.url_base() + "/", faux.login(), faux.mot_de_passe(), UID}));
    const auto chemin_file = *app::chemin_file_envoi(*a.application, UID);

    std::uint64_t tour = 0;
    auto preparer = [&] {
        faux.vider_journal();
        a.talk->essayees.avec([](auto& essayees) { essayees.clear(); });
        std::vector<EnAttente> file;
        for (std::size_t i = 0; i < nombre; ++i) {
            EnAttente e;
            e.token = SALLE;
            e.message = "Rappel : assemblée générale jeudi, salle du conseil, point " + std::to_string(i);
            char reference[65];
            std::snprintf(reference, sizeof reference, "%056llx%08zx", static_cast<unsigned long long>(tour), i);
            e.reference_id = reference;
            e.cree_ms = 1'765'000'000'000 + i;
            file.push_back(std::move(e));
        }
        ++tour;
        (void)ecrire_tel_quel(chemin_file, commun::ecrire_json(file));
    };

    Compteur compteur;
    std::uint64_t passes = 0;
    double mesure_s = 0;
    auto nu = *commun::ClientHttp::creer();
    // The durable writes of the last pass, which the floor makes too.
    std::uint64_t octets_passe = 0, fsyncs_passe = 0;
    double requetes_s = 0;  // the floor's POSTs alone
    const auto plancher = (a.dossier / "plancher.bin").native();
    banc::au_plancher(
        etat, preparer,
        [&] {
            app::definir_systeme_talk(&compteur);
            const std::uint64_t octets_avant = compteur.octets.load(), fsyncs_avant = compteur.synchronisations.load();
            const auto debut = std::chrono::steady_clock::now();
            if constexpr (avant) {
                passe_d_avant(*a.application, *a.talk, *a.etat->identifiants.lire());
            } else {
                app::relancer_file(*a.application);
            }
            mesure_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
            app::definir_systeme_talk(nullptr);
            octets_passe = compteur.octets.load() - octets_avant;
            fsyncs_passe = compteur.synchronisations.load() - fsyncs_avant;
            ++passes;
            return app::lire_file_envoi(*a.application, UID).empty() &&
                   faux.requetes_vers("POST", "/ocs/v2.php/apps/spreed/api/v1/chat/abc").size() == nombre;
        },
        [&] {
            // The pass's bytes in as many flushed writes as it made, spread
            // evenly among the POSTs.
            const int fd = ::open(plancher.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0) return false;
            const std::uint64_t ecritures = std::max<std::uint64_t>(1, fsyncs_passe);
            const std::string morceau(octets_passe / ecritures, 'x');
            double ecritures_s = 0;
            auto ecrire = [&] {
                const auto t0 = std::chrono::steady_clock::now();
                const bool ecrit = ::write(fd, morceau.data(), morceau.size()) == static_cast<ssize_t>(morceau.size()) &&
                                   ::fdatasync(fd) == 0;
                ecritures_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                return ecrit;
            };
            std::uint64_t faites = 0, postes = 0;
            bool bon = true;
            const auto debut = std::chrono::steady_clock::now();
            for (const auto& recue : faux.requetes()) {
                if (recue.methode != "POST") continue;
                for (; bon && faites < ecritures && faites * nombre <= postes * ecritures; ++faites) bon = ecrire();
                ++postes;
                commun::Requete requete;
                requete.methode = recue.methode;
                requete.url = faux.url_base() + recue.cible();
                for (const auto& [nom, valeur] : recue.en_tetes)
                    if (nom == "Authorization" || nom == "Content-Type" || nom == "Accept" ||
                        nom == "OCS-APIRequest")
                        requete.en_tetes.ajouter(nom, valeur);
                requete.corps = recue.corps;
                auto reponse = nu.executer(requete);
                bon = bon && reponse && reponse->statut == 201;
            }
            for (; bon && faites < ecritures; ++faites) bon = ecrire();
            ::close(fd);
            requetes_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count() - ecritures_s;
            return bon;
        });
    const double n = passes ? static_cast<double>(passes) : 1.0;
    etat.SetItemsProcessed(etat.iterations() * static_cast<std::int64_t>(nombre));
    etat.counters["octets_ecrits"] = static_cast<double>(compteur.octets.load()) / n;
    etat.counters["ms_par_message"] = mesure_s * 1e3 / n / static_cast<double>(nombre);
    etat.counters["requetes_ms"] = requetes_s * 1e3 / n;
    etat.counters["fsyncs"] = static_cast<double>(compteur.synchronisations.load()) / n;
    etat.counters["talk_envoi"] = static_cast<double>(a.evenements_file.load()) / n;
    etat.counters["octets_talk_envoi"] = static_cast<double>(a.octets_evenements_file.load()) / n;
}

}  // namespace

BENCHMARK(fusion_d_une_page)->UseManualTime()->Unit(benchmark::kMillisecond)->Arg(300)->Arg(10'000);
BENCHMARK(fusionner_messages)->UseManualTime()->Unit(benchmark::kMillisecond)->Arg(300)->Arg(10'000);
BENCHMARK_TEMPLATE(passe_de_la_file, true)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(50)->Arg(100)->Arg(200)->Arg(400);
BENCHMARK_TEMPLATE(passe_de_la_file, false)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9)->Arg(50)->Arg(100)->Arg(200)->Arg(400);
