/*
 * Builds the messages for JSON that is well written but does not fit what was asked. Describing
 * functions turn a parsed number, a string or a whole value into a short phrase, and the error
 * makers put that phrase, or a member or variant name, into a sentence with its error kind. They
 * set no position in the text; the reader adds it when it records the error.
 */
#include <foliens/commun/json_ecrivain.hpp>
#include <foliens/commun/json_lecteur.hpp>

#include <cstdio>

namespace foliens::commun::json_detail {

std::string decrire(const NombreJson& nombre) {
    switch (nombre.genre) {
    case NombreJson::Genre::Positif:
        return "integer `" + std::to_string(nombre.positif) + "`";
    case NombreJson::Genre::Negatif:
        return "integer `" + std::to_string(nombre.negatif) + "`";
    case NombreJson::Genre::Flottant:
        // Floats leave the switch for the last line, where flottant_court keeps "5.0" apart from
        // the integer 5.
        break;
    }
    return "floating point `" + flottant_court(nombre.flottant) + "`";
}

// The string between quotation marks, with quotation marks, backslashes and
// control characters written after a backslash.
std::string decrire_texte(std::string_view texte) {
    std::string sortie = "string \"";
    for (std::size_t i = 0; i < texte.size(); ++i) {
        const auto c = static_cast<unsigned char>(texte[i]);
        unsigned point = 0;
        switch (c) {
        case '"':
            sortie += "\\\"";
            // `continue` moves on to the next byte of the text, since a switch does not catch it;
            // the `break` in the default case leads to the tests below.
            continue;
        case '\\':
            sortie += "\\\\";
            continue;
        case '\n':
            sortie += "\\n";
            continue;
        case '\r':
            sortie += "\\r";
            continue;
        case '\t':
            sortie += "\\t";
            continue;
        case '\0':
            sortie += "\\0";
            continue;
        default:
            break;
        }
        if (c < 0x20 || c == 0x7F)
            point = c;
        else if (c == 0xC2 && i + 1 < texte.size() &&
                 static_cast<unsigned char>(texte[i + 1]) >= 0x80 &&
                 static_cast<unsigned char>(texte[i + 1]) <= 0x9F) {
            point = static_cast<unsigned char>(texte[++i]); // C1 control, U+0080 to U+009F
        } else {
            sortie += static_cast<char>(c);
            continue;
        }
        char tampon[16];
        // `point` is at most 0x9F, so the text is at most six characters and its NUL, well within
        // 16.
        std::snprintf(tampon, sizeof tampon, "\\u{%x}", point);
        sortie += tampon;
    }
    sortie += '"';
    return sortie;
}

std::string decrire(const nlohmann::json& valeur) {
    NombreJson nombre;
    // Numbers are settled here, so the switch below meets none of them and its default stands for
    // null. Arrays and objects are named without showing their content.
    if (nombre_depuis(valeur, nombre))
        return decrire(nombre);
    switch (valeur.type()) {
    case nlohmann::json::value_t::boolean:
        return valeur.get<bool>() ? "boolean `true`" : "boolean `false`";
    case nlohmann::json::value_t::string:
        return decrire_texte(valeur.get_ref<const std::string&>());
    case nlohmann::json::value_t::array:
        return "sequence";
    case nlohmann::json::value_t::object:
        return "map";
    case nlohmann::json::value_t::binary:
        return "byte array";
    default:
        return "null";
    }
}

// Returns false and leaves `nombre` untouched when the value is not a number.
bool nombre_depuis(const nlohmann::json& valeur, NombreJson& nombre) {
    switch (valeur.type()) {
    case nlohmann::json::value_t::number_unsigned:
        nombre.genre = NombreJson::Genre::Positif;
        nombre.positif = valeur.get<std::uint64_t>();
        return true;
    case nlohmann::json::value_t::number_integer: {
        const auto entier = valeur.get<std::int64_t>();
        // A signed value that is not negative becomes `Positif`, so 5 is treated alike whether it
        // is stored signed or unsigned, and `Negatif` always holds a value below zero.
        if (entier >= 0) {
            nombre.genre = NombreJson::Genre::Positif;
            nombre.positif = static_cast<std::uint64_t>(entier);
        } else {
            nombre.genre = NombreJson::Genre::Negatif;
            nombre.negatif = entier;
        }
        return true;
    }
    case nlohmann::json::value_t::number_float:
        nombre.genre = NombreJson::Genre::Flottant;
        nombre.flottant = valeur.get<double>();
        return true;
    default:
        return false;
    }
}

// `attendu` and `nom` are joined with nothing between them, so any space or quotation mark must be
// part of one of them.
ErreurJson type_invalide(std::string description, std::string_view attendu, std::string_view nom) {
    std::string message = "invalid type: " + description + ", expected ";
    message += attendu;
    message += nom;
    return {GenreErreurJson::TypeInvalide, std::move(message)};
}

ErreurJson hors_limites(const NombreJson& nombre, std::string_view attendu) {
    std::string message = "invalid value: " + decrire(nombre) + ", expected ";
    message += attendu;
    return {GenreErreurJson::HorsLimites, std::move(message)};
}

ErreurJson membre_manquant(std::string_view nom) {
    return {GenreErreurJson::MembreManquant, "missing field `" + std::string(nom) + "`"};
}

ErreurJson membre_en_double(std::string_view nom) {
    return {GenreErreurJson::MembreEnDouble, "duplicate field `" + std::string(nom) + "`"};
}

// `nombre` is the length found; `attendu` may come from attendu_tableau, whose text reads "struct
// X with 2 elements" for a name X and two members.
ErreurJson longueur_invalide(std::size_t nombre, std::string_view attendu) {
    std::string message = "invalid length " + std::to_string(nombre) + ", expected ";
    message += attendu;
    return {GenreErreurJson::LongueurInvalide, std::move(message)};
}

std::string attendu_tableau(std::string_view nom, std::size_t membres) {
    std::string texte = "struct ";
    texte += nom;
    texte += " with " + std::to_string(membres) + (membres == 1 ? " element" : " elements");
    return texte;
}

} // namespace foliens::commun::json_detail

namespace foliens::commun::json_detail {

ErreurJson variante_inconnue(std::string_view nom, const std::string_view* variantes,
                             std::size_t nombre) {
    // The list depends on the count: one variant gives "expected `a`", two give "`a` or `b`",
    // three give "one of `a`, `b`, `c`". With none the whole message is replaced and `variantes`
    // is not read, so it may then be null.
    std::string message = "unknown variant `" + std::string(nom) + "`, expected ";
    if (nombre == 0) {
        message = "unknown variant `" + std::string(nom) + "`, there are no variants";
    } else if (nombre == 2) {
        message += "`" + std::string(variantes[0]) + "` or `" + std::string(variantes[1]) + "`";
    } else {
        if (nombre > 2)
            message += "one of ";
        for (std::size_t i = 0; i < nombre; ++i)
            message += (i ? ", `" : "`") + std::string(variantes[i]) + "`";
    }
    return {GenreErreurJson::VarianteInconnue, std::move(message)};
}

} // namespace foliens::commun::json_detail
