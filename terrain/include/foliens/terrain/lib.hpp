#pragma once

// The plugin "terrain": the device functions of field work (scanning a paper
// document, recording a meeting's audio). Its records, its error and the
// operations behind its six commands. The desktop build answers an idle
// recorder and refuses the rest (desktop.cpp).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <system_error>

namespace foliens::terrain {

/// The recorder status; written compact, keys in this order.
struct EtatEnregistrement {
    bool actif = false;    // a recording runs (also while paused)
    bool enPause = false;  // the running recording is paused
    std::optional<std::string> chemin;  // full path of the audio file being written
    std::uint64_t dureeMs = 0;          // recorded time
    std::optional<std::string> erreur;  // a recorder error to show
};

/// The answer of `enregistrement_demarrer`.
struct CheminEnregistrement {
    std::string chemin;
};

/// The plugin's error.
struct ErreurTerrain {
    enum class Genre { Io, NonOffert };
    Genre genre = Genre::NonOffert;
    std::error_code io;  // Io: the file-system error

    static ErreurTerrain non_offert() { return {}; }
};

inline constexpr std::string_view TEXTE_NON_OFFERT = "Offert sur le téléphone seulement pour l'instant.";

/// The display text: the system's text for Io, the fixed text for NonOffert.
[[nodiscard]] std::string afficher(const ErreurTerrain& erreur);
/// The diagnostic form: the variant's name.
[[nodiscard]] std::string_view diagnostic(const ErreurTerrain& erreur);

[[nodiscard]] std::string ecrire_json(const EtatEnregistrement& etat);
[[nodiscard]] std::string ecrire_json(const CheminEnregistrement& chemin);

template <class T>
using ResultatTerrain = std::expected<T, ErreurTerrain>;

/// The plugin's state: one per process. The status operation may be called
/// from any thread and never waits on anything.
class Terrain {
public:
    virtual ~Terrain() = default;
    /// A scanned document as its JSON text ({chemin, pages, taille} and more).
    [[nodiscard]] virtual ResultatTerrain<std::string> numeriser();
    [[nodiscard]] virtual ResultatTerrain<CheminEnregistrement> enregistrement_demarrer(const std::string& nom);
    [[nodiscard]] virtual ResultatTerrain<EtatEnregistrement> enregistrement_pause();
    [[nodiscard]] virtual ResultatTerrain<EtatEnregistrement> enregistrement_reprise();
    [[nodiscard]] virtual ResultatTerrain<EtatEnregistrement> enregistrement_etat() const;
    /// The stopped recording as its JSON text ({chemin, dureeMs} and more).
    [[nodiscard]] virtual ResultatTerrain<std::string> enregistrement_arreter();
};

/// The process's plugin state (the desktop build's).
[[nodiscard]] Terrain& terrain_du_processus();

}  // namespace foliens::terrain
