#pragma once

// Showing a local file or folder outside the application: folders and files
// of the common document, image, audio and video types open with their
// default application; every other file (executables, scripts…) is only shown
// selected in its folder.

#include <array>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <foliens/app/application.hpp>

namespace foliens::app {

/// The openable extensions, compared in lower case.
inline constexpr std::array<std::string_view, 44> EXTENSIONS_OUVRABLES = {
    "pdf", "txt",  "md",   "csv",  "rtf",  "doc",  "docx", "dotx", "odt", "xls", "xlsx",
    "ods", "ppt",  "pptx", "ppsx", "odp",  "ics",  "vcf",  "eml",  "png", "jpg", "jpeg",
    "gif", "webp", "bmp",  "heic", "heif", "tif",  "tiff", "mp3",  "m4a", "aac", "wav",
    "ogg", "oga",  "opus", "flac", "weba", "mp4",  "m4v",  "mov",  "webm", "mkv", "avi",
};

/// True when the file must only be shown in its folder.
[[nodiscard]] bool hors_liste_ouvrable(const std::filesystem::path& chemin);

/// An existing folder opens in the file manager; an openable file opens with
/// its default application; anything else is shown selected in its folder.
/// The opener's failure text; nothing is retried.
[[nodiscard]] std::expected<void, std::string> ouvrir_chemin(Application& app, const std::filesystem::path& chemin);

}  // namespace foliens::app
