// Reading the notebook tree from the disk, and its JSON answer.

#include <foliens/commun/essayer.hpp>
#include <foliens/commun/texte.hpp>
#include <foliens/format/arbre.hpp>
#include <foliens/format/en_tete.hpp>
#include <foliens/format/fichiers.hpp>
#include <foliens/commun/json_ecrivain.hpp>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "disque.hpp"
#include "en_tete_page.hpp"

namespace foliens::format {

// Comparing `enfants` compares the child nodes in turn, so two groups are equal only when their
// whole subtrees match, in the same order.
bool Groupe::operator==(const Groupe& autre) const {
    return nom == autre.nom && chemin == autre.chemin && enfants == autre.enfants;
}

// Works for a group and a section alike because both alternatives of `valeur` have a `nom` field.
// The lambda spells out its reference return type: a deduced one would return a copy, and the
// caller would hold a reference to a dead string.
const std::string& Noeud::nom() const {
    return std::visit([](const auto& n) -> const std::string& { return n.nom; }, valeur);
}
const std::string& Noeud::chemin() const {
    return std::visit([](const auto& n) -> const std::string& { return n.chemin; }, valeur);
}

namespace {

using Genre = ClasseFichier::Genre;

// Stable sort by the caseless keys of the names, compared as bytes.
template <class T, class Nom>
void trier_sans_casse(std::vector<T>& elements, Nom nom) {
    // Each key is made once per element and carries the element's index, instead of being rebuilt
    // at each comparison. The elements themselves are moved only once, after the sort, when no key
    // needs their names any more. Names that differ only by case keep their incoming order.
    std::vector<std::pair<std::string, std::size_t>> cles;
    cles.reserve(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) cles.emplace_back(cle_sans_casse(nom(elements[i])), i);
    std::stable_sort(cles.begin(), cles.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<T> tries;
    tries.reserve(elements.size());
    for (auto& [cle, i] : cles) tries.push_back(std::move(elements[i]));
    elements = std::move(tries);
}

// What one pass over a listing tells `enfants_du_dossier`: whether the folder needs a section of
// its own, and which sub-folders become nodes.
struct AnalyseDossier {
    // Names, not paths, sorted without case. Folders that match a page by caseless key are left
    // out, and so is the attachments folder.
    std::vector<std::string> dossiers_reels;
    // Set by any entry that is not a folder and not ignored, whether or not it is a page.
    bool a_fichiers = false;
    bool a_pieces = false;
};

// The folders of a listing that are no page's sub-page folder, in caseless order.
AnalyseDossier analyser_dossier(const std::vector<EntreeDossier>& entrees) {
    AnalyseDossier analyse;
    std::vector<const EntreeDossier*> dossiers;
    std::vector<const EntreeDossier*> pages;
    // With "Plan.md" and the folders "Plan", "plan" and "Autres", only "Autres" ends up in
    // `dossiers_reels`: "Plan" matches the page exactly and "plan" matches its caseless key.
    for (const auto& entree : entrees) {
        // Ignored entries leave both flags unset, so a folder that holds nothing else gets no
        // section of its own next to its sub-folders.
        if (classer_fichier(entree.nom, entree.dossier ? Sorte::Dossier : Sorte::Fichier).genre == Genre::Ignore)
            continue;
        if (!entree.dossier) {
            analyse.a_fichiers = true;
            if (est_note_md(entree.nom)) pages.push_back(&entree);
        } else if (entree.nom == dossier_pieces) {
            analyse.a_pieces = true;
        } else {
            dossiers.push_back(&entree);
        }
    }
    if (dossiers.empty()) return analyse;
    // A folder named exactly like a page is that page's folder; the caseless
    // keys of the pages are made only when some folder is not.
    std::unordered_set<std::string_view> tiges;
    // These are views into the names held by `entrees`, which must stay unchanged while the set is
    // in use.
    tiges.reserve(pages.size());
    for (const auto* page : pages) tiges.insert(sans_md(page->nom));
    std::unordered_set<std::string> cles_pages;
    for (const auto* dossier : dossiers) {
        if (tiges.contains(dossier->nom)) continue;
        // Filled at the first folder without an exact match; later folders find the set non-empty
        // and reuse it.
        if (cles_pages.empty() && !pages.empty()) {
            cles_pages.reserve(pages.size());
            for (const auto* page : pages) cles_pages.insert(cle_sans_casse(sans_md(page->nom)));
        }
        if (!cles_pages.contains(cle_sans_casse(dossier->nom))) analyse.dossiers_reels.push_back(dossier->nom);
    }
    trier_sans_casse(analyse.dossiers_reels, [](const std::string& nom) -> const std::string& { return nom; });
    return analyse;
}

// Pages by position, then by the caseless key of their titles, in a stable
// order; the keys are made only for pages that share a position.
std::vector<Page> trier_pages(std::vector<Page> pages) {
    // Indices are sorted rather than pages, so each page, with its whole tree of sub-pages, is
    // moved once at the end.
    std::vector<std::size_t> ordre(pages.size());
    for (std::size_t i = 0; i < ordre.size(); ++i) ordre[i] = i;
    std::stable_sort(ordre.begin(), ordre.end(),
                     [&](std::size_t a, std::size_t b) { return pages[a].position < pages[b].position; });
    std::vector<std::pair<std::string, std::size_t>> cles;
    // Each turn handles one run [debut, fin) of pages with equal positions. For positions 2, 1, 2
    // and titles "b", "x", "A", the first sort gives the indices 1, 0, 2; the run 0, 2 is then
    // reordered by title to 2, 0, and the result is "x", "A", "b".
    for (std::size_t debut = 0; debut < ordre.size();) {
        std::size_t fin = debut + 1;
        while (fin < ordre.size() && pages[ordre[fin]].position == pages[ordre[debut]].position) ++fin;
        if (fin - debut > 1) {
            cles.clear();
            for (std::size_t k = debut; k < fin; ++k) cles.emplace_back(cle_sans_casse(pages[ordre[k]].titre), ordre[k]);
            // The run is already in incoming order, so a stable sort keeps that order for titles
            // with equal keys.
            std::stable_sort(cles.begin(), cles.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            for (std::size_t k = debut; k < fin; ++k) ordre[k] = cles[k - debut].second;
        }
        debut = fin;
    }
    std::vector<Page> triees;
    triees.reserve(pages.size());
    for (const std::size_t i : ordre) triees.push_back(std::move(pages[i]));
    return triees;
}

// A folder of a section level, waiting to be paired with its page.
struct DossierEnAttente {
    // Caseless key of `nom`, kept here because `par_cle` in `lire_section` holds views into it.
    std::string cle;
    std::string nom;
    std::string chemin;
    // Set once a page has taken the folder, so that no second page reads the same sub-pages.
    // Folders still unset at the end are reported as unplaced.
    bool pris = false;
};

// Builds a page from its text and path, without its sub-pages, which `lire_section` adds later.
// The title is the trimmed one from the header; when that is missing or blank, the file name
// without its extension stands in, so "Courses.md" with a blank title shows as "Courses".
Page page_du_texte(std::string_view texte, std::string chemin) {
    auto lu = detail::lire_en_tete_de_page(texte);
    Page page;
    if (lu.titre) {
        // `rogne` is a view into `lu.titre`. The string is moved out only when trimming removed
        // nothing; otherwise the trimmed part is copied before the original goes away.
        const std::string_view rogne = commun::rogner(*lu.titre);
        if (rogne.size() == lu.titre->size())
            page.titre = std::move(*lu.titre);
        else if (!rogne.empty())
            page.titre = std::string(rogne);
    }
    if (page.titre.empty()) page.titre = std::string(sans_md(dernier_segment(chemin)));
    // The position counts only together with an id: a header without one leaves the page at its
    // default position.
    if (lu.id) {
        page.id = std::move(lu.id);
        page.position = lu.position;
    }
    // Moved last, because the fallback title above still reads the path.
    page.chemin = std::move(chemin);
    return page;
}

// Reads one level of a section and returns its sorted pages, calling itself for the folder of each
// page that has one. `section` and `non_places` are shared by all the levels: conflicts and
// unplaced paths from any depth gather there, while the pages go back to the caller to be nested.
Resultat<std::vector<Page>> lire_section(const detail::Magasin& racine, const std::string& chemin,
                                         const detail::Listage& listage, Section& section,
                                         std::vector<std::string>& non_places) {
    // True for the outermost call alone, since the recursion passes longer paths. Attachments and
    // documents belong to the section only at that level; deeper down, an attachments folder is
    // treated like any other folder and a document counts as unplaced.
    const bool niveau_section = chemin == section.chemin;
    std::vector<DossierEnAttente> dossiers;
    std::vector<Page> pages;
    for (const auto& entree : listage.entrees) {
        const ClasseFichier classe = classer_fichier(entree.nom, entree.dossier ? Sorte::Dossier : Sorte::Fichier);
        if (classe.genre == Genre::Ignore) continue;
        std::string chemin_entree = joindre(chemin, entree.nom);
        if (entree.dossier) {
            if (classe.genre == Genre::Pieces && niveau_section) {
                auto pieces = ESSAYER(racine.ouvrir_liste_dans(listage.dossier, entree.nom, chemin_entree));
                section.pieces.clear();
                // Only the direct files of the attachments folder are named; its sub-folders are
                // passed over without being reported.
                for (const auto& piece : pieces.entrees)
                    if (!piece.dossier && classer_fichier(piece.nom, Sorte::Fichier).genre != Genre::Ignore)
                        section.pieces.push_back(piece.nom);
            } else {
                // Folders whose names differ only by case are all kept: each
                // one either pairs with a page or shows as an unplaced folder.
                dossiers.push_back({cle_sans_casse(entree.nom), entree.nom, std::move(chemin_entree)});
            }
            continue;
        }
        // A copy, because a link that leads to no regular file beneath the root is downgraded
        // below from page to plain document.
        Genre genre = classe.genre;
        // A link or a special file is read as a page only when it leads to a
        // regular file beneath the root; otherwise it is listed, not followed.
        if (genre == Genre::Note && !entree.ordinaire && !racine.est_fichier(chemin_entree)) genre = Genre::Autre;
        switch (genre) {
        case Genre::Autre:
            if (niveau_section)
                section.documents.push_back({entree.nom, std::move(chemin_entree)});
            else
                non_places.push_back(std::move(chemin_entree));
            break;
        case Genre::Conflit:
            // Conflict copies are recorded from every level. The original is given as a path in
            // the same folder as the copy, and nothing here checks that it exists.
            section.conflits.push_back({std::move(chemin_entree), joindre(chemin, classe.original), classe.note});
            break;
        case Genre::Note: {
            // A regular file is read by its name beneath the folder held open;
            // a link that stays beneath the root, by its path from the root.
            auto texte = ESSAYER(entree.ordinaire ? racine.lire_texte_dans(listage.dossier, entree.nom, chemin_entree)
                                                  : racine.lire_texte(chemin_entree));
            pages.push_back(page_du_texte(std::move(texte), std::move(chemin_entree)));
            break;
        }
        default: break;
        }
    }
    if (!dossiers.empty()) {
        // Each page takes the folder named exactly like it first, else the
        // first caseless match not yet taken, in the order listed.
        std::unordered_map<std::string_view, std::size_t> par_nom;
        // Several folders can share one key, such as "Plan" and "plan", so each key keeps a list
        // of indices in listing order. Both maps hold views into `dossiers`, which must not grow
        // or be reordered from here on.
        std::unordered_map<std::string_view, std::vector<std::size_t>> par_cle;
        for (std::size_t i = 0; i < dossiers.size(); ++i) {
            par_nom.emplace(dossiers[i].nom, i);
            par_cle[dossiers[i].cle].push_back(i);
        }
        // Folders not yet taken. At zero the loop stops, since the remaining pages can have no
        // sub-pages.
        std::size_t libres = dossiers.size();
        for (auto& page : pages) {
            if (libres == 0) break;
            const std::string_view tige = sans_md(dernier_segment(page.chemin));
            DossierEnAttente* trouve = nullptr;
            if (auto exact = par_nom.find(tige); exact != par_nom.end() && !dossiers[exact->second].pris)
                trouve = &dossiers[exact->second];
            if (trouve == nullptr) {
                // The caseless key of the page is made only when the exact name found no free
                // folder.
                if (auto meme_cle = par_cle.find(cle_sans_casse(tige)); meme_cle != par_cle.end())
                    for (const std::size_t i : meme_cle->second)
                        if (!dossiers[i].pris) {
                            trouve = &dossiers[i];
                            break;
                        }
            }
            if (trouve == nullptr) continue;
            trouve->pris = true;
            --libres;
            auto sous_listage = ESSAYER(racine.ouvrir_liste_dans(listage.dossier, trouve->nom, trouve->chemin));
            // The sub-folder becomes the next level: its pages turn into this page's sub-pages,
            // and its own folders are paired there by the same rules.
            auto sous_pages = ESSAYER(lire_section(racine, trouve->chemin, sous_listage, section, non_places));
            page.sous_pages = std::move(sous_pages);
        }
        // A folder with no page of its own lands here, and so does a spare one: with "Plan.md",
        // "Plan" and "plan", the page takes "Plan" and "plan" is reported.
        for (const auto& dossier : dossiers)
            if (!dossier.pris) non_places.push_back(dossier.chemin);
    }

    // Sorted only now, after the pairing, so pages claim their folders in listing order and not in
    // position order.
    return trier_pages(std::move(pages));
}

// Makes a section from a folder already listed. The section's path must be set before
// `lire_section` runs, because that function compares against it to know that it is at the section
// level.
Resultat<Section> section_du_dossier(const detail::Magasin& racine, const std::string& chemin,
                                     const detail::Listage& listage) {
    Section section;
    section.nom = std::string(dernier_segment(chemin));
    section.chemin = chemin;
    std::vector<std::string> non_places;
    auto pages = ESSAYER(lire_section(racine, chemin, listage, section, non_places));
    section.pages = std::move(pages);
    // Despite the field's name, the list can also hold files: documents found below the section
    // level are added to it.
    section.dossiers_inconnus = std::move(non_places);
    // Documents and attachments are sorted here, while conflicts and unplaced paths stay in the
    // order they were met.
    trier_sans_casse(section.documents, [](const Document& d) -> const std::string& { return d.nom; });
    trier_sans_casse(section.pieces, [](const std::string& nom) -> const std::string& { return nom; });
    return section;
}

// The children of a folder listed once: its own section when it holds files
// or attachments, then each real sub-folder as a group or a section.
Resultat<std::vector<Noeud>> enfants_du_dossier(const detail::Magasin& racine, const std::string& chemin,
                                                const detail::Listage& listage, const AnalyseDossier& analyse) {
    // For a folder "Travail" holding "a.md" and a folder "Projet", the result is a section
    // "Travail", with the same name and path as its parent, followed by the node for "Projet". The
    // folder's own section thus comes first, before the sorted sub-folders.
    std::vector<Noeud> enfants;
    if (analyse.a_fichiers || analyse.a_pieces) {
        auto propre = ESSAYER(section_du_dossier(racine, chemin, listage));
        std::erase_if(propre.dossiers_inconnus, [&](const std::string& inconnu) {
            const std::string_view nom = dernier_segment(inconnu);
            return std::find(analyse.dossiers_reels.begin(), analyse.dossiers_reels.end(), nom) !=
                   analyse.dossiers_reels.end();
        });
        enfants.push_back({std::move(propre)});
    }
    for (const auto& nom : analyse.dossiers_reels) {
        const std::string sous = joindre(chemin, nom);
        // The sub-folder is listed once, and this listing serves both the analysis and the reading
        // that follows.
        auto sous_listage = ESSAYER(racine.ouvrir_liste_dans(listage.dossier, nom, sous));
        const AnalyseDossier sous_analyse = analyser_dossier(sous_listage.entrees);
        // One real sub-folder is enough to make a group. A folder without any, even an empty one,
        // becomes a section.
        if (!sous_analyse.dossiers_reels.empty()) {
            auto petits = ESSAYER(enfants_du_dossier(racine, sous, sous_listage, sous_analyse));
            enfants.push_back({Groupe{nom, sous, std::move(petits)}});
        } else {
            auto section = ESSAYER(section_du_dossier(racine, sous, sous_listage));
            enfants.push_back({std::move(section)});
        }
    }
    return enfants;
}

void ajouter_liste_textes(std::string& sortie, const std::vector<std::string>& textes) {
    sortie += '[';
    for (std::size_t i = 0; i < textes.size(); ++i) {
        if (i) sortie += ',';
        commun::ecrire_texte_json(sortie, textes[i]);
    }
    sortie += ']';
}

// `ecrire` must append exactly one JSON value to the same `sortie`; this function adds only the
// brackets and the commas between values.
template <class T, class F>
void ajouter_liste(std::string& sortie, const std::vector<T>& elements, F ecrire) {
    sortie += '[';
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i) sortie += ',';
        ecrire(elements[i]);
    }
    sortie += ']';
}

// About the size of the answer (escapes aside), so that it is allocated once.
std::size_t taille_json(const Page& page) {
    // The fixed keys, quotes and brackets of a page take about 60 bytes; the rest of the 96 leaves
    // room for the position and for a null id. The extra 1 per sub-page is its comma.
    std::size_t taille = 96 + page.chemin.size() + page.titre.size() + (page.id ? page.id->size() : 0);
    for (const auto& sous : page.sous_pages) taille += taille_json(sous) + 1;
    return taille;
}

std::size_t taille_json(const Noeud& noeud) {
    // 160 covers the fixed text of a section, which is longer than that of a group. The constants
    // further down play the same part for each list item: 3 for an attachment is its two quotes
    // and a comma.
    std::size_t taille = 160 + noeud.nom().size() + noeud.chemin().size();
    if (const auto* groupe = std::get_if<Groupe>(&noeud.valeur)) {
        for (const auto& enfant : groupe->enfants) taille += taille_json(enfant) + 1;
        return taille;
    }
    const auto& section = std::get<Section>(noeud.valeur);
    for (const auto& page : section.pages) taille += taille_json(page) + 1;
    for (const auto& document : section.documents) taille += 24 + document.nom.size() + document.chemin.size();
    for (const auto& conflit : section.conflits) taille += 48 + conflit.chemin.size() + conflit.original.size();
    for (const auto& piece : section.pieces) taille += 3 + piece.size();
    for (const auto& dossier : section.dossiers_inconnus) taille += 3 + dossier.size();
    return taille;
}

}  // namespace

// Lists the notebooks by name without opening them. `lire_dossier` does not report a link as a
// folder, so a notebook reached through a link is absent from this list.
Resultat<std::vector<std::string>> lister_foliens(const Chemin& racine) {
    auto entrees = ESSAYER(lire_dossier(racine));
    std::vector<std::string> noms;
    for (const auto& entree : entrees)
        if (entree.dossier && classer_fichier(entree.nom, Sorte::Dossier).genre != Genre::Ignore)
            noms.push_back(entree.nom);
    trier_sans_casse(noms, [](const std::string& nom) -> const std::string& { return nom; });
    return noms;
}

// Opens the root, checks that the notebook is a folder, lists it once, then lets
// `enfants_du_dossier` walk down from that listing. Anything that is not a folder is answered as
// not found, not as an I/O error.
Resultat<FolienLocal> lire_arbre_local(const Chemin& dossier_racine, const CheminMagasin& nom) {
    auto magasin = ESSAYER(detail::Magasin::ouvrir(dossier_racine));
    const auto& racine = magasin;
    // A notebook that is a link leading out of the root is never walked.
    auto nature = ESSAYER(racine.nature(nom));
    if (nature != commun::Nature::Dossier)
        return std::unexpected(ErreurFolien{ErreurFolien::Genre::Introuvable, nom.texte(), {}});
    auto listage = ESSAYER(racine.ouvrir_liste(nom.texte()));
    auto enfants = ESSAYER(enfants_du_dossier(racine, nom.texte(), listage, analyser_dossier(listage.entrees)));
    return FolienLocal{nom.texte(), nom.texte(), std::move(enfants)};
}

// The name is checked before the disk is touched, so a refused path fails without opening the
// root.
Resultat<FolienLocal> lire_arbre_local(const Chemin& racine, std::string_view nom) {
    const auto chemin = ESSAYER(CheminMagasin::lire(nom));
    return lire_arbre_local(racine, chemin);
}

// Appends one page and, through the list callback, its sub-pages to any depth. The keys are always
// present: a page without an id gets null and one without sub-pages an empty list.
void ajouter_json(std::string& sortie, const Page& page) {
    sortie += "{\"chemin\":";
    commun::ecrire_texte_json(sortie, page.chemin);
    sortie += ",\"id\":";
    if (page.id)
        commun::ecrire_texte_json(sortie, *page.id);
    else
        sortie += "null";
    sortie += ",\"titre\":";
    commun::ecrire_texte_json(sortie, page.titre);
    sortie += ",\"position\":";
    sortie += std::to_string(page.position);
    sortie += ",\"sous_pages\":";
    ajouter_liste(sortie, page.sous_pages, [&](const Page& p) { ajouter_json(sortie, p); });
    sortie += '}';
}

// The "genre" key tells a reader which of the two shapes follows: a group has only children, a
// section has its five lists. A node that is not a group must be a section, or `std::get` throws.
void ajouter_json(std::string& sortie, const Noeud& noeud) {
    if (const auto* groupe = std::get_if<Groupe>(&noeud.valeur)) {
        sortie += "{\"genre\":\"groupe\",\"nom\":";
        commun::ecrire_texte_json(sortie, groupe->nom);
        sortie += ",\"chemin\":";
        commun::ecrire_texte_json(sortie, groupe->chemin);
        sortie += ",\"enfants\":";
        ajouter_liste(sortie, groupe->enfants, [&](const Noeud& n) { ajouter_json(sortie, n); });
        sortie += '}';
        return;
    }
    const auto& section = std::get<Section>(noeud.valeur);
    sortie += "{\"genre\":\"section\",\"nom\":";
    commun::ecrire_texte_json(sortie, section.nom);
    sortie += ",\"chemin\":";
    commun::ecrire_texte_json(sortie, section.chemin);
    sortie += ",\"pages\":";
    ajouter_liste(sortie, section.pages, [&](const Page& p) { ajouter_json(sortie, p); });
    sortie += ",\"documents\":";
    ajouter_liste(sortie, section.documents, [&](const Document& d) {
        sortie += "{\"nom\":";
        commun::ecrire_texte_json(sortie, d.nom);
        sortie += ",\"chemin\":";
        commun::ecrire_texte_json(sortie, d.chemin);
        sortie += '}';
    });
    sortie += ",\"conflits\":";
    ajouter_liste(sortie, section.conflits, [&](const Conflit& c) {
        sortie += "{\"chemin\":";
        commun::ecrire_texte_json(sortie, c.chemin);
        sortie += ",\"original\":";
        commun::ecrire_texte_json(sortie, c.original);
        // These literals also close the object, so no separate brace follows.
        sortie += c.note ? ",\"note\":true}" : ",\"note\":false}";
    });
    sortie += ",\"pieces\":";
    ajouter_liste_textes(sortie, section.pieces);
    sortie += ",\"dossiers_inconnus\":";
    ajouter_liste_textes(sortie, section.dossiers_inconnus);
    sortie += '}';
}

// The sizes of the whole tree are added up first and reserved in one go. The sum is only an
// estimate: escaped characters can make the text longer, and the string then simply grows.
std::string json_arbre(const FolienLocal& arbre) {
    std::size_t taille = 64 + arbre.nom.size() + arbre.chemin.size();
    for (const auto& enfant : arbre.enfants) taille += taille_json(enfant) + 1;
    std::string sortie;
    sortie.reserve(taille);
    sortie += "{\"nom\":";
    commun::ecrire_texte_json(sortie, arbre.nom);
    sortie += ",\"chemin\":";
    commun::ecrire_texte_json(sortie, arbre.chemin);
    sortie += ",\"enfants\":";
    ajouter_liste(sortie, arbre.enfants, [&](const Noeud& n) { ajouter_json(sortie, n); });
    sortie += '}';
    return sortie;
}

}  // namespace foliens::format
