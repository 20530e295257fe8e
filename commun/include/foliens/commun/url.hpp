#pragma once

// URL helpers: percent-encoding, application/x-www-form-urlencoded, query
// building, a small parser and relative resolution (RFC 3986, via libcurl's URL API).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace foliens::commun {

/// A name/value pair of a query or a form body, in order.
using Paire = std::pair<std::string, std::string>;

/// Percent-encodes every byte except ASCII letters, digits and the bytes of
/// `conserves`; escapes are "%" and two upper-case hexadecimal digits.
[[nodiscard]] std::string encoder_pourcentage(std::string_view texte, std::string_view conserves = "");

/// One path segment: keeps letters, digits and "-._~"; "/" is encoded too.
[[nodiscard]] std::string encoder_segment(std::string_view segment);

/// A path: each piece between "/" encoded as encoder_segment(); the slashes stay where they are.
[[nodiscard]] std::string encoder_chemin(std::string_view chemin);

/// One application/x-www-form-urlencoded name or value (URL standard serializer):
/// space → "+", letters, digits and "*-._" kept, every other byte percent-encoded.
[[nodiscard]] std::string encoder_formulaire(std::string_view valeur);

/// "a=1&b=x+y": pairs encoded with encoder_formulaire(), in order.
[[nodiscard]] std::string corps_formulaire(const std::vector<Paire>& paires);

/// Appends the pairs to the URL's query ("?" or "&" as needed, before any fragment).
[[nodiscard]] std::string ajouter_requete(std::string_view url, const std::vector<Paire>& paires);

/// Decodes %XX escapes (either case) into bytes; a "%" not followed by two
/// hexadecimal digits stays as it is. The result may be invalid UTF-8.
[[nodiscard]] std::string decoder_pourcentage(std::string_view texte);

/// Reads form data or a query ("a=1&b=x+y"): "+" is a space, escapes decoded
/// (invalid UTF-8 becomes U+FFFD), empty pieces skipped, a piece without "=" has an empty value.
[[nodiscard]] std::vector<Paire> analyser_formulaire(std::string_view texte);

/// The first value of `nom` in form data or a query, if any.
[[nodiscard]] std::optional<std::string> valeur_formulaire(std::string_view texte, std::string_view nom);

enum class ErreurUrl {
    Invalide,  ///< "adresse invalide"
};

/// French display text of the error.
[[nodiscard]] std::string_view afficher(ErreurUrl erreur) noexcept;

/// An absolute URL split in its parts. Texts keep their percent escapes.
struct Url {
    std::string schema;            ///< lower case: "https"
    std::string hote;              ///< as written, IPv6 in brackets: "[::1]"; empty for "file:" and the like
    std::optional<std::uint16_t> port;  ///< only when written
    std::string chemin;            ///< "/" at least for http(s)
    std::optional<std::string> requete;   ///< without "?"
    std::optional<std::string> fragment;  ///< without "#"
    bool identifiants = false;     ///< true when the URL holds "user[:password]@"

    /// The written port, else 80 for http and 443 for https, else nullopt.
    [[nodiscard]] std::optional<std::uint16_t> port_effectif() const noexcept;
    /// "https://hote[:port]" (port only when not the scheme's default).
    [[nodiscard]] std::string origine() const;
};

/// Parses an absolute URL of any scheme ("https://…", "ca.quorvane.app://invitation?…").
[[nodiscard]] std::expected<Url, ErreurUrl> analyser_url(std::string_view url);

/// Path segments of letters, digits and "-._~" only, none empty but the last,
/// none "." or "..": resolved against a base, such a reference only replaces
/// what follows the last "/" of the base's path, and nothing in it is changed
/// (no escape to decode, no character to encode).
[[nodiscard]] bool segments_simples(std::string_view reference) noexcept;

/// A reference of plain segments (`segments_simples`) resolved against a
/// plain URL whose path ends in "/" (`lu`, its parts: no query, fragment or
/// credentials): `base` then `reference`, which is what `resoudre_url` gives
/// for them, without a parse. The result's parts are kept for the parse of
/// the same text that follows on this thread. None when either is not so.
[[nodiscard]] std::optional<std::string> joindre_simple(std::string_view base, const Url& lu,
                                                        std::string_view reference);

/// Resolves `reference` (absolute, or relative such as "../a", "/b", "?q") against `base`.
[[nodiscard]] std::expected<std::string, ErreurUrl> resoudre_url(std::string_view base, std::string_view reference);

/// True for "localhost", 127.0.0.0/8 and [::1].
[[nodiscard]] bool hote_boucle_locale(std::string_view hote);

/// An absolute https URL with a host, or an http URL of a loopback host (test
/// servers), without "user:password@": bearer tokens, app passwords and update
/// packages never travel in the clear over a network. The error says why the
/// address is refused.
[[nodiscard]] std::expected<Url, std::string> adresse_sure(std::string_view adresse);

} // namespace foliens::commun
