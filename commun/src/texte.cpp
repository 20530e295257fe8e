/*
 * Checks, converts, trims and cuts UTF-8 text. Functions that only need code points walk the bytes
 * in place with two cursor helpers, one forwards and one backwards. Those that change case or
 * composition convert to ICU's UTF-16 string, transform it and convert back, which turns invalid
 * sequences into U+FFFD. Pure ASCII takes shortcuts where the result is known in advance. Trimming
 * and cutting return views into the caller's text, which must outlive them.
 */
#include <foliens/commun/texte.hpp>

#include <foliens/commun/caracteres.hpp>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace foliens::commun {

namespace {

// Decodes one code point at `i` (advancing it); an invalid sequence yields a
// negative value and advances over its maximal subpart.
UChar32 suivant(std::string_view texte, std::size_t& i) noexcept {
    UChar32 point;
    auto longueur = static_cast<int32_t>(texte.size());
    auto position = static_cast<int32_t>(i);
    U8_NEXT(reinterpret_cast<const uint8_t*>(texte.data()), position, longueur, point);
    i = static_cast<std::size_t>(position);
    return point;
}

// Decodes the code point that ends just before `fin` and moves `fin` back to its start; an invalid
// sequence gives a negative value here too.
UChar32 precedent(std::string_view texte, std::size_t& fin) noexcept {
    UChar32 point;
    auto position = static_cast<int32_t>(fin);
    U8_PREV(reinterpret_cast<const uint8_t*>(texte.data()), 0, position, point);
    fin = static_cast<std::size_t>(position);
    return point;
}

// ICU's UTF-8 conversion substitutes U+FFFD for each maximal invalid subpart.
icu::UnicodeString depuis_utf8(std::string_view texte) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(texte.data(), static_cast<int32_t>(texte.size())));
}

std::string vers_utf8(const icu::UnicodeString& texte) {
    std::string sortie;
    texte.toUTF8String(sortie);
    return sortie;
}

// The instance belongs to ICU and must not be deleted; null means that ICU could not provide it.
const icu::Normalizer2* nfc() {
    UErrorCode statut = U_ZERO_ERROR;
    const icu::Normalizer2* normaliseur = icu::Normalizer2::getNFCInstance(statut);
    return U_SUCCESS(statut) ? normaliseur : nullptr;
}

// If ICU fails, the text comes back as it was, and the caller is not told.
icu::UnicodeString normaliser(const icu::UnicodeString& texte) {
    const icu::Normalizer2* normaliseur = nfc();
    if (normaliseur == nullptr)
        return texte;
    UErrorCode statut = U_ZERO_ERROR;
    icu::UnicodeString sortie = normaliseur->normalize(texte, statut);
    return U_SUCCESS(statut) ? sortie : texte;
}

} // namespace

bool est_utf8_valide(std::string_view octets) noexcept {
    std::size_t i = 0;
    while (i < octets.size()) {
        // Runs of ASCII, most of any page, 64 then eight bytes at a time.
        while (i + 64 <= octets.size()) {
            std::uint64_t ou = 0;
            for (std::size_t k = 0; k < 64; k += 8) {
                std::uint64_t mot;
                std::memcpy(&mot, octets.data() + i + k, 8);
                ou |= mot;
            }
            // One OR of eight words tells whether any of the 64 bytes has its high bit set, the
            // mark of a byte outside ASCII. The loop below then finds where.
            if ((ou & 0x8080808080808080ULL) != 0)
                break;
            i += 64;
        }
        while (i + 8 <= octets.size()) {
            std::uint64_t huit;
            std::memcpy(&huit, octets.data() + i, 8);
            // When the eight bytes start with "abcé", the lowest high bit set is bit 31, and 31 /
            // 8 moves `i` by 3, onto the first byte of "é". On a big-endian machine `i` stays put
            // and the decoder steps over the ASCII bytes before it.
            if (const std::uint64_t hauts = huit & 0x8080808080808080ULL; hauts != 0) {
                // Straight to the first byte that is not ASCII.
                if constexpr (std::endian::native == std::endian::little)
                    i += static_cast<std::size_t>(std::countr_zero(hauts)) / 8;
                break;
            }
            i += 8;
        }
        if (i == octets.size())
            break;
        if (suivant(octets, i) < 0)
            return false;
    }
    return true;
}

std::string decoder_utf8_avec_pertes(std::string_view octets) {
    if (est_utf8_valide(octets))
        return std::string(octets);
    return vers_utf8(depuis_utf8(octets));
}

std::string normaliser_nfc(std::string_view texte) {
    // ASCII alone is its own NFC (no character of it composes or decomposes).
    if (std::all_of(texte.begin(), texte.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(texte);
    return vers_utf8(normaliser(depuis_utf8(texte)));
}

bool est_nfc(std::string_view texte) {
    // The conversion below would replace invalid bytes by U+FFFD, and the check would then judge a
    // different text.
    if (!est_utf8_valide(texte))
        return false;
    const icu::Normalizer2* normaliseur = nfc();
    if (normaliseur == nullptr)
        return false;
    UErrorCode statut = U_ZERO_ERROR;
    bool oui = normaliseur->isNormalized(depuis_utf8(texte), statut);
    return U_SUCCESS(statut) && oui;
}

// Folding can lengthen the text: "Straße" becomes "strasse". The result is not normalised, unlike
// the key below.
std::string replier_casse(std::string_view texte) {
    icu::UnicodeString unicode = depuis_utf8(texte);
    unicode.foldCase(U_FOLD_CASE_DEFAULT);
    return vers_utf8(unicode);
}

// Spellings that differ only in case or composition share a key: "E" plus U+0301 composes to "É",
// then folds to "é". The second normalisation is needed because folding can decompose: U+01F0
// folds to "j" plus U+030C, which has to be joined again.
std::string cle_sans_casse(std::string_view texte) {
    icu::UnicodeString unicode = normaliser(depuis_utf8(texte));
    unicode.foldCase(U_FOLD_CASE_DEFAULT);
    return vers_utf8(normaliser(unicode));
}

// The root locale makes the result independent of the user's language: "I" gives "i" even under a
// Turkish locale.
std::string minuscules(std::string_view texte) {
    icu::UnicodeString unicode = depuis_utf8(texte);
    unicode.toLower(icu::Locale::getRoot());
    return vers_utf8(unicode);
}

std::string majuscules(std::string_view texte) {
    icu::UnicodeString unicode = depuis_utf8(texte);
    unicode.toUpper(icu::Locale::getRoot());
    return vers_utf8(unicode);
}

bool est_espace_unicode(char32_t point) noexcept {
    // The ASCII white space of Unicode: tab to carriage return, and the space.
    if (point < 0x80)
        return (point >= 0x09 && point <= 0x0D) || point == 0x20;
    // Beyond ASCII, ICU's table decides: the no-break space U+00A0 counts, the zero width space
    // U+200B does not.
    return u_hasBinaryProperty(static_cast<UChar32>(point), UCHAR_WHITE_SPACE);
}

std::string_view rogner_debut(std::string_view texte) noexcept {
    std::size_t i = 0;
    while (i < texte.size()) {
        std::size_t suite = i;
        UChar32 point = suivant(texte, suite);
        if (point < 0 || !est_espace_unicode(static_cast<char32_t>(point)))
            break;
        i = suite;
    }
    return texte.substr(i);
}

std::string_view rogner_fin(std::string_view texte) noexcept {
    std::size_t fin = texte.size();
    while (fin > 0) {
        std::size_t avant = fin;
        UChar32 point = precedent(texte, avant);
        if (point < 0 || !est_espace_unicode(static_cast<char32_t>(point)))
            break;
        fin = avant;
    }
    return texte.substr(0, fin);
}

std::string_view rogner(std::string_view texte) noexcept {
    // Opening and ending with a visible ASCII character: nothing to trim.
    const auto visible = [](char c) { return c > 0x20 && c < 0x7F; };
    if (!texte.empty() && visible(texte.front()) && visible(texte.back()))
        return texte;
    return rogner_fin(rogner_debut(texte));
}

// Cuts between code points: "été" is 5 bytes, and with a limit of 4 the walk reaches 2, then 3,
// then finds 5 too far, leaving "ét" in 3 bytes.
std::string_view couper_utf8(std::string_view texte, std::size_t octets_max) noexcept {
    if (texte.size() <= octets_max)
        return texte;
    std::size_t i = 0;
    while (i < texte.size()) {
        std::size_t suite = i;
        suivant(texte, suite);
        if (suite > octets_max)
            break;
        i = suite;
    }
    return texte.substr(0, i);
}

// Counts code points, not what a reader sees as one character: "e" plus U+0301 counts as two. An
// invalid subpart counts as one.
std::size_t nombre_de_caracteres(std::string_view texte) noexcept {
    std::size_t nombre = 0;
    std::size_t i = 0;
    while (i < texte.size()) {
        suivant(texte, i);
        ++nombre;
    }
    return nombre;
}

std::string premiers_caracteres(std::string_view texte, std::size_t nombre) {
    std::size_t i = 0;
    for (std::size_t vus = 0; i < texte.size() && vus < nombre; ++vus)
        suivant(texte, i);
    return std::string(texte.substr(0, i));
}

// Bytes from 0x80 up are untouched, so multi-byte characters survive and the length does not
// change.
std::string minuscules_ascii(std::string_view texte) {
    std::string bas(texte);
    for (auto& c : bas)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return bas;
}

bool egaux_ascii_sans_casse(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto x = static_cast<unsigned char>(a[i]);
        auto y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

} // namespace foliens::commun
