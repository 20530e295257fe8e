#pragma once

// Compiled regular expressions on ICU (never std::regex).
//
// Syntax is ICU's (Perl-like): inline flags such as (?s) (?i) (?m), Unicode
// classes \p{L}, \w and \b on Unicode letters and digits, named groups (?<nom>…).
// Subjects are UTF-8; positions are byte offsets into the subject.
// A Motif is compiled once and may be used from several threads at once.

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace foliens::commun {

/// Compilation options (combine with |).
enum class OptionsMotif : unsigned {
    Aucune = 0,
    InsensibleCasse = 1u << 0,  ///< like (?i)
    PointUniversel = 1u << 1,   ///< like (?s): "." also matches line ends
    MultiLigne = 1u << 2,       ///< like (?m): ^ and $ at every line
};
[[nodiscard]] constexpr OptionsMotif operator|(OptionsMotif a, OptionsMotif b) noexcept {
    return static_cast<OptionsMotif>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

/// A pattern that does not compile.
struct ErreurMotif {
    std::string motif;   ///< the pattern as given
    std::size_t position{};  ///< offset in UTF-16 units reported by ICU (0 when unknown)
    std::string detail;  ///< ICU's error name, e.g. "U_REGEX_MISMATCHED_PAREN"
};

/// "motif invalide « … » : …"
[[nodiscard]] std::string afficher(const ErreurMotif& erreur);

/// One capture group of a match: byte range into the subject.
struct Groupe {
    std::size_t debut{};
    std::size_t fin{};
    std::string_view texte;  ///< view into the subject
};

/// One match: group 0 is the whole match; an unmatched group is empty optional.
/// Views point into the subject, which must outlive the Correspondance.
struct Correspondance {
    std::vector<std::optional<Groupe>> groupes;

    [[nodiscard]] std::string_view tout() const noexcept { return groupes[0]->texte; }
    /// Text of group `indice`, or nullopt when it did not take part / does not exist.
    [[nodiscard]] std::optional<std::string_view> groupe(std::size_t indice) const noexcept;
};

class Motif {
public:
    /// Compiles a pattern.
    [[nodiscard]] static std::expected<Motif, ErreurMotif> compiler(std::string_view motif,
                                                                  OptionsMotif options = OptionsMotif::Aucune);

    /// True when the whole subject matches.
    [[nodiscard]] bool correspond(std::string_view sujet) const;
    /// True when the pattern matches somewhere in the subject.
    [[nodiscard]] bool trouve(std::string_view sujet) const;
    /// The first match with its groups, or nullopt.
    [[nodiscard]] std::optional<Correspondance> chercher(std::string_view sujet) const;
    /// The whole-subject match with its groups, or nullopt.
    [[nodiscard]] std::optional<Correspondance> correspondance_entiere(std::string_view sujet) const;
    /// Every non-overlapping match, left to right.
    [[nodiscard]] std::vector<Correspondance> chercher_tous(std::string_view sujet) const;
    /// Replaces every match; `remplacement` uses ICU's $1 / ${nom} syntax (\$ for a dollar).
    [[nodiscard]] std::string remplacer_tous(std::string_view sujet, std::string_view remplacement) const;

    /// Number of capture groups (group 0 not counted).
    [[nodiscard]] std::size_t nombre_de_groupes() const noexcept;
    /// Index of a named group, or nullopt.
    [[nodiscard]] std::optional<std::size_t> indice_du_groupe(std::string_view nom) const;

    struct Interne;

private:
    explicit Motif(std::shared_ptr<const Interne> interne) : interne_(std::move(interne)) {}
    std::shared_ptr<const Interne> interne_;
};

} // namespace foliens::commun
