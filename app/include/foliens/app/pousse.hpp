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
#include <foliens/app/talk.hpp>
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

/// The work of `pousse_inscrire` with a given relay address (the command
/// gives `adresse_relais_pousse()`): true when registered, now or already;
/// false when there is nothing to register or the relay does not answer. It
/// fails with the chat error, a cloud error mapped as the chat commands map it.
[[nodiscard]] std::expected<bool, ErreurTalk> inscrire_appareil(Application& app, const Etat& etat,
                                                                std::string_view relais);

/// The pending notification target, taken (the file is removed once read).
[[nodiscard]] std::optional<std::string> prendre_cible_pousse(const Application& app);

}  // namespace foliens::app
