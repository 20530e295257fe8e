#pragma once

// A picture of what the window shows, for tests and bug reports.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include <foliens/plateforme/application.hpp>

namespace foliens::plateforme {

// Writes the visible part of the page of the window "main" as a PNG file;
// `fin` is called on the main loop.
void capturer_fenetre(Hote& hote, const std::filesystem::path& png,
                      std::function<void(std::expected<void, std::string>)> fin);

}  // namespace foliens::plateforme
