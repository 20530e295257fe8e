// The chat's history commands: a room's newest messages merged into its copy,
// the copy alone, older pages and threads (which leave the copy alone), the
// read marker, and the room following.

#include <foliens/app/talk.hpp>

#include <algorithm>

#include <foliens/app/talk_commandes.hpp>
#include <foliens/app/talk_stockage.hpp>
#include <foliens/app/talk_veille.hpp>
#include <foliens/commun/essayer.hpp>
#include <foliens/commun/json.hpp>

#include "talk_cadre.hpp"

namespace foliens::app {

namespace {

// The limit sent with every history request: the newest page, an older page and a thread page.
constexpr std::uint32_t taille_page = 100;

/// The room's outbox entries, in outbox order, failed ones included.
std::vector<EnAttente> en_attente_de(const Application& app, std::string_view uid, std::string_view token) {
    // Reads the user's whole outbox and drops other rooms' entries from this list in memory only;
    // nothing is written back. erase_if keeps the order of what remains.
    std::vector<EnAttente> file = lire_file_envoi(app, uid);
    std::erase_if(file, [&](const EnAttente& e) { return e.token != token; });
    return file;
}

// Builds the one answer shape shared by the fresh, off-line and copy-only paths. The outbox is
// read here, so after any merge, and its entries travel beside the messages rather than among
// them. The caller decides hors_ligne; it is not worked out here.
Issue repondre_messages(const Application& app, std::string_view uid, std::string_view token, CacheMessages copie,
                        bool hors_ligne) {
    ReponseMessages reponse{std::move(copie.messages), copie.dernier_lu_commun, hors_ligne,
                            en_attente_de(app, uid, token)};
    return cadre::repondre_enregistrement(reponse);
}

/// A page as the interface gets it: ascending ids, equal ids in the service's order.
Issue repondre_page(rulva::PageMessages page) {
    // Only ids are compared, so the sort must be stable: ids 12, 11a, 11b, 10 become 10, 11a, 11b,
    // 12, while a plain sort could swap the two 11s.
    std::stable_sort(page.messages.begin(), page.messages.end(),
                     [](const Message& a, const Message& b) { return a.id < b.id; });
    return cadre::repondre_enregistrement(page.messages);
}

Issue commande_talk_messages(Contexte& ctx) {
    return cadre::talk([&]() -> Issue {
        auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
        auto token = ESSAYER(argument<std::string>(ctx, "token"));
        auto identifiants = ESSAYER(par_talk(identifiants_talk(*etat)));
        auto talk = etat_talk(ctx.app);
        // Read before the request and handed to the merge afterwards. Read after the reply, it
        // would no longer date from the moment the request began.
        const std::uint64_t generation = generation_talk(*talk);
        auto page = cadre::requete(identifiants, [&](const rulva::ClientTalk& c) {
            // No upper bound is given, unlike in commande_talk_plus_anciens, which passes its
            // avant here.
            return rulva::lire_messages(c, token, std::nullopt, taille_page);
        });
        if (page) {
            // The answer is the merged copy itself: a copy that could not be
            // written still answers what was just received.
            CacheMessages copie =
                fusionner_messages(ctx.app, *talk, generation, identifiants.uid, token, *page, false);
            return repondre_messages(ctx.app, identifiants.uid, token, std::move(copie), false);
        }
        // Only an off-line failure falls back on the copy. Any other error goes to the interface,
        // so a refusal is not hidden behind old messages.
        if (page.error().genre != "hors_ligne") return std::unexpected(erreur_talk_vers_commande(page.error()));
        CacheMessages copie = lire_cache_messages(ctx.app, identifiants.uid, token);
        return repondre_messages(ctx.app, identifiants.uid, token, std::move(copie), true);
    });
}

// Sends no request, but still needs the credentials because the copy is found by uid and token.
// The answer carries hors_ligne as false although the service was not asked, so false does not
// prove that the messages are fresh.
Issue commande_talk_messages_gardes(Contexte& ctx) {
    auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
    auto token = ESSAYER(argument<std::string>(ctx, "token"));
    auto identifiants = ESSAYER(par_talk(identifiants_talk(*etat)));
    CacheMessages copie = lire_cache_messages(ctx.app, identifiants.uid, token);
    return repondre_messages(ctx.app, identifiants.uid, token, std::move(copie), false);
}

Issue commande_talk_plus_anciens(Contexte& ctx) {
    return cadre::talk([&]() -> Issue {
        auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
        auto token = ESSAYER(argument<std::string>(ctx, "token"));
        auto avant = ESSAYER(argument<std::int64_t>(ctx, "avant"));
        auto identifiants = ESSAYER(par_talk(identifiants_talk(*etat)));
        // An off-line failure is returned as an error here, with no fallback on the copy.
        auto page = ESSAYER(par_talk(cadre::requete(identifiants, [&](const rulva::ClientTalk& c) {
            return rulva::lire_messages(c, token, avant, taille_page);
        })));
        return repondre_page(std::move(page));
    });
}

Issue commande_talk_fil(Contexte& ctx) {
    return cadre::talk([&]() -> Issue {
        auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
        auto token = ESSAYER(argument<std::string>(ctx, "token"));
        auto fil = ESSAYER(argument<std::int64_t>(ctx, "fil"));
        // May be empty, and is passed on as it is; commande_talk_plus_anciens requires a value
        // instead.
        auto avant = ESSAYER(argument<std::optional<std::int64_t>>(ctx, "avant"));
        auto identifiants = ESSAYER(par_talk(identifiants_talk(*etat)));
        auto page = ESSAYER(par_talk(cadre::requete(identifiants, [&](const rulva::ClientTalk& c) {
            return rulva::lire_fil(c, token, fil, avant, taille_page);
        })));
        return repondre_page(std::move(page));
    });
}

Issue commande_talk_lu(Contexte& ctx) {
    return cadre::talk([&]() -> Issue {
        auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
        auto token = ESSAYER(argument<std::string>(ctx, "token"));
        auto id = ESSAYER(argument<std::int64_t>(ctx, "id"));
        auto identifiants = ESSAYER(par_talk(identifiants_talk(*etat)));
        // Only the failure matters: it ends the command, and a success answers null.
        ESSAYER(par_talk(cadre::requete(identifiants, [&](const rulva::ClientTalk& c) { return rulva::marquer_lu(c, token, id); })));
        return repondre_nul();
    });
}

Issue commande_talk_suivre(Contexte& ctx) {
    // An empty token is accepted and handed on to suivre, whose result is ignored: once the
    // argument is read, the answer is null.
    auto token = ESSAYER(argument<std::optional<std::string>>(ctx, "token"));
    (void)suivre(ctx.app, std::move(token));
    return repondre_nul();
}

}  // namespace

// The commands that send a request are registered as Bloquant; the two that send none themselves,
// talk_messages_gardes and talk_suivre, as Tache. Check the mode when a command gains or loses its
// request.
void enregistrer_talk_historique(Table& table) {
    table.ajouter("talk_messages", Mode::Bloquant, &commande_talk_messages);
    table.ajouter("talk_messages_gardes", Mode::Tache, &commande_talk_messages_gardes);
    table.ajouter("talk_plus_anciens", Mode::Bloquant, &commande_talk_plus_anciens);
    table.ajouter("talk_fil", Mode::Bloquant, &commande_talk_fil);
    table.ajouter("talk_lu", Mode::Bloquant, &commande_talk_lu);
    table.ajouter("talk_suivre", Mode::Tache, &commande_talk_suivre);
}

}  // namespace foliens::app
