#include <foliens/commun/base64.hpp>

#include <array>

namespace foliens::commun {

std::string_view afficher(ErreurBase64 erreur) noexcept {
    switch (erreur) {
    case ErreurBase64::CaractereInvalide:
        return "caractère Base64 invalide";
    case ErreurBase64::LongueurInvalide:
        return "longueur Base64 invalide";
    case ErreurBase64::RembourrageInvalide:
        return "rembourrage Base64 invalide";
    case ErreurBase64::BitsNonNuls:
        return "Base64 non canonique";
    }
    return "Base64 invalide";
}

namespace {

constexpr char standard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char sur_url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encoder(std::span<const std::uint8_t> octets, const char* alphabet, bool rembourrer) {
    std::string sortie;
    sortie.reserve((octets.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= octets.size(); i += 3) {
        std::uint32_t bloc = octets[i] << 16 | octets[i + 1] << 8 | octets[i + 2];
        sortie.push_back(alphabet[bloc >> 18 & 63]);
        sortie.push_back(alphabet[bloc >> 12 & 63]);
        sortie.push_back(alphabet[bloc >> 6 & 63]);
        sortie.push_back(alphabet[bloc & 63]);
    }
    std::size_t reste = octets.size() - i;
    if (reste == 1) {
        std::uint32_t bloc = octets[i] << 16;
        sortie.push_back(alphabet[bloc >> 18 & 63]);
        sortie.push_back(alphabet[bloc >> 12 & 63]);
        if (rembourrer)
            sortie.append("==");
    } else if (reste == 2) {
        std::uint32_t bloc = octets[i] << 16 | octets[i + 1] << 8;
        sortie.push_back(alphabet[bloc >> 18 & 63]);
        sortie.push_back(alphabet[bloc >> 12 & 63]);
        sortie.push_back(alphabet[bloc >> 6 & 63]);
        if (rembourrer)
            sortie.push_back('=');
    }
    return sortie;
}

std::array<int, 256> table(const char* alphabet) {
    std::array<int, 256> valeurs{};
    valeurs.fill(-1);
    for (int i = 0; i < 64; ++i)
        valeurs[static_cast<unsigned char>(alphabet[i])] = i;
    return valeurs;
}

// Decodes unpadded symbols (length mod 4 ≠ 1), refusing non-zero unused bits.
std::expected<Octets, ErreurBase64> decoder_symboles(std::string_view texte, const std::array<int, 256>& valeurs) {
    if (texte.size() % 4 == 1)
        return std::unexpected(ErreurBase64::LongueurInvalide);
    Octets sortie;
    sortie.reserve(texte.size() / 4 * 3 + 2);
    std::uint32_t accumulateur = 0;
    int bits = 0;
    for (char c : texte) {
        int valeur = valeurs[static_cast<unsigned char>(c)];
        if (valeur < 0)
            return std::unexpected(c == '=' ? ErreurBase64::RembourrageInvalide : ErreurBase64::CaractereInvalide);
        accumulateur = (accumulateur << 6) | static_cast<std::uint32_t>(valeur);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            sortie.push_back(static_cast<std::uint8_t>(accumulateur >> bits));
            accumulateur &= (1u << bits) - 1;
        }
    }
    if (accumulateur != 0)
        return std::unexpected(ErreurBase64::BitsNonNuls);
    return sortie;
}

} // namespace

std::string encoder_base64(std::span<const std::uint8_t> octets) {
    return encoder(octets, standard, true);
}
std::string encoder_base64(std::string_view octets) {
    return encoder_base64(vue_octets(octets));
}
std::string encoder_base64url(std::span<const std::uint8_t> octets) {
    return encoder(octets, sur_url, false);
}
std::string encoder_base64url(std::string_view octets) {
    return encoder_base64url(vue_octets(octets));
}

// RFC 4648 §4, with the §3.5 canonical-encoding check.
std::expected<Octets, ErreurBase64> decoder_base64(std::string_view texte) {
    static const auto valeurs = table(standard);
    if (texte.size() % 4 != 0)
        return std::unexpected(ErreurBase64::LongueurInvalide);
    std::size_t rembourrage = 0;
    if (!texte.empty() && texte.back() == '=')
        rembourrage = texte.size() >= 2 && texte[texte.size() - 2] == '=' ? 2 : 1;
    return decoder_symboles(texte.substr(0, texte.size() - rembourrage), valeurs);
}

// RFC 4648 §5 without padding (§3.2).
std::expected<Octets, ErreurBase64> decoder_base64url(std::string_view texte) {
    static const auto valeurs = table(sur_url);
    return decoder_symboles(texte, valeurs);
}

} // namespace foliens::commun
