#include <foliens/journal/envoi.hpp>

#include <limits>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include <foliens/commun/horloge.hpp>

#include <foliens/commun/ids.hpp>
#include <foliens/commun/texte.hpp>
#include <foliens/format/chemins.hpp>
#include <foliens/journal/envoi_plan.hpp>

namespace foliens::journal {

namespace {

constexpr std::uint32_t prises_maximum = 8;

bool est_dossier(const format::RacineOuverte& racine, std::string_view relatif) {
    return racine.nature(relatif) == commun::Nature::Dossier;
}

// What stops the whole pass and leaves its entry as it was: without a sign-in,
// or with a device or an application that the server no longer accepts, every
// later request would fail the same way, and storing those texts as final
// refusals would block entries that a later pass can send.
bool arrete_la_passe(const ErreurDistante& erreur) {
    using G = ErreurDistante::Genre;
    return erreur.genre == G::NonConnecte || erreur.genre == G::AppareilRevoque ||
           erreur.genre == G::AppPerimee;
}

struct Passe {
    Passe(Journal& j, ClientEnvoi& c, const std::filesystem::path& r, std::string_view d,
          const VueServeur& v)
        : journal(j), client(c), racine(r), racine_distante(d), vue(v) {}

    Journal& journal;
    ClientEnvoi& client;
    const std::filesystem::path& racine;
    std::string_view racine_distante;
    const VueServeur& vue;
    // The notebook root, opened once for the pass: every page is read beneath it.
    format::RacineOuverte ouverte{racine};

    BilanEnvoi bilan;
    std::map<std::string, std::optional<IndexFolien>> cache;
    // The lookup table of each cached index, made at its first plan; the
    // index's folders change only through it.
    std::map<std::string, CheminsIndex> tables;
    std::set<std::string> fiables = vue.foliens_lus;  // NFC names whose index is written
    TableDesPrises prises = [&] {
        TableDesPrises table;
        table.reserve(journal.entrees.size());
        return table;
    }();
    // Sent entries are marked here by position and leave the journal in one
    // sweep (before an insertion and at the end), so that each send costs the
    // same whatever the journal's length; positions hold until that sweep.
    // Only used while every key is held once; empty while none is marked.
    std::vector<char> retirees;
    bool cles_uniques = [&] {
        std::unordered_set<std::string_view> vues;
        vues.reserve(journal.entrees.size());
        for (const auto& e : journal.entrees)
            if (!vues.insert(e.cle).second) return false;
        return true;
    }();
    std::size_t indice = 0;  // where the last key was found
    std::size_t debut = 0;   // every entry before it is among `retirees`

    // The first due entry whose key still has turns, in journal order: its
    // key where it stands (until the journal changes), else in `tenue`.
    const std::string* prochaine(std::string& tenue) {
        if (!cles_uniques) {
            auto cle = prochaine_cle(cles_dues(journal), prises);
            if (!cle)
                return nullptr;
            tenue = std::move(*cle);
            return &tenue;
        }
        const std::int64_t ms = commun::maintenant_ms();
        const std::uint64_t maintenant = ms <= 0 ? 0 : static_cast<std::uint64_t>(ms) / 1000;
        while (debut < journal.entrees.size() && retiree(debut)) ++debut;
        for (std::size_t i = debut; i < journal.entrees.size(); ++i) {
            const Entree& entree = journal.entrees[i];
            if (entree.bloquee || entree.prochain > maintenant) continue;
            if (retiree(i)) continue;
            auto trouve = prises.find(entree.cle);
            if (trouve == prises.end() || trouve->second < prises_maximum) {
                indice = i;
                return &entree.cle;
            }
        }
        return nullptr;
    }

    // The entry of a key: where it was last found, else by a search.
    Entree* entree_de(const std::string& cle) {
        if (cles_uniques && indice < journal.entrees.size() && journal.entrees[indice].cle == cle)
            return &journal.entrees[indice];
        for (auto& entree : journal.entrees)
            if (entree.cle == cle) return &entree;
        return nullptr;
    }

    bool retiree(std::size_t i) const { return i < retirees.size() && retirees[i] != 0; }

    void retirer(const std::string& cle) {
        if (!cles_uniques) {
            retirer_entree(journal, cle);
            return;
        }
        Entree* entree = entree_de(cle);
        if (!entree)
            return;
        const auto i = static_cast<std::size_t>(entree - journal.entrees.data());
        if (retirees.size() < journal.entrees.size())
            retirees.resize(journal.entrees.size(), 0);
        retirees[i] = 1;
    }

    void compacter() {
        if (retirees.empty()) return;
        std::size_t garde = 0;
        for (std::size_t i = 0; i < journal.entrees.size(); ++i) {
            if (retiree(i)) continue;
            if (garde != i) journal.entrees[garde] = std::move(journal.entrees[i]);
            ++garde;
        }
        journal.entrees.erase(journal.entrees.begin() + static_cast<std::ptrdiff_t>(garde), journal.entrees.end());
        retirees.clear();
        debut = 0;
    }

    std::optional<IndexFolien>& index_de(const std::string& nom) {
        auto trouve = cache.find(nom);
        if (trouve == cache.end())
            trouve = cache.emplace(nom, charger_index(racine, nom, racine_distante)).first;
        return trouve->second;
    }

    // The table of the cached index `nom`, none without an index.
    CheminsIndex* table_de(const std::string& nom) {
        auto& index = index_de(nom);
        if (!index)
            return nullptr;
        auto trouve = tables.find(nom);
        if (trouve == tables.end())
            trouve = tables.emplace(nom, CheminsIndex(*index)).first;
        return &trouve->second;
    }

    void reporter(const std::string& cle, std::string message) {
        if (Entree* entree = entree_de(cle)) {
            entree->essais += 1;
            const std::int64_t ms = commun::maintenant_ms();
            entree->prochain = (ms <= 0 ? 0 : static_cast<std::uint64_t>(ms) / 1000) + delai_report(entree->essais);
            entree->erreur = std::move(message);
        }
        ++bilan.reportees;
    }

    void bloquer(const std::string& cle, std::string message) {
        if (Entree* entree = entree_de(cle)) {
            entree->bloquee = true;
            entree->erreur = std::move(message);
        }
        ++bilan.bloquees;
    }

    // Places `avant` in front of the entry; true when something was placed.
    bool placer_devant(const std::string& cle, Intention avant) {
        std::vector<Intention> liste;
        liste.push_back(std::move(avant));
        compacter();
        return inserer_avant(journal, cle, std::move(liste)) > 0;
    }

    void traiter_echec(const std::string& cle, const Intention& intention, const std::string& nom,
                       const EchecPlan& echec) {
        switch (echec.genre) {
        case EchecPlan::Genre::RienAEnvoyer:
            retirer(cle);
            ++bilan.retirees;
            return;
        case EchecPlan::Genre::SansEnTete:
            bloquer(cle, "note sans en-tête d'identité");
            return;
        case EchecPlan::Genre::IndexNonLu: {
            auto nfc = commun::normaliser_nfc(nom);
            if (vue.foliens_connus && !vue.foliens_connus->contains(nfc) &&
                est_dossier(ouverte, nom) &&
                placer_devant(cle, IntentionFolien{nom, commun::nouvel_uuid()}))
                return;
            reporter(cle, "index du folien pas encore lu de QuorvaneWeb");
            return;
        }
        case EchecPlan::Genre::SectionInconnue:
        case EchecPlan::Genre::ParentInconnu: {
            auto id = commun::nouvel_uuid();
            bool pour_page = std::holds_alternative<IntentionPage>(intention) ||
                             std::holds_alternative<IntentionPiece>(intention);
            Intention parent = pour_page ? Intention(IntentionSection{echec.dossier, id})
                                         : Intention(IntentionGroupe{echec.dossier, id});
            if (fiables.contains(commun::normaliser_nfc(nom)) && est_dossier(ouverte, echec.dossier) &&
                placer_devant(cle, std::move(parent)))
                return;
            reporter(cle, "« " + echec.dossier + " » pas encore connu de QuorvaneWeb");
            return;
        }
        }
    }

    // Decodes a 2xx reply by the plan's kind and folds a folder's record into
    // the notebook's cached index; the message of a reply that does not decode.
    std::optional<std::string> replier(const PlanEnvoi& plan, const std::string& nom,
                                       const std::string& corps) {
        auto illisible = [&](const ErreurLectureServeur& erreur) {
            return client.reponse_illisible(erreur.message, corps).texte;
        };
        // A page's, an attachment's or a deletion's reply is only checked.
        if (std::holds_alternative<CorpsPage>(plan.genre)) {
            if (auto lu = verifier_page_serveur(corps); !lu)
                return illisible(lu.error());
        } else if (std::holds_alternative<CorpsPiece>(plan.genre)) {
            if (auto lu = verifier_piece_serveur(corps); !lu)
                return illisible(lu.error());
        } else if (std::holds_alternative<Suppression>(plan.genre)) {
            if (auto lu = verifier_supprime(corps); !lu)
                return illisible(lu.error());
        } else if (std::holds_alternative<CorpsFolien>(plan.genre)) {
            auto lu = lire_folien_serveur(corps);
            if (!lu)
                return illisible(lu.error());
            Arbre arbre;
            arbre.folien = std::move(*lu);
            cache[nom] = ouvrir_index(std::move(arbre), racine_distante);
            tables.erase(nom);
            fiables.insert(commun::normaliser_nfc(nom));
        } else if (std::holds_alternative<CorpsGroupe>(plan.genre)) {
            auto lu = lire_groupe_serveur(corps);
            if (!lu)
                return illisible(lu.error());
            if (auto& index = index_de(nom))
                table_de(nom)->remplacer(*index, std::move(*lu));
        } else {
            auto lu = lire_section_serveur(corps);
            if (!lu)
                return illisible(lu.error());
            if (auto& index = index_de(nom))
                table_de(nom)->remplacer(*index, std::move(*lu));
        }
        return std::nullopt;
    }

    // The indexes of the trusted notebooks; a failed write is left for the next pass.
    void ecrire_index() {
        if (fiables.empty())
            return;
        for (const auto& [nom, index] : cache)
            if (index && fiables.contains(commun::normaliser_nfc(nom)))
                (void)enregistrer_index(index->arbre, racine, nom);
    }

    std::expected<BilanEnvoi, ArretEnvoi> executer() {
        std::string tenue;
        for (;;) {
            // `cle` stays valid while the journal's entries do not move: the
            // paths below that insert or sweep take their own copy first.
            const std::string* cle = prochaine(tenue);
            if (!cle)
                break;
            ++prises[*cle];
            const Entree* trouvee = entree_de(*cle);
            if (!trouvee)
                continue;
            // Nothing below changes the journal before the intention's last use.
            const Intention& intention = trouvee->intention;
            auto nom = premier_segment(chemin_intention(intention));
            auto& index = index_de(nom);
            auto plan = preparer_envoi(intention, ouverte, index ? &*index : nullptr,
                                       racine_distante, table_de(nom));
            if (!plan) {
                traiter_echec(std::string(*cle), intention, nom, plan.error());
                continue;
            }
            auto reponse =
                client.requete_ostrel(methode(*plan), chemin_requete(*plan), corps_requete(*plan));
            if (!reponse) {
                const auto& erreur = reponse.error();
                if (arrete_la_passe(erreur)) {
                    compacter();
                    ecrire_index();
                    return std::unexpected(ArretEnvoi{erreur, bilan});
                }
                if (erreur.genre == ErreurDistante::Genre::Reseau) {
                    reporter(*cle, erreur.texte);
                    break;
                }
                if (erreur_passagere(erreur))
                    reporter(*cle, erreur.texte);
                else
                    bloquer(*cle, erreur.texte);
                continue;
            }
            if (auto illisible = replier(*plan, nom, *reponse)) {
                bloquer(*cle, std::move(*illisible));
                continue;
            }
            retirer(*cle);
            ++bilan.envoyees;
        }
        compacter();
        ecrire_index();
        return bilan;
    }
};

}  // namespace

bool erreur_passagere(const ErreurDistante& erreur) {
    if (erreur.genre == ErreurDistante::Genre::Reseau)
        return true;
    if (erreur.genre != ErreurDistante::Genre::Serveur)
        return false;
    return erreur.statut >= 500 || erreur.code == "PARENT_INCONNU" ||
           erreur.code == "TOUJOURS_PRESENT" || erreur.code == "PAS_ENCORE_SYNCHRONISE";
}

std::optional<std::string> prochaine_cle(const std::vector<std::string>& dues, const TableDesPrises& prises) {
    for (const auto& cle : dues) {
        auto trouve = prises.find(cle);
        if (trouve == prises.end() || trouve->second < prises_maximum)
            return cle;
    }
    return std::nullopt;
}

std::expected<BilanEnvoi, ArretEnvoi> envoyer_intentions(Journal& journal, ClientEnvoi& client,
                                                         const std::filesystem::path& racine,
                                                         std::string_view racine_distante,
                                                         const VueServeur& vue) {
    Passe passe(journal, client, racine, racine_distante, vue);
    return passe.executer();
}

std::vector<Entree> avant_pour_fusion(const std::vector<Entree>& avant,
                                      const std::vector<Entree>& apres) {
    std::unordered_map<std::string_view, const Entree*> par_cle;
    for (const auto& entree : apres)
        par_cle.try_emplace(entree.cle, &entree);
    auto resultat = avant;
    for (auto& entree : resultat) {
        auto trouve = par_cle.find(entree.cle);
        if (trouve == par_cle.end() || !(*trouve->second == entree))
            continue;
        // A stamp that no recording gives: live stamps only grow from small numbers.
        constexpr auto hors_serie = std::numeric_limits<std::uint64_t>::max();
        entree.version = entree.version == hors_serie ? hors_serie - 1 : hors_serie;
    }
    return resultat;
}

std::string prefixe_distant(std::string_view racine_distante) {
    return normaliser_chemin_distant(racine_distante) + "/";
}

std::set<std::string> chemins_sous_prefixe(const std::vector<FolienServeur>& foliens,
                                           std::string_view prefixe) {
    std::set<std::string> chemins;
    for (const auto& folien : foliens) {
        auto chemin = normaliser_chemin_distant(folien.rulva_chemin);
        if (chemin.size() >= prefixe.size() && chemin.starts_with(prefixe))
            chemins.insert(chemin.substr(prefixe.size()));
    }
    return chemins;
}

std::expected<std::optional<bool>, std::string>
lire_arbre(ClientEnvoi& client, const std::filesystem::path& racine,
           std::string_view racine_distante, std::string_view folien,
           const std::vector<FolienServeur>& foliens) {
    // 1. The notebook's cloud path; 2. the first listed notebook that has it.
    std::string distante(racine_distante);
    while (!distante.empty() && distante.front() == '/')
        distante.erase(distante.begin());
    while (!distante.empty() && distante.back() == '/')
        distante.pop_back();
    auto cible = commun::normaliser_nfc(distante + "/" + std::string(folien));
    const FolienServeur* trouve = nullptr;
    for (const auto& candidat : foliens)
        if (normaliser_chemin_distant(candidat.rulva_chemin) == cible) {
            trouve = &candidat;
            break;
        }
    if (!trouve)
        return std::optional<bool>{};
    // 3. The whole tree, without any change cursor.
    auto corps = client.requete_ostrel("GET", "foliens/" + trouve->id + "/arbre", std::nullopt);
    if (!corps)
        return std::unexpected(corps.error().texte);
    auto arbre = lire_arbre_json(*corps);
    if (!arbre)
        return std::unexpected(client.reponse_illisible(arbre.error().message, *corps).texte);
    // 4.–8. The stored layout, the save, and the comparison.
    auto nouvel = ouvrir_index(std::move(*arbre), racine_distante);
    std::optional<std::map<std::string, std::uint32_t>> avant;
    if (auto ancien = charger_index(racine, folien, racine_distante))
        avant = chemins_connus(*ancien);
    if (auto ecrit = enregistrer_index(nouvel.arbre, racine, folien); !ecrit)
        return std::unexpected(ecrit.error().message);
    return std::optional<bool>{!avant || *avant != chemins_connus(nouvel)};
}

}  // namespace foliens::journal
