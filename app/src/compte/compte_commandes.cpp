// The account family: `compte`, `connecter`, `deconnecter`, `appareil_effacer`
// and `foliens_serveur`, the device identity at set-up, and the neighbours
// that the account refresh, the sign-out and the wipe call.

#include <foliens/app/captations.hpp>
#include <foliens/app/commandes.hpp>
#include <foliens/app/compte.hpp>
#include <foliens/app/documents.hpp>
#include <foliens/app/envois.hpp>
#include <foliens/app/familles.hpp>
#include <foliens/app/reglages.hpp>
#include <foliens/app/rulva.hpp>
#include <foliens/app/services_compte.hpp>
#include <foliens/app/syndicat.hpp>
#include <foliens/app/synchro.hpp>
#include <foliens/app/talk_commandes.hpp>
#include <foliens/app/talk_stockage.hpp>

#include <foliens/api/appareil.hpp>
#include <foliens/api/compte.hpp>
#include <foliens/api/foliens.hpp>
#include <foliens/api/oauth.hpp>
#include <foliens/commun/essayer.hpp>
#include <foliens/commun/json.hpp>


namespace foliens::app {

namespace {

// A folder the application does not have is passed on as an empty path instead of stopping the
// operation.
api::DossiersCompte dossiers_compte(Application& app) {
    return {app.dossiers().donnees.value_or(std::filesystem::path{}),
            app.dossiers().cache.value_or(std::filesystem::path{})};
}

// The neighbours as they stand in this build: the subsystems that are not
// written yet have nothing to count and nothing to wipe.
class ServicesApp final : public api::ServicesCompte {
public:
    // Keeps references only. The commands build one on the stack for a single call; whoever holds
    // one longer must keep the application and the state alive.
    ServicesApp(Application& app, Etat& etat) : app_(app), etat_(etat) {}

    bool rulva_par_serveur() override { return lire_reglages(app_).rulva_par_serveur; }
    std::optional<std::string> uid_rulva() override {
        auto identifiants = identifiants_rulva(etat_);
        // No credentials in memory gives an empty option, which is a normal answer and not an
        // error.
        if (!identifiants) return std::nullopt;
        return identifiants->uid;
    }
    // Turns a nested result into three cases: the request failed, it worked but there is no
    // account, or there is an account. The flag carries a real value only in the last case; in the
    // other two it is a plain false.
    CompteRulva obtenir_compte_rulva() override {
        auto obtenu = app::obtenir_compte_rulva(app_, etat_);
        if (!obtenu) return {IssueRulva::Echec, false};
        if (!*obtenu) return {IssueRulva::SansCompte, false};
        return {IssueRulva::AvecCompte, **obtenu};
    }
    std::expected<std::optional<std::string>, std::string> deconnecter_rulva(bool par_serveur) override {
        return app::deconnecter_rulva(app_, etat_, par_serveur);
    }
    void reveiller_synchro() override {
        // If the sync state is not registered there is nobody to wake, and the call does nothing.
        if (auto synchro = app_.etats().trouver<EtatSynchro>()) synchro->reveil.notifier();
    }
    void fermer_session_vote() override {
        // Putting null in place of the session drops it here; the previous value is returned and
        // deliberately ignored.
        if (auto membre = app_.etats().trouver<EtatMembre>()) (void)membre->session.remplacer(nullptr);
    }
    void effacer_cache_synchro() override { app::effacer_cache_synchro(app_); }
    void vider_cache_syndicat() override { app::vider_cache_syndicat(app_); }
    void abandonner_envois_du_compte() override { app::abandonner_envois_du_compte(app_); }
    void envoyer_documents_ouverts() override { app::envoyer_documents_ouverts(app_); }
    std::size_t oublier_documents_ouverts() override { return app::oublier_documents_ouverts(app_); }
    void effacer_boite_envois(const std::filesystem::path&) override { app::effacer_boite_envois(app_); }
    void oublier_captations_compte() override { app::oublier_captations_compte(app_); }
    std::size_t vider_talk_au_depart() override { return app::vider_talk_au_depart(app_); }
    void effacer_caches_talk() override { app::effacer_caches_talk(app_, *etat_talk(app_)); }
    void appareil_revoque() override {
        // The push registration goes while the cloud credentials are still held.
        desinscrire_pousse_au_depart(app_);
        // The account's in-memory state goes too, each part under its own lock.
        (void)etat_.identifiants.remplacer(nullptr);
        (void)etat_.racine.remplacer(std::nullopt);
        app::effacer_caches_talk(app_, *etat_talk(app_));
        // Sent last, so whoever reacts to the event finds the credentials, the root and the talk
        // caches already cleared.
        app_.emettre("appareil-revoque", "null");
    }

private:
    Application& app_;
    Etat& etat_;
};


// Copies the api's status into the application's record, field by field. A field added to one must
// be added here and in en_json(Compte) to reach the interface.
Compte en_compte(const api::EtatCompte& e) {
    Compte c;
    c.connecte = e.connecte;
    c.hors_ligne = e.hors_ligne;
    // Left empty when the api has no profile, which en_json then writes as null.
    if (e.moi) c.moi = api::ecrire_moi(*e.moi);
    c.coffre_volatil = e.coffre_volatil;
    c.erreur = e.erreur;
    c.syndicat = e.syndicat;
    c.revoque = e.revoque;
    c.perimee = e.perimee;
    c.membre = e.membre;
    c.rulva_retire = e.rulva_retire;
    c.portee_rulva = e.portee_rulva;
    c.portee_depenses = e.portee_depenses;
    return c;
}

Compte actualiser(Application& app, Etat& etat, const api::ClientApi& client) {
    ServicesApp services(app, etat);
    // The vault's volatility was settled at set-up and is only passed along here, so the status
    // can say whether the tokens outlast the process.
    return en_compte(api::actualiser_compte(client,
                                            etat.coffre_volatil ? api::Volatilite::Volatil : api::Volatilite::Durable,
                                            dossiers_compte(app), services));
}

// The sign-in: the page in the browser, the wait for the redirect (or the
// cancel signal), the exchange, then the account status.
Issue connecter(Contexte& ctx, Etat& etat, const api::ClientApi& client) {
    // 1.
    auto connexion = api::preparer_connexion(client);
    // Nothing has been recorded or opened yet, so this exit has nothing to undo.
    if (!connexion) return std::unexpected(rejet_texte(api::afficher(connexion.error())));
    // 3. NB: the sign-in joins the cancel signal before its page opens, so a
    // cancel sent once the page is shown always reaches it; a cancel sent
    // while no sign-in waited was not remembered and does not touch this one.
    std::stop_source arret;
    // One stop source links the three places: the cancel signal triggers it, the wait below
    // watches its token, and the test after the wait reads it to tell a cancel from a failure.
    api::SignalAnnulation::Inscription inscription(etat.annulation_connexion, arret);
    // 2.
    etat.page_connexion.remplacer(connexion->adresse);
    // The address is recorded before the browser opens, so `rouvrir_connexion` can use it at once.
    // On failure it is cleared again, or that command would offer a page nobody is waiting on.
    if (auto ouvert = ctx.app.ouvreur().ouvrir_url(connexion->adresse); !ouvert) {
        etat.page_connexion.remplacer(std::nullopt);
        return std::unexpected(rejet_texte(ouvert.error()));
    }
    auto issue = api::terminer_connexion(client, std::move(*connexion), arret.get_token());
    // 4.
    etat.page_connexion.remplacer(std::nullopt);
    // 5.
    if (arret.stop_requested()) return std::unexpected(rejet_texte("Connexion annulée."));
    // Comes after the cancel test, so an error caused by the stop itself is reported as a cancel
    // and not as a failed connection.
    if (!issue) {
        const auto& e = issue.error();
        // The timeout is recognised by its kind and by the first words of its text. If the api
        // changes that wording, a timeout falls through to the general message below.
        if (e.genre == api::GenreErreurApi::Connexion && e.texte.starts_with("délai dépassé"))
            return std::unexpected(rejet_texte(
                "La demande de connexion a expiré : la page ouverte dans le navigateur ne sert plus. Recommencez."));
        return std::unexpected(rejet_texte(api::afficher(e)));
    }
    // 6.
    return repondre(en_json(actualiser(ctx.app, etat, client)));
}

}  // namespace

// The caller owns the returned object, which still refers to the application and the state and
// must not outlive either.
std::unique_ptr<api::ServicesCompte> services_compte(Application& app, Etat& etat) {
    return std::make_unique<ServicesApp>(app, etat);
}

void effacer_appareil_du_compte(Application& app) {
    auto etat = app.etats().trouver<Etat>();
    // With no state or no client there is no account to wipe, and the call returns quietly.
    if (!etat || !etat->client) return;
    ServicesApp services(app, *etat);
    api::traiter_revocation(*etat->client, dossiers_compte(app), services);
}

void brancher_revocation(Application& app, const api::ClientApi& client) {
    // The handler captures the application alone and looks the state up again when it runs, so it
    // holds no reference to a state that may be gone. The application itself must outlive the
    // client's use of the handler.
    api::definir_sur_revocation(client, [&app] { effacer_appareil_du_compte(app); });
}

void charger_appareil(Application& app, Etat& etat) {
    // Without a client there is nothing to attach the device identity to, and no revocation
    // handler is installed.
    if (!etat.client) return;
    api::charger_appareil(dossiers_compte(app).donnees, *etat.client);
    // Whichever request meets the revocation (a read of the interface, a
    // background pass), the wipe runs then and there.
    brancher_revocation(app, *etat.client);
}

namespace {

Issue commande_compte(Contexte& ctx) {
    auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
    // The client is returned by value, so the command works on its own copy of the object.
    auto client = ESSAYER(client_du_compte(ctx, *etat));
    return repondre(en_json(actualiser(ctx.app, *etat, client)));
}

Issue commande_connecter(Contexte& ctx) {
    auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
    auto client = ESSAYER(client_du_compte(ctx, *etat));
    // This call stays open for the whole sign-in and answers only once it succeeds, fails, expires
    // or is cancelled.
    return connecter(ctx, *etat, client);
}

Issue commande_deconnecter(Contexte& ctx) {
    auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
    // Read before the client is fetched, so a badly typed argument is refused before the sign-out
    // touches anything. An empty option counts as false further down, so pending sends are
    // abandoned only on an explicit true.
    auto abandonner = ESSAYER(argument<std::optional<bool>>(ctx, "abandonnerEnvois"));
    auto client = ESSAYER(client_du_compte(ctx, *etat));
    ServicesApp services(ctx.app, *etat);
    auto note = ESSAYER(par_rejet(api::deconnecter(client, dossiers_compte(ctx.app), services,
                                                   abandonner.value_or(false) ? api::AbandonEnvois::Oui
                                                                              : api::AbandonEnvois::Non)));
    // A note means the sign-out succeeded with something to tell, and it is sent as a JSON string.
    // A sign-out that failed has already been rejected above.
    return note ? repondre(nlohmann::json(*note)) : repondre_nul();
}

Issue commande_foliens_serveur(Contexte& ctx) {
    auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
    auto client = ESSAYER(client_du_compte(ctx, *etat));
    auto liste = api::lire_foliens(client);
    if (!liste) return std::unexpected(rejet_texte(api::afficher(liste.error())));
    // The list is already JSON text here, so it skips repondre, which would expect a JSON value.
    return repondre_json_brut(commun::ecrire_json(*liste));
}

Issue commande_appareil_effacer(Contexte& ctx) {
    // Uses trouver where the other account commands use injecter: a missing state or client is not
    // a rejection here, and the answer is null either way.
    auto etat = ctx.app.etats().trouver<Etat>();
    if (etat && etat->client) {
        ServicesApp services(ctx.app, *etat);
        api::effacer_appareil(*etat->client, dossiers_compte(ctx.app), services);
    }
    return repondre_nul();
}

}  // namespace

void enregistrer_commandes_compte(Table& table) {
    // The commands of this family run as tasks because they may wait on the server or the browser,
    // which would hold the calling thread.
    table.ajouter("compte", Mode::Tache, &commande_compte);
    table.ajouter("connecter", Mode::Tache, &commande_connecter);
    table.ajouter("deconnecter", Mode::Tache, &commande_deconnecter);
    table.ajouter("foliens_serveur", Mode::Tache, &commande_foliens_serveur);
}

// Separate from the registration above, so a table can take the wipe without the account commands.
void enregistrer_commandes_appareil(Table& table) {
    table.ajouter("appareil_effacer", Mode::Tache, &commande_appareil_effacer);
}

// A state whose client is empty is rejected with the same text as a state that was not registered,
// so the interface sees no difference between the two.
std::expected<api::ClientApi, Rejet> client_du_compte(const Contexte& ctx, const Etat& etat) {
    if (!etat.client) return std::unexpected(rejet_etat_absent(ctx, "etat"));
    return *etat.client;
}

}  // namespace foliens::app
