// The structure commands (notebooks, groups, sections; renaming, moving,
// reordering and deleting) and the bookkeeping they share.

#include <foliens/app/familles.hpp>
#include <foliens/app/notes.hpp>
#include <foliens/app/notes_journal.hpp>
#include <foliens/commun/json_ecrivain.hpp>
#include <foliens/commun/ids.hpp>
#include <foliens/format/lib.hpp>
#include <foliens/journal/index.hpp>

#include <algorithm>

#include <unistd.h>

#include "notes_outils.hpp"

namespace foliens::app {

using namespace notes;
using commun::ecrire_texte_json;

// Finds the identity and kind of a folder from its path. The notebook's index is asked first; a
// folder it does not list may have been created locally and still wait in the journal, so the
// pending creations come next. The result is empty when neither knows the path.
std::optional<ObjetDossier> objet_du_dossier(Application& app, Etat& etat, const std::filesystem::path& racine,
                                             std::string_view chemin) {
    const std::string_view nom = format::premier_segment(chemin);
    if (const auto index = journal::charger_index(racine, nom, racine_distante(app))) {
        // A path without "/" is the notebook itself, so its identity is read straight from the
        // index. For "Cours/Maths", the index of "Cours" is loaded and the full path is searched
        // among its sections, then its groups.
        if (chemin.find('/') == std::string_view::npos) return ObjetDossier{index->arbre.folien.id, "folien"};
        if (const auto* section = journal::section_par_chemin(*index, chemin)) return ObjetDossier{section->id, "section"};
        if (const auto* groupe = journal::groupe_par_chemin(*index, chemin)) return ObjetDossier{groupe->id, "groupe"};
    }
    // Also reached when the index exists but lacks the path. A failed lookup and an unknown path
    // give the same empty result.
    auto en_attente = creation_en_attente(etat, racine, chemin);
    if (!en_attente || !*en_attente) return std::nullopt;
    return ObjetDossier{(*en_attente)->id, (*en_attente)->genre};
}

// Records a change already made on disk: the moves first, when `etat.identifiants` holds
// something, then the folders' intentions and one intention per page concerned. The commands that
// rename or move call it after the store has succeeded. Without folders to record, `dossiers` is
// empty.
std::expected<void, std::string> noter_dossier_modifie(Etat& etat, const std::filesystem::path& racine,
                                                       const format::Changement& changement,
                                                       std::vector<journal::Intention> dossiers) {
    if (etat.identifiants.lire()) {
        for (const auto& [ancien, nouveau] : changement.deplacements)
            if (auto note = noter_deplacement(racine, ancien, nouveau); !note) {
                // The folders' intentions come before the moves: they stay recorded.
                if (auto notes = noter_annonces(etat, racine, std::move(dossiers)); !notes) return notes;
                return note;
            }
    }
    // Pages are searched under the new path of each move, because the old one no longer exists on
    // disk.
    std::vector<std::string> pages;
    for (const auto& deplacement : changement.deplacements)
        for (auto& page : format::pages_sous(racine, deplacement.second)) pages.push_back(std::move(page));
    // The changed path may itself be a page, and it must be recorded even if the change lists no
    // move at all.
    if (format::est_note_md(changement.chemin)) pages.push_back(changement.chemin);
    // A page can be collected more than once, as the changed path and through a move.
    // `std::unique` removes only equal neighbours, so the sort has to come first.
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    // The folders' intentions, then the pages', recorded together: one save
    // of the journal for the whole change, whatever the number of pages.
    std::vector<journal::Intention> intentions = std::move(dossiers);
    intentions.reserve(intentions.size() + pages.size());
    // Appended after the folders, so the journal receives a renamed folder before the pages found
    // in it. If both lists are empty, `noter_annonces` returns without touching the journal.
    for (auto& page : pages) intentions.emplace_back(journal::IntentionPage{std::move(page)});
    return noter_annonces(etat, racine, std::move(intentions));
}

namespace {

// A store failure as the system's text alone (a refused path keeps the store's text).
std::string texte_systeme(const format::ErreurFolien& erreur) {
    return erreur.genre == format::ErreurFolien::Genre::Io ? erreur.source : format::afficher(erreur);
}

// The answer shared by the three creation commands: the folder created, and the section made along
// with it.
std::string json_dossier_cree(std::string_view chemin, std::string_view section) {
    std::string sortie = "{\"chemin\":";
    ecrire_texte_json(sortie, chemin);
    sortie += ",\"section\":";
    ecrire_texte_json(sortie, section);
    sortie += '}';
    return sortie;
}

// Builds the intention for a kind given as text. Only "folien" and "groupe" are tested; other
// values give a section, so a new kind of folder needs its own line here.
journal::Intention intention_dossier(std::string_view genre, std::string chemin, std::string id) {
    if (genre == "folien") return journal::IntentionFolien{std::move(chemin), std::move(id)};
    if (genre == "groupe") return journal::IntentionGroupe{std::move(chemin), std::move(id)};
    return journal::IntentionSection{std::move(chemin), std::move(id)};
}


// Creates a notebook and a first section named "Notes" in it. The default `CheminMagasin` stands
// for the root as container, and the section is placed under the path the store returned, not
// under the name received.
Issue commande_creer_folien(Contexte& ctx) {
    auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
    auto nom = ESSAYER(argument<std::string>(ctx, "nom"));
    auto dossier = ESSAYER(racine(*etat));
    auto folien = ESSAYER(par_magasin(format::creer_dossier(dossier, format::CheminMagasin(), nom)));
    auto section = ESSAYER(par_magasin(format::creer_dossier(dossier, folien, "Notes")));
    // The container is recorded before the section it holds, so the journal lists them in the
    // order they must exist. The new identities live in the journal first, where
    // `objet_du_dossier` finds them until the index knows the folders.
    ESSAYER(par_texte(noter_annonces(*etat, dossier, journal::IntentionFolien{folien.texte(), commun::nouvel_uuid()})));
    ESSAYER(par_texte(noter_annonces(*etat, dossier, journal::IntentionSection{section.texte(), commun::nouvel_uuid()})));
    return repondre_json_brut(json_dossier_cree(folien.texte(), section.texte()));
}

// Works like `commande_creer_folien`, but inside a given container: the group gets a first
// section, and the group is recorded before that section.
Issue commande_creer_groupe(Contexte& ctx) {
    auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
    auto conteneur_recu = ESSAYER(argument<std::string>(ctx, "conteneur"));
    auto nom = ESSAYER(argument<std::string>(ctx, "nom"));
    auto dossier = ESSAYER(racine(*etat));
    auto conteneur = ESSAYER(canonique(conteneur_recu));
    auto groupe = ESSAYER(par_magasin(format::creer_dossier(dossier, conteneur, nom)));
    auto section = ESSAYER(par_magasin(format::creer_dossier(dossier, groupe, "Nouvelle section")));
    ESSAYER(par_texte(noter_annonces(*etat, dossier, journal::IntentionGroupe{groupe.texte(), commun::nouvel_uuid()})));
    ESSAYER(par_texte(noter_annonces(*etat, dossier, journal::IntentionSection{section.texte(), commun::nouvel_uuid()})));
    return repondre_json_brut(json_dossier_cree(groupe.texte(), section.texte()));
}

Issue commande_creer_section(Contexte& ctx) {
    auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
    auto conteneur_recu = ESSAYER(argument<std::string>(ctx, "conteneur"));
    auto nom = ESSAYER(argument<std::string>(ctx, "nom"));
    auto dossier = ESSAYER(racine(*etat));
    auto conteneur = ESSAYER(canonique(conteneur_recu));
    auto section = ESSAYER(par_magasin(format::creer_dossier(dossier, conteneur, nom)));
    ESSAYER(par_texte(noter_annonces(*etat, dossier, journal::IntentionSection{section.texte(), commun::nouvel_uuid()})));
    // The section is both the folder created and the section to show, so the same path fills both
    // fields and the answer keeps the form of the other creations.
    return repondre_json_brut(json_dossier_cree(section.texte(), section.texte()));
}

Issue commande_reordonner_notes(Contexte& ctx) {
    auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
    auto recus = ESSAYER(argument<std::vector<std::string>>(ctx, "chemins"));
    auto dossier = ESSAYER(racine(*etat));
    std::vector<format::CheminMagasin> chemins;
    chemins.reserve(recus.size());
    // All the paths are checked before the store is called, so one refused path leaves the whole
    // order untouched.
    for (const auto& recu : recus) chemins.push_back(ESSAYER(canonique(recu)));
    auto reecrits = ESSAYER(par_magasin(format::reordonner(dossier, std::span<const format::CheminMagasin>(chemins))));
    std::vector<journal::Intention> intentions;
    intentions.reserve(reecrits.size());
    // Only the pages the store reports as rewritten are recorded, not the whole list received. The
    // paths are copied here, since the answer below still needs them.
    for (const auto& chemin : reecrits) intentions.emplace_back(journal::IntentionPage{chemin});
    ESSAYER(par_texte(noter_annonces(*etat, dossier, std::move(intentions))));
    std::string sortie = "[";
    for (std::size_t i = 0; i < reecrits.size(); ++i) {
        if (i) sortie += ',';
        ecrire_texte_json(sortie, reecrits[i]);
    }
    sortie += ']';
    return repondre_json_brut(std::move(sortie));
}

// The store's `Changement` feeds both the journal and the answer, so the two describe the same
// paths. No folder changes, so no folder intention is passed.
Issue commande_renommer_note(Contexte& ctx) {
    auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
    auto recu = ESSAYER(argument<std::string>(ctx, "chemin"));
    auto titre = ESSAYER(argument<std::string>(ctx, "titre"));
    auto dossier = ESSAYER(racine(*etat));
    auto chemin = ESSAYER(canonique(recu));
    auto changement = ESSAYER(par_magasin(format::renommer_page(dossier, chemin, titre)));
    ESSAYER(par_texte(noter_dossier_modifie(*etat, dossier, changement)));
    return repondre_json_brut(json_changement(changement));
}

Issue commande_deplacer_note(Contexte& ctx) {
    auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
    auto chemin_recu = ESSAYER(argument<std::string>(ctx, "chemin"));
    auto dossier_recu = ESSAYER(argument<std::string>(ctx, "dossier"));
    auto position = ESSAYER(argument<std::uint32_t>(ctx, "position"));
    // Both paths in the guard's form first, so that the rules below see
    // exactly the folders the store will use.
    auto chemin = ESSAYER(canonique(chemin_recu));
    auto cible = ESSAYER(canonique(dossier_recu));
    // Only the first segments are compared: from "A/S/p.md", a move to "A/T" is accepted and one
    // to "B/T" refused. The test comes before any change on disk.
    if (chemin.premier() != cible.premier())
        return std::unexpected(rejet_texte("Une page ne change pas de folien."));
    auto dossier = ESSAYER(racine(*etat));
    auto changement = ESSAYER(par_magasin(format::deplacer_page(dossier, chemin, cible, position)));
    ESSAYER(par_texte(noter_dossier_modifie(*etat, dossier, changement)));
    return repondre_json_brut(json_changement(changement));
}

// Renames a folder and records the new path of the folder and of its known subfolders under their
// existing identities. The order matters: list and identify under the old paths, rename, carry the
// index over, then record.
Issue commande_renommer_dossier(Contexte& ctx) {
    auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
    auto recu = ESSAYER(argument<std::string>(ctx, "chemin"));
    auto nom = ESSAYER(argument<std::string>(ctx, "nom"));
    auto genre = ESSAYER(argument<std::string>(ctx, "genre"));
    auto dossier = ESSAYER(racine(*etat));
    auto chemin = ESSAYER(canonique(recu));
    auto liste = ESSAYER(par_magasin(format::sous_dossiers(dossier, chemin)));
    // Identities are looked up under the old paths, before the rename.
    std::vector<std::optional<ObjetDossier>> objets;
    // `objets[i]` belongs to `liste[i]`, and the loop after the rename relies on that. Unknown
    // folders therefore keep an empty place instead of being skipped.
    for (const auto& sous : liste) objets.push_back(objet_du_dossier(ctx.app, *etat, dossier, sous));
    auto changement = ESSAYER(par_magasin(format::renommer_dossier_fichier(dossier, chemin, nom)));
    // The store gave back the same path, so there is nothing to carry over or record.
    if (changement.chemin == chemin.texte()) return repondre_json_brut(json_changement(changement));
    // The index is found by the notebook's name, so it is loaded under the old one and saved under
    // the new one; otherwise later lookups would miss the identities it holds. The result is
    // ignored on purpose: the folder is already renamed and the change must still be recorded.
    if (genre == "folien") {
        if (const auto index = journal::charger_index(dossier, chemin, racine_distante(ctx.app)))
            (void)journal::enregistrer_index(index->arbre, dossier, changement.chemin);
    }
    std::vector<journal::Intention> dossiers;
    for (std::size_t i = 0; i < liste.size(); ++i) {
        // Replaces the old prefix and keeps the rest. Renaming "A/B" to "A/D" turns "A/B/C" into
        // "A/D" + "/C", that is "A/D/C"; for the renamed folder itself the rest is empty and the
        // result is "A/D".
        std::string nouveau = changement.chemin + liste[i].substr(chemin.texte().size());
        // A known folder keeps its identity under the new path. Of the unknown ones, only the
        // first entry, taken as the renamed folder, gets a new identity with the kind the caller
        // gave; unknown subfolders get no intention.
        if (objets[i])
            dossiers.push_back(intention_dossier(objets[i]->objet, std::move(nouveau), objets[i]->id));
        else if (i == 0)
            dossiers.push_back(intention_dossier(genre, std::move(nouveau), commun::nouvel_uuid()));
    }
    ESSAYER(par_texte(noter_dossier_modifie(*etat, dossier, changement, std::move(dossiers))));
    return repondre_json_brut(json_changement(changement));
}

// Deletes an empty folder. The content is listed first so that a folder in use gets a message
// telling the user what to do, rather than a system error.
Issue commande_supprimer_dossier(Contexte& ctx) {
    auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
    auto recu = ESSAYER(argument<std::string>(ctx, "chemin"));
    auto dossier = ESSAYER(racine(*etat));
    auto chemin = ESSAYER(canonique(recu));
    // The root itself is never a folder to delete.
    if (chemin.est_racine()) return std::unexpected(rejet_texte(format::afficher(format::chemin_refuse(recu))));
    auto contenu = format::lister_dossier(dossier, chemin);
    if (!contenu) return std::unexpected(rejet_texte(texte_systeme(contenu.error())));
    if (!contenu->empty())
        return std::unexpected(rejet_texte("\xC2\xAB " + recu +
                                           " \xC2\xBB n'est pas vide : d\xC3\xA9placez ou supprimez d'abord "
                                           "son contenu."));
    // The identity is looked up before the folder is removed, so that it is at hand for the
    // deletion recorded afterwards.
    const auto objet = objet_du_dossier(ctx.app, *etat, dossier, chemin);
    // The removal can still fail after the listing, for instance on missing rights. Nothing is
    // recorded then, so the journal does not announce the deletion of a folder that is still
    // there.
    if (auto retire = format::retirer_dossier_vide(dossier, chemin); !retire)
        return std::unexpected(rejet_texte(texte_systeme(retire.error())));
    // Only groups and sections with a known identity leave a deletion to record; a notebook or an
    // unknown folder is removed from the disk alone. The intention takes the plural of the kind,
    // so "groupe" becomes "groupes".
    if (objet && (objet->objet == "groupe" || objet->objet == "section"))
        ESSAYER(par_texte(noter_annonces(
            *etat, dossier,
            journal::IntentionSuppressionDossier{objet->objet == "groupe" ? "groupes" : "sections", objet->id,
                                                 chemin.texte()})));
    return repondre_nul();
}
}  // namespace

// Makes the handlers above reachable by name. As with the notebook commands, the strings are part
// of the interface with the callers, so a new handler needs its line here before it can be called.
void enregistrer_commandes_structure(Table& table) {
    table.ajouter("creer_folien", Mode::Tache, &commande_creer_folien);
    table.ajouter("creer_groupe", Mode::Tache, &commande_creer_groupe);
    table.ajouter("creer_section", Mode::Tache, &commande_creer_section);
    table.ajouter("reordonner_notes", Mode::Tache, &commande_reordonner_notes);
    table.ajouter("renommer_note", Mode::Tache, &commande_renommer_note);
    table.ajouter("deplacer_note", Mode::Tache, &commande_deplacer_note);
    table.ajouter("renommer_dossier", Mode::Tache, &commande_renommer_dossier);
    table.ajouter("supprimer_dossier", Mode::Tache, &commande_supprimer_dossier);
}

}  // namespace foliens::app
