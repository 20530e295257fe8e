// The box of pending sends as the application holds it: its commands, its
// replay, and the adapter through which the journal send pass reaches the
// union-server client.

#include <foliens/app/envois.hpp>

#include <foliens/api/client.hpp>
#include <foliens/api/erreurs.hpp>
#include <foliens/app/captations.hpp>
#include <foliens/app/commandes.hpp>
#include <foliens/app/erreurs.hpp>
#include <foliens/app/familles.hpp>
#include <foliens/commun/essayer.hpp>
#include <foliens/commun/caracteres.hpp>
#include <foliens/commun/horloge.hpp>
#include <foliens/commun/ids.hpp>
#include <foliens/commun/json.hpp>
#include <foliens/commun/texte.hpp>

namespace foliens::app {

namespace {

journal::ErreurDistante distante(const api::ErreurApi& erreur) {
    return {erreur.genre, erreur.statut, erreur.code, api::afficher(erreur)};
}

class ClientEnvoiApi final : public journal::ClientEnvoi {
public:
    explicit ClientEnvoiApi(std::shared_ptr<api::ClientApi> client) : client_(std::move(client)) {}

    bool est_connecte() override { return client_ && api::est_connecte(*client_); }

    std::expected<std::string, journal::ErreurDistante>
    requete_ostrel(std::string_view methode, std::string_view chemin,
                   std::optional<std::string> corps) override {
        if (!client_)
            return std::unexpected(distante(api::ErreurApi::non_connecte()));
        api::DemandeBrute demande{api::Famille::Ostrel, std::string(methode), std::string(chemin), {},
                                  std::nullopt};
        if (corps) {
            demande.entetes.emplace_back("Content-Type", "application/json");
            demande.corps = std::move(corps);
        }
        auto reponse = api::echanger_authentifie(*client_, std::move(demande));
        if (!reponse)
            return std::unexpected(distante(reponse.error()));
        auto texte = api::corps_ou_erreur(reponse->statut, reponse->corps);
        if (!texte)
            return std::unexpected(distante(texte.error()));
        return std::move(*texte);
    }

    journal::ErreurDistante reponse_illisible(std::string_view message, std::string_view corps) override {
        return distante(api::ErreurApi::reponse(std::string(message) + " : " + commun::premiers_caracteres(corps, 200)));
    }

private:
    std::shared_ptr<api::ClientApi> client_;
};

std::expected<void, ErreurCommande> par_boite(std::expected<void, journal::ErreurBoite> resultat) {
    if (!resultat)
        return std::unexpected(erreur_serveur(std::move(resultat.error().message)));
    return {};
}

}  // namespace

std::unique_ptr<journal::ClientEnvoi> client_envoi(std::shared_ptr<api::ClientApi> client) {
    return std::make_unique<ClientEnvoiApi>(std::move(client));
}

journal::ContexteBoite contexte_boite(Application& app) {
    journal::ContexteBoite contexte;
    if (app.dossiers().donnees)
        contexte.dossier = *app.dossiers().donnees;
    contexte.emettre = [&app](std::string_view nom, std::string json) { app.emettre(nom, std::move(json)); };
    if (auto envois = app.etats().trouver<EtatEnvois>())
        contexte.boite = &envois->boite;  // the state lives for the whole process
    return contexte;
}

void abandonner_envois_du_compte(Application& app) { journal::abandonner_envois_du_compte(contexte_boite(app)); }

void effacer_boite_envois(Application& app) { journal::effacer_envois(contexte_boite(app)); }

std::expected<nlohmann::json, ErreurCommande> rejouer_envois(Application& app) {
    auto etat = app.etats().trouver<Etat>();
    auto envois = app.etats().trouver<EtatEnvois>();
    auto contexte = contexte_boite(app);
    auto sans_erreur = [](const std::vector<journal::Envoi>& liste) {
        return std::any_of(liste.begin(), liste.end(), [](const auto& e) { return !e.erreur; });
    };
    // 2.–4. Nothing to send, or another run sends: the empty list at once.
    if (!sans_erreur(journal::lister_envois(contexte)))
        return nlohmann::json::array();
    std::optional<Permis::Jeton> permis = envois ? envois->rejeu.essayer() : std::nullopt;
    if (envois && !permis)
        return nlohmann::json::array();
    // 5.–6. The run works on this listing; later entries wait for the next run.
    // Each outcome is appended beside the box as it comes, and the box written
    // once at the end (a run of N entries writes it once, not N times).
    auto liste = journal::lister_envois(contexte);
    auto envoyes = nlohmann::json::array();
    bool notees = false;
    auto noter = [&](const std::string& id, std::optional<std::string> refus) -> std::expected<void, ErreurCommande> {
        notees = true;
        return par_boite(journal::noter_issue_envoi(contexte, id, std::move(refus)));
    };
    auto issue = [&]() -> std::expected<void, ErreurCommande> {
        for (const auto& envoi : liste) {
            if (envoi.erreur)
                continue;
            // A path that could leave "api/v1/app/" (dot segments, a scheme, a
            // leading "/") is never put into a URL: it is refused for good.
            // A request refused for its own shape (a path or a body above its
            // bound) is a refusal of that entry alone: the run goes on.
            std::optional<std::string> refus = journal::refus_de_forme(envoi);
            if (!refus && !journal::chemin_envoi_sur(envoi.chemin))
                refus = "chemin refusé : " + envoi.chemin;
            if (refus) {
                if (auto note = noter(envoi.id, std::move(*refus)); !note)
                    return note;
                continue;
            }
            api::Resultat<nlohmann::json> reponse =
                std::unexpected(api::ErreurApi::non_connecte());
            if (etat && etat->client)
                reponse = api::envoyer_app(*etat->client,
                                           api::DemandeApp{"POST", envoi.chemin, envoi.corps, envoi.cle, std::nullopt});
            if (reponse) {
                if (auto retire = noter(envoi.id, std::nullopt); !retire)
                    return retire;
                envoyes.push_back(nlohmann::json{{"chemin", envoi.chemin}, {"id", envoi.id}, {"reponse", *reponse}});
                continue;
            }
            auto erreur = erreur_commande_depuis_api(reponse.error());
            // A transient failure, no sign-in, a device the server no longer knows or
            // an outdated application: every later request would meet the same
            // answer, so the run stops and the entries stay as they are.
            if (erreur.passagere || erreur.genre == GenreErreur::Connexion || erreur.genre == GenreErreur::HorsLigne ||
                erreur.genre == GenreErreur::Revoque || erreur.genre == GenreErreur::Perimee)
                break;
            if (auto note = noter(envoi.id, erreur.message); !note)
                return note;
        }
        return {};
    }();
    // The outcomes written into the box, and the box announced.
    if (notees) {
        if (auto range = par_boite(journal::ranger_envois(contexte)); !range && issue)
            issue = std::unexpected(range.error());
    }
    if (!issue)
        return std::unexpected(issue.error());
    // 7. The union-data task is woken, and the interface told.
    if (!envoyes.empty()) {
        if (auto synchro = app.etats().trouver<EtatSynchro>())
            synchro->reveil.notifier();
        app.emettre("envois-partis", std::to_string(envoyes.size()));
    }
    return envoyes;
}

namespace {

Issue commande_envoi_garder(Contexte& ctx) {
    (void)ESSAYER(injecter<EtatEnvois>(ctx, "envois"));
    auto chemin = ESSAYER(argument<std::string>(ctx, "chemin"));
    auto corps = ESSAYER(argument<nlohmann::json>(ctx, "corps"));
    auto libelle = ESSAYER(argument<std::string>(ctx, "libelle"));
    auto cle = ESSAYER(argument<std::optional<std::string>>(ctx, "cle"));
    auto contexte = contexte_boite(ctx.app);
    journal::Envoi envoi;
    envoi.id = commun::nouvel_uuid();
    envoi.cle = commun::cle_idempotence(cle);
    envoi.cree_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(0, commun::maintenant_ms()));
    envoi.compte = journal::lire_fichier_usager(contexte);
    envoi.chemin = std::move(chemin);
    envoi.corps = std::move(corps);
    envoi.libelle = std::move(libelle);
    auto id = envoi.id;
    ESSAYER(par_rejet(par_boite(journal::garder_envoi(contexte, std::move(envoi)))));
    return repondre(nlohmann::json(id));
}

Issue commande_envois_liste(Contexte& ctx) {
    (void)ESSAYER(injecter<EtatEnvois>(ctx, "envois"));
    return repondre_json_brut(journal::json_envois(journal::lister_envois(contexte_boite(ctx.app))));
}

Issue commande_attente_deconnexion(Contexte& ctx) {
    (void)ESSAYER(injecter<EtatEnvois>(ctx, "envois"));
    std::uint64_t total = journal::lister_envois(contexte_boite(ctx.app)).size();
    total += compter_captations_en_attente(ctx.app);
    return repondre(nlohmann::json(total));
}

Issue commande_envoi_abandonner(Contexte& ctx) {
    (void)ESSAYER(injecter<EtatEnvois>(ctx, "envois"));
    auto id = ESSAYER(argument<std::string>(ctx, "id"));
    ESSAYER(par_rejet(par_boite(journal::retirer_envoi(contexte_boite(ctx.app), id))));
    return repondre_nul();
}

Issue commande_envois_rejouer(Contexte& ctx) {
    auto envoyes = ESSAYER(par_rejet(rejouer_envois(ctx.app)));
    return repondre(envoyes);
}

}  // namespace

void enregistrer_commandes_envois(Table& table) {
    table.ajouter("envoi_garder", Mode::Tache, &commande_envoi_garder);
    table.ajouter("envois_liste", Mode::Tache, &commande_envois_liste);
    table.ajouter("attente_deconnexion", Mode::Tache, &commande_attente_deconnexion);
    table.ajouter("envoi_abandonner", Mode::Tache, &commande_envoi_abandonner);
    table.ajouter("envois_rejouer", Mode::Tache, &commande_envois_rejouer);
}

}  // namespace foliens::app
