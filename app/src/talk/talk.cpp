// The chat's application-side records: the chat error and its mapping from
// the cloud error, the connection answer, and the case-insensitive orders.

#include <foliens/app/talk.hpp>

#include <algorithm>

#include <foliens/app/rulva.hpp>
#include <foliens/commun/texte.hpp>

namespace foliens::app {

ConnexionTalk connexion_talk(const std::optional<rulva::Identifiants>& identifiants,
                             std::optional<Capacites> capacites) {
    if (!identifiants) return ConnexionTalk{};
    return ConnexionTalk{true, identifiants->uid, rulva::base_serveur(identifiants->serveur), std::move(capacites)};
}

ErreurTalk erreur_talk(std::string_view genre, std::string message) {
    return ErreurTalk{std::string(genre), std::move(message)};
}

ErreurTalk erreur_talk_depuis_rulva(rulva::ErreurRulva erreur) {
    using Genre = rulva::ErreurRulva::Genre;
    switch (erreur.genre) {
    case Genre::Injoignable:
        return erreur_talk("hors_ligne", std::string(texte_hors_ligne));
    case Genre::Introuvable:
        return erreur_talk("introuvable", std::string(texte_conversation_disparue));
    case Genre::Refuse:
        return erreur_talk("refuse", rulva::afficher(erreur));
    case Genre::Http:
        // 429 or 5xx first, then 403; a 404 that comes as Http stays "autre".
        if (erreur.code == 429 || erreur.code >= 500) return erreur_talk("hors_ligne", std::string(texte_hors_ligne));
        if (erreur.code == 403) return erreur_talk("refuse", rulva::afficher(erreur));
        return erreur_talk("autre", rulva::afficher(erreur));
    default:
        return erreur_talk("autre", rulva::afficher(erreur));
    }
}

Rejet erreur_talk_vers_commande(ErreurTalk erreur) { return rejet_talk(erreur.genre, erreur.message); }

std::expected<rulva::Identifiants, ErreurTalk> identifiants_talk(const Etat& etat) {
    auto identifiants = identifiants_rulva(etat);
    if (!identifiants) return std::unexpected(erreur_talk("non_connecte", std::string(texte_non_connecte)));
    return std::move(*identifiants);
}

bool avant_sans_casse(std::string_view a, std::string_view b) {
    // Both converted afresh: the lists are short. Byte order of the UTF-8 text,
    // a prefix first (std::string's own order on unsigned bytes).
    const std::string ma = commun::minuscules(a);
    const std::string mb = commun::minuscules(b);
    return std::lexicographical_compare(ma.begin(), ma.end(), mb.begin(), mb.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

void trier_participants(std::vector<Participant>& participants) {
    std::stable_sort(participants.begin(), participants.end(),
                     [](const Participant& a, const Participant& b) { return avant_sans_casse(a.nom, b.nom); });
}

}  // namespace foliens::app
