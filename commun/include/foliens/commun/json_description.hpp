#pragma once

// Record descriptions: the members of a record and their rules, and the
// texts of an enumeration. See <foliens/commun/json.hpp> for their use.

#include <array>
#include <concepts>
#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace foliens::commun {

// ---- descriptions --------------------------------------------------------------

enum class Absent { Erreur, Defaut, Aucun };
enum class Ecrit { Toujours, OmisSiAucun, OmisSiVide };

// A member read strictly by its type.
struct Strict {};

template <class ClasseT, class TypeT, class ConversionT = Strict> struct Membre {
    using Classe = ClasseT;
    using Type = TypeT;
    using Conversion = ConversionT;
    std::string_view nom;
    TypeT ClasseT::*champ;
    Absent absent;
    Ecrit ecrit;
    ConversionT conversion;
};

template <class Classe, class Type>
[[nodiscard]] constexpr Membre<Classe, Type> membre(std::string_view nom, Type Classe::*champ,
                                                    Absent absent, Ecrit ecrit = Ecrit::Toujours) {
    return {nom, champ, absent, ecrit, Strict{}};
}

// A member whose value is taken whole as a JSON value and converted: the
// conversion takes a nlohmann::json (by value or rvalue) and returns the
// member's type, or std::expected<Type, std::string> to refuse the value
// (its text becomes the reading error). Writing uses the member's type.
template <class Classe, class Type, class Conversion>
[[nodiscard]] constexpr Membre<Classe, Type, Conversion>
membre_converti(std::string_view nom, Type Classe::*champ, Conversion conversion,
                Absent absent = Absent::Defaut, Ecrit ecrit = Ecrit::Toujours) {
    return {nom, champ, absent, ecrit, conversion};
}

template <class ClasseT, class... Membres> struct Enregistrement {
    using Classe = ClasseT;
    std::string_view nom;
    std::tuple<Membres...> membres;
};

template <class Premier, class... Autres>
[[nodiscard]] constexpr auto enregistrement(std::string_view nom, Premier premier,
                                            Autres... autres) {
    using Classe = typename Premier::Classe;
    static_assert((std::same_as<Classe, typename Autres::Classe> && ...),
                  "every member belongs to the same record");
    return Enregistrement<Classe, Premier, Autres...>{nom, {premier, autres...}};
}

// A record without members (a kind of a tagged union that carries nothing).
template <class Classe>
[[nodiscard]] constexpr Enregistrement<Classe> enregistrement(std::string_view nom) {
    return {nom, {}};
}

template <class E> struct Variante {
    E valeur;
    std::string_view nom;
};
template <class E> [[nodiscard]] constexpr Variante<E> variante(E valeur, std::string_view nom) {
    return {valeur, nom};
}
template <class E, std::size_t N> struct Enumeration {
    std::string_view nom;
    std::array<Variante<E>, N> variantes;
};
template <class E, class... Autres>
[[nodiscard]] constexpr auto enumeration(std::string_view nom, Variante<E> premiere,
                                         Autres... autres) {
    return Enumeration<E, 1 + sizeof...(Autres)>{nom, {premiere, autres...}};
}

// A std::variant of records tagged by one of their members: the member
// `etiquette` holds the kind's text, written first. `variantes` names the
// alternatives in the variant's order (two alternatives may share a type).
template <std::size_t N> struct UnionEtiquetee {
    std::string_view nom;
    std::string_view etiquette;
    std::array<std::string_view, N> variantes;
};
template <class... Noms>
[[nodiscard]] constexpr auto union_etiquetee(std::string_view nom, std::string_view etiquette,
                                             Noms... variantes) {
    return UnionEtiquetee<sizeof...(Noms)>{nom, etiquette, {std::string_view(variantes)...}};
}

namespace json_detail {

template <class T> constexpr bool est_union_v = false;
template <std::size_t N> constexpr bool est_union_v<UnionEtiquetee<N>> = true;
template <class T> constexpr bool est_enregistrement_v = false;
template <class C, class... M> constexpr bool est_enregistrement_v<Enregistrement<C, M...>> = true;
template <class T> constexpr bool est_enumeration_v = false;
template <class E, std::size_t N> constexpr bool est_enumeration_v<Enumeration<E, N>> = true;
template <class T> constexpr bool est_optionnel_v = false;
template <class T> constexpr bool est_optionnel_v<std::optional<T>> = true;
template <class T> constexpr bool est_attendu_v = false;
template <class T, class E> constexpr bool est_attendu_v<std::expected<T, E>> = true;

template <class T>
concept decrit = requires {
    decrire_json(static_cast<const T*>(nullptr));
};

} // namespace json_detail

// The description of T, found by argument-dependent lookup.
template <json_detail::decrit T>
inline constexpr auto description_json = decrire_json(static_cast<const T*>(nullptr));

template <class T>
concept RecordJson = json_detail::decrit<T> &&
    json_detail::est_enregistrement_v<std::remove_cvref_t<decltype(description_json<T>)>>;

template <class T>
concept UnionJson = json_detail::decrit<T> &&
    json_detail::est_union_v<std::remove_cvref_t<decltype(description_json<T>)>>;

template <class T>
concept EnumerationJson = json_detail::decrit<T> &&
    json_detail::est_enumeration_v<std::remove_cvref_t<decltype(description_json<T>)>>;

} // namespace foliens::commun
