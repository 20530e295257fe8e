#pragma once

// Finds a notebooks folder that the desktop cloud client already keeps in step,
// by reading (never writing) that client's configuration file
// "$XDG_CONFIG_HOME/Nextcloud/nextcloud.cfg".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace foliens::format {

/// One folder the desktop client keeps in step.
struct DossierClient {
    std::string compte;
    std::optional<std::string> serveur;
    std::string local;
    std::string distant;
    bool fichiers_virtuels = false;
    bool operator==(const DossierClient&) const = default;
};

/// The notebooks folder proposed from one synchronised folder.
struct CopieDetectee {
    std::string racine;
    DossierClient dossier;
    bool operator==(const CopieDetectee&) const = default;
};

/// The synchronised folders of the configuration text, in (account, kind, number) order.
[[nodiscard]] std::vector<DossierClient> analyser_configuration(std::string_view texte);
/// The folder holding "/<espace>/Foliens" most closely, or none.
[[nodiscard]] std::optional<CopieDetectee> choisir_dossier(const std::vector<DossierClient>& dossiers,
                                                           std::string_view espace);
/// Reads the client's configuration; none on any problem, or when the chosen
/// folder does not exist.
[[nodiscard]] std::optional<CopieDetectee> dossiers_synchronises(std::string_view espace);

/// The JSON form of a found copy, or "null".
[[nodiscard]] std::string json_copie_detectee(const std::optional<CopieDetectee>& copie);

}  // namespace foliens::format
