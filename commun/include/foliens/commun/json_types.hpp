/*
 * Maps each kind of record member to JSON and back: a caller picks TypeJson<T> by type, and
 * containers call the TypeJson of their element, so nested types resolve at compile time. Reading
 * from text and reading from a held value are separate paths that apply the same type rules;
 * writing appends to the caller's string. On the text path the first look is at the next non-blank
 * byte, which decides between the type's own reading and the wrong-type error. Errors stay in the
 * LecteurTexte on the text path and go to the ErreurJson argument on the other, and a false result
 * goes straight up through the containers. After a false result the target may be partly filled,
 * so it must not be used.
 */
#pragma once

// The member types of JSON records: how each is read from text, read from a
// held value and written. See <foliens/commun/json.hpp>.

#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <foliens/commun/json_description.hpp>
#include <foliens/commun/json_ecrivain.hpp>
#include <foliens/commun/json_lecteur.hpp>
#include <foliens/commun/secret.hpp>

namespace foliens::commun {

// ---- member types ----------------------------------------------------------------
//
// TypeJson<T> gives, for one member type:
//   static bool lire(LecteurTexte&, T&);                          from text
//   static bool lire(const nlohmann::json&, T&, ErreurJson&);     from a held value
//   static void ecrire(std::string&, const T&);                   compact JSON
// and may give, for a check that keeps nothing (json_detail::verifier):
//   static bool verifier(LecteurTexte&);                          from text
// The readers return false with the error kept (in the reader, or in the
// ErreurJson without position).

template <class T> struct TypeJson;

namespace json_detail {

// A value of type T checked where the reader stands, with the very errors of
// its reading, and nothing kept: by the type's own `verifier`, else read into
// a temporary.
template <class T> bool verifier(LecteurTexte& lecteur) {
    // The choice is made at compile time for each T, so a type gains the cheaper check just by
    // declaring a public `verifier`.
    if constexpr (requires { TypeJson<T>::verifier(lecteur); }) {
        return TypeJson<T>::verifier(lecteur);
    } else {
        // The temporary needs T to be default constructible, as do the element reads in the
        // containers below.
        T valeur{};
        return TypeJson<T>::lire(lecteur, valeur);
    }
}

} // namespace json_detail

template <> struct TypeJson<std::string> {
    static bool lire(LecteurTexte& lecteur, std::string& valeur) {
        return au_texte(lecteur, [&] { return lecteur.lire_texte(valeur); });
    }
    // The same checks, the text left where it stands.
    static bool verifier(LecteurTexte& lecteur) {
        // The view is dropped at once, so its short life (until the next string read) does not
        // matter here.
        std::string_view vue;
        return au_texte(lecteur, [&] { return lecteur.lire_texte_vue(vue); });
    }
    // On a wrong type `valeur` keeps its old contents; only a string replaces them.
    static bool lire(const nlohmann::json& json, std::string& valeur, ErreurJson& erreur) {
        if (!json.is_string()) {
            erreur = json_detail::type_invalide(json_detail::decrire(json), "a string");
            return false;
        }
        valeur = json.get_ref<const std::string&>();
        return true;
    }
    static void ecrire(std::string& sortie, const std::string& valeur) {
        ecrire_texte_json(sortie, valeur);
    }

  private:
    // `lire` at a string's opening quotation mark, else the error.
    template <class Lire> static bool au_texte(LecteurTexte& lecteur, Lire&& lire) {
        // blancs gives -1 at the end of the text, which matches no opening byte, so the end goes
        // through type_invalide and comes out as its end-of-text error. The other readers here
        // rely on the same thing.
        const int c = lecteur.blancs();
        if (c == '"')
            return lire();
        return lecteur.type_invalide("a string");
    }
};

// A secret (a token) is a string on the wire; the record writer is one of the
// places where it is revealed (the credential store's record).
template <> struct TypeJson<Secret> {
    // Read into a local string first, so a failed read leaves `valeur` as it was. A wrong type is
    // reported exactly as for a plain string.
    static bool lire(LecteurTexte& lecteur, Secret& valeur) {
        std::string texte;
        if (!TypeJson<std::string>::lire(lecteur, texte))
            return false;
        valeur = Secret(std::move(texte));
        return true;
    }
    static bool lire(const nlohmann::json& json, Secret& valeur, ErreurJson& erreur) {
        std::string texte;
        if (!TypeJson<std::string>::lire(json, texte, erreur))
            return false;
        valeur = Secret(std::move(texte));
        return true;
    }
    static void ecrire(std::string& sortie, const Secret& valeur) { ecrire_texte_json(sortie, valeur.reveler()); }
};

// A path, held as the bytes of its text; the writer takes them as they are
// (a caller that needs valid UTF-8 checks it before writing).
template <> struct TypeJson<std::filesystem::path> {
    // The string becomes the path without any check that it names something; an empty string gives
    // an empty path.
    static bool lire(LecteurTexte& lecteur, std::filesystem::path& valeur) {
        std::string texte;
        if (!TypeJson<std::string>::lire(lecteur, texte))
            return false;
        valeur = std::move(texte);
        return true;
    }
    static bool lire(const nlohmann::json& json, std::filesystem::path& valeur, ErreurJson& erreur) {
        std::string texte;
        if (!TypeJson<std::string>::lire(json, texte, erreur))
            return false;
        valeur = std::move(texte);
        return true;
    }
    static void ecrire(std::string& sortie, const std::filesystem::path& valeur) {
        // native() is the stored form without conversion, a std::string on POSIX systems, which
        // keeps the bytes that were read.
        ecrire_texte_json(sortie, valeur.native());
    }
};

template <> struct TypeJson<bool> {
    static bool lire(LecteurTexte& lecteur, bool& valeur) {
        const int c = lecteur.blancs();
        // The first byte is enough to choose the branch; the rest of the word is left to
        // lire_booleen. Numbers and strings such as 1 or "true" are wrong types, not converted.
        if (c == 't' || c == 'f')
            return lecteur.lire_booleen(valeur);
        return lecteur.type_invalide("a boolean");
    }
    static bool lire(const nlohmann::json& json, bool& valeur, ErreurJson& erreur) {
        if (!json.is_boolean()) {
            erreur = json_detail::type_invalide(json_detail::decrire(json), "a boolean");
            return false;
        }
        valeur = json.get<bool>();
        return true;
    }
    static void ecrire(std::string& sortie, bool valeur) { sortie += valeur ? "true" : "false"; }
};

namespace json_detail {

// bool has its own specialisation, and the character types are left out so that a member of type
// char does not compile rather than being written as a number. signed char and unsigned char stay
// in, because std::int8_t and std::uint8_t are usually those types.
template <class T>
concept entier_json = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> &&
                      !std::same_as<T, wchar_t> && !std::same_as<T, char8_t> &&
                      !std::same_as<T, char16_t> && !std::same_as<T, char32_t>;

// The name comes from size and sign, not from the C++ type, so long and long long give the same
// text where both have 8 bytes.
template <class T> constexpr std::string_view nom_entier() {
    constexpr bool signe = std::is_signed_v<T>;
    switch (sizeof(T)) {
    case 1:
        return signe ? "i8" : "u8";
    case 2:
        return signe ? "i16" : "u16";
    case 4:
        return signe ? "i32" : "u32";
    default:
        return signe ? "i64" : "u64";
    }
}

// Narrows a classified number to T, or explains why it cannot; `valeur` is written only on
// success. For std::uint8_t, 200 is kept, 300 exceeds 255 and leaves the switch for the
// out-of-range error expecting u8, and 3.0 is a wrong type even though its value is whole.
template <class T> bool entier_depuis(const NombreJson& nombre, T& valeur, ErreurJson& erreur) {
    constexpr auto attendu = nom_entier<T>();
    switch (nombre.genre) {
    case NombreJson::Genre::Positif:
        // The maximum of T is never negative, so the cast loses nothing and the comparison is made
        // entirely in unsigned 64-bit.
        if (nombre.positif <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
            valeur = static_cast<T>(nombre.positif);
            return true;
        }
        break;
    case NombreJson::Genre::Negatif:
        // For an unsigned T this branch vanishes and each negative number reaches the out-of-range
        // error: -1 read as a std::uint32_t is out of range, not a wrong type.
        if constexpr (std::is_signed_v<T>) {
            if (nombre.negatif >= static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
                valeur = static_cast<T>(nombre.negatif);
                return true;
            }
        }
        break;
    case NombreJson::Genre::Flottant:
        erreur = type_invalide(decrire(nombre), attendu);
        return false;
    }
    erreur = hors_limites(nombre, attendu);
    return false;
}

} // namespace json_detail

template <json_detail::entier_json T> struct TypeJson<T> {
    static bool lire(LecteurTexte& lecteur, T& valeur) {
        const int c = lecteur.blancs();
        if (c == '-' || (c >= '0' && c <= '9')) {
            NombreJson nombre;
            if (!lecteur.lire_nombre(nombre))
                return false;
            // entier_depuis knows nothing of the reader, so its error has no position; echec_ici
            // adds one from the bytes consumed, here just after the number.
            ErreurJson erreur;
            if (!json_detail::entier_depuis(nombre, valeur, erreur))
                return lecteur.echec_ici(std::move(erreur));
            return true;
        }
        return lecteur.type_invalide(json_detail::nom_entier<T>());
    }
    static bool lire(const nlohmann::json& json, T& valeur, ErreurJson& erreur) {
        NombreJson nombre;
        if (!json_detail::nombre_depuis(json, nombre)) {
            erreur = json_detail::type_invalide(json_detail::decrire(json),
                                                json_detail::nom_entier<T>());
            return false;
        }
        // Same range rules as from text, but the error stays without a position, since a held
        // value has none.
        return json_detail::entier_depuis(nombre, valeur, erreur);
    }
    static void ecrire(std::string& sortie, T valeur) {
        // The longest results, -9223372036854775808 and 18446744073709551615, take 20 characters,
        // so to_chars cannot run out of room. It writes no final zero; the returned `ptr` marks
        // the end to append.
        char tampon[24];
        sortie.append(tampon, std::to_chars(tampon, tampon + sizeof tampon, valeur).ptr);
    }
};

template <> struct TypeJson<double> {
    // Integers are accepted for a double member, so 3 reads as 3.0. Beyond 2^53 the nearest double
    // is taken: 9007199254740993 becomes 9007199254740992.
    static double depuis(const NombreJson& nombre) {
        switch (nombre.genre) {
        case NombreJson::Genre::Positif:
            return static_cast<double>(nombre.positif);
        case NombreJson::Genre::Negatif:
            return static_cast<double>(nombre.negatif);
        case NombreJson::Genre::Flottant:
            break;
        }
        return nombre.flottant;
    }
    static bool lire(LecteurTexte& lecteur, double& valeur) {
        const int c = lecteur.blancs();
        if (c == '-' || (c >= '0' && c <= '9')) {
            NombreJson nombre;
            if (!lecteur.lire_nombre(nombre))
                return false;
            valeur = depuis(nombre);
            return true;
        }
        return lecteur.type_invalide("f64");
    }
    static bool lire(const nlohmann::json& json, double& valeur, ErreurJson& erreur) {
        NombreJson nombre;
        if (!json_detail::nombre_depuis(json, nombre)) {
            erreur = json_detail::type_invalide(json_detail::decrire(json), "f64");
            return false;
        }
        valeur = depuis(nombre);
        return true;
    }
    static void ecrire(std::string& sortie, double valeur) { ecrire_flottant_json(sortie, valeur); }
};

template <> struct TypeJson<nlohmann::json> {
    // No type check is needed, as each kind of JSON value fits, null included. Failure comes from
    // the reader itself, for malformed text or nesting that is too deep, for example.
    static bool lire(LecteurTexte& lecteur, nlohmann::json& valeur) {
        return lecteur.lire_valeur(valeur);
    }
    static bool lire(const nlohmann::json& json, nlohmann::json& valeur, ErreurJson&) {
        valeur = json;
        return true;
    }
    static void ecrire(std::string& sortie, const nlohmann::json& valeur) {
        ecrire_valeur_json(sortie, valeur);
    }
};

// Any value with its objects in the order written (a body kept verbatim).
// From a held value it takes that value's order (ascending names).
template <> struct TypeJson<nlohmann::ordered_json> {
    static bool lire(LecteurTexte& lecteur, nlohmann::ordered_json& valeur) {
        return lecteur.lire_valeur(valeur);
    }
    static bool lire(const nlohmann::json& json, nlohmann::ordered_json& valeur, ErreurJson&) {
        valeur = nlohmann::ordered_json(json);
        return true;
    }
    static void ecrire(std::string& sortie, const nlohmann::ordered_json& valeur) {
        ecrire_valeur_json(sortie, valeur);
    }
};

// null stands for the empty optional whatever T is, and is tested before T sees the value. An
// optional of nlohmann::json therefore reads null as empty, not as a held JSON null.
template <class T> struct TypeJson<std::optional<T>> {
    static bool lire(LecteurTexte& lecteur, std::optional<T>& valeur) {
        // Only the first byte is tested, so a misspelt word beginning with n is handled by
        // lire_nul and not by the reader of T.
        if (lecteur.blancs() == 'n') {
            valeur.reset();
            return lecteur.lire_nul();
        }
        // The value is created first and read in place. If reading then fails, the optional is
        // engaged with an incomplete value.
        valeur.emplace();
        return TypeJson<T>::lire(lecteur, *valeur);
    }
    // Needed so that the check goes on to T's own `verifier`: without it an optional string would
    // be read into a temporary instead of being looked at in place.
    static bool verifier(LecteurTexte& lecteur) {
        if (lecteur.blancs() == 'n')
            return lecteur.lire_nul();
        return json_detail::verifier<T>(lecteur);
    }
    static bool lire(const nlohmann::json& json, std::optional<T>& valeur, ErreurJson& erreur) {
        if (json.is_null()) {
            valeur.reset();
            return true;
        }
        valeur.emplace();
        return TypeJson<T>::lire(json, *valeur, erreur);
    }
    static void ecrire(std::string& sortie, const std::optional<T>& valeur) {
        if (valeur)
            TypeJson<T>::ecrire(sortie, *valeur);
        else
            sortie += "null";
    }
};

template <class T> struct TypeJson<std::vector<T>> {
    // The reader calls go in a fixed order: entrer while still at the bracket, avancer to step
    // over it, the elements, then sortir and fin_tableau. An early return skips sortir, which
    // leaves the depth count one short; the reader is by then in error and the read is over.
    static bool lire(LecteurTexte& lecteur, std::vector<T>& valeur) {
        const int c = lecteur.blancs();
        if (c != '[')
            return lecteur.type_invalide("a sequence");
        if (!lecteur.entrer())
            return false;
        lecteur.avancer();
        // Old contents are replaced, not extended. They survive a wrong type but not a failure
        // inside the array, which leaves the elements read before it.
        valeur.clear();
        // prochain_element takes this flag by reference and uses it to tell the first element,
        // which has no comma before it, from the later ones.
        bool premier = true;
        for (;;) {
            const auto suite = lecteur.prochain_element(premier);
            if (suite == LecteurTexte::Suite::Erreur)
                return false;
            if (suite == LecteurTexte::Suite::Fin)
                break;
            // A new element each turn, so nothing of the previous one remains in members that a
            // record's reader might leave alone.
            T element{};
            if (!TypeJson<T>::lire(lecteur, element))
                return false;
            valeur.push_back(std::move(element));
        }
        // Gives back the level taken by entrer, so that sibling arrays do not add up as if they
        // were nested. The closing bracket is still unread, and fin_tableau consumes it.
        lecteur.sortir();
        return lecteur.fin_tableau();
    }
    static bool lire(const nlohmann::json& json, std::vector<T>& valeur, ErreurJson& erreur) {
        if (!json.is_array()) {
            erreur = json_detail::type_invalide(json_detail::decrire(json), "a sequence");
            return false;
        }
        valeur.clear();
        // The count is known here, unlike on the text path, so one allocation is enough.
        valeur.reserve(json.size());
        for (const auto& element_json : json.get_ref<const nlohmann::json::array_t&>()) {
            T element{};
            if (!TypeJson<T>::lire(element_json, element, erreur))
                return false;
            valeur.push_back(std::move(element));
        }
        return true;
    }
    // An empty vector gives [] and elements are separated by a comma without spaces: 1, 2, 3 gives
    // [1,2,3].
    static void ecrire(std::string& sortie, const std::vector<T>& valeur) {
        sortie += '[';
        bool premier = true;
        for (const auto& element : valeur) {
            if (!premier)
                sortie += ',';
            premier = false;
            TypeJson<T>::ecrire(sortie, element);
        }
        sortie += ']';
    }
};

// A map from text: a key given twice keeps its last value; written in key order.
template <class T, class Ordre> struct TypeJson<std::map<std::string, T, Ordre>> {
    using Carte = std::map<std::string, T, Ordre>;
    // Follows the same sequence as the vector reader, with a name and a colon before each value.
    static bool lire(LecteurTexte& lecteur, Carte& valeur) {
        const int c = lecteur.blancs();
        if (c != '{')
            return lecteur.type_invalide("a map");
        if (!lecteur.entrer())
            return false;
        lecteur.avancer();
        valeur.clear();
        bool premier = true;
        for (;;) {
            std::string_view cle_lue;
            const auto suite = lecteur.prochaine_cle(premier, cle_lue);
            if (suite == LecteurTexte::Suite::Erreur)
                return false;
            if (suite == LecteurTexte::Suite::Fin)
                break;
            // The name must be copied before the value is read: the view holds only until the next
            // string read, and a string value would be just that.
            std::string cle(cle_lue);
            if (!lecteur.deux_points())
                return false;
            T element{};
            if (!TypeJson<T>::lire(lecteur, element))
                return false;
            // insert_or_assign and not insert, which would keep the first value: {"a":1,"a":2}
            // gives 2 for a.
            valeur.insert_or_assign(std::move(cle), std::move(element));
        }
        lecteur.sortir();
        return lecteur.fin_objet();
    }
    static bool lire(const nlohmann::json& json, Carte& valeur, ErreurJson& erreur) {
        if (!json.is_object()) {
            erreur = json_detail::type_invalide(json_detail::decrire(json), "a map");
            return false;
        }
        valeur.clear();
        // The held names are const, so each is copied into the map. They are unique already, and
        // the order of the result depends only on `Ordre`.
        for (const auto& [cle, element_json] : json.get_ref<const nlohmann::json::object_t&>()) {
            T element{};
            if (!TypeJson<T>::lire(element_json, element, erreur))
                return false;
            valeur.insert_or_assign(cle, std::move(element));
        }
        return true;
    }
    // The order of the output is the map's own, set by `Ordre`, so equal maps give the same text
    // whatever order they were filled in.
    static void ecrire(std::string& sortie, const Carte& valeur) {
        sortie += '{';
        bool premier = true;
        for (const auto& [cle, element] : valeur) {
            if (!premier)
                sortie += ',';
            premier = false;
            ecrire_texte_json(sortie, cle);
            sortie += ':';
            TypeJson<T>::ecrire(sortie, element);
        }
        sortie += '}';
    }
};

// An enumeration written as one of its texts. A text of no variant fails with
// "unknown variant `x`, expected one of `a`, `b`"; another JSON type with the
// wrong-type error expecting "enum Nom".
template <EnumerationJson E> struct TypeJson<E> {
    static constexpr auto& description = description_json<E>;

    // Exact comparison of bytes, case included, in the order of the description. `valeur` is left
    // alone when nothing matches.
    static bool trouver(std::string_view nom, E& valeur) {
        for (const auto& v : description.variantes)
            if (v.nom == nom) {
                valeur = v.valeur;
                return true;
            }
        return false;
    }
    // Lists the accepted texts in the order of the description. The array of views can be local
    // because the error keeps its message as its own string.
    static ErreurJson inconnue(std::string_view nom) {
        std::array<std::string_view, description.variantes.size()> noms{};
        for (std::size_t i = 0; i < noms.size(); ++i)
            noms[i] = description.variantes[i].nom;
        return json_detail::variante_inconnue(nom, noms.data(), noms.size());
    }
    static bool lire(LecteurTexte& lecteur, E& valeur) {
        const int c = lecteur.blancs();
        if (c == '"') {
            std::string_view nom;
            if (!lecteur.lire_texte_vue(nom))
                return false;
            // No other string is read between lire_texte_vue and this use, so the view is still
            // valid when the error quotes it. The string is already consumed, which places the
            // error after its closing quotation mark.
            if (!trouver(nom, valeur))
                return lecteur.echec_ici(inconnue(nom));
            return true;
        }
        return lecteur.type_invalide("enum ", description.nom);
    }
    static bool lire(const nlohmann::json& json, E& valeur, ErreurJson& erreur) {
        if (!json.is_string()) {
            erreur =
                json_detail::type_invalide(json_detail::decrire(json), "enum ", description.nom);
            return false;
        }
        const auto& nom = json.get_ref<const std::string&>();
        if (!trouver(nom, valeur)) {
            erreur = inconnue(nom);
            return false;
        }
        return true;
    }
    // The search runs the other way, from value to text; if two variants shared a value, the first
    // listed would be written.
    static void ecrire(std::string& sortie, E valeur) {
        for (const auto& v : description.variantes)
            if (v.valeur == valeur) {
                ecrire_texte_json(sortie, v.nom);
                return;
            }
        // This keeps the output valid JSON, but the value does not come back: the reader of E
        // accepts only strings, while an optional E reads it as empty.
        sortie += "null"; // a value outside the enumeration's list
    }
};

} // namespace foliens::commun
