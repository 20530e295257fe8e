/*
 * Turns bytes into lowercase hexadecimal text and back. Decoding takes both letter cases, so a
 * round trip keeps the bytes but may change the case of the text.
 */
#include <foliens/commun/hex.hpp>

namespace foliens::commun {

std::string_view afficher(ErreurHex erreur) noexcept {
    switch (erreur) {
    case ErreurHex::LongueurImpaire:
        return "hexadécimal de longueur impaire";
    case ErreurHex::CaractereInvalide:
        return "caractère hexadécimal invalide";
    }
    return "hexadécimal invalide";
}

std::string hex_minuscules(std::span<const std::uint8_t> octets) {
    static constexpr char chiffres[] = "0123456789abcdef";
    std::string sortie;
    sortie.reserve(octets.size() * 2);
    for (auto octet : octets) {
        // High half first: 0xaf gives 'a' from 0xaf >> 4 = 10, then 'f' from the low four bits,
        // 15.
        sortie.push_back(chiffres[octet >> 4]);
        sortie.push_back(chiffres[octet & 0x0f]);
    }
    return sortie;
}

int valeur_hex(char c) noexcept {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::expected<Octets, ErreurHex> decoder_hex(std::string_view texte) {
    if (texte.size() % 2 != 0)
        return std::unexpected(ErreurHex::LongueurImpaire);
    Octets sortie;
    sortie.reserve(texte.size() / 2);
    for (std::size_t i = 0; i < texte.size(); i += 2) {
        int haut = valeur_hex(texte[i]);
        int bas = valeur_hex(texte[i + 1]);
        // The -1 of a non-digit must not reach the shift; the bytes decoded so far are dropped.
        if (haut < 0 || bas < 0)
            return std::unexpected(ErreurHex::CaractereInvalide);
        // "4F" gives haut 4 and bas 15, so 4 << 4 | 15 = 79.
        sortie.push_back(static_cast<std::uint8_t>(haut << 4 | bas));
    }
    return sortie;
}

} // namespace foliens::commun
