/*
 * Converts between UTF-8 bytes and code points, and lower-cases or folds text made of low code
 * points in a single pass. The decoder takes its cursor by reference and moves it forward by at
 * least one byte on every call, so a loop that runs while the cursor is below the size ends even
 * on malformed input. The case helper does not go through the two point functions: it edits a copy
 * of the text and gives up at the first sequence outside its range.
 */
#include "utf8.hpp"

namespace foliens::format::detail {

// `position` must be below `texte.size()`: the first byte is read without a bounds check.
char32_t lire_point(std::string_view texte, std::size_t& position) noexcept {
    const auto octet = [&](std::size_t i) { return static_cast<unsigned char>(texte[i]); };
    const unsigned char premier = octet(position);
    if (premier < 0x80) {
        ++position;
        return premier;
    }
    std::size_t longueur = 0;
    char32_t point = 0;
    char32_t minimum = 0;
    if ((premier & 0xE0) == 0xC0) {
        longueur = 2, point = premier & 0x1F, minimum = 0x80;
    } else if ((premier & 0xF0) == 0xE0) {
        longueur = 3, point = premier & 0x0F, minimum = 0x800;
    } else if ((premier & 0xF8) == 0xF0) {
        longueur = 4, point = premier & 0x07, minimum = 0x10000;
    } else {
        ++position;
        return 0xFFFD;
    }
    // A sequence cut short by the end of the text gives up its lead byte only; the bytes left are
    // then decoded one by one.
    if (position + longueur > texte.size()) {
        ++position;
        return 0xFFFD;
    }
    for (std::size_t i = 1; i < longueur; ++i) {
        const unsigned char suite = octet(position + i);
        if ((suite & 0xC0) != 0x80) {
            ++position;
            return 0xFFFD;
        }
        // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        point = (point << 6) | (suite & 0x3F);
    }
    // The bit patterns alone let through overlong forms, surrogates and values past U+10FFFF. C0
    // 80, for instance, decodes to 0, below the 0x80 that two bytes must reach.
    if (point < minimum || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
        ++position;
        return 0xFFFD;
    }
    position += longueur;
    return point;
}

void ajouter_point(std::string& sortie, char32_t point) {
    if (point < 0x80) {
        sortie.push_back(static_cast<char>(point));
    } else if (point < 0x800) {
        sortie.push_back(static_cast<char>(0xC0 | (point >> 6)));
        sortie.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else if (point < 0x10000) {
        sortie.push_back(static_cast<char>(0xE0 | (point >> 12)));
        sortie.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        sortie.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else {
        sortie.push_back(static_cast<char>(0xF0 | (point >> 18)));
        sortie.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
        sortie.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        sortie.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    }
}

bool est_ascii(std::string_view texte) noexcept {
    for (unsigned char c : texte)
        if (c >= 0x80) return false;
    return true;
}

std::optional<std::string> casse_latin1(std::string_view texte, bool replier) {
    // Every mapping here keeps the length in bytes (ß folds to "ss", the
    // micro sign to the two-byte Greek mu): the text is written in place.
    std::string sortie(texte);
    char* const octets = sortie.data();
    for (std::size_t i = 0; i < texte.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(texte[i]);
        if (c < 0x80) {
            if (c >= 'A' && c <= 'Z') octets[i] = static_cast<char>(c - 'A' + 'a');
            continue;
        }
        // U+0080 to U+00FF are the two-byte forms led by C2 or C3.
        if ((c != 0xC2 && c != 0xC3) || i + 1 == texte.size()) return std::nullopt;
        // The increment consumes the second byte, so from here on the lead byte is at `i - 1`.
        const unsigned char suite = static_cast<unsigned char>(texte[++i]);
        if ((suite & 0xC0) != 0x80) return std::nullopt;
        const char32_t point = ((c & 0x1F) << 6) | (suite & 0x3F);
        // É is C3 89, point 0xC9: adding 0x20 to the second byte gives C3 A9, which is é.
        if (point >= 0xC0 && point <= 0xDE && point != 0xD7) {
            // À..Þ, the multiplication sign aside: U+00E0..U+00FE, still led by C3.
            octets[i] = static_cast<char>(suite + 0x20);
        } else if (replier && point == 0xDF) {
            octets[i - 1] = 's';  // ß folds to two letters
            octets[i] = 's';
        } else if (replier && point == 0xB5) {
            octets[i - 1] = static_cast<char>(0xCE);  // the micro sign folds to the Greek mu, U+03BC
            octets[i] = static_cast<char>(0xBC);
        }
    }
    return sortie;
}

}  // namespace foliens::format::detail
