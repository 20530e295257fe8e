#pragma once

// The synchronised union data: six kinds of objects pulled from the server's
// change feed, kept in the folder "synchro" of the union-data cache, one file
// per kind plus the progress record "avancement.json"; the merge of one page
// of the feed, the erase, and the background task that pulls the feed.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <foliens/api/erreurs.hpp>
#include <foliens/app/application.hpp>
#include <foliens/app/etats.hpp>
#include <foliens/commun/horloge.hpp>

namespace foliens::app {

/// The six kinds, in the order of the feed's query and of a full reload.
inline constexpr std::array<std::string_view, 6> GENRES = {"griefs",  "echeances",  "seances",
                                                           "taches",  "captations", "audiences"};

/// The kind equal to the text (exact, case-sensitive), or none.
[[nodiscard]] std::optional<std::string_view> genre_synchro(std::string_view texte);

/// The progress record: where the feed resumes, when the last page and the
/// last visibility check were merged (ms since 1970).
struct Avancement {
    std::optional<std::string> curseur;
    std::optional<std::uint64_t> quand_ms;
    std::optional<std::uint64_t> visibles_ms;

    friend bool operator==(const Avancement&, const Avancement&) = default;
};

/// "syndicat/synchro" of the cache folder, or none when it cannot be resolved.
[[nodiscard]] std::optional<std::filesystem::path> dossier_synchro(Application& app);

/// A kind's objects as an object id → object (ascending ids); the empty object
/// for a missing, unreadable or malformed file.
[[nodiscard]] nlohmann::json lire_cache_synchro(const std::filesystem::path& dossier, std::string_view genre);
/// The number of objects in a kind's file, without building them; 0 as above.
[[nodiscard]] std::size_t compter_cache_synchro(const std::filesystem::path& dossier, std::string_view genre);
/// The progress record; all absent for a missing or malformed file.
[[nodiscard]] Avancement lire_avancement(const std::filesystem::path& dossier);
/// The kind file's bytes: the objects by ascending id, no white space.
[[nodiscard]] std::string texte_genre(const nlohmann::json& objets);

/// Replaces a file of the folder atomically (creating the folders, 0700/0600);
/// the error is the file-system error's text.
[[nodiscard]] std::expected<void, std::string> ecrire_fichier_synchro(const std::filesystem::path& chemin,
                                                                     std::string_view octets);
[[nodiscard]] std::expected<void, std::string> ecrire_avancement(const std::filesystem::path& dossier,
                                                                const Avancement& avancement);

/// The pages of one pass folded in memory, then written once: each kind file
/// the pass changed, then the progress record with the last page's cursor (so
/// the saved cursor never runs ahead of the data it covers). A kind file is
/// read the first time a page removes from it, and never again in the pass;
/// the new objects of a kind not read are kept as the text they are written
/// with (serialised once, as they arrive, nothing copied) and appended to the
/// file this process last wrote, or make the whole file after a full page, so
/// that a first load of many passes stays linear.
class FusionPasse {
public:
    explicit FusionPasse(std::filesystem::path dossier) : dossier_(std::move(dossier)) {}

    /// Folds one page (`complete`: the request carried no cursor; `quand_ms`:
    /// the page's time); answers the kinds it changed, in ascending order.
    std::vector<std::string> ajouter(const nlohmann::json& reponse, bool complete, std::uint64_t quand_ms);
    /// Whether a page is folded and not yet written.
    [[nodiscard]] bool en_attente() const { return en_attente_; }
    /// Writes the changed kinds (ascending), then the progress record; the
    /// first failure stops, leaving the saved cursor where it was. The
    /// working set stays as it is, so later pages fold onto it.
    [[nodiscard]] std::expected<void, std::string> ecrire();

    /// New objects of a kind not read, as written in its file: each member
    /// ("id":{...}) in the text of its page, after a comma unless it is the
    /// kind's first, placed by id; a later object of the same id takes the
    /// place (the former text stays, unused). While each id came after the
    /// ones before it, the texts in turn are the members by ascending id.
    struct Nouveaux {
        struct Place {
            std::size_t texte = 0;                       // its page's text
            std::size_t debut = 0, valeur = 0, fin = 0;  // the member, its value, its end in it
        };
        std::vector<std::string> textes;
        std::map<std::string, Place, std::less<>> places;
        bool en_ordre = true;
    };

private:
    nlohmann::json& charger(std::string_view genre);

    std::filesystem::path dossier_;
    std::map<std::string, nlohmann::json, std::less<>> charges_;
    std::map<std::string, Nouveaux, std::less<>> nouveaux_;
    // Kinds a full page emptied and not read since: their file is what
    // `nouveaux_` holds, whatever it held before.
    std::set<std::string, std::less<>> vides_;
    std::set<std::string, std::less<>> a_ecrire_;
    std::optional<Avancement> avancement_;
    bool en_attente_ = false;
};

/// Folds one page of the change feed into the kind files and the progress
/// record at once (a pass of one page). Answers the changed kinds in
/// ascending order, or the text of the first file-system failure.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> fusionner_changements(
    const std::filesystem::path& dossier, const nlohmann::json& reponse, bool complete, std::uint64_t quand_ms);

/// The feed's request path under "api/v1/app/".
[[nodiscard]] std::string requete_changements(const std::optional<std::string>& curseur, bool visibles);

/// Raises the generation and deletes the synchronised data (under the
/// generation lock), then clears the last error. Never fails.
void effacer_cache_synchro(Application& app);

/// The endless task with its clock; returns only when `arret` is requested
/// (tests). `tache_synchro` (familles.hpp) runs it on the current clock.
void executer_tache_synchro(Application& app, std::shared_ptr<commun::Horloge> horloge, std::stop_token arret);

/// How a pass ended, for the schedule: the next wait after `precedente`.
[[nodiscard]] commun::Duree attente_suivante(const std::optional<api::ErreurApi>& issue, commun::Duree precedente);

}  // namespace foliens::app
