// The journal of the current notebook root, held in `Etat`.

#include <foliens/app/notes_journal.hpp>
#include <foliens/app/racine.hpp>
#include <foliens/commun/essayer.hpp>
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

// Runs `faire` on the held journal of `racine`, loading it first when the held
// one belongs to another root or none is held yet.
template <class F>
decltype(auto) avec_journal(Etat& etat, const std::filesystem::path& racine, F&& faire) {
    return etat.journal.avec([&](CacheJournal& cache) -> decltype(auto) {
        if (!cache.journal || !meme_racine(cache.racine, racine)) {
            cache.racine = racine;
            cache.journal = std::make_shared<journal::Journal>(journal::charger_journal(racine));
        }
        return std::forward<F>(faire)(*cache.journal);
    });
}

}  // namespace

std::expected<void, std::string> noter_annonces(Etat& etat, const std::filesystem::path& racine,
                                                journal::Intention intention) {
    return avec_journal(etat, racine, [&](journal::Journal& tenu) {
        journal::noter_intention(tenu, std::move(intention));
        return journal::enregistrer_journal(tenu);
    });
}

std::expected<void, std::string> noter_annonces(Etat& etat, const std::filesystem::path& racine,
                                                std::vector<journal::Intention> intentions) {
    if (intentions.empty()) return {};
    return avec_journal(etat, racine, [&](journal::Journal& tenu) {
        journal::noter_intentions(tenu, std::move(intentions));
        return journal::enregistrer_journal(tenu);
    });
}

std::expected<void, std::string> noter_annonces(Etat& etat, journal::Intention intention) {
    auto racine = ESSAYER(racine_choisie(etat));
    return noter_annonces(etat, racine, std::move(intention));
}

std::expected<std::optional<CreationEnAttente>, std::string> creation_en_attente(Etat& etat,
                                                                                const std::filesystem::path& racine,
                                                                                std::string_view chemin) {
    return avec_journal(etat, racine, [&](const journal::Journal& tenu) -> std::optional<CreationEnAttente> {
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
    return avec_journal(etat, *racine, [](const journal::Journal& tenu) { return journal::etat_annonces(tenu); });
}

std::expected<CopieJournal, std::string> copie_journal(Etat& etat) {
    auto racine = ESSAYER(racine_choisie(etat));
    return avec_journal(etat, racine, [&](const journal::Journal& tenu) { return CopieJournal{racine, tenu}; });
}

std::expected<void, std::string> fusionner_apres_envoi(Etat& etat, const CopieJournal& avant,
                                                       const std::vector<journal::Entree>& apres) {
    return avec_journal(etat, avant.racine, [&](journal::Journal& tenu) {
        journal::fusionner_journal(tenu, avant.journal.entrees, apres);
        return journal::enregistrer_journal(tenu);
    });
}

std::expected<void, std::string> relancer_bloquees(Etat& etat) {
    auto racine = ESSAYER(racine_choisie(etat));
    return avec_journal(etat, racine, [](journal::Journal& tenu) {
        for (auto& entree : tenu.entrees) {
            entree.bloquee = false;
            entree.prochain = 0;
        }
        return journal::enregistrer_journal(tenu);
    });
}

// The recorder that `journaliser_piece` calls for a new attachment.
std::expected<void, std::string> noter_annonce_piece(Etat& etat, std::string chemin, std::string note,
                                                     std::string id) {
    return noter_annonces(etat, journal::IntentionPiece{std::move(chemin), std::move(note), std::move(id)});
}

}  // namespace foliens::app
