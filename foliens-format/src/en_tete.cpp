// Page header: the exact text written, and a reader tolerant of Windows line
// ends and hand-edited files.

#include <foliens/commun/ids.hpp>
#include <foliens/commun/texte.hpp>
#include <foliens/format/en_tete.hpp>
#include <foliens/format/fichiers.hpp>

#include "en_tete_page.hpp"

#include <charconv>

#include <nlohmann/json.hpp>

namespace foliens::format {

namespace {

// A value that opens with a quotation mark is one JSON string; anything else
// after it, or a broken string, leaves the raw text without its quotes.
// A quoted value without escapes, quotes or control characters inside, in
// valid UTF-8 (every title this program writes but the rare escaped one) is
// its inner text, as the JSON reader would read it.
bool est_chaine_simple(std::string_view brute) noexcept {
    if (brute.size() < 2 || brute.front() != '"' || brute.back() != '"') return false;
    const std::string_view dedans = brute.substr(1, brute.size() - 2);
    for (const unsigned char c : dedans)
        if (c < 0x20 || c == '"' || c == '\\') return false;
    return commun::est_utf8_valide(dedans);
}

// The value as a view into `brute`, or into `tampon` for a JSON string that
// had to be decoded.
std::string_view vue_du_champ(std::string_view brute, std::string& tampon) {
    if (est_chaine_simple(brute)) return brute.substr(1, brute.size() - 2);
    if (!brute.empty() && brute.front() == '"') {
        const auto lu = nlohmann::json::parse(brute, nullptr, /*allow_exceptions=*/false);
        if (lu.is_string()) return tampon = lu.get<std::string>();
        while (!brute.empty() && brute.front() == '"') brute.remove_prefix(1);
    }
    while (!brute.empty() && brute.back() == '"') brute.remove_suffix(1);
    return brute;
}

std::string valeur_du_champ(std::string_view brute) {
    std::string tampon;
    const std::string_view vue = vue_du_champ(brute, tampon);
    if (vue.data() == tampon.data()) return tampon;
    return std::string(vue);
}

std::uint32_t lire_position(std::string_view texte) {
    texte = commun::rogner(texte);
    if (texte.starts_with('+')) texte.remove_prefix(1);
    if (texte.empty()) return 0;
    std::uint32_t valeur = 0;
    const auto [fin, erreur] = std::from_chars(texte.data(), texte.data() + texte.size(), valeur);
    if (erreur != std::errc() || fin != texte.data() + texte.size()) return 0;
    return valeur;
}

// Where the line break at `i` ends when a closing "---" line follows it, or npos.
std::size_t fin_de_fermeture(std::string_view texte, std::size_t i) {
    std::size_t apres;
    if (texte.compare(i, 2, "\r\n") == 0)
        apres = i + 2;
    else if (texte[i] == '\n')
        apres = i + 1;
    else
        return std::string_view::npos;
    if (texte.compare(apres, 3, "---") != 0) return std::string_view::npos;
    std::size_t j = apres + 3;
    while (j < texte.size() && (texte[j] == ' ' || texte[j] == '\t')) ++j;
    if (j == texte.size()) return j;
    if (texte[j] == '\n') return j + 1;
    if (texte.compare(j, 2, "\r\n") == 0) return j + 2;
    return std::string_view::npos;
}

}  // namespace

std::string titre_json(std::string_view titre) {
    static constexpr char chiffres[] = "0123456789abcdef";
    std::string sortie = "\"";
    sortie.reserve(titre.size() + 2);
    for (std::size_t i = 0; i < titre.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(titre[i]);
        switch (c) {
        case '"': sortie += "\\\""; continue;
        case '\\': sortie += "\\\\"; continue;
        case '\b': sortie += "\\b"; continue;
        case '\t': sortie += "\\t"; continue;
        case '\n': sortie += "\\n"; continue;
        case '\f': sortie += "\\f"; continue;
        case '\r': sortie += "\\r"; continue;
        default: break;
        }
        if (c < 0x20) {
            sortie += "\\u00";
            sortie += chiffres[c >> 4];
            sortie += chiffres[c & 0x0F];
        } else if (c == 0xC2 && i + 1 < titre.size() && static_cast<unsigned char>(titre[i + 1]) == 0x85) {
            sortie += "\\u0085";
            ++i;
        } else if (c == 0xE2 && i + 2 < titre.size() && static_cast<unsigned char>(titre[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(titre[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(titre[i + 2]) == 0xA9)) {
            sortie += static_cast<unsigned char>(titre[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            sortie += static_cast<char>(c);
        }
    }
    sortie += '"';
    return sortie;
}

std::string ecrire_en_tete(const EnTete& en_tete, std::string_view corps) {
    std::string texte = "---\nid: ";
    texte.reserve(en_tete.titre.size() + corps.size() + 80);
    texte += en_tete.id;
    texte += "\ntitre: ";
    texte += titre_json(en_tete.titre);
    texte += "\nposition: ";
    texte += std::to_string(en_tete.position);
    texte += "\n---\n\n";
    texte += corps;
    return texte;
}

namespace {

// Walks the "key: value" lines of the header that opens `texte`, giving each
// trimmed key and raw value to `champ`; the offset where the body starts, or
// none when the text opens with no closed header.
template <class Champ>
std::optional<std::size_t> parcourir_en_tete(std::string_view texte, Champ&& champ) {
    std::size_t debut;
    if (texte.size() > 4 && texte.starts_with("---\n"))
        debut = 4;
    else if (texte.size() > 5 && texte.starts_with("---\r\n"))
        debut = 5;
    else
        return std::nullopt;
    std::size_t coupure = std::string_view::npos;
    std::size_t corps = 0;
    for (std::size_t i = debut; i < texte.size(); ++i) {
        if (texte[i] != '\n' && texte[i] != '\r') continue;
        const std::size_t fin = fin_de_fermeture(texte, i);
        if (fin != std::string_view::npos) {
            coupure = i;
            corps = fin;
            break;
        }
    }
    if (coupure == std::string_view::npos) return std::nullopt;

    std::string_view bloc = texte.substr(debut, coupure - debut);
    while (true) {
        const auto saut = bloc.find('\n');
        std::string_view ligne = bloc.substr(0, saut);
        while (!ligne.empty() && ligne.back() == '\r') ligne.remove_suffix(1);
        if (const auto deux_points = ligne.find(':'); deux_points != std::string_view::npos)
            champ(rogner_espaces(ligne.substr(0, deux_points)), rogner_espaces(ligne.substr(deux_points + 1)));
        if (saut == std::string_view::npos) break;
        bloc.remove_prefix(saut + 1);
    }
    while (corps < texte.size() && texte[corps] == '\n') ++corps;
    return corps;
}

}  // namespace

EnTeteLu lire_en_tete(std::string_view texte) {
    EnTeteLu lu{{}, texte};
    const auto corps = parcourir_en_tete(texte, [&](std::string_view cle, std::string_view valeur) {
        lu.champs.insert_or_assign(std::string(cle), valeur_du_champ(valeur));
    });
    if (corps) lu.corps = texte.substr(*corps);
    return lu;
}

namespace detail {

EnTeteDePage lire_en_tete_de_page(std::string_view texte) {
    // The last line of each key holds, as in the map of `lire_en_tete`.
    std::optional<std::string_view> id, titre, position;
    (void)parcourir_en_tete(texte, [&](std::string_view cle, std::string_view valeur) {
        if (cle == "id")
            id = valeur;
        else if (cle == "titre")
            titre = valeur;
        else if (cle == "position")
            position = valeur;
    });
    EnTeteDePage lu;
    if (titre) lu.titre = valeur_du_champ(*titre);
    if (id) {
        std::string tampon;
        if (auto uuid = commun::analyser_uuid(commun::rogner(vue_du_champ(*id, tampon)))) {
            lu.id = std::move(*uuid);
            if (position) lu.position = lire_position(vue_du_champ(*position, tampon));
        }
    }
    return lu;
}

}  // namespace detail

std::optional<EnTete> lire_id_en_tete(std::string_view texte) {
    auto lu = detail::lire_en_tete_de_page(texte);
    if (!lu.id) return std::nullopt;
    return EnTete{std::move(*lu.id), std::move(lu.titre).value_or(std::string()), lu.position};
}

std::optional<EnTete> id_en_tete(const EnTeteLu& lu) {
    const auto id = lu.champs.find("id");
    if (id == lu.champs.end()) return std::nullopt;
    auto uuid = commun::analyser_uuid(commun::rogner(id->second));
    if (!uuid) return std::nullopt;
    EnTete en_tete;
    en_tete.id = std::move(*uuid);
    if (const auto titre = lu.champs.find("titre"); titre != lu.champs.end()) en_tete.titre = titre->second;
    if (const auto position = lu.champs.find("position"); position != lu.champs.end())
        en_tete.position = lire_position(position->second);
    return en_tete;
}

}  // namespace foliens::format

namespace foliens::format {

std::string_view corps_de_page(std::string_view texte) {
    const EnTeteLu lu = lire_en_tete(texte);
    return id_en_tete(lu) ? lu.corps : texte;
}

}  // namespace foliens::format
