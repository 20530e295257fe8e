// The plan of one synchronisation pass: the decision for each path from its
// three views, the folder rules, the mass-deletion guard and the order.

#include <foliens/rulva/plan.hpp>

#include <algorithm>
#include <set>

#include <foliens/commun/chemin_relatif.hpp>
#include <foliens/commun/confine.hpp>
#include <foliens/commun/essayer.hpp>
#include <foliens/commun/json.hpp>
#include <foliens/format/fichiers.hpp>

namespace foliens::rulva {

constexpr auto decrire_json(const Bilan*) {
    using namespace foliens::commun;
    return enregistrement("Bilan", membre("deplaces", &Bilan::deplaces, Absent::Defaut),
                          membre("telecharges", &Bilan::telecharges, Absent::Defaut),
                          membre("envoyes", &Bilan::envoyes, Absent::Defaut),
                          membre("supprimes_locaux", &Bilan::supprimes_locaux, Absent::Defaut),
                          membre("supprimes_distants", &Bilan::supprimes_distants, Absent::Defaut),
                          membre("dossiers_crees", &Bilan::dossiers_crees, Absent::Defaut),
                          membre("conflits", &Bilan::conflits, Absent::Defaut),
                          membre("erreurs", &Bilan::erreurs, Absent::Defaut));
}

std::string ecrire_bilan(const Bilan& bilan) { return commun::ecrire_json(bilan); }

std::string_view nom_genre(Action::Genre genre) noexcept {
    using G = Action::Genre;
    switch (genre) {
    case G::Telecharger: return "Telecharger";
    case G::Envoyer: return "Envoyer";
    case G::Conflit: return "Conflit";
    case G::SupprimerLocal: return "SupprimerLocal";
    case G::SupprimerDistant: return "SupprimerDistant";
    case G::Oublier: return "Oublier";
    case G::CreerDossierLocal: return "CreerDossierLocal";
    case G::CreerDossierDistant: return "CreerDossierDistant";
    case G::NoterDossier: return "NoterDossier";
    case G::SupprimerDossierLocal: return "SupprimerDossierLocal";
    case G::SupprimerDossierDistant: return "SupprimerDossierDistant";
    case G::Ecarter: return "Ecarter";
    }
    return "?";
}

bool est_compte(Action::Genre genre) noexcept {
    return genre != Action::Genre::Oublier && genre != Action::Genre::NoterDossier;
}

std::filesystem::path relatif_local(std::string_view chemin) {
    std::filesystem::path sortie;
    for (const std::string_view piece : segments_chemin(chemin))
        if (chemin_sur(piece)) sortie /= std::string(piece);
    return sortie;
}

std::filesystem::path chemin_local(const std::filesystem::path& dossier, std::string_view chemin) {
    const auto relatif = relatif_local(chemin);
    return relatif.empty() ? dossier : dossier / relatif;
}

ResultatRulva<std::string> lire_local(const std::filesystem::path& dossier, std::string_view chemin) {
    const auto plein = chemin_local(dossier, chemin);
    auto erreur = [&](const commun::ErreurFichier& e) {
        return std::unexpected(erreur_locale(plein, e));
    };
    auto racine = commun::ouvrir_racine(dossier);
    if (!racine) return erreur(racine.error());
    auto lu = commun::lire_sans_lien(*racine, relatif_local(chemin), taille_max_fichier_synchro);
    if (!lu) return erreur(lu.error());
    return std::move(lu->first);
}

namespace {

using G = Action::Genre;

using commun::est_sous;

// Whether the local side changed since the record; `p`: the entry's key.
ResultatRulva<bool> local_change(const std::string& p, const Base& b, const EntreeLocale& l, const LecteurLocal& lire) {
    const std::string& nom = l.chemin.empty() ? p : l.chemin;
    const bool a_lire = format::est_note_md(nom) || b.dossier || l.taille != b.taille ||
                        l.modifie_ns != b.modifie_ns || b.empreinte.empty();
    if (!a_lire) return false;
    const auto contenu = ESSAYER(l.chemin.empty() ? lire(EntreeLocale{p, l.taille, l.modifie_ns, l.dossier}) : lire(l));
    return empreinte(contenu) != b.empreinte;
}

struct DossierEnAttente {
    std::string chemin;
    bool b = false, d = false, l = false;
};

// A path that is a file on one side and a folder on the other.
struct Desaccord {
    std::string chemin;
    const Base* b;
    const EntreeDistante* d;
    const EntreeLocale* l;
    bool fichier_local_intact = false;  // a local file with the recorded bytes
};

}  // namespace

ResultatRulva<Plan> planifier_synchro(const ContexteSynchro& contexte, const Etat& etat, const Distants& distants,
                                      const Locaux& locaux, const LecteurLocal& lecteur, const Liens& liens) {
    // The default reader: the file itself beneath the folder, never a link.
    std::optional<commun::DossierConfine> racine;
    LecteurLocal lire = lecteur;
    if (!lire) {
        lire = [&](const EntreeLocale& l) -> ResultatRulva<std::string> {
            const auto plein = chemin_local(contexte.dossier, l.chemin);
            auto erreur = [&](const commun::ErreurFichier& e) {
                return std::unexpected(
                    erreur_locale(plein, e));
            };
            if (!racine) {
                auto ouverte = commun::ouvrir_racine(contexte.dossier);
                if (!ouverte) return erreur(ouverte.error());
                racine = std::move(*ouverte);
            }
            auto lu = commun::lire_sans_lien(*racine, relatif_local(l.chemin), taille_max_fichier_synchro);
            if (!lu) return erreur(lu.error());
            return std::move(lu->first);
        };
    }

    // A path at or below a local link.
    auto sous_un_lien = [&](std::string_view p) {
        if (liens.empty()) return false;
        for (; !p.empty(); p = commun::parent_chemin(p))
            if (liens.contains(std::string(p))) return true;
        return false;
    };

    Plan plan;
    std::vector<Action> fichiers;
    std::vector<DossierEnAttente> dossiers;
    std::vector<std::string> remplaces;  // recorded folders that are local files now
    std::vector<Desaccord> desaccords;
    // 1. Every path of the three maps once, in byte order: a merge of their
    // sorted keys, with no copy of them (a large folder holds many).
    auto ib = etat.entrees.begin();
    auto id = distants.begin();
    auto il = locaux.begin();
    for (;;) {
        const std::string* plus_petit = nullptr;
        auto candidat = [&](const auto& it, const auto& fin) {
            if (it != fin && (!plus_petit || it->first < *plus_petit)) plus_petit = &it->first;
        };
        candidat(ib, etat.entrees.end());
        candidat(id, distants.end());
        candidat(il, locaux.end());
        if (!plus_petit) break;
        // A map's key stays in place while its iterator moves on.
        const std::string& p = *plus_petit;
        auto prendre = [&p](auto& it, const auto& fin) {
            using Pointeur = decltype(&it->second);
            if (it == fin || it->first != p) return Pointeur{nullptr};
            Pointeur valeur = &it->second;
            ++it;
            return valeur;
        };
        const Base* b = prendre(ib, etat.entrees.end());
        const EntreeDistante* d = prendre(id, distants.end());
        const EntreeLocale* l = prendre(il, locaux.end());
        if (sous_un_lien(p)) {
            ++plan.sous_liens;
            continue;
        }

        // 2. The path's kind; a folder on one side and a file on the other is
        // decided once every file is (below).
        const bool dossier = d ? d->dossier : l ? l->dossier : b->dossier;
        if (l && l->dossier != dossier) {
            Desaccord x{p, b, d, l};
            if (b && !b->dossier && !l->dossier) {
                auto change = local_change(p, *b, *l, lire);
                if (!change) {
                    plan.illisibles.push_back(p + " : " + afficher(change.error()));
                    continue;
                }
                x.fichier_local_intact = !*change;
            }
            desaccords.push_back(std::move(x));
            continue;
        }
        if (dossier) {
            dossiers.push_back({p, b != nullptr, d != nullptr, l != nullptr});
            continue;
        }

        // 3. Files.
        auto ajouter = [&](G genre, std::optional<std::string> etag = std::nullopt) {
            fichiers.push_back(Action{genre, p, std::move(etag)});
        };
        if (!b) {
            if (l && d) ajouter(G::Conflit);
            else if (l) ajouter(G::Envoyer);
            else if (d) ajouter(G::Telecharger);
            continue;
        }
        const bool distant_change = !d || d->etag != b->etag;
        // A file that cannot be read is left as it is, on both sides.
        auto change = [&]() -> std::optional<bool> {
            auto local = local_change(p, *b, *l, lire);
            if (local) return *local;
            plan.illisibles.push_back(p + " : " + afficher(local.error()));
            return std::nullopt;
        };
        if (l && d) {
            const auto local = change();
            if (!local) continue;
            if (*local && distant_change) ajouter(G::Conflit);
            else if (*local) ajouter(G::Envoyer, d->etag);
            else if (distant_change) ajouter(G::Telecharger);
        } else if (l) {
            const auto local = change();
            if (!local) continue;
            ajouter(*local ? G::Envoyer : G::SupprimerLocal);
        } else if (d) {
            ajouter(distant_change ? G::Telecharger : G::SupprimerDistant);
        } else {
            ajouter(G::Oublier);
        }
    }

    // 4. Folders, each looking at the whole file list (sorted by path).
    auto action_sous = [&](const std::string& dossier, std::initializer_list<G> genres) {
        // Every path below "d" begins with "d/": one contiguous run of the sorted list.
        const std::string prefixe = dossier + "/";
        auto it = std::lower_bound(fichiers.begin(), fichiers.end(), prefixe,
                                   [](const Action& a, const std::string& c) { return a.chemin < c; });
        for (; it != fichiers.end() && est_sous(it->chemin, dossier); ++it)
            if (std::find(genres.begin(), genres.end(), it->genre) != genres.end()) return true;
        return false;
    };
    std::vector<Action> avant, apres, envois_apres;
    // 4a. A file on one side and a folder on the other: the side unchanged
    // since the record gives way; when both changed (or nothing was
    // recorded), the cloud keeps the name and the local entry becomes a
    // conflict copy, with what lies below it.
    std::vector<std::string> ecartes;  // local folders set aside, sorted
    for (const auto& x : desaccords) {
        const std::string& p = x.chemin;
        auto action = [&](G genre) { return Action{genre, p, {}}; };
        const bool distant_intact = [&] {
            if (!x.b || x.b->dossier != x.d->dossier) return false;
            if (!x.d->dossier) return x.d->etag == x.b->etag;
            // A cloud folder is unchanged while everything in it is recorded as it is.
            const std::string prefixe = p + "/";
            for (auto it = distants.lower_bound(prefixe); it != distants.end() && est_sous(it->first, p); ++it) {
                auto r = etat.entrees.find(it->first);
                if (r == etat.entrees.end() || r->second.dossier != it->second.dossier ||
                    (!r->second.dossier && r->second.etag != it->second.etag))
                    return false;
            }
            return true;
        }();
        const bool local_intact = [&] {
            if (!x.b || x.b->dossier != x.l->dossier) return false;
            if (!x.l->dossier) return x.fichier_local_intact;
            // A local folder is unchanged while it holds only recorded entries, none changed.
            const std::string prefixe = p + "/";
            for (auto it = locaux.lower_bound(prefixe); it != locaux.end() && est_sous(it->first, p); ++it)
                if (!etat.entrees.contains(it->first)) return false;
            return !action_sous(p, {G::Envoyer, G::Conflit});
        }();
        if (distant_intact && !x.d->dossier) {
            // The cloud file goes first; the local folder's content then goes up.
            avant.push_back(action(G::SupprimerDistant));
        } else if (distant_intact) {
            // The cloud folder goes once what it held is gone, then the file goes up.
            dossiers.push_back({p, true, true, false});
            remplaces.push_back(p);
        } else if (local_intact && !x.l->dossier) {
            avant.push_back(action(G::SupprimerLocal));
            avant.push_back(action(G::CreerDossierLocal));
        } else if (local_intact) {
            // Its recorded files are deleted here by their own rule; the folder goes last.
            dossiers.push_back({p, true, false, true});
            remplaces.push_back(p);
        } else {
            avant.push_back(action(G::Ecarter));
            if (x.d->dossier) avant.push_back(action(G::CreerDossierLocal));
            else fichiers.insert(std::lower_bound(fichiers.begin(), fichiers.end(), p,
                                                  [](const Action& a, const std::string& c) { return a.chemin < c; }),
                                 action(G::Telecharger));
            if (x.l->dossier) ecartes.push_back(p);
        }
    }
    std::sort(ecartes.begin(), ecartes.end());
    std::sort(remplaces.begin(), remplaces.end());
    // What lay in a local folder set aside goes with it: no action below it, and
    // the records below it are dropped.
    auto sous_un_ecarte = [&](const std::string& c) {
        for (std::string_view a = commun::parent_chemin(c); !a.empty(); a = commun::parent_chemin(a))
            if (std::binary_search(ecartes.begin(), ecartes.end(), std::string(a))) return true;
        return false;
    };
    if (!ecartes.empty()) {
        std::erase_if(fichiers, [&](const Action& a) { return sous_un_ecarte(a.chemin); });
        std::erase_if(dossiers, [&](const DossierEnAttente& f) { return sous_un_ecarte(f.chemin); });
        for (const auto& [c, base] : etat.entrees)
            if (sous_un_ecarte(c)) avant.push_back(Action{G::Oublier, c, {}});
    }
    std::sort(dossiers.begin(), dossiers.end(),
              [](const DossierEnAttente& a, const DossierEnAttente& b) { return a.chemin < b.chemin; });
    for (const auto& f : dossiers) {
        auto ajouter = [&](std::vector<Action>& liste, G genre) { liste.push_back(Action{genre, f.chemin, {}}); };
        if (!f.l && !f.d) ajouter(avant, G::Oublier);
        else if (!f.l && !f.b) ajouter(avant, G::CreerDossierLocal);
        else if (!f.l) {
            if (action_sous(f.chemin, {G::Telecharger, G::Conflit})) {
                ajouter(avant, G::CreerDossierLocal);
            } else {
                ajouter(apres, G::SupprimerDossierDistant);
                if (std::binary_search(remplaces.begin(), remplaces.end(), f.chemin))
                    ajouter(envois_apres, G::Envoyer);
            }
        } else if (!f.d && !f.b) ajouter(avant, G::CreerDossierDistant);
        else if (!f.d) {
            if (action_sous(f.chemin, {G::Envoyer})) {
                ajouter(avant, G::CreerDossierDistant);
            } else {
                ajouter(apres, G::SupprimerDossierLocal);
                if (std::binary_search(remplaces.begin(), remplaces.end(), f.chemin))
                    ajouter(envois_apres, G::Telecharger);
            }
        } else ajouter(avant, G::NoterDossier);
    }

    // 5. The mass-deletion guard, on files only (those giving way to a folder included).
    std::uint64_t locales = 0, distantes = 0;
    for (const auto* liste : {&fichiers, &avant})
        for (const auto& a : *liste) {
            if (a.genre == G::SupprimerLocal) ++locales;
            else if (a.genre == G::SupprimerDistant) ++distantes;
        }
    const std::uint64_t suppressions = locales + distantes;
    if (suppressions >= 11 && !contexte.autoriser_suppressions && compter_fichiers(etat) < 3 * suppressions)
        return std::unexpected(ErreurRulva::suppression_massive(locales, distantes));

    // 6. Creations and records by ascending path, files, removals by descending path.
    std::vector<Action>& liste = plan.actions;
    std::stable_sort(avant.begin(), avant.end(), [](const Action& a, const Action& b) { return a.chemin < b.chemin; });
    liste = std::move(avant);
    liste.reserve(liste.size() + fichiers.size() + apres.size());
    std::move(fichiers.begin(), fichiers.end(), std::back_inserter(liste));
    std::move(apres.rbegin(), apres.rend(), std::back_inserter(liste));
    // What takes a removed folder's place, once it is gone (create only).
    std::move(envois_apres.begin(), envois_apres.end(), std::back_inserter(liste));
    return plan;
}

}  // namespace foliens::rulva
