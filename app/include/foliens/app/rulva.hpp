#pragma once

// The cloud connection on the application's side: the credentials loaded at
// start-up and read as copies, the account's local folder (the notebook root
// while a cloud is connected), and which cloud addresses are the union's own.
// The seams `ouvrir_coffre_rulva` (familles.hpp), `dossier_local_rulva` and
// `noter_deplacement` (notes.hpp) are defined in rulva.cpp.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <foliens/app/application.hpp>
#include <foliens/app/etats.hpp>
#include <foliens/rulva/lib.hpp>

namespace foliens::app {

/// The default cloud address: FOLIENS_RULVA (given here as `variable`, nullopt
/// when unset) when it is an https URL or an http URL of a loopback host, else
/// the built-in one, silently.
[[nodiscard]] std::string adresse_rulva_du(std::optional<std::string_view> variable);
/// The same with this process's FOLIENS_RULVA.
[[nodiscard]] std::string adresse_rulva_defaut();
/// The host part of an address: after the first "://" up to the next "/"
/// (a port included), the whole text without "://".
[[nodiscard]] std::string hote_de_l_adresse(std::string_view adresse);

/// A copy of the connected account's credentials, if any.
[[nodiscard]] std::optional<rulva::Identifiants> identifiants_rulva(const Etat& etat);

/// The account part of a folder name: letters, digits, "-", "_", ".", "@"
/// kept, every other character one "_"; never "", "." or "..".
[[nodiscard]] std::string nom_sur_compte(std::string_view compte);
/// <data>/rulva/<nom_sur_compte(compte)>, never outside <data>/rulva; not created.
[[nodiscard]] std::expected<std::filesystem::path, std::string> dossier_rulva(const Application& app,
                                                                              std::string_view compte);
/// Whether a conflict copy lies somewhere below (links never followed).
[[nodiscard]] bool chercher_copies_conflit(const std::filesystem::path& dossier);
/// An https address of the union's domain (or one of its sub-domains), or an
/// address with exactly the scheme, host and port of an admitted FOLIENS_RULVA.
[[nodiscard]] bool hote_admis(std::string_view adresse);

}  // namespace foliens::app
