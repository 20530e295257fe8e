/*
 * Makes random version 4 UUIDs and brings UUIDs written elsewhere to one spelling: 36 characters,
 * lower-case digits, hyphens at 8, 13, 18 and 23. Reading takes off one wrapper, returns text that
 * is already canonical as it stands, and otherwise decodes 16 bytes and writes them out again. The
 * narrower test for a UUID as text starts from that same reading and then limits the lengths.
 * Nothing but constant tables is shared between calls, so they need no order.
 */
#include <foliens/commun/ids.hpp>
#include <foliens/commun/hex.hpp>

#include <foliens/commun/hachage.hpp>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include <sys/random.h>

namespace foliens::commun {

std::string_view afficher(ErreurUuid erreur) noexcept {
    switch (erreur) {
    case ErreurUuid::FormeInvalide:
        return "identifiant UUID invalide";
    }
    return "identifiant UUID invalide";
}

namespace {

constexpr char chiffres[] = "0123456789abcdef";

std::string ecrire_canonique(const std::array<std::uint8_t, 16>& octets) {
    std::string sortie;
    sortie.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        // The hyphens go before bytes 4, 6, 8 and 10, which are characters 8, 13, 18 and 23 of the
        // 36 (32 digits and 4 hyphens).
        if (i == 4 || i == 6 || i == 8 || i == 10)
            sortie.push_back('-');
        sortie.push_back(chiffres[octets[i] >> 4]);
        sortie.push_back(chiffres[octets[i] & 0xf]);
    }
    return sortie;
}

// `prefixe` must be given in lower case: capitals are folded in `texte` alone, and ASCII ones
// only.
bool commence_par_sans_casse(std::string_view texte, std::string_view prefixe) noexcept {
    if (texte.size() < prefixe.size())
        return false;
    for (std::size_t i = 0; i < prefixe.size(); ++i) {
        char c = texte[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefixe[i])
            return false;
    }
    return true;
}

} // namespace

std::string nouvel_uuid() {
    std::array<std::uint8_t, 16> octets{};
    if (!remplir_aleatoire(octets)) {
        // Fall back to the kernel directly before giving up.
        ssize_t lus = getrandom(octets.data(), octets.size(), 0);
        // A short count is refused like an error, since an id made from partly filled bytes could
        // repeat.
        if (lus != static_cast<ssize_t>(octets.size())) {
            std::fputs("foliens : source aléatoire indisponible, arrêt\n", stderr);
            std::abort();
        }
    }
    // The top four bits of byte 6 become 4 and the top two of byte 8 become 10: 0xAB turns into
    // 0x4B, 0xFF into 0xBF. The other 122 bits stay as drawn.
    octets[6] = static_cast<std::uint8_t>((octets[6] & 0x0f) | 0x40);  // version 4
    octets[8] = static_cast<std::uint8_t>((octets[8] & 0x3f) | 0x80);  // variant 10xx
    return ecrire_canonique(octets);
}

namespace {

// The text without its "urn:uuid:" prefix or its braces.
std::string_view sans_enveloppe(std::string_view texte) noexcept {
    // One wrapper comes off, not both: `urn:uuid:{...}` keeps its braces and is refused later. The
    // result still points into the caller's text.
    if (commence_par_sans_casse(texte, "urn:uuid:"))
        texte.remove_prefix(9);
    else if (texte.size() >= 2 && texte.front() == '{' && texte.back() == '}')
        texte = texte.substr(1, texte.size() - 2);
    return texte;
}

// The 16 bytes of 32 hexadecimal digits or of the 8-4-4-4-12 form.
bool lire_octets(std::string_view texte, std::array<std::uint8_t, 16>& octets) noexcept {
    if (texte.size() == 32) {
        for (std::size_t i = 0; i < 16; ++i) {
            int haut = valeur_hex(texte[2 * i]);
            int bas = valeur_hex(texte[2 * i + 1]);
            if (haut < 0 || bas < 0)
                return false;
            octets[i] = static_cast<std::uint8_t>(haut << 4 | bas);
        }
        return true;
    }
    if (texte.size() != 36)
        return false;
    std::size_t octet = 0;
    for (std::size_t i = 0; i < 36;) {
        // Every group has an even number of digits and the groups start at 0, 9, 14, 19 and 24, so
        // a pair read at `i` never straddles a hyphen and `i + 1` stays below 36.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (texte[i] != '-')
                return false;
            ++i;
            continue;
        }
        int haut = valeur_hex(texte[i]);
        int bas = valeur_hex(texte[i + 1]);
        if (haut < 0 || bas < 0)
            return false;
        octets[octet++] = static_cast<std::uint8_t>(haut << 4 | bas);
        i += 2;
    }
    return true;
}

} // namespace

std::expected<std::string, ErreurUuid> analyser_uuid(std::string_view texte) {
    texte = sans_enveloppe(texte);
    // Already in the canonical form (every id this program writes): itself.
    if (est_uuid_canonique(texte))
        return std::string(texte);
    // Upper-case digits and the form of 32 digits without hyphens arrive here, and leave in lower
    // case with hyphens.
    std::array<std::uint8_t, 16> octets{};
    if (!lire_octets(texte, octets))
        return std::unexpected(ErreurUuid::FormeInvalide);
    return ecrire_canonique(octets);
}

// Accepts just what analyser_uuid accepts, but builds no string.
bool uuid_analysable(std::string_view texte) noexcept {
    texte = sans_enveloppe(texte);
    std::array<std::uint8_t, 16> octets{};
    return est_uuid_canonique(texte) || lire_octets(texte, octets);
}

bool est_uuid_canonique(std::string_view texte) noexcept {
    // Lower-case hexadecimal digits, by a table of the 256 byte values.
    static constexpr auto chiffre = [] {
        std::array<bool, 256> table{};
        // The view ends before the literal's closing NUL, so byte 0 is not marked as a digit.
        for (char c : std::string_view(chiffres))
            table[static_cast<unsigned char>(c)] = true;
        return table;
    }();
    if (texte.size() != 36 || texte[8] != '-' || texte[13] != '-' || texte[18] != '-' || texte[23] != '-')
        return false;
    // The five groups of digits between the hyphens.
    bool bon = true;
    // Each pair is a half-open range. The length was checked above, so every index is inside the
    // text.
    for (const auto& [debut, fin] : {std::pair{0, 8}, {9, 13}, {14, 18}, {19, 23}, {24, 36}})
        for (int i = debut; i < fin; ++i)
            bon &= chiffre[static_cast<unsigned char>(texte[static_cast<std::size_t>(i)])];
    return bon;
}

bool est_texte_uuid(std::string_view texte) {
    if (!analyser_uuid(texte))
        return false;
    // Wrappers pass only around the hyphenated form: 36 + 2 braces = 38, and 9 + 36 = 45 with the
    // prefix. Braces around 32 bare digits (34 characters) or the prefix before them (41) are
    // refused here, although analyser_uuid reads both.
    if (texte.starts_with('{'))
        return texte.size() == 38;
    if (texte.size() > 36)
        return texte.size() == 45;
    return true;
}

// An accepted key is returned as given and not in canonical form, so capitals survive. A missing
// or refused key gives a new id, different at each call.
std::string cle_idempotence(const std::optional<std::string>& cle) {
    if (cle && est_texte_uuid(*cle))
        return *cle;
    return nouvel_uuid();
}

} // namespace foliens::commun
