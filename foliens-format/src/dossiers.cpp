// Folder and attachment operations, and the folder walks of the structure
// commands. Every path is resolved beneath the notebook root (disque.hpp).

#include <foliens/commun/chemin_relatif.hpp>
#include <foliens/commun/essayer.hpp>
#include <foliens/commun/texte.hpp>
#include <foliens/format/operations.hpp>

#include <cerrno>

#include <dirent.h>
#include <sys/stat.h>

#include "disque.hpp"

namespace foliens::format {

namespace {

using detail::Magasin;

ErreurFolien introuvable(std::string_view chemin) {
    return {ErreurFolien::Genre::Introuvable, std::string(chemin), {}};
}

// True for an entry that does not count as content of a folder: a hidden name,
// or a "_pièces" folder holding nothing but abandoned temporary files.
bool ignorable_sous(const Magasin& magasin, std::string_view dossier, std::string_view nom) {
    // An empty name is not treated as ignorable.
    if (nom.empty()) return false;
    if (nom.starts_with('.')) return true;
    if (nom != dossier_pieces) return false;
    // Lists through commun rather than `Magasin::lister`, which drops names that are not UTF-8.
    // Such a file must count here, or the folder would pass for one holding only temporary files.
    auto entrees = commun::lister(magasin.base(), Chemin(joindre(dossier, nom)));
    // A folder that cannot be listed counts as content, so its parent is not taken for empty.
    if (!entrees) return false;
    for (const auto& entree : *entrees)
        if (!commun::est_nom_temporaire(entree.nom)) return false;
    return true;
}

}  // namespace

Resultat<CheminMagasin> creer_dossier(const Chemin& racine, const CheminMagasin& conteneur, std::string_view nom) {
    const auto magasin = ESSAYER(Magasin::ouvrir(racine));
    // The root was opened just above, so only another container needs the check. A container that
    // exists but is not a folder is reported as not found.
    if (!conteneur.est_racine() && ESSAYER(magasin.nature(conteneur)) != commun::Nature::Dossier)
        return std::unexpected(introuvable(conteneur));
    // The empty second argument leaves no entry out, so every listed name counts as taken.
    auto pris = ESSAYER(magasin.noms_pris_sauf(conteneur, {}));
    auto chemin = ESSAYER(conteneur.enfant(nom_libre_extension(nom_de_titre(nom), {}, pris)));
    ESSAYER(magasin.creer_dossier(chemin));
    return chemin;
}

Resultat<std::string> creer_dossier(const Chemin& racine, std::string_view conteneur_recu, std::string_view nom) {
    const auto conteneur = ESSAYER(CheminMagasin::lire(conteneur_recu));
    auto cree = ESSAYER(creer_dossier(racine, conteneur, nom));
    return cree.texte();
}

Resultat<Changement> renommer_dossier_fichier(const Chemin& racine, const CheminMagasin& chemin, std::string_view nom) {
    const auto magasin = ESSAYER(Magasin::ouvrir(racine));
    // The root is ruled out first, before its parent and name are used below. A path that names a
    // file is reported as not found.
    if (chemin.est_racine() || ESSAYER(magasin.nature(chemin)) != commun::Nature::Dossier)
        return std::unexpected(introuvable(chemin));
    const CheminMagasin parent = chemin.parent();
    // The folder's own name is left out, so it does not stand in the way of keeping the name or
    // changing only its letter case.
    auto pris = ESSAYER(magasin.noms_pris_sauf(parent, chemin.nom()));
    const std::string libre = nom_libre_extension(nom_de_titre(nom), {}, pris);
    // When the name stays the same, nothing is renamed and the list of moved paths is empty.
    if (libre == chemin.nom()) return Changement{chemin.texte(), {}};
    const auto nouveau = ESSAYER(parent.enfant(libre));
    ESSAYER(magasin.renommer(chemin, nouveau));
    // The list holds one pair, for the folder itself; paths of pages inside it are not listed.
    return Changement{nouveau.texte(), {{chemin.texte(), nouveau.texte()}}};
}

Resultat<Changement> renommer_dossier_fichier(const Chemin& racine, std::string_view chemin_recu, std::string_view nom) {
    const auto chemin = ESSAYER(CheminMagasin::lire(chemin_recu));
    return renommer_dossier_fichier(racine, chemin, nom);
}

Resultat<PieceAjoutee> ajouter_piece(const Chemin& racine, const CheminMagasin& section, const CheminMagasin& note,
                                     std::string_view nom, std::string_view octets) {
    // Must come before the depth count, which cuts the section's path and one separator off the
    // front of the note's path and relies on the note lying beneath the section.
    if (!commun::est_sous(note, section)) return std::unexpected(chemin_refuse(note));
    std::size_t profondeur = 0;
    // Counts the folders between the section and the page. For section "Cours" and note
    // "Cours/Maths/Algebre.md", "Maths/Algebre.md" remains, with one '/', so the depth given to
    // `lien_piece` is 1.
    for (const char c : note.texte().substr(section.texte().size() + 1))
        if (c == '/') ++profondeur;
    const auto magasin = ESSAYER(Magasin::ouvrir(racine));
    const std::string dossier = joindre(section, dossier_pieces);
    ESSAYER(magasin.creer_dossiers(dossier));
    auto pris = ESSAYER(magasin.noms_pris_sauf(dossier, {}));
    PieceAjoutee piece;
    // The name is converted before the search for a free one, so what is compared with the taken
    // names is the form that will be written.
    piece.nom = nom_libre(nom_de_piece(nom), pris);
    piece.chemin = joindre(dossier, piece.nom);
    // Complete in one step, never over a file that appeared meanwhile.
    ESSAYER(magasin.ecrire(piece.chemin, octets, commun::Ecrasement::Refuse));
    piece.lien = lien_piece(profondeur, piece.nom);
    return piece;
}

Resultat<PieceAjoutee> ajouter_piece(const Chemin& racine, std::string_view section_recue, std::string_view note_recue,
                                     std::string_view nom, std::string_view octets) {
    // Checked on the text as received, so that this refusal carries the caller's own path; the
    // typed overload checks again after parsing.
    if (!commun::est_sous(note_recue, section_recue)) return std::unexpected(chemin_refuse(note_recue));
    const auto section = ESSAYER(CheminMagasin::lire(section_recue));
    const auto note = ESSAYER(CheminMagasin::lire(note_recue));
    return ajouter_piece(racine, section, note, nom, octets);
}

Resultat<std::vector<std::string>> sous_dossiers(const Chemin& racine, const CheminMagasin& chemin) {
    const auto magasin = ESSAYER(Magasin::ouvrir(racine));
    // The starting folder is listed too, and each folder is added when its parent is read, so
    // parents come before their children. If A holds B and C, and B holds D, the result is A, B,
    // C, D when B is read before C.
    std::vector<std::string> liste{chemin.texte()};
    std::vector<std::string> pile{chemin.texte()};
    while (!pile.empty()) {
        const std::string dossier = std::move(pile.back());
        pile.pop_back();
        auto entrees = magasin.lister(dossier);
        // A folder that cannot be listed stays in the result but adds nothing beneath it, and the
        // walk goes on.
        if (!entrees) continue;
        // Links are never folders here: nothing is walked through one.
        for (const auto& entree : *entrees) {
            if (!entree.dossier || entree.nom.starts_with('.') || entree.nom == dossier_pieces) continue;
            std::string sous = joindre(dossier, entree.nom);
            // The path is copied here and moved on the next line; the other way round, an emptied
            // string could be stored.
            liste.push_back(sous);
            pile.push_back(std::move(sous));
        }
    }
    return liste;
}

Resultat<std::vector<std::string>> sous_dossiers(const Chemin& racine, std::string_view chemin_recu) {
    const auto chemin = ESSAYER(CheminMagasin::lire(chemin_recu));
    return sous_dossiers(racine, chemin);
}

std::vector<std::string> pages_sous(const Chemin& racine, std::string_view vers) {
    // A path that names a page is returned as it stands, without a check that the file exists.
    if (est_note_md(vers)) return {std::string(vers)};
    auto magasin = Magasin::ouvrir(racine);
    // This function has no way to report an error: a root that cannot be opened gives an empty
    // list, as a folder without pages does.
    if (!magasin) return {};
    std::vector<std::string> pages;
    std::vector<std::string> pile{std::string(vers)};
    while (!pile.empty()) {
        const std::string dossier = std::move(pile.back());
        pile.pop_back();
        auto entrees = magasin->lister(dossier);
        if (!entrees) continue;
        for (const auto& entree : *entrees) {
            if (entree.nom.starts_with('.') || entree.nom == dossier_pieces) continue;
            std::string chemin = joindre(dossier, entree.nom);
            if (entree.dossier)
                pile.push_back(std::move(chemin));
            else if (est_note_md(entree.nom) && (entree.ordinaire || magasin->est_fichier(chemin)))
                pages.push_back(std::move(chemin));  // a link counts only when it leads to a page beneath the root
        }
    }
    return pages;
}

// The same rule as `ignorable_sous`, for a folder given by its full path and read without a
// `Magasin`.
bool est_ignorable(const Chemin& dossier, std::string_view nom) {
    if (nom.empty()) return false;
    if (nom.starts_with('.')) return true;
    if (nom == dossier_pieces) {
        std::error_code code;
        for (const auto& entree : std::filesystem::directory_iterator(dossier / Chemin(std::string(nom)), code))
            if (!commun::est_nom_temporaire(entree.path().filename().native())) return false;
        // If the folder cannot be opened, `code` is set and the loop has nothing to visit.
        // Returning false then makes the folder count as content; an empty one gives true.
        return !code;
    }
    return false;
}

std::expected<std::vector<std::string>, std::error_code> lister_dossier(const Chemin& dossier) {
    std::vector<std::string> contenu;
    DIR* flux = ::opendir(dossier.c_str());
    if (!flux) return std::unexpected(std::error_code(errno, std::system_category()));
    while (const dirent* entree = ::readdir(flux)) {
        // The view points into a buffer that the next readdir may overwrite, so the list stores a
        // decoded copy.
        const std::string_view nom = entree->d_name;
        if (nom == "." || nom == "..") continue;
        // Every entry counts, also one whose name is not UTF-8.
        if (!est_ignorable(dossier, nom)) contenu.push_back(commun::decoder_utf8_avec_pertes(nom));
    }
    ::closedir(flux);
    return contenu;
}

Resultat<std::vector<std::string>> lister_dossier(const Chemin& racine, const CheminMagasin& chemin) {
    const auto magasin = ESSAYER(Magasin::ouvrir(racine));
    // Uses commun directly because `Magasin::lister` would leave out names that are not UTF-8, and
    // a folder holding only such files would look empty.
    auto entrees = commun::lister(magasin.base(), chemin.est_racine() ? Chemin(".") : Chemin(chemin.texte()));
    if (!entrees) return std::unexpected(detail::erreur_fichier(entrees.error(), chemin));
    std::vector<std::string> contenu;
    for (const auto& entree : *entrees)
        // Every entry counts, also one whose name is not UTF-8.
        if (!ignorable_sous(magasin, chemin, entree.nom)) contenu.push_back(commun::decoder_utf8_avec_pertes(entree.nom));
    return contenu;
}

Resultat<std::vector<std::string>> lister_dossier(const Chemin& racine, std::string_view chemin_recu) {
    const auto chemin = ESSAYER(CheminMagasin::lire(chemin_recu));
    auto contenu = lister_dossier(racine, chemin);
    if (!contenu && contenu.error().genre == ErreurFolien::Genre::CheminRefuse)
        contenu.error().chemin = std::string(chemin_recu);  // the path as the caller gave it
    return contenu;
}

Resultat<void> retirer_dossier_vide(const Chemin& racine, const CheminMagasin& chemin) {
    // The root itself is refused before anything is opened or removed.
    if (chemin.est_racine()) return std::unexpected(chemin_refuse(chemin));
    const auto magasin = ESSAYER(Magasin::ouvrir(racine));
    (void)magasin.supprimer_dossier_vide(joindre(chemin, dossier_pieces));
    // The attachments folder goes first, since it would keep its parent from being empty. That
    // result is ignored: the folder may be missing, and if it still holds files, this removal
    // fails and reports it.
    return magasin.supprimer_dossier_vide(chemin);
}

Resultat<void> retirer_dossier_vide(const Chemin& racine, std::string_view chemin_recu) {
    const auto chemin = ESSAYER(CheminMagasin::lire(chemin_recu));
    // Tested here as well, so that the error carries the path as the caller wrote it.
    if (chemin.est_racine()) return std::unexpected(chemin_refuse(chemin_recu));
    return retirer_dossier_vide(racine, chemin);
}

}  // namespace foliens::format
