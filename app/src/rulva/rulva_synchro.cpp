// The runner of the cloud synchronisation passes, the cloud status, the
// 60-second tick and the commands `synchroniser` and `rulva_etat`.

#include <foliens/app/rulva.hpp>

#include <future>

#include <nlohmann/json.hpp>

#include <foliens/app/commandes.hpp>
#include <foliens/app/envois.hpp>
#include <foliens/app/familles.hpp>
#include <foliens/app/notes.hpp>
#include <foliens/app/racine.hpp>
#include <foliens/commun/essayer.hpp>
#include <foliens/rulva/garde.hpp>
#include <foliens/rulva/webdav.hpp>

namespace foliens::app {

namespace {

/// The longest a caller waits for one pass (the pass itself keeps the permit
/// until it really ends).
constexpr auto duree_max_passe = std::chrono::hours(6);

void emettre_synchro(Application& app, Etat& etat) { app.emettre("synchro", etat_connexion(etat)); }

std::uint64_t maintenant_ms() {
    const auto ms = commun::maintenant_ms();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace

ProgresSynchro::ProgresSynchro(Application& app)
    : app_(app), dernier_(commun::instant_courant() - std::chrono::seconds(1)) {}

void ProgresSynchro::operator()(std::uint64_t fait, std::uint64_t total) {
    std::lock_guard verrou(mutex_);
    const auto maintenant = commun::instant_courant();
    if (fait != total && maintenant - dernier_ < std::chrono::milliseconds(250)) return;
    dernier_ = maintenant;
    app_.emettre("synchro-progres", "{\"fait\":" + std::to_string(fait) + ",\"total\":" + std::to_string(total) + "}");
}

std::string etat_connexion(Etat& etat) {
    nlohmann::ordered_json o;
    // 1. The credentials and the guard's mark for their server.
    auto identifiants = identifiants_rulva(etat);
    o["refuse"] = identifiants ? rulva::garde_refuse(identifiants->serveur) : false;
    o["connecte"] = identifiants.has_value();
    o["uid"] = identifiants ? nlohmann::ordered_json(identifiants->uid) : nlohmann::ordered_json(nullptr);
    o["serveur"] = identifiants ? nlohmann::ordered_json(identifiants->serveur) : nlohmann::ordered_json(nullptr);
    // 2. A pass holds the permit at this moment.
    o["en_cours"] = etat.passe_rulva.pris();
    // 3. The last outcome.
    auto derniere = etat.dernier_rapport.lire();
    o["derniere"] = derniere ? nlohmann::ordered_json::parse(rulva::ecrire_rapport(*derniere))
                             : nlohmann::ordered_json(nullptr);
    return o.dump();
}

IssueSynchro executer_synchro(Application& app, Etat& etat, Suppressions suppressions) {
    // 1.
    auto identifiants = identifiants_rulva(etat);
    if (!identifiants) return std::unexpected(std::string(texte_documents_non_connectes));
    // 2.
    auto permis = etat.passe_rulva.essayer();
    if (!permis) return std::optional<rulva::RapportSynchro>{};
    // The permit is shared with the job: it is released when the outcome is
    // kept, or when the job really ends if the caller stopped waiting.
    auto jeton = std::make_shared<std::optional<Permis::Jeton>>(std::move(permis));
    // 3.
    emettre_synchro(app, etat);
    // NB: every exit after the opening event closes it, so the interface never
    // keeps showing a pass that ended.
    auto fermer = [&](std::string texte) -> IssueSynchro {
        jeton->reset();
        emettre_synchro(app, etat);
        return std::unexpected(std::move(texte));
    };
    // 4.–5.
    auto dossier = dossier_rulva(app, identifiants->uid);
    if (!dossier) return fermer(dossier.error());
    const std::string distante = racine_distante(app);
    // 6. The pass on the blocking pool.
    using Issue = rulva::ResultatRulva<rulva::Bilan>;
    auto promesse = std::make_shared<std::promise<Issue>>();
    auto avenir = promesse->get_future();
    const bool autoriser = suppressions == Suppressions::Autorisees;
    auto lance = app.lancer_bloquant([&app, promesse, jeton, identifiants = *identifiants, dossier = *dossier,
                                      distante, autoriser]() mutable {
        try {
            auto client = rulva::client_webdav(std::move(identifiants), distante);
            if (!client) {
                promesse->set_value(std::unexpected(std::move(client).error()));
                return;
            }
            auto progres = std::make_shared<ProgresSynchro>(app);
            rulva::ContexteSynchro contexte;
            contexte.dossier = dossier;
            contexte.client = &*client;
            contexte.progres = [progres](std::uint64_t f, std::uint64_t t) { (*progres)(f, t); };
            contexte.autoriser_suppressions = autoriser;
            promesse->set_value(rulva::synchroniser_dossier(contexte));
        } catch (...) {
            promesse->set_exception(std::current_exception());
        }
    });
    if (!lance) return fermer(lance.error());
    // 7.
    if (avenir.wait_for(duree_max_passe) != std::future_status::ready) {
        emettre_synchro(app, etat);
        return std::unexpected(std::string("la synchronisation ne s'est pas terminée à temps"));
    }
    Issue issue = std::unexpected(rulva::ErreurRulva::illisible(""));
    try {
        issue = avenir.get();
    } catch (const std::exception& e) {
        return fermer(std::string("la synchronisation s'est arrêtée sur une erreur inattendue : ") + e.what());
    } catch (...) {
        return fermer("la synchronisation s'est arrêtée sur une erreur inattendue");
    }
    // 8.–9.
    auto rapport = std::make_shared<const rulva::RapportSynchro>(rulva::rapport_de(issue, maintenant_ms()));
    etat.dernier_rapport.remplacer(rapport);
    // 10.
    jeton->reset();
    emettre_synchro(app, etat);
    // 11.
    return std::optional<rulva::RapportSynchro>(*rapport);
}

IssueSynchro lancer_synchro(Application& app, Etat& etat, Suppressions suppressions) {
    // 1.–3.
    auto issue = executer_synchro(app, etat, suppressions);
    if (!issue) return issue;
    if (!*issue) {
        etat.relance_rulva.store(true);
        return issue;
    }
    // 4. At most one queued re-run, never deleting past the guard. Requests
    // refused while it runs queue nothing more (the tick comes back within a
    // minute): a pass slower than the tick would otherwise be followed by
    // passes for ever, and this caller would never get its answer.
    rulva::RapportSynchro garde = **issue;
    if (etat.relance_rulva.exchange(false)) {
        auto encore = executer_synchro(app, etat, Suppressions::Gardees);
        etat.relance_rulva.store(false);
        if (!encore) return encore;
        if (*encore) garde = std::move(**encore);
    }
    // 5. The journal send pass, as a task of its own.
    (void)app.lancer_tache([&app] { tache_annonces(app); });
    // 6.
    return std::optional<rulva::RapportSynchro>(std::move(garde));
}

void tour_rulva(Application& app) {
    auto etat = app.etats().trouver<Etat>();
    if (!etat) return;
    if (identifiants_rulva(*etat)) {
        (void)lancer_synchro(app, *etat, Suppressions::Gardees);
        return;
    }
    if (racine_choisie(*etat)) (void)lancer_envoi_annonces(app, *etat);
}

void boucle_rulva(Application& app, std::stop_token arret) {
    auto horloge = commun::horloge_courante();
    while (!arret.stop_requested()) {
        horloge->dormir(std::chrono::seconds(60));
        if (arret.stop_requested()) return;
        tour_rulva(app);
    }
}

void tache_rulva(Application& app) { boucle_rulva(app, std::stop_token{}); }

void lancer_synchro_apres_connexion(Application& app) {
    if (auto etat = app.etats().trouver<Etat>()) (void)lancer_synchro(app, *etat, Suppressions::Gardees);
}

namespace {

Issue commande_synchroniser(Contexte& ctx) {
    auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
    auto autoriser = ESSAYER(argument<std::optional<bool>>(ctx, "autoriserSuppressions"));
    auto issue = lancer_synchro(ctx.app, *etat,
                                autoriser.value_or(false) ? Suppressions::Autorisees : Suppressions::Gardees);
    if (!issue) return std::unexpected(rejet_texte(issue.error()));
    return repondre_json_brut(etat_connexion(*etat));
}

Issue commande_rulva_etat(Contexte& ctx) {
    auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
    return repondre_json_brut(etat_connexion(*etat));
}

}  // namespace

Issue commande_rulva_connecter(Contexte& ctx);  // rulva_connexion.cpp

void enregistrer_commandes_rulva(Table& table) {
    table.ajouter("synchroniser", Mode::Tache, &commande_synchroniser);
    table.ajouter("rulva_etat", Mode::Tache, &commande_rulva_etat);
    table.ajouter("rulva_connecter", Mode::Tache, &commande_rulva_connecter);
}

}  // namespace foliens::app
