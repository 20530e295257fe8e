#pragma once

// Helpers shared by the notebook command files.

#include <foliens/app/commandes.hpp>
#include <foliens/app/racine.hpp>
#include <foliens/commun/essayer.hpp>
#include <foliens/format/chemins.hpp>

namespace foliens::app {

/// A store error as the notebook family's text rejection.
template <> struct FormeRejet<format::ErreurFolien> {
    static Rejet de(const format::ErreurFolien& erreur) { return rejet_texte(format::afficher(erreur)); }
};

}  // namespace foliens::app

namespace foliens::app::notes {

template <class T>
[[nodiscard]] std::expected<T, Rejet> par_magasin(format::Resultat<T> resultat) {
    return par_rejet(std::move(resultat));
}

/// A path argument checked once, here, in the one form every rule compares
/// (refused: the store's text); the store's operations take it as it is.
[[nodiscard]] inline std::expected<format::CheminMagasin, Rejet> canonique(std::string_view chemin) {
    return par_magasin(format::CheminMagasin::lire(chemin));
}

/// The notebook root, or the text rejection of `racine_choisie`.
[[nodiscard]] inline std::expected<std::filesystem::path, Rejet> racine(const Etat& etat) {
    return par_texte(racine_choisie(etat));
}

}  // namespace foliens::app::notes
