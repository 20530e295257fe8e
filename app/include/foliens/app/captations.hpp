#pragma once

// Meeting recordings kept on the device: the record of each recording and its
// files in the folder "captations" of the data folder, the scan that gives a
// record to a recorder file left without one, the capture and filing commands,
// and the sender that uploads the media and deposits the recording on the
// union server.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <foliens/app/application.hpp>
#include <foliens/app/reponses.hpp>
#include <foliens/commun/json_description.hpp>

namespace foliens::api {
struct ErreurApi;
}

namespace foliens::app {

// ---------------------------------------------------------------------------
// Records.

/// A bookmark: seconds from the start of the recording and its text.
struct Signet {
    std::uint64_t t = 0;
    std::string texte;
    friend bool operator==(const Signet&, const Signet&) = default;
};
constexpr auto decrire_json(const Signet*) {
    using namespace commun;
    return enregistrement("Signet", membre("t", &Signet::t, Absent::Erreur),
                          membre("texte", &Signet::texte, Absent::Erreur));
}

/// A list of bookmarks from a JSON value (the reader's text on refusal).
[[nodiscard]] std::expected<std::vector<Signet>, std::string> decoder_signets(const nlohmann::json& valeur);
/// The compact JSON of a list of bookmarks.
[[nodiscard]] std::string ecrire_signets(const std::vector<Signet>& signets);

/// One recording's record, "<client_id>.json" in the folder "captations".
struct Captation {
    std::string client_id;
    std::string accreditation;
    std::string type;
    std::string membre_nom;
    std::string note;
    bool confidentiel = true;
    bool transcrire = true;
    std::string enregistre_le;
    std::uint64_t duree_s = 0;
    std::vector<Signet> signets;
    Fichier audio;
    std::vector<Fichier> photos;
    std::string etat;
    std::optional<std::string> erreur;
    std::optional<std::string> serveur_id;
    bool recuperee = false;
    std::uint8_t recommences = 0;
    std::optional<std::string> compte;
    friend bool operator==(const Captation&, const Captation&) = default;
};

inline constexpr std::string_view ETAT_A_COMPLETER = "a_completer";
inline constexpr std::string_view ETAT_EN_ATTENTE = "en_attente";

/// How long a command waits for the scan job (which itself waits 2 s at most
/// for the recorder, then reads files).
inline constexpr std::chrono::minutes ATTENTE_SCAN{10};
inline constexpr std::string_view ETAT_ENVOI = "envoi";
inline constexpr std::string_view ETAT_ENVOYEE = "envoyee";

/// The largest record or bookmark file read (a regular file only).
inline constexpr std::uint64_t taille_max_fiche = 16u << 20;

inline constexpr std::string_view TEXTE_ID_INVALIDE = "Identifiant de captation invalide.";
inline constexpr std::string_view TEXTE_AUDIO_INTROUVABLE = "Le fichier de l'enregistrement est introuvable.";
inline constexpr std::string_view TEXTE_PLUS_SUR_LE_TELEPHONE = "Cet enregistrement n'est plus sur le téléphone.";

/// Not empty, ASCII letters, digits and "-" only.
[[nodiscard]] bool identifiant_captation_valide(std::string_view id) noexcept;
/// "captations" in the data folder, created with its parents on every call.
[[nodiscard]] std::expected<std::filesystem::path, std::string> dossier_captations(Application& app);
/// The recorder's folder "files/enregistrements" of the data folder (not created).
[[nodiscard]] std::expected<std::filesystem::path, std::string> dossier_enregistreur(Application& app);
/// "<id>.json" in `dossier`, or "Identifiant de captation invalide.".
[[nodiscard]] std::expected<std::filesystem::path, std::string> chemin_fiche_captation(
    const std::filesystem::path& dossier, std::string_view id);
/// The record file's text: 18 keys in order, two-space indentation, no final line break.
[[nodiscard]] std::expected<std::string, std::string> texte_fiche_captation(const Captation& captation);
/// A record file's text read strictly; none when it is not a record.
[[nodiscard]] std::optional<Captation> analyser_fiche_captation(std::string_view texte);
/// Writes the record atomically (unique temporary sibling, then a rename).
[[nodiscard]] std::expected<void, std::string> ecrire_fiche_captation(const std::filesystem::path& dossier,
                                                                      const Captation& captation);
[[nodiscard]] std::optional<Captation> lire_fiche_captation(const std::filesystem::path& dossier, std::string_view id);
/// Every valid record of the folder, latest `enregistre_le` first.
[[nodiscard]] std::vector<Captation> lister_fiches_dossier(const std::filesystem::path& dossier);
[[nodiscard]] std::vector<Captation> lister_fiches_captations(Application& app);
/// The current account identity (the file "usager"), none when unknown.
[[nodiscard]] std::optional<std::string> compte_courant(Application& app);
/// Whether a record is visible to the account: `compte` null or equal.
[[nodiscard]] bool visible_du_compte(const Captation& captation, const std::optional<std::string>& compte);
[[nodiscard]] std::vector<Captation> captations_du_compte(Application& app);
/// The interface's summary `CaptationLocale`, 13 keys in order.
[[nodiscard]] nlohmann::ordered_json resume_captation(const Captation& captation);
/// MIME type of a media file by its extension (image/jpeg by default).
[[nodiscard]] std::string type_mime_media(const std::filesystem::path& chemin);
/// A fresh upload state for a media file.
[[nodiscard]] Fichier fichier_media(const std::filesystem::path& chemin);
/// Deletes the recording's media (only where media may lie) and its own
/// folder; the record file stays. Never fails.
void supprimer_captation(Application& app, const Captation& captation);
/// Emits "captations" with the account's summaries.
void emettre_captations(Application& app);
/// The process-wide lock of the read-change-write of a record.
[[nodiscard]] std::mutex& verrou_captations();

// ---------------------------------------------------------------------------
// Local scan of the recorder's folder.

/// Gives a rebuilt record to each recorder file that no record names; true
/// when at least one record was written. Blocking.
[[nodiscard]] bool recuperer_captations(Application& app);
/// The duration in seconds of an ADTS file (frame headers only), else size / 8000.
[[nodiscard]] std::uint64_t duree_adts(const std::filesystem::path& chemin);
/// "YYYY-MM-DDTHH:MM:SS+00:00" of seconds since 1970 (negative counts as 0).
[[nodiscard]] std::string texte_instant_utc(std::int64_t secondes);

// ---------------------------------------------------------------------------
// Capture.

/// The draft saved once the recorder stops.
struct Brouillon {
    std::string client_id;
    std::string enregistre_le;
    std::uint64_t duree_s = 0;
    std::vector<Signet> signets;
    std::string audio;
};

/// The number of a "photo-N" file (largest value when it has none).
[[nodiscard]] std::uint64_t numero_photo(const std::filesystem::path& chemin);
/// The recording's "photo-" files in number order.
[[nodiscard]] std::vector<std::filesystem::path> lister_photos_captation(const std::filesystem::path& dossier,
                                                                         std::string_view client_id);
[[nodiscard]] std::vector<Fichier> collecter_medias(std::vector<std::filesystem::path> chemins);
/// Whether a path may be a recording's audio: a regular file directly in the
/// recorder's folder with the extension aac, m4a or webm.
[[nodiscard]] bool audio_admis(Application& app, const std::filesystem::path& chemin);

// ---------------------------------------------------------------------------
// Filing.

struct Completee {
    std::string client_id;
    std::string accreditation;
    std::string type;
    std::string membre_nom;
    std::string note;
    bool confidentiel = false;
    bool transcrire = false;
    std::vector<Signet> signets;
};

[[nodiscard]] std::expected<Captation, std::string> completer_captation(Application& app,
                                                                        const std::filesystem::path& dossier,
                                                                        Completee completee,
                                                                        std::optional<std::string> compte);
/// Queued (en_attente or envoi, filed) and of the current account.
[[nodiscard]] bool en_attente_du_compte(const Captation& captation, const std::optional<std::string>& compte);
void oublier_captations_compte(Application& app);
[[nodiscard]] std::uint64_t compter_captations_en_attente(Application& app);

// ---------------------------------------------------------------------------
// Sender.

/// Runs one send pass, or asks the pass that runs for one more; with
/// `Attente::Oui` answers once a pass that started after the call has ended.
enum class Attente { Non, Oui };
void demander_passe_captations(Application& app, Attente attente);
/// One send pass of the queued recordings of the account.
void envoyer_captations(Application& app);
[[nodiscard]] std::string texte_etat_envoi(const api::ErreurApi& erreur);
void recommencer_televersements(Captation& captation, const api::ErreurApi& erreur);
/// The deposit body: eleven members in ascending key order.
[[nodiscard]] nlohmann::json corps_depot(const Captation& captation, const std::string& audio,
                                         const std::vector<std::string>& photos);
/// The note sent: "Personne rencontrée : <nom>\n\n<note>" when a name is given.
[[nodiscard]] std::string note_composee(const Captation& captation);

}  // namespace foliens::app
