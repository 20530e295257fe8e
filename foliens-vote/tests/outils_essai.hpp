/*
 * Converts between hexadecimal text, byte vectors and plain text for the tests. The functions are
 * inline or templates, so several test sources can include them, and they share no state.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace foliens::vote::essai {

// Takes digits in pairs and ignores a last unpaired one: "0aF" gives the single byte 10.
inline std::vector<std::uint8_t> depuis_hex(std::string_view hex) {
    std::vector<std::uint8_t> octets;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        // Setting bit 0x20 folds capitals onto small letters, so both cases are read. The input
        // must hold hexadecimal digits only.
        auto chiffre = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
        octets.push_back(static_cast<std::uint8_t>(chiffre(hex[i]) * 16 + chiffre(hex[i + 1])));
    }
    return octets;
}

template <class Octets>
std::string vers_hex(const Octets& octets) {
    static constexpr char chiffres[] = "0123456789abcdef";
    std::string texte;
    for (std::uint8_t o : octets) {
        texte += chiffres[o >> 4];
        texte += chiffres[o & 15];
    }
    return texte;
}

inline std::vector<std::uint8_t> octets_de(std::string_view texte) { return {texte.begin(), texte.end()}; }

}  // namespace foliens::vote::essai
