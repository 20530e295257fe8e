// The actions on one message of a room (react, edit, delete, pin, hide a pin)
// and the list of a room's pinned messages. None is queued or retried: a
// failure is answered at once and leaves nothing behind. An edit, a deletion
// or a pin comes back as a message, merged into the room's copy and announced
// as "talk-messages"; a reaction, an unpin and a hidden pin change nothing
// locally until the service's notice for them arrives with the history.

#include <foliens/app/talk.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include <foliens/app/talk_stockage.hpp>
#include <foliens/commun/essayer.hpp>
#include <foliens/commun/texte.hpp>

#include "talk_cadre.hpp"

namespace foliens::app {

namespace {

constexpr std::uint32_t epingles_max = 50;

/// The arguments every action starts with.
struct Cible {
    std::shared_ptr<Etat> etat;
    std::string token;
    std::int64_t id = 0;
};

std::expected<Cible, Rejet> cible(Contexte& ctx) {
    auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
    auto token = ESSAYER(argument<std::string>(ctx, "token"));
    auto id = ESSAYER(argument<std::int64_t>(ctx, "id"));
    return Cible{std::move(etat), std::move(token), id};
}

/// The request of an action that answers a message; the message merged into
/// the room's copy of the account and announced.
template <class F> Issue appliquer(Contexte& ctx, const Cible& c, const rulva::Identifiants& identifiants, F&& requete) {
    auto talk = etat_talk(ctx.app);
    // Work started before a wipe writes nothing after it.
    const std::uint64_t generation = generation_talk(*talk);
    auto message = ESSAYER(par_talk(cadre::requete(identifiants, std::forward<F>(requete))));
    appliquer_message_modifie(ctx.app, *talk, generation, identifiants.uid, c.token, std::move(message));
    return repondre_nul();
}

Issue commande_talk_reagir(Contexte& ctx) {
    return cadre::talk([&]() -> Issue {
        auto c = ESSAYER(cible(ctx));
        auto emoji = ESSAYER(argument<std::string>(ctx, "emoji"));
        auto retirer = ESSAYER(argument<bool>(ctx, "retirer"));
        auto identifiants = ESSAYER(par_talk(identifiants_talk(*c.etat)));
        const auto sens = retirer ? rulva::Reaction::Retirer : rulva::Reaction::Ajouter;
        // The reply is read (it must be the service's envelope), then dropped.
        ESSAYER(par_talk(cadre::requete(identifiants, [&](const rulva::ClientTalk& client) {
            return rulva::reagir_message(client, c.token, c.id, emoji, sens);
        })));
        return repondre_nul();
    });
}

Issue commande_talk_modifier(Contexte& ctx) {
    return cadre::talk([&]() -> Issue {
        auto c = ESSAYER(cible(ctx));
        auto message = ESSAYER(argument<std::string>(ctx, "message"));
        auto identifiants = ESSAYER(par_talk(identifiants_talk(*c.etat)));
        // Trimmed at both ends, inner blanks kept; sent even when empty (the service decides).
        const std::string texte(commun::rogner(message));
        return appliquer(ctx, c, identifiants, [&](const rulva::ClientTalk& client) {
            return rulva::modifier_message(client, c.token, c.id, texte);
        });
    });
}

Issue commande_talk_supprimer(Contexte& ctx) {
    return cadre::talk([&]() -> Issue {
        auto c = ESSAYER(cible(ctx));
        auto identifiants = ESSAYER(par_talk(identifiants_talk(*c.etat)));
        return appliquer(ctx, c, identifiants, [&](const rulva::ClientTalk& client) {
            return rulva::supprimer_message(client, c.token, c.id);
        });
    });
}

Issue commande_talk_epingler(Contexte& ctx) {
    return cadre::talk([&]() -> Issue {
        auto c = ESSAYER(cible(ctx));
        auto oui = ESSAYER(argument<bool>(ctx, "oui"));
        auto identifiants = ESSAYER(par_talk(identifiants_talk(*c.etat)));
        if (oui)
            return appliquer(ctx, c, identifiants, [&](const rulva::ClientTalk& client) {
                return rulva::epingler_message(client, c.token, c.id, std::nullopt);
            });
        ESSAYER(par_talk(cadre::requete(identifiants, [&](const rulva::ClientTalk& client) {
            return rulva::desepingler_message(client, c.token, c.id);
        })));
        return repondre_nul();
    });
}

Issue commande_talk_masquer_epingle(Contexte& ctx) {
    return cadre::talk([&]() -> Issue {
        auto c = ESSAYER(cible(ctx));
        auto identifiants = ESSAYER(par_talk(identifiants_talk(*c.etat)));
        ESSAYER(par_talk(cadre::requete(identifiants, [&](const rulva::ClientTalk& client) {
            return rulva::masquer_epingle(client, c.token, c.id);
        })));
        return repondre_nul();
    });
}

Issue commande_talk_epingles(Contexte& ctx) {
    return cadre::talk([&]() -> Issue {
        auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
        auto token = ESSAYER(argument<std::string>(ctx, "token"));
        auto identifiants = ESSAYER(par_talk(identifiants_talk(*etat)));
        // One page, highest id first; nothing cached or emitted.
        auto page = ESSAYER(par_talk(cadre::requete(identifiants, [&](const rulva::ClientTalk& client) {
            return rulva::lire_partages(client, token, "pinned", std::nullopt, epingles_max);
        })));
        return cadre::repondre_enregistrement(page.messages);
    });
}

}  // namespace

void enregistrer_talk_actions(Table& table) {
    table.ajouter("talk_reagir", Mode::Bloquant, &commande_talk_reagir);
    table.ajouter("talk_modifier", Mode::Bloquant, &commande_talk_modifier);
    table.ajouter("talk_supprimer", Mode::Bloquant, &commande_talk_supprimer);
    table.ajouter("talk_epingler", Mode::Bloquant, &commande_talk_epingler);
    table.ajouter("talk_masquer_epingle", Mode::Bloquant, &commande_talk_masquer_epingle);
    table.ajouter("talk_epingles", Mode::Bloquant, &commande_talk_epingles);
}

}  // namespace foliens::app
