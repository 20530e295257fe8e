#pragma once

// Byte ranges of the files the page loads (an audio player seeks with them):
// the request's "Range" header read against the file's size, and the bounded
// read of the chosen bytes. Both transports (the window's file scheme and the
// loopback server) answer by these rules.

#include <foliens/commun/fichiers.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace foliens::plateforme {

// Bytes `debut` to `fin`, both included.
struct Plage {
    std::uint64_t debut = 0;
    std::uint64_t fin = 0;

    [[nodiscard]] std::uint64_t longueur() const { return fin - debut + 1; }
    bool operator==(const Plage&) const = default;
};

enum class GenrePlage {
    Entier,      // 200, the whole file
    Partielle,   // 206 with Content-Range
    HorsLimites, // 416 with "bytes */SIZE"
};

struct DemandePlage {
    GenrePlage genre = GenrePlage::Entier;
    Plage plage{};
    bool operator==(const DemandePlage&) const = default;
};

// What a "Range" header asks of a file of `taille` bytes. No header: the whole
// file. "bytes=A-B", "bytes=A-" and "bytes=-N" give that range, its end cut at
// the file's end. Several ranges give the first one alone (one part, never a
// multipart body: a player asks one range at a time). A range starting at or
// past the end, a suffix of zero bytes, any range of an empty file, and a
// header that is not a well-formed bytes range set are refused (416): the
// loopback server's HTTP library refuses an ill-formed header before any
// handler runs, and the window answers the same way.
[[nodiscard]] DemandePlage lire_plage(std::string_view entete, std::uint64_t taille);

// "bytes A-B/SIZE".
[[nodiscard]] std::string content_range(Plage plage, std::uint64_t taille);
// "bytes */SIZE", for a 416.
[[nodiscard]] std::string content_range_hors_limites(std::uint64_t taille);

// A regular file opened for reading, a last link not followed; closed with
// the object.
class FichierLu {
public:
    // Refuses anything but a regular file (checked on the opened file, so a
    // file swapped after the scope's check is not read).
    [[nodiscard]] static std::expected<FichierLu, std::string> ouvrir(const std::filesystem::path& chemin);

    [[nodiscard]] std::uint64_t taille() const { return fichier_.taille(); }
    [[nodiscard]] int descripteur() const { return fichier_.descripteur(); }

    // At most `longueur` bytes from `debut` (fewer at the file's end); no byte
    // outside that window is read. An error text when the read fails.
    [[nodiscard]] std::expected<std::string, std::string> lire(std::uint64_t debut, std::uint64_t longueur) const;

private:
    explicit FichierLu(commun::FichierOrdinaire fichier) : fichier_(std::move(fichier)) {}
    commun::FichierOrdinaire fichier_;
};

}  // namespace foliens::plateforme
