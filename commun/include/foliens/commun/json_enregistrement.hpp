/*
 * Turns compile-time record descriptions into readers and writers of JSON, for records and for
 * tagged unions of records. Each member is handled by a function instantiated for its index;
 * tables of pointers to these functions let the loops pick a member from the run-time position of
 * its name or element. Reading from text goes from `parcourir` to the object or array loop, then
 * to the member's reader, and members not seen are settled last. Reading from a held value follows
 * the same rules but reports through an `ErreurJson`. A failed reading returns false and may leave
 * the target partly filled. A union first finds its tag, then hands the whole object to the record
 * reader of that kind.
 */
#pragma once

// The generic record reader and writer over a record's description: object
// and array forms, from text and from a held value. See
// <foliens/commun/json.hpp>.

#include <array>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include <foliens/commun/ids.hpp>
#include <foliens/commun/json_types.hpp>

namespace foliens::commun {

// The UUID conversion (json.hpp), and the same for a text read in place: the
// canonical form, or the conversion's own error for that text as a string
// (accepted exactly when `uuid_analysable` holds).
[[nodiscard]] std::expected<std::string, std::string> uuid_json(nlohmann::json valeur);
[[nodiscard]] std::expected<std::string, std::string> uuid_du_texte(std::string_view texte);

// ---- records -------------------------------------------------------------------

namespace json_detail {

// Where a check-only reading of a record puts its members: nowhere. Each
// member is read and checked as for the record itself, then dropped.
struct SansCible {};

// Tells whether Ecrit::OmisSiVide leaves the member out. For a JSON value, null, "", [] and {}
// count as empty, while 0 and false do not and are written. The string test comes before
// `get_ref`, which throws when the held type is another one.
template <class T> bool est_vide(const T& valeur) {
    if constexpr (est_optionnel_v<T>)
        return !valeur.has_value();
    else if constexpr (std::same_as<T, nlohmann::json> || std::same_as<T, nlohmann::ordered_json>)
        return valeur.is_null() || (valeur.is_structured() && valeur.empty()) ||
               (valeur.is_string() && valeur.template get_ref<const std::string&>().empty());
    else
        return valeur.empty();
}

// Narrower than `est_vide`: for a JSON value only null counts, so "" and [] are still written
// under Ecrit::OmisSiAucun.
template <class T> bool est_aucun(const T& valeur) {
    if constexpr (est_optionnel_v<T>)
        return !valeur.has_value();
    else {
        static_assert(std::same_as<T, nlohmann::json> || std::same_as<T, nlohmann::ordered_json>,
                      "Ecrit::OmisSiAucun needs a std::optional or a JSON value");
        return valeur.is_null();
    }
}

// Members are known here by their index in the description, and that one index is shared by
// `noms`, `absents`, the function tables and the `vus` arrays. N may be 0 for a record without
// members; the loops then do nothing and every name is unknown.
template <RecordJson T> struct Lecture {
    static constexpr auto& description = description_json<T>;
    using Membres = std::remove_cvref_t<decltype(description.membres)>;
    static constexpr std::size_t N = std::tuple_size_v<Membres>;

    template <std::size_t I> static constexpr const auto& membre() {
        return std::get<I>(description.membres);
    }

    // `completer` calls `reset()` on an Absent::Aucun member, so its type must be a std::optional.
    // The check is called from the initializer of `noms`, so a wrong description stops the build
    // as soon as the names are used.
    template <std::size_t I> static consteval void controler_membre() {
        constexpr auto& m = membre<I>();
        using Type = typename std::remove_cvref_t<decltype(m)>::Type;
        static_assert(m.absent != Absent::Aucun || est_optionnel_v<Type>,
                      "Absent::Aucun is for std::optional members");
    }

    static constexpr std::array<std::string_view, N> noms =
        []<std::size_t... I>(std::index_sequence<I...>) {
        (controler_membre<I>(), ...);
        return std::array<std::string_view, N>{membre<I>().nom...};
    }
    (std::make_index_sequence<N>{});
    // The rules copied out of the tuple, so that loops can look them up with a run-time index,
    // which std::get does not allow.
    static constexpr std::array<Absent, N> absents =
        []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<Absent, N>{membre<I>().absent...};
    }
    (std::make_index_sequence<N>{});

    // `Cible`: the record (T), or SansCible for a check that keeps nothing.
    template <class Cible> static constexpr bool garde = !std::same_as<Cible, SansCible>;

    template <std::size_t I, class Cible> static bool lire_membre(LecteurTexte& lecteur, Cible& cible) {
        constexpr auto& m = membre<I>();
        using M = std::remove_cvref_t<decltype(m)>;
        using Type = typename M::Type;
        if constexpr (std::same_as<typename M::Conversion, Strict>) {
            if constexpr (garde<Cible>)
                return TypeJson<Type>::lire(lecteur, cible.*(m.champ));
            else
                return json_detail::verifier<Type>(lecteur);
        } else {
            // This compares only the pointer type, which every function with the signature of
            // `uuid_json` shares; the run-time test below compares the function itself. Another
            // function, or a value that does not start with a quotation mark, takes the general
            // path further down.
            if constexpr (std::same_as<typename M::Conversion, decltype(&uuid_json)>) {
                // A UUID in a string, read where it stands: a held value is
                // made only for the error of a malformed one.
                if (m.conversion == &uuid_json && lecteur.blancs() == '"') {
                    std::string_view texte;
                    if (!lecteur.lire_texte_vue(texte))
                        return false;
                    // A check needs no canonical text, so an acceptable UUID ends here without a
                    // string being built. A malformed one goes on to `uuid_du_texte`, which
                    // supplies the error message.
                    if constexpr (!garde<Cible>) {
                        if (uuid_analysable(texte))
                            return true;
                    }
                    auto lu = uuid_du_texte(texte);
                    if (!lu)
                        return lecteur.echec_ici(GenreErreurJson::Conversion, std::move(lu).error());
                    if constexpr (garde<Cible>)
                        cible.*(m.champ) = std::move(*lu);
                    return true;
                }
            }
            // The value is consumed completely before the conversion sees it, so a syntax error
            // inside it is reported by the reader and the conversion is not called.
            nlohmann::json valeur;
            if (!lecteur.lire_valeur(valeur))
                return false;
            return convertir<I>(std::move(valeur), cible, [&](std::string message) {
                return lecteur.echec_ici(GenreErreurJson::Conversion, std::move(message));
            });
        }
    }

    // Common to the text and held-value readers, which differ only in how they report: `echec`
    // receives the message and gives the false to return. The conversion runs even when nothing is
    // kept, because only it can tell whether the value is refused.
    template <std::size_t I, class Cible, class Echec>
    static bool convertir(nlohmann::json valeur, Cible& cible, Echec&& echec) {
        constexpr auto& m = membre<I>();
        using Type = typename std::remove_cvref_t<decltype(m)>::Type;
        auto resultat = m.conversion(std::move(valeur));
        // A conversion returning std::expected can refuse the value; one returning a plain value
        // always succeeds here.
        if constexpr (est_attendu_v<decltype(resultat)>) {
            if (!resultat)
                return echec(std::string(std::move(resultat).error()));
            if constexpr (garde<Cible>)
                cible.*(m.champ) = std::move(*resultat);
        } else {
            static_assert(std::convertible_to<decltype(resultat), Type>,
                          "a conversion returns the member's type or std::expected of it");
            if constexpr (garde<Cible>)
                cible.*(m.champ) = std::move(resultat);
        }
        return true;
    }

    // The held value is const, so a converted member works on a copy made for the by-value
    // parameter of `convertir`.
    template <std::size_t I>
    static bool lire_membre_valeur(const nlohmann::json& json, T& objet, ErreurJson& erreur) {
        constexpr auto& m = membre<I>();
        using M = std::remove_cvref_t<decltype(m)>;
        using Type = typename M::Type;
        if constexpr (std::same_as<typename M::Conversion, Strict>) {
            return TypeJson<Type>::lire(json, objet.*(m.champ), erreur);
        } else {
            return convertir<I>(json, objet, [&](std::string message) {
                erreur = {GenreErreurJson::Conversion, std::move(message)};
                return false;
            });
        }
    }

    // Settles a member that is not there: an Absent::Aucun member becomes
    // none, a converted member with a default takes what its conversion gives
    // for null; the others keep the struct's initial value.
    template <std::size_t I> static void completer(T& objet) {
        constexpr auto& m = membre<I>();
        using M = std::remove_cvref_t<decltype(m)>;
        // Absent::Erreur has no branch, as the callers fail on such a member before coming here. A
        // converted member with a default whose conversion returns std::expected is not converted
        // from null: it keeps the struct's initial value.
        if constexpr (m.absent == Absent::Aucun) {
            (objet.*(m.champ)).reset();
        } else if constexpr (m.absent == Absent::Defaut &&
                             !std::same_as<typename M::Conversion, Strict>) {
            using Resultat = decltype(m.conversion(nlohmann::json()));
            if constexpr (!est_attendu_v<Resultat>)
                objet.*(m.champ) = m.conversion(nlohmann::json());
        }
    }

    template <class Cible> using LireTexte = bool (*)(LecteurTexte&, Cible&);
    using LireValeur = bool (*)(const nlohmann::json&, T&, ErreurJson&);
    using Completer = void (*)(T&);
    // One entry per member, in description order, for each kind of target: entry i is
    // `lire_membre` instantiated for i.
    template <class Cible>
    static constexpr std::array<LireTexte<Cible>, N> lecteurs_texte =
        []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<LireTexte<Cible>, N>{&lire_membre<I, Cible>...};
    }
    (std::make_index_sequence<N>{});
    static constexpr std::array<LireValeur, N> lecteurs_valeur =
        []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<LireValeur, N>{&lire_membre_valeur<I>...};
    }
    (std::make_index_sequence<N>{});
    static constexpr std::array<Completer, N> completeurs =
        []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<Completer, N>{&completer<I>...};
    }
    (std::make_index_sequence<N>{});

    // Members usually come in declaration order: the search starts after the
    // last member found.
    static std::size_t trouver(std::string_view cle, std::size_t depart) {
        // Goes once round all the names, starting at `depart`. With N = 4 and depart = 3 the order
        // is 3, 0, 1, 2. `depart` may equal N, after the last member was found, and then wraps to
        // 0; a single subtraction is enough as long as it is not above N. The result N means that
        // the name is unknown.
        for (std::size_t k = 0; k < N; ++k) {
            std::size_t i = depart + k;
            if (i >= N)
                i -= N;
            if (noms[i] == cle)
                return i;
        }
        return N;
    }

    // Built at the first call and kept, since only errors need it. The `json_detail::` prefix is
    // required: without it the name would designate this method itself.
    static const std::string& attendu_tableau() {
        static const std::string texte = json_detail::attendu_tableau(description.nom, N);
        return texte;
    }

    // Settles the members not seen in an object, in declaration order.
    template <class Cible, class Echec>
    static bool regler_absents(const std::array<bool, N>& vus, Cible& cible, Echec&& echec) {
        // The first missing Absent::Erreur member in declaration order gives the error, whatever
        // the order in the input. Members before it may already have been completed by then.
        for (std::size_t i = 0; i < N; ++i) {
            if (vus[i])
                continue;
            if (absents[i] == Absent::Erreur)
                return echec(membre_manquant(noms[i]));
            if constexpr (garde<Cible>)
                completeurs[i](cible);
        }
        return true;
    }

    // The array form ended before member k.
    template <class Cible, class Echec>
    static bool completer_tableau(std::size_t k, Cible& cible, Echec&& echec) {
        // Stricter than the object form: only Absent::Defaut members may be left off the end, so a
        // missing Absent::Aucun member fails too. The error carries the index of the first member
        // that cannot be defaulted, not the number of elements read: with N = 4, two elements,
        // member 2 defaulted and member 3 required, it reports length 3. All members are checked
        // before any is completed.
        for (std::size_t j = k; j < N; ++j)
            if (absents[j] != Absent::Defaut)
                return echec(longueur_invalide(j, attendu_tableau()));
        if constexpr (garde<Cible>)
            for (std::size_t j = k; j < N; ++j)
                completeurs[j](cible);
        return true;
    }

    // Reads the members up to the end of the object; `parcourir` consumes the opening before and
    // the closing after.
    template <class Cible> static bool lire_objet(LecteurTexte& lecteur, Cible& cible) {
        std::array<bool, N> vus{};
        bool premier = true;
        std::size_t depart = 0;
        for (;;) {
            std::string_view cle;
            const auto suite = lecteur.prochaine_cle(premier, cle);
            if (suite == LecteurTexte::Suite::Erreur)
                return false;
            if (suite == LecteurTexte::Suite::Fin)
                break;
            const std::size_t i = trouver(cle, depart);
            // An unknown name is no error: its value is skipped, and `depart` stays where it was
            // so that the next known name is still found quickly. Repeats of unknown names are not
            // noticed.
            if (i == N) {
                if (!lecteur.deux_points() || !lecteur.ignorer_valeur())
                    return false;
                continue;
            }
            // Checked before the colon and the value, so the second occurrence is refused without
            // being read and cannot replace the first.
            if (vus[i])
                return lecteur.echec(membre_en_double(noms[i]));
            if (!lecteur.deux_points())
                return false;
            vus[i] = true;
            // When the input follows declaration order, the next name matches at the first
            // comparison.
            depart = i + 1;
            if (!lecteurs_texte<Cible>[i](lecteur, cible))
                return false;
        }
        return regler_absents(vus, cible,
                              [&](ErreurJson e) { return lecteur.echec(std::move(e)); });
    }

    // Elements are matched to members by position. The loop stops after N elements without looking
    // for more; what follows the last one is left to `fin_tableau` in `parcourir`.
    template <class Cible> static bool lire_tableau(LecteurTexte& lecteur, Cible& cible) {
        bool premier = true;
        for (std::size_t k = 0; k < N; ++k) {
            const auto suite = lecteur.prochain_element(premier);
            if (suite == LecteurTexte::Suite::Erreur)
                return false;
            if (suite == LecteurTexte::Suite::Fin)
                return completer_tableau(k, cible,
                                         [&](ErreurJson e) { return lecteur.echec(std::move(e)); });
            if (!lecteurs_texte<Cible>[k](lecteur, cible))
                return false;
        }
        return true;
    }

    static bool lire(LecteurTexte& lecteur, T& objet) { return parcourir(lecteur, objet); }
    // The same reading, every member checked and none kept.
    static bool verifier(LecteurTexte& lecteur) {
        SansCible rien;
        return parcourir(lecteur, rien);
    }

    // Common path of `lire` and `verifier`, which differ only in the target. The first character
    // chooses the form, and anything but an opening brace or bracket is a wrong-type error. Once
    // `entrer` has succeeded, `sortir` is called whether or not the members were read.
    template <class Cible> static bool parcourir(LecteurTexte& lecteur, Cible& cible) {
        const int c = lecteur.blancs();
        if (c == '{' || c == '[') {
            if (!lecteur.entrer())
                return false;
            lecteur.avancer();
            const bool lu = c == '{' ? lire_objet(lecteur, cible) : lire_tableau(lecteur, cible);
            lecteur.sortir();
            // The closing is consumed even after a failure: an error without
            // position is placed after it.
            const bool ferme = c == '{' ? lecteur.fin_objet() : lecteur.fin_tableau();
            lecteur.placer();
            return lu && ferme;
        }
        return lecteur.type_invalide("struct ", description.nom);
    }

    // Same rules as for text, with errors returned in `erreur` and no position. Members are stored
    // as they are read, so a failure on a later one leaves the earlier ones changed.
    static bool lire(const nlohmann::json& json, T& objet, ErreurJson& erreur) {
        auto echec = [&](ErreurJson e) {
            erreur = std::move(e);
            return false;
        };
        if (json.is_object()) {
            // Held objects come in ascending name order, each name once.
            std::array<bool, N> vus{};
            for (const auto& [cle, valeur] : json.get_ref<const nlohmann::json::object_t&>()) {
                // The search starts at 0 because ascending names tell nothing about declaration
                // order.
                const std::size_t i = trouver(cle, 0);
                if (i == N)
                    continue;
                vus[i] = true;
                if (!lecteurs_valeur[i](valeur, objet, erreur))
                    return false;
            }
            return regler_absents(vus, objet, echec);
        }
        if (json.is_array()) {
            const auto& tableau = json.get_ref<const nlohmann::json::array_t&>();
            for (std::size_t k = 0; k < N; ++k) {
                if (k >= tableau.size())
                    return completer_tableau(k, objet, echec);
                if (!lecteurs_valeur[k](tableau[k], objet, erreur))
                    return false;
            }
            // Reached only after the first N elements were read, so a bad element among them is
            // reported rather than the excess length.
            if (tableau.size() > N)
                return echec(longueur_invalide(tableau.size(), "fewer elements in array"));
            return true;
        }
        return echec(type_invalide(decrire(json), "struct ", description.nom));
    }

    // `premier` is cleared only once something is written. An omitted member returns earlier and
    // leaves it alone, so the next member written still gets no leading comma.
    template <std::size_t I>
    static void ecrire_membre(std::string& sortie, const T& objet, bool& premier) {
        constexpr auto& m = membre<I>();
        using Type = typename std::remove_cvref_t<decltype(m)>::Type;
        const auto& valeur = objet.*(m.champ);
        if constexpr (m.ecrit == Ecrit::OmisSiAucun) {
            if (est_aucun(valeur))
                return;
        } else if constexpr (m.ecrit == Ecrit::OmisSiVide) {
            if (est_vide(valeur))
                return;
        }
        if constexpr (nom_simple<I>) {
            // `,"nom":` in one step, its comma left out for the first member.
            constexpr auto& tete = entete_membre<I>;
            // For a member named id the prepared text is `,"id":`, six characters; the first
            // member skips one and writes `"id":`.
            const std::size_t saut = premier ? 1 : 0;
            sortie.append(tete.data() + saut, tete.size() - saut);
        } else {
            if (!premier)
                sortie += ',';
            ecrire_texte_json(sortie, m.nom);
            sortie += ':';
        }
        premier = false;
        TypeJson<Type>::ecrire(sortie, valeur);
    }

    // Whether member I's name is written as it is between its quotes.
    template <std::size_t I>
    static constexpr bool nom_simple = [] {
        // The cast matters where char is signed: a non-ASCII byte would be negative, pass for a
        // control character and lose the prepared header.
        for (const char c : membre<I>().nom)
            if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\')
                return false;
        return true;
    }();
    // `,"nom":` for such a name.
    template <std::size_t I>
    static constexpr auto entete_membre = [] {
        constexpr std::string_view nom = membre<I>().nom;
        // Four more characters than the name: the comma, two quotation marks and the colon. There
        // is no terminating zero, so the text is appended with its size.
        std::array<char, nom.size() + 4> texte{};
        texte[0] = ',';
        texte[1] = '"';
        for (std::size_t i = 0; i < nom.size(); ++i)
            texte[i + 2] = nom[i];
        texte[nom.size() + 2] = '"';
        texte[nom.size() + 3] = ':';
        return texte;
    }();

    // The members written, each after a comma unless `premier`.
    static void ecrire_membres(std::string& sortie, const T& objet, bool& premier) {
        // The fold over the comma operator runs from left to right, which writes the members in
        // declaration order.
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (ecrire_membre<I>(sortie, objet, premier), ...);
        }
        (std::make_index_sequence<N>{});
    }

    static void ecrire(std::string& sortie, const T& objet) {
        sortie += '{';
        bool premier = true;
        ecrire_membres(sortie, objet, premier);
        sortie += '}';
    }
};

} // namespace json_detail

template <RecordJson T> struct TypeJson<T> : json_detail::Lecture<T> {};

// A tagged union: an object whose member `etiquette` names the kind, the
// other members being the kind's record. A missing tag fails with "missing
// field `genre`", a tag given twice with "duplicate field `genre`", a tag of
// no kind with "unknown variant `x`, expected …", a tag that is not a text
// with the wrong-type error expecting "variant identifier", and a value that
// is not an object with the one expecting "internally tagged enum Nom".
// Written as an object, the tag first, then the kind's members.
template <UnionJson U> struct TypeJson<U> {
    static constexpr auto& description = description_json<U>;
    static constexpr std::size_t N = description.variantes.size();
    static_assert(std::variant_size_v<U> == N, "one name per alternative of the variant");

    // The position in `variantes` is also the alternative's index in the variant and in the three
    // tables below; N means that no kind has this name.
    static std::size_t trouver(std::string_view nom) {
        for (std::size_t i = 0; i < N; ++i)
            if (description.variantes[i] == nom)
                return i;
        return N;
    }
    static ErreurJson inconnue(std::string_view nom) {
        return json_detail::variante_inconnue(nom, description.variantes.data(), N);
    }

    // `emplace` works by index because two alternatives may have the same type. It replaces the
    // former value with a fresh record before reading, so absent members start from the struct's
    // initial values and a failure leaves the new alternative in place.
    template <std::size_t I> static bool lire_texte(LecteurTexte& lecteur, U& valeur) {
        using Alternative = std::variant_alternative_t<I, U>;
        static_assert(RecordJson<Alternative>, "each alternative is a record");
        return TypeJson<Alternative>::lire(lecteur, valeur.template emplace<I>());
    }
    template <std::size_t I>
    static bool lire_valeur(const nlohmann::json& json, U& valeur, ErreurJson& erreur) {
        using Alternative = std::variant_alternative_t<I, U>;
        return TypeJson<Alternative>::lire(json, valeur.template emplace<I>(), erreur);
    }
    template <std::size_t I> static void ecrire_alternative(std::string& sortie, const U& valeur) {
        // False from the start, as `ecrire` has already written the tag: every member of the kind
        // then begins with a comma.
        bool premier = false;
        json_detail::Lecture<std::variant_alternative_t<I, U>>::ecrire_membres(
            sortie, std::get<I>(valeur), premier);
    }
    using LireTexte = bool (*)(LecteurTexte&, U&);
    using LireValeur = bool (*)(const nlohmann::json&, U&, ErreurJson&);
    using Ecrire = void (*)(std::string&, const U&);
    static constexpr auto lecteurs_texte = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<LireTexte, N>{&lire_texte<I>...};
    }
    (std::make_index_sequence<N>{});
    static constexpr auto lecteurs_valeur = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<LireValeur, N>{&lire_valeur<I>...};
    }
    (std::make_index_sequence<N>{});
    static constexpr auto ecrivains = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<Ecrire, N>{&ecrire_alternative<I>...};
    }
    (std::make_index_sequence<N>{});

    // Two passes over the object: the first finds the tag, the second reads
    // the kind's record, where the tag is a member of another name, skipped.
    static bool lire(LecteurTexte& lecteur, U& valeur) {
        const int c = lecteur.blancs();
        if (c != '{')
            return lecteur.type_invalide("internally tagged enum ", description.nom);
        // Marked on the opening brace itself, so that the second pass meets a complete object
        // again.
        const std::size_t debut = lecteur.marque();
        if (!lecteur.entrer())
            return false;
        lecteur.avancer();
        std::size_t genre = N;
        bool vu = false;
        bool premier = true;
        for (;;) {
            std::string_view cle;
            const auto suite = lecteur.prochaine_cle(premier, cle);
            if (suite == LecteurTexte::Suite::Erreur)
                return false;
            if (suite == LecteurTexte::Suite::Fin)
                break;
            // The other members are only skipped in this pass; their names and types are checked
            // by the record reader of the kind. The loop goes on after the tag is found, in order
            // to catch a second one.
            if (cle != description.etiquette) {
                if (!lecteur.deux_points() || !lecteur.ignorer_valeur())
                    return false;
                continue;
            }
            if (vu) {
                lecteur.echec(json_detail::membre_en_double(description.etiquette));
                lecteur.placer();
                return false;
            }
            vu = true;
            if (!lecteur.deux_points())
                return false;
            const int d = lecteur.blancs();
            if (d != '"')
                return lecteur.type_invalide("variant identifier");
            std::string_view nom;
            if (!lecteur.lire_texte_vue(nom))
                return false;
            genre = trouver(nom);
            if (genre == N)
                return lecteur.echec_ici(inconnue(nom));
        }
        // Balances the `entrer` of this pass before the record reader enters the same object
        // again.
        lecteur.sortir();
        if (!lecteur.fin_objet())
            return false;
        // A missing tag is reported only once the whole object has been scanned and closed. Beyond
        // this test `genre` is below N, since an unknown kind has already returned, and can index
        // the table.
        if (!vu) {
            lecteur.echec(json_detail::membre_manquant(description.etiquette));
            lecteur.placer();
            return false;
        }
        lecteur.revenir(debut);
        return lecteurs_texte[genre](lecteur, valeur);
    }

    static bool lire(const nlohmann::json& json, U& valeur, ErreurJson& erreur) {
        if (!json.is_object()) {
            erreur = json_detail::type_invalide(json_detail::decrire(json),
                                                "internally tagged enum ", description.nom);
            return false;
        }
        const auto& objet = json.get_ref<const nlohmann::json::object_t&>();
        // A held object gives the tag directly by name, so one lookup replaces the first pass made
        // on text.
        const auto trouve = objet.find(description.etiquette);
        if (trouve == objet.end()) {
            erreur = json_detail::membre_manquant(description.etiquette);
            return false;
        }
        if (!trouve->second.is_string()) {
            erreur = json_detail::type_invalide(json_detail::decrire(trouve->second),
                                                "variant identifier");
            return false;
        }
        const auto& nom = trouve->second.template get_ref<const std::string&>();
        const std::size_t genre = trouver(nom);
        if (genre == N) {
            erreur = inconnue(nom);
            return false;
        }
        // The whole object is passed on, tag included; the record reader ignores the tag when the
        // kind has no member of that name.
        return lecteurs_valeur[genre](json, valeur, erreur);
    }

    // With tag genre, kind x and one member a equal to 1, this gives `{"genre":"x","a":1}`; a kind
    // that writes no member gives `{"genre":"x"}`.
    static void ecrire(std::string& sortie, const U& valeur) {
        sortie += '{';
        ecrire_texte_json(sortie, description.etiquette);
        sortie += ':';
        ecrire_texte_json(sortie, description.variantes[valeur.index()]);
        ecrivains[valeur.index()](sortie, valeur);
        sortie += '}';
    }
};

} // namespace foliens::commun
