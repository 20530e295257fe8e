#pragma once

// The notebook root kept in `Etat`.

#include <expected>
#include <filesystem>
#include <string>

#include <foliens/app/application.hpp>
#include <foliens/app/etats.hpp>

namespace foliens::app {

/// The root every notebook operation works on, copied out of its lock;
/// "Aucun dossier de foliens choisi." when none is set.
[[nodiscard]] std::expected<std::filesystem::path, std::string> racine_choisie(const Etat& etat);

/// Allows the folder (and everything below it) to the asset scheme, then makes
/// it the root. When the folder cannot be allowed the root is unchanged and the
/// platform's text is answered. Checks nothing else and normalises nothing.
[[nodiscard]] std::expected<void, std::string> fixer_racine(Application& app, Etat& etat,
                                                            std::filesystem::path dossier);

/// Makes the root absent (cloud disconnection, revoked device).
void oublier_racine(Etat& etat);

/// The journal family's recorder of one intention "piece" {chemin, note, id}.
std::expected<void, std::string> noter_annonce_piece(Etat& etat, std::string chemin, std::string note, std::string id);

/// Records the journal intention for a new attachment: `chemin` the attachment's
/// path and `note` the page's path (both relative to the root), with a new
/// UUID v4; the recorder's failure text.
[[nodiscard]] std::expected<void, std::string> journaliser_piece(Etat& etat, std::string chemin_piece,
                                                                 std::string note);

}  // namespace foliens::app
