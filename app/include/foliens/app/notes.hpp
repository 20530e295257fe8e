#pragma once

// The notebook, page, tree, root and structure commands, and the bookkeeping
// they share. The commands register through `enregistrer_commandes_notes` and
// `enregistrer_commandes_structure` (familles.hpp).

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <foliens/app/application.hpp>
#include <foliens/app/etats.hpp>
#include <foliens/format/arbre.hpp>
#include <foliens/format/operations.hpp>
#include <foliens/journal/journal.hpp>

namespace foliens::app {

// Seams of the cloud family (defined in app/src/rulva/).

/// The connected cloud account's local mirror folder, made the root; none
/// without stored cloud credentials; a text on failure.
std::expected<std::optional<std::filesystem::path>, std::string> dossier_local_rulva(Application& app, Etat& etat);
/// Records in the cloud folder's move journal that `ancien` now lies at `nouveau`.
std::expected<void, std::string> noter_deplacement(const std::filesystem::path& racine, std::string_view ancien,
                                                   std::string_view nouveau);

/// The settings' cloud folder of the notebooks ("Mon espace/Foliens" when absent).
[[nodiscard]] std::string racine_distante(const Application& app);

/// The server identity of a local folder: from the notebook's index, else
/// from a creation still waiting in the journal.
struct ObjetDossier {
    std::string id;
    std::string objet;  ///< "folien", "groupe" or "section"
};
[[nodiscard]] std::optional<ObjetDossier> objet_du_dossier(Application& app, Etat& etat,
                                                           const std::filesystem::path& racine,
                                                           std::string_view chemin);

/// Cloud moves and page intentions after a move or rename, recorded with the
/// folders' own intentions `dossiers` (first) in one save of the journal.
[[nodiscard]] std::expected<void, std::string> noter_dossier_modifie(Etat& etat, const std::filesystem::path& racine,
                                                                     const format::Changement& changement,
                                                                     std::vector<journal::Intention> dossiers = {});

/// Puts the groups and sections that the server index knows first, in the
/// server's order, the folder's own section always first.
void marquer_connus(Application& app, const std::filesystem::path& racine, format::FolienLocal& arbre);

/// {"chemin":…,"deplacements":[[ancien,nouveau],…]}
[[nodiscard]] std::string json_changement(const format::Changement& changement);

}  // namespace foliens::app
