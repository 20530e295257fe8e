/*
 * Reads JSON in one pass over a text in memory, either into nlohmann values or past values that
 * are to be skipped. Methods return false once something fails; the first error is the one kept,
 * and its line and column are worked out from the byte position only then. Containers are read by
 * asking for the next element or key until the closing bracket shows up, then consuming that
 * bracket. Strings are views into the text until an escape forces a copy into a buffer. Numbers
 * keep 64-bit integers exact and turn into floats otherwise.
 */
#include <foliens/commun/json_lecteur.hpp>
#include <foliens/commun/hex.hpp>

#include "json_octets.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <utility>

namespace foliens::commun {

namespace {

constexpr std::string_view fin_valeur = "EOF while parsing a value";
constexpr std::string_view fin_liste = "EOF while parsing a list";
constexpr std::string_view fin_objet_texte = "EOF while parsing an object";
constexpr std::string_view fin_chaine = "EOF while parsing a string";
constexpr std::string_view nombre_invalide = "invalid number";
constexpr std::string_view caractere_controle =
    "control character (\\u0000-\\u001F) found while parsing a string";

// Takes an int so that the -1 standing for the end of the text can be passed, and is not a digit.
bool chiffre(int c) noexcept {
    return c >= '0' && c <= '9';
}

// Eight bytes at `p`, in memory order.
std::uint64_t huit_octets(const void* p) noexcept {
    // memcpy allows any alignment; the caller must have eight bytes left at `p`.
    std::uint64_t mot;
    std::memcpy(&mot, p, 8);
    return mot;
}

using detail::bits_hauts;

// The end of the plain run from `p`: the first quotation mark, backslash or
// byte below U+0020, else `fin`. Words of eight bytes are looked at whole;
// the bytes of the run are gathered into `hauts` (no high bit: all ASCII).
const char* fin_de_course(const char* p, const char* fin, std::uint64_t& hauts) noexcept {
    while (fin - p >= 8) {
        const std::uint64_t mot = huit_octets(p);
        const std::uint64_t arrets = detail::octets_a_part(mot);
        if (arrets == 0) {
            hauts |= mot;
            p += 8;
            continue;
        }
        if constexpr (std::endian::native != std::endian::little)
            break;  // the bytes below, one at a time
        // The first byte in memory is the word's lowest.
        const int avant = std::countr_zero(arrets) / 8;
        // The mask keeps the bytes before the stop and drops the rest: with `avant` at 3 it is
        // 0xFFFFFF. `avant` is at most 7, so the shift never reaches 64. Without the mask, a
        // non-ASCII byte beyond the closing quotation mark would cause a needless UTF-8 check.
        hauts |= mot & ((std::uint64_t{1} << (8 * avant)) - 1);
        return p + avant;
    }
    while (p != fin) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\' || c < 0x20)
            break;
        hauts |= c;
        ++p;
    }
    return p;
}

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool utf8_valide(std::string_view texte) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(texte.data());
    const auto* fin = p + texte.size();
    while (p != fin) {
        // Runs of ASCII eight bytes at a time.
        while (fin - p >= 8 && (huit_octets(p) & 0x8080808080808080ULL) == 0)
            p += 8;
        if (p == fin)
            break;
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        std::size_t longueur;
        // The bounds for the second byte do the finer work: after E0 it starts at A0 and after F0
        // at 90, which bars overlong forms; after ED it stops at 9F, which bars surrogates; after
        // F4 it stops at 8F, which caps the range at U+10FFFF. First bytes 80 to C1 and F5 up
        // begin nothing valid.
        unsigned char min2 = 0x80, max2 = 0xBF;
        if (c >= 0xC2 && c <= 0xDF)
            longueur = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            longueur = 3;
            if (c == 0xE0)
                min2 = 0xA0;
            else if (c == 0xED)
                max2 = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            longueur = 4;
            if (c == 0xF0)
                min2 = 0x90;
            else if (c == 0xF4)
                max2 = 0x8F;
        } else
            return false;
        // The length is tested before any following byte is read, so a sequence cut by the end is
        // refused without reading past it.
        if (static_cast<std::size_t>(fin - p) < longueur)
            return false;
        if (p[1] < min2 || p[1] > max2)
            return false;
        for (std::size_t i = 2; i < longueur; ++i)
            if (p[i] < 0x80 || p[i] > 0xBF)
                return false;
        p += longueur;
    }
    return true;
}

// U+00E9 takes two bytes: 0xC0 | 3 = C3, then 0x80 | 0x29 = A9. Surrogates are not filtered here;
// the caller, echappement, combines or refuses them first.
void ajouter_utf8(std::string& sortie, unsigned point) {
    if (point < 0x80) {
        sortie += static_cast<char>(point);
    } else if (point < 0x800) {
        sortie += static_cast<char>(0xC0 | (point >> 6));
        sortie += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        sortie += static_cast<char>(0xE0 | (point >> 12));
        sortie += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        sortie += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        sortie += static_cast<char>(0xF0 | (point >> 18));
        sortie += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        sortie += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        sortie += static_cast<char>(0x80 | (point & 0x3F));
    }
}

// A number that the float parser found out of range: too large when its
// magnitude is at least 1 (the other way round it underflowed to zero).
bool trop_grand(std::string_view nombre) {
    // Expects text the number scanner has already accepted. 1e400 has its first digit at power 0
    // and 0 + 400 >= 0, so it is too large; 0.001e-400 has it at power -3 and -3 - 400 < 0, so it
    // underflowed.
    std::size_t i = 0;
    if (i < nombre.size() && nombre[i] == '-')
        ++i;
    long long puissance = 0; // power of ten of the first significant digit
    bool trouve = false;
    long long entiers = 0;
    for (; i < nombre.size() && chiffre(nombre[i]); ++i) {
        // Counts the digits after the first significant one, which is that digit's power of ten:
        // 123 gives 2.
        if (trouve)
            ++entiers;
        else if (nombre[i] != '0') {
            trouve = true;
            entiers = 0;
        }
    }
    if (trouve)
        puissance = entiers;
    if (i < nombre.size() && nombre[i] == '.') {
        ++i;
        long long zeros = 0;
        for (; i < nombre.size() && chiffre(nombre[i]); ++i) {
            if (!trouve) {
                if (nombre[i] == '0')
                    ++zeros;
                else {
                    trouve = true;
                    puissance = -(zeros + 1);
                }
            }
        }
    }
    if (!trouve)
        return false;
    long long exposant = 0;
    bool negatif = false;
    if (i < nombre.size() && (nombre[i] == 'e' || nombre[i] == 'E')) {
        ++i;
        if (i < nombre.size() && (nombre[i] == '+' || nombre[i] == '-'))
            negatif = nombre[i++] == '-';
        // The cap holds the exponent at 1e9, so that a very long run of exponent digits cannot
        // overflow the sum.
        for (; i < nombre.size(); ++i)
            exposant = std::min<long long>(exposant * 10 + (nombre[i] - '0'), 1'000'000'000);
    }
    return puissance + (negatif ? -exposant : exposant) >= 0;
}

} // namespace

// ---- errors ----------------------------------------------------------------

std::string afficher(const ErreurJson& erreur) {
    if (erreur.ligne == 0)
        return erreur.message;
    return erreur.message + " at line " + std::to_string(erreur.ligne) + " column " +
           std::to_string(erreur.colonne);
}

bool LecteurTexte::echec_position(GenreErreurJson genre, std::string message, const char* ou) {
    // The first error stays. Later failures met while callers unwind must not replace its message
    // or position. The result is always false, so that callers can return the call itself.
    if (en_erreur_)
        return false;
    en_erreur_ = true;
    erreur_.genre = genre;
    erreur_.message = std::move(message);
    const std::string_view avant(debut_, static_cast<std::size_t>(ou - debut_));
    const auto saut = avant.rfind('\n');
    const std::size_t debut_ligne = saut == std::string_view::npos ? 0 : saut + 1;
    erreur_.ligne =
        1 + static_cast<std::size_t>(std::count(avant.begin(), avant.begin() + debut_ligne, '\n'));
    erreur_.colonne = avant.size() - debut_ligne;
    return false;
}

bool LecteurTexte::echec_apres(std::string_view message) {
    // For a faulty byte that was looked at but not consumed: it is counted in the column, except
    // at the end of the text, where there is none.
    return echec_position(GenreErreurJson::Syntaxe, std::string(message),
                          position_ == fin_ ? fin_ : position_ + 1);
}

bool LecteurTexte::echec_ici(GenreErreurJson genre, std::string message) {
    // For when the faulty byte has already been consumed, or for a fault that concerns what was
    // just read.
    return echec_position(genre, std::move(message), position_);
}

bool LecteurTexte::echec_ici(ErreurJson erreur) {
    return echec_position(erreur.genre, std::move(erreur.message), position_);
}

bool LecteurTexte::echec(ErreurJson erreur) {
    if (en_erreur_)
        return false;
    en_erreur_ = true;
    erreur_ = std::move(erreur);
    erreur_.ligne = 0;
    erreur_.colonne = 0;
    return false;
}

void LecteurTexte::placer() {
    if (en_erreur_ && erreur_.ligne == 0) {
        // The flag is lowered because echec_position ignores any error after the first; it raises
        // the flag again itself.
        en_erreur_ = false;
        echec_position(erreur_.genre, std::move(erreur_.message), position_);
    }
}

ErreurJson LecteurTexte::prendre_erreur() {
    // An error recorded without a position gets one here at the latest. The message is moved out,
    // so it can be taken once.
    placer();
    return std::move(erreur_);
}

// ---- scalars ---------------------------------------------------------------

bool LecteurTexte::lire_mot(std::string_view reste) {
    // `reste` is the word without its first letter, which the caller has already recognised and
    // passed. A wrong byte is consumed before it is reported, so the column includes it.
    for (const char attendu : reste) {
        if (position_ == fin_)
            return echec_ici(GenreErreurJson::Syntaxe, std::string(fin_valeur));
        if (*position_++ != attendu)
            return echec_ici(GenreErreurJson::Syntaxe, "expected ident");
    }
    return true;
}

bool LecteurTexte::lire_nul() {
    avancer();
    return lire_mot("ull");
}

bool LecteurTexte::lire_booleen(bool& valeur) {
    // The position must be on the 't' or 'f': that byte alone chooses the value and the letters
    // expected next.
    valeur = *position_ == 't';
    avancer();
    return lire_mot(valeur ? "rue" : "alse");
}

bool LecteurTexte::lire_nombre(NombreJson& nombre) {
    return balayer_nombre(&nombre);
}

// number = [-] (0 | [1-9][0-9]*) [. [0-9]+] [(e|E) [+|-] [0-9]+]
// Without `nombre` the number is only skipped: the end of the text inside
// it is then "invalid number" rather than the end of a value.
bool LecteurTexte::balayer_nombre(NombreJson* nombre) {
    // The position must be on a '-' or a digit. `debut` is kept because a float is converted from
    // the whole literal once its end is known.
    const char* const debut = position_;
    const std::string_view fin_dans_nombre = nombre ? fin_valeur : nombre_invalide;
    bool negatif = false;
    if (*position_ == '-') {
        negatif = true;
        ++position_;
    }
    if (position_ == fin_)
        return echec_ici(GenreErreurJson::Syntaxe, std::string(fin_dans_nombre));
    const char premier = *position_++;
    std::uint64_t significande = 0;
    bool deborde = false;
    if (premier == '0') {
        // A digit after a leading zero is refused, so 01 is an error and is not read as 0 followed
        // by 1.
        if (position_ != fin_ && chiffre(*position_))
            return echec_apres(nombre_invalide);
    } else if (premier >= '1' && premier <= '9') {
        significande = static_cast<std::uint64_t>(premier - '0');
        constexpr auto maximum = std::numeric_limits<std::uint64_t>::max();
        while (position_ != fin_ && chiffre(*position_)) {
            const auto c = static_cast<std::uint64_t>(*position_ - '0');
            if (!deborde) {
                // Tests before multiplying, so that the sum cannot wrap. With 1844674407370955161
                // read so far, a 5 gives exactly the 64-bit maximum, while a 6 sets `deborde`. The
                // remaining digits are still consumed, because the float conversion needs the
                // complete literal.
                if (significande > (maximum - c) / 10)
                    deborde = true;
                else
                    significande = significande * 10 + c;
            }
            ++position_;
        }
    } else {
        return echec_ici(GenreErreurJson::Syntaxe, std::string(nombre_invalide));
    }
    bool entier = true;
    if (position_ != fin_ && *position_ == '.') {
        ++position_;
        // A point or an exponent makes the number a float even when its value is whole: 5.0 and
        // 5e0 are not integers.
        entier = false;
        if (position_ == fin_)
            return echec_apres(fin_dans_nombre);
        if (!chiffre(*position_))
            return echec_apres(nombre_invalide);
        while (position_ != fin_ && chiffre(*position_))
            ++position_;
    }
    if (position_ != fin_ && (*position_ == 'e' || *position_ == 'E')) {
        ++position_;
        entier = false;
        if (position_ != fin_ && (*position_ == '+' || *position_ == '-'))
            ++position_;
        if (position_ == fin_)
            return echec_ici(GenreErreurJson::Syntaxe, std::string(fin_dans_nombre));
        if (!chiffre(*position_++))
            return echec_ici(GenreErreurJson::Syntaxe, std::string(nombre_invalide));
        while (position_ != fin_ && chiffre(*position_))
            ++position_;
    }
    // A skipped number is checked for its form but not converted, so 1e400 can be skipped although
    // reading it fails.
    if (nombre == nullptr)
        return true;
    constexpr std::uint64_t limite_negative = std::uint64_t{1} << 63;
    if (entier && !deborde) {
        if (!negatif) {
            nombre->genre = NombreJson::Genre::Positif;
            nombre->positif = significande;
            return true;
        }
        if (significande != 0 && significande <= limite_negative) {
            nombre->genre = NombreJson::Genre::Negatif;
            // 2^63 has no positive signed counterpart, so the minimum is named directly; negating
            // the cast value would overflow.
            nombre->negatif = significande == limite_negative
                                  ? std::numeric_limits<std::int64_t>::min()
                                  : -static_cast<std::int64_t>(significande);
            return true;
        }
        // Minus zero and integers below the signed minimum are floats.
    }
    // Integers above the unsigned 64-bit maximum arrive here too: 18446744073709551616 is read as
    // a float, possibly losing digits.
    double valeur = 0.0;
    const auto [fin_lue, code] = std::from_chars(debut, position_, valeur);
    if (code == std::errc::result_out_of_range) {
        const std::string_view texte(debut, static_cast<std::size_t>(position_ - debut));
        if (trop_grand(texte))
            return echec_ici(GenreErreurJson::Syntaxe, "number out of range");
        // Too small for a double, as 1e-400: read as zero with the sign kept, and not as an error.
        valeur = negatif ? -0.0 : 0.0;
    } else if (code != std::errc{} || fin_lue != position_) {
        return echec_ici(GenreErreurJson::Syntaxe, std::string(nombre_invalide));
    }
    nombre->genre = NombreJson::Genre::Flottant;
    nombre->flottant = valeur;
    return true;
}

// ---- strings ---------------------------------------------------------------

bool LecteurTexte::hexadecimal(unsigned& valeur) {
    // With fewer than four bytes left, the text is held to have ended inside the string, whatever
    // those bytes are.
    if (fin_ - position_ < 4) {
        position_ = fin_;
        return echec_ici(GenreErreurJson::Syntaxe, std::string(fin_chaine));
    }
    valeur = 0;
    bool valide = true;
    for (int i = 0; i < 4; ++i) {
        const int chiffre_hexa = valeur_hex(position_[i]);
        // A bad digit does not stop the loop: all four bytes are consumed first, so the error's
        // position is always after the group.
        if (chiffre_hexa < 0)
            valide = false;
        valeur = valeur * 16 + static_cast<unsigned>(std::max(chiffre_hexa, 0));
    }
    position_ += 4;
    if (!valide)
        return echec_ici(GenreErreurJson::Syntaxe, "invalid escape");
    return true;
}

// After the backslash of an escape in a string that is read.
bool LecteurTexte::echappement(std::string& tampon) {
    if (position_ == fin_)
        return echec_ici(GenreErreurJson::Syntaxe, std::string(fin_chaine));
    switch (*position_++) {
    case '"':
        tampon += '"';
        return true;
    case '\\':
        tampon += '\\';
        return true;
    case '/':
        tampon += '/';
        return true;
    case 'b':
        tampon += '\b';
        return true;
    case 'f':
        tampon += '\f';
        return true;
    case 'n':
        tampon += '\n';
        return true;
    case 'r':
        tampon += '\r';
        return true;
    case 't':
        tampon += '\t';
        return true;
    case 'u':
        break;
    default:
        return echec_ici(GenreErreurJson::Syntaxe, "invalid escape");
    }
    unsigned point = 0;
    if (!hexadecimal(point))
        return false;
    // The second half of a pair cannot come first. Any value outside D800 to DFFF is a whole
    // character and is encoded at once.
    if (point >= 0xDC00 && point <= 0xDFFF)
        return echec_ici(GenreErreurJson::Syntaxe, "lone leading surrogate in hex escape");
    if (point < 0xD800 || point > 0xDBFF) {
        ajouter_utf8(tampon, point);
        return true;
    }
    // A leading surrogate: a trailing one must follow as a second escape.
    for (const char attendu : {'\\', 'u'}) {
        if (position_ == fin_)
            return echec_ici(GenreErreurJson::Syntaxe, std::string(fin_chaine));
        if (*position_++ != attendu)
            return echec_ici(GenreErreurJson::Syntaxe, "unexpected end of hex escape");
    }
    unsigned second = 0;
    if (!hexadecimal(second))
        return false;
    if (second < 0xDC00 || second > 0xDFFF)
        return echec_ici(GenreErreurJson::Syntaxe, "lone leading surrogate in hex escape");
    // Each half carries ten bits. For D83D and DE00: (0x3D << 10 | 0x200) + 0x10000 = 0x1F600.
    ajouter_utf8(tampon, (((point - 0xD800) << 10) | (second - 0xDC00)) + 0x10000);
    return true;
}

// After the opening quotation mark. The result points into the text when
// the string holds no escape, else into `tampon`.
bool LecteurTexte::analyser_texte(std::string& tampon, std::string_view& resultat) {
    // Cleared even when no escape follows, so whatever the caller left in the buffer is lost.
    tampon.clear();
    bool copie = false;
    const char* morceau = position_;
    // The text's own bytes, not its escapes: when all are ASCII, the result
    // is valid UTF-8 (an escape always adds a whole, valid sequence).
    std::uint64_t hauts = 0;
    for (;;) {
        // Stops at a quotation mark, a backslash, a control byte or the end, and each has its own
        // branch below.
        const char* p = fin_de_course(position_, fin_, hauts);
        if (p == fin_) {
            position_ = fin_;
            return echec_ici(GenreErreurJson::Syntaxe, std::string(fin_chaine));
        }
        if (*p == '"') {
            // Once an escape has been met, the last run joins the earlier pieces in the buffer;
            // before that, the view covers the text directly and nothing is copied.
            if (copie) {
                tampon.append(morceau, p);
                resultat = tampon;
            } else {
                resultat = std::string_view(morceau, static_cast<std::size_t>(p - morceau));
            }
            position_ = p + 1;
            // The check covers the whole result and is skipped when no raw byte had its high bit
            // set. The position is already past the closing quotation mark, so an error is placed
            // there and not at the bad byte.
            if ((hauts & bits_hauts) != 0 && !utf8_valide(resultat))
                return echec_ici(GenreErreurJson::Syntaxe, "invalid unicode code point");
            return true;
        }
        if (*p == '\\') {
            // Only the run before the backslash is copied here; the escape adds its own character,
            // and `morceau` restarts after it.
            tampon.append(morceau, p);
            copie = true;
            position_ = p + 1;
            if (!echappement(tampon))
                return false;
            morceau = position_;
            continue;
        }
        // A control character, counted in the position.
        position_ = p + 1;
        return echec_ici(GenreErreurJson::Syntaxe, std::string(caractere_controle));
    }
}

// A skipped string: escapes and control characters are checked, its UTF-8
// and surrogates are not (nothing of it is kept).
bool LecteurTexte::ignorer_texte() {
    std::uint64_t hauts = 0;  // not looked at: a skipped string's UTF-8 is not checked
    for (;;) {
        const char* p = fin_de_course(position_, fin_, hauts);
        position_ = p;
        if (p == fin_)
            return echec_ici(GenreErreurJson::Syntaxe, std::string(fin_chaine));
        if (*p == '"') {
            ++position_;
            return true;
        }
        if (*p != '\\')
            return echec_ici(GenreErreurJson::Syntaxe, std::string(caractere_controle));
        ++position_;
        if (position_ == fin_)
            return echec_ici(GenreErreurJson::Syntaxe, std::string(fin_chaine));
        switch (*position_++) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            break;
        case 'u': {
            // The digits are checked and the value is dropped, so a surrogate without its partner
            // passes in a skipped string.
            unsigned ignore = 0;
            if (!hexadecimal(ignore))
                return false;
            break;
        }
        default:
            return echec_ici(GenreErreurJson::Syntaxe, "invalid escape");
        }
    }
}

bool LecteurTexte::lire_texte(std::string& texte) {
    avancer();
    std::string_view vue;
    if (!analyser_texte(texte, vue))
        return false;
    // `texte` served as the buffer, so after an escape the result is already there and the view
    // points at it. Otherwise the view is on the source text and has to be copied.
    if (vue.data() != texte.data())
        texte.assign(vue);
    return true;
}

bool LecteurTexte::lire_texte_vue(std::string_view& texte) {
    // The view may point into `tampon_`, which the next string read this way clears. A caller that
    // needs the text for longer must copy it first.
    avancer();
    return analyser_texte(tampon_, texte);
}

// ---- structure ---------------------------------------------------------------

bool LecteurTexte::entrer() {
    // The counter is lowered before it is tested, so a start of n allows n - 1 open levels. This
    // bounds the recursion of lire_valeur_tenue. It is called with the position still on the
    // bracket, which the error then counts.
    if (--profondeur_restante_ == 0)
        return echec_apres("recursion limit exceeded");
    return true;
}

LecteurTexte::Suite LecteurTexte::separateur(bool& premier, char fermant, int& c) {
    // The closing bracket is reported but not consumed; fin_tableau or fin_objet does that. On
    // Element, `c` is the byte that starts the next item, and after a comma it may still be the
    // closing bracket or -1, which the callers must test.
    c = blancs();
    if (c == fermant)
        return Suite::Fin;
    // A comma before the first item is not taken as a separator: `[,1]` falls through as an
    // element and fails with "expected value" when that element is read.
    if (c == ',' && !premier) {
        avancer();
        c = blancs();
        return Suite::Element;
    }
    if (c == -1) {
        echec_apres(fermant == ']' ? fin_liste : fin_objet_texte);
        return Suite::Erreur;
    }
    if (!premier) {
        echec_apres(fermant == ']' ? "expected `,` or `]`" : "expected `,` or `}`");
        return Suite::Erreur;
    }
    premier = false;
    return Suite::Element;
}

LecteurTexte::Suite LecteurTexte::prochain_element(bool& premier) {
    int c = 0;
    if (const Suite suite = separateur(premier, ']', c); suite != Suite::Element)
        return suite;
    // Possible only after a comma, since a bracket met directly would have given Fin. The same
    // holds for the end of the text below.
    if (c == ']') {
        echec_apres("trailing comma");
        return Suite::Erreur;
    }
    if (c == -1) {
        echec_apres(fin_valeur);
        return Suite::Erreur;
    }
    return Suite::Element;
}

LecteurTexte::Suite LecteurTexte::prochaine_cle(bool& premier, std::string_view& cle) {
    int c = 0;
    if (const Suite suite = separateur(premier, '}', c); suite != Suite::Element)
        return suite;
    // The name is read through `tampon_`, so `cle` must be copied before another string is read.
    if (c == '"')
        return lire_texte_vue(cle) ? Suite::Element : Suite::Erreur;
    if (c == '}')
        echec_apres("trailing comma");
    else if (c == -1)
        echec_apres(fin_valeur);
    else
        echec_apres("key must be a string");
    return Suite::Erreur;
}

bool LecteurTexte::deux_points() {
    const int c = blancs();
    if (c == ':') {
        avancer();
        return true;
    }
    if (c == -1)
        return echec_apres(fin_objet_texte);
    return echec_apres("expected `:`");
}

bool LecteurTexte::fin_tableau() {
    int c = blancs();
    if (c == ']') {
        avancer();
        return true;
    }
    // Useful to a caller that stops before the array does: the byte after the comma tells a stray
    // comma from further elements.
    if (c == ',') {
        avancer();
        c = blancs();
        // An error already held is kept, and no second message is built.
        if (en_erreur_)
            return false;
        return echec_apres(c == ']' ? "trailing comma" : "trailing characters");
    }
    if (en_erreur_)
        return false;
    return echec_apres(c == -1 ? fin_liste : "trailing characters");
}

bool LecteurTexte::fin_objet() {
    const int c = blancs();
    if (c == '}') {
        avancer();
        return true;
    }
    if (en_erreur_)
        return false;
    // Unlike fin_tableau, reports any comma as a trailing one without looking at what follows it.
    if (c == ',')
        return echec_apres("trailing comma");
    return echec_apres(c == -1 ? fin_objet_texte : "trailing characters");
}

bool LecteurTexte::fin_texte() {
    // Blanks may follow the value; any other byte is refused, so `1 2` is an error.
    if (blancs() != -1)
        return echec_apres("trailing characters");
    return true;
}

// ---- whole values ------------------------------------------------------------

namespace {

// Where the members of an object being read go. A sorted value's map finds a
// name by itself; a value that keeps the written order is a vector, so its
// names are indexed here and a large object still reads in linear time.
template <class Valeur> struct Noms {
    using Objet = typename Valeur::object_t;
    bool contient(const Objet& objet, const std::string& nom) const { return objet.contains(nom); }
    void placer(Objet& objet, std::string nom, Valeur membre) {
        objet.insert_or_assign(std::move(nom), std::move(membre));
    }
};
template <> struct Noms<nlohmann::ordered_json> {
    using Objet = nlohmann::ordered_json::object_t;
    // Maps a name to its index in the vector. An index stays right when the vector grows and moves
    // its elements, which a pointer would not; nothing is removed during a read.
    std::unordered_map<std::string, std::size_t> places;
    bool contient(const Objet&, const std::string& nom) const { return places.contains(nom); }
    void placer(Objet& objet, std::string nom, nlohmann::ordered_json membre) {
        // The name is copied into the index here and moved into the object below, so the order
        // matters. For {"a":1,"b":2,"a":3} the third member finds place 0 and overwrites it,
        // giving a:3, b:2.
        auto [place, nouveau] = places.try_emplace(nom, objet.size());
        if (nouveau)
            objet.emplace_back(std::move(nom), std::move(membre));
        else
            (objet.begin() + static_cast<std::ptrdiff_t>(place->second))->second = std::move(membre);
    }
};

} // namespace

template <class Valeur> bool LecteurTexte::lire_valeur_tenue(Valeur& valeur) {
    // On failure `valeur` may be left partly filled, so callers should use it only when the result
    // is true. Recursion happens for elements and members, each behind a call to entrer.
    const int c = blancs();
    switch (c) {
    case -1:
        return echec_apres(fin_valeur);
    case 'n':
        valeur = nullptr;
        return lire_nul();
    case 't':
    case 'f': {
        bool booleen = false;
        if (!lire_booleen(booleen))
            return false;
        valeur = booleen;
        return true;
    }
    case '"': {
        std::string texte;
        if (!lire_texte(texte))
            return false;
        valeur = std::move(texte);
        return true;
    }
    case '[': {
        if (!entrer())
            return false;
        avancer();
        valeur = Valeur::array();
        auto& tableau = valeur.template get_ref<typename Valeur::array_t&>();
        bool premier = true;
        for (;;) {
            const Suite suite = prochain_element(premier);
            if (suite == Suite::Erreur)
                return false;
            if (suite == Suite::Fin)
                break;
            // The element is created first and read in place. The nested read does not touch
            // `tableau`, so the reference from back() stays valid.
            tableau.emplace_back();
            if (!lire_valeur_tenue(tableau.back()))
                return false;
        }
        // Gives the level back, so the limit counts nesting and not the number of containers.
        // After a failure it is not given back, but the read has stopped by then.
        sortir();
        return fin_tableau();
    }
    case '{': {
        if (!entrer())
            return false;
        avancer();
        valeur = Valeur::object();
        auto& objet = valeur.template get_ref<typename Valeur::object_t&>();
        // One index per object, so equal names in nested objects do not meet.
        Noms<Valeur> noms;
        bool premier = true;
        for (;;) {
            std::string_view cle;
            const Suite suite = prochaine_cle(premier, cle);
            if (suite == Suite::Erreur)
                return false;
            if (suite == Suite::Fin)
                break;
            // `cle` may be a view of the reader's buffer, which reading the member would
            // overwrite, hence the copy.
            std::string nom(cle);
            if (doublons_refuses_ && noms.contient(objet, nom))
                return echec_ici(json_detail::membre_en_double(nom));
            if (!deux_points())
                return false;
            Valeur membre;
            if (!lire_valeur_tenue(membre))
                return false;
            // A name given twice keeps its last value (in its first place
            // when the value keeps the written order).
            noms.placer(objet, std::move(nom), std::move(membre));
        }
        sortir();
        return fin_objet();
    }
    default:
        break;
    }
    if (c == '-' || chiffre(c)) {
        NombreJson nombre;
        if (!lire_nombre(nombre))
            return false;
        // The genre chooses the stored type, unsigned, signed or float, and the writer later picks
        // its digits by that type.
        switch (nombre.genre) {
        case NombreJson::Genre::Positif:
            valeur = nombre.positif;
            break;
        case NombreJson::Genre::Negatif:
            valeur = nombre.negatif;
            break;
        case NombreJson::Genre::Flottant:
            valeur = nombre.flottant;
            break;
        }
        return true;
    }
    return echec_apres("expected value");
}

bool LecteurTexte::lire_valeur(nlohmann::json& valeur) {
    return lire_valeur_tenue(valeur);
}
bool LecteurTexte::lire_valeur(nlohmann::ordered_json& valeur) {
    return lire_valeur_tenue(valeur);
}

// Iterative, so that a deeply nested skipped value costs no stack.
bool LecteurTexte::ignorer_valeur() {
    // This stack replaces the recursion, and entrer is not called, so the depth limit does not
    // apply to skipped values. Repeated names are not looked for either.
    std::string ouverts; // '[' or '{' per level still open
    for (;;) {
        const int c = blancs();
        bool ouvert = false;
        switch (c) {
        case -1:
            return echec_apres(fin_valeur);
        case 'n':
            if (!lire_nul())
                return false;
            break;
        case 't':
        case 'f': {
            bool ignore = false;
            if (!lire_booleen(ignore))
                return false;
            break;
        }
        case '"':
            avancer();
            if (!ignorer_texte())
                return false;
            break;
        case '[':
        case '{':
            avancer();
            ouverts.push_back(static_cast<char>(c));
            ouvert = true;
            break;
        default:
            if (c == '-' || chiffre(c)) {
                if (!balayer_nombre(nullptr))
                    return false;
                break;
            }
            return echec_apres("expected value");
        }
        // What follows: a closing, a comma and the next value (with its
        // member name inside an object), or the first value of what opened.
        bool premier = ouvert;
        // Runs until a new value is due. In `[1,[]]`, after the inner "[" two closing brackets are
        // popped in successive rounds, the stack is empty and the skip is complete. A scalar
        // outside any container ends at the first test.
        for (;;) {
            if (ouverts.empty())
                return true;
            const char cadre = ouverts.back();
            const char fermant = cadre == '[' ? ']' : '}';
            int d = blancs();
            if (d == fermant) {
                avancer();
                ouverts.pop_back();
                // The container just closed was itself an item of the level above, so that level
                // now needs a comma or its own closing bracket.
                premier = false;
                continue;
            }
            if (d == -1)
                return echec_apres(cadre == '[' ? fin_liste : fin_objet_texte);
            if (!premier) {
                if (d != ',')
                    return echec_apres(cadre == '[' ? "expected `,` or `]`"
                                                    : "expected `,` or `}`");
                avancer();
                d = blancs();
                if (d == fermant)
                    return echec_apres("trailing comma");
                if (d == -1)
                    return echec_apres(fin_valeur);
            }
            // In an object the name and colon are consumed here, so that the outer loop always
            // starts on a value.
            if (cadre == '{') {
                if (d != '"')
                    return echec_apres("key must be a string");
                avancer();
                if (!ignorer_texte() || !deux_points())
                    return false;
            }
            break;
        }
    }
}

bool LecteurTexte::type_invalide(std::string_view attendu, std::string_view nom) {
    // Always returns false. A scalar is read in full so that its value can be shown, and if it is
    // itself badly written, that syntax error is reported instead.
    const int c = blancs();
    std::string description;
    switch (c) {
    case 'n':
        if (!lire_nul())
            return false;
        description = "null";
        break;
    case 't':
    case 'f': {
        bool booleen = false;
        if (!lire_booleen(booleen))
            return false;
        description = booleen ? "boolean `true`" : "boolean `false`";
        break;
    }
    case '"': {
        std::string_view texte;
        if (!lire_texte_vue(texte))
            return false;
        description = json_detail::decrire_texte(texte);
        break;
    }
    case '[':
        // Arrays and objects are named but not entered: the position stays on the bracket and
        // their content is not checked.
        description = "sequence";
        break;
    case '{':
        description = "map";
        break;
    default:
        if (c == '-' || chiffre(c)) {
            NombreJson nombre;
            if (!lire_nombre(nombre))
                return false;
            description = json_detail::decrire(nombre);
            break;
        }
        return echec_apres(c == -1 ? fin_valeur : "expected value");
    }
    return echec_ici(json_detail::type_invalide(std::move(description), attendu, nom));
}

} // namespace foliens::commun
