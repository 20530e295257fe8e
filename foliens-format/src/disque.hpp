#pragma once

// File-system steps shared by the store's operations. Every one of them goes
// through the confined file layer of commun: paths are resolved beneath the
// notebook root, never through a link that leads out of it, and only regular
// files are read, up to the store's size limits.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <foliens/commun/confine.hpp>
#include <foliens/format/chemins.hpp>
#include <foliens/format/fichiers.hpp>

namespace foliens::format::detail {

/// A confined file error as the store's error: a way out of the root is the
/// path error on `relatif`; anything else is `Io` with the full path.
[[nodiscard]] ErreurFolien erreur_fichier(const commun::ErreurFichier& erreur, std::string_view relatif);

/// A folder held open beneath the root, with its entries.
struct Listage {
    commun::DossierConfine dossier;
    std::vector<EntreeDossier> entrees;
};

/// The notebook root held open for one operation.
class Magasin {
public:
    [[nodiscard]] static Resultat<Magasin> ouvrir(const Chemin& racine);

    [[nodiscard]] const Chemin& racine() const noexcept { return base_.chemin(); }
    [[nodiscard]] const commun::DossierConfine& base() const noexcept { return base_; }
    /// The full path of a relative one, for messages and per-page locks.
    [[nodiscard]] Chemin absolu(std::string_view relatif) const;

    /// What the path names, links beneath the root followed (a link out: `CheminRefuse`).
    [[nodiscard]] Resultat<commun::Nature> nature(std::string_view relatif) const;
    [[nodiscard]] bool est_dossier(std::string_view relatif) const;
    [[nodiscard]] bool est_fichier(std::string_view relatif) const;

    /// A page's whole text (`Io` and `NoteIllisible` carry `relatif`).
    [[nodiscard]] Resultat<std::string> lire_texte(std::string_view relatif) const;
    /// The same for a path held as a string (not copied again).
    [[nodiscard]] Resultat<std::string> lire_texte(const std::string& relatif) const;
    [[nodiscard]] Resultat<std::vector<EntreeDossier>> lister(std::string_view relatif) const;
    /// The folder opened beneath the root and listed (errors as `lister`), so
    /// that its pages are then read by name beneath it (`lire_texte_dans`).
    [[nodiscard]] Resultat<Listage> ouvrir_liste(std::string_view relatif) const;
    /// The folder `nom` of `parent` (whose store path is `relatif`), opened
    /// and listed beneath `parent`: only the name is resolved (errors as
    /// `ouvrir_liste`, to which a link out of `parent` falls back).
    [[nodiscard]] Resultat<Listage> ouvrir_liste_dans(const commun::DossierConfine& parent, std::string_view nom,
                                                      std::string_view relatif) const;
    /// The text of the regular file `nom` listed in `dossier`, whose store
    /// path is `relatif` (errors as `lire_texte`). Only the name is resolved,
    /// beneath the folder: no walk from the root for each page.
    [[nodiscard]] Resultat<std::string> lire_texte_dans(const commun::DossierConfine& dossier, std::string_view nom,
                                                        std::string_view relatif) const;
    /// The caseless keys of a folder's entries, the entry named exactly
    /// `propre` left out (empty: none); a missing folder has none.
    [[nodiscard]] Resultat<NomsPris> noms_pris_sauf(std::string_view dossier, std::string_view propre) const;

    /// Atomic write; `Ecrasement::Refuse` creates the file complete or not at all.
    [[nodiscard]] Resultat<void> ecrire(std::string_view relatif, std::string_view octets,
                                        commun::Ecrasement ecrasement) const;
    [[nodiscard]] Resultat<void> creer_dossier(std::string_view relatif) const;
    [[nodiscard]] Resultat<void> creer_dossiers(std::string_view relatif) const;
    /// Renames without ever replacing an existing entry (a change of letter
    /// case only, on a case-blind file system, is still made).
    [[nodiscard]] Resultat<void> renommer(std::string_view source, std::string_view cible) const;
    [[nodiscard]] Resultat<void> supprimer_fichier(std::string_view relatif) const;
    /// Removes an empty folder (abandoned temporary files swept first).
    [[nodiscard]] Resultat<void> supprimer_dossier_vide(std::string_view relatif) const;

private:
    commun::DossierConfine base_;
};

/// Held around every read-check-write of one page file, so that two saves of
/// the same page never interleave their version check and their write.
class VerrouPage {
public:
    explicit VerrouPage(const Chemin& fichier);
    ~VerrouPage();
    VerrouPage(const VerrouPage&) = delete;
    VerrouPage& operator=(const VerrouPage&) = delete;

private:
    std::shared_ptr<std::mutex> mutex_;
};

}  // namespace foliens::format::detail
