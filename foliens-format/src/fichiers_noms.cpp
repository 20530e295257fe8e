// File names made from titles and attachment names, free names, and the small
// rules on the ".md" extension and attachment links.

#include <foliens/commun/texte.hpp>
#include <foliens/format/fichiers.hpp>

#include <algorithm>
#include <array>

#include "utf8.hpp"

namespace foliens::format {

namespace {

using detail::ajouter_point;
using detail::est_ascii;
using detail::lire_point;

// A count of characters, not bytes: 120 three-byte characters take 360 bytes. The byte limit
// longueur_max_nom is applied separately, in nom_libre_extension.
constexpr std::size_t caracteres_max_titre = 120;

bool est_interdit(char32_t point) noexcept {
    switch (point) {
    case U'"': case U'*': case U'/': case U':': case U'<': case U'>': case U'?': case U'\\': case U'|':
        return true;
    default:
        return point < 0x20;
    }
}

std::string_view sans_points_debut(std::string_view texte) noexcept {
    while (!texte.empty() && texte.front() == '.') texte.remove_prefix(1);
    return texte;
}

std::string_view sans_points_fin(std::string_view texte) noexcept {
    while (!texte.empty() && texte.back() == '.') texte.remove_suffix(1);
    return texte;
}

std::string_view sans_points_ni_espaces_fin(std::string_view texte) noexcept {
    while (!texte.empty() && (texte.back() == '.' || texte.back() == ' ')) texte.remove_suffix(1);
    return texte;
}

// Compares without regard to case, on the stem alone. The numbered names need exactly four bytes
// and a digit from 1 to 9, so "com1" matches while "COM0" and "COM10" do not.
bool est_nom_reserve(std::string_view tige) {
    const std::string haut = est_ascii(tige) ? [&] {
        std::string s(tige);
        for (char& c : s)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return s;
    }() : commun::majuscules(tige);
    if (haut == "CON" || haut == "PRN" || haut == "AUX" || haut == "NUL") return true;
    if (haut.size() == 4 && (haut.starts_with("COM") || haut.starts_with("LPT")) && haut[3] >= '1' &&
        haut[3] <= '9')
        return true;
    return false;
}

// A reserved device name as stem gets "_" after it; letters keep their case.
std::string regle_nom_reserve(std::string texte) {
    // The first dot ends the stem, not the last one: "nul.tar.gz" becomes "nul_.tar.gz". Without a
    // dot, npos makes the whole text the stem.
    const auto point = texte.find('.');
    const std::string_view tige = std::string_view(texte).substr(0, point);
    if (!est_nom_reserve(tige)) return texte;
    std::string sortie(tige);
    sortie += '_';
    if (point != std::string::npos) sortie += texte.substr(point);
    return sortie;
}

// Counts decoded characters, so the cut falls between two of them and not inside a multi-byte one.
// A text shorter than the maximum comes back whole.
std::string_view couper_caracteres(std::string_view texte, std::size_t maximum) noexcept {
    std::size_t position = 0;
    for (std::size_t n = 0; n < maximum && position < texte.size(); ++n) lire_point(texte, position);
    return texte.substr(0, position);
}

// The spaces of the rule among ASCII bytes: tab to carriage return, the
// separators U+001C to U+001F, and the space.
bool espace_ascii(unsigned char c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20);
}

}  // namespace

bool est_espace(char32_t point) noexcept {
    if (point < 0x80) return espace_ascii(static_cast<unsigned char>(point));
    return commun::est_espace_unicode(point);
}

std::string_view rogner_espaces(std::string_view texte) noexcept {
    // From the start: decode forward (an ASCII byte is its own character).
    std::size_t debut = 0;
    while (debut < texte.size()) {
        const auto c = static_cast<unsigned char>(texte[debut]);
        if (c < 0x80) {
            if (!espace_ascii(c)) break;
            ++debut;
            continue;
        }
        std::size_t suivant = debut;
        if (!est_espace(lire_point(texte, suivant))) break;
        debut = suivant;
    }
    // From the end: step back to the start of each character.
    std::size_t fin = texte.size();
    while (fin > debut) {
        if (const auto c = static_cast<unsigned char>(texte[fin - 1]); c < 0x80) {
            if (!espace_ascii(c)) break;
            --fin;
            continue;
        }
        // Steps back over the UTF-8 continuation bytes (10xxxxxx) to the byte that starts the
        // character, without passing what the forward loop already trimmed.
        std::size_t depart = fin - 1;
        while (depart > debut && (static_cast<unsigned char>(texte[depart]) & 0xC0) == 0x80) --depart;
        std::size_t lu = depart;
        const char32_t point = lire_point(texte, lu);
        // The character read forward must end exactly at fin. If it does not, the bytes at the end
        // are not one whole character, and trimming stops there.
        if (lu != fin || !est_espace(point)) break;
        fin = depart;
    }
    return texte.substr(debut, fin - debut);
}

// Works in numbered steps whose order matters, and gives a name without extension. The title "
// a/b :  c. " first becomes " a-b - c. ", with each run of spaces reduced to one and the forbidden
// characters replaced, then "a-b - c" once the ends are trimmed. The caller makes the name free in
// its folder with nom_libre_extension.
std::string nom_de_titre(std::string_view titre) {
    const std::string normal = est_ascii(titre) ? std::string(titre) : commun::normaliser_nfc(titre);
    // Steps 2 and 3: runs of white space become one space, forbidden characters "-".
    std::string texte;
    texte.reserve(normal.size());
    bool dans_espace = false;
    for (std::size_t position = 0; position < normal.size();) {
        const char32_t point = lire_point(normal, position);
        // Must come before est_interdit: tabs and line breaks are below 0x20 and would otherwise
        // become "-" instead of a space.
        if (est_espace(point)) {
            if (!dans_espace) texte += ' ';
            dans_espace = true;
            continue;
        }
        dans_espace = false;
        if (est_interdit(point))
            texte += '-';
        else
            ajouter_point(texte, point);
    }
    // Steps 4 to 6, once each.
    std::string_view vue = rogner_espaces(texte);
    vue = sans_points_fin(sans_points_debut(vue));
    // Removing dots can uncover spaces, as in ". a", so the ends are trimmed again. The cut that
    // follows can also leave a space or a dot last, which is why it has its own trimming.
    vue = rogner_espaces(vue);
    // Steps 7 and 8.
    vue = sans_points_ni_espaces_fin(couper_caracteres(vue, caracteres_max_titre));
    // Reached by an empty title and by one made of spaces and dots alone, such as "...".
    if (vue.empty()) return "Sans titre";
    return regle_nom_reserve(std::string(vue));
}

// Differs from nom_de_titre in that runs of spaces are kept, a tab becomes "-" like the other
// control characters, and no character limit applies: "a<tab>b  c" gives "a-b  c".
std::string nom_de_piece(std::string_view nom) {
    const std::string normal = est_ascii(nom) ? std::string(nom) : commun::normaliser_nfc(nom);
    std::string texte;
    texte.reserve(normal.size());
    for (std::size_t position = 0; position < normal.size();) {
        const char32_t point = lire_point(normal, position);
        if (est_interdit(point))
            texte += '-';
        else
            ajouter_point(texte, point);
    }
    std::string_view vue = sans_points_ni_espaces_fin(sans_points_debut(rogner_espaces(texte)));
    // The literal is split because a hexadecimal escape takes every hex digit after it: "\xA8ce"
    // would read the letters "ce" as part of the number.
    if (vue.empty()) return "pi\xC3\xA8" "ce";
    return regle_nom_reserve(std::string(vue));
}

std::string nom_libre(std::string_view voulu, NomsPris& pris) {
    const auto point = voulu.rfind('.');
    if (point != std::string_view::npos && point != 0)
        return nom_libre_extension(voulu.substr(0, point), voulu.substr(point), pris);
    return nom_libre_extension(voulu, {}, pris);
}

// The set pris must hold keys made by cle_sans_casse, not plain names. The key of the chosen name
// is added to it, so several calls with the same set give different names.
std::string nom_libre_extension(std::string_view base_brute, std::string_view extension_brute, NomsPris& pris) {
    const std::string base = est_ascii(base_brute) ? std::string(base_brute) : commun::normaliser_nfc(base_brute);
    // A name longer than the file systems allow is cut at a character boundary
    // before the extension; names that fit are left exactly as the rules make them.
    const std::string_view extension =
        extension_brute.size() > longueur_max_nom / 2 ? commun::couper_utf8(extension_brute, longueur_max_nom / 2)
                                                      : extension_brute;
    // Counter 1 gives the plain name and 2 the first numbered one: with "plan.md" taken, the next
    // candidate is "plan (2).md".
    const auto candidat = [&](std::size_t compteur) {
        const std::string numero = compteur < 2 ? std::string() : " (" + std::to_string(compteur) + ")";
        std::string_view tige = base;
        const std::size_t reste = numero.size() + extension.size();
        if (tige.size() + reste > longueur_max_nom) {
            // Only the stem is shortened; the number and the extension stay whole. The extension
            // was capped at half the limit above, which leaves room for the number and keeps this
            // unsigned subtraction from wrapping.
            tige = commun::couper_utf8(tige, longueur_max_nom - reste);
            while (!tige.empty() && (tige.back() == ' ' || tige.back() == '.')) tige.remove_suffix(1);
        }
        std::string nom(tige);
        nom += numero;
        nom += extension;
        return nom;
    };
    // Ends because pris is finite and each counter gives a different name, even when the stem is
    // cut.
    for (std::size_t compteur = 1;; ++compteur) {
        std::string nom = candidat(compteur);
        std::string cle = cle_sans_casse(nom);
        if (!pris.contains(cle)) {
            pris.insert(std::move(cle));
            return nom;
        }
    }
}

// The key serves for comparison, while the file keeps the case of its name. ASCII and Latin-1
// names take shorter routes; when casse_latin1 gives nothing, the general case folding is used.
// Code that fills or queries a NomsPris must go through here, or "Plan.md" and "plan.md" would
// count as two free names.
std::string cle_sans_casse(std::string_view nom) {
    if (est_ascii(nom)) return commun::minuscules_ascii(nom);
    if (auto latin = detail::casse_latin1(nom, true)) return std::move(*latin);
    return commun::replier_casse(nom);
}

// A bare ".md" counts as a page name too, and sans_md then gives an empty text.
bool est_note_md(std::string_view nom) noexcept {
    if (nom.size() < 3) return false;
    const std::string_view fin = nom.substr(nom.size() - 3);
    return fin[0] == '.' && (fin[1] == 'm' || fin[1] == 'M') && (fin[2] == 'd' || fin[2] == 'D');
}

std::string_view sans_md(std::string_view nom) noexcept {
    return est_note_md(nom) ? nom.substr(0, nom.size() - 3) : nom;
}

// Removes the extension from the last component alone: "A.md/b.MD" gives "A.md/b". Applied to a
// page's path, this gives the folder of its sub-pages.
std::string chemin_sans_md(std::string_view chemin) {
    const auto barre = chemin.rfind('/');
    if (barre == std::string_view::npos) return std::string(sans_md(chemin));
    std::string sortie(chemin.substr(0, barre + 1));
    sortie += sans_md(chemin.substr(barre + 1));
    return sortie;
}

// Climbs etapes folders, then enters the attachments folder. Encoding works byte by byte on UTF-8,
// so "é" becomes "%C3%A9", a space "%20" and "%" itself "%25"; "/" is kept as a separator.
std::string lien_piece(std::size_t etapes, std::string_view nom) {
    static constexpr char chiffres[] = "0123456789ABCDEF";
    std::string lien;
    for (std::size_t i = 0; i < etapes; ++i) lien += "../";
    lien += dossier_pieces;
    lien += '/';
    for (const unsigned char c : nom) {
        const bool garde = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.' || c == '/' || c == '_' || c == '~';
        if (garde) {
            lien += static_cast<char>(c);
        } else {
            lien += '%';
            lien += chiffres[c >> 4];
            lien += chiffres[c & 0x0F];
        }
    }
    return lien;
}

}  // namespace foliens::format
