// The chat client of a job, the capabilities cache, the outbox attempts and
// the outbox passes.

#include <foliens/app/talk_commandes.hpp>

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include <foliens/app/rulva.hpp>
#include <foliens/app/talk_stockage.hpp>
#include <foliens/commun/horloge.hpp>

namespace foliens::app {

namespace {

commun::Protege<rulva::ReglagesTalk>& reglages_du_processus() {
    static commun::Protege<rulva::ReglagesTalk> reglages;
    return reglages;
}

constexpr std::uint32_t messages_verifies = 50;
// How far back the reference check looks at most (pages of the size above),
// and the leeway between this clock and the service's when it stops at
// messages older than the entry.
constexpr std::uint32_t pages_verifiees = 20;
constexpr std::int64_t marge_horloges_ms = 24 * 3600 * 1000;
constexpr std::chrono::seconds intervalle_relance{20};

/// True when a message stamped `secondes` (the service's clock) came before
/// an entry made at `cree_ms` (this clock's), beyond the leeway. A stamp that
/// no count of milliseconds holds (a service's odd value) is taken at the
/// nearest one that does.
bool avant_l_entree(std::int64_t secondes, std::uint64_t cree_ms) {
    constexpr std::int64_t borne = (std::numeric_limits<std::int64_t>::max() - marge_horloges_ms) / 1000;
    const std::int64_t ms = std::clamp(secondes, -borne, borne) * 1000;
    return ms + marge_horloges_ms < static_cast<std::int64_t>(cree_ms);
}

bool essayee(EtatTalk& talk, const std::string& reference) {
    return talk.essayees.avec([&](const auto& essayees) { return essayees.contains(reference); });
}

/// The pass itself (the outbox lock held by the caller): the outbox read
/// once and walked in order, each outcome appended to its journal, the sent
/// messages merged into their rooms' copies once at the end, the outbox
/// written once; linear in the messages, in time and in bytes.
void envoyer_file(Application& app, EtatTalk& talk, const rulva::Identifiants& identifiants,
                  std::uint64_t generation) {
    // 1. The client.
    auto client = rulva::client_talk(identifiants, reglages_talk());
    if (!client) return;
    const std::string& uid = identifiants.uid;
    SuiviEnvoi suivi(app, talk, generation, uid);
    // Sent messages by room, in order of sending.
    std::map<std::string, rulva::PageMessages> envoyes;
    // NB: each entry is attempted at most once per pass, and the pass ends at
    // the first change its journal cannot take, so an unwritable outbox
    // never loops; an attempt that cannot be noted first is not made.
    for (std::size_t i = 0; i < suivi.taille(); ++i) {
        // 2–3. The next waiting entry.
        const EnAttente* attente = suivi.entree(i);
        if (attente == nullptr || attente->erreur) continue;
        EnAttente entree = *attente;
        // An entry noted with the group before it is posted without a lookup:
        // no post of it has left yet.
        const bool notee = suivi.notee(i);
        const bool verifier = suivi.en_suspens(i) && !notee;
        if (entree.essais == 0 && !verifier && !notee && !suivi.noter_tentatives(i)) break;
        suivi.commencer(i);
        // 4. One attempt.
        IssueEnvoi issue = envoyer_en_attente(*client, talk, entree, verifier);
        // 6. By outcome.
        if (auto* envoye = std::get_if<Envoye>(&issue)) {
            const bool note = suivi.retirer(i);
            rulva::PageMessages lot = lot_d_un(envoye->message);
            envoyes[entree.token].messages.push_back(envoye->message);
            emettre_messages(app, entree.token, lot);
            if (!note) break;
        } else if (std::holds_alternative<Passager>(issue)) {
            entree.essais += 1;
            (void)suivi.changer(i, std::move(entree));
            break;
        } else {
            entree.essais += 1;
            entree.erreur = erreur_talk_depuis_rulva(std::get<Rejete>(issue).erreur).message;
            if (!suivi.changer(i, std::move(entree))) break;
        }
    }
    for (const auto& [token, lot] : envoyes) (void)fusionner_messages(app, talk, generation, uid, token, lot, true);
    (void)suivi.ranger();
}

/// A pass with the outbox lock already held.
void passe_sous_boite(Application& app, EtatTalk& talk, const rulva::Identifiants& identifiants) {
    const std::uint64_t generation = generation_talk(talk);
    const std::vector<EnAttente> file = lire_file_envoi(app, identifiants.uid);
    if (std::ranges::none_of(file, [](const EnAttente& e) { return !e.erreur; })) return;
    try {
        envoyer_file(app, talk, identifiants, generation);
    } catch (const std::exception&) {
        // A pass has no result: a failure is dropped and the lock released.
    }
}

}  // namespace

rulva::ReglagesTalk reglages_talk() { return reglages_du_processus().lire(); }
void definir_reglages_talk(rulva::ReglagesTalk reglages) { (void)reglages_du_processus().remplacer(std::move(reglages)); }

std::expected<rulva::ClientTalk, ErreurTalk> client_de(const rulva::Identifiants& identifiants) {
    auto client = rulva::client_talk(identifiants, reglages_talk());
    if (!client) return std::unexpected(erreur_talk_depuis_rulva(std::move(client).error()));
    return std::move(*client);
}

std::optional<Capacites> capacites_talk(const Etat& etat, EtatTalk& talk, bool rafraichir) {
    // 1. The credentials.
    auto identifiants = identifiants_rulva(etat);
    if (!identifiants) return std::nullopt;
    // 2. The cached entry of the same account.
    if (!rafraichir) {
        auto entree = talk.capacites.lire();
        if (entree && entree->uid == identifiants->uid) return entree->capacites;
    }
    // 3. Read from the cloud; a failure leaves the cache as it was.
    auto client = client_de(*identifiants);
    if (!client) return std::nullopt;
    auto capacites = rulva::lire_capacites(*client);
    if (!capacites) return std::nullopt;
    // 4. Stored for this account.
    (void)talk.capacites.remplacer(std::make_shared<const CapacitesTalk>(CapacitesTalk{identifiants->uid, *capacites}));
    return std::move(*capacites);
}

std::string dossier_pieces_talk(const Etat& etat, EtatTalk& talk) {
    auto capacites = capacites_talk(etat, talk, false);
    return capacites ? capacites->dossier_pieces : std::string("/Talk");
}

bool echec_passager(const rulva::ErreurRulva& erreur) {
    using Genre = rulva::ErreurRulva::Genre;
    return erreur.genre == Genre::Injoignable ||
           (erreur.genre == Genre::Http && (erreur.code == 429 || erreur.code >= 500));
}

IssueEnvoi envoyer_en_attente(const rulva::ClientTalk& client, EtatTalk& talk, const EnAttente& entree,
                              bool en_suspens) {
    auto echec = [](rulva::ErreurRulva erreur) -> IssueEnvoi {
        if (echec_passager(erreur)) return Passager{};
        return Rejete{std::move(erreur)};
    };
    // 1. The reference check, for an entry already tried: by its count, by a
    // post noted on disk with no outcome (a process killed during it), or by
    // this process when the count could not be written.
    // The newest messages first; while a full page holds none older than the
    // entry, the page before it: a room busy since the post (a process killed
    // before its outcome, started again later) may have pushed it out of the
    // first page, and posting again would show it twice.
    if (entree.essais > 0 || en_suspens || essayee(talk, entree.reference_id)) {
        std::optional<std::int64_t> avant;
        for (std::uint32_t pages = 0; pages < pages_verifiees; ++pages) {
            auto page = rulva::lire_messages(client, entree.token, avant, messages_verifies);
            if (!page) return echec(std::move(page).error());
            std::optional<std::int64_t> plus_ancien;
            bool plus_ancien_que_l_entree = false;
            for (const Message& m : page->messages) {
                if (m.referenceId == entree.reference_id && m.systemMessage.empty()) return Envoye{m};
                if (!plus_ancien || m.id < *plus_ancien) plus_ancien = m.id;
                if (avant_l_entree(m.timestamp, entree.cree_ms)) plus_ancien_que_l_entree = true;
            }
            if (page->messages.size() < messages_verifies || plus_ancien_que_l_entree || !plus_ancien ||
                *plus_ancien <= 1)
                break;
            avant = plus_ancien;
        }
    }
    // 2–3. The post, remembered before it leaves.
    talk.essayees.avec([&](auto& essayees) { essayees.insert(entree.reference_id); });
    std::optional<std::string_view> titre;
    if (entree.titre_fil) titre = *entree.titre_fil;
    auto envoye = rulva::envoyer_message(client, entree.token, entree.message, entree.reponse_a, entree.fil, titre,
                                         entree.reference_id);
    if (!envoye) return echec(std::move(envoye).error());
    return Envoye{std::move(*envoye)};
}

void relancer_file(Application& app) {
    auto etat = app.etats().trouver<Etat>();
    if (!etat) return;
    auto identifiants = identifiants_rulva(*etat);
    if (!identifiants) return;
    auto talk = etat_talk(app);
    const auto boite = essayer_boite_talk(app, *talk, identifiants->uid);
    if (!boite) return;
    passe_sous_boite(app, *talk, *identifiants);
}

void relancer_une_fois(Application& app) { (void)app.lancer_bloquant([&app] { relancer_file(app); }); }

void relancer_periodiquement(Application& app, std::stop_token arret) {
    auto horloge = commun::horloge_courante();
    while (!arret.stop_requested()) {
        horloge->dormir(intervalle_relance);
        if (arret.stop_requested()) return;
        relancer_file(app);
    }
}

std::size_t vider_talk_au_depart(Application& app) {
    auto talk = etat_talk(app);
    std::optional<rulva::Identifiants> identifiants;
    if (auto etat = app.etats().trouver<Etat>()) identifiants = identifiants_rulva(*etat);
    const auto boite =
        identifiants ? tenir_boite_talk(app, *talk, identifiants->uid) : BoiteTalk{std::unique_lock(talk->boite), {}, {}};
    std::size_t restants = 0;
    if (identifiants) {
        // A lock file that cannot be taken: no pass, the outbox only counted.
        if (!boite.erreur) passe_sous_boite(app, *talk, *identifiants);
        restants = lire_file_envoi(app, identifiants->uid).size();
    }
    effacer_caches_talk_boite_tenue(app, *talk);
    return restants;
}

}  // namespace foliens::app
