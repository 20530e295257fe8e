// Page operations: create, save, reorder, move, rename and delete page files.

#include <foliens/commun/ids.hpp>
#include <foliens/commun/texte.hpp>
#include <foliens/format/operations.hpp>

#include <cerrno>

#include <unistd.h>

#include "disque.hpp"

namespace foliens::format {

namespace {

using detail::VerrouPage;

Resultat<Chemin> resoudre(const Chemin& racine, std::string_view relatif) { return resoudre_chemin(racine, relatif); }

ErreurFolien io(const Chemin& chemin, std::error_code code) { return erreur_io(chemin, code); }

// Rewrites the header of a page with a new position or title; answers whether
// the file was rewritten. Held under the page's lock.
enum class Champ { Position, Titre };

Resultat<bool> reecrire_en_tete(const Chemin& racine, std::string_view chemin, Champ champ, std::uint32_t position,
                                std::string_view titre) {
    auto absolu = resoudre(racine, chemin);
    if (!absolu) return std::unexpected(std::move(absolu).error());
    VerrouPage verrou(*absolu);
    auto texte = lire_texte(racine, chemin);
    if (!texte) return std::unexpected(std::move(texte).error());
    const EnTeteLu lu = lire_en_tete(*texte);
    auto en_tete = id_en_tete(lu);
    if (!en_tete) return false;
    if (champ == Champ::Position) {
        if (en_tete->position == position) return false;
        en_tete->position = position;
    } else {
        if (en_tete->titre == titre) return false;
        en_tete->titre = std::string(titre);
    }
    auto ecrit = ecrire_atomique(*absolu, ecrire_en_tete(*en_tete, lu.corps));
    if (!ecrit) return std::unexpected(std::move(ecrit).error());
    return true;
}

// Moves a page's sub-page folder along with it, when it has one.
Resultat<void> suivre_sous_pages(const Chemin& racine, std::string_view ancien, std::string_view nouveau,
                                 Changement& changement) {
    const std::string dossier = chemin_sans_md(ancien);
    auto absolu = resoudre(racine, dossier);
    if (!absolu) return std::unexpected(std::move(absolu).error());
    if (!detail::est_dossier(*absolu)) return {};
    const std::string cible = chemin_sans_md(nouveau);
    auto cible_absolue = resoudre(racine, cible);
    if (!cible_absolue) return std::unexpected(std::move(cible_absolue).error());
    if (auto code = detail::renommer_sans_ecraser(*absolu, *cible_absolue))
        return std::unexpected(io(*cible_absolue, code));
    changement.deplacements.emplace_back(dossier, cible);
    return {};
}

// Removes the parent folder P of a page when it is now empty and is the
// sub-page folder of "P.md"; failures are ignored.
Resultat<void> retirer_parent_vide(const Chemin& racine, std::string_view parent) {
    if (parent.empty()) return {};
    auto page = resoudre(racine, std::string(parent) + ".md");
    if (!page) return std::unexpected(std::move(page).error());
    if (!detail::est_fichier(*page)) return {};
    auto dossier = resoudre(racine, parent);
    if (!dossier) return std::unexpected(std::move(dossier).error());
    if (detail::est_dossier_vide(*dossier)) {
        std::error_code ignore;
        std::filesystem::remove(*dossier, ignore);
    }
    return {};
}

}  // namespace

// The caseless keys of a folder's entries, one entry (the page's own, by its
// exact name) left out: on a case-sensitive file system a sibling that differs
// only by case keeps its key and is never taken over.
Resultat<NomsPris> detail::noms_pris_sauf(const Chemin& dossier, std::string_view propre) {
    std::error_code code;
    if (!std::filesystem::exists(dossier, code)) return NomsPris{};
    auto entrees = lire_dossier(dossier);
    if (!entrees) return std::unexpected(std::move(entrees).error());
    NomsPris pris;
    for (const auto& entree : *entrees)
        if (entree.nom != propre) pris.insert(cle_sans_casse(entree.nom));
    return pris;
}

Resultat<NomsPris> noms_pris(const Chemin& dossier) { return detail::noms_pris_sauf(dossier, {}); }

Resultat<PageCreee> creer_note_fichier(const Chemin& racine, std::string_view section,
                                       std::optional<std::string_view> mere, std::string_view titre,
                                       std::uint32_t position) {
    auto dossier_section = resoudre(racine, section);
    if (!dossier_section) return std::unexpected(std::move(dossier_section).error());
    if (!detail::est_dossier(*dossier_section))
        return std::unexpected(ErreurFolien{ErreurFolien::Genre::Introuvable, std::string(section), {}});
    std::string dossier(section);
    if (mere) {
        if (!(mere->size() > section.size() + 1 && mere->starts_with(section) && (*mere)[section.size()] == '/'))
            return std::unexpected(chemin_refuse(*mere));
        dossier = chemin_sans_md(*mere);
    }
    auto dossier_absolu = resoudre(racine, dossier);
    if (!dossier_absolu) return std::unexpected(std::move(dossier_absolu).error());
    if (auto code = detail::creer_dossiers(*dossier_absolu)) return std::unexpected(io(*dossier_absolu, code));
    auto pris = noms_pris(*dossier_absolu);
    if (!pris) return std::unexpected(std::move(pris).error());
    const std::string nom = nom_libre_extension(nom_de_titre(titre), ".md", *pris);
    PageCreee creee{joindre(dossier, nom), EnTete{commun::nouvel_uuid(), std::string(titre), position}};
    auto absolu = resoudre(racine, creee.chemin);
    if (!absolu) return std::unexpected(std::move(absolu).error());
    if (auto code = detail::creer_fichier_exclusif(*absolu)) return std::unexpected(io(*absolu, code));
    auto ecrit = ecrire_atomique(*absolu, ecrire_en_tete(creee.en_tete, {}));
    if (!ecrit) return std::unexpected(std::move(ecrit).error());
    return creee;
}

Resultat<std::string> enregistrer_texte(const Chemin& racine, std::string_view chemin, std::string_view corps,
                                        std::optional<std::string_view> version) {
    auto absolu = resoudre(racine, chemin);
    if (!absolu) return std::unexpected(std::move(absolu).error());
    // The version check and the write form one step for each page.
    VerrouPage verrou(*absolu);
    auto texte = lire_texte(racine, chemin);
    if (!texte) return std::unexpected(std::move(texte).error());
    if (version && *version != version_texte(*texte))
        return std::unexpected(ErreurFolien{ErreurFolien::Genre::ModifieAilleurs, std::string(chemin), {}});
    const auto en_tete = id_en_tete(lire_en_tete(*texte));
    const std::string nouveau = en_tete ? ecrire_en_tete(*en_tete, corps) : std::string(corps);
    auto ecrit = ecrire_atomique(*absolu, nouveau);
    if (!ecrit) return std::unexpected(std::move(ecrit).error());
    return version_texte(nouveau);
}

Resultat<std::vector<std::string>> reordonner(const Chemin& racine, std::span<const std::string> chemins) {
    std::vector<std::string> reecrits;
    for (std::size_t i = 0; i < chemins.size(); ++i) {
        auto reecrit = reecrire_en_tete(racine, chemins[i], Champ::Position, static_cast<std::uint32_t>(i), {});
        if (!reecrit) return std::unexpected(std::move(reecrit).error());
        if (*reecrit) reecrits.push_back(chemins[i]);
    }
    return reecrits;
}

Resultat<bool> fixer_position(const Chemin& racine, std::string_view chemin, std::uint32_t position) {
    return reecrire_en_tete(racine, chemin, Champ::Position, position, {});
}

Resultat<Changement> deplacer_page(const Chemin& racine, std::string_view chemin, std::string_view dossier,
                                   std::uint32_t position) {
    const std::string sous_pages = chemin_sans_md(chemin);
    if (dossier == sous_pages || (dossier.starts_with(sous_pages) && dossier.size() > sous_pages.size() &&
                                  dossier[sous_pages.size()] == '/'))
        return std::unexpected(chemin_refuse("une page ne peut aller sous elle-m\xC3\xAAme"));
    auto cible = resoudre(racine, dossier);
    if (!cible) return std::unexpected(std::move(cible).error());
    if (auto code = detail::creer_dossiers(*cible)) return std::unexpected(io(*cible, code));
    Changement changement{std::string(chemin), {}};
    const std::string_view parent = parent_relatif(chemin);
    if (dossier != parent) {
        auto pris = noms_pris(*cible);
        if (!pris) return std::unexpected(std::move(pris).error());
        const std::string nom = nom_libre_extension(sans_md(dernier_segment(chemin)), ".md", *pris);
        const std::string nouveau = joindre(dossier, nom);
        auto ancien_absolu = resoudre(racine, chemin);
        if (!ancien_absolu) return std::unexpected(std::move(ancien_absolu).error());
        auto nouveau_absolu = resoudre(racine, nouveau);
        if (!nouveau_absolu) return std::unexpected(std::move(nouveau_absolu).error());
        if (auto code = detail::renommer_sans_ecraser(*ancien_absolu, *nouveau_absolu))
            return std::unexpected(io(*nouveau_absolu, code));
        changement.deplacements.emplace_back(std::string(chemin), nouveau);
        changement.chemin = nouveau;
        auto suivi = suivre_sous_pages(racine, chemin, nouveau, changement);
        if (!suivi) return std::unexpected(std::move(suivi).error());
        auto retire = retirer_parent_vide(racine, parent);
        if (!retire) return std::unexpected(std::move(retire).error());
    }
    auto fixe = fixer_position(racine, changement.chemin, position);
    if (!fixe) return std::unexpected(std::move(fixe).error());
    return changement;
}

Resultat<Changement> renommer_page(const Chemin& racine, std::string_view chemin, std::string_view titre_brut) {
    const std::string_view titre = commun::rogner(titre_brut);
    if (titre.empty()) return std::unexpected(chemin_refuse("titre vide"));
    const std::string_view parent = parent_relatif(chemin);
    auto dossier = resoudre(racine, parent);
    if (!dossier) return std::unexpected(std::move(dossier).error());
    auto pris = detail::noms_pris_sauf(*dossier, dernier_segment(chemin));
    if (!pris) return std::unexpected(std::move(pris).error());
    const std::string nouveau = joindre(parent, nom_libre_extension(nom_de_titre(titre), ".md", *pris));
    Changement changement{nouveau, {}};
    if (nouveau != chemin) {
        auto ancien_absolu = resoudre(racine, chemin);
        if (!ancien_absolu) return std::unexpected(std::move(ancien_absolu).error());
        auto nouveau_absolu = resoudre(racine, nouveau);
        if (!nouveau_absolu) return std::unexpected(std::move(nouveau_absolu).error());
        if (auto code = detail::renommer_sans_ecraser(*ancien_absolu, *nouveau_absolu))
            return std::unexpected(io(*nouveau_absolu, code));
        changement.deplacements.emplace_back(std::string(chemin), nouveau);
        auto suivi = suivre_sous_pages(racine, chemin, nouveau, changement);
        if (!suivi) return std::unexpected(std::move(suivi).error());
    }
    auto reecrit = reecrire_en_tete(racine, nouveau, Champ::Titre, 0, titre);
    if (!reecrit) return std::unexpected(std::move(reecrit).error());
    return changement;
}

Resultat<std::optional<std::string>> supprimer_page(const Chemin& racine, std::string_view chemin) {
    auto texte = lire_texte(racine, chemin);
    if (!texte) return std::unexpected(std::move(texte).error());
    std::optional<std::string> id;
    if (auto en_tete = id_en_tete(lire_en_tete(*texte))) id = std::move(en_tete->id);
    auto sous_pages = resoudre(racine, chemin_sans_md(chemin));
    if (!sous_pages) return std::unexpected(std::move(sous_pages).error());
    if (detail::est_dossier(*sous_pages)) {
        auto entrees = lire_dossier(*sous_pages);
        if (!entrees) return std::unexpected(std::move(entrees).error());
        for (const auto& entree : *entrees)
            if (entree.dossier || est_note_md(entree.nom))
                return std::unexpected(
                    chemin_refuse(std::string(chemin) + " a des sous-pages : supprimez-les d'abord"));
        std::error_code ignore;
        std::filesystem::remove(*sous_pages, ignore);
    }
    auto absolu = resoudre(racine, chemin);
    if (!absolu) return std::unexpected(std::move(absolu).error());
    if (::unlink(absolu->c_str()) != 0) return std::unexpected(io(*absolu, {errno, std::system_category()}));
    auto retire = retirer_parent_vide(racine, parent_relatif(chemin));
    if (!retire) return std::unexpected(std::move(retire).error());
    return id;
}

}  // namespace foliens::format
