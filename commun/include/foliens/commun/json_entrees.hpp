#pragma once

// A JSON list read entry by entry: a file of records (a queue kept on disk)
// that one bad entry, a cut or stray bytes have damaged keeps the entries
// that still read, and says that it was damaged.
//
//   auto lu = commun::lire_entrees_json<Envoi>(texte);
//   if (lu.abimees) { /* set the file aside, keep lu.lues */ }

#include <string_view>
#include <utility>
#include <vector>

#include <foliens/commun/json.hpp>

namespace foliens::commun {

/// The top-level elements of a JSON array, found without building them (one
/// pass, strings and nesting followed): each element's text in order, white
/// space around it left out. `intact` false when the text is not one array
/// alone (another value, stray bytes after it, a cut before its end, an empty
/// element): the elements found before the damage are still given.
struct ElementsJson {
    std::vector<std::string_view> elements;
    bool intact = true;
};
[[nodiscard]] ElementsJson elements_tableau_json(std::string_view texte);

template <class T> struct EntreesJson {
    std::vector<T> lues;   ///< the entries that read, in order
    bool abimees = false;  ///< an entry did not read, or the list itself was damaged
};

/// Each element of a JSON array read alone as a T; one that does not read is
/// left out and counted as damage, the others kept.
template <class T> [[nodiscard]] EntreesJson<T> lire_entrees_json(std::string_view texte) {
    auto trouves = elements_tableau_json(texte);
    EntreesJson<T> resultat;
    resultat.abimees = !trouves.intact;
    resultat.lues.reserve(trouves.elements.size());
    for (std::string_view element : trouves.elements) {
        auto lue = lire_json<T>(element);
        if (lue)
            resultat.lues.push_back(std::move(*lue));
        else
            resultat.abimees = true;
    }
    return resultat;
}

}  // namespace foliens::commun
