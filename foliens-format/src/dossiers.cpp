// Folder and attachment operations, and the folder walks of the structure
// commands. Every path is resolved beneath the notebook root (disque.hpp).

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
    if (nom.empty()) return false;
    if (nom.starts_with('.')) return true;
    if (nom != dossier_pieces) return false;
    auto entrees = commun::lister(magasin.base(), Chemin(joindre(dossier, nom)));
    if (!entrees) return false;
    for (const auto& entree : *entrees)
        if (!commun::est_nom_temporaire(entree.nom)) return false;
    return true;
}

}  // namespace

Resultat<std::string> creer_dossier(const Chemin& racine, std::string_view conteneur_recu, std::string_view nom) {
    const auto conteneur = ESSAYER(detail::chemin_du_magasin(conteneur_recu));
    const auto magasin = ESSAYER(Magasin::ouvrir(racine));
    if (!conteneur.empty() && ESSAYER(magasin.nature(conteneur)) != commun::Nature::Dossier)
        return std::unexpected(introuvable(conteneur_recu));
    auto pris = ESSAYER(magasin.noms_pris_sauf(conteneur, {}));
    const std::string chemin = joindre(conteneur, nom_libre_extension(nom_de_titre(nom), {}, pris));
    ESSAYER(detail::chemin_du_magasin(chemin));
    ESSAYER(magasin.creer_dossier(chemin));
    return chemin;
}

Resultat<Changement> renommer_dossier_fichier(const Chemin& racine, std::string_view chemin_recu, std::string_view nom) {
    const auto chemin = ESSAYER(detail::chemin_du_magasin(chemin_recu));
    const auto magasin = ESSAYER(Magasin::ouvrir(racine));
    if (chemin.empty() || ESSAYER(magasin.nature(chemin)) != commun::Nature::Dossier)
        return std::unexpected(introuvable(chemin_recu));
    const std::string_view parent = parent_relatif(chemin);
    auto pris = ESSAYER(magasin.noms_pris_sauf(parent, dernier_segment(chemin)));
    const std::string nouveau = joindre(parent, nom_libre_extension(nom_de_titre(nom), {}, pris));
    if (nouveau == chemin) return Changement{std::string(chemin), {}};
    ESSAYER(detail::chemin_du_magasin(nouveau));
    ESSAYER(magasin.renommer(chemin, nouveau));
    return Changement{nouveau, {{std::string(chemin), nouveau}}};
}

Resultat<PieceAjoutee> ajouter_piece(const Chemin& racine, std::string_view section_recue, std::string_view note_recue,
                                     std::string_view nom, std::string_view octets) {
    if (!(note_recue.size() > section_recue.size() && note_recue.starts_with(section_recue) &&
          note_recue[section_recue.size()] == '/'))
        return std::unexpected(chemin_refuse(note_recue));
    const auto section = ESSAYER(detail::chemin_du_magasin(section_recue));
    ESSAYER(detail::chemin_du_magasin(note_recue));
    std::size_t profondeur = 0;
    for (const char c : note_recue.substr(section_recue.size() + 1))
        if (c == '/') ++profondeur;
    const auto magasin = ESSAYER(Magasin::ouvrir(racine));
    const std::string dossier = joindre(section, dossier_pieces);
    ESSAYER(magasin.creer_dossiers(dossier));
    auto pris = ESSAYER(magasin.noms_pris_sauf(dossier, {}));
    PieceAjoutee piece;
    piece.nom = nom_libre(nom_de_piece(nom), pris);
    piece.chemin = joindre(dossier, piece.nom);
    // Complete in one step, never over a file that appeared meanwhile.
    ESSAYER(magasin.ecrire(piece.chemin, octets, commun::Ecrasement::Refuse));
    piece.lien = lien_piece(profondeur, piece.nom);
    return piece;
}

Resultat<std::vector<std::string>> sous_dossiers(const Chemin& racine, std::string_view chemin_recu) {
    const auto chemin = ESSAYER(detail::chemin_du_magasin(chemin_recu));
    const auto magasin = ESSAYER(Magasin::ouvrir(racine));
    std::vector<std::string> liste{chemin};
    std::vector<std::string> pile{std::string(chemin)};
    while (!pile.empty()) {
        const std::string dossier = std::move(pile.back());
        pile.pop_back();
        auto entrees = magasin.lister(dossier);
        if (!entrees) continue;
        // Links are never folders here: nothing is walked through one.
        for (const auto& entree : *entrees) {
            if (!entree.dossier || entree.nom.starts_with('.') || entree.nom == dossier_pieces) continue;
            std::string sous = joindre(dossier, entree.nom);
            liste.push_back(sous);
            pile.push_back(std::move(sous));
        }
    }
    return liste;
}

std::vector<std::string> pages_sous(const Chemin& racine, std::string_view vers) {
    if (est_note_md(vers)) return {std::string(vers)};
    auto magasin = Magasin::ouvrir(racine);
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

bool est_ignorable(const Chemin& dossier, std::string_view nom) {
    if (nom.empty()) return false;
    if (nom.starts_with('.')) return true;
    if (nom == dossier_pieces) {
        std::error_code code;
        for (const auto& entree : std::filesystem::directory_iterator(dossier / Chemin(std::string(nom)), code))
            if (!commun::est_nom_temporaire(entree.path().filename().native())) return false;
        return !code;
    }
    return false;
}

std::expected<std::vector<std::string>, std::error_code> lister_dossier(const Chemin& dossier) {
    std::vector<std::string> contenu;
    DIR* flux = ::opendir(dossier.c_str());
    if (!flux) return std::unexpected(std::error_code(errno, std::system_category()));
    while (const dirent* entree = ::readdir(flux)) {
        const std::string_view nom = entree->d_name;
        if (nom == "." || nom == "..") continue;
        // Every entry counts, also one whose name is not UTF-8.
        if (!est_ignorable(dossier, nom)) contenu.push_back(commun::decoder_utf8_avec_pertes(nom));
    }
    ::closedir(flux);
    return contenu;
}

Resultat<std::vector<std::string>> lister_dossier(const Chemin& racine, std::string_view chemin_recu) {
    const auto chemin = ESSAYER(detail::chemin_du_magasin(chemin_recu));
    const auto magasin = ESSAYER(Magasin::ouvrir(racine));
    auto entrees = commun::lister(magasin.base(), chemin.empty() ? Chemin(".") : Chemin(chemin));
    if (!entrees) return std::unexpected(detail::erreur_fichier(entrees.error(), chemin_recu));
    std::vector<std::string> contenu;
    for (const auto& entree : *entrees)
        // Every entry counts, also one whose name is not UTF-8.
        if (!ignorable_sous(magasin, chemin, entree.nom)) contenu.push_back(commun::decoder_utf8_avec_pertes(entree.nom));
    return contenu;
}

Resultat<void> retirer_dossier_vide(const Chemin& racine, std::string_view chemin_recu) {
    const auto chemin = ESSAYER(detail::chemin_du_magasin(chemin_recu));
    if (chemin.empty()) return std::unexpected(chemin_refuse(chemin_recu));
    const auto magasin = ESSAYER(Magasin::ouvrir(racine));
    (void)magasin.supprimer_dossier_vide(joindre(chemin, dossier_pieces));
    return magasin.supprimer_dossier_vide(chemin);
}

}  // namespace foliens::format
