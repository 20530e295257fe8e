// The chat's files: paths, locked read-merge-write, the outbox with its
// set-aside, the two events and the wipe.

#include <foliens/app/talk_stockage.hpp>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <unordered_map>

#include <foliens/app/appel.hpp>
#include <foliens/app/routines.hpp>
#include <foliens/app/talk_veille.hpp>
#include <foliens/commun/confine.hpp>
#include <foliens/commun/json.hpp>
#include <foliens/commun/texte.hpp>

namespace foliens::app {

namespace {

constexpr std::size_t messages_gardes = 300;
constexpr std::size_t octets_nom_max = 255;

std::atomic<commun::SystemeFichiers*> systeme_talk{nullptr};

commun::OptionsEcriture options_ecriture() {
    commun::OptionsEcriture options;
    options.mode = 0600;
    options.systeme = systeme_talk.load();
    return options;
}

/// The most a chat file is read for: far above any copy or outbox the chat
/// writes; a larger file reads as unreadable.
constexpr std::uint64_t octets_fichier_max = 256u << 20;

/// A chat file's bytes: a regular file only, within the bound, so that a FIFO
/// or a device in its place (a link to /dev/zero) reads as unreadable at once
/// instead of blocking the reader, or the outbox lock it holds, for ever.
std::expected<std::string, commun::ErreurFichier> lire_octets(const Chemin& chemin) {
    if (!chemin) return std::unexpected(commun::ErreurFichier{commun::OperationFichier::Lecture, {}, ENOENT});
    return commun::lire_fichier_ordinaire(*chemin, octets_fichier_max);
}

template <class T> std::optional<T> lire_enregistrement(const Chemin& chemin) {
    auto octets = lire_octets(chemin);
    if (!octets) return std::nullopt;
    auto lu = commun::lire_json<T>(*octets);
    if (!lu) return std::nullopt;
    return std::move(*lu);
}

/// One whole write of a chat file: its folder, then the atomic write.
std::expected<void, commun::ErreurFichier> ecrire_octets(const std::filesystem::path& chemin,
                                                         std::string_view octets) {
    if (auto cree = commun::creer_dossiers(chemin.parent_path(), systeme_talk.load()); !cree)
        return std::unexpected(cree.error());
    return commun::ecrire_atomiquement(chemin, octets, options_ecriture());
}

bool porte_un_message(std::string_view genre) {
    static constexpr std::string_view genres[] = {"reaction",       "reaction_revoked", "reaction_deleted",
                                                  "message_edited", "message_deleted",  "message_pinned",
                                                  "message_unpinned"};
    return std::ranges::find(genres, genre) != std::end(genres);
}

void retirer_arborescence(const std::filesystem::path& dossier) {
    std::error_code code;
    std::filesystem::remove_all(dossier, code);
}

}  // namespace

std::shared_ptr<EtatTalk> etat_talk(Application& app) {
    if (auto talk = app.etats().trouver<EtatTalk>()) return talk;
    (void)app.etats().gerer(std::make_shared<EtatTalk>());
    return app.etats().trouver<EtatTalk>();
}

std::uint64_t generation_talk(const EtatTalk& talk) { return talk.generation.load(); }

std::shared_ptr<std::mutex> verrou_talk(EtatTalk& talk, const std::filesystem::path& chemin) {
    return talk.verrous.avec([&](auto& verrous) {
        auto& verrou = verrous[chemin.string()];
        if (!verrou) verrou = std::make_shared<std::mutex>();
        return verrou;
    });
}

std::string nom_fichier_talk(std::string_view nom, std::string_view extension) {
    std::string sur = nom_sur(nom);
    std::string coupe(commun::couper_utf8(sur, octets_nom_max - extension.size()));
    // A cut that leaves only dots would name the folder or its parent.
    if (coupe.find_first_not_of('.') == std::string::npos) coupe.assign(std::max<std::size_t>(coupe.size(), 1), '_');
    return coupe + std::string(extension);
}

Chemin dossier_talk_compte(const Application& app, std::string_view uid) {
    const auto& donnees = app.dossiers().donnees;
    if (!donnees) return std::nullopt;
    return *donnees / "talk" / nom_fichier_talk(uid);
}

Chemin dossier_cache_talk(const Application& app) {
    const auto& cache = app.dossiers().cache;
    if (!cache) return std::nullopt;
    return *cache / "talk";
}

Chemin chemin_cache_salles(const Application& app, std::string_view uid) {
    auto dossier = dossier_talk_compte(app, uid);
    if (!dossier) return std::nullopt;
    return *dossier / "salles.json";
}

Chemin chemin_cache_messages(const Application& app, std::string_view uid, std::string_view token) {
    auto dossier = dossier_talk_compte(app, uid);
    if (!dossier) return std::nullopt;
    return *dossier / "messages" / nom_fichier_talk(token, ".json");
}

Chemin chemin_file_envoi(const Application& app, std::string_view uid) {
    auto dossier = dossier_talk_compte(app, uid);
    if (!dossier) return std::nullopt;
    return *dossier / "envoi.json";
}

CacheSalles lire_cache_salles(const Chemin& chemin) {
    return lire_enregistrement<CacheSalles>(chemin).value_or(CacheSalles{});
}

void ecrire_cache_salles(EtatTalk& talk, std::uint64_t generation, const Chemin& chemin, const CacheSalles& cache) {
    if (!chemin) return;
    const std::string octets = commun::ecrire_json(cache);
    (void)sous_verrous(talk, generation, *chemin, [&] { return ecrire_octets(*chemin, octets).has_value(); });
}

CacheMessages lire_cache_messages(const Chemin& chemin) {
    return lire_enregistrement<CacheMessages>(chemin).value_or(CacheMessages{});
}

std::vector<Message> messages_portes(const std::vector<Message>& messages) {
    std::vector<Message> portes;
    for (const Message& m : messages) {
        if (!porte_un_message(m.systemMessage)) continue;
        if (!m.parent.is_object() || !m.parent.contains("message")) continue;
        auto porte = rulva::message_depuis_valeur(m.parent);
        if (porte && porte->id > 0) portes.push_back(std::move(*porte));
    }
    return portes;
}

CacheMessages fusionner_copie(CacheMessages copie, const rulva::PageMessages& lot, bool garder_curseur) {
    // 2. The starting cursor.
    const std::int64_t depart =
        copie.curseur ? *copie.curseur : (copie.messages.empty() ? 0 : copie.messages.back().id);
    // 3–4. Replace by id or append; an index keeps the merge linear in the
    // copy's size (the copy's ids are unique once it has been merged once).
    std::unordered_map<std::int64_t, std::size_t> index;
    index.reserve(copie.messages.size() + lot.messages.size());
    for (std::size_t i = 0; i < copie.messages.size(); ++i) index.try_emplace(copie.messages[i].id, i);
    auto verser = [&](const Message& m) {
        auto [place, nouveau] = index.try_emplace(m.id, copie.messages.size());
        if (nouveau) copie.messages.push_back(m);
        else copie.messages[place->second] = m;
    };
    for (const Message& m : lot.messages) verser(m);
    for (const Message& m : messages_portes(lot.messages)) verser(m);
    // 5–6. Sorted by id, the 300 highest kept.
    std::stable_sort(copie.messages.begin(), copie.messages.end(),
                     [](const Message& a, const Message& b) { return a.id < b.id; });
    if (copie.messages.size() > messages_gardes)
        copie.messages.erase(copie.messages.begin(),
                             copie.messages.begin() + static_cast<std::ptrdiff_t>(copie.messages.size() - messages_gardes));
    // 7. The common read marker.
    if (lot.dernier_lu_commun) copie.dernier_lu_commun = *lot.dernier_lu_commun;
    // 8. The cursor only follows the history stream.
    std::int64_t curseur = depart;
    if (!garder_curseur && !lot.messages.empty()) {
        for (const Message& m : lot.messages) curseur = std::max(curseur, m.id);
    }
    copie.curseur = curseur;
    return copie;
}

CacheMessages fusionner_messages(Application& app, EtatTalk& talk, std::uint64_t generation, std::string_view uid,
                                 std::string_view token, const rulva::PageMessages& lot, bool garder_curseur) {
    const Chemin chemin = chemin_cache_messages(app, uid, token);
    if (!chemin) return fusionner_copie(CacheMessages{}, lot, garder_curseur);
    auto fusion = sous_verrous(talk, generation, *chemin, [&] {
        CacheMessages copie = fusionner_copie(lire_cache_messages(chemin), lot, garder_curseur);
        (void)ecrire_octets(*chemin, commun::ecrire_json(copie));
        return copie;
    });
    // After a wipe the batch alone is the answer; nothing is written.
    if (!fusion) return fusionner_copie(CacheMessages{}, lot, garder_curseur);
    return std::move(*fusion);
}

rulva::PageMessages lot_d_un(Message message) {
    rulva::PageMessages lot;
    lot.messages.push_back(std::move(message));
    return lot;
}

void emettre_messages(Application& app, std::string_view token, const rulva::PageMessages& lot) {
    MessagesRecus recus{std::string(token), lot.messages, lot.dernier_lu_commun};
    for (Message& m : messages_portes(lot.messages)) recus.messages.push_back(std::move(m));
    app.emettre("talk-messages", commun::ecrire_json(recus));
}

void appliquer_message_modifie(Application& app, EtatTalk& talk, std::uint64_t generation, std::string_view uid,
                               std::string_view token, Message message) {
    const rulva::PageMessages lot = lot_d_un(std::move(message));
    // A copy that cannot be written is no failure: the event still tells the interface.
    (void)fusionner_messages(app, talk, generation, uid, token, lot, true);
    emettre_messages(app, token, lot);
}

std::vector<EnAttente> lire_file_envoi(const Application& app, std::string_view uid) {
    return lire_enregistrement<std::vector<EnAttente>>(chemin_file_envoi(app, uid)).value_or(std::vector<EnAttente>{});
}

std::expected<void, std::string> ecrire_file_envoi(Application& app, EtatTalk& talk, std::uint64_t generation,
                                                   std::string_view uid, const std::vector<EnAttente>& file) {
    const Chemin chemin = chemin_file_envoi(app, uid);
    std::expected<void, std::string> issue;
    if (!chemin) {
        issue = std::unexpected(std::string("dossier de données introuvable"));
    } else {
        const std::string octets = commun::ecrire_json(file);
        auto ecrit = sous_verrous(talk, generation, *chemin, [&]() -> std::expected<void, std::string> {
            // An outbox that exists but does not read is kept aside, never overwritten.
            std::error_code code;
            if (std::filesystem::symlink_status(*chemin, code).type() != std::filesystem::file_type::not_found &&
                !code) {
                auto present = lire_octets(chemin);
                const bool lisible = present && commun::lire_json<std::vector<EnAttente>>(*present).has_value();
                if (!lisible) {
                    auto ecart = commun::mettre_a_l_ecart(*chemin, "envoi", systeme_talk.load());
                    if (!ecart) return std::unexpected(commun::afficher(ecart.error()));
                }
            }
            auto resultat = ecrire_octets(*chemin, octets);
            if (!resultat) return std::unexpected(commun::afficher(resultat.error()));
            return {};
        });
        if (!ecrit) issue = std::unexpected(std::string("les messages de ce compte ont été effacés"));
        else issue = std::move(*ecrit);
    }
    // The event carries what the disk holds: the new list, or the old one after a failure.
    app.emettre("talk-envoi", issue ? commun::ecrire_json(file) : commun::ecrire_json(lire_file_envoi(app, uid)));
    return issue;
}

void effacer_caches_talk_boite_tenue(Application& app, EtatTalk& talk) {
    {
        std::unique_lock seul(talk.fichiers);
        talk.generation.fetch_add(1);
        // The watchers stop at their next cycle.
        (void)retirer_veilles(talk);
        if (const auto& donnees = app.dossiers().donnees) retirer_arborescence(*donnees / "talk");
        if (auto cache = dossier_cache_talk(app)) {
            retirer_arborescence(*cache);
            (void)commun::creer_dossiers(*cache);
        }
        talk.essayees.avec([](auto& essayees) { essayees.clear(); });
    }
    (void)talk.capacites.remplacer(nullptr);
    // The call in progress belongs to the account being wiped.
    abandonner_appel(app);
}

void effacer_caches_talk(Application& app, EtatTalk& talk) {
    std::lock_guard boite(talk.boite);
    effacer_caches_talk_boite_tenue(app, talk);
}

void definir_systeme_talk(commun::SystemeFichiers* systeme) { systeme_talk.store(systeme); }

commun::SystemeFichiers* systeme_talk_courant() { return systeme_talk.load(); }

}  // namespace foliens::app
