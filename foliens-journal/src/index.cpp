/*
 * Turns a notebook name into an index file under the local root, loads and saves the tree kept
 * there, and finds its groups and sections by path. Lookups hinge on chemin_relatif, which cuts
 * the notebook's remote root from a normalised server path, so the root given at load time decides
 * what can be found. CheminsIndex answers the same questions from tables of positions in the
 * tree's lists. Once such a table exists, changes to those lists have to go through its remplacer,
 * or the positions go stale.
 */
#include <foliens/journal/index.hpp>

#include <algorithm>

#include <foliens/commun/fichiers.hpp>
#include <foliens/commun/motif.hpp>
#include <foliens/commun/texte.hpp>

namespace foliens::journal {

// The result is a view into the caller's text, so it must not outlive it. Inner slashes stay, and
// "/" alone gives an empty view.
std::string_view sans_barres(std::string_view chemin) {
    while (!chemin.empty() && chemin.front() == '/')
        chemin.remove_prefix(1);
    while (!chemin.empty() && chemin.back() == '/')
        chemin.remove_suffix(1);
    return chemin;
}

std::string normaliser_chemin_distant(std::string_view chemin) {
    return commun::normaliser_nfc(sans_barres(chemin));
}

// A slash in the name also becomes "_", so the result is a single path component: "Maths/2" gives
// "Maths_2.json". The pattern is compiled once, on the first call.
std::string nom_fichier_index(std::string_view folien) {
    // Alphabetic property, or a Numeric general category (Nd, Nl, No).
    static const auto motif =
        commun::Motif::compiler("[^\\p{Alphabetic}\\p{N} \\-_.()]").value();
    return motif.remplacer_tous(commun::decoder_utf8_avec_pertes(folien), "_") + ".json";
}

std::filesystem::path chemin_index(const std::filesystem::path& racine, std::string_view folien) {
    return racine / ".foliens" / "index" / nom_fichier_index(folien);
}

IndexFolien ouvrir_index(Arbre arbre, std::string_view racine_distante) {
    return IndexFolien{std::move(arbre), normaliser_chemin_distant(racine_distante)};
}

// With base "Notes/Cours", "/Notes/Cours/Maths/" gives "Maths", while "Notes/Cours2/Maths" and the
// base itself give nothing. The result is normalised, ready to be compared with other normalised
// text.
std::optional<std::string> chemin_relatif(const IndexFolien& index,
                                          std::string_view rulva_chemin) {
    auto chemin = normaliser_chemin_distant(rulva_chemin);
    if (index.base.empty())
        return std::nullopt;
    // The length test comes first: it guarantees that a character exists at base.size() and that
    // something follows the slash.
    if (chemin.size() <= index.base.size() + 1 || !chemin.starts_with(index.base) ||
        chemin[index.base.size()] != '/')
        return std::nullopt;
    return chemin.substr(index.base.size() + 1);
}

// A missing file, invalid UTF-8, unreadable JSON and another notebook's tree all give the same
// empty result, so the caller cannot tell them apart.
std::optional<IndexFolien> charger_index(const std::filesystem::path& racine,
                                         std::string_view folien,
                                         std::string_view racine_distante) {
    auto texte = commun::lire_fichier(chemin_index(racine, folien));
    if (!texte || !commun::est_utf8_valide(*texte))
        return std::nullopt;
    auto arbre = lire_arbre_json(*texte);
    if (!arbre)
        return std::nullopt;
    auto index = ouvrir_index(std::move(*arbre), racine_distante);
    // Names such as "A&B" and "A_B" share one file: a file that holds another
    // notebook's tree is no index of this one.
    auto nom = commun::normaliser_nfc(folien);
    // The notebook's path under the remote root decides when there is one; the stored name is
    // consulted only for a tree whose path lies outside that root.
    if (auto relatif = chemin_relatif(index, index.arbre.folien.rulva_chemin)) {
        if (*relatif != nom)
            return std::nullopt;
    } else if (commun::normaliser_nfc(index.arbre.folien.nom) != nom) {
        return std::nullopt;
    }
    return index;
}

std::expected<void, ErreurIndex> enregistrer_index(const Arbre& arbre,
                                                   const std::filesystem::path& racine,
                                                   std::string_view folien,
                                                   commun::SystemeFichiers* systeme) {
    auto fichier = chemin_index(racine, folien);
    // The text is built before the lock is taken, which shortens the time other writers wait. The
    // lock object lives until the return, hence past the write.
    auto contenu = en_json(arbre);
    // An advisory lock on "<index file>.verrou", held while one writer replaces
    // the index file: the send pass, the index refresh and the folder rename may
    // save the same notebook at once, and each must see its write land whole.
    // Without the lock nothing is written.
    auto verrou = commun::verrouiller_a_cote(fichier, systeme);
    if (!verrou)
        return std::unexpected(ErreurIndex{commun::afficher(verrou.error())});
    commun::OptionsEcriture options;
    options.systeme = systeme;
    if (auto ecrit = commun::ecrire_atomiquement(fichier, contenu, options); !ecrit)
        return std::unexpected(ErreurIndex{commun::afficher(ecrit.error())});
    return {};
}

// The first match in list order wins. The searched path is normalised but keeps its outer slashes,
// so "/Maths" finds nothing. The pointer leads into the index and dies with any change that
// reallocates or shifts the list.
const GroupeServeur* groupe_par_chemin(const IndexFolien& index, std::string_view chemin) {
    auto cherche = commun::normaliser_nfc(chemin);
    for (const auto& groupe : index.arbre.groupes)
        if (chemin_relatif(index, groupe.rulva_chemin) == cherche)
            return &groupe;
    return nullptr;
}

const SectionServeur* section_par_chemin(const IndexFolien& index, std::string_view chemin) {
    auto cherche = commun::normaliser_nfc(chemin);
    for (const auto& section : index.arbre.sections)
        if (chemin_relatif(index, section.rulva_chemin) == cherche)
            return &section;
    return nullptr;
}

namespace {

// Positions under a path are ascending, so front() is the record a linear search would meet first.
// Records outside the remote root get no place in the table.
template <class Objet>
CheminsIndex::Positions positions(const IndexFolien& index, const std::vector<Objet>& liste) {
    CheminsIndex::Positions table;
    for (std::size_t i = 0; i < liste.size(); ++i)
        if (auto chemin = chemin_relatif(index, liste[i].rulva_chemin))
            table[std::move(*chemin)].push_back(i);
    return table;
}

template <class Objet>
const Objet* trouver(const CheminsIndex::Positions& table, const std::vector<Objet>& liste,
                     std::string_view chemin) {
    auto trouve = table.find(commun::normaliser_nfc(chemin));
    // front() needs a non-empty list, which holds because remplacer_dans drops a path as soon as
    // its last position goes.
    return trouve == table.end() ? nullptr : &liste[trouve->second.front()];
}

// The index's own removal of every record of that id, then the record placed
// last; the table follows: the removed positions leave it, the later ones
// move down.
template <class Objet>
void remplacer_dans(const IndexFolien& index, std::vector<Objet>& liste, CheminsIndex::Positions& table,
                    Objet objet) {
    std::vector<std::size_t> retirees;
    for (std::size_t i = 0; i < liste.size(); ++i)
        if (liste[i].id == objet.id)
            retirees.push_back(i);
    if (!retirees.empty()) {
        // This must run while the old records are still in the list, since their paths are read
        // from them.
        for (std::size_t k : retirees)
            if (auto chemin = chemin_relatif(index, liste[k].rulva_chemin)) {
                if (auto trouve = table.find(*chemin); trouve != table.end()) {
                    std::erase(trouve->second, k);
                    if (trouve->second.empty())
                        table.erase(trouve);
                }
            }
        // A position falls by the number of removed positions below it: with 1 and 3 removed, 2
        // becomes 1 and 4 becomes 2. The binary search relies on retirees being ascending.
        for (auto& [chemin, liste_positions] : table)
            for (auto& position : liste_positions)
                position -= static_cast<std::size_t>(
                    std::lower_bound(retirees.begin(), retirees.end(), position) - retirees.begin());
        std::erase_if(liste, [&](const Objet& o) { return o.id == objet.id; });
    }
    // Taken before the record is moved into the list, after which its path could no longer be
    // read.
    auto chemin = chemin_relatif(index, objet.rulva_chemin);
    liste.push_back(std::move(objet));
    if (chemin)
        table[std::move(*chemin)].push_back(liste.size() - 1);
}

}  // namespace

CheminsIndex::CheminsIndex(const IndexFolien& index)
    : groupes_(positions(index, index.arbre.groupes)), sections_(positions(index, index.arbre.sections)) {}

const GroupeServeur* CheminsIndex::groupe(const IndexFolien& index, std::string_view chemin) const {
    return trouver(groupes_, index.arbre.groupes, chemin);
}

const SectionServeur* CheminsIndex::section(const IndexFolien& index, std::string_view chemin) const {
    return trouver(sections_, index.arbre.sections, chemin);
}

void CheminsIndex::remplacer(IndexFolien& index, GroupeServeur groupe) {
    remplacer_dans(index, index.arbre.groupes, groupes_, std::move(groupe));
}

void CheminsIndex::remplacer(IndexFolien& index, SectionServeur section) {
    remplacer_dans(index, index.arbre.sections, sections_, std::move(section));
}

// Sections are written after groups, so a path held by both keeps the section's position.
std::map<std::string, std::uint32_t> chemins_connus(const IndexFolien& index) {
    std::map<std::string, std::uint32_t> connus;
    for (const auto& groupe : index.arbre.groupes)
        if (auto chemin = chemin_relatif(index, groupe.rulva_chemin))
            connus[*chemin] = groupe.position;
    for (const auto& section : index.arbre.sections)
        if (auto chemin = chemin_relatif(index, section.rulva_chemin))
            connus[*chemin] = section.position;
    return connus;
}

}  // namespace foliens::journal
