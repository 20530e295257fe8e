// The read-only lists of a room view: the mention suggestions for a typed
// text, the overview of what was shared by kind, and one page of one kind.
// Each is one request with a fixed limit; nothing is cached or emitted, and
// there is no off-line answer.

#include <foliens/app/talk.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include <foliens/commun/essayer.hpp>

#include "talk_cadre.hpp"

namespace foliens::app {

namespace {

constexpr std::uint32_t mentions_max = 8;
constexpr std::uint32_t partages_par_sorte = 20;
constexpr std::uint32_t partages_par_page = 50;

Issue commande_talk_mentions(Contexte& ctx) {
    return cadre::talk([&]() -> Issue {
        auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
        auto token = ESSAYER(argument<std::string>(ctx, "token"));
        auto recherche = ESSAYER(argument<std::string>(ctx, "recherche"));
        auto identifiants = ESSAYER(par_talk(identifiants_talk(*etat)));
        // The typed text goes as typed; the client encodes it.
        auto mentions = ESSAYER(par_talk(cadre::requete(identifiants, [&](const rulva::ClientTalk& c) {
            return rulva::chercher_mentions(c, token, recherche, mentions_max);
        })));
        // The service's order, never more than the limit.
        if (mentions.size() > mentions_max) mentions.resize(mentions_max);
        return cadre::repondre_enregistrement(mentions);
    });
}

Issue commande_talk_partages(Contexte& ctx) {
    return cadre::talk([&]() -> Issue {
        auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
        auto token = ESSAYER(argument<std::string>(ctx, "token"));
        auto identifiants = ESSAYER(par_talk(identifiants_talk(*etat)));
        // Kinds in ascending order of their names (the map's own order).
        auto apercu = ESSAYER(par_talk(cadre::requete(identifiants, [&](const rulva::ClientTalk& c) {
            return rulva::lire_apercu_partages(c, token, partages_par_sorte);
        })));
        return cadre::repondre_enregistrement(apercu);
    });
}

Issue commande_talk_partages_sorte(Contexte& ctx) {
    return cadre::talk([&]() -> Issue {
        auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
        auto token = ESSAYER(argument<std::string>(ctx, "token"));
        auto sorte = ESSAYER(argument<std::string>(ctx, "sorte"));
        auto avant = ESSAYER(argument<std::optional<std::int64_t>>(ctx, "avant"));
        auto identifiants = ESSAYER(par_talk(identifiants_talk(*etat)));
        auto page = ESSAYER(par_talk(cadre::requete(identifiants, [&](const rulva::ClientTalk& c) {
            return rulva::lire_partages(c, token, sorte, avant, partages_par_page);
        })));
        if (page.messages.size() > partages_par_page) page.messages.resize(partages_par_page);
        return cadre::repondre_enregistrement(page.messages);
    });
}

}  // namespace

void enregistrer_talk_mentions(Table& table) {
    table.ajouter("talk_mentions", Mode::Bloquant, &commande_talk_mentions);
    table.ajouter("talk_partages", Mode::Bloquant, &commande_talk_partages);
    table.ajouter("talk_partages_sorte", Mode::Bloquant, &commande_talk_partages_sorte);
}

}  // namespace foliens::app
