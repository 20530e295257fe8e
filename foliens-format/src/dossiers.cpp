// Folder and attachment operations, and the folder walks of the structure
// commands.

#include <foliens/commun/texte.hpp>
#include <foliens/format/operations.hpp>

#include <cerrno>

#include <dirent.h>
#include <sys/stat.h>

#include "disque.hpp"

namespace foliens::format {

namespace {

ErreurFolien introuvable(std::string_view chemin) {
    return {ErreurFolien::Genre::Introuvable, std::string(chemin), {}};
}

}  // namespace

Resultat<std::string> creer_dossier(const Chemin& racine, std::string_view conteneur, std::string_view nom) {
    auto parent = resoudre_chemin(racine, conteneur);
    if (!parent) return std::unexpected(std::move(parent).error());
    if (!conteneur.empty() && !detail::est_dossier(*parent)) return std::unexpected(introuvable(conteneur));
    auto pris = noms_pris(*parent);
    if (!pris) return std::unexpected(std::move(pris).error());
    const std::string chemin = joindre(conteneur, nom_libre_extension(nom_de_titre(nom), {}, *pris));
    auto absolu = resoudre_chemin(racine, chemin);
    if (!absolu) return std::unexpected(std::move(absolu).error());
    if (::mkdir(absolu->c_str(), 0700) != 0) return std::unexpected(erreur_io(*absolu, {errno, std::system_category()}));
    return chemin;
}

Resultat<Changement> renommer_dossier_fichier(const Chemin& racine, std::string_view chemin, std::string_view nom) {
    auto absolu = resoudre_chemin(racine, chemin);
    if (!absolu) return std::unexpected(std::move(absolu).error());
    if (chemin.empty() || !detail::est_dossier(*absolu)) return std::unexpected(introuvable(chemin));
    const std::string_view parent = parent_relatif(chemin);
    auto parent_absolu = resoudre_chemin(racine, parent);
    if (!parent_absolu) return std::unexpected(std::move(parent_absolu).error());
    auto pris = detail::noms_pris_sauf(*parent_absolu, dernier_segment(chemin));
    if (!pris) return std::unexpected(std::move(pris).error());
    const std::string nouveau = joindre(parent, nom_libre_extension(nom_de_titre(nom), {}, *pris));
    if (nouveau == chemin) return Changement{std::string(chemin), {}};
    auto nouveau_absolu = resoudre_chemin(racine, nouveau);
    if (!nouveau_absolu) return std::unexpected(std::move(nouveau_absolu).error());
    if (auto code = detail::renommer_sans_ecraser(*absolu, *nouveau_absolu))
        return std::unexpected(erreur_io(*nouveau_absolu, code));
    return Changement{nouveau, {{std::string(chemin), nouveau}}};
}

Resultat<PieceAjoutee> ajouter_piece(const Chemin& racine, std::string_view section, std::string_view note,
                                     std::string_view nom, std::string_view octets) {
    if (!(note.size() > section.size() && note.starts_with(section) && note[section.size()] == '/'))
        return std::unexpected(chemin_refuse(note));
    std::size_t profondeur = 0;
    for (const char c : note.substr(section.size() + 1))
        if (c == '/') ++profondeur;
    const std::string dossier = joindre(section, dossier_pieces);
    auto dossier_absolu = resoudre_chemin(racine, dossier);
    if (!dossier_absolu) return std::unexpected(std::move(dossier_absolu).error());
    if (auto code = detail::creer_dossiers(*dossier_absolu)) return std::unexpected(erreur_io(*dossier_absolu, code));
    auto pris = noms_pris(*dossier_absolu);
    if (!pris) return std::unexpected(std::move(pris).error());
    PieceAjoutee piece;
    piece.nom = nom_libre(nom_de_piece(nom), *pris);
    piece.chemin = joindre(dossier, piece.nom);
    auto absolu = resoudre_chemin(racine, piece.chemin);
    if (!absolu) return std::unexpected(std::move(absolu).error());
    if (auto code = detail::creer_fichier_exclusif(*absolu)) return std::unexpected(erreur_io(*absolu, code));
    auto ecrit = ecrire_atomique(*absolu, octets);
    if (!ecrit) return std::unexpected(std::move(ecrit).error());
    piece.lien = lien_piece(profondeur, piece.nom);
    return piece;
}

Resultat<std::vector<std::string>> sous_dossiers(const Chemin& racine, std::string_view chemin) {
    std::vector<std::string> liste{std::string(chemin)};
    std::vector<std::string> pile{std::string(chemin)};
    while (!pile.empty()) {
        const std::string dossier = std::move(pile.back());
        pile.pop_back();
        auto absolu = resoudre_chemin(racine, dossier);
        if (!absolu) return std::unexpected(std::move(absolu).error());
        auto entrees = lire_dossier(*absolu);
        if (!entrees) continue;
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
    std::vector<std::string> pages;
    std::vector<std::string> pile{std::string(vers)};
    while (!pile.empty()) {
        const std::string dossier = std::move(pile.back());
        pile.pop_back();
        auto absolu = resoudre_chemin(racine, dossier);
        if (!absolu) continue;
        auto entrees = lire_dossier(*absolu);
        if (!entrees) continue;
        for (const auto& entree : *entrees) {
            if (entree.nom.starts_with('.') || entree.nom == dossier_pieces) continue;
            std::string chemin = joindre(dossier, entree.nom);
            if (entree.dossier)
                pile.push_back(std::move(chemin));
            else if (est_note_md(entree.nom))
                pages.push_back(std::move(chemin));
        }
    }
    return pages;
}

bool est_ignorable(const Chemin& dossier, std::string_view nom) {
    if (nom.empty()) return false;
    if (nom.starts_with('.')) return true;
    if (nom == dossier_pieces) return detail::est_dossier_vide(dossier / Chemin(std::string(nom)));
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

}  // namespace foliens::format
