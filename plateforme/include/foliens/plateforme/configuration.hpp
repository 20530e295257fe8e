#pragma once

// The compiled-in configuration: identity, the window "main", the
// content-security policies and the embedded files. Built once before the
// window exists; nothing of it comes from disk, and from the environment only
// the test signalling origin below.

#include <expected>
#include <optional>
#include <string>

#include <foliens/plateforme/actifs.hpp>

namespace foliens::plateforme {

// Scheme names of the window: the page (and the raw-body command path
// "/ipc/NAME" on the same origin) and the asset scheme of local files.
inline constexpr std::string_view schema_page = "foliens";
inline constexpr std::string_view hote_page = "app";
inline constexpr std::string_view origine_page = "foliens://app";
inline constexpr std::string_view schema_fichiers = "foliens-fichier";

struct ConfigurationFenetre {
    std::string etiquette = "main";
    std::string titre = "Quorvane";
    int largeur = 1280;
    int hauteur = 820;
    int largeur_minimale = 760;
    int hauteur_minimale = 480;
};

struct Configuration {
    std::string nom_produit = "Quorvane";
    ConfigurationFenetre fenetre;
    std::string politique_fenetre;  // sent with the page documents of the window
    std::string politique_serveur;  // the same policy for the loopback server's origin
    TableActifs actifs;
};

// The test seam FOLIENS_SIGNALISATION (given here as `variable`): a "ws:" or
// "wss:" origin of a loopback host, as a test signalling peer has, answered
// as its origin; anything else (another host, a path, credentials) is ignored.
[[nodiscard]] std::optional<std::string> origine_signalisation_essai(std::optional<std::string_view> variable);

// Builds the record from the asset table (with this process's
// FOLIENS_SIGNALISATION admitted to both policies' connect-src); fails when the table holds no page
// document.
[[nodiscard]] std::expected<Configuration, std::string> construire_configuration(const TableActifs& actifs);

}  // namespace foliens::plateforme
