#pragma once

// Cloud documents: the commands of the documents view (list, upload, rename,
// delete, new folder), the documents opened on this computer (`Ouverts`, their
// list file "documents_ouverts.json" and their copies in the data folder's
// "documents"), and the sender that writes each saved copy back to the cloud.
//
// Copies live in the data folder, not the cache: a copy can hold the only
// saved form of the user's edits, and a cache may be emptied at any time.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <foliens/app/application.hpp>
#include <foliens/app/etats.hpp>
#include <foliens/app/reponses.hpp>
#include <foliens/rulva/lib.hpp>
#include <foliens/rulva/webdav.hpp>

namespace foliens::app {

// ---------------------------------------------------------------------------
// Cloud paths and texts.

inline constexpr std::string_view TEXTE_SANS_DOCUMENTS = "Connectez vos documents dans Réglages.";
inline constexpr std::string_view TEXTE_NOM_INVALIDE = "Nom invalide.";
inline constexpr std::string_view TEXTE_HORS_LIGNE = "Vos documents ne répondent pas : vous êtes hors ligne.";

/// A cloud path that names an item: not empty, no leading or trailing "/", no
/// empty, "." or ".." segment, no NUL. A folder argument may also be "" (the root).
[[nodiscard]] bool chemin_distant_valide(std::string_view chemin);
[[nodiscard]] bool dossier_distant_valide(std::string_view dossier);
/// The last "/"-separated segment (the whole path without "/").
[[nodiscard]] std::string_view dernier_segment(std::string_view chemin);
/// `dossier` + "/" + `nom`, or `nom` alone at the root.
[[nodiscard]] std::string enfant_de(std::string_view dossier, std::string_view nom);
/// The text before the last "/" ("" when none, or when it is the first character).
[[nodiscard]] std::string_view parent_de(std::string_view chemin);

/// The text shown for a cloud failure of the documents commands.
[[nodiscard]] std::string message_documents(const rulva::ErreurRulva& erreur);

/// A name derived from `nom` that no child of `dossier` bears (case ignored).
[[nodiscard]] std::expected<std::string, std::string> nom_libre_documents(const rulva::ClientWebdav& client,
                                                                          std::string_view dossier,
                                                                          std::string_view nom);
/// Stores `contenu` as a new file of `dossier` under a free name derived from
/// `nom`, never over an existing file (at most five attempts); the name used.
[[nodiscard]] std::expected<std::string, std::string> televerser_document(const rulva::ClientWebdav& client,
                                                                          std::string_view dossier,
                                                                          std::string_view nom,
                                                                          std::string_view contenu);

/// The largest local file `documents_televerser` reads (sent as one PUT body).
inline constexpr std::uint64_t taille_max_document = 1ull << 30;

/// The bound of a documents job (`executer_bloquant`): every request has its
/// own time-outs, this only guards against a job that never ends.
inline constexpr std::chrono::minutes limite_documents{30};

// ---------------------------------------------------------------------------
// Opened documents.

/// One opened cloud document and its local copy.
struct Ouvert {
    std::string chemin;           ///< the cloud path as the interface gave it; the record's key
    std::filesystem::path local;  ///< the local copy
    std::string etag;             ///< the cloud version the copy is based on
    std::uint64_t envoye_ms = 0;  ///< the copy's modification time at its last download or send
    std::uint64_t envoye_le_ms = 0;  ///< wall time of the last successful send; 0: never
    friend bool operator==(const Ouvert&, const Ouvert&) = default;
};

/// The cloud account a document was opened from.
struct CompteDocument {
    std::string serveur;  ///< without a final "/"
    std::string uid;
    friend bool operator==(const CompteDocument&, const CompteDocument&) = default;
};
[[nodiscard]] CompteDocument compte_document(const rulva::Identifiants& identifiants);

/// The managed state: the list in insertion order, behind one lock.
struct Ouverts {
    std::mutex mutex;
    std::vector<Ouvert> liste;
    /// The account of each `chemin`, kept in a side file beside the list so that
    /// the list file keeps its exact format. The sender writes a document only
    /// to the account it came from.
    std::map<std::string, CompteDocument> comptes;
    /// The list file could not be read at start-up (it was set aside): the
    /// copies may belong to records that are gone, so none is deleted.
    bool illisible = false;
};

/// "documents_ouverts.json" (compact array of the five-key objects) and back.
[[nodiscard]] std::expected<std::string, std::string> ecrire_liste_ouverts(const std::vector<Ouvert>& liste);
[[nodiscard]] std::expected<std::vector<Ouvert>, std::string> lire_liste_ouverts(std::string_view texte);

/// The list file and its side file in the data folder.
[[nodiscard]] std::expected<std::filesystem::path, std::string> chemin_documents_ouverts(const Application& app);
/// The folder of the copies: <data>/documents.
[[nodiscard]] std::expected<std::filesystem::path, std::string> dossier_documents(const Application& app);
/// 16 lower-case hex digits of SipHash-1-3 (keys 0) of `chemin` + 0xFF.
[[nodiscard]] std::string cle_dossier_document(std::string_view chemin);

/// Writes the list and its side file atomically; failures are ignored.
void enregistrer_ouverts(Ouverts& ouverts, const Application& app);
/// Last-write time in ms since 1970; 0 when unreadable or before 1970.
[[nodiscard]] std::uint64_t date_modification_ms(const std::filesystem::path& chemin);
/// The copy exists and was written after `envoye_ms`.
[[nodiscard]] bool modifie_depuis_envoi(const Ouvert& ouvert);
/// The answer of `documents_ouverts`.
[[nodiscard]] std::vector<EtatOuvert> etats_documents_ouverts(Ouverts& ouverts);
/// The sign-out clean-up: keeps only the copies with unsent changes; the
/// number of documents kept.
std::size_t oublier_documents_ouverts(Application& app);

// ---------------------------------------------------------------------------
// The sender.

/// "rapport (copie du poste 2026-03-14 09 h 05 UTC).pdf" for the given time.
[[nodiscard]] std::string nom_copie_conflit_document(std::string_view nom, std::int64_t maintenant_ms);
/// Updates the record of `chemin` after a send (does not save).
void noter_envoi_document(Ouverts& ouverts, std::string_view chemin, std::optional<std::string> etag,
                          std::uint64_t modifie_ms);
/// One send pass (blocking).
void envoyer_documents_ouverts(Application& app);
/// The cloud file's entity tag when it holds exactly `contenu`: a send whose
/// answer was lost (a time-out, a 5xx after the write) may have landed.
[[nodiscard]] std::optional<std::string> deja_envoye(const rulva::ClientWebdav& client, std::string_view chemin,
                                                     std::string_view contenu);
/// The cloud's entity tag of one file (PROPFIND, Depth 0).
[[nodiscard]] rulva::ResultatRulva<std::string> etag_distant(const rulva::ClientWebdav& client,
                                                             std::string_view chemin);

}  // namespace foliens::app
