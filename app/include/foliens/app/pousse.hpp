#pragma once

// Push registration on the application's side: the folder "pousse" of the
// data folder, where the device's push layer leaves "jeton" (the push
// token), "cle.pem" (the device's public key) and "cible" (a pending
// notification target), and where "inscription.json" keeps the last
// registration so that an unchanged one is not sent again. Linux has no push
// layer yet: while "jeton" and "cle.pem" are absent nothing is registered.
//
// The commands `pousse_inscrire` and `pousse_cible` are registered by
// `enregistrer_commandes_pousse`; the cloud disconnection and the device wipe
// call `desinscrire_pousse_au_depart` (familles.hpp).

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <foliens/app/application.hpp>
#include <foliens/app/commandes.hpp>
#include <foliens/app/etats.hpp>
#include <foliens/rulva/lib.hpp>
#include <foliens/rulva/pousse.hpp>

namespace foliens::app {

/// The push relay of this build: https, the host of the built-in union
/// server, "/pousse". It never follows FOLIENS_SERVEUR.
[[nodiscard]] std::string adresse_relais_pousse();

/// <data>/pousse, or none when the data folder is unknown. Never created here.
[[nodiscard]] std::optional<std::filesystem::path> dossier_pousse(const Application& app);
/// A file of "pousse" as trimmed UTF-8 text; none when missing, unreadable,
/// not a regular file, too large, not UTF-8 or blank.
[[nodiscard]] std::optional<std::string> lire_fichier_pousse(const Application& app, std::string_view nom);
/// The kept registration; none when absent or not a complete record.
[[nodiscard]] std::optional<rulva::Inscription> lire_inscription(const Application& app);

/// The rejection of the push commands: the chat error form {genre, message}.
struct ErreurPousse {
    std::string genre;  // "non_connecte", "hors_ligne", "refuse", "autre"
    std::string message;
    friend bool operator==(const ErreurPousse&, const ErreurPousse&) = default;
};
template <> struct FormeRejet<ErreurPousse> {
    static Rejet de(const ErreurPousse& erreur) { return rejet_talk(erreur.genre, erreur.message); }
};

/// The offline text of the push commands.
inline constexpr std::string_view texte_pousse_hors_ligne = "La messagerie ne répond pas : vous êtes hors ligne.";
/// How a cloud error of the registration reaches the interface.
[[nodiscard]] ErreurPousse erreur_pousse_depuis_rulva(const rulva::ErreurRulva& erreur);

/// The work of `pousse_inscrire` with a given relay address (the command
/// gives `adresse_relais_pousse()`): true when registered, now or already;
/// false when there is nothing to register or the relay does not answer.
[[nodiscard]] std::expected<bool, ErreurPousse> inscrire_appareil(Application& app, const Etat& etat,
                                                                  std::string_view relais);

/// The pending notification target, taken (the file is removed once read).
[[nodiscard]] std::optional<std::string> prendre_cible_pousse(const Application& app);

}  // namespace foliens::app
