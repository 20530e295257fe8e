/*
 * Carries out the store's file operations beneath one opened root and turns failures of the
 * confined file layer into store errors. `Magasin::ouvrir` opens the root once, and the other
 * methods take paths relative to it, an empty path standing for the root itself. A folder opened
 * with its listing lets pages and subfolders be reached by name alone; when such a name leads out
 * of its folder, the path is resolved again from the root. `VerrouPage` works apart from the
 * store, through a table of mutexes shared by the whole process.
 */
#include "disque.hpp"

#include <foliens/commun/essayer.hpp>
#include <foliens/commun/texte.hpp>

#include <cerrno>
#include <unordered_map>

namespace foliens::format::detail {

namespace {

Chemin relatif_de(std::string_view relatif) { return relatif.empty() ? Chemin(".") : Chemin(std::string(relatif)); }

}  // namespace

ErreurFolien erreur_fichier(const commun::ErreurFichier& erreur, std::string_view relatif) {
    if (erreur.refus == commun::Refus::HorsRacine) return chemin_refuse(relatif);
    // The native path may hold bytes that are not UTF-8, so it is decoded with losses and the
    // error can still show it.
    return {ErreurFolien::Genre::Io, commun::decoder_utf8_avec_pertes(erreur.chemin.native()),
            texte_erreur_fichier(erreur)};
}

Resultat<Magasin> Magasin::ouvrir(const Chemin& racine) {
    auto base = commun::ouvrir_racine(racine);
    if (!base) return std::unexpected(erreur_fichier(base.error(), {}));
    Magasin magasin;
    magasin.base_ = std::move(*base);
    return magasin;
}

Chemin Magasin::absolu(std::string_view relatif) const {
    // Appending an empty path would add a trailing separator ("/r" would become "/r/"), and the
    // result would no longer compare equal to the root's own path.
    return relatif.empty() ? racine() : racine() / Chemin(std::string(relatif));
}

Resultat<commun::Nature> Magasin::nature(std::string_view relatif) const {
    auto trouve = commun::nature(base_, relatif_de(relatif));
    if (!trouve) return std::unexpected(erreur_fichier(trouve.error(), relatif));
    return *trouve;
}

bool Magasin::est_dossier(std::string_view relatif) const {
    auto trouve = nature(relatif);
    // Any error also gives false, so false does not prove that nothing is there.
    return trouve && *trouve == commun::Nature::Dossier;
}

bool Magasin::est_fichier(std::string_view relatif) const {
    auto trouve = nature(relatif);
    return trouve && *trouve == commun::Nature::Fichier;
}

namespace {

std::vector<EntreeDossier> entrees_du_magasin(std::vector<commun::EntreeConfinee>& entrees) {
    std::vector<EntreeDossier> liste;
    liste.reserve(entrees.size());
    for (auto& entree : entrees) {
        // A name that is not UTF-8 cannot be shown or stored: skip that entry only.
        if (!commun::est_utf8_valide(entree.nom)) continue;
        const bool dossier = entree.type == commun::TypeEntree::Dossier;
        // The last field is true for a folder or a regular file and false for the other types,
        // which a caller must look up before relying on them. The names are moved out, so
        // `entrees` is spent afterwards.
        liste.push_back({std::move(entree.nom), dossier, dossier || entree.type == commun::TypeEntree::Fichier});
    }
    return liste;
}

// Both ways of reading a page end here, so they fail alike. Unlike `erreur_fichier`, an `Io` error
// carries the store path, not the full one.
Resultat<std::string> texte_lu(std::expected<std::string, commun::ErreurFichier> contenu, std::string_view relatif) {
    if (!contenu) {
        if (contenu.error().refus == commun::Refus::HorsRacine) return std::unexpected(chemin_refuse(relatif));
        return std::unexpected(
            ErreurFolien{ErreurFolien::Genre::Io, std::string(relatif), texte_erreur_fichier(contenu.error())});
    }
    if (!commun::est_utf8_valide(*contenu))
        return std::unexpected(ErreurFolien{ErreurFolien::Genre::NoteIllisible, std::string(relatif), {}});
    return std::move(*contenu);
}

}  // namespace

// The std::string argument selects the other overload, so this does not call itself.
Resultat<std::string> Magasin::lire_texte(std::string_view relatif) const { return lire_texte(std::string(relatif)); }

Resultat<std::string> Magasin::lire_texte(const std::string& relatif) const {
    return texte_lu(commun::lire_par_texte(base_, relatif, taille_max_page), relatif);
}

Resultat<std::string> Magasin::lire_texte_dans(const commun::DossierConfine& dossier, std::string_view nom,
                                               std::string_view relatif) const {
    auto contenu = commun::lire_entree_ordinaire(dossier, nom, taille_max_page);
    // Swapped for a link since it was listed: read as any path beneath the root.
    if (!contenu && contenu.error().refus == commun::Refus::HorsRacine) return lire_texte(relatif);
    return texte_lu(std::move(contenu), relatif);
}

Resultat<std::vector<EntreeDossier>> Magasin::lister(std::string_view relatif) const {
    auto entrees = commun::lister(base_, relatif_de(relatif));
    if (!entrees) return std::unexpected(erreur_fichier(entrees.error(), relatif));
    return entrees_du_magasin(*entrees);
}

Resultat<Listage> Magasin::ouvrir_liste(std::string_view relatif) const {
    auto liste = commun::ouvrir_et_lister(base_, relatif_de(relatif));
    if (!liste) return std::unexpected(erreur_fichier(liste.error(), relatif));
    return Listage{std::move(liste->dossier), entrees_du_magasin(liste->entrees)};
}

Resultat<Listage> Magasin::ouvrir_liste_dans(const commun::DossierConfine& parent, std::string_view nom,
                                             std::string_view relatif) const {
    auto liste = commun::ouvrir_et_lister(parent, Chemin(std::string(nom)));
    // A link that leaves the parent folder may still stay beneath the root:
    // resolved by its path from the root, as any folder.
    if (!liste && liste.error().refus == commun::Refus::HorsRacine) return ouvrir_liste(relatif);
    if (!liste) return std::unexpected(erreur_fichier(liste.error(), relatif));
    return Listage{std::move(liste->dossier), entrees_du_magasin(liste->entrees)};
}

Resultat<NomsPris> Magasin::noms_pris_sauf(std::string_view dossier, std::string_view propre) const {
    auto trouve = nature(dossier);
    // A folder that cannot be looked at has no names, as a missing one; one
    // that leads out of the root is refused.
    if (!trouve && trouve.error().genre == ErreurFolien::Genre::CheminRefuse) return std::unexpected(trouve.error());
    if (!trouve || *trouve != commun::Nature::Dossier) return NomsPris{};
    auto entrees = ESSAYER(lister(dossier));
    // Keys ignore case, but `propre` is compared exactly. In a folder holding both "Notes" and
    // "notes", leaving out "Notes" still keeps the key of "notes" as taken.
    NomsPris pris;
    for (const auto& entree : entrees)
        if (entree.nom != propre) pris.insert(cle_sans_casse(entree.nom));
    return pris;
}

Resultat<void> Magasin::ecrire(std::string_view relatif, std::string_view octets,
                               commun::Ecrasement ecrasement) const {
    commun::OptionsEcriture options;
    options.mode = 0644;  // pages and attachments are the user's documents
    options.ecrasement = ecrasement;
    auto ecrit = commun::ecrire_atomiquement(base_, relatif_de(relatif), octets, options);
    if (!ecrit) return std::unexpected(erreur_fichier(ecrit.error(), relatif));
    return {};
}

Resultat<void> Magasin::creer_dossier(std::string_view relatif) const {
    auto cree = commun::creer_dossier(base_, relatif_de(relatif));
    if (!cree) return std::unexpected(erreur_fichier(cree.error(), relatif));
    return {};
}

Resultat<void> Magasin::creer_dossiers(std::string_view relatif) const {
    // The root is already held open, so there is nothing to create.
    if (relatif.empty()) return {};
    auto cree = commun::creer_dossiers(base_, relatif_de(relatif));
    if (!cree) return std::unexpected(erreur_fichier(cree.error(), relatif));
    return {};
}

Resultat<void> Magasin::renommer(std::string_view source, std::string_view cible) const {
    // A caller picks the target from an earlier listing, and the name may have been taken since.
    // Refusing to overwrite turns that into an error instead of a lost file.
    auto fait = commun::renommer(base_, relatif_de(source), relatif_de(cible), commun::Ecrasement::Refuse);
    if (!fait) {
        // A way out names the side that leads out; a system error names the target.
        const bool par_la_source = fait.error().refus == commun::Refus::HorsRacine && fait.error().chemin == absolu(source);
        return std::unexpected(erreur_fichier(fait.error(), par_la_source ? source : cible));
    }
    return {};
}

Resultat<void> Magasin::supprimer_fichier(std::string_view relatif) const {
    auto fait = commun::supprimer_fichier(base_, relatif_de(relatif));
    if (!fait) return std::unexpected(erreur_fichier(fait.error(), relatif));
    return {};
}

Resultat<void> Magasin::supprimer_dossier_vide(std::string_view relatif) const {
    auto fait = commun::supprimer_dossier_vide(base_, relatif_de(relatif));
    if (!fait) return std::unexpected(erreur_fichier(fait.error(), relatif));
    return {};
}

namespace {

// `mutex` guards the table, not the pages. The table holds weak pointers, so a page's mutex lives
// only as long as some `VerrouPage` holds it.
struct RegistreVerrous {
    std::mutex mutex;
    std::unordered_map<std::string, std::weak_ptr<std::mutex>> verrous;
};

RegistreVerrous& registre() {
    static RegistreVerrous instance;
    return instance;
}

}  // namespace

VerrouPage::VerrouPage(const Chemin& fichier) {
    // Normalising lets "/r/a/../b.md" and "/r/b.md" share one lock. It works on the text alone, so
    // the page need not exist yet.
    const std::string cle = fichier.lexically_normal().native();
    auto& table = registre();
    {
        std::lock_guard garde(table.mutex);
        auto& faible = table.verrous[cle];
        // A new entry and one whose mutex has died both give null here, and both get a fresh
        // mutex. Lookup and creation happen under the table's lock; otherwise two threads could
        // make two mutexes for one page.
        mutex_ = faible.lock();
        if (!mutex_) {
            mutex_ = std::make_shared<std::mutex>();
            faible = mutex_;
        }
        // Dead entries are swept only once the table passes 256. The entry just used survives
        // because `mutex_` keeps it alive: with 257 entries of which 3 are held, 3 remain.
        if (table.verrous.size() > 256)
            std::erase_if(table.verrous, [](const auto& entree) { return entree.second.expired(); });
    }
    // Taken after the table's lock is released, so waiting for one page does not hold up locks on
    // others. The mutex is not recursive: a thread must not lock a page it already holds.
    mutex_->lock();
}

// The body runs before `mutex_` is destroyed, so the mutex is unlocked before its last owner can
// free it.
VerrouPage::~VerrouPage() { mutex_->unlock(); }

}  // namespace foliens::format::detail
