// The application shell's own commands.

#include <foliens/app/commandes.hpp>
#include <foliens/app/familles.hpp>
#include <foliens/app/mises_a_jour.hpp>
#include <foliens/commun/essayer.hpp>

namespace foliens::app {

namespace {

Issue commande_version_app(Contexte& ctx) {
    return repondre(nlohmann::json(ctx.app.parametres().version));
}

Issue commande_chercher_mise_a_jour(Contexte& ctx) {
    // Without this state the command ends here with the rejection from injecter, and no update
    // check starts.
    auto etat = ESSAYER(injecter<EtatMisesAJour>(ctx, "etat"));
    return chercher_mise_a_jour(*etat, reglages_mises_a_jour_compiles(ctx.app));
}

Issue commande_installer_mise_a_jour(Contexte& ctx) {
    auto etat = ESSAYER(injecter<EtatMisesAJour>(ctx, "etat"));
    return installer_mise_a_jour(ctx.app, *etat, reglages_mises_a_jour_compiles(ctx.app));
}

Issue commande_annuler_connexion(Contexte& ctx) {
    auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
    // Wakes the sign-in waiting in `connecter`, which then rejects its own call. This command
    // answers null whether or not one was waiting.
    etat->annulation_connexion.notifier();
    return repondre_nul();
}

Issue commande_rouvrir_connexion(Contexte& ctx) {
    auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
    auto page = etat->page_connexion.lire();
    // The address is set only while `connecter` waits for the browser, so false means there is no
    // page to reopen.
    if (!page) return repondre(nlohmann::json(false));
    // A browser that will not open is a rejection, not a false.
    ESSAYER(par_rejet(ctx.app.ouvreur().ouvrir_url(*page)));
    return repondre(nlohmann::json(true));
}

Issue commande_synchro_maintenant(Contexte& ctx) {
    // The answer is null even without a sync state, and it does not wait for the pass it wakes.
    if (auto synchro = ctx.app.etats().trouver<EtatSynchro>()) synchro->reveil.notifier();
    return repondre_nul();
}

}  // namespace

void enregistrer_commandes_application(Table& table) {
    table.ajouter("version_app", Mode::Synchrone, &commande_version_app);
    table.ajouter("chercher_mise_a_jour", Mode::Tache, &commande_chercher_mise_a_jour);
    table.ajouter("installer_mise_a_jour", Mode::Tache, &commande_installer_mise_a_jour);
    // Synchronous, so the cancel needs no task of its own while `connecter` occupies one.
    table.ajouter("annuler_connexion", Mode::Synchrone, &commande_annuler_connexion);
    table.ajouter("rouvrir_connexion", Mode::Synchrone, &commande_rouvrir_connexion);
    table.ajouter("synchro_maintenant", Mode::Synchrone, &commande_synchro_maintenant);
}

}  // namespace foliens::app
