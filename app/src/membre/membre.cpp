// The members family: sign-in by code, invitations by link (the deep-link
// handler only keeps and announces a token; only `membre_invitation`, after
// the member confirms, exchanges it), the vote commands, and their
// registration.

#include <foliens/app/membre.hpp>

#include <foliens/app/commandes.hpp>
#include <foliens/app/erreurs.hpp>
#include <foliens/app/familles.hpp>
#include <foliens/app/services_compte.hpp>

#include <foliens/api/appareil.hpp>
#include <foliens/api/client.hpp>
#include <foliens/api/compte.hpp>
#include <foliens/api/membre.hpp>
#include <foliens/commun/essayer.hpp>
#include <foliens/commun/horloge.hpp>
#include <foliens/commun/texte.hpp>

namespace foliens::app {

namespace {

// Signs members in and carries the vote commands between the page and the vote functions. Sign-in
// by code and by invitation share echanger_pour_jetons, and both give the API a callback that
// erases earlier union copies. A received link waits as a token in the invitation slot of
// EtatMembre, where one command reads it and another empties it after a successful exchange. The
// vote handlers share the session held in the same EtatMembre, so vote_ouvrir must come before
// vote_code, vote_verifier and vote_deposer.
std::filesystem::path donnees(const Application& app) { return app.dossiers().donnees.value_or(std::filesystem::path{}); }

// The erasing of another account's union-data copies, run just before new
// member tokens replace tokens already held.
api::AvantRangement avant_de_ranger(const api::ClientApi& client, api::ServicesCompte& services) {
    // Both captures are references: the client and the services must outlive the callback. The
    // callers here keep it in a local and use it within the same call.
    return [&client, &services] {
        // Tested when the callback runs, not when it is built, so it sees the sign-in state of
        // that moment. Without a signed-in account the caches are left alone.
        if (!api::est_connecte(client)) return;
        services.effacer_cache_synchro();
        services.vider_cache_syndicat();
    };
}

// One exchange of the device descriptor for member tokens, again once with a
// new device id when the server says the id is taken; the device file marked
// registered on success.
template <class Echange>
std::expected<void, ErreurMembre> echanger_pour_jetons(Application& app, const api::ClientApi& client,
                                                       Echange&& echange) {
    api::AppareilDeclare appareil = api::fiche_appareil(donnees(app), client);
    auto jetons = echange(appareil);
    // Only this exact refusal leads to a second try. A second ID_PRIS falls through to the error
    // return below, so the exchange runs at most twice.
    if (!jetons && jetons.error().genre == api::GenreErreurApi::Serveur && jetons.error().code == "ID_PRIS") {
        // The same descriptor goes out again with only its id changed; the other fields keep what
        // fiche_appareil gave.
        appareil.id = api::nouvel_identifiant_appareil(donnees(app), client);
        jetons = echange(appareil);
    }
    if (!jetons) return std::unexpected(erreur_membre_depuis_api(jetons.error()));
    // Reached only after success, with the id the server accepted: the new one if the first was
    // taken.
    api::marquer_appareil(donnees(app), appareil.id);
    return {};
}

api::ContactMembre contact(const Identifiant& identifiant) {
    return {identifiant.courriel ? api::ContactMembre::Genre::Courriel : api::ContactMembre::Genre::Telephone,
            identifiant.texte};
}


// Whole seconds, cut and not rounded: 1999 ms gives 1. A clock before the epoch gives 0, never a
// negative time.
std::int64_t maintenant_s() {
    return std::max<std::int64_t>(0, commun::horloge_courante()->maintenant_ms() / 1000);
}

}  // namespace

// The email wins when both are filled; an email of spaces alone counts as missing, so the
// telephone is tried next. Trimming serves the test only: the text is kept as typed.
std::expected<Identifiant, ErreurMembre> identifiant_membre(const std::optional<std::string>& courriel,
                                                            const std::optional<std::string>& telephone) {
    if (courriel && !commun::rogner(*courriel).empty()) return Identifiant{true, *courriel};
    if (telephone && !commun::rogner(*telephone).empty()) return Identifiant{false, *telephone};
    return std::unexpected(
        ErreurMembre{GenreErreur::Bulletin, std::nullopt, "Entrez votre courriel ou votre numéro de téléphone."});
}

// The contact is not kept here, so the page has to send it again with the code to
// membre_connexion.
std::expected<void, ErreurMembre> membre_code(const api::ClientApi& client, const Identifiant& identifiant) {
    auto envoye = api::demander_code_membre(client, contact(identifiant));
    if (!envoye) return std::unexpected(erreur_membre_depuis_api(envoye.error()));
    return {};
}

std::expected<void, ErreurMembre> membre_connexion(Application& app, const api::ClientApi& client,
                                                   api::ServicesCompte& services, const Identifiant& identifiant,
                                                   std::string_view code) {
    const auto avant = avant_de_ranger(client, services);
    // The closure may run twice, and then the same code is sent again with the new device id.
    return echanger_pour_jetons(app, client, [&](const api::AppareilDeclare& appareil) {
        return api::connexion_membre(client, contact(identifiant), code, appareil, avant);
    });
}

std::expected<void, ErreurMembre> membre_invitation(Application& app, const api::ClientApi& client,
                                                    api::ServicesCompte& services, std::string_view lien) {
    // 1.
    auto jeton = api::parametres_invitation(lien);
    // An incomplete link stops here, before any request and before the pending token is touched.
    if (!jeton)
        return std::unexpected(ErreurMembre{GenreErreur::Bulletin, std::nullopt,
                                            "Ce lien d'invitation est incomplet. Copiez le lien entier reçu par courriel."});
    // 2–5.
    const auto avant = avant_de_ranger(client, services);
    // A failed exchange returns at this point, so the pending invitation stays in its slot and can
    // be tried again.
    ESSAYER(echanger_pour_jetons(app, client, [&](const api::AppareilDeclare& appareil) {
        return api::invitation_membre(client, *jeton, appareil, avant);
    }));
    // 6. Whatever token is pending now was answered by this acceptance.
    if (auto membre = app.etats().trouver<EtatMembre>()) (void)membre->invitation.remplacer(std::nullopt);
    return {};
}

// Returns true only when the token was kept and announced. A link that does not parse, or one that
// comes before EtatMembre is registered, gives false and emits nothing; a newer link replaces the
// one waiting.
bool recevoir_invitation(Application& app, std::string_view lien) {
    auto jeton = api::parametres_invitation(lien);
    if (!jeton) return false;
    auto membre = app.etats().trouver<EtatMembre>();
    if (!membre) return false;
    (void)membre->invitation.remplacer(std::move(*jeton));
    // Emitted after the token is stored, so a page that answers by calling membre_invitation_recue
    // finds it. The event carries null, not the token.
    app.emettre("invitation-membre", "null");
    return true;
}

namespace {

// ESSAYER leaves at the first failure, so the order of these lines is the order in which errors
// are reported: an account client that cannot be had comes before a blank contact.
Issue commande_membre_code(Contexte& ctx) {
    auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
    auto courriel = ESSAYER(argument<std::optional<std::string>>(ctx, "courriel"));
    auto telephone = ESSAYER(argument<std::optional<std::string>>(ctx, "telephone"));
    auto client = ESSAYER(client_du_compte(ctx, *etat));
    auto identifiant = ESSAYER(par_membre(identifiant_membre(courriel, telephone)));
    ESSAYER(par_membre(membre_code(client, identifiant)));
    return repondre_nul();
}

Issue commande_membre_connexion(Contexte& ctx) {
    auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
    auto courriel = ESSAYER(argument<std::optional<std::string>>(ctx, "courriel"));
    auto telephone = ESSAYER(argument<std::optional<std::string>>(ctx, "telephone"));
    auto code = ESSAYER(argument<std::string>(ctx, "code"));
    auto client = ESSAYER(client_du_compte(ctx, *etat));
    auto identifiant = ESSAYER(par_membre(identifiant_membre(courriel, telephone)));
    auto services = services_compte(ctx.app, *etat);
    ESSAYER(par_membre(membre_connexion(ctx.app, client, *services, identifiant, code)));
    return repondre_nul();
}

Issue commande_membre_invitation(Contexte& ctx) {
    auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
    auto lien = ESSAYER(argument<std::string>(ctx, "lien"));
    auto client = ESSAYER(client_du_compte(ctx, *etat));
    auto services = services_compte(ctx.app, *etat);
    ESSAYER(par_membre(membre_invitation(ctx.app, client, *services, lien)));
    return repondre_nul();
}

Issue commande_membre_invitation_recue(Contexte& ctx) {
    auto membre = ESSAYER(injecter<EtatMembre>(ctx, "membre"));
    auto jeton = membre->invitation.lire();
    if (!jeton) return repondre_nul();
    // Rebuilds a link that the page can hand back as the lien of membre_invitation: with schema
    // "abc" and token "T1" it gives "abc:/invitation?jeton=T1".
    return repondre(nlohmann::json(ctx.app.parametres().schema_liens + ":/invitation?jeton=" + *jeton));
}

Issue commande_vote_ouvrir(Contexte& ctx) {
    auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
    auto membre = ESSAYER(injecter<EtatMembre>(ctx, "membre"));
    auto electeur = ESSAYER(argument<std::string>(ctx, "electeur"));
    auto client = ESSAYER(client_du_compte(ctx, *etat));
    return repondre(ESSAYER(par_membre(vote_ouvrir(client, *membre, electeur))));
}

// No account client is needed from here on: the vote session carries its own client and token, set
// by vote_ouvrir.
Issue commande_vote_code(Contexte& ctx) {
    auto membre = ESSAYER(injecter<EtatMembre>(ctx, "membre"));
    ESSAYER(par_membre(vote_code(*membre)));
    return repondre_nul();
}

Issue commande_vote_verifier(Contexte& ctx) {
    auto membre = ESSAYER(injecter<EtatMembre>(ctx, "membre"));
    auto code = ESSAYER(argument<std::string>(ctx, "code"));
    auto bulletin = ESSAYER(par_membre(vote_verifier(*membre, code)));
    return repondre_json_brut(vote::ecrire_bulletin(bulletin));
}

Issue commande_vote_deposer(Contexte& ctx) {
    auto membre = ESSAYER(injecter<EtatMembre>(ctx, "membre"));
    auto reponses = ESSAYER(argument_avec<vote::Reponses>(
        ctx, "reponses", [](const nlohmann::json& valeur) { return vote::lire_reponses(valeur); }));
    // The time is in seconds and serves the closing-round check of ballots whose level is not
    // "simple". Success closes the session, so a second deposit is refused until the vote is
    // opened and verified again.
    auto recu = ESSAYER(par_membre(vote_deposer(*membre, reponses, maintenant_s())));
    return repondre_json_brut(vote::ecrire_recu(recu));
}

// Closing with no session open changes nothing and still answers null.
Issue commande_vote_fermer(Contexte& ctx) {
    auto membre = ESSAYER(injecter<EtatMembre>(ctx, "membre"));
    fermer_session_vote(*membre);
    return repondre_nul();
}

}  // namespace

// The two Synchrone commands only touch state in memory; the Tache ones make requests that may
// wait on the network.
void enregistrer_commandes_membre(Table& table) {
    table.ajouter("membre_code", Mode::Tache, &commande_membre_code);
    table.ajouter("membre_connexion", Mode::Tache, &commande_membre_connexion);
    table.ajouter("membre_invitation", Mode::Tache, &commande_membre_invitation);
    table.ajouter("membre_invitation_recue", Mode::Synchrone, &commande_membre_invitation_recue);
    table.ajouter("vote_ouvrir", Mode::Tache, &commande_vote_ouvrir);
    table.ajouter("vote_code", Mode::Tache, &commande_vote_code);
    table.ajouter("vote_verifier", Mode::Tache, &commande_vote_verifier);
    table.ajouter("vote_deposer", Mode::Tache, &commande_vote_deposer);
    table.ajouter("vote_fermer", Mode::Synchrone, &commande_vote_fermer);
}

}  // namespace foliens::app
