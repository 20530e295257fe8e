#pragma once

// The device identity kept in "appareil.json", its registration with the
// union server, and the current-account file "usager". Both files live
// directly in the application's data folder (an empty path: none).

#include "foliens/api/client.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace foliens::api {

// The value the union server expects in device records.
inline constexpr std::string_view PLATEFORME_APPAREIL = "windows";

struct Fiche {
    std::string id;
    bool enregistre = false;
    std::optional<std::string> compte;
    std::optional<std::string> jeton_push;

    bool operator==(const Fiche&) const = default;
};
[[nodiscard]] std::string ecrire_fiche(const Fiche& fiche);
[[nodiscard]] std::expected<Fiche, std::string> lire_fiche(std::string_view texte);

struct AppareilDeclare {
    std::string id, nom, plateforme;
};
[[nodiscard]] nlohmann::json json_appareil(const AppareilDeclare& appareil);

[[nodiscard]] std::filesystem::path chemin_appareil(const std::filesystem::path& donnees);
[[nodiscard]] std::filesystem::path chemin_usager(const std::filesystem::path& donnees);

// Reads the device file; a missing or unreadable one is replaced by a new
// identity (a transient read error draws one for this run without touching
// the file). A newly drawn id is set in `client` when one is given.
[[nodiscard]] Fiche lire_appareil(const std::filesystem::path& donnees, const ClientApi* client = nullptr);
// Atomic write under a process-wide lock; failures are the caller's to ignore.
[[nodiscard]] bool ecrire_appareil(const std::filesystem::path& donnees, const Fiche& fiche);
void charger_appareil(const std::filesystem::path& donnees, const ClientApi& client);
std::string nouvel_identifiant_appareil(const std::filesystem::path& donnees, const ClientApi& client);
void marquer_appareil(const std::filesystem::path& donnees, const std::string& identifiant);
[[nodiscard]] AppareilDeclare fiche_appareil(const std::filesystem::path& donnees, const ClientApi& client);
[[nodiscard]] std::string nom_appareil();

// Registers the device for an account key, with one new identity on ID_PRIS.
[[nodiscard]] Resultat<void> inscrire_appareil(const std::filesystem::path& donnees, const ClientApi& client,
                                               const std::string& cle_compte);

[[nodiscard]] std::optional<std::string> lire_fichier_usager(const std::filesystem::path& donnees);
// Writes only when the content changes.
bool ecrire_fichier_usager(const std::filesystem::path& donnees, const std::string& texte);
void supprimer_fichier_usager(const std::filesystem::path& donnees);

}  // namespace foliens::api
