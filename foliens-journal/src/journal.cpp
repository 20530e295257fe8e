// The journal records, the journal file and the operations on a journal.

#include <foliens/commun/confine.hpp>
#include <foliens/commun/fichiers.hpp>
#include <foliens/commun/horloge.hpp>
#include <foliens/commun/ids.hpp>
#include <foliens/format/chemins.hpp>
#include <foliens/commun/json.hpp>
#include <foliens/commun/json_parcours.hpp>
#include <foliens/journal/journal.hpp>

#include <algorithm>
#include <cerrno>
#include <unordered_map>
#include <unordered_set>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

namespace foliens::journal {

namespace {

// Joins several lambdas into one callable for std::visit. The using line brings every operator()
// into one overload set; a variant alternative that no lambda accepts then fails to compile.
template <class... F>
struct Surcharges : F... {
    using F::operator()...;
};
template <class... F>
Surcharges(F...) -> Surcharges<F...>;

// Zero and negative clock readings give 0 before the cast, which would otherwise turn a negative
// into a huge number. Part seconds are dropped: 1999 ms gives 1.
std::uint64_t maintenant_s() {
    const std::int64_t ms = commun::maintenant_ms();
    return ms <= 0 ? 0 : static_cast<std::uint64_t>(ms) / 1000;
}

std::uint64_t plus_haute_version(const std::vector<Entree>& entrees) {
    std::uint64_t haute = 0;
    for (const auto& entree : entrees) haute = std::max(haute, entree.version);
    return haute;
}

// The counter matters as well as the entries: with 3 the highest stamp left and derniere_version
// at 7, the next is 8. A stamp freed by a removed entry is thus not given out again, and
// fusionner_journal depends on that to tell a renewed entry from an old one.
std::uint64_t nouvelle_version(Journal& journal) {
    const std::uint64_t version = std::max(plus_haute_version(journal.entrees), journal.derniere_version) + 1;
    journal.derniere_version = version;
    return version;
}

// Returns the first entry when a key occurs twice. The pointer holds only until the entry list is
// next changed.
Entree* entree_de(Journal& journal, std::string_view cle) {
    for (auto& entree : journal.entrees)
        if (entree.cle == cle) return &entree;
    return nullptr;
}

const Entree* entree_de(const std::vector<Entree>& entrees, std::string_view cle) {
    for (const auto& entree : entrees)
        if (entree.cle == cle) return &entree;
    return nullptr;
}

// --- The file's JSON form -------------------------------------------------


}  // namespace

// The records of the file. Members are written in this order; on reading they
// may come in any order, and members not named here are skipped.

constexpr auto decrire_json(const IntentionPage*) {
    using namespace commun;
    return enregistrement("IntentionPage", membre("chemin", &IntentionPage::chemin, Absent::Erreur));
}

constexpr auto decrire_json(const IntentionPiece*) {
    using namespace commun;
    return enregistrement("IntentionPiece", membre("chemin", &IntentionPiece::chemin, Absent::Erreur),
                          membre("note", &IntentionPiece::note, Absent::Erreur),
                          membre_converti("id", &IntentionPiece::id, &commun::uuid_json, Absent::Erreur));
}

constexpr auto decrire_json(const IntentionSuppressionPage*) {
    using namespace commun;
    return enregistrement("IntentionSuppressionPage",
                          membre_converti("id", &IntentionSuppressionPage::id, &commun::uuid_json, Absent::Erreur),
                          membre("chemin", &IntentionSuppressionPage::chemin, Absent::Erreur));
}

constexpr auto decrire_json(const IntentionFolien*) {
    using namespace commun;
    return enregistrement("IntentionFolien", membre("chemin", &IntentionFolien::chemin, Absent::Erreur),
                          membre_converti("id", &IntentionFolien::id, &commun::uuid_json, Absent::Erreur));
}

constexpr auto decrire_json(const IntentionGroupe*) {
    using namespace commun;
    return enregistrement("IntentionGroupe", membre("chemin", &IntentionGroupe::chemin, Absent::Erreur),
                          membre_converti("id", &IntentionGroupe::id, &commun::uuid_json, Absent::Erreur));
}

constexpr auto decrire_json(const IntentionSection*) {
    using namespace commun;
    return enregistrement("IntentionSection", membre("chemin", &IntentionSection::chemin, Absent::Erreur),
                          membre_converti("id", &IntentionSection::id, &commun::uuid_json, Absent::Erreur));
}

constexpr auto decrire_json(const IntentionSuppressionDossier*) {
    using namespace commun;
    return enregistrement("IntentionSuppressionDossier",
                          membre("objet", &IntentionSuppressionDossier::objet, Absent::Erreur),
                          membre_converti("id", &IntentionSuppressionDossier::id, &commun::uuid_json, Absent::Erreur),
                          membre("chemin", &IntentionSuppressionDossier::chemin, Absent::Erreur));
}

// The tags must follow the order of the variant's alternatives, because genre_intention looks them
// up by the variant's index. They are also what the file stores, so renaming one makes existing
// journals unreadable.
constexpr auto decrire_json(const Intention*) {
    return commun::union_etiquetee("Intention", "genre", "page", "piece", "suppression_page", "folien", "groupe",
                                   "section", "suppression_dossier");
}

// An entry without a version is still accepted; charger_journal then derives the counter from the
// stamps it did read. The retry fields have no such latitude.
constexpr auto decrire_json(const Entree*) {
    using namespace commun;
    return enregistrement("Entree", membre("cle", &Entree::cle, Absent::Erreur),
                          membre("intention", &Entree::intention, Absent::Erreur),
                          membre("essais", &Entree::essais, Absent::Erreur),
                          membre("prochain", &Entree::prochain, Absent::Erreur),
                          membre("erreur", &Entree::erreur, Absent::Aucun),  // written null when none
                          membre("bloquee", &Entree::bloquee, Absent::Erreur),
                          membre("version", &Entree::version, Absent::Defaut));
}

namespace {

// The announcement state as written: each blocked entry as a two-text array.
struct EtatAnnoncesEcrit {
    std::uint64_t en_attente = 0;
    // Each inner list holds the path, then the error text, in that order.
    std::vector<std::vector<std::string>> bloquees;
};

constexpr auto decrire_json(const EtatAnnoncesEcrit*) {
    using namespace commun;
    return enregistrement("EtatAnnonces", membre("en_attente", &EtatAnnoncesEcrit::en_attente, Absent::Erreur),
                          membre("bloquees", &EtatAnnoncesEcrit::bloquees, Absent::Erreur));
}

// What the record reader lets through and the journal file refuses: a name
// given twice in any object of the file, unknown members and their contents
// included, and an entry written as anything but an object.
class Verification final : public commun::ParcoursJson {
public:
    std::optional<std::string> refus;

    // One open frame that is not an object means the value sits directly in the outer array, which
    // is where entries are. Deeper values pass, whatever their kind.
    bool valeur(const Cadres& cadres, bool objet) override {
        if (cadres.size() == 1 && !cadres.back().objet && !objet) return refuser("entrée : objet attendu");
        return true;
    }
    // refuser runs only for a repeated name, thanks to the short circuit.
    bool nom(const Cadres&, const std::string& nom, bool nouveau) override {
        return nouveau || refuser("membre en double : " + nom);
    }
    void illisible() override { refuser("JSON illisible"); }

private:
    // Returns false in every case so that callers can return its result directly. The first reason
    // is kept, as later ones may merely follow from it.
    bool refuser(std::string raison) {
        if (!refus) refus = std::move(raison);
        return false;
    }
};

// Renames an unreadable journal file out of the way ("journal.illisible.json",
// then numbered names).
std::expected<void, std::string> mettre_a_l_ecart(const std::filesystem::path& chemin) {
    auto mis = commun::mettre_a_l_ecart(chemin, "journal");
    if (!mis) return std::unexpected(format::texte_erreur_systeme({mis.error().numero, std::system_category()}));
    return {};
}

}  // namespace

std::string_view genre_intention(const Intention& intention) noexcept {
    return commun::description_json<Intention>.variantes[intention.index()];
}

// Works because every intention type has a chemin field. The reference points into the argument,
// so do not call this on a temporary and keep the result.
const std::string& chemin_intention(const Intention& intention) noexcept {
    return std::visit([](const auto& i) -> const std::string& { return i.chemin; }, intention);
}

// The key decides which intentions replace one another. Creations and updates are keyed by path,
// deletions by id, so noting the same page twice leaves one entry. A page and its deletion have
// different keys, which is why noter_intention has to cancel the former itself.
std::string cle_intention(const Intention& intention) {
    return std::visit(Surcharges{
                          [](const IntentionPage& i) { return "page:" + i.chemin; },
                          [](const IntentionPiece& i) { return "piece:" + i.chemin; },
                          [](const IntentionSuppressionPage& i) { return "suppression:" + i.id; },
                          [](const IntentionFolien& i) { return "folien:" + i.chemin; },
                          [](const IntentionGroupe& i) { return "groupe:" + i.chemin; },
                          [](const IntentionSection& i) { return "section:" + i.chemin; },
                          [](const IntentionSuppressionDossier& i) { return "suppression:" + i.id; },
                      },
                      intention);
}

std::string ecrire_entrees(const std::vector<Entree>& entrees) { return commun::ecrire_json(entrees); }

// The text is walked twice: first to build the records, then to catch what that reader tolerates.
// Both must succeed before any entry is returned, so a partly good file yields nothing.
std::expected<std::vector<Entree>, std::string> lire_entrees(std::string_view texte) {
    auto entrees = commun::lire_json<std::vector<Entree>>(texte);
    if (!entrees) return std::unexpected(afficher(entrees.error()));
    Verification verification;
    if (!commun::parcourir_json(texte, verification))
        return std::unexpected(verification.refus.value_or("JSON illisible"));
    return std::move(*entrees);
}

std::filesystem::path chemin_journal(const std::filesystem::path& racine) {
    return racine / ".foliens" / "journal.json";
}

// The inverse of chemin_journal: it strips the file name, then ".foliens". It holds only for a
// journal whose path has that shape.
std::filesystem::path racine_du_journal(const Journal& journal) {
    return journal.chemin.parent_path().parent_path();
}

Journal charger_journal(const std::filesystem::path& racine) {
    Journal journal;
    journal.chemin = chemin_journal(racine);
    // NB: a regular file only (a FIFO would hold the caller for ever, a device
    // would be read without end): anything else is unreadable, and set aside.
    auto contenu = commun::lire_fichier_ordinaire(journal.chemin, 1ull << 30);
    if (!contenu) {
        const int numero = contenu.error().numero;
        // No file yet is the normal first run: the journal starts empty and nothing is set aside.
        // Any other read error goes on to the rename below.
        if (numero == ENOENT || numero == ENOTDIR) return journal;
    } else if (auto entrees = lire_entrees(*contenu)) {
        journal.entrees = std::move(*entrees);
        // The counter is not stored in the file, so it restarts from the highest stamp read.
        journal.derniere_version = plus_haute_version(journal.entrees);
        return journal;
    }
    // Unreadable: keep its entries out of harm's way before anything is saved.
    if (auto ecarte = mettre_a_l_ecart(journal.chemin); !ecarte)
        journal.fichier_protege = "journal illisible non mis de c\xC3\xB4t\xC3\xA9 : " + ecarte.error();
    // The journal comes back empty here. If the rename failed, fichier_protege is set and makes
    // enregistrer_journal try again before it writes over the old file.
    return journal;
}

std::expected<void, std::string> enregistrer_journal(Journal& journal) {
    if (journal.fichier_protege) {
        struct stat etat {};
        // lstat does not follow links, so a dangling link at that path still counts as present and
        // is moved away.
        if (::lstat(journal.chemin.c_str(), &etat) == 0) {
            // While the old file cannot be moved, saving fails with the message recorded at load
            // time and leaves that file as it is.
            if (auto ecarte = mettre_a_l_ecart(journal.chemin); !ecarte) return std::unexpected(*journal.fichier_protege);
        }
        journal.fichier_protege.reset();
    }
    // The folder has to exist before the write, as the first save may come before ".foliens" does.
    if (auto cree = commun::creer_dossiers(journal.chemin.parent_path()); !cree)
        return std::unexpected(format::texte_erreur_systeme({cree.error().numero, std::system_category()}));
    auto ecrit = commun::ecrire_atomiquement(journal.chemin, ecrire_entrees(journal.entrees));
    if (!ecrit) return std::unexpected(format::texte_erreur_systeme({ecrit.error().numero, std::system_category()}));
    return {};
}

// Adds an intention or renews the entry with the same key. A deletion first drops the pending work
// it makes pointless: deleting the page at "A/p" removes "page:A/p", so the page is not sent just
// before it goes.
void noter_intention(Journal& journal, Intention intention) {
    if (const auto* page = std::get_if<IntentionSuppressionPage>(&intention)) {
        const std::string cle = "page:" + page->chemin;
        std::erase_if(journal.entrees, [&](const Entree& e) { return e.cle == cle; });
    } else if (const auto* dossier = std::get_if<IntentionSuppressionDossier>(&intention)) {
        // The folder may be waiting as either a section or a group, so both keys are cancelled
        // without looking at the kind.
        const std::string section = "section:" + dossier->chemin;
        const std::string groupe = "groupe:" + dossier->chemin;
        std::erase_if(journal.entrees, [&](const Entree& e) { return e.cle == section || e.cle == groupe; });
    }
    const std::uint64_t version = nouvelle_version(journal);
    std::string cle = cle_intention(intention);
    if (Entree* entree = entree_de(journal, cle)) {
        // A renewed entry keeps its place in the queue but loses its retry history and its blocked
        // state, so it is due at once. The new stamp tells a pass already under way that its copy
        // is out of date.
        entree->intention = std::move(intention);
        entree->essais = 0;
        entree->prochain = 0;
        entree->erreur.reset();
        entree->bloquee = false;
        entree->version = version;
        return;
    }
    journal.entrees.push_back({std::move(cle), std::move(intention), 0, 0, std::nullopt, false, version});
}

// Gives the order and stamps of repeated noter_intention calls without searching the whole list
// for each intention. Cancelled entries are only marked during the loop and removed at the end,
// because the map holds indices that an erase would shift.
void noter_intentions(Journal& journal, std::vector<Intention> intentions) {
    // The first entry of each key; with a key held twice (a file written
    // elsewhere) the one-by-one rule keeps its exact meaning.
    std::unordered_map<std::string, std::size_t> position;
    position.reserve(journal.entrees.size() + intentions.size());
    for (std::size_t i = 0; i < journal.entrees.size(); ++i) {
        // A repeated key cannot be held in a map of single positions, so the whole batch takes the
        // slower route. Nothing has been changed at this point.
        if (!position.try_emplace(journal.entrees[i].cle, i).second) {
            for (auto& intention : intentions) noter_intention(journal, std::move(intention));
            return;
        }
    }
    std::vector<bool> annulee(journal.entrees.size(), false);
    const auto annuler = [&](const std::string& cle) {
        const auto trouve = position.find(cle);
        if (trouve == position.end()) return;
        annulee[trouve->second] = true;
        // Forgetting the key as well makes a later intention with that key start a new entry at
        // the end, just as it would after a real removal.
        position.erase(trouve);
    };
    // The highest stamp is searched for once, then counted up: from 7, three intentions get 8, 9
    // and 10.
    std::uint64_t version = std::max(plus_haute_version(journal.entrees), journal.derniere_version);
    for (auto& intention : intentions) {
        if (const auto* page = std::get_if<IntentionSuppressionPage>(&intention)) {
            annuler("page:" + page->chemin);
        } else if (const auto* dossier = std::get_if<IntentionSuppressionDossier>(&intention)) {
            annuler("section:" + dossier->chemin);
            annuler("groupe:" + dossier->chemin);
        }
        ++version;
        std::string cle = cle_intention(intention);
        if (const auto trouve = position.find(cle); trouve != position.end()) {
            Entree& entree = journal.entrees[trouve->second];
            entree.intention = std::move(intention);
            entree.essais = 0;
            entree.prochain = 0;
            entree.erreur.reset();
            entree.bloquee = false;
            entree.version = version;
            continue;
        }
        // The current size is the index the new entry is about to take, so this must precede the
        // push. The flag added next keeps annulee the same length as the entry list.
        position.emplace(cle, journal.entrees.size());
        annulee.push_back(false);
        journal.entrees.push_back({std::move(cle), std::move(intention), 0, 0, std::nullopt, false, version});
    }
    journal.derniere_version = version;
    if (std::find(annulee.begin(), annulee.end(), true) == annulee.end()) return;
    // Closes the gaps in one pass and keeps the order: with b cancelled in a, b, c, a stays, c
    // moves to index 1 and the list shrinks to two. The test on garde avoids moving an entry onto
    // itself.
    std::size_t garde = 0;
    for (std::size_t i = 0; i < journal.entrees.size(); ++i)
        if (!annulee[i]) {
            if (garde != i) journal.entrees[garde] = std::move(journal.entrees[i]);
            ++garde;
        }
    journal.entrees.resize(garde);
}

// Puts intentions ahead of the entry keyed ancre, in the order given: A and B before D give A, B,
// D. If the anchor is absent, new ones go to the end. The result counts entries inserted or moved,
// not those already in place.
std::uint64_t inserer_avant(Journal& journal, std::string_view ancre, std::vector<Intention> intentions) {
    std::uint64_t nombre = 0;
    for (auto& intention : intentions) {
        const auto position_de = [&](std::string_view cle) {
            const auto trouve = std::find_if(journal.entrees.begin(), journal.entrees.end(),
                                             [&](const Entree& e) { return e.cle == cle; });
            return static_cast<std::size_t>(trouve - journal.entrees.begin());
        };
        // Searched for again on each turn, because the previous insertion pushed the anchor along.
        const std::size_t j = position_de(ancre);
        std::string cle = cle_intention(intention);
        const std::size_t i = position_de(cle);
        if (i < journal.entrees.size()) {
            // Already ahead of the anchor, or the anchor itself: the entry stays as it is, and the
            // intention passed in is not used.
            if (i <= j) continue;
            Entree deplacee = std::move(journal.entrees[i]);
            journal.entrees.erase(journal.entrees.begin() + static_cast<std::ptrdiff_t>(i));
            // The moved entry is due at once but keeps its stored intention, attempt count, error
            // and stamp. As it came from behind the anchor, erasing it left j valid.
            deplacee.prochain = 0;
            journal.entrees.insert(journal.entrees.begin() + static_cast<std::ptrdiff_t>(j), std::move(deplacee));
        } else {
            const std::uint64_t version = nouvelle_version(journal);
            journal.entrees.insert(journal.entrees.begin() + static_cast<std::ptrdiff_t>(j),
                                   Entree{std::move(cle), std::move(intention), 0, 0, std::nullopt, false, version});
        }
        ++nombre;
    }
    return nombre;
}

// Waits in seconds, by attempts already counted: 1 gives 5, 2 gives 15, 3 gives 60, 4 gives 300,
// and 5 or more give 900. The bound in the test must match the table's length.
std::uint64_t delai_report(std::uint32_t essais) noexcept {
    static constexpr std::uint64_t delais[] = {5, 5, 15, 60, 300};
    return essais <= 4 ? delais[essais] : 900;
}

// The count goes up before the delay is looked up, so a first failure waits 5 seconds. The stamp
// is left alone: it marks a renewed intention, not a retry. An unknown key is ignored.
void reporter_entree(Journal& journal, std::string_view cle, std::string message) {
    Entree* entree = entree_de(journal, cle);
    if (!entree) return;
    entree->essais += 1;
    entree->prochain = maintenant_s() + delai_report(entree->essais);
    entree->erreur = std::move(message);
}

// A blocked entry no longer appears in cles_dues, whatever its due time, until noter_intention
// renews it.
void bloquer_entree(Journal& journal, std::string_view cle, std::string message) {
    Entree* entree = entree_de(journal, cle);
    if (!entree) return;
    entree->bloquee = true;
    entree->erreur = std::move(message);
}

// Removes every entry with the key, whereas the functions above act on the first.
void retirer_entree(Journal& journal, std::string_view cle) {
    std::erase_if(journal.entrees, [&](const Entree& e) { return e.cle == cle; });
}

// Returns copies of the keys in journal order, so the caller can alter the journal while going
// through them. The clock is read once, which holds all entries to the same instant.
std::vector<std::string> cles_dues(const Journal& journal) {
    const std::uint64_t maintenant = maintenant_s();
    std::vector<std::string> cles;
    for (const auto& entree : journal.entrees)
        if (!entree.bloquee && entree.prochain <= maintenant) cles.push_back(entree.cle);
    return cles;
}

// Entries still waiting for their next attempt count too, so this can exceed the number of keys in
// cles_dues.
std::uint64_t compter_en_attente(const Journal& journal) {
    return static_cast<std::uint64_t>(
        std::count_if(journal.entrees.begin(), journal.entrees.end(), [](const Entree& e) { return !e.bloquee; }));
}

std::vector<std::pair<std::string, std::string>> lister_bloquees(const Journal& journal) {
    std::vector<std::pair<std::string, std::string>> bloquees;
    for (const auto& entree : journal.entrees)
        if (entree.bloquee) bloquees.emplace_back(chemin_intention(entree.intention), entree.erreur.value_or(""));
    return bloquees;
}

// The pointer leads into the journal and must not be used after the entries change; null means the
// key is unknown.
const Intention* intention_par_cle(const Journal& journal, std::string_view cle) {
    const Entree* entree = entree_de(journal.entrees, cle);
    return entree ? &entree->intention : nullptr;
}

// Merges a pass's outcome into a journal that may have changed meanwhile. Say the pass began with
// "page:a" at stamp 3 and finished it: a live entry still at 3 is dropped, but one renewed to 5
// stays, since that change has not been sent. An entry removed from the live journal during the
// pass does not come back.
void fusionner_journal(Journal& vivant, const std::vector<Entree>& avant, const std::vector<Entree>& apres) {
    // Keys of the copy the pass started from, each with every stamp it held
    // there, and the first entry of each key in the pass's outcome.
    std::unordered_multimap<std::string_view, std::uint64_t> versions_avant;
    // The maps hold views of the keys in avant and apres, so neither list may change during the
    // merge. A multimap is needed because a key may occur twice with different stamps.
    versions_avant.reserve(avant.size());
    for (const auto& a : avant) versions_avant.emplace(a.cle, a.version);
    std::unordered_map<std::string_view, const Entree*> premiere_apres;
    premiere_apres.reserve(apres.size());
    for (const auto& e : apres) premiere_apres.try_emplace(e.cle, &e);
    const auto intacte = [&](const Entree& entree) {
        const auto [debut, fin] = versions_avant.equal_range(entree.cle);
        return std::any_of(debut, fin, [&](const auto& paire) { return paire.second == entree.version; });
    };

    std::vector<Entree> fusion;
    fusion.reserve(vivant.entrees.size());
    for (auto& entree : vivant.entrees) {
        // Noted or renewed since the copy was taken: the live entry wins, whatever the pass did
        // with that key.
        if (!intacte(entree)) {
            fusion.push_back(std::move(entree));
            continue;
        }
        // Unchanged since the copy, so the pass's version replaces it, with its new attempt count
        // or error. If the pass removed the key, nothing is kept.
        if (const auto trouve = premiere_apres.find(entree.cle); trouve != premiere_apres.end())
            fusion.push_back(*trouve->second);
    }

    // Entries the pass added land at their index in its outcome (or at the
    // end): taken in ascending index, each insertion leaves the places of
    // the earlier ones alone, so one sweep builds the same order.
    std::unordered_set<std::string_view> cles_vivantes;
    // These views point into the strings of fusion, which must stay put until the last lookup
    // below.
    cles_vivantes.reserve(fusion.size());
    for (const auto& entree : fusion) cles_vivantes.insert(entree.cle);
    std::vector<std::pair<std::size_t, const Entree*>> ajoutees;
    for (std::size_t k = 0; k < apres.size(); ++k) {
        const Entree& ajoutee = apres[k];
        // A key known at the start is no addition, even if the live journal has since lost it; one
        // noted live in the meantime takes precedence over the pass's.
        if (versions_avant.contains(ajoutee.cle) || cles_vivantes.contains(ajoutee.cle)) continue;
        // A key the pass added twice: only its first entry is new to the live journal.
        if (premiere_apres.at(ajoutee.cle) != &ajoutee) continue;
        ajoutees.emplace_back(k, &ajoutee);
    }
    if (ajoutees.empty()) {
        vivant.entrees = std::move(fusion);
    } else {
        std::vector<Entree> ordonnee;
        ordonnee.reserve(fusion.size() + ajoutees.size());
        std::size_t suivante = 0;
        // With a, b, c kept and x added at index 1, the result is a, x, b, c; at index 5, x ends
        // up last because the kept entries run out first.
        for (const auto& [position, ajoutee] : ajoutees) {
            while (ordonnee.size() < position && suivante < fusion.size()) ordonnee.push_back(std::move(fusion[suivante++]));
            ordonnee.push_back(*ajoutee);
        }
        while (suivante < fusion.size()) ordonnee.push_back(std::move(fusion[suivante++]));
        vivant.entrees = std::move(ordonnee);
    }
    // The outcome's stamps count even for entries that were not kept, so a number the pass gave
    // out is not issued again.
    vivant.derniere_version = std::max({vivant.derniere_version, plus_haute_version(apres),
                                        plus_haute_version(vivant.entrees)});
}

EtatAnnonces etat_annonces(const Journal& journal) { return {compter_en_attente(journal), lister_bloquees(journal)}; }

// The pairs become two-element lists here, path first, because that is the shape the written form
// describes.
std::string json_etat_annonces(const EtatAnnonces& etat) {
    EtatAnnoncesEcrit ecrit{etat.en_attente, {}};
    ecrit.bloquees.reserve(etat.bloquees.size());
    for (const auto& [chemin, erreur] : etat.bloquees) ecrit.bloquees.push_back({chemin, erreur});
    return commun::ecrire_json(ecrit);
}

}  // namespace foliens::journal
