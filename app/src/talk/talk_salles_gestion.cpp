// Room management on the chat service (leave, archive, favourite,
// notification level, a new group with its members, the one-to-one room) and
// the cloud's notifications for the alert poller. None of these reads or
// writes a chat file or emits an event: a changed room shows in the room
// list's copy after the next room-list read.

#include <foliens/app/talk.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <foliens/commun/essayer.hpp>
#include <foliens/commun/texte.hpp>

#include "talk_cadre.hpp"

namespace foliens::app {

namespace {

constexpr std::string_view texte_groupe_sans_nom = "Donnez un nom au groupe.";

rulva::Drapeau drapeau(bool oui) { return oui ? rulva::Drapeau::Oui : rulva::Drapeau::Non; }

/// A room setting: the token, maybe a second argument, one request, null.
template <class F> Issue regler_salle(Contexte& ctx, F&& requete) {
    return cadre::talk([&]() -> Issue {
        auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
        auto token = ESSAYER(argument<std::string>(ctx, "token"));
        return std::forward<F>(requete)(*etat, token);
    });
}

Issue commande_talk_quitter(Contexte& ctx) {
    return regler_salle(ctx, [&](const Etat& etat, const std::string& token) -> Issue {
        auto identifiants = ESSAYER(par_talk(identifiants_talk(etat)));
        ESSAYER(par_talk(cadre::requete(
            identifiants, [&](const rulva::ClientTalk& c) { return rulva::quitter_salle(c, token); })));
        return repondre_nul();
    });
}

Issue commande_talk_archiver(Contexte& ctx) {
    return regler_salle(ctx, [&](const Etat& etat, const std::string& token) -> Issue {
        auto oui = ESSAYER(argument<bool>(ctx, "oui"));
        auto identifiants = ESSAYER(par_talk(identifiants_talk(etat)));
        ESSAYER(par_talk(cadre::requete(
            identifiants, [&](const rulva::ClientTalk& c) { return rulva::archiver_salle(c, token, drapeau(oui)); })));
        return repondre_nul();
    });
}

Issue commande_talk_favori(Contexte& ctx) {
    return regler_salle(ctx, [&](const Etat& etat, const std::string& token) -> Issue {
        auto oui = ESSAYER(argument<bool>(ctx, "oui"));
        auto identifiants = ESSAYER(par_talk(identifiants_talk(etat)));
        ESSAYER(par_talk(cadre::requete(
            identifiants, [&](const rulva::ClientTalk& c) { return rulva::marquer_favori(c, token, drapeau(oui)); })));
        return repondre_nul();
    });
}

Issue commande_talk_notifications(Contexte& ctx) {
    return regler_salle(ctx, [&](const Etat& etat, const std::string& token) -> Issue {
        auto niveau = ESSAYER(argument<std::int64_t>(ctx, "niveau"));
        auto identifiants = ESSAYER(par_talk(identifiants_talk(etat)));
        // No range checked here: the service decides.
        ESSAYER(par_talk(cadre::requete(identifiants, [&](const rulva::ClientTalk& c) {
            return rulva::regler_notifications(c, token, niveau);
        })));
        return repondre_nul();
    });
}

Issue commande_talk_groupe(Contexte& ctx) {
    return cadre::talk([&]() -> Issue {
        auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
        auto nom = ESSAYER(argument<std::string>(ctx, "nom"));
        auto uids = ESSAYER(argument<std::vector<std::string>>(ctx, "uids"));
        // 1. The credentials before the name is looked at.
        auto identifiants = ESSAYER(par_talk(identifiants_talk(*etat)));
        // 2. The name trimmed of every White_Space character at both ends.
        const std::string nom_groupe(commun::rogner(nom));
        if (nom_groupe.empty()) return std::unexpected(rejet_talk("autre", texte_groupe_sans_nom));
        auto client = ESSAYER(par_talk(client_de(identifiants)));
        // 3. The room; a refused creation sends no addition.
        auto salle = rulva::creer_salle_groupe(client, nom_groupe);
        if (!salle) return std::unexpected(erreur_talk_vers_commande(erreur_talk_depuis_rulva(std::move(salle).error())));
        // 4. The users one at a time, in order; a failed addition is listed, never fatal.
        GroupeCree groupe{std::move(*salle), {}};
        for (const std::string& uid : uids)
            if (!rulva::ajouter_participant(client, groupe.salle.token, uid)) groupe.refus.push_back(uid);
        // 5. The room as created.
        return cadre::repondre_enregistrement(groupe);
    });
}

Issue commande_talk_conversation(Contexte& ctx) {
    return cadre::talk([&]() -> Issue {
        auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
        auto uid = ESSAYER(argument<std::string>(ctx, "uid"));
        auto identifiants = ESSAYER(par_talk(identifiants_talk(*etat)));
        auto salle = ESSAYER(par_talk(
            cadre::requete(identifiants, [&](const rulva::ClientTalk& c) { return rulva::creer_conversation(c, uid); })));
        return cadre::repondre_enregistrement(salle);
    });
}

/// A tag that a header can carry: visible ASCII and tabs.
bool etiquette_envoyable(std::string_view etag) {
    return std::ranges::all_of(etag, [](char c) {
        const auto octet = static_cast<unsigned char>(c);
        return c == '\t' || (octet >= 0x20 && octet <= 0x7E);
    });
}

Issue commande_rulva_alertes(Contexte& ctx) {
    return cadre::talk([&]() -> Issue {
        auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
        auto etag = ESSAYER(argument<std::optional<std::string>>(ctx, "etag"));
        auto identifiants = ESSAYER(par_talk(identifiants_talk(*etat)));
        // The tag is only a hint for the cache of the service: one that no
        // header could carry (a line break, a byte outside ASCII) is dropped
        // and the whole list asked for, rather than a failure shown as off line.
        std::optional<std::string_view> envoye;
        if (etag && etiquette_envoyable(*etag)) envoye = *etag;
        auto alertes = ESSAYER(par_talk(cadre::requete(
            identifiants, [&](const rulva::ClientTalk& c) { return rulva::lire_notifications(c, envoye); })));
        return cadre::repondre_enregistrement(alertes);
    });
}

}  // namespace

void enregistrer_talk_salles_gestion(Table& table) {
    table.ajouter("talk_quitter", Mode::Bloquant, &commande_talk_quitter);
    table.ajouter("talk_archiver", Mode::Bloquant, &commande_talk_archiver);
    table.ajouter("talk_favori", Mode::Bloquant, &commande_talk_favori);
    table.ajouter("talk_notifications", Mode::Bloquant, &commande_talk_notifications);
    table.ajouter("talk_groupe", Mode::Bloquant, &commande_talk_groupe);
    table.ajouter("talk_conversation", Mode::Bloquant, &commande_talk_conversation);
    table.ajouter("rulva_alertes", Mode::Bloquant, &commande_rulva_alertes);
}

}  // namespace foliens::app
