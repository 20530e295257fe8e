#pragma once

// Test bench of the recordings: the sends bench (fake union server, client,
// dispatcher) with the recorder's folder, and recordings made as a phone
// leaves them: ADTS AAC frames written from a known frame header.

#include <filesystem>
#include <fstream>
#include <string>

#include <foliens/app/captations.hpp>
#include <foliens/commun/fichiers.hpp>

#include "envois_banc.hpp"

namespace foliens::app::essais_app {

namespace fs = std::filesystem;

/// `trames` ADTS frames (MPEG-4 AAC LC, 44100 Hz, stereo, one raw block
/// each) of `corps` bytes of payload after their 7-byte header.
inline std::string trames_adts(std::size_t trames, std::size_t corps = 16, unsigned indice_frequence = 4) {
    const std::size_t longueur = 7 + corps;
    std::string octets;
    for (std::size_t i = 0; i < trames; ++i) {
        octets += static_cast<char>(0xFF);
        octets += static_cast<char>(0xF1);
        octets += static_cast<char>(0x40 | (indice_frequence << 2));
        octets += static_cast<char>(0x80 | ((longueur >> 11) & 0x03));
        octets += static_cast<char>((longueur >> 3) & 0xFF);
        octets += static_cast<char>(((longueur & 0x07) << 5) | 0x1F);
        octets += static_cast<char>(0xFC);
        octets.append(corps, static_cast<char>(i & 0xFF));
    }
    return octets;
}

/// Sets a file's last write `secondes` before now.
inline void vieillir(const fs::path& chemin, int secondes) {
    fs::last_write_time(chemin, fs::file_time_type::clock::now() - std::chrono::seconds(secondes));
}

struct BancCaptations {
    BancEnvois envois;
    fs::path donnees = envois.banc.dossier / "donnees";
    fs::path enregistreur = donnees / "files" / "enregistrements";
    fs::path captations = donnees / "captations";

    BancCaptations() { fs::create_directories(enregistreur); }

    /// A recorder file as the phone leaves it, written 60 s ago.
    fs::path enregistrement(const std::string& nom, const std::string& octets, int age_s = 60) {
        fs::path chemin = enregistreur / nom;
        std::ofstream(chemin, std::ios::binary) << octets;
        vieillir(chemin, age_s);
        return chemin;
    }
    std::string fiche_texte(const std::string& id) {
        return commun::lire_fichier(captations / (id + ".json")).value_or("");
    }
    std::optional<Captation> fiche(const std::string& id) { return lire_fiche_captation(captations, id); }
    void ecrire(const Captation& c) {
        fs::create_directories(captations);
        ASSERT_TRUE(ecrire_fiche_captation(captations, c));
    }
    nlohmann::json ok(const std::string& nom, const nlohmann::json& arguments = nlohmann::json::object()) {
        return envois.ok(nom, arguments);
    }
    nlohmann::json refus(const std::string& nom, const nlohmann::json& arguments = nlohmann::json::object()) {
        return envois.refus(nom, arguments);
    }
};

}  // namespace foliens::app::essais_app
