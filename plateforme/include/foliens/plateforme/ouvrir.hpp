#pragma once

// Opening with the desktop's default application (GIO), never a shell command line.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace foliens::plateforme {

// Opens a file or folder with its default application. The error is a
// readable description of the failure.
[[nodiscard]] std::expected<void, std::string> ouvrir_chemin(const std::filesystem::path& chemin);

// Opens a link (http, https, mailto, …) with the default handler.
[[nodiscard]] std::expected<void, std::string> ouvrir_url(std::string_view url);

// Shows a file selected in its folder (FileManager1 over D-Bus); falls back to
// opening the parent folder.
[[nodiscard]] std::expected<void, std::string> montrer_dans_dossier(const std::filesystem::path& chemin);

}  // namespace foliens::plateforme
