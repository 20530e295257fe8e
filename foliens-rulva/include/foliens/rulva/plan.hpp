#pragma once

// The plan of one synchronisation pass: a pure function of what the last pass
// recorded, what the cloud holds and what the local folder holds, giving the
// ordered actions the pass carries out. The only outside work is reading the
// local files whose fingerprint must be taken (through a reader the caller may
// replace). Also the records the planner shares with the scans and the pass.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <foliens/rulva/etat.hpp>
#include <foliens/rulva/lib.hpp>
#include <foliens/rulva/webdav.hpp>

namespace foliens::rulva {

/// The biggest local file a pass reads or sends (each is held whole in memory).
inline constexpr std::uint64_t taille_max_fichier_synchro = 1ull << 30;

/// What one pass works with.
struct ContexteSynchro {
    std::filesystem::path dossier;        ///< the local synchronised folder
    const ClientWebdav* client = nullptr; ///< the cloud folder; not used by the planner
    /// (fait, total): counted actions begun, counted actions planned.
    std::function<void(std::uint64_t, std::uint64_t)> progres;
    bool autoriser_suppressions = false;  ///< the user confirmed a large deletion
};

/// One file or folder of the local scan.
struct EntreeLocale {
    /// As spelled on disk, "/"-separated. In the walk's map: "" where it is
    /// its key (the name is already in NFC), so that each path is held once.
    std::string chemin;
    std::uint64_t taille = 0;
    std::int64_t modifie_ns = 0;
    bool dossier = false;
    friend bool operator==(const EntreeLocale&, const EntreeLocale&) = default;
};

/// Keyed by NFC path; the cloud listing's map leaves each entry's `chemin`
/// empty (its key is the path) and keeps no date.
using Distants = std::map<std::string, EntreeDistante>;
using Locaux = std::map<std::string, EntreeLocale>;      ///< keyed by nfc(chemin)
/// Local links the walk left out (NFC paths): a pass neither reads, writes nor
/// deletes anything at them or below them, on either side.
using Liens = std::set<std::string>;

struct Action {
    enum class Genre {
        Telecharger,
        Envoyer,
        Conflit,
        SupprimerLocal,
        SupprimerDistant,
        Oublier,
        CreerDossierLocal,
        CreerDossierDistant,
        NoterDossier,
        SupprimerDossierLocal,
        SupprimerDossierDistant,
        /// A local file or folder standing where the cloud holds the other
        /// kind, both changed: renamed to a conflict copy, so that the cloud's
        /// entry takes the name.
        Ecarter,
    };
    Genre genre = Genre::Oublier;
    std::string chemin;
    std::optional<std::string> etag;  ///< Envoyer only: the version the upload may replace
    friend bool operator==(const Action&, const Action&) = default;
};

/// "Telecharger", "Envoyer"… (test output and logs).
[[nodiscard]] std::string_view nom_genre(Action::Genre genre) noexcept;
/// Bookkeeping kinds (Oublier, NoterDossier) are not progress steps.
[[nodiscard]] bool est_compte(Action::Genre genre) noexcept;

/// The report of a pass.
struct Bilan {
    std::uint64_t deplaces = 0;
    std::uint64_t telecharges = 0;
    std::uint64_t envoyes = 0;
    std::uint64_t supprimes_locaux = 0;
    std::uint64_t supprimes_distants = 0;
    std::uint64_t dossiers_crees = 0;
    std::vector<std::string> conflits;
    std::vector<std::string> erreurs;
    friend bool operator==(const Bilan&, const Bilan&) = default;
};
[[nodiscard]] std::string ecrire_bilan(const Bilan& bilan);

/// Reads the whole content of a local file to fingerprint it.
using LecteurLocal = std::function<ResultatRulva<std::string>(const EntreeLocale&)>;

/// The plan: the ordered actions, and one line per file left alone because it
/// could not be read ("chemin : " and the error's text).
struct Plan {
    std::vector<Action> actions;
    std::vector<std::string> illisibles;
    /// Paths of the record or the cloud left alone at or below a local link:
    /// the record does not cover them, so the folder's tag must not stand for them.
    std::uint64_t sous_liens = 0;
};

/// The plan, or `SuppressionMassive` (11 deletions or more, more than a third
/// of the recorded files, without `autoriser_suppressions`). A file whose
/// fingerprint must be taken and cannot be read gets no action (never
/// deleted, sent or overwritten) and a line in `illisibles`; paths at or below
/// a link in `liens` get no action at all. `lire` null: the file at
/// `chemin_local(contexte.dossier, entree.chemin)`, never through a link.
[[nodiscard]] ResultatRulva<Plan> planifier_synchro(const ContexteSynchro& contexte, const Etat& etat,
                                                    const Distants& distants, const Locaux& locaux,
                                                    const LecteurLocal& lire = {}, const Liens& liens = {});

/// The folder and every plain segment of `chemin` ("." "..", drives and
/// backslashes left out): never outside the folder.
[[nodiscard]] std::filesystem::path chemin_local(const std::filesystem::path& dossier, std::string_view chemin);
/// The same, relative to the folder (for the confined file layer).
[[nodiscard]] std::filesystem::path relatif_local(std::string_view chemin);

/// Reads a whole regular file beneath the folder, refusing links (`Local`).
[[nodiscard]] ResultatRulva<std::string> lire_local(const std::filesystem::path& dossier, std::string_view chemin);

}  // namespace foliens::rulva
