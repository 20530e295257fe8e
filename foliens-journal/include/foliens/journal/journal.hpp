#pragma once

// The pending-changes journal of one notebook root: one entry per change still
// to publish to the union server, kept in ".foliens/journal.json" under the root.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace foliens::journal {

// The seven kinds of intention. Paths are relative to the notebook root, "/"
// between components, the notebook folder first; ids are canonical UUID texts.
struct IntentionPage {
    std::string chemin;
    bool operator==(const IntentionPage&) const = default;
};
struct IntentionPiece {
    std::string chemin;  ///< the attachment file
    std::string note;    ///< the page it belongs to
    std::string id;
    bool operator==(const IntentionPiece&) const = default;
};
struct IntentionSuppressionPage {
    std::string id;
    std::string chemin;
    bool operator==(const IntentionSuppressionPage&) const = default;
};
struct IntentionFolien {
    std::string chemin;
    std::string id;
    bool operator==(const IntentionFolien&) const = default;
};
struct IntentionGroupe {
    std::string chemin;
    std::string id;
    bool operator==(const IntentionGroupe&) const = default;
};
struct IntentionSection {
    std::string chemin;
    std::string id;
    bool operator==(const IntentionSection&) const = default;
};
struct IntentionSuppressionDossier {
    std::string objet;  ///< "groupes" or "sections"
    std::string id;
    std::string chemin;
    bool operator==(const IntentionSuppressionDossier&) const = default;
};

using Intention = std::variant<IntentionPage, IntentionPiece, IntentionSuppressionPage, IntentionFolien,
                               IntentionGroupe, IntentionSection, IntentionSuppressionDossier>;

/// The "genre" text of an intention ("page", "piece", "suppression_page", …).
[[nodiscard]] std::string_view genre_intention(const Intention& intention) noexcept;
/// The `chemin` of any intention.
[[nodiscard]] const std::string& chemin_intention(const Intention& intention) noexcept;
/// The journal key: "page:" + chemin, …, "suppression:" + id.
[[nodiscard]] std::string cle_intention(const Intention& intention);

struct Entree {
    std::string cle;
    Intention intention;
    std::uint32_t essais = 0;
    std::uint64_t prochain = 0;  ///< seconds since 1970; 0: due at once
    std::optional<std::string> erreur;
    bool bloquee = false;
    std::uint64_t version = 0;
    bool operator==(const Entree&) const = default;
};

class Journal {
public:
    std::filesystem::path chemin;  ///< <root>/.foliens/journal.json
    std::vector<Entree> entrees;
    /// The highest stamp this journal ever gave or held: stamps only grow, so an
    /// entry recorded again can never carry the stamp of an earlier copy.
    std::uint64_t derniere_version = 0;
    /// Set when the file on disk could not be read and could not be set aside:
    /// saving would overwrite entries that the file still holds, so it is refused.
    std::optional<std::string> fichier_protege;

    bool operator==(const Journal&) const = default;
};

/// The journal file of a root.
[[nodiscard]] std::filesystem::path chemin_journal(const std::filesystem::path& racine);
/// The root a journal belongs to.
[[nodiscard]] std::filesystem::path racine_du_journal(const Journal& journal);

/// Loads the journal of a root; never fails. An absent file gives an empty
/// journal. A file that exists but cannot be read or parsed is renamed to
/// "journal.illisible.json" (or a numbered free name) so that the next save
/// cannot overwrite the entries it holds.
[[nodiscard]] Journal charger_journal(const std::filesystem::path& racine);
/// Writes the journal atomically (unique temporary sibling, flushed, renamed);
/// the failure is the system's error text.
[[nodiscard]] std::expected<void, std::string> enregistrer_journal(Journal& journal);

/// The file's JSON form of the entries, and its strict reader.
[[nodiscard]] std::string ecrire_entrees(const std::vector<Entree>& entrees);
[[nodiscard]] std::expected<std::vector<Entree>, std::string> lire_entrees(std::string_view texte);

// Operations on a journal in memory (none touches the disk, none fails).

/// Records an intention: cancels what a deletion makes moot, then replaces the
/// entry of its key in place or appends a new one, with a new stamp.
void noter_intention(Journal& journal, Intention intention);
/// Records several intentions in order, exactly as one noter_intention per
/// intention would, in time linear in the journal and the list.
void noter_intentions(Journal& journal, std::vector<Intention> intentions);
/// Puts prerequisite intentions directly before the anchor's entry; answers
/// how many were inserted or moved.
std::uint64_t inserer_avant(Journal& journal, std::string_view ancre, std::vector<Intention> intentions);
void reporter_entree(Journal& journal, std::string_view cle, std::string message);
void bloquer_entree(Journal& journal, std::string_view cle, std::string message);
void retirer_entree(Journal& journal, std::string_view cle);
/// The keys of the due entries, in journal order.
[[nodiscard]] std::vector<std::string> cles_dues(const Journal& journal);
[[nodiscard]] std::uint64_t compter_en_attente(const Journal& journal);
[[nodiscard]] std::vector<std::pair<std::string, std::string>> lister_bloquees(const Journal& journal);
[[nodiscard]] const Intention* intention_par_cle(const Journal& journal, std::string_view cle);
/// Brings a send pass's outcome (`apres`, worked from the copy `avant`) back
/// into the live journal without losing what was recorded meanwhile.
void fusionner_journal(Journal& vivant, const std::vector<Entree>& avant, const std::vector<Entree>& apres);

/// The delay after the n-th postponement in a row, in seconds.
[[nodiscard]] std::uint64_t delai_report(std::uint32_t essais) noexcept;

/// The announcement state answered to the interface.
struct EtatAnnonces {
    std::uint64_t en_attente = 0;
    std::vector<std::pair<std::string, std::string>> bloquees;
    bool operator==(const EtatAnnonces&) const = default;
};
[[nodiscard]] EtatAnnonces etat_annonces(const Journal& journal);
/// {"en_attente":N,"bloquees":[["chemin","erreur"],…]}
[[nodiscard]] std::string json_etat_annonces(const EtatAnnonces& etat);

}  // namespace foliens::journal
