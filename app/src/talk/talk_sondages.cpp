// The poll commands: create a poll in a room, read it, vote in it, close it.
// Polls live on the chat service only: nothing is kept on disk and no event
// is emitted; every command answers the poll as the service returns it.

#include <foliens/app/talk.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include <foliens/commun/essayer.hpp>
#include <foliens/commun/texte.hpp>

#include "talk_cadre.hpp"

namespace foliens::app {

namespace {

constexpr std::string_view texte_sondage_incomplet = "Il faut une question et au moins deux réponses.";

/// The poll's answer, or the chat error of its request.
template <class F> Issue repondre_sondage(Contexte& ctx, F&& requete) {
    return cadre::talk([&]() -> Issue {
        auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
        auto token = ESSAYER(argument<std::string>(ctx, "token"));
        auto id = ESSAYER(argument<std::int64_t>(ctx, "id"));
        return std::forward<F>(requete)(*etat, token, id);
    });
}

Issue commande_talk_creer_sondage(Contexte& ctx) {
    return cadre::talk([&]() -> Issue {
        auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
        auto token = ESSAYER(argument<std::string>(ctx, "token"));
        auto question = ESSAYER(argument<std::string>(ctx, "question"));
        auto options = ESSAYER(argument<std::vector<std::string>>(ctx, "options"));
        auto cache = ESSAYER(argument<bool>(ctx, "cache"));
        auto votes_max = ESSAYER(argument<std::int64_t>(ctx, "maxVotes"));
        // 1. The credentials before any look at the content.
        auto identifiants = ESSAYER(par_talk(identifiants_talk(*etat)));
        // 2. The trimmed question and the non-empty options, in their order, repeats kept.
        const std::string enonce(commun::rogner(question));
        std::vector<std::string> reponses;
        reponses.reserve(options.size());
        for (const std::string& option : options)
            if (auto texte = commun::rogner(option); !texte.empty()) reponses.emplace_back(texte);
        if (enonce.empty() || reponses.size() < 2)
            return std::unexpected(rejet_talk("autre", texte_sondage_incomplet));
        // 3. One request: hidden results are mode 1; a negative bound is no bound.
        const std::uint8_t mode = cache ? 1 : 0;
        const std::int64_t borne = votes_max < 0 ? 0 : votes_max;
        auto sondage = ESSAYER(par_talk(cadre::requete(identifiants, [&](const rulva::ClientTalk& c) {
            return rulva::creer_sondage(c, token, enonce, reponses, mode, borne);
        })));
        return cadre::repondre_enregistrement(sondage);
    });
}

Issue commande_talk_voter(Contexte& ctx) {
    return cadre::talk([&]() -> Issue {
        auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
        auto token = ESSAYER(argument<std::string>(ctx, "token"));
        auto id = ESSAYER(argument<std::int64_t>(ctx, "id"));
        auto options = ESSAYER(argument<std::vector<std::int64_t>>(ctx, "options"));
        auto identifiants = ESSAYER(par_talk(identifiants_talk(*etat)));
        // The positions go as they came: the service judges them.
        auto sondage = ESSAYER(par_talk(cadre::requete(identifiants, [&](const rulva::ClientTalk& c) {
            return rulva::voter_sondage(c, token, id, options);
        })));
        return cadre::repondre_enregistrement(sondage);
    });
}

Issue commande_talk_sondage(Contexte& ctx) {
    return repondre_sondage(ctx, [](const Etat& etat, const std::string& token, std::int64_t id) -> Issue {
        auto identifiants = ESSAYER(par_talk(identifiants_talk(etat)));
        auto sondage = ESSAYER(par_talk(cadre::requete(
            identifiants, [&](const rulva::ClientTalk& c) { return rulva::lire_sondage(c, token, id); })));
        return cadre::repondre_enregistrement(sondage);
    });
}

Issue commande_talk_fermer_sondage(Contexte& ctx) {
    return repondre_sondage(ctx, [](const Etat& etat, const std::string& token, std::int64_t id) -> Issue {
        auto identifiants = ESSAYER(par_talk(identifiants_talk(etat)));
        auto sondage = ESSAYER(par_talk(cadre::requete(
            identifiants, [&](const rulva::ClientTalk& c) { return rulva::fermer_sondage(c, token, id); })));
        return cadre::repondre_enregistrement(sondage);
    });
}

}  // namespace

void enregistrer_talk_sondages(Table& table) {
    table.ajouter("talk_creer_sondage", Mode::Bloquant, &commande_talk_creer_sondage);
    table.ajouter("talk_voter", Mode::Bloquant, &commande_talk_voter);
    table.ajouter("talk_sondage", Mode::Bloquant, &commande_talk_sondage);
    table.ajouter("talk_fermer_sondage", Mode::Bloquant, &commande_talk_fermer_sondage);
}

}  // namespace foliens::app
