/*
 * Splits text into words on Unicode white space and moves JSON in and out of text, with reading
 * failures turned into plain strings. Word splitting walks the input one decoded UTF-8 sequence at
 * a time. The JSON functions share no state and lean on the strict reader of commun.
 */
#include "outils.hpp"

#include <foliens/commun/json.hpp>
#include <foliens/commun/texte.hpp>

namespace foliens::api::outils {

namespace {

// Decodes one UTF-8 sequence at `i`; answers the scalar value and its length,
// or a length of 0 for an invalid sequence.
std::pair<char32_t, std::size_t> decoder_un(std::string_view s, std::size_t i) {
    auto o = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = o(i);
    if (c < 0x80) return {c, 1};
    std::size_t n = 0;
    char32_t v = 0;
    char32_t min = 0;
    if ((c & 0xE0) == 0xC0) { n = 2; v = c & 0x1F; min = 0x80; }
    else if ((c & 0xF0) == 0xE0) { n = 3; v = c & 0x0F; min = 0x800; }
    else if ((c & 0xF8) == 0xF0) { n = 4; v = c & 0x07; min = 0x10000; }
    else return {0, 0};
    // The length is checked before any continuation byte is read, so a sequence cut off at the end
    // of the text is invalid and never read past.
    if (i + n > s.size()) return {0, 0};
    for (std::size_t k = 1; k < n; ++k) {
        if ((o(i + k) & 0xC0) != 0x80) return {0, 0};
        v = (v << 6) | (o(i + k) & 0x3F);
    }
    // The minimum refuses overlong forms: C0 AF decodes to 0x2F, below the 0x80 that two bytes
    // must reach.
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return {0, 0};
    return {v, n};
}

}  // namespace

// The words are views into `s`, so the caller must keep that text alive. `debut` is npos between
// words.
std::vector<std::string_view> mots(std::string_view s) {
    std::vector<std::string_view> resultat;
    std::size_t debut = std::string_view::npos;
    for (std::size_t i = 0; i < s.size();) {
        auto [v, n] = decoder_un(s, i);
        // An invalid byte advances by one and counts as part of a word.
        std::size_t l = n == 0 ? 1 : n;
        bool espace = n != 0 && commun::est_espace_unicode(v);
        if (espace && debut != std::string_view::npos) {
            resultat.push_back(s.substr(debut, i - debut));
            debut = std::string_view::npos;
        } else if (!espace && debut == std::string_view::npos) {
            debut = i;
        }
        i += l;
    }
    if (debut != std::string_view::npos) resultat.push_back(s.substr(debut));
    return resultat;
}

std::expected<nlohmann::json, std::string> lire_json(std::string_view texte) {
    auto valeur = commun::lire_valeur_json_stricte(texte);
    if (!valeur) return std::unexpected(afficher(valeur.error()));
    return std::move(*valeur);
}

std::string sans_valeur(const commun::ErreurJson& erreur, std::string_view nom) {
    using enum commun::GenreErreurJson;
    if (erreur.genre == MembreManquant || erreur.genre == MembreEnDouble) return afficher(erreur);
    std::string texte = "struct " + std::string(nom) + " : valeur illisible";
    if (erreur.positionnee())
        texte += " at line " + std::to_string(erreur.ligne) + " column " + std::to_string(erreur.colonne);
    return texte;
}

std::string ecrire_json(const nlohmann::json& valeur) {
    return valeur.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace foliens::api::outils
