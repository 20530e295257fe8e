#pragma once

// The embedded page: every file of the built interface, compiled into the
// executable at build time. Nothing of it is read from disk at run time.

#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace foliens::plateforme {

enum class Compression { Aucune, Brotli };

struct Actif {
    std::string_view chemin;  // absolute, "/index.html"
    std::string_view type;    // MIME type sent with it
    std::span<const unsigned char> octets;  // as stored
    Compression compression = Compression::Aucune;
    std::size_t taille = 0;  // of the file itself
};

struct TableActifs {
    std::span<const Actif> fichiers;                  // sorted by `chemin`
    std::span<const std::string_view> empreintes_scripts;  // "'sha256-…'" of every script
};

// The table generated from the built interface (defined by the generated code).
TableActifs actifs_integres();

// Finds a file of the table. A miss is retried with ".html" appended, then
// "/index.html", and last the page document itself, so that every address of
// the page's origin lands on the interface. Null when even that misses.
[[nodiscard]] const Actif* chercher_actif(const TableActifs& table, std::string_view chemin);

// The file's own bytes (stored bytes decompressed).
[[nodiscard]] std::expected<std::string, std::string> contenu_actif(const Actif& actif);

// True for a page document, which carries the content-security policy.
[[nodiscard]] bool est_document(const Actif& actif);

}  // namespace foliens::plateforme
