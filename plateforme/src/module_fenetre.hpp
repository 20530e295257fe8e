#pragma once

// The window "main" lives in a library of its own, the only one that links
// GTK and WebKitGTK (and, through the web engine, GStreamer). Each program of
// this layer carries the library's bytes and loads them only when it opens
// its window, so that the loopback server maps none of those libraries. Being
// carried inside the program, the window always comes from the same build as
// the program, and the update package stays the executable alone.
//
// Program and library meet here only: the library's one exported function
// answers a table of functions, and it reaches the shell through
// ServicesFenetre's virtual members, never by a symbol of the program.

#include <expected>
#include <memory>
#include <string>

#include <gio/gio.h>

#include "coquille.hpp"

namespace foliens::plateforme::interne {

struct ModuleFenetre {
    // GTK's start on the display; false when no display can be reached.
    bool (*initialiser)();
    // The single-instance application (the toolkit's, which handles the
    // command line).
    GApplication* (*creer_application)(const char* identifiant);
    // The window "main" of the shell's configuration.
    std::unique_ptr<Fenetre> (*creer_fenetre)(ServicesFenetre& services, GApplication* application);
};

// The name of the library's exported function, which answers its table.
inline constexpr const char* entree_module_fenetre = "foliens_module_fenetre";
using EntreeModuleFenetre = const ModuleFenetre* (*)();

// Loads the window's library on first use; answers its table, or why it
// cannot be loaded.
std::expected<const ModuleFenetre*, std::string> charger_module_fenetre();

}  // namespace foliens::plateforme::interne
