// Page operations: create, save, reorder, move, rename and delete page files.
// Every path is resolved beneath the notebook root (disque.hpp).

#include <foliens/commun/chemin_relatif.hpp>
#include <foliens/commun/essayer.hpp>
#include <foliens/commun/ids.hpp>
#include <foliens/commun/texte.hpp>
#include <foliens/format/operations.hpp>

#include "disque.hpp"

namespace foliens::format {

namespace {

using detail::Magasin;
using detail::VerrouPage;

// Rewrites the header of a page with a new position or title; answers whether
// the file was rewritten. Held under the page's lock.
enum class Champ { Position, Titre };

// Uses position for Champ::Position and titre for Champ::Titre; the other argument is ignored.
// False is not a failure: it means that the page has no usable id, or that the value is already
// the one asked for, and the file is left untouched.
Resultat<bool> reecrire_en_tete(const Magasin& magasin, std::string_view chemin, Champ champ, std::uint32_t position,
                                std::string_view titre) {
    // Taken before the read, so that reading, changing and writing form one step. Otherwise a save
    // made by enregistrer_texte in between would be overwritten with the older body.
    VerrouPage verrou(magasin.absolu(chemin));
    const auto texte = ESSAYER(magasin.lire_texte(chemin));
    const EnTeteLu lu = lire_en_tete(texte);
    auto en_tete = id_en_tete(lu);
    if (!en_tete) return false;
    if (champ == Champ::Position) {
        if (en_tete->position == position) return false;
        en_tete->position = position;
    } else {
        if (en_tete->titre == titre) return false;
        en_tete->titre = std::string(titre);
    }
    ESSAYER(magasin.ecrire(chemin, ecrire_en_tete(*en_tete, lu.corps), commun::Ecrasement::Remplace));
    return true;
}

// Moves a page's sub-page folder along with it, when it has one.
Resultat<void> suivre_sous_pages(const Magasin& magasin, std::string_view ancien, std::string_view nouveau,
                                 Changement& changement) {
    // For "A/B.md" this is "A/B". A page without such a folder is the ordinary case and succeeds
    // with nothing recorded.
    const std::string dossier = chemin_sans_md(ancien);
    if (!magasin.est_dossier(dossier)) return {};
    const std::string cible = chemin_sans_md(nouveau);
    ESSAYER(magasin.renommer(dossier, cible));
    // Recorded after the rename has succeeded, since defaire reverses every entry in this list.
    changement.deplacements.emplace_back(dossier, cible);
    return {};
}

// Removes the parent folder P of a page when it is now empty (abandoned
// temporary files aside) and is the sub-page folder of "P.md"; failures are ignored.
void retirer_parent_vide(const Magasin& magasin, std::string_view parent) {
    // An empty parent is the root of the store, which must stay.
    if (parent.empty()) return;
    // Without "P.md" beside it, P is an ordinary folder and is kept even when empty.
    if (!magasin.est_fichier(std::string(parent) + ".md")) return;
    (void)magasin.supprimer_dossier_vide(parent);
}

// Puts back the renames already made, newest first (best effort).
void defaire(const Magasin& magasin, const Changement& changement) {
    // Reverse order undoes the last step first: after "A.md" to "B.md" and "A" to "B", the folder
    // goes back before the page.
    for (auto it = changement.deplacements.rbegin(); it != changement.deplacements.rend(); ++it)
        (void)magasin.renommer(it->second, it->first);
}

}  // namespace

// Gives the keys that nom_libre and nom_libre_extension expect, not the names as written on disk.
// A folder that does not exist yet gives an empty set, not an error.
Resultat<NomsPris> noms_pris(const Chemin& dossier) {
    std::error_code code;
    if (!std::filesystem::exists(dossier, code)) return NomsPris{};
    auto entrees = ESSAYER(lire_dossier(dossier));
    NomsPris pris;
    for (const auto& entree : entrees) pris.insert(cle_sans_casse(entree.nom));
    return pris;
}

// Without a mother page the new page goes directly into the section. With the mother "S/A.md" it
// goes into "S/A", which is created when missing. The section itself must already exist, and the
// mother must lie beneath it; both are checked before any folder is created.
Resultat<PageCreee> creer_note_fichier(const Chemin& racine, const CheminMagasin& section,
                                       const std::optional<CheminMagasin>& mere, std::string_view titre,
                                       std::uint32_t position) {
    const auto magasin = ESSAYER(Magasin::ouvrir(racine));
    if (ESSAYER(magasin.nature(section)) != commun::Nature::Dossier)
        return std::unexpected(ErreurFolien{ErreurFolien::Genre::Introuvable, section.texte(), {}});
    std::string dossier = section.texte();
    if (mere) {
        if (!commun::est_sous(*mere, section)) return std::unexpected(chemin_refuse(*mere));
        dossier = chemin_sans_md(*mere);
    }
    ESSAYER(magasin.creer_dossiers(dossier));
    auto pris = ESSAYER(magasin.noms_pris_sauf(dossier, {}));
    const std::string nom = nom_libre_extension(nom_de_titre(titre), ".md", pris);
    // The header keeps the title exactly as given while the file name follows the naming rules:
    // the title "a/b" gives the file "a-b.md" and the header title "a/b".
    PageCreee creee{joindre(dossier, nom), EnTete{commun::nouvel_uuid(), std::string(titre), position}};
    // Complete in one step: a page that appeared under that name meanwhile
    // is never replaced, and a crash leaves no empty page.
    ESSAYER(magasin.ecrire(creee.chemin, ecrire_en_tete(creee.en_tete, {}), commun::Ecrasement::Refuse));
    return creee;
}

Resultat<PageCreee> creer_note_fichier(const Chemin& racine, std::string_view section_recue,
                                       std::optional<std::string_view> mere_recue, std::string_view titre,
                                       std::uint32_t position) {
    // Both paths are parsed here, before the other overload opens the store, so a refused path
    // leaves the disk untouched.
    const auto section = ESSAYER(CheminMagasin::lire(section_recue));
    std::optional<CheminMagasin> mere;
    if (mere_recue) mere = ESSAYER(CheminMagasin::lire(*mere_recue));
    return creer_note_fichier(racine, section, mere, titre, position);
}

// Replaces the body and keeps the header found on disk. The returned version is that of the text
// just written, so the caller can pass it to its next save. Without a version the check is skipped
// and the body is written whatever the file now holds.
Resultat<std::string> enregistrer_texte(const Chemin& racine, const CheminMagasin& chemin, std::string_view corps,
                                        std::optional<std::string_view> version) {
    const auto magasin = ESSAYER(Magasin::ouvrir(racine));
    // The version check and the write form one step for each page.
    VerrouPage verrou(magasin.absolu(chemin));
    const auto texte = ESSAYER(magasin.lire_texte(chemin));
    // Compares against the text read under the lock. A mismatch returns before the write, so the
    // file keeps the other change.
    if (version && *version != version_texte(texte))
        return std::unexpected(ErreurFolien{ErreurFolien::Genre::ModifieAilleurs, chemin.texte(), {}});
    const auto en_tete = id_en_tete(lire_en_tete(texte));
    // Without a usable id there is no header to put back, so corps becomes the whole text of the
    // file.
    const std::string nouveau = en_tete ? ecrire_en_tete(*en_tete, corps) : std::string(corps);
    ESSAYER(magasin.ecrire(chemin, nouveau, commun::Ecrasement::Remplace));
    return version_texte(nouveau);
}

Resultat<std::string> enregistrer_texte(const Chemin& racine, std::string_view chemin_recu, std::string_view corps,
                                        std::optional<std::string_view> version) {
    const auto chemin = ESSAYER(CheminMagasin::lire(chemin_recu));
    auto version_ecrite = enregistrer_texte(racine, chemin, corps, version);
    // Errors about another path are passed on unchanged; the replacement applies when the error
    // names the parsed form of this page.
    if (!version_ecrite && version_ecrite.error().chemin == chemin.texte())
        version_ecrite.error().chemin = std::string(chemin_recu);  // the path as the caller gave it
    return version_ecrite;
}

// The index in the list becomes the position: for B then A, B gets 0 and A gets 1. The result
// names the pages really rewritten, without those already in place or lacking a usable id. The
// first failure ends the loop, and pages handled before it keep their new position.
Resultat<std::vector<std::string>> reordonner(const Chemin& racine, std::span<const CheminMagasin> chemins) {
    const auto magasin = ESSAYER(Magasin::ouvrir(racine));
    std::vector<std::string> reecrits;
    for (std::size_t i = 0; i < chemins.size(); ++i)
        if (ESSAYER(reecrire_en_tete(magasin, chemins[i], Champ::Position, static_cast<std::uint32_t>(i), {})))
            reecrits.push_back(chemins[i].texte());
    return reecrits;
}

Resultat<std::vector<std::string>> reordonner(const Chemin& racine, std::span<const std::string> recus) {
    // Every path is checked before any page is rewritten.
    std::vector<CheminMagasin> chemins;
    chemins.reserve(recus.size());
    for (const auto& recu : recus) chemins.push_back(ESSAYER(CheminMagasin::lire(recu)));
    return reordonner(racine, std::span<const CheminMagasin>(chemins));
}

Resultat<bool> fixer_position(const Chemin& racine, std::string_view chemin_recu, std::uint32_t position) {
    const auto chemin = ESSAYER(CheminMagasin::lire(chemin_recu));
    const auto magasin = ESSAYER(Magasin::ouvrir(racine));
    return reecrire_en_tete(magasin, chemin, Champ::Position, position, {});
}

// The page keeps its file name where that is free, and its sub-page folder follows it. The
// returned Changement gives the final path and the renames made, in order; the list is empty when
// the folder stays the same.
Resultat<Changement> deplacer_page(const Chemin& racine, const CheminMagasin& chemin, const CheminMagasin& dossier,
                                   std::uint32_t position) {
    const std::string sous_pages = chemin_sans_md(chemin);
    // For "A/B.md" this refuses "A/B" and everything beneath it. The folder moves along with the
    // page, so it cannot also be the destination. The test runs before anything is created or
    // moved.
    if (dossier.texte() == sous_pages || commun::est_sous(dossier, sous_pages))
        return std::unexpected(chemin_refuse("une page ne peut aller sous elle-m\xC3\xAAme"));
    const auto magasin = ESSAYER(Magasin::ouvrir(racine));
    ESSAYER(magasin.creer_dossiers(dossier));
    Changement changement{chemin.texte(), {}};
    const std::string_view parent = parent_relatif(chemin);
    // Within the same folder the page's own name would count as taken, and "B.md" would become "B
    // (2).md". Such a call changes the position alone.
    if (dossier.texte() != parent) {
        auto pris = ESSAYER(magasin.noms_pris_sauf(dossier, {}));
        // Starts from the current file name, not from the title. Moving "Plan.md" into a folder
        // that holds "plan.md" gives "Plan (2).md", and the sub-page folder then takes the name
        // "Plan (2)" as well.
        const std::string nom = nom_libre_extension(sans_md(chemin.nom()), ".md", pris);
        const std::string nouveau = joindre(dossier, nom);
        ESSAYER(magasin.renommer(chemin, nouveau));
        changement.deplacements.emplace_back(chemin.texte(), nouveau);
        changement.chemin = nouveau;
        ESSAYER(suivre_sous_pages(magasin, chemin, nouveau, changement));
        // Comes after both renames, because the old parent can be empty only once the page and its
        // sub-page folder have left it.
        retirer_parent_vide(magasin, parent);
    }
    // Uses changement.chemin, since after a move the file is no longer at the path received.
    ESSAYER(reecrire_en_tete(magasin, changement.chemin, Champ::Position, position, {}));
    return changement;
}

Resultat<Changement> deplacer_page(const Chemin& racine, std::string_view chemin_recu, std::string_view dossier_recu,
                                   std::uint32_t position) {
    const auto chemin = ESSAYER(CheminMagasin::lire(chemin_recu));
    const auto dossier = ESSAYER(CheminMagasin::lire(dossier_recu));
    return deplacer_page(racine, chemin, dossier, position);
}

// Renames the file, then its sub-page folder, then writes the title into the header. The name is
// searched in the same folder, so the page does not change parent. A failure in the last two steps
// puts the earlier renames back.
Resultat<Changement> renommer_page(const Chemin& racine, const CheminMagasin& chemin, std::string_view titre_brut) {
    const std::string_view titre = commun::rogner(titre_brut);
    if (titre.empty()) return std::unexpected(chemin_refuse("titre vide"));
    const auto magasin = ESSAYER(Magasin::ouvrir(racine));
    const std::string_view parent = parent_relatif(chemin);
    // The page's own name is given as the exception, so that it does not block itself and a title
    // leading to the same name needs no number.
    auto pris = ESSAYER(magasin.noms_pris_sauf(parent, chemin.nom()));
    const std::string nouveau = joindre(parent, nom_libre_extension(nom_de_titre(titre), ".md", pris));
    Changement changement{nouveau, {}};
    // Two titles can share a file name: "a/b" and "a:b" both give "a-b.md". No file moves then,
    // and the header alone is updated.
    if (nouveau != chemin.texte()) {
        // The page must be one the store may read before anything moves.
        ESSAYER(magasin.lire_texte(chemin));
        ESSAYER(magasin.renommer(chemin, nouveau));
        changement.deplacements.emplace_back(chemin.texte(), nouveau);
        if (auto suivi = suivre_sous_pages(magasin, chemin, nouveau, changement); !suivi) {
            // At this point the list holds the page's rename but not the folder's, which failed.
            // The error returned is the one from the folder, whatever the undoing gives.
            defaire(magasin, changement);
            return std::unexpected(std::move(suivi).error());
        }
    }
    // A rename whose header cannot follow is undone, so that the file, its
    // header and the journal keep telling the same story.
    if (auto reecrit = reecrire_en_tete(magasin, nouveau, Champ::Titre, 0, titre); !reecrit) {
        // A page without a usable id does not come here: reecrire_en_tete then succeeds with
        // false, and the page keeps its new name. When the name did not change, the list is empty
        // and defaire does nothing.
        defaire(magasin, changement);
        return std::unexpected(std::move(reecrit).error());
    }
    return changement;
}

Resultat<Changement> renommer_page(const Chemin& racine, std::string_view chemin_recu, std::string_view titre) {
    // Tested before the path is parsed, so an empty title is reported first when both are wrong.
    // The other overload repeats the test because it can be called directly.
    if (commun::rogner(titre).empty()) return std::unexpected(chemin_refuse("titre vide"));
    const auto chemin = ESSAYER(CheminMagasin::lire(chemin_recu));
    return renommer_page(racine, chemin, titre);
}

// Returns the id the page had, or none when its header has no usable one. The text is therefore
// read before the file is deleted, and a page that cannot be read is not deleted.
Resultat<std::optional<std::string>> supprimer_page(const Chemin& racine, const CheminMagasin& chemin) {
    const auto magasin = ESSAYER(Magasin::ouvrir(racine));
    const auto texte = ESSAYER(magasin.lire_texte(chemin));
    std::optional<std::string> id;
    if (auto en_tete = id_en_tete(lire_en_tete(texte))) id = std::move(en_tete->id);
    const std::string sous_pages = chemin_sans_md(chemin);
    if (magasin.est_dossier(sous_pages)) {
        // A folder or a ".md" file in here refuses the deletion before anything is removed. Other
        // files do not refuse it: the removal below is for an empty folder, and its failure is
        // ignored.
        const auto entrees = ESSAYER(magasin.lister(sous_pages));
        for (const auto& entree : entrees)
            if (entree.dossier || est_note_md(entree.nom))
                return std::unexpected(chemin_refuse(chemin.texte() + " a des sous-pages : supprimez-les d'abord"));
        (void)magasin.supprimer_dossier_vide(sous_pages);
    }
    ESSAYER(magasin.supprimer_fichier(chemin));
    // Deleting "P/B.md" may have emptied P. The file must be gone first, or P would still hold it.
    retirer_parent_vide(magasin, parent_relatif(chemin));
    return id;
}

Resultat<std::optional<std::string>> supprimer_page(const Chemin& racine, std::string_view chemin_recu) {
    const auto chemin = ESSAYER(CheminMagasin::lire(chemin_recu));
    return supprimer_page(racine, chemin);
}

}  // namespace foliens::format
