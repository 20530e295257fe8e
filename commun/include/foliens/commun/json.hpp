#pragma once

// JSON records: one strict reader and one compact writer for every record.
//
// A record is a plain struct with a description next to it: a constexpr
// function `decrire_json`, found by argument-dependent lookup, that lists the
// record's name (quoted by the errors) and its members in declaration order
// (the order written, and the order of the array form).
//
//   namespace foliens::exemple {
//   struct Envoi {
//       std::string cle;                     // required
//       std::uint32_t essais = 0;            // default when absent
//       std::optional<std::string> erreur;   // none when absent; the array form must reach it
//       std::vector<std::string> etiquettes; // left out when written empty
//       nlohmann::json corps;                // any JSON value
//   };
//   constexpr auto decrire_json(const Envoi*) {
//       using namespace foliens::commun;
//       return enregistrement("Envoi",
//           membre("cle", &Envoi::cle, Absent::Erreur),
//           membre("essais", &Envoi::essais, Absent::Defaut),
//           membre("erreur", &Envoi::erreur, Absent::Aucun),
//           membre("etiquettes", &Envoi::etiquettes, Absent::Defaut, Ecrit::OmisSiVide),
//           membre("corps", &Envoi::corps, Absent::Defaut));
//   }
//   } // namespace foliens::exemple
//
//   auto envoi = lire_json<Envoi>(texte);          // std::expected<Envoi, ErreurJson>
//   if (!envoi) journaliser(afficher(envoi.error())); // "missing field `cle` at line 1 column 2"
//   auto liste = lire_json<std::vector<Envoi>>(texte);  // all or nothing
//   auto bon = verifier_json<Envoi>(texte);        // std::expected<void, ErreurJson>: the same checks
//   auto tenu = depuis_valeur<Envoi>(valeur);      // from a held nlohmann::json, no positions
//   std::string texte = ecrire_json(*envoi);       // compact, members in declaration order
//   ajouter_json(tampon, *envoi);                  // the same, appended to a std::string
//
// For any JSON value (command arguments and answers): lire_valeur_json(texte)
// gives a nlohmann::json or the positioned error, ecrire_valeur_json(valeur)
// writes it by the same rules (objects in name order, so keys come out sorted),
// and vers_valeur(record) gives a record as a held value.
//
// The rules of each member:
//   absent  Absent::Erreur  required: "missing field", or "invalid length" in the array form
//           Absent::Defaut  keeps the struct's initial value (object form and short arrays)
//           Absent::Aucun   an optional member: none when missing from an object, but the
//                           array form must reach it
//   null or other type: strict by the member's type (null only for std::optional), or a
//           conversion given with `membre_converti` (lenient members): the value is read
//           whole as a nlohmann::json and the conversion turns it into the member's type; a
//           conversion returning std::expected<T, std::string> may refuse the value. A
//           converted member with Absent::Defaut takes, when absent, what its conversion
//           gives for null.
//   written Ecrit::Toujours, Ecrit::OmisSiAucun (std::optional, or a null JSON value),
//           Ecrit::OmisSiVide (empty text, list, map or optional).
//
// Member types: std::string, bool, integers (8 to 64 bits, signed or not, with
// their range errors), double, std::optional<T>, std::vector<T>,
// std::map<std::string, T> (written in key order), nlohmann::json (any value;
// its objects hold each name once, last value, in ascending byte order),
// nlohmann::ordered_json (the same in the order written, a repeated name in its
// first place), records, and enumerations written as texts:
//
//   enum class Etat { Ouvert, Ferme };
//   constexpr auto decrire_json(const Etat*) {
//       using namespace foliens::commun;
//       return enumeration("Etat", variante(Etat::Ouvert, "ouvert"), variante(Etat::Ferme,
//       "ferme"));
//   }
//
// A tagged union is a std::variant of records whose kind is one member, written
// first; two kinds may share a record type, and a record may have no member:
//
//   using Intention = std::variant<Page, Dossier, Dossier, Rien>;
//   constexpr auto decrire_json(const Intention*) {   // in the records' namespace
//       return foliens::commun::union_etiquetee("Intention", "genre",
//                                               "page", "groupe", "section", "rien");
//   }
//   constexpr auto decrire_json(const Rien*) { return foliens::commun::enregistrement<Rien>("Rien"); }
//
// Another member type is added by specialising TypeJson<T> with the three
// functions described in json_types.hpp (json_lecteur.hpp has the text reader).

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include <foliens/commun/json_enregistrement.hpp>

namespace foliens::commun {

// ---- entry points ----------------------------------------------------------------

// Reads one value of type T from a whole JSON text in UTF-8 (a record, a list
// of records, a JSON value…). Only white space may surround it; arrays and
// objects nest at most `niveaux_admis` deep.
template <class T>
[[nodiscard]] std::expected<T, ErreurJson> lire_json(std::string_view texte, int niveaux_admis = niveaux_json_admis) {
    LecteurTexte lecteur(texte, niveaux_admis);
    T valeur{};
    if (!TypeJson<T>::lire(lecteur, valeur) || !lecteur.fin_texte())
        return std::unexpected(lecteur.prendre_erreur());
    return valeur;
}

// Checks a whole JSON text as `lire_json<T>` reads it, with the same
// acceptance and the same errors, and keeps nothing: for a text that is only
// checked (a reply whose record is not used).
template <class T> [[nodiscard]] std::expected<void, ErreurJson> verifier_json(std::string_view texte) {
    LecteurTexte lecteur(texte);
    if (!json_detail::verifier<T>(lecteur) || !lecteur.fin_texte())
        return std::unexpected(lecteur.prendre_erreur());
    return {};
}

// Reads a value of type T from a JSON value held in memory; the errors carry
// no position, and a name given twice in the original text was already
// settled (its last value).
template <class T>
[[nodiscard]] std::expected<T, ErreurJson> depuis_valeur(const nlohmann::json& json) {
    T valeur{};
    ErreurJson erreur;
    if (!TypeJson<T>::lire(json, valeur, erreur))
        return std::unexpected(std::move(erreur));
    return valeur;
}

// Appends the compact JSON text of `valeur`.
template <class T> void ajouter_json(std::string& sortie, const T& valeur) {
    TypeJson<T>::ecrire(sortie, valeur);
}

// The compact JSON text of `valeur`: records as objects, members in
// declaration order.
template <class T> [[nodiscard]] std::string ecrire_json(const T& valeur) {
    std::string sortie;
    TypeJson<T>::ecrire(sortie, valeur);
    return sortie;
}

// Any JSON text into a held value, with the positioned error texts.
[[nodiscard]] std::expected<nlohmann::json, ErreurJson> lire_valeur_json(std::string_view texte);

// The same, where a name given twice in one object is refused ("duplicate
// field `x` at line L column C"): for texts whose repeated names must not be
// settled silently (server answers, settings).
[[nodiscard]] std::expected<nlohmann::json, ErreurJson> lire_valeur_json_stricte(std::string_view texte);

// A held value as compact JSON (objects in ascending name order).
[[nodiscard]] std::string ecrire_valeur_json(const nlohmann::json& valeur);

// A record (or any supported value) as a held JSON value, as it reads back
// from its written text (null only for a value nested deeper than 127).
template <class T> [[nodiscard]] nlohmann::json vers_valeur(const T& valeur) {
    auto lu = lire_valeur_json(ecrire_json(valeur));
    return lu ? std::move(*lu) : nlohmann::json();
}

// Conversion for a UUID member (`membre_converti`): a JSON string in one of
// the usual UUID spellings, held and written in the canonical lower-case form.
[[nodiscard]] std::expected<std::string, std::string> uuid_json(nlohmann::json valeur);

} // namespace foliens::commun
