// The local recordings scan: every audio file of the recorder's folder that
// no record names gets a rebuilt record, waiting to be filed. The duration of
// an ADTS file is read from its frame headers, without decoding.

#include <foliens/app/captations.hpp>
#include <foliens/app/televersement.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <fstream>
#include <future>
#include <set>
#include <thread>

#include <foliens/commun/confine.hpp>
#include <foliens/commun/fichiers.hpp>
#include <foliens/commun/horloge.hpp>
#include <foliens/commun/ids.hpp>
#include <foliens/commun/json.hpp>
#include <foliens/commun/texte.hpp>
#include <foliens/terrain/lib.hpp>

namespace foliens::app {

namespace fs = std::filesystem;

namespace {

// Rate behind the fallback estimate of `duree_adts`: a file of 480000 bytes counts as 60 s.
constexpr std::uint64_t OCTETS_PAR_SECONDE = 8000;
constexpr std::size_t TAILLE_TAMPON = 8192;
constexpr std::size_t TAILLE_ENTETE_ADTS = 7;
// A file written to less than 30 s ago may still be growing, so it is left for a later scan; this
// also covers a recorder that gives no answer.
constexpr std::chrono::seconds AGE_MINIMUM{30};
constexpr std::chrono::seconds ATTENTE_ETAT{2};

// Sampling frequencies by index, ISO/IEC 14496-3 table 1.18 (indices 0 to 12).
constexpr std::array<std::uint32_t, 13> FREQUENCES = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                                      22050, 16000, 12000, 11025, 8000,  7350};

// The name of the file being recorded, asked of the recorder on a thread of
// its own and waited for 2 s at most (the thread is left to end alone).
std::optional<std::string> fichier_en_cours(Application& app) {
    // The thread may outlive this call, so it holds its own shared pointers to the recorder state
    // and the promise, and touches nothing on this stack.
    auto etats_terrain = app.etats().trouver<terrain::Terrain>();
    auto promesse = std::make_shared<std::promise<std::optional<std::string>>>();
    auto avenir = promesse->get_future();
    try {
        std::thread([etats_terrain, promesse] {
            terrain::Terrain& t = etats_terrain ? *etats_terrain : terrain::terrain_du_processus();
            std::optional<std::string> nom;
            if (auto etat = t.enregistrement_etat(); etat && etat->actif && etat->chemin)
                nom = fs::path(*etat->chemin).filename().string();
            promesse->set_value(std::move(nom));
        }).detach();
    } catch (const std::system_error&) {
        // NB: no thread could start: nothing is known to be recording, so
        // only files older than 30 s are taken, as always.
        return std::nullopt;
    }
    // A recorder that answers too late looks the same as one that records nothing: the name check
    // is then skipped and only the file's age protects it.
    if (avenir.wait_for(ATTENTE_ETAT) != std::future_status::ready) return std::nullopt;
    return avenir.get();
}

// "a.AAC" gives "aac". A name without a dot, or whose only dot comes first, such as ".aac", has no
// extension here.
std::optional<std::string> extension_minuscule(const fs::path& chemin) {
    std::string nom = chemin.filename().string();
    auto point = nom.rfind('.');
    if (point == std::string::npos || point == 0) return std::nullopt;
    std::string extension = nom.substr(point + 1);
    if (!commun::est_utf8_valide(extension)) return std::nullopt;
    return commun::minuscules(extension);
}

// The epoch of `file_clock` depends on the platform, so the time goes through the system clock
// before it is compared with Unix seconds.
std::int64_t secondes_depuis_1970(fs::file_time_type quand) {
    auto systeme = std::chrono::file_clock::to_sys(quand);
    return std::chrono::duration_cast<std::chrono::seconds>(systeme.time_since_epoch()).count();
}

}  // namespace

// Hops from one frame header to the next, adding up samples, and divides by the sampling
// frequency. The estimate from the size is returned when the file can't be opened or its first
// header isn't ADTS, as with m4a and webm.
std::uint64_t duree_adts(const fs::path& chemin) {
    std::error_code ec;
    auto taille = fs::file_size(chemin, ec);
    const std::uint64_t estimation = ec ? 0 : taille / OCTETS_PAR_SECONDE;
    std::ifstream flux(chemin, std::ios::binary);
    if (!flux) return estimation;

    std::array<unsigned char, TAILLE_TAMPON> tampon{};
    std::size_t debut = 0, fin = 0;
    auto remplir = [&] {
        // Keeps what is left and reads after it.
        std::copy(tampon.begin() + debut, tampon.begin() + fin, tampon.begin());
        fin -= debut;
        debut = 0;
        flux.read(reinterpret_cast<char*>(tampon.data() + fin), static_cast<std::streamsize>(tampon.size() - fin));
        fin += static_cast<std::size_t>(flux.gcount());
        // A short read at the end of the file is not an error here; the caller checks how many
        // bytes it really has.
        return !flux.bad();
    };
    std::uint64_t echantillons = 0;
    std::uint32_t frequence = 0;
    while (true) {
        if (fin - debut < TAILLE_ENTETE_ADTS && (!remplir() || fin - debut < TAILLE_ENTETE_ADTS)) break;
        const unsigned char* e = tampon.data() + debut;
        // The index sits in bits 2 to 5 of the third byte: 0x50 gives 4, hence 44100 Hz.
        const unsigned indice = (e[2] >> 2) & 0x0F;
        // The 13-bit frame length spans three bytes and includes the header: low bits 0 in e[3],
        // then 0x2E and 0x7F, give 368 + 3 = 371 bytes.
        const std::uint64_t longueur = (static_cast<std::uint64_t>(e[3] & 0x03) << 11) |
                                       (static_cast<std::uint64_t>(e[4]) << 3) | (e[5] >> 5);
        // A length under 7 would not even step over the header, and zero would loop for ever. On a
        // bad header, the frames counted so far still give the duration.
        if (e[0] != 0xFF || e[1] < 0xF0 || indice > 12 || longueur < TAILLE_ENTETE_ADTS) break;
        frequence = FREQUENCES[indice];
        // The low two bits hold the number of raw data blocks minus one, each block being 1024
        // samples per channel.
        echantillons += (static_cast<std::uint64_t>(e[6] & 0x03) + 1) * 1024;
        std::uint64_t sauter = longueur;  // the header and the frame's body
        if (fin - debut >= sauter) {
            debut += static_cast<std::size_t>(sauter);
            continue;
        }
        // The stream already stands after the buffered bytes, so only the rest is skipped: with
        // 100 bytes left of a 371-byte frame, it moves 271 further.
        sauter -= fin - debut;
        debut = fin = 0;
        // A read that met the end of the file leaves the fail bit set, and `seekg` would then
        // refuse to move.
        flux.clear();
        flux.seekg(static_cast<std::streamoff>(sauter), std::ios::cur);
        if (!flux) break;
    }
    if (frequence == 0) return estimation;
    // Whole seconds, rounded down: 431 frames of 1024 samples at 44100 Hz give 10.
    return echantillons / frequence;
}

std::string texte_instant_utc(std::int64_t secondes) {
    std::time_t t = static_cast<std::time_t>(std::max<std::int64_t>(0, secondes));
    std::tm tm{};
    gmtime_r(&t, &tm);
    char texte[64];
    std::snprintf(texte, sizeof texte, "%d-%02d-%02dT%02d:%02d:%02d+00:00", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return texte;
}

// Returns true only if at least one record was written, which is when `tache_captations` announces
// a change. The recorder is questioned before the records' lock is taken, so its wait of up to 2 s
// holds nobody else up.
bool recuperer_captations(Application& app) {
    // 1.
    auto dossier = dossier_captations(app);
    auto enregistreur = dossier_enregistreur(app);
    if (!dossier || !enregistreur) return false;
    // 2.
    std::error_code ec;
    if (!fs::is_directory(*enregistreur, ec)) return false;
    // 3.
    auto en_cours = fichier_en_cours(app);
    // 4.
    std::lock_guard verrou(verrou_captations());
    // 5.
    const std::int64_t maintenant_s = commun::maintenant_ms() / 1000;
    // 6.
    std::set<std::string> references;
    // Records claim audio by file name alone, whatever folder their path gives.
    for (const auto& fiche : lister_fiches_dossier(*dossier)) {
        auto nom = fiche.audio.chemin.filename().string();
        if (!nom.empty()) references.insert(std::move(nom));
    }
    // 7.
    std::vector<fs::path> candidats;
    fs::directory_iterator it(*enregistreur, ec);
    if (!ec) {
        for (const auto& entree : it) {
            std::error_code ec_entree;
            // The link itself is examined, not its target, so a symbolic link is never taken as a
            // recording.
            auto statut = entree.symlink_status(ec_entree);
            if (ec_entree || !fs::is_regular_file(statut)) continue;
            auto extension = extension_minuscule(entree.path());
            if (!extension || (*extension != "aac" && *extension != "m4a" && *extension != "webm")) continue;
            auto taille = entree.file_size(ec_entree);
            if (ec_entree || taille == 0) continue;
            auto ecrit = entree.last_write_time(ec_entree);
            if (ec_entree) continue;
            auto ecrit_s = secondes_depuis_1970(ecrit);
            // A date in the future is refused too, since it gives no usable age.
            if (ecrit_s > maintenant_s || maintenant_s - ecrit_s < AGE_MINIMUM.count()) continue;
            auto nom = entree.path().filename().string();
            if (references.contains(nom) || (en_cours && *en_cours == nom)) continue;
            candidats.push_back(entree.path());
        }
    }
    // 8.
    std::ranges::sort(candidats);
    // 9.
    bool ecrit_un = false;
    for (const auto& chemin : candidats) {
        // a.
        std::string tige = chemin.stem().string();
        // Keeping the stem as identifier lets the bookmarks and photos in the folder of that name
        // be found again. With "x.aac" and "x.m4a", the first in order takes "x"; once its record
        // exists, the second gets a new identifier.
        std::string id = tige;
        std::error_code ec_fiche;
        // NB: a stem of more than 250 bytes would name a record that the
        // file system refuses (its name with ".json" over 255 bytes).
        if (!commun::est_utf8_valide(tige) || !identifiant_captation_valide(tige) ||
            tige.size() + std::string_view(".json").size() > OCTETS_NOM_MAX ||
            fs::exists(fs::symlink_status(*dossier / (tige + ".json"), ec_fiche)))
            id = commun::nouvel_uuid();
        // b.
        std::uint64_t duree = duree_adts(chemin);
        // c.
        std::int64_t debut_s = 0;
        std::error_code ec_temps;
        auto ecrit = fs::last_write_time(chemin, ec_temps);
        if (!ec_temps) {
            auto s = secondes_depuis_1970(ecrit);
            // The last write marks the end of the recording, so the start is that time minus the
            // duration: 1700000000 less 60 s gives 1699999940. Without a usable time it stays at
            // 0, the start of 1970.
            if (s >= 0 && static_cast<std::uint64_t>(s) >= duree) debut_s = s - static_cast<std::int64_t>(duree);
        }
        // d.
        std::vector<Signet> signets;
        if (auto texte = commun::lire_fichier_ordinaire(*dossier / id / "signets.json", taille_max_fiche))
            if (auto lus = commun::lire_json<std::vector<Signet>>(*texte)) signets = std::move(*lus);
        // g.
        Captation fiche;
        fiche.client_id = id;
        fiche.confidentiel = true;
        fiche.transcrire = true;
        fiche.enregistre_le = texte_instant_utc(debut_s);
        fiche.duree_s = duree;
        fiche.signets = std::move(signets);
        fiche.audio = fichier_media(chemin);  // e.
        fiche.photos = collecter_medias(lister_photos_captation(*dossier, id));  // f.
        // The sender's pass skips this state, so a rebuilt record is not uploaded until its state
        // changes.
        fiche.etat = std::string(ETAT_A_COMPLETER);
        fiche.recuperee = true;
        // If the write fails, the audio stays unclaimed and a later scan can try it again.
        if (ecrire_fiche_captation(*dossier, fiche)) ecrit_un = true;
    }
    // 10.
    return ecrit_un;
}

}  // namespace foliens::app
