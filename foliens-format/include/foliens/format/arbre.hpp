#pragma once

// The notebook tree as the disk holds it: notebooks, groups, sections, pages
// with their sub-pages, documents, conflict copies and attachments. Every call
// reads the disk anew; nothing is cached and nothing is written.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <foliens/format/chemins.hpp>

namespace foliens::format {

struct Page {
    std::string chemin;
    std::optional<std::string> id;  ///< canonical UUID text; none without a usable header
    std::string titre;
    std::uint32_t position = 0;
    std::vector<Page> sous_pages;
    bool operator==(const Page&) const = default;
};

struct Document {
    std::string nom;
    std::string chemin;
    bool operator==(const Document&) const = default;
};

struct Conflit {
    std::string chemin;    ///< the copy's path
    std::string original;  ///< the path the original has or would have
    bool note = false;
    bool operator==(const Conflit&) const = default;
};

struct Section {
    std::string nom;
    std::string chemin;
    std::vector<Page> pages;
    std::vector<Document> documents;
    std::vector<Conflit> conflits;
    std::vector<std::string> pieces;
    std::vector<std::string> dossiers_inconnus;
    bool operator==(const Section&) const = default;
};

struct Noeud;

struct Groupe {
    std::string nom;
    std::string chemin;
    std::vector<Noeud> enfants;
    bool operator==(const Groupe&) const;
};

struct Noeud {
    std::variant<Groupe, Section> valeur;
    [[nodiscard]] const std::string& nom() const;
    [[nodiscard]] const std::string& chemin() const;
    bool operator==(const Noeud&) const = default;
};

struct FolienLocal {
    std::string nom;
    std::string chemin;
    std::vector<Noeud> enfants;
    bool operator==(const FolienLocal&) const = default;
};

/// The notebook folders of the root, in caseless order.
[[nodiscard]] Resultat<std::vector<std::string>> lister_foliens(const Chemin& racine);
/// The whole tree of one notebook.
[[nodiscard]] Resultat<FolienLocal> lire_arbre_local(const Chemin& racine, std::string_view nom);
[[nodiscard]] Resultat<FolienLocal> lire_arbre_local(const Chemin& racine, const CheminMagasin& nom);

/// The compact JSON answer of the tree.
[[nodiscard]] std::string json_arbre(const FolienLocal& arbre);
void ajouter_json(std::string& sortie, const Noeud& noeud);
void ajouter_json(std::string& sortie, const Page& page);

}  // namespace foliens::format
