#pragma once

// The WebDAV client of the account's file tree under
// "/remote.php/dav/files/<uid>", rooted at one folder: every path it takes is
// relative to that folder. Built by one job and used by it alone; every request
// goes through the request guard.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <foliens/commun/chemin_relatif.hpp>
#include <foliens/commun/http.hpp>
#include <foliens/rulva/lib.hpp>

namespace foliens::rulva {

/// One entry of a listing, or the result of a write.
struct EntreeDistante {
    std::string chemin;   ///< relative to the client's folder, decoded, NFC; "" for the folder itself
    std::string etag;     ///< without quotes nor weak mark
    std::string file_id;  ///< digits, "" when unknown
    std::string modifie;  ///< getlastmodified as written
    std::uint64_t taille = 0;
    bool dossier = false;
    /// The path as the server spells it, decoded, when that differs from
    /// `chemin` (a name the server keeps decomposed); "" when equal. Requests
    /// about the entry use it: a server that keeps name bytes knows no other.
    std::string orthographe;
    friend bool operator==(const EntreeDistante&, const EntreeDistante&) = default;
};

/// The path to request for an entry: the server's own spelling.
[[nodiscard]] inline const std::string& chemin_requete(const EntreeDistante& entree) noexcept {
    return entree.orthographe.empty() ? entree.chemin : entree.orthographe;
}

/// A listed folder: its own etag and its direct children in reply order.
struct Liste {
    std::string etag;
    std::vector<EntreeDistante> entrees;
    /// The folder's entry carried the cloud's own file id: its folder tags
    /// change with anything below them. A plain WebDAV server's folder tag
    /// moves only with its own entries (Apache: the directory's mtime).
    bool etiquettes_recursives = false;
};

struct ClientWebdav {
    Identifiants identifiants;
    std::string base;          ///< URL of the folder, no trailing "/"
    std::string racine_compte; ///< URL of the account's top folder
    std::string prefixe;       ///< decoded NFC path that hrefs carry for the folder, ending in "/"
    std::string dossier;       ///< the folder without leading or trailing "/"
    commun::ClientHttp http;
};

/// The biggest listing reply read (a larger one is `Illisible`).
inline constexpr std::size_t taille_max_multistatus = 64u << 20;

/// The biggest file downloaded (a larger one is `Illisible`, refused on its
/// announced length before its body is read): each is held whole in memory.
inline constexpr std::uint64_t taille_max_telechargement = 1ull << 30;

/// The PROPFIND body of a listing (226 bytes).
[[nodiscard]] std::string_view corps_propfind() noexcept;

[[nodiscard]] ResultatRulva<ClientWebdav> client_webdav(Identifiants identifiants, std::string_view dossier);

/// Bytes and etag of a file of at most `limite` bytes. A 200 text/html
/// without a tag (a portal's page) is `Illisible`.
[[nodiscard]] ResultatRulva<std::pair<std::string, std::string>> telecharger(
    const ClientWebdav& client, std::string_view chemin, std::uint64_t limite = taille_max_telechargement);
/// The same, the body handed to `recevoir` piece by piece as it arrives (never
/// held whole; false stops the transfer); answers the etag. The pieces of an
/// answer that turns out to be a failure are handed on too: the caller keeps
/// them aside until this succeeds.
[[nodiscard]] ResultatRulva<std::string> telecharger_vers(const ClientWebdav& client, std::string_view chemin,
                                                          const std::function<bool(std::string_view)>& recevoir,
                                                          std::uint64_t limite = taille_max_telechargement);
/// Sends `requete` through the request guard, keeping at most `limite` bytes
/// of the answer's body (a longer body, or a longer announced length, is
/// `Illisible` without reading on); 0 keeps nothing and drops the body as it
/// arrives, for answers whose body is never read.
[[nodiscard]] ResultatRulva<commun::Reponse> envoyer_borne(const ClientWebdav& client, commun::Requete requete,
                                                           std::uint64_t limite);
/// Every level of the client's own folder.
[[nodiscard]] ResultatRulva<void> creer_dossiers(const ClientWebdav& client);
/// MKCOL on the folder's collection URL (final "/"); an existing one is success.
[[nodiscard]] ResultatRulva<void> creer_dossier_distant(const ClientWebdav& client, std::string_view chemin);
/// One level; none when the folder does not exist. Readable only as a 207
/// multistatus holding the folder's own entry (anything else, a portal's page
/// answered 200 included, is `Illisible`); only direct children are kept.
[[nodiscard]] ResultatRulva<std::optional<Liste>> lister(const ClientWebdav& client, std::string_view chemin);
/// The entry itself (PROPFIND Depth 0), with the same reading rules; none
/// when it does not exist.
[[nodiscard]] ResultatRulva<std::optional<EntreeDistante>> decrire(const ClientWebdav& client,
                                                                   std::string_view chemin);
/// Writes a file: create only without `etag_attendu`, else only over that
/// version. A precondition refused while the entry is still listed with that
/// tag (Apache's weak tag of a version less than a second old) is sent again
/// in the WebDAV If header; DELETE does the same. The answer's `etag` is "" when the server sent none (read it with
/// `decrire`); a 200 text/html (a portal's or a proxy's page) is `Illisible`.
[[nodiscard]] ResultatRulva<EntreeDistante> envoyer(const ClientWebdav& client, std::string_view chemin,
                                                    std::string_view contenu,
                                                    std::optional<std::string_view> etag_attendu);
/// Never replaces an existing target (`ModifieAilleurs`). A folder is moved
/// on its collection URLs (final "/"), the Destination's too.
[[nodiscard]] ResultatRulva<void> deplacer(const ClientWebdav& client, std::string_view source,
                                           std::string_view cible, bool dossier = false);
[[nodiscard]] ResultatRulva<void> supprimer(const ClientWebdav& client, std::string_view chemin);
/// DELETE only while the entry still has `etag_attendu` (If-Match; 412 is
/// `ModifieAilleurs`); none: unconditionally. A 404 is success: already gone.
/// A folder is deleted on its collection URL (final "/").
[[nodiscard]] ResultatRulva<void> supprimer(const ClientWebdav& client, std::string_view chemin,
                                            std::optional<std::string_view> etag_attendu, bool dossier = false);

/// The non-empty "/"-separated pieces of a path, in order.
using commun::segments_chemin;

/// Every "/"-separated piece is one plain name: not "." or "..", no
/// backslash, no drive prefix, no NUL or control character.
[[nodiscard]] bool chemin_sur(std::string_view chemin);

/// Each piece percent-encoded (all but A–Z a–z 0–9 - . _ ~), slashes kept.
[[nodiscard]] std::string encoder_chemin(std::string_view chemin);
[[nodiscard]] std::string url_de(const ClientWebdav& client, std::string_view chemin);
/// The URL of a folder: `url_de` with a final "/".
[[nodiscard]] std::string url_dossier(const ClientWebdav& client, std::string_view chemin);
/// A status of 200–299 is success; 401 `Refuse`, 404 `Introuvable`, 412 `ModifieAilleurs`, else `Http`.
[[nodiscard]] ResultatRulva<void> verifier_statut(long statut, std::string_view chemin);
/// An entity tag as kept: surrounding quotes and a weak mark "W/" removed,
/// so both forms of one version compare equal.
[[nodiscard]] std::string etag_nu(std::string_view etag);

/// The change token of a file whose listing gives no tag (nginx): its size
/// and last-modified, as the listing gives them. It holds spaces, which no
/// entity tag can: never sent as one (`est_jeton_liste`). "" when the listing
/// gives no date either.
[[nodiscard]] std::string jeton_liste(std::uint64_t taille, std::string_view modifie);
[[nodiscard]] bool est_jeton_liste(std::string_view etag) noexcept;

/// Reads a multistatus body into entries relative to `prefixe`; a document
/// whose root is not DAV:multistatus is `Illisible`.
[[nodiscard]] ResultatRulva<std::vector<EntreeDistante>> lire_multistatus(std::string_view corps,
                                                                          std::string_view prefixe);

}  // namespace foliens::rulva
