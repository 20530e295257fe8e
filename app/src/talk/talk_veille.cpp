// The room watcher: its cycle, its pauses, its cursor floor, and the follow
// counter that retires it.

#include <foliens/app/talk_veille.hpp>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include <foliens/app/rulva.hpp>
#include <foliens/app/talk_commandes.hpp>
#include <foliens/app/talk_stockage.hpp>
#include <foliens/commun/horloge.hpp>
#include <foliens/commun/json.hpp>

namespace foliens::app {

namespace {

constexpr std::uint32_t page_premiere = 100;
constexpr std::uint64_t attente_longue_s = 30;
constexpr std::chrono::seconds pause_page_vide{5};
constexpr std::chrono::seconds pause_injoignable{10};
constexpr std::chrono::seconds pause_erreur{30};

std::atomic<std::size_t> veilles{0};

/// Counts a watcher from its start request to its end.
struct Veille {
    Veille() { veilles.fetch_add(1); }
    ~Veille() { veilles.fetch_sub(1); }
    Veille(const Veille&) = delete;
    Veille& operator=(const Veille&) = delete;
};

/// The cycle's cursor: the copy's cursor, else its highest id, else 0; never
/// below what this watcher already received.
std::int64_t curseur_de(const CacheMessages& copie, std::int64_t plancher) {
    const std::int64_t lu = copie.curseur ? *copie.curseur : (copie.messages.empty() ? 0 : copie.messages.back().id);
    return std::max(lu, plancher);
}

/// The shortest cycle after a 304: a long poll answered at once with nothing
/// new waits out the rest of this span (a real one holds its 304 far longer).
constexpr std::chrono::seconds cycle_304_min{1};

/// The pause after an outcome, the request having taken `duree`; none when
/// the watcher ends (the room is gone). A batch holds only messages newer
/// than the cursor here (see `garder_nouveaux`).
std::optional<commun::Duree> pause_apres(const IssueGuet& issue, commun::Duree duree) {
    if (const auto* page = std::get_if<rulva::PageMessages>(&issue))
        return page->messages.empty() ? commun::Duree(pause_page_vide) : commun::Duree::zero();
    if (std::holds_alternative<RienDeNeuf>(issue))
        return duree < cycle_304_min ? commun::Duree(cycle_304_min) - duree : commun::Duree::zero();
    const auto& erreur = std::get<rulva::ErreurRulva>(issue);
    if (erreur.genre == rulva::ErreurRulva::Genre::Introuvable) return std::nullopt;
    return echec_passager(erreur) ? commun::Duree(pause_injoignable) : commun::Duree(pause_erreur);
}

/// A batch without any message newer than the cursor (a service that
/// answers its long poll at once with what the copy holds) is an empty batch:
/// its read marker is kept, its messages dropped, and the watcher pauses.
/// True when the batch holds something new.
bool garder_nouveaux(rulva::PageMessages& page, std::int64_t curseur) {
    const bool nouveau = std::ranges::any_of(page.messages, [&](const Message& m) { return m.id > curseur; });
    if (!nouveau) page.messages.clear();
    return nouveau;
}

}  // namespace

IssueGuet guetter_messages(const rulva::Identifiants& identifiants, std::string_view token,
                           std::int64_t dernier_connu, std::function<bool()> abandonner) {
    auto client = rulva::client_talk(identifiants, reglages_talk());
    if (!client) return std::move(client).error();
    if (dernier_connu != 0) {
        auto attente = rulva::attendre_messages(*client, token, dernier_connu, attente_longue_s, std::move(abandonner));
        if (!attente) return std::move(attente).error();
        if (!*attente) return RienDeNeuf{};
        return std::move(**attente);
    }
    auto page = rulva::lire_messages(*client, token, std::nullopt, page_premiere);
    if (!page) return std::move(page).error();
    return std::move(*page);
}

void suivre_salle(Application& app, std::string token, std::uint64_t depart) {
    auto talk = etat_talk(app);
    // The highest id this watcher received: the cursor never goes below it,
    // even when the copy that should hold it could not be written.
    std::int64_t plancher = 0;
    for (;;) {
        // 1–2. Retired, or signed out: the end, silently. The wipe generation
        // is taken first, so a wipe that comes later in the cycle voids its write.
        const std::uint64_t generation = generation_talk(*talk);
        if (talk->suivis.load() != depart) return;
        auto etat = app.etats().trouver<Etat>();
        if (!etat) return;
        auto identifiants = identifiants_rulva(*etat);
        if (!identifiants) return;
        // 3. The cursor.
        const CacheMessages copie = lire_cache_messages(app, identifiants->uid, token);
        const std::int64_t curseur = curseur_de(copie, plancher);
        // 4. One request; a job that throws ends the watcher.
        IssueGuet issue;
        auto horloge = commun::horloge_courante();
        const auto debut = horloge->instant();
        try {
            // A watcher retired while its long poll waits gives the wait up
            // (a room switched away from holds no request and no worker).
            issue = guetter_messages(*identifiants, token, curseur,
                                     [&talk, depart] { return talk->suivis.load() != depart; });
        } catch (const std::exception&) {
            return;
        }
        const auto duree = std::chrono::duration_cast<commun::Duree>(horloge->instant() - debut);
        // 5. By outcome.
        if (auto* page = std::get_if<rulva::PageMessages>(&issue)) {
            // A page of old messages only is no news: not emitted (the
            // interface holds them), and the 5 s pause of an empty batch.
            const bool vide = page->messages.empty();
            const bool nouveau = garder_nouveaux(*page, curseur);
            for (const Message& m : page->messages) plancher = std::max(plancher, m.id);
            (void)fusionner_messages(app, *talk, generation, identifiants->uid, token, *page, false);
            // After a wipe the batch belongs to an account whose data is gone.
            if ((nouveau || vide) && generation_talk(*talk) == generation) emettre_messages(app, token, *page);
        }
        const auto pause = pause_apres(issue, duree);
        if (!pause) {
            app.emettre("talk-salle-close", nlohmann::json{{"token", token}}.dump());
            return;
        }
        // The pause ends early when the watcher is retired.
        if (*pause > commun::Duree::zero()) {
            std::unique_lock verrou(talk->garde_suivis);
            (void)horloge->attendre_jusqu_a(verrou, talk->suivis_bouges, horloge->instant() + *pause,
                                            [&] { return talk->suivis.load() != depart; });
        }
    }
}

std::uint64_t suivre(Application& app, std::optional<std::string> token) {
    auto talk = etat_talk(app);
    const std::uint64_t generation = retirer_veilles(*talk);
    if (token) {
        // A pool that refuses the job (the process stopping) follows nothing.
        auto veille = std::make_shared<Veille>();
        (void)app.lancer_bloquant([&app, token = std::move(*token), generation, veille]() mutable {
            suivre_salle(app, std::move(token), generation);
        });
    }
    return generation;
}

std::uint64_t retirer_veilles(EtatTalk& talk) {
    std::uint64_t suivis = 0;
    {
        std::lock_guard verrou(talk.garde_suivis);
        suivis = talk.suivis.fetch_add(1) + 1;
    }
    talk.suivis_bouges.notify_all();
    return suivis;
}

std::size_t veilles_en_cours() { return veilles.load(); }

}  // namespace foliens::app
