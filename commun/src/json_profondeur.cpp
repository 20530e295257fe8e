/*
 * Scans JSON text once, without parsing it, to tell whether its arrays and objects nest deeper
 * than a limit, skipping brackets inside strings.
 */
#include "foliens/commun/json_profondeur.hpp"

namespace foliens::commun {

bool json_trop_imbrique(std::string_view texte, std::size_t limite) noexcept {
    std::size_t profondeur = 0;
    bool dans_chaine = false;
    for (std::size_t i = 0; i < texte.size(); ++i) {
        char c = texte[i];
        if (dans_chaine) {
            if (c == '\\')
                ++i;  // the escaped character never closes the string
            else if (c == '"')
                dans_chaine = false;
            continue;
        }
        switch (c) {
        case '"': dans_chaine = true; break;
        case '[':
        case '{':
            // With a limit of 2, "[[" passes and "[[[" returns true at its third bracket.
            if (++profondeur > limite) return true;
            break;
        case ']':
        case '}':
            // A stray closer at depth 0 is ignored, so the unsigned count cannot wrap.
            if (profondeur > 0) --profondeur;
            break;
        default: break;
        }
    }
    return false;
}

}  // namespace foliens::commun
