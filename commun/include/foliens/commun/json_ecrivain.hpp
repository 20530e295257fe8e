#pragma once

// The compact JSON writer under <foliens/commun/json.hpp>: no white space
// outside strings, only the escapes JSON needs, shortest floats.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace foliens::commun {

// A JSON string: the quotation mark and the backslash after a backslash,
// \b \t \n \f \r, other characters below U+0020 as \u00xx; everything else
// (the solidus, U+007F, non-ASCII) unchanged.
void ecrire_texte_json(std::string& sortie, std::string_view texte);

// The shortest decimal form that reads back to the same number, ".0" kept on
// integral values, an exponent for very large or small magnitudes; null for a
// value that is not finite.
void ecrire_flottant_json(std::string& sortie, double nombre);

// The same shortest form as a text ("100.0", "1e-7"); "NaN", "inf", "-inf"
// for values that are not finite (used by error descriptions).
[[nodiscard]] std::string flottant_court(double nombre);

// Any held value: objects in the order they hold (ascending names), numbers
// as held (integers in decimal, floats in shortest form).
void ecrire_valeur_json(std::string& sortie, const nlohmann::json& valeur);
// The same for a value that keeps its objects in the order written.
void ecrire_valeur_json(std::string& sortie, const nlohmann::ordered_json& valeur);

} // namespace foliens::commun
