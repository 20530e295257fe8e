#include <foliens/journal/envoi.hpp>

#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <foliens/commun/confine.hpp>
#include <foliens/commun/horloge.hpp>

#include <foliens/commun/ids.hpp>
#include <foliens/commun/texte.hpp>
#include <foliens/format/chemins.hpp>
#include <foliens/journal/envoi_plan.hpp>

namespace foliens::journal {

namespace {

constexpr std::uint32_t prises_maximum = 8;

bool est_dossier(const std::filesystem::path& racine, std::string_view relatif) {
    return format::nature_sous_racine(racine, relatif) == commun::Nature::Dossier;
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

// The page file as it stands, none when it is not a plain file beneath the root.
std::optional<commun::IdentiteFichier> etat_page(const std::filesystem::path& racine, const std::string& chemin) {
    auto base = commun::ouvrir_racine(racine);
    if (!base)
        return std::nullopt;
    return commun::identite_fichier(*base, std::filesystem::path(chemin));
}

// A write less than this old may be followed by another within the same
// timestamp tick, which its size and times would not show (a tick is a few
// milliseconds on Linux file systems, two seconds on FAT).
constexpr std::int64_t recent_ns = 3'000'000'000;

// Whether a file last written at `etat`, looked at now, will show any later
// write by a change of its size or time.
bool assez_ancien(const commun::IdentiteFichier& etat) {
    const auto maintenant = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
    return std::max(etat.modifie_ns, etat.change_ns) < maintenant - recent_ns;
}

// The work of one page entry made ahead: its plan, the request's path and body,
// and the page file's state taken just before it was read.
struct Preparation {
    std::string cle;
    Intention intention;
    const IndexFolien* index = nullptr;
    std::uint64_t generation = 0;  // the indexes' state it was made under
    std::expected<PlanEnvoi, EchecPlan> plan = std::unexpected(EchecPlan{});
    std::string chemin;
    std::optional<nlohmann::json> corps;
    std::optional<commun::IdentiteFichier> page;
};

// The plan, then the request's path and body.
void preparer(Preparation& travail, const std::filesystem::path& racine, std::string_view racine_distante) {
    travail.plan = preparer_envoi(travail.intention, racine, travail.index, racine_distante);
    if (travail.plan) {
        travail.chemin = chemin_requete(*travail.plan);
        travail.corps = corps_requete(*travail.plan);
    }
}

// One helper thread per pass that prepares the next page entry while the
// request before it waits on the network. It only reads: the page files and
// an index that nothing changes until the request returns. A task the helper
// has not begun when the request returns is taken back, so a busy machine
// never makes the pass wait on it.
class Avance {
public:
    Avance(const std::filesystem::path& racine, std::string_view racine_distante)
        : racine_(racine), racine_distante_(racine_distante) {}
    Avance(const Avance&) = delete;
    Avance& operator=(const Avance&) = delete;
    ~Avance() {
        {
            std::lock_guard garde(verrou_);
            arret_ = true;
        }
        signal_.notify_all();
        if (fil_.joinable())
            fil_.join();
    }

    // Hands one entry to the helper (started at the first one).
    void lancer(Preparation travail) {
        if (!fil_.joinable()) {
            try {
                fil_ = std::thread([this] { boucler(); });
            } catch (const std::system_error&) {
                return;  // no thread to spare: every entry is prepared at its turn
            }
        }
        {
            std::lock_guard garde(verrou_);
            travail_ = std::move(travail);
            etat_ = Etat::Posee;
        }
        signal_.notify_all();
    }

    // Once the request has returned: the finished work, none when there was
    // none or the helper had not begun it.
    std::optional<Preparation> recueillir() {
        std::unique_lock garde(verrou_);
        if (etat_ != Etat::EnCours && etat_ != Etat::Faite) {
            etat_ = Etat::Vide;
            return std::nullopt;
        }
        signal_.wait(garde, [&] { return etat_ == Etat::Faite; });
        etat_ = Etat::Vide;
        return std::move(travail_);
    }

private:
    enum class Etat { Vide, Posee, EnCours, Faite };

    void boucler() {
        std::unique_lock garde(verrou_);
        for (;;) {
            signal_.wait(garde, [&] { return arret_ || etat_ == Etat::Posee; });
            if (arret_)
                return;
            etat_ = Etat::EnCours;
            garde.unlock();
            // The main thread leaves `travail_` alone until it is Faite.
            try {
                travail_.page = etat_page(racine_, chemin_intention(travail_.intention));
                if (travail_.page && !assez_ancien(*travail_.page))
                    travail_.page.reset();
                preparer(travail_, racine_, racine_distante_);
            } catch (...) {
                travail_.plan = std::unexpected(EchecPlan{});  // made again at its turn
            }
            garde.lock();
            etat_ = Etat::Faite;
            signal_.notify_all();
        }
    }

    const std::filesystem::path& racine_;
    std::string_view racine_distante_;
    std::mutex verrou_;
    std::condition_variable signal_;
    Etat etat_ = Etat::Vide;
    bool arret_ = false;
    Preparation travail_;
    std::thread fil_;
};

struct Passe {
    Passe(Journal& j, ClientEnvoi& c, const std::filesystem::path& r, std::string_view d,
          const VueServeur& v)
        : journal(j), client(c), racine(r), racine_distante(d), vue(v) {}

    Journal& journal;
    ClientEnvoi& client;
    const std::filesystem::path& racine;
    std::string_view racine_distante;
    const VueServeur& vue;

    BilanEnvoi bilan;
    std::map<std::string, std::optional<IndexFolien>> cache;
    std::set<std::string> fiables = vue.foliens_lus;  // NFC names whose index is written
    std::map<std::string, std::uint32_t> prises;
    // Sent entries wait here and leave the journal in one sweep (before an
    // insertion and at the end), so that each send costs the same whatever
    // the journal's length. Only used while every key is held once.
    std::unordered_set<std::string> retirees;
    bool cles_uniques = [&] {
        std::unordered_set<std::string_view> vues;
        vues.reserve(journal.entrees.size());
        for (const auto& e : journal.entrees)
            if (!vues.insert(e.cle).second) return false;
        return true;
    }();
    std::size_t indice = 0;  // where the last key was found
    std::size_t debut = 0;   // every entry before it is among `retirees`
    std::uint64_t generation = 0;  // counts the changes of the cached indexes
    // Declared last, so that its thread is joined before the state it reads goes.
    Avance avance{racine, racine_distante};

    // Whether the entry can be taken as due now, as `prochaine` takes them.
    bool due(const Entree& entree, std::uint64_t maintenant) const {
        if (entree.bloquee || entree.prochain > maintenant || retirees.contains(entree.cle))
            return false;
        auto trouve = prises.find(entree.cle);
        return trouve == prises.end() || trouve->second < prises_maximum;
    }

    // The first due entry whose key still has turns, in journal order.
    std::optional<std::string> prochaine() {
        if (!cles_uniques)
            return prochaine_cle(cles_dues(journal), prises);
        const std::int64_t ms = commun::maintenant_ms();
        const std::uint64_t maintenant = ms <= 0 ? 0 : static_cast<std::uint64_t>(ms) / 1000;
        while (debut < journal.entrees.size() && retirees.contains(journal.entrees[debut].cle)) ++debut;
        for (std::size_t i = debut; i < journal.entrees.size(); ++i) {
            if (due(journal.entrees[i], maintenant)) {
                indice = i;
                return journal.entrees[i].cle;
            }
        }
        return std::nullopt;
    }

    // While the request of the entry at `indice` is in flight, the helper
    // prepares the page entry that should come next. Not after a notebook,
    // group or section, whose reply changes the index the next plan reads;
    // the look ahead stops after a few entries that are not due.
    void preparer_la_suivante(const PlanEnvoi& en_vol) {
        if (!cles_uniques || std::holds_alternative<CorpsFolien>(en_vol.genre) ||
            std::holds_alternative<CorpsGroupe>(en_vol.genre) || std::holds_alternative<CorpsSection>(en_vol.genre))
            return;
        const std::int64_t ms = commun::maintenant_ms();
        const std::uint64_t maintenant = ms <= 0 ? 0 : static_cast<std::uint64_t>(ms) / 1000;
        const std::string& courante = journal.entrees[indice].cle;
        const std::size_t fin = std::min(journal.entrees.size(), indice + 1 + 16);
        for (std::size_t i = indice + 1; i < fin; ++i) {
            const Entree& entree = journal.entrees[i];
            if (entree.cle == courante || !due(entree, maintenant))
                continue;
            const auto* page = std::get_if<IntentionPage>(&entree.intention);
            if (!page)
                return;
            auto trouve = cache.find(premier_segment(page->chemin));
            if (trouve == cache.end() || !trouve->second)
                return;
            Preparation travail;
            travail.cle = entree.cle;
            travail.intention = entree.intention;
            travail.index = &*trouve->second;
            travail.generation = generation;
            avance.lancer(std::move(travail));
            return;
        }
    }

    // Whether the work made ahead is what the entry's turn would make now:
    // the same key, intention and index, a plan that read no page but its
    // own, and that page unchanged since.
    bool encore_valable(const Preparation& travail, const std::string& cle, const Entree& entree,
                        const std::optional<IndexFolien>& index) const {
        if (travail.cle != cle || travail.generation != generation || !index || travail.index != &*index ||
            !travail.plan || !travail.page || !(travail.intention == entree.intention))
            return false;
        const auto* corps = std::get_if<CorpsPage>(&travail.plan->genre);
        if (!corps || corps->parent_id)
            return false;
        auto maintenant = etat_page(racine, chemin_intention(entree.intention));
        return maintenant && *maintenant == *travail.page;
    }

    // The entry of a key: where it was last found, else by a search.
    Entree* entree_de(const std::string& cle) {
        if (cles_uniques && indice < journal.entrees.size() && journal.entrees[indice].cle == cle)
            return &journal.entrees[indice];
        for (auto& entree : journal.entrees)
            if (entree.cle == cle) return &entree;
        return nullptr;
    }

    void retirer(const std::string& cle) {
        if (cles_uniques)
            retirees.insert(cle);
        else
            retirer_entree(journal, cle);
    }

    void compacter() {
        if (retirees.empty()) return;
        std::erase_if(journal.entrees, [&](const Entree& e) { return retirees.contains(e.cle); });
        retirees.clear();
        debut = 0;
    }

    std::optional<IndexFolien>& index_de(const std::string& nom) {
        auto trouve = cache.find(nom);
        if (trouve == cache.end())
            trouve = cache.emplace(nom, charger_index(racine, nom, racine_distante)).first;
        return trouve->second;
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
                est_dossier(racine, nom) &&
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
            if (fiables.contains(commun::normaliser_nfc(nom)) && est_dossier(racine, echec.dossier) &&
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
        if (std::holds_alternative<CorpsPage>(plan.genre)) {
            if (auto lu = lire_page_serveur(corps); !lu)
                return illisible(lu.error());
        } else if (std::holds_alternative<CorpsPiece>(plan.genre)) {
            if (auto lu = lire_piece_serveur(corps); !lu)
                return illisible(lu.error());
        } else if (std::holds_alternative<Suppression>(plan.genre)) {
            if (auto lu = lire_supprime(corps); !lu)
                return illisible(lu.error());
        } else if (std::holds_alternative<CorpsFolien>(plan.genre)) {
            auto lu = lire_folien_serveur(corps);
            if (!lu)
                return illisible(lu.error());
            Arbre arbre;
            arbre.folien = std::move(*lu);
            cache[nom] = ouvrir_index(std::move(arbre), racine_distante);
            ++generation;
            fiables.insert(commun::normaliser_nfc(nom));
        } else if (std::holds_alternative<CorpsGroupe>(plan.genre)) {
            auto lu = lire_groupe_serveur(corps);
            if (!lu)
                return illisible(lu.error());
            ++generation;
            if (auto& index = index_de(nom)) {
                std::erase_if(index->arbre.groupes, [&](const auto& g) { return g.id == lu->id; });
                index->arbre.groupes.push_back(std::move(*lu));
            }
        } else {
            auto lu = lire_section_serveur(corps);
            if (!lu)
                return illisible(lu.error());
            ++generation;
            if (auto& index = index_de(nom)) {
                std::erase_if(index->arbre.sections, [&](const auto& s) { return s.id == lu->id; });
                index->arbre.sections.push_back(std::move(*lu));
            }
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
        std::optional<Preparation> pret;  // the next page's work, made during the last request
        for (;;) {
            auto cle = prochaine();
            if (!cle)
                break;
            ++prises[*cle];
            const Entree* trouvee = entree_de(*cle);
            if (!trouvee) {
                pret.reset();
                continue;
            }
            auto nom = premier_segment(chemin_intention(trouvee->intention));
            auto& index = index_de(nom);
            Preparation travail;
            if (pret && encore_valable(*pret, *cle, *trouvee, index)) {
                travail = std::move(*pret);
            } else {
                travail.intention = trouvee->intention;
                travail.index = index ? &*index : nullptr;
                preparer(travail, racine, racine_distante);
            }
            pret.reset();
            const Intention& intention = travail.intention;
            auto& plan = travail.plan;
            if (!plan) {
                traiter_echec(*cle, intention, nom, plan.error());
                continue;
            }
            preparer_la_suivante(*plan);
            auto reponse = client.requete_ostrel(methode(*plan), travail.chemin, travail.corps);
            // Nothing below runs beside the helper.
            pret = avance.recueillir();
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

std::optional<std::string> prochaine_cle(const std::vector<std::string>& dues,
                                         const std::map<std::string, std::uint32_t>& prises) {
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
