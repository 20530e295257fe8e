#pragma once

// The union-server client's error at the command boundary (needs foliens-api).

#include <foliens/api/erreurs.hpp>
#include <foliens/app/erreurs.hpp>

namespace foliens::app {

/// What the mapping reads of an `ErreurApi`, with its display text.
[[nodiscard]] VueErreurApi vue_erreur_api(const api::ErreurApi& erreur);

[[nodiscard]] inline ErreurCommande erreur_commande_depuis_api(const api::ErreurApi& erreur) {
    return erreur_commande_depuis_api(vue_erreur_api(erreur));
}
[[nodiscard]] inline ErreurMembre erreur_membre_depuis_api(const api::ErreurApi& erreur) {
    return erreur_membre_depuis_api(vue_erreur_api(erreur));
}

}  // namespace foliens::app
