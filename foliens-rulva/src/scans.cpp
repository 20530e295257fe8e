// The local walk, the cloud listing with its tag shortcuts, the creation of
// missing cloud parents and the replay of recorded moves.

#include <foliens/rulva/scans.hpp>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include <foliens/commun/chemin_relatif.hpp>
#include <foliens/commun/confine.hpp>
#include <foliens/commun/essayer.hpp>
#include <foliens/commun/texte.hpp>

namespace foliens::rulva {

namespace fs = std::filesystem;

namespace {


using commun::est_sous;


// The entries of a map strictly below `dossier`: [debut, fin), since every
// such key begins with "dossier/" and '0' follows '/' in byte order.
template <class Carte>
auto sous_arbre(Carte& carte, const std::string& dossier) {
    auto debut = carte.lower_bound(dossier + "/");
    auto fin = carte.lower_bound(dossier + "0");  // '0' follows '/' in byte order
    return std::pair{debut, fin};
}

// A local entry under its NFC key, its spelling on disk kept only where it
// differs from the key: a large folder holds each path once.
void poser_local(Locaux& carte, EntreeLocale entree) {
    std::string cle = nfc(entree.chemin);
    if (cle == entree.chemin) entree.chemin = std::string();
    carte.insert_or_assign(std::move(cle), std::move(entree));
}

// A cloud entry as its map holds it: the key is its path, the entry keeps no
// copy of it, nor spare capacity in its texts.
EntreeDistante compacte(EntreeDistante entree) {
    entree.chemin = std::string();
    entree.modifie = std::string();
    entree.etag.shrink_to_fit();
    entree.file_id.shrink_to_fit();
    entree.orthographe.shrink_to_fit();
    return entree;
}

ResultatRulva<void> parcourir_local(const commun::DossierConfine& dossier, const std::string& prefixe,
                                    Locaux& carte, Liens* liens, std::vector<std::string>* erreurs) {
    auto entrees = commun::lister(dossier, "");
    if (!entrees) return std::unexpected(erreur_locale(dossier.chemin(), entrees.error()));
    for (const auto& entree : *entrees) {
        // 2. Names that are not Unicode, the hidden state folder, links and
        // special files stay out; a link is never followed nor read.
        if (!commun::est_utf8_valide(entree.nom)) continue;
        if (prefixe.empty() && entree.nom == ".foliens") continue;
        if (entree.type == commun::TypeEntree::Autre) continue;
        const bool est_dossier = entree.type == commun::TypeEntree::Dossier;
        if (est_ignore(entree.nom, est_dossier)) continue;
        if (entree.type == commun::TypeEntree::Lien) {
            if (liens) liens->insert(nfc(commun::joindre_chemin(prefixe, entree.nom)));
            continue;
        }
        // 3. The entry as it stands now (a link put there since the listing
        // stays out): a name read from the open folder, looked up in it
        // without following a link.
        struct stat vu {};
        if (::fstatat(dossier.descripteur(), entree.nom.c_str(), &vu, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;  // gone since the listing
            return std::unexpected(ErreurRulva::local((dossier.chemin() / entree.nom).string(),
                                                      std::error_code(errno, std::generic_category())));
        }
        if (S_ISLNK(vu.st_mode) && liens) liens->insert(nfc(commun::joindre_chemin(prefixe, entree.nom)));
        if (est_dossier ? !S_ISDIR(vu.st_mode) : !S_ISREG(vu.st_mode)) continue;
        const std::int64_t ns = static_cast<std::int64_t>(vu.st_mtim.tv_sec) * 1'000'000'000 + vu.st_mtim.tv_nsec;
        std::string chemin = commun::joindre_chemin(prefixe, entree.nom);
        // 4. Folders in turn. NB: one that may not be read (mode 000) is left
        // out with everything below it, as a link is: named in the report,
        // nothing done there on either side, its cloud copy kept.
        if (est_dossier) {
            auto sous = commun::ouvrir_dossier(dossier, entree.nom);
            if (!sous && (sous.error().numero == EACCES || sous.error().numero == EPERM) && liens && erreurs) {
                liens->insert(nfc(chemin));
                erreurs->push_back(chemin + " : " + afficher(erreur_locale(dossier.chemin() / entree.nom, sous.error())));
                continue;
            }
            if (!sous) return std::unexpected(erreur_locale(dossier.chemin() / entree.nom, sous.error()));
            poser_local(carte, EntreeLocale{chemin, 0, ns < 0 ? 0 : ns, true});
            ESSAYER(parcourir_local(*sous, chemin, carte, liens, erreurs));
            continue;
        }
        poser_local(carte,
                    EntreeLocale{std::move(chemin), static_cast<std::uint64_t>(vu.st_size), ns < 0 ? 0 : ns, false});
    }
    return {};
}

void copier_enregistres(const Etat& etat, const std::string& dossier, Distants& carte) {
    auto [debut, fin] = sous_arbre(etat.entrees, dossier);
    for (auto it = debut; it != fin; ++it) carte.insert_or_assign(it->first, entree_depuis_base({}, it->second));
}

// A folder's direct children, each path once: of two spellings that normalise
// alike, the NFC one (else the first) is kept and the path reported.
std::vector<EntreeDistante> sans_jumeaux(std::vector<EntreeDistante> entrees, std::vector<std::string>& jumeaux) {
    std::map<std::string_view, std::size_t> vus;
    std::vector<bool> garde(entrees.size(), true);
    for (std::size_t i = 0; i < entrees.size(); ++i) {
        auto [it, neuf] = vus.try_emplace(entrees[i].chemin, i);
        if (neuf) continue;
        jumeaux.push_back(entrees[i].chemin);
        if (!entrees[it->second].orthographe.empty() && entrees[i].orthographe.empty()) {
            garde[it->second] = false;
            it->second = i;
        } else {
            garde[i] = false;
        }
    }
    std::vector<EntreeDistante> sortie;
    sortie.reserve(entrees.size());
    for (std::size_t i = 0; i < entrees.size(); ++i)
        if (garde[i]) sortie.push_back(std::move(entrees[i]));
    return sortie;
}

struct Parcours {
    const ClientWebdav& client;
    const Etat& etat;
    bool recursives;  // a folder's tag moves with anything below it
    Distants& carte;
    std::vector<std::string>& jumeaux;

    ResultatRulva<void> parcourir(std::vector<EntreeDistante> entrees) {
        for (auto& entree : sans_jumeaux(std::move(entrees), jumeaux)) {
            // 1. Ignored names stay out, a folder with everything below it.
            if (!chemin_admis(entree.chemin, entree.dossier)) continue;
            // 2.
            const std::string chemin = entree.chemin;
            const std::string a_demander = chemin_requete(entree);
            const bool dossier = entree.dossier;
            const std::string etag = entree.etag;
            // The date served the change token; a large folder keeps no copy of it.
            carte.insert_or_assign(chemin, compacte(std::move(entree)));
            if (!dossier) continue;
            // 3. An unchanged folder comes from the record, without a request,
            // only where folder tags are recursive.
            if (auto b = etat.entrees.find(chemin); recursives && b != etat.entrees.end() && b->second.dossier &&
                                                     !b->second.etag.empty() && b->second.etag == etag) {
                copier_enregistres(etat, chemin, carte);
                continue;
            }
            auto liste = ESSAYER(lister(client, a_demander));
            if (!liste) continue;
            ESSAYER(parcourir(std::move(liste->entrees)));
        }
        return {};
    }
};

}  // namespace

ResultatRulva<Locaux> lister_local(const fs::path& dossier, Liens* liens, std::vector<std::string>* erreurs) {
    // 1. A folder that cannot be opened holds nothing.
    auto racine = commun::ouvrir_racine(dossier);
    if (!racine) return Locaux{};
    // 2. The walk.
    Locaux carte;
    ESSAYER(parcourir_local(*racine, "", carte, liens, erreurs));
    return carte;
}

ResultatRulva<std::optional<ListeDistante>> lister_distant(const ContexteSynchro& contexte, const Etat& etat) {
    // 1. The folder itself.
    auto liste = ESSAYER(lister(*contexte.client, ""));
    if (!liste) return std::optional<ListeDistante>{};
    ListeDistante sortie{liste->etag, {}, {}};
    // 2. Nothing changed since a pass that kept the tag: the record alone.
    // NB: only a recursive tag says so; Apache's root tag stays put while a
    // file two folders down changes.
    if (liste->etiquettes_recursives && !etat.racine_etag.empty() && etat.racine_etag == liste->etag) {
        for (const auto& [chemin, base] : etat.entrees)
            sortie.entrees.emplace_hint(sortie.entrees.end(), chemin, entree_depuis_base({}, base));
        return std::optional<ListeDistante>(std::move(sortie));
    }
    // 3. The walk.
    Parcours parcours{*contexte.client, etat, liste->etiquettes_recursives, sortie.entrees, sortie.jumeaux};
    ESSAYER(parcours.parcourir(std::move(liste->entrees)));
    return std::optional<ListeDistante>(std::move(sortie));
}

namespace {

// `chemin` spelled as its nearest self-or-ancestor in `carte` is (its
// `orthographe` member, the key when empty), followed by the rest as given.
template <class Carte, class Membre>
std::string selon_ancetre(const Carte& carte, std::string_view chemin, Membre orthographe) {
    for (std::string_view p = chemin; !p.empty(); p = commun::parent_chemin(p))
        if (auto e = carte.find(std::string(p)); e != carte.end()) {
            const std::string& propre = e->second.*orthographe;
            return (propre.empty() ? e->first : propre) + std::string(chemin.substr(p.size()));
        }
    return std::string(chemin);
}

}  // namespace

std::string orthographe_distante(const Distants& distants, std::string_view chemin) {
    return selon_ancetre(distants, chemin, &EntreeDistante::orthographe);
}

std::string orthographe_locale(const Locaux& locaux, std::string_view chemin) {
    return selon_ancetre(locaux, chemin, &EntreeLocale::chemin);
}

ResultatRulva<std::uint64_t> assurer_parents(const ClientWebdav& client, std::string_view chemin, Etat& etat,
                                             const Distants& distants, std::set<std::string>& connus) {
    // 1. The ancestors up to the first one known to exist.
    std::vector<std::string> a_creer;
    for (std::string p(commun::parent_chemin(chemin)); !p.empty(); p = std::string(commun::parent_chemin(p))) {
        if (connus.contains(p)) break;
        if (auto d = distants.find(p); d != distants.end() && d->second.dossier) break;
        a_creer.push_back(p);
    }
    // 2. Outermost first.
    std::reverse(a_creer.begin(), a_creer.end());
    for (const auto& p : a_creer) {
        ESSAYER(creer_dossier_distant(client, orthographe_distante(distants, p)));
        etat.entrees.try_emplace(p, Base{true, "", "", "", 0, 0});
        connus.insert(p);
    }
    // 3.
    return static_cast<std::uint64_t>(a_creer.size());
}

ResultatRulva<std::vector<Deplacement>> rejouer_deplacements(const ContexteSynchro& contexte, Etat& etat,
                                                             Distants& distants, const Locaux& locaux, Bilan& bilan) {
    const ClientWebdav& client = *contexte.client;
    // 1.
    const std::vector<Deplacement> lus = lire_deplacements(contexte.dossier);
    // 2. Folders first, then shallower moves first.
    auto est_dossier = [&](const std::string& de) {
        auto b = etat.entrees.find(de);
        return b != etat.entrees.end() && b->second.dossier;
    };
    std::vector<Deplacement> ordre = lus;
    std::stable_sort(ordre.begin(), ordre.end(), [&](const Deplacement& a, const Deplacement& b) {
        const bool da = est_dossier(a.de), db = est_dossier(b.de);
        if (da != db) return da;
        return std::count(a.de.begin(), a.de.end(), '/') < std::count(b.de.begin(), b.de.end(), '/');
    });
    // 3.
    for (const auto& [de, vers] : ordre) {
        // 3.1 The move really happened locally and the cloud copy is the recorded one.
        auto b = etat.entrees.find(de);
        if (b == etat.entrees.end() || !locaux.contains(vers) || locaux.contains(de) || !distants.contains(de) ||
            distants.contains(vers))
            continue;
        const bool dossier = b->second.dossier;
        bool intacte = true;
        if (!dossier) {
            intacte = distants.at(de).etag == b->second.etag;
        } else {
            // Every cloud entry below is recorded, of the recorded kind and
            // version, and every recorded one is still there: a cloud change
            // inside the folder (a deletion, a folder turned file) moved with
            // it would be undone by the plan, the version lost.
            auto [debut, fin] = sous_arbre(distants, de);
            std::size_t vus = 0;
            for (auto it = debut; it != fin && intacte; ++it, ++vus) {
                auto r = etat.entrees.find(it->first);
                if (r == etat.entrees.end() || r->second.dossier != it->second.dossier) intacte = false;
                else if (!r->second.dossier && r->second.etag != it->second.etag) intacte = false;
            }
            auto [debut_e, fin_e] = sous_arbre(etat.entrees, de);
            if (intacte && static_cast<std::size_t>(std::distance(debut_e, fin_e)) != vus) intacte = false;
        }
        if (!intacte) continue;
        // 3.2
        std::set<std::string> connus;
        bilan.dossiers_crees += ESSAYER(assurer_parents(client, vers, etat, distants, connus));
        // 3.3
        if (auto deplace = deplacer(client, orthographe_distante(distants, de), orthographe_distante(distants, vers), dossier);
            !deplace) {
            const auto g = deplace.error().genre;
            if (g == ErreurRulva::Genre::Injoignable || g == ErreurRulva::Genre::Refuse)
                return std::unexpected(std::move(deplace).error());
            continue;
        }
        // 3.4 Re-key the record and the cloud map.
        auto recle = [&](auto& carte) {
            std::vector<std::string> cles;
            if (carte.contains(de)) cles.push_back(de);
            auto [debut, fin] = sous_arbre(carte, de);
            for (auto it = debut; it != fin; ++it) cles.push_back(it->first);
            for (const auto& ancienne : cles) {
                auto noeud = carte.extract(ancienne);
                noeud.key() = vers + ancienne.substr(de.size());
                carte.insert(std::move(noeud));
            }
        };
        recle(etat.entrees);
        recle(distants);
        // 3.5 Refresh from the cloud.
        // (key, spelling to request) of each folder to list.
        std::vector<std::pair<std::string, std::string>> travail;
        const std::string parent(commun::parent_chemin(vers));
        travail.emplace_back(parent, orthographe_distante(distants, parent));
        if (dossier) travail.emplace_back(vers, orthographe_distante(distants, vers));
        while (!travail.empty()) {
            const auto [courant, a_demander] = std::move(travail.back());
            travail.pop_back();
            auto liste = ESSAYER(lister(client, a_demander));
            if (!liste) continue;
            for (auto& entree : liste->entrees) {
                if (entree.chemin != vers && !est_sous(entree.chemin, vers)) continue;
                if (!chemin_admis(entree.chemin, entree.dossier)) continue;
                if (entree.dossier && entree.chemin != courant) travail.emplace_back(entree.chemin, chemin_requete(entree));
                if (auto r = etat.entrees.find(entree.chemin); r != etat.entrees.end()) {
                    r->second.etag = entree.etag;
                    r->second.file_id = entree.file_id;
                }
                const std::string cle = entree.chemin;
                distants.insert_or_assign(cle, compacte(std::move(entree)));
            }
        }
        // 3.6
        ++bilan.deplaces;
    }
    // 4.
    return lus;
}

}  // namespace foliens::rulva
