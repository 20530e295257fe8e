#pragma once

// Test-only opener of the time-locked files: reads the armour and the age
// header, recovers the file key from the "tlock" stanza with the beacon's
// signature of the round, checks the MAC and decrypts the payload.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace foliens::vote::essai {

struct FichierOuvert {
    std::string ligne_strophe;             // "-> tlock …"
    std::vector<std::string> corps_strophe;  // the body's lines
    std::vector<std::uint8_t> clair;
};

// The binary age file inside the armour (strict: lines of 64 at most).
std::expected<std::string, std::string> desarmurer(std::string_view armure);

std::expected<FichierOuvert, std::string> ouvrir_verrou(std::string_view armure,
                                                        std::span<const std::uint8_t> signature);

}  // namespace foliens::vote::essai
