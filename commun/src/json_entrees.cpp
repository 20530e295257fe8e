/*
 * Cuts the text of a JSON array into the texts of its elements without parsing them. A single scan
 * follows strings and nesting depth and cuts at the commas of the outer level. Damage lowers a
 * flag but does not discard the pieces already found, so a truncated array still gives what it
 * held. The pieces are views, valid as long as the caller's text.
 */
#include <foliens/commun/json_entrees.hpp>

namespace foliens::commun {

namespace {

bool est_blanc_json(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t passer_blancs(std::string_view texte, std::size_t i) noexcept {
    while (i < texte.size() && est_blanc_json(texte[i])) ++i;
    return i;
}

std::string_view sans_blancs_finaux(std::string_view texte) noexcept {
    while (!texte.empty() && est_blanc_json(texte.back())) texte.remove_suffix(1);
    return texte;
}

}  // namespace

ElementsJson elements_tableau_json(std::string_view texte) {
    ElementsJson resultat;
    std::size_t i = passer_blancs(texte, 0);
    if (i == texte.size() || texte[i] != '[') {
        resultat.intact = false;
        return resultat;
    }
    i = passer_blancs(texte, i + 1);
    if (i < texte.size() && texte[i] == ']') {
        // An empty array is intact when nothing but blanks follows it.
        resultat.intact = passer_blancs(texte, i + 1) == texte.size();
        return resultat;
    }
    // Each round takes one element and either steps past its comma or returns. `[1, {"a":[2,3]},
    // "x,y"]` gives three: the comma in the object is at depth 2 and the last one is inside a
    // string.
    while (true) {
        i = passer_blancs(texte, i);
        const std::size_t debut = i;
        std::size_t profondeur = 0;
        bool dans_texte = false;
        bool fin_du_tableau = false;
        bool fin_d_element = false;
        for (; i < texte.size(); ++i) {
            const char c = texte[i];
            if (dans_texte) {
                if (c == '\\')
                    ++i;  // the escaped character, whatever it is
                else if (c == '"')
                    dans_texte = false;
                continue;
            }
            if (c == '"') {
                dans_texte = true;
            } else if (c == '[' || c == '{') {
                ++profondeur;
            } else if (c == ']' || c == '}') {
                // Depth alone is counted, so a nested "[" closed by "}" is not noticed here. At
                // depth 0 the bracket belongs to the outer array.
                if (profondeur == 0) {
                    fin_du_tableau = c == ']';
                    break;
                }
                --profondeur;
            } else if (c == ',' && profondeur == 0) {
                fin_d_element = true;
                break;
            }
        }
        // A backslash as the last byte of the text carries `i` one past the end, hence the min.
        const std::string_view element = sans_blancs_finaux(texte.substr(debut, std::min(i, texte.size()) - debut));
        // No text between separators, as in `[1,]` or `[1,,2]`: the gap is reported and no empty
        // piece is stored.
        if (element.empty())
            resultat.intact = false;
        else
            resultat.elements.push_back(element);
        if (fin_d_element) {
            ++i;
            continue;
        }
        // The text ended inside the array, or a "}" closed it: damaged either way.
        if (!fin_du_tableau || passer_blancs(texte, i + 1) != texte.size())
            resultat.intact = false;
        return resultat;
    }
}

}  // namespace foliens::commun
