/*
 * Writes JSON values as compact text, appending to a string the caller owns. One recursive
 * template walks both the sorted and the ordered value types and hands strings, integers and
 * floats to their own writers. Strings are copied in runs between the bytes that need an escape,
 * and those bytes are searched for a word at a time. Floats take the shortest digits that read
 * back, laid out in plain or exponent form by their size.
 */
#include <foliens/commun/json_ecrivain.hpp>

#include "json_octets.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace foliens::commun {

namespace {

// What each byte becomes inside a written string: 0 unchanged, 'u' as
// \u00xx, another letter after a backslash.
constexpr auto table_echappements = [] {
    std::array<char, 256> table{};
    for (int c = 0; c < 0x20; ++c)
        table[c] = 'u';
    // These overwrite the 'u' set by the loop, so they must come after it. Bytes from 0x7F up keep
    // 0 and are written unchanged; no UTF-8 check is made here.
    table['\b'] = 'b';
    table['\t'] = 't';
    table['\n'] = 'n';
    table['\f'] = 'f';
    table['\r'] = 'r';
    table['"'] = '"';
    table['\\'] = '\\';
    return table;
}();

template <class Entier> void ecrire_entier(std::string& sortie, Entier valeur) {
    // A 64-bit integer needs at most 20 characters, sign included. to_chars writes no closing NUL,
    // hence the append up to the returned end.
    char tampon[24];
    const auto fin = std::to_chars(tampon, tampon + sizeof tampon, valeur).ptr;
    sortie.append(tampon, fin);
}

// The first byte to escape from `p`, else `fin`: eight bytes at a time.
const char* prochain_a_echapper(const char* p, const char* fin) {
    while (fin - p >= 8) {
        std::uint64_t mot;
        std::memcpy(&mot, p, 8);
        const std::uint64_t marques = detail::octets_a_part(mot);
        if (marques != 0) {
            // On a little-endian machine the first byte in memory is the lowest of the word, so
            // the lowest mark gives the offset: a mark at bit 23 means byte 23 / 8 = 2. Other
            // machines leave the loop and search byte by byte.
            if constexpr (std::endian::native == std::endian::little)
                return p + std::countr_zero(marques) / 8;
            break;
        }
        p += 8;
    }
    // Handles the last bytes, fewer than eight, or all that is left once the word loop was broken
    // off.
    while (p != fin && table_echappements[static_cast<unsigned char>(*p)] == 0)
        ++p;
    return p;
}

} // namespace

// `texte` must not point into `sortie`, whose storage may move as it grows.
void ecrire_texte_json(std::string& sortie, std::string_view texte) {
    const char* morceau = texte.data();
    const char* const fin = texte.data() + texte.size();
    const char* p = prochain_a_echapper(morceau, fin);
    if (p == fin) {
        // Nothing to escape (most texts): the text between its quotes in one
        // growth, the quotes placed first and the text copied between them.
        const std::size_t avant = sortie.size();
        sortie.append(texte.size() + 2, '"');
        // An empty view may hold a null pointer, which memcpy does not accept even for zero bytes.
        if (!texte.empty())
            std::memcpy(sortie.data() + avant + 1, texte.data(), texte.size());
        return;
    }
    sortie.reserve(sortie.size() + texte.size() + 2);
    sortie += '"';
    // `morceau` is the start of the run not yet written. For a, newline, b: the first round
    // appends a and \n and moves `morceau` to b; the search then reaches the end, and b is
    // appended after the loop.
    while (p != fin) {
        const char echappe = table_echappements[static_cast<unsigned char>(*p)];
        sortie.append(morceau, p);
        morceau = p + 1;
        sortie += '\\';
        if (echappe != 'u') {
            sortie += echappe;
        } else {
            constexpr char hexa[] = "0123456789abcdef";
            const auto c = static_cast<unsigned char>(*p);
            sortie += "u00";
            sortie += hexa[c >> 4];
            sortie += hexa[c & 0xF];
        }
        p = prochain_a_echapper(p + 1, fin);
    }
    sortie.append(morceau, fin);
    sortie += '"';
}

std::string flottant_court(double nombre) {
    if (std::isnan(nombre))
        return "NaN";
    if (std::isinf(nombre))
        return nombre < 0 ? "-inf" : "inf";
    // The shortest digits that read back, in scientific form: d[.ddd]e±x.
    char tampon[40];
    const auto fin =
        std::to_chars(tampon, tampon + sizeof tampon, nombre, std::chars_format::scientific).ptr;
    std::string_view scientifique(tampon, static_cast<std::size_t>(fin - tampon));
    std::string sortie;
    // The sign is set aside first, so that the digit count and the layout see the magnitude alone;
    // minus zero becomes "-0.0".
    if (scientifique.front() == '-') {
        sortie += '-';
        scientifique.remove_prefix(1);
    }
    const auto e = scientifique.find('e');
    std::string chiffres;
    for (const char c : scientifique.substr(0, e))
        if (c != '.')
            chiffres += c;
    // from_chars does not accept a leading '+', so that sign is stepped over; a '-' is left for it
    // to read.
    int exposant = 0;
    std::from_chars(scientifique.data() + e + 1 + (scientifique[e + 1] == '+'),
                    scientifique.data() + scientifique.size(), exposant);
    // The layout: `position` is where the decimal point falls after the
    // digits' start (value = 0.chiffres × 10^position).
    const int longueur = static_cast<int>(chiffres.size());
    // 1234.5 is printed as 1.2345e+03: digits 12345, exponent 3, so `position` is 4 and `dernier`
    // is 4 - 5 = -1, and the second branch gives 1234.5.
    const int position = exposant + 1;
    const int dernier = position - longueur; // power of ten of the last digit
    // A whole number of at most 16 digits is padded with zeros and keeps ".0", so that it still
    // reads as a float: 100 has digit 1 and position 3, giving 100.0. From 1e16 on (position 17)
    // the exponent form is used.
    if (dernier >= 0 && position <= 16) {
        sortie += chiffres;
        sortie.append(static_cast<std::size_t>(dernier), '0');
        sortie += ".0";
    } else if (position > 0 && position <= 16) {
        sortie.append(chiffres, 0, static_cast<std::size_t>(position));
        sortie += '.';
        sortie.append(chiffres, static_cast<std::size_t>(position));
    } else if (position > -5 && position <= 0) {
        // 0.00012 has digits 12 and position -3: three zeros, then 12. The smallest position taken
        // here is -4, as for 0.00001; 1e-6 goes to the exponent form.
        sortie += "0.";
        sortie.append(static_cast<std::size_t>(-position), '0');
        sortie += chiffres;
    } else {
        // One digit stays before the point, so the exponent is one less than `position`: 1.5e20
        // has position 21 and is written with e20, without a plus sign.
        sortie += chiffres[0];
        if (longueur > 1) {
            sortie += '.';
            sortie.append(chiffres, 1);
        }
        sortie += 'e';
        sortie += std::to_string(position - 1);
    }
    return sortie;
}

void ecrire_flottant_json(std::string& sortie, double nombre) {
    // JSON has no spelling for infinities or NaN, so the words flottant_court gives for them must
    // not reach the output.
    if (!std::isfinite(nombre)) {
        sortie += "null";
        return;
    }
    sortie += flottant_court(nombre);
}

namespace {

// Both held value types: objects in the order they hold.
template <class Valeur> void ecrire_tenue(std::string& sortie, const Valeur& valeur) {
    using Type = nlohmann::json::value_t;  // shared by every value type
    // Arrays and objects call this function again for what they hold, so the stack used grows with
    // the nesting of the value.
    switch (valeur.type()) {
    case Type::null:
    case Type::discarded:
        sortie += "null";
        return;
    case Type::boolean:
        sortie += valeur.template get<bool>() ? "true" : "false";
        return;
    case Type::number_integer:
        ecrire_entier(sortie, valeur.template get<std::int64_t>());
        return;
    case Type::number_unsigned:
        ecrire_entier(sortie, valeur.template get<std::uint64_t>());
        return;
    case Type::number_float:
        ecrire_flottant_json(sortie, valeur.template get<double>());
        return;
    case Type::string:
        ecrire_texte_json(sortie, valeur.template get_ref<const std::string&>());
        return;
    case Type::array: {
        sortie += '[';
        bool premier = true;
        for (const auto& element : valeur.template get_ref<const typename Valeur::array_t&>()) {
            if (!premier)
                sortie += ',';
            premier = false;
            ecrire_tenue(sortie, element);
        }
        sortie += ']';
        return;
    }
    case Type::object: {
        sortie += '{';
        bool premier = true;
        // The sorted type yields its names in key order, the ordered one as they were inserted.
        for (const auto& [nom, membre] : valeur.template get_ref<const typename Valeur::object_t&>()) {
            if (!premier)
                sortie += ',';
            premier = false;
            ecrire_texte_json(sortie, nom);
            sortie += ':';
            ecrire_tenue(sortie, membre);
        }
        sortie += '}';
        return;
    }
    // JSON has no binary type: the bytes come out as an array of numbers, so 0x01 0xFF is written
    // [1,255], and a binary subtype is not written.
    case Type::binary: {
        sortie += '[';
        bool premier = true;
        for (const auto octet : valeur.get_binary()) {
            if (!premier)
                sortie += ',';
            premier = false;
            ecrire_entier(sortie, static_cast<unsigned>(octet));
        }
        sortie += ']';
        return;
    }
    }
}

} // namespace

void ecrire_valeur_json(std::string& sortie, const nlohmann::json& valeur) {
    ecrire_tenue(sortie, valeur);
}

void ecrire_valeur_json(std::string& sortie, const nlohmann::ordered_json& valeur) {
    ecrire_tenue(sortie, valeur);
}

} // namespace foliens::commun
