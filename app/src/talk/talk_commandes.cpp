// The chat commands: the connection status and the room list, the outbox
// commands; the registration of every chat command and the chat's set-up step.

#include <foliens/app/talk_commandes.hpp>

#include <mutex>

#include <foliens/app/familles.hpp>
#include <foliens/app/routines.hpp>
#include <foliens/app/rulva.hpp>
#include <foliens/app/talk_stockage.hpp>
#include <foliens/commun/essayer.hpp>
#include <foliens/commun/horloge.hpp>
#include <foliens/commun/ids.hpp>
#include <foliens/commun/json.hpp>
#include <foliens/commun/texte.hpp>
#include <foliens/commun/caracteres.hpp>

#include "talk_cadre.hpp"

namespace foliens::app {

namespace {

// A clock set before the epoch gives a negative count, held at 0 here because the cast alone would
// wrap it: -1 would become 18446744073709551615.
std::uint64_t maintenant_ms_positif() {
    const std::int64_t ms = commun::maintenant_ms();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// ---- connection status and room list --------------------------------------------

Issue commande_talk_etat(Contexte& ctx) {
    // Answers without credentials too: `identifiants` is kept as it comes instead of going through
    // ESSAYER, so a disconnected account yields a status and not a rejection.
    return cadre::talk([&]() -> Issue {
        auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
        auto talk = ESSAYER(injecter<EtatTalk>(ctx, "talk"));
        auto rafraichir = ESSAYER(argument<std::optional<bool>>(ctx, "rafraichir"));
        auto identifiants = identifiants_rulva(*etat);
        std::optional<Capacites> capacites;
        // An absent `rafraichir` counts as false, which lets the capabilities cached for this same
        // account answer without a request. A failed read leaves `capacites` empty and the command
        // still answers.
        if (identifiants) capacites = capacites_talk(*etat, *talk, rafraichir.value_or(false));
        return cadre::repondre_enregistrement(connexion_talk(identifiants, std::move(capacites)));
    });
}

// The room list from the service, or the copy on disk when the service cannot be reached. A fresh
// list also replaces that copy and starts an outbox pass.
Issue commande_talk_salles(Contexte& ctx) {
    return cadre::talk([&]() -> Issue {
        auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
        auto talk = etat_talk(ctx.app);
        auto identifiants = ESSAYER(par_talk(identifiants_talk(*etat)));
        // Taken before the request: if a wipe happens while the reply is on its way, the old
        // generation keeps the list from being written back.
        const std::uint64_t generation = generation_talk(*talk);
        // No ESSAYER here, since the error's genre decides below between the kept copy and a
        // rejection.
        auto salles = cadre::requete(identifiants, [](const rulva::ClientTalk& c) { return rulva::lire_salles(c); });
        if (salles) {
            const std::uint64_t quand = maintenant_ms_positif();
            // The list is copied into the cache first; the answer below moves it out of `salles`,
            // so the two cannot be swapped.
            ecrire_cache_salles(ctx.app, *talk, generation, identifiants.uid, CacheSalles{*salles, quand});
            // The pass goes to the blocking pool and the answer does not wait for it.
            relancer_une_fois(ctx.app);
            return cadre::repondre_enregistrement(ReponseSalles{std::move(*salles), false, quand});
        }
        // Only "hors_ligne" falls back on the copy; any other error is returned, so that a refusal
        // by the service is not hidden behind an old list.
        if (salles.error().genre != "hors_ligne") return std::unexpected(erreur_talk_vers_commande(salles.error()));
        CacheSalles copie = lire_cache_salles(ctx.app, identifiants.uid);
        return cadre::repondre_enregistrement(ReponseSalles{std::move(copie.salles), true, copie.quand_ms});
    });
}

// Reads the kept list without any request, the credentials serving only to choose the account. The
// flag is false here, where `talk_salles` sets it to true for the same copy given in place of an
// unreachable service.
Issue commande_talk_salles_gardees(Contexte& ctx) {
    auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
    auto identifiants = ESSAYER(par_talk(identifiants_talk(*etat)));
    CacheSalles copie = lire_cache_salles(ctx.app, identifiants.uid);
    return cadre::repondre_enregistrement(ReponseSalles{std::move(copie.salles), false, copie.quand_ms});
}

Issue commande_talk_salle(Contexte& ctx) {
    return cadre::talk([&]() -> Issue {
        auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
        auto token = ESSAYER(argument<std::string>(ctx, "token"));
        auto identifiants = ESSAYER(par_talk(identifiants_talk(*etat)));
        auto salle = ESSAYER(par_talk(
            cadre::requete(identifiants, [&](const rulva::ClientTalk& c) { return rulva::lire_salle(c, token); })));
        // An empty result is not an error: the page receives null.
        if (!salle) return repondre_nul();
        return cadre::repondre_enregistrement(*salle);
    });
}

Issue commande_talk_participants(Contexte& ctx) {
    return cadre::talk([&]() -> Issue {
        auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
        auto token = ESSAYER(argument<std::string>(ctx, "token"));
        auto identifiants = ESSAYER(par_talk(identifiants_talk(*etat)));
        auto liste = ESSAYER(par_talk(cadre::requete(
            identifiants, [&](const rulva::ClientTalk& c) { return rulva::lire_participants(c, token); })));
        std::vector<Participant> participants = filtrer_participants_utilisateurs(liste);
        trier_participants(participants);
        return cadre::repondre_enregistrement(participants);
    });
}

// ---- the outbox ----------------------------------------------------------------------

constexpr std::string_view texte_file_non_ecrite = "La file d'envoi n'a pas pu être écrite : ";

// Writes the message to the outbox, then tries to post it once, all under the outbox lock so that
// no pass can post the same entry meanwhile. Once the entry is on disk, a failed post is no longer
// a rejection: the answer carries the entry with its new count and error.
Issue commande_talk_envoyer(Contexte& ctx) {
    return cadre::talk([&]() -> Issue {
        auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
        auto talk = ESSAYER(injecter<EtatTalk>(ctx, "talk"));
        auto token = ESSAYER(argument<std::string>(ctx, "token"));
        auto message = ESSAYER(argument<std::string>(ctx, "message"));
        auto reponse_a = ESSAYER(argument<std::optional<std::int64_t>>(ctx, "reponseA"));
        auto fil = ESSAYER(argument<std::optional<std::int64_t>>(ctx, "fil"));
        auto titre_fil = ESSAYER(argument<std::optional<std::string>>(ctx, "titreFil"));
        // 1–2. Credentials, then the text.
        auto identifiants = ESSAYER(par_talk(identifiants_talk(*etat)));
        // A view into `message`, copied into the entry below. Text made of blanks alone is refused
        // before anything is written.
        const std::string_view texte = commun::rogner(message);
        if (texte.empty()) return cadre::rejet("autre", "Message vide.");
        const std::uint64_t generation = generation_talk(*talk);
        // 3. The entry.
        EnAttente entree;
        entree.token = token;
        entree.message = std::string(texte);
        entree.reponse_a = reponse_a;
        entree.fil = fil;
        if (titre_fil) {
            // Trimmed before the cut, so outer blanks do not use up the 200 characters: three
            // blanks and 200 letters keep all 200 letters. A blank title leaves `titre_fil` unset.
            std::string titre = commun::premiers_caracteres(commun::rogner(*titre_fil), 200);
            if (!titre.empty()) entree.titre_fil = std::move(titre);
        }
        // This id finds the entry in the outbox, and finds its message in the room when a later
        // attempt checks whether an earlier post arrived.
        entree.reference_id = rulva::empreinte_sha256(commun::nouvel_uuid());
        entree.cree_ms = maintenant_ms_positif();
        // 4–5. Under the outbox lock (we are on the blocking pool), the entry on disk first.
        const auto boite = tenir_boite_talk(ctx.app, *talk, identifiants.uid);
        if (boite.erreur) return cadre::rejet("autre", std::string(texte_file_non_ecrite) + *boite.erreur);
        std::vector<EnAttente> file = lire_file_envoi(ctx.app, identifiants.uid);
        file.push_back(entree);
        // Without a written entry nothing is posted, and the page gets the reason.
        if (auto ecrit = ecrire_file_envoi(ctx.app, *talk, generation, identifiants.uid, file); !ecrit)
            return cadre::rejet("autre", std::string(texte_file_non_ecrite) + ecrit.error());
        // 6. One attempt, noted on disk before the post leaves (a post that
        // cannot be noted does not leave: the entry waits for a pass).
        SuiviEnvoi suivi(ctx.app, *talk, generation, identifiants.uid);
        const auto place = suivi.trouver(entree.reference_id);
        IssueEnvoi issue = [&]() -> IssueEnvoi {
            if (!place || !suivi.noter_tentative(*place)) return Passager{};
            // Built directly and not through `client_de`, because `Rejete` carries the cloud
            // error, which is turned into the chat error further down.
            auto client = rulva::client_talk(identifiants, reglages_talk());
            if (!client) return Rejete{std::move(client).error()};
            return envoyer_en_attente(*client, *talk, entree);
        }();
        // 8. The outcome recorded against the outbox as it stands now.
        ReponseEnvoi reponse{entree, std::nullopt};
        // Sent: the entry leaves the outbox and the message joins the room's copy.
        if (auto* envoye = std::get_if<Envoye>(&issue)) {
            if (place) (void)suivi.retirer(*place);
            (void)fusionner_messages(ctx.app, *talk, generation, identifiants.uid, entree.token,
                                     lot_d_un(envoye->message), true);
            reponse.message = envoye->message;
        } else if (place) {
            // A passing failure takes `essais` from 0 to 1 and leaves `erreur` empty, so the next
            // pass retries, looking for the reference in the room first. A rejection also sets
            // `erreur`, and passes skip the entry until `talk_renvoyer` clears it.
            EnAttente apres = *suivi.entree(*place);
            apres.essais += 1;
            if (auto* rejete = std::get_if<Rejete>(&issue)) apres.erreur = erreur_talk_depuis_rulva(rejete->erreur).message;
            // Copied for the answer before `apres` is moved into the outbox.
            reponse.en_attente = apres;
            (void)suivi.changer(*place, std::move(apres));
        }
        // 9. Written in every case (a failure leaves the attempt remembered in memory).
        (void)suivi.ranger(!place);
        return cadre::repondre_enregistrement(reponse);
    });
}

/// Read-change-write of the outbox under its lock.
template <class F> Issue changer_file(Contexte& ctx, F&& changer) {
    auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
    auto talk = ESSAYER(injecter<EtatTalk>(ctx, "talk"));
    auto reference = ESSAYER(argument<std::string>(ctx, "referenceId"));
    auto identifiants = ESSAYER(par_talk(identifiants_talk(*etat)));
    const std::uint64_t generation = generation_talk(*talk);
    const auto boite = tenir_boite_talk(ctx.app, *talk, identifiants.uid);
    if (boite.erreur) return cadre::rejet("autre", std::string(texte_file_non_ecrite) + *boite.erreur);
    std::vector<EnAttente> file = lire_file_envoi(ctx.app, identifiants.uid);
    // A reference that matches no entry changes nothing and is answered like a success.
    std::forward<F>(changer)(file, reference);
    (void)ecrire_file_envoi(ctx.app, *talk, generation, identifiants.uid, file);
    return repondre_nul();
}

// Clears the entry's error but keeps its count, so the new attempt still checks the room before
// posting again.
Issue commande_talk_renvoyer(Contexte& ctx) {
    return cadre::talk([&]() -> Issue {
        auto fait = ESSAYER(changer_file(ctx, [](std::vector<EnAttente>& file, const std::string& reference) {
            for (EnAttente& e : file)
                if (e.reference_id == reference) e.erreur.reset();
        }));
        // The lock is free again: one pass, waited for.
        relancer_file(ctx.app);
        // Tells only that the change was made, not that the message left: `relancer_file` returns
        // nothing, and gives up at once if it cannot take the outbox lock.
        return fait;
    });
}

// Drops the local entry and asks nothing of the service, so a message that already arrived stays
// in the room.
Issue commande_talk_abandonner(Contexte& ctx) {
    return cadre::talk([&]() -> Issue {
        return changer_file(ctx, [](std::vector<EnAttente>& file, const std::string& reference) {
            std::erase_if(file, [&](const EnAttente& e) { return e.reference_id == reference; });
        });
    });
}

// A snapshot read without the outbox lock, so it does not wait for a pass under way; rejected
// entries are listed with the waiting ones.
Issue commande_talk_file(Contexte& ctx) {
    auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
    auto identifiants = ESSAYER(par_talk(identifiants_talk(*etat)));
    return cadre::repondre_enregistrement(lire_file_envoi(ctx.app, identifiants.uid));
}

}  // namespace

// Commands that make requests or wait for the outbox lock are registered as `Mode::Bloquant`; the
// two `Mode::Tache` ones here only read local copies.
void enregistrer_commandes_talk(Table& table) {
    table.ajouter("talk_etat", Mode::Bloquant, &commande_talk_etat);
    table.ajouter("talk_salles", Mode::Bloquant, &commande_talk_salles);
    table.ajouter("talk_salles_gardees", Mode::Tache, &commande_talk_salles_gardees);
    table.ajouter("talk_salle", Mode::Bloquant, &commande_talk_salle);
    table.ajouter("talk_participants", Mode::Bloquant, &commande_talk_participants);
    table.ajouter("talk_envoyer", Mode::Bloquant, &commande_talk_envoyer);
    table.ajouter("talk_renvoyer", Mode::Bloquant, &commande_talk_renvoyer);
    table.ajouter("talk_abandonner", Mode::Bloquant, &commande_talk_abandonner);
    table.ajouter("talk_file", Mode::Tache, &commande_talk_file);
    enregistrer_talk_sondages(table);
    enregistrer_talk_actions(table);
    enregistrer_talk_salles_gestion(table);
    enregistrer_talk_mentions(table);
    enregistrer_talk_historique(table);
    enregistrer_commandes_talk_fichiers(table);
}

void demarrer_talk(Application& app) {
    (void)etat_talk(app);
    // With no cache folder this step is skipped and the set-up goes on; failures to create or
    // authorise it are ignored as well.
    if (auto cache = dossier_cache_talk(app)) {
        (void)commun::creer_dossiers(*cache);
        (void)app.autoriser_dossier(*cache);
    }
    // The loop sleeps before its first pass, so entries left from an earlier run wait about 20
    // seconds unless a room list is fetched first. `app` is held by reference and must outlive the
    // loop.
    app.lancer_boucle("talk-relance", [&app] { relancer_periodiquement(app); });
}

}  // namespace foliens::app
