#pragma once

// The frame every chat command that makes requests runs in: the whole command
// runs on the blocking pool (Mode::Bloquant), the credentials are taken after
// the arguments, the client is built for the job and every cloud error becomes
// the chat error; an exception (a job that did not complete) is the chat error
// "autre" with its text.
//
//   Issue commande_talk_quitter(Contexte& ctx) {
//       return cadre::talk([&]() -> Issue {
//           auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
//           auto token = ESSAYER(argument<std::string>(ctx, "token"));
//           auto identifiants = ESSAYER(par_talk(identifiants_talk(*etat)));
//           ESSAYER(par_talk(cadre::requete(identifiants, [&](const rulva::ClientTalk& c) {
//               return rulva::quitter_salle(c, token);
//           })));
//           return repondre_nul();
//       });
//   }

#include <exception>
#include <expected>
#include <string_view>
#include <type_traits>
#include <utility>

#include <foliens/app/commandes.hpp>
#include <foliens/app/talk.hpp>
#include <foliens/app/talk_commandes.hpp>
#include <foliens/commun/essayer.hpp>
#include <foliens/commun/json.hpp>
#include <foliens/rulva/talk_client.hpp>

namespace foliens::app::cadre {

/// The command's body, an exception turned into the rejection "autre".
template <class F> Issue talk(F&& corps) {
    try {
        return std::forward<F>(corps)();
    } catch (const std::exception& erreur) {
        return std::unexpected(rejet_talk("autre", erreur.what()));
    }
}

/// The rejection {genre, message} of a command.
inline std::unexpected<Rejet> rejet(std::string_view genre, std::string_view message) {
    return std::unexpected(rejet_talk(genre, message));
}

/// A record answered in its declared form.
template <class T> Issue repondre_enregistrement(const T& valeur) {
    return repondre_json_brut(commun::ecrire_json(valeur));
}

/// A cloud result with its error as the chat error.
template <class T> std::expected<T, ErreurTalk> par_rulva(rulva::ResultatRulva<T> resultat) {
    if (!resultat) return std::unexpected(erreur_talk_depuis_rulva(std::move(resultat).error()));
    if constexpr (std::is_void_v<T>) return {};
    else return std::move(*resultat);
}

/// One job: the client for the credentials, then `requete` on it.
template <class F>
auto requete(const rulva::Identifiants& identifiants, F&& requete)
    -> std::expected<typename std::invoke_result_t<F, const rulva::ClientTalk&>::value_type, ErreurTalk> {
    const auto client = ESSAYER(client_de(identifiants));
    return par_rulva(std::forward<F>(requete)(client));
}

}  // namespace foliens::app::cadre
