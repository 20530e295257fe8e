// The journal of the current notebook root, read afresh from its file under
// the journal lock by each routine.

#include <foliens/app/notes_journal.hpp>

#include <algorithm>

#include <foliens/app/racine.hpp>
#include <foliens/commun/essayer.hpp>
#include <foliens/commun/fichiers.hpp>
#include <foliens/commun/ids.hpp>

namespace foliens::app {

namespace {

// Two roots are the same when their components are (a trailing "/" aside).
bool meme_racine(std::filesystem::path a, std::filesystem::path b) {
    a = a.lexically_normal();
    b = b.lexically_normal();
    if (!a.has_filename() && a.has_parent_path()) a = a.parent_path();
    if (!b.has_filename() && b.has_parent_path()) b = b.parent_path();
    return a == b;
}

// Runs `faire` on the journal of `racine` as its file holds it now, under the
// journal lock: the cache's lock, then an advisory lock on
// ".foliens/journal.json.verrou" beside the file. Another instance of the
// program on the same root writes the file too, so the copy held from an
// earlier call is never trusted, only its stamps (they only grow). `faire`
// is handed the lock file's error when it could not be taken.
template <class F>
decltype(auto) avec_journal(Etat& etat, const std::filesystem::path& racine, F&& faire) {
    return etat.journal.avec([&](CacheJournal& cache) -> decltype(auto) {
        auto verrou = commun::verrouiller_a_cote(journal::chemin_journal(racine));
        std::optional<std::string> refus;
        if (!verrou) refus = commun::afficher(verrou.error());
        auto relu = std::make_shared<journal::Journal>(journal::charger_journal(racine));
        if (cache.journal && meme_racine(cache.racine, racine))
            relu->derniere_version = std::max(relu->derniere_version, cache.journal->derniere_version);
        cache.racine = racine;
        cache.journal = std::move(relu);
        return std::forward<F>(faire)(*cache.journal, refus);
    });
}

// A read of the journal: it goes on when the lock file cannot be taken.
template <class F>
decltype(auto) lire_journal(Etat& etat, const std::filesystem::path& racine, F&& faire) {
    return avec_journal(etat, racine, [&](const journal::Journal& tenu, const std::optional<std::string>&) -> decltype(auto) {
        return std::forward<F>(faire)(tenu);
    });
}

// A change of the journal, saved at once; refused when the lock file cannot be taken.
template <class F>
std::expected<void, std::string> changer_journal(Etat& etat, const std::filesystem::path& racine, F&& changer) {
    return avec_journal(etat, racine,
                        [&](journal::Journal& tenu, const std::optional<std::string>& refus) -> std::expected<void, std::string> {
                            if (refus) return std::unexpected(*refus);
                            std::forward<F>(changer)(tenu);
                            return journal::enregistrer_journal(tenu);
                        });
}

}  // namespace

std::expected<void, std::string> noter_annonces(Etat& etat, const std::filesystem::path& racine,
                                                journal::Intention intention) {
    return changer_journal(etat, racine,
                           [&](journal::Journal& tenu) { journal::noter_intention(tenu, std::move(intention)); });
}

std::expected<void, std::string> noter_annonces(Etat& etat, const std::filesystem::path& racine,
                                                std::vector<journal::Intention> intentions) {
    if (intentions.empty()) return {};
    return changer_journal(etat, racine,
                           [&](journal::Journal& tenu) { journal::noter_intentions(tenu, std::move(intentions)); });
}

std::expected<void, std::string> noter_annonces(Etat& etat, journal::Intention intention) {
    auto racine = ESSAYER(racine_choisie(etat));
    return noter_annonces(etat, racine, std::move(intention));
}

std::expected<std::optional<CreationEnAttente>, std::string> creation_en_attente(Etat& etat,
                                                                                const std::filesystem::path& racine,
                                                                                std::string_view chemin) {
    return lire_journal(etat, racine, [&](const journal::Journal& tenu) -> std::optional<CreationEnAttente> {
        for (const auto& entree : tenu.entrees) {
            const auto& intention = entree.intention;
            const bool creation = std::holds_alternative<journal::IntentionFolien>(intention) ||
                                  std::holds_alternative<journal::IntentionGroupe>(intention) ||
                                  std::holds_alternative<journal::IntentionSection>(intention);
            if (!creation || journal::chemin_intention(intention) != chemin) continue;
            const std::string& id = std::visit(
                [](const auto& i) -> const std::string& {
                    if constexpr (requires { i.id; })
                        return i.id;
                    else
                        return i.chemin;
                },
                intention);
            return CreationEnAttente{std::string(journal::genre_intention(intention)), id};
        }
        return std::nullopt;
    });
}

journal::EtatAnnonces compter_annonces(Etat& etat) {
    auto racine = racine_choisie(etat);
    if (!racine) return {};
    return lire_journal(etat, *racine, [](const journal::Journal& tenu) { return journal::etat_annonces(tenu); });
}

std::expected<CopieJournal, std::string> copie_journal(Etat& etat) {
    auto racine = ESSAYER(racine_choisie(etat));
    return lire_journal(etat, racine, [&](const journal::Journal& tenu) { return CopieJournal{racine, tenu}; });
}

std::expected<void, std::string> fusionner_apres_envoi(Etat& etat, const CopieJournal& avant,
                                                       const std::vector<journal::Entree>& apres) {
    return changer_journal(etat, avant.racine,
                           [&](journal::Journal& tenu) { journal::fusionner_journal(tenu, avant.journal.entrees, apres); });
}

std::expected<void, std::string> relancer_bloquees(Etat& etat) {
    auto racine = ESSAYER(racine_choisie(etat));
    return changer_journal(etat, racine, [](journal::Journal& tenu) {
        for (auto& entree : tenu.entrees) {
            entree.bloquee = false;
            entree.prochain = 0;
        }
    });
}

// The recorder that `journaliser_piece` calls for a new attachment.
std::expected<void, std::string> noter_annonce_piece(Etat& etat, std::string chemin, std::string note,
                                                     std::string id) {
    return noter_annonces(etat, journal::IntentionPiece{std::move(chemin), std::move(note), std::move(id)});
}

}  // namespace foliens::app
