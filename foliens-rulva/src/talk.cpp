// The chat service's records: the lenient conversions of their members, the
// reading of messages from held values, and the envelope readers.

#include <foliens/rulva/talk.hpp>

#include <algorithm>
#include <limits>

namespace foliens::rulva {

namespace {

// Kept unsigned so that comparisons with 64-bit unsigned values need no signed conversion, and so
// that entier_max + 1, which is 2^63, can be formed without overflow.
constexpr auto entier_max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// An integer number of the held value that fits 64 bits signed.
std::optional<std::int64_t> entier_tenu(const nlohmann::json& valeur) {
    // The library answers true to is_number_integer for unsigned numbers too, hence the second
    // test: those need the range check below.
    if (valeur.is_number_integer() && !valeur.is_number_unsigned()) return valeur.get<std::int64_t>();
    if (valeur.is_number_unsigned()) {
        const auto positif = valeur.get<std::uint64_t>();
        // A larger value would turn negative in the cast, so it counts as no integer, just as
        // fractional numbers do.
        if (positif <= entier_max) return static_cast<std::int64_t>(positif);
    }
    return std::nullopt;
}

// "+42", "-7", "42": a sign, then at least one digit and nothing else.
std::int64_t entier_du_texte(std::string_view texte) {
    bool negatif = false;
    if (!texte.empty() && (texte.front() == '+' || texte.front() == '-')) {
        negatif = texte.front() == '-';
        texte.remove_prefix(1);
    }
    // Empty text and a lone sign both give 0, the same answer as for text that is not a number.
    if (texte.empty()) return 0;
    std::uint64_t valeur = 0;
    for (const char c : texte) {
        if (c < '0' || c > '9') return 0;
        const auto chiffre = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so valeur never passes 2^63. After 922337203685477580 the
        // digit 8 is accepted, giving exactly 2^63, and the digit 9 is refused.
        if (valeur > (entier_max + 1 - chiffre) / 10) return 0;  // beyond |i64 min|
        valeur = valeur * 10 + chiffre;
    }
    if (negatif) {
        // 2^63 has no positive signed form to negate, so the minimum is returned directly.
        if (valeur == entier_max + 1) return std::numeric_limits<std::int64_t>::min();
        return -static_cast<std::int64_t>(valeur);
    }
    // Without a minus sign 2^63 is one too many, and gives 0.
    return valeur <= entier_max ? static_cast<std::int64_t>(valeur) : 0;
}

}  // namespace

// A string gives up its own characters, without quotes. Null becomes empty text, and anything else
// its JSON writing, so the number 12 reads as "12".
std::string texte_souple(nlohmann::json valeur) {
    if (valeur.is_string()) return std::move(valeur.get_ref<std::string&>());
    if (valeur.is_null()) return {};
    return commun::ecrire_valeur_json(valeur);
}

// Text is not trimmed and must be a whole number: "42" gives 42, but " 42" and "4.2" give 0. Null,
// lists, objects and fractional numbers give 0 as well.
std::int64_t entier_souple(nlohmann::json valeur) {
    if (valeur.is_boolean()) return valeur.get<bool>() ? 1 : 0;
    if (valeur.is_string()) return entier_du_texte(valeur.get_ref<const std::string&>());
    return entier_tenu(valeur).value_or(0);
}

// Stricter than entier_souple about text: the string "1" is false here, while the integer 1 is
// true.
bool booleen_souple(nlohmann::json valeur) {
    if (valeur.is_boolean()) return valeur.get<bool>();
    const auto entier = entier_tenu(valeur);
    return entier && *entier != 0;
}

// Anything but an object becomes null, so a caller has a single case to test.
nlohmann::json objet_souple(nlohmann::json valeur) {
    if (valeur.is_object()) return valeur;
    return nullptr;
}

// Elements that are not strings are skipped, so a position in the result may differ from the one
// in the held list.
std::vector<std::string> textes_souples(nlohmann::json valeur) {
    std::vector<std::string> textes;
    if (!valeur.is_array()) return textes;
    for (auto& element : valeur.get_ref<nlohmann::json::array_t&>())
        if (element.is_string()) textes.push_back(std::move(element.get_ref<std::string&>()));
    return textes;
}

// Only true integers are kept: the string "7" is dropped here, although entier_souple would read
// it.
std::vector<std::int64_t> entiers_souples(nlohmann::json valeur) {
    std::vector<std::int64_t> entiers;
    if (!valeur.is_array()) return entiers;
    for (const auto& element : valeur.get_ref<const nlohmann::json::array_t&>())
        if (auto entier = entier_tenu(element)) entiers.push_back(*entier);
    return entiers;
}

// A count that cannot be read stays in the map as 0, so its key is not lost.
Comptes comptes_souples(nlohmann::json valeur) {
    Comptes comptes;
    if (!valeur.is_object()) return comptes;
    // The held object is already in ascending key order, each key once.
    for (const auto& [cle, compte] : valeur.get_ref<const nlohmann::json::object_t&>())
        comptes.emplace_hint(comptes.end(), cle, entier_tenu(compte).value_or(0));
    return comptes;
}

std::expected<Message, commun::ErreurJson> message_depuis_valeur(nlohmann::json valeur) {
    return commun::depuis_valeur<Message>(valeur);
}

// Hides the reason for a failure: a value that is no object and an object that does not read as a
// message both give nothing.
std::optional<Message> message_souple(nlohmann::json valeur) {
    if (!valeur.is_object()) return std::nullopt;
    auto message = message_depuis_valeur(std::move(valeur));
    if (!message) return std::nullopt;
    return std::move(*message);
}

std::vector<Message> messages_lisibles(nlohmann::json valeur) {
    std::vector<Message> messages;
    // An element that fails to read is left out without spoiling the others.
    auto garder = [&](nlohmann::json& candidat) {
        if (auto message = message_depuis_valeur(std::move(candidat))) messages.push_back(std::move(*message));
    };
    // A list keeps its order. For an object the order is that of the names as text, where "10"
    // comes before "9", so a caller that needs id order must sort.
    if (valeur.is_array()) {
        for (auto& element : valeur.get_ref<nlohmann::json::array_t&>()) garder(element);
    } else if (valeur.is_object()) {
        // Held objects come in ascending byte order of their names.
        for (auto& [nom, element] : valeur.get_ref<nlohmann::json::object_t&>()) garder(element);
    }
    return messages;
}

// A number is accepted and turned into text, so 42 and "42" name the same user. Null and booleans
// are errors, quoted in the message.
std::expected<std::string, std::string> identifiant_usager(nlohmann::json valeur) {
    if (valeur.is_string()) return valeur.get<std::string>();
    if (valeur.is_number()) return commun::ecrire_valeur_json(valeur);
    return std::unexpected("identifiant inattendu : " + commun::ecrire_valeur_json(valeur));
}

std::expected<Usager, commun::ErreurJson> lire_ocs_usager(std::string_view corps) {
    return ESSAYER(commun::lire_json<Ocs<OcsCorps>>(corps)).ocs.data;
}

template std::expected<Salle, commun::ErreurJson> lire_ocs<Salle>(std::string_view);
template std::expected<Message, commun::ErreurJson> lire_ocs<Message>(std::string_view);
template std::expected<Sondage, commun::ErreurJson> lire_ocs<Sondage>(std::string_view);
template std::expected<std::vector<Salle>, commun::ErreurJson> lire_ocs<std::vector<Salle>>(std::string_view);
template std::expected<std::vector<Message>, commun::ErreurJson> lire_ocs<std::vector<Message>>(std::string_view);
template std::expected<std::vector<Mention>, commun::ErreurJson> lire_ocs<std::vector<Mention>>(std::string_view);
template std::expected<std::vector<nlohmann::json>, commun::ErreurJson>
lire_ocs<std::vector<nlohmann::json>>(std::string_view);
// The ordered variant keeps members in the order received, where the plain one sorts them by name.
template std::expected<std::vector<nlohmann::ordered_json>, commun::ErreurJson>
lire_ocs<std::vector<nlohmann::ordered_json>>(std::string_view);
template std::expected<nlohmann::json, commun::ErreurJson> lire_ocs<nlohmann::json>(std::string_view);

}  // namespace foliens::rulva
