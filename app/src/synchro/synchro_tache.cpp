// The background task that pulls the server's change feed into the
// synchronised union data: its wait and spacing, the pull page by page under
// the generation checks, the replay of the pending sends after a good pass,
// and the schedule that follows each outcome.

#include <foliens/app/synchro.hpp>

#include <algorithm>
#include <chrono>
#include <stop_token>

#include <foliens/api/client.hpp>
#include <foliens/app/compte.hpp>
#include <foliens/app/envois.hpp>
#include <foliens/app/familles.hpp>

namespace foliens::app {

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr commun::Duree premiere_attente = 5s;
constexpr commun::Duree espacement = 60s;
constexpr commun::Duree attente_succes = 60s;
constexpr commun::Duree attente_durable = 300s;
constexpr commun::Duree attente_passagere = 120s;
constexpr commun::Duree attente_maximale = 900s;
constexpr int requetes_par_passe = 50;
constexpr std::uint64_t heure_ms = 3'600'000;

bool est_passagere(const api::ErreurApi& e) {
    if (e.genre == api::GenreErreurApi::Reseau) return true;
    if (e.genre != api::GenreErreurApi::Serveur) return false;
    return e.statut >= 500 || e.statut == 429 || e.code == "PARENT_INCONNU" || e.code == "TOUJOURS_PRESENT" ||
           e.code == "PAS_ENCORE_SYNCHRONISE";
}

bool curseur_perime(const api::ErreurApi& e) {
    return e.genre == api::GenreErreurApi::Serveur && (e.statut == 410 || e.code == "CURSEUR_PERIME");
}

// One pull: success (also when skipped or when the data were erased
// meanwhile), or the error that ended it.
std::optional<api::ErreurApi> tirer(Application& app, EtatSynchro& synchro, commun::Horloge& horloge) {
    // 1. Skip rules: no tokens, a member account, no write scope, no folder.
    auto etat = app.etats().trouver<Etat>();
    if (!etat || !etat->client) return std::nullopt;
    const auto& client = *etat->client;
    if (!api::est_connecte(client)) return std::nullopt;
    if (api::a_portee_client(client, "membre")) return std::nullopt;
    if (!api::a_portee_client(client, "mcp:write")) return std::nullopt;
    auto dossier = dossier_synchro(app);
    if (!dossier) return std::nullopt;

    // 2.–4.
    const std::uint64_t g0 = synchro.compteur.lire();
    auto avancement = lire_avancement(*dossier);
    std::optional<std::string> curseur = avancement.curseur;
    const std::int64_t maintenant = horloge.maintenant_ms();
    bool visibles = false;
    if (curseur && maintenant >= 0) {
        auto mur = static_cast<std::uint64_t>(maintenant);
        auto depuis = avancement.visibles_ms;
        visibles = !depuis || (mur > *depuis ? mur - *depuis : 0) >= heure_ms;
    }
    bool reinitialise = false;

    // The pages fold in memory and are written once, when the pass ends or
    // before the cursor is dropped: each kind file once a pass, however many
    // pages touched it, and the cursor saved after the data it covers.
    FusionPasse fusion(*dossier);
    std::vector<std::string> annonces;
    // False when the data were erased meanwhile: nothing is written.
    auto ecrire = [&]() -> std::expected<bool, api::ErreurApi> {
        if (!fusion.en_attente()) return true;
        std::optional<std::expected<void, std::string>> ecrit;
        synchro.compteur.avec([&](std::uint64_t& generation) {
            if (generation == g0) ecrit = fusion.ecrire();
        });
        if (!ecrit) return false;
        if (!*ecrit) return std::unexpected(api::ErreurApi::reseau(ecrit->error()));
        for (auto& charge : annonces) app.emettre("synchro-app", std::move(charge));
        annonces.clear();
        return true;
    };
    // The pages folded so far are written whatever ended the pass; a request's
    // failure stays the outcome (a revocation above all: its wipe has run).
    auto finir = [&](std::optional<api::ErreurApi> issue) -> std::optional<api::ErreurApi> {
        auto ecrit = ecrire();
        if (issue) return issue;
        if (!ecrit) return ecrit.error();
        return std::nullopt;
    };

    // 5.
    for (int pages = 0; pages < requetes_par_passe;) {
        ++pages;
        const bool complete = !curseur;
        auto reponse = api::envoyer_app(client, api::DemandeApp{"GET", requete_changements(curseur, visibles)});
        if (!reponse) {
            const auto& e = reponse.error();
            if (!complete && !reinitialise && curseur_perime(e)) {
                auto ecrit = ecrire();
                if (!ecrit) return ecrit.error();
                if (!*ecrit) return std::nullopt;
                bool efface = synchro.compteur.avec([&](std::uint64_t& generation) {
                    if (generation != g0) return true;
                    auto lu = lire_avancement(*dossier);
                    lu.curseur.reset();
                    (void)ecrire_avancement(*dossier, lu);
                    return false;
                });
                if (efface) return std::nullopt;
                // The working set now stands for files that a full page replaces.
                fusion = FusionPasse(*dossier);
                curseur.reset();
                reinitialise = true;
                visibles = false;
                continue;
            }
            return finir(e);
        }
        const std::uint64_t q = static_cast<std::uint64_t>(std::max<std::int64_t>(0, horloge.maintenant_ms()));
        std::optional<std::vector<std::string>> changes;
        synchro.compteur.avec([&](std::uint64_t& generation) {
            if (generation != g0) return;  // erased meanwhile: the pass is dropped
            changes = fusion.ajouter(*reponse, complete, q);
        });
        if (!changes) return std::nullopt;
        nlohmann::ordered_json charge = nlohmann::ordered_json::object();
        charge["types"] = std::move(*changes);
        charge["quand_ms"] = q;
        annonces.push_back(charge.dump());

        std::optional<std::string> nouveau;
        if (reponse->is_object()) {
            if (auto c = reponse->find("curseur"); c != reponse->end() && c->is_string()) nouveau = c->get<std::string>();
        }
        bool encore = false;
        if (reponse->is_object()) {
            if (auto e = reponse->find("encore"); e != reponse->end() && e->is_boolean()) encore = e->get<bool>();
        }
        if (encore && nouveau && nouveau != curseur) {
            curseur = std::move(nouveau);
            visibles = false;
            continue;
        }
        return finir(std::nullopt);
    }
    // 6. The position reached is saved; the next pass goes on from it.
    return finir(std::nullopt);
}

}  // namespace

commun::Duree attente_suivante(const std::optional<api::ErreurApi>& issue, commun::Duree precedente) {
    if (!issue || issue->genre == api::GenreErreurApi::AppareilRevoque) return attente_succes;
    if (!est_passagere(*issue)) return attente_durable;
    if (precedente <= attente_succes) return attente_passagere;
    return std::min(precedente * 2, attente_maximale);
}

void executer_tache_synchro(Application& app, std::shared_ptr<commun::Horloge> horloge, std::stop_token arret) {
    auto synchro = app.etats().trouver<EtatSynchro>();
    if (!synchro) return;
    std::stop_callback reveiller(arret, [&synchro] { synchro->reveil.notifier(); });
    // 1.
    commun::Duree attente = premiere_attente;
    std::optional<commun::Instant> depart_precedent;
    while (!arret.stop_requested()) {
        // 2. A signal remembered from the pass ends the wait at once.
        (void)synchro->reveil.attendre_pendant(attente, horloge);
        if (arret.stop_requested()) return;
        // 3. Passes start at least 60 s apart; a signal does not shorten this.
        if (depart_precedent) {
            auto echeance = *depart_precedent + espacement;
            if (horloge->instant() < echeance) horloge->dormir_jusqu_a(echeance);
            if (arret.stop_requested()) return;
        }
        depart_precedent = horloge->instant();
        // 4.
        auto issue = tirer(app, *synchro, *horloge);
        // 5. The replay's own failures stay in the box entries.
        if (!issue) (void)rejouer_envois(app);
        // 6. NB: a revoked device gets the account's whole device wipe, which
        // also removes the union-data cache and the downloaded union files,
        // so nothing of the lost device stays readable offline.
        if (issue && issue->genre == api::GenreErreurApi::AppareilRevoque) effacer_appareil_du_compte(app);
        (void)synchro->erreur.remplacer(issue ? std::optional<std::string>(api::afficher(*issue))
                                              : std::nullopt);
        attente = attente_suivante(issue, attente);
    }
}

void tache_synchro(Application& app) { executer_tache_synchro(app, commun::horloge_courante(), {}); }

}  // namespace foliens::app
