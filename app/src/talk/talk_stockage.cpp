// The chat's files: paths, locked read-merge-write, the outbox with its
// set-aside and its pass journal, the two events and the wipe.

#include <foliens/app/talk_stockage.hpp>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <unordered_map>

#include <foliens/app/appel.hpp>
#include <foliens/app/routines.hpp>
#include <foliens/app/talk_veille.hpp>
#include <foliens/commun/confine.hpp>
#include <foliens/commun/essayer.hpp>
#include <foliens/commun/hachage.hpp>
#include <foliens/commun/horloge.hpp>
#include <foliens/commun/json.hpp>
#include <foliens/commun/json_entrees.hpp>
#include <foliens/commun/texte.hpp>
#include <foliens/journal/envois.hpp>

namespace foliens::app {

namespace {

constexpr std::size_t messages_gardes = 300;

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

constexpr std::string_view nom_file = "envoi.json";
constexpr std::string_view nom_journal = "envoi.journal";
constexpr std::string_view nom_verrou_file = "envoi.json.verrou";

commun::ErreurFichier sans_dossier() {
    return commun::ErreurFichier{commun::OperationFichier::Lecture, {}, ENOENT};
}

/// An account's folder of the chat ("" the account folder itself, or
/// "messages"), opened from the data folder one name at a time ("talk", the
/// account, the folder) with no link followed at any of them: a link planted
/// there leads nowhere, inside the data folder or out of it. The folders are
/// made on the way (0700) when `creer`.
std::expected<commun::DossierConfine, commun::ErreurFichier> ouvrir_compte(const Application& app,
                                                                          std::string_view uid,
                                                                          std::string_view dossier, bool creer) {
    const auto& donnees = app.dossiers().donnees;
    if (!donnees) return std::unexpected(sans_dossier());
    commun::SystemeFichiers* systeme = systeme_talk.load();
    if (creer) {
        ESSAYER(commun::creer_dossiers(*donnees, systeme));
    }
    auto courant = ESSAYER(commun::ouvrir_racine(*donnees, systeme));
    const std::string noms[] = {"talk", nom_fichier_talk(uid), std::string(dossier)};
    for (const std::string& nom : noms) {
        if (nom.empty()) continue;
        if (creer) {
            auto cree = commun::creer_dossier(courant, nom, 0700);
            if (!cree && !cree.error().existe_deja()) return std::unexpected(cree.error());
        }
        courant = ESSAYER(commun::ouvrir_dossier_sans_lien(courant, nom));
    }
    return courant;
}

/// A chat file's bytes: a regular file only (no link, no FIFO, no device:
/// a FIFO in its place reads as unreadable at once instead of blocking the
/// reader, or the outbox lock it holds, for ever), within the bound.
std::expected<std::string, commun::ErreurFichier> lire_octets(const Application& app, std::string_view uid,
                                                              std::string_view dossier, std::string_view nom) {
    const auto base = ESSAYER(ouvrir_compte(app, uid, dossier, false));
    return ESSAYER(commun::lire_sans_lien(base, std::string(nom), octets_fichier_max)).first;
}

template <class T> std::optional<T> lire_enregistrement(const Application& app, std::string_view uid,
                                                        std::string_view dossier, std::string_view nom) {
    auto octets = lire_octets(app, uid, dossier, nom);
    if (!octets) return std::nullopt;
    auto lu = commun::lire_json<T>(*octets);
    if (!lu) return std::nullopt;
    return std::move(*lu);
}

/// One whole write of a chat file: its folders, then the atomic write
/// beneath them (a link in the file's place is replaced, never followed).
std::expected<void, commun::ErreurFichier> ecrire_octets(const Application& app, std::string_view uid,
                                                         std::string_view dossier, std::string_view nom,
                                                         std::string_view octets) {
    const auto base = ESSAYER(ouvrir_compte(app, uid, dossier, true));
    return commun::ecrire_atomiquement(base, std::string(nom), octets, options_ecriture());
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

BoiteTalk tenir_boite_talk(Application& app, EtatTalk& talk, std::string_view uid) {
    BoiteTalk boite{std::unique_lock(talk.boite), std::nullopt, std::nullopt};
    if (!app.dossiers().donnees) return boite;
    auto compte = ouvrir_compte(app, uid, "", true);
    auto fichier = compte ? commun::verrouiller_fichier(*compte, nom_verrou_file) : std::unexpected(compte.error());
    if (fichier)
        boite.fichier.emplace(std::move(*fichier));
    else
        boite.erreur = commun::afficher(fichier.error());
    return boite;
}

std::optional<BoiteTalk> essayer_boite_talk(Application& app, EtatTalk& talk, std::string_view uid) {
    BoiteTalk boite{std::unique_lock(talk.boite, std::try_to_lock), std::nullopt, std::nullopt};
    if (!boite.processus.owns_lock()) return std::nullopt;
    if (!app.dossiers().donnees) return boite;
    auto compte = ouvrir_compte(app, uid, "", false);
    if (!compte) return std::nullopt;
    auto fichier = commun::verrouiller_fichier(*compte, nom_verrou_file, false);
    if (!fichier) return std::nullopt;
    boite.fichier.emplace(std::move(*fichier));
    return boite;
}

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

std::string nom_distinct_talk(std::string_view nom, std::string_view extension) {
    // An ordinary name (only letters, digits, "-", "_" and "."; not only dots;
    // short enough) keeps its spelling: the files already stored under it
    // are found again.
    const std::string sur = nom_sur(nom);
    if (sur == nom && nom.find_first_not_of('.') != std::string_view::npos &&
        nom.size() + extension.size() <= octets_nom_max)
        return sur + std::string(extension);
    // Any other: its readable part, "~" (never in an ordinary name) and the
    // SHA-256 of its exact bytes, which tells apart two names whose readable
    // parts are one ("a\0b", "a\\b"; ".", "/", "" and NUL).
    const std::string empreinte = commun::sha256_hex(nom);
    const std::size_t place = octets_nom_max - extension.size() - empreinte.size() - 1;
    std::string nom_final(commun::couper_utf8(sur, std::min<std::size_t>(place, 64)));
    nom_final += '~';
    nom_final += empreinte;
    nom_final += extension;
    return nom_final;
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
    return *dossier / "messages" / nom_distinct_talk(token, ".json");
}

Chemin chemin_file_envoi(const Application& app, std::string_view uid) {
    auto dossier = dossier_talk_compte(app, uid);
    if (!dossier) return std::nullopt;
    return *dossier / nom_file;
}

CacheSalles lire_cache_salles(const Application& app, std::string_view uid) {
    return lire_enregistrement<CacheSalles>(app, uid, "", "salles.json").value_or(CacheSalles{});
}

void ecrire_cache_salles(const Application& app, EtatTalk& talk, std::uint64_t generation, std::string_view uid,
                         const CacheSalles& cache) {
    const Chemin chemin = chemin_cache_salles(app, uid);
    if (!chemin) return;
    const std::string octets = commun::ecrire_json(cache);
    (void)sous_verrous(talk, generation, *chemin,
                       [&] { return ecrire_octets(app, uid, "", "salles.json", octets).has_value(); });
}

CacheMessages lire_cache_messages(const Application& app, std::string_view uid, std::string_view token) {
    return lire_enregistrement<CacheMessages>(app, uid, "messages", nom_distinct_talk(token, ".json"))
        .value_or(CacheMessages{});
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
        CacheMessages copie = fusionner_copie(lire_cache_messages(app, uid, token), lot, garder_curseur);
        (void)ecrire_octets(app, uid, "messages", chemin->filename().native(), commun::ecrire_json(copie));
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

// ---- the outbox and its journal -----------------------------------------------------------
//
// "envoi.journal" beside the outbox: its first line "F <SHA-256 of the
// outbox bytes>" names the outbox it applies to, then one line per change:
// "T <reference>" (a post about to leave, fsynced before it does; a pass
// writes the lines of a group of posts at once), "E
// <entry>" (an entry's new state), "R <reference>" (an entry gone); the
// references as JSON strings. Once the outbox is rewritten the journal no
// longer applies (its first line names other bytes), so a kill between the
// rewrite and the journal's removal replays nothing twice; a line cut by a
// kill does not parse and is left out.

namespace {

/// The outbox as the disk holds it: its bytes, the entries with the journal
/// applied, the references whose post may have left with no outcome noted.
struct EtatFile {
    std::optional<std::string> octets;  ///< none: no outbox file
    bool lisible = true;                ///< false: an outbox that does not read at all
    std::vector<EnAttente> file;
    std::set<std::string> suspens;
    bool journal = false;  ///< a journal applies to this outbox
};

std::string ligne_reference(char genre, std::string_view reference) {
    std::string ligne{genre, ' '};
    ligne += nlohmann::json(std::string(reference)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    ligne += '\n';
    return ligne;
}

std::string ligne_entree(const EnAttente& entree) { return "E " + commun::ecrire_json(entree) + "\n"; }

std::optional<std::string> reference_de(std::string_view texte) {
    auto valeur = nlohmann::json::parse(texte, nullptr, false);
    if (!valeur.is_string()) return std::nullopt;
    return valeur.get<std::string>();
}

/// Applies the journal's lines to the entries (linear: one index by reference).
void appliquer_journal(std::string_view journal, EtatFile& etat) {
    std::unordered_map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < etat.file.size(); ++i) index.try_emplace(etat.file[i].reference_id, i);
    std::vector<char> retire(etat.file.size(), 0);
    std::size_t debut = journal.find('\n');
    while (debut != std::string_view::npos && debut + 1 < journal.size()) {
        const std::size_t fin = journal.find('\n', debut + 1);
        if (fin == std::string_view::npos) break;  // a line cut by a kill
        const std::string_view ligne = journal.substr(debut + 1, fin - debut - 1);
        debut = fin;
        if (ligne.size() < 3 || ligne[1] != ' ') continue;
        const std::string_view corps = ligne.substr(2);
        if (ligne[0] == 'E') {
            auto entree = commun::lire_json<EnAttente>(corps);
            if (!entree) continue;
            auto trouvee = index.find(entree->reference_id);
            if (trouvee == index.end() || retire[trouvee->second]) continue;
            etat.suspens.erase(entree->reference_id);
            etat.file[trouvee->second] = std::move(*entree);
            continue;
        }
        auto reference = reference_de(corps);
        if (!reference) continue;
        auto trouvee = index.find(*reference);
        if (trouvee == index.end() || retire[trouvee->second]) continue;
        if (ligne[0] == 'T') {
            etat.suspens.insert(*reference);
        } else if (ligne[0] == 'R') {
            retire[trouvee->second] = 1;
            etat.suspens.erase(*reference);
        }
    }
    std::vector<EnAttente> restantes;
    restantes.reserve(etat.file.size());
    for (std::size_t i = 0; i < etat.file.size(); ++i)
        if (!retire[i]) restantes.push_back(std::move(etat.file[i]));
    etat.file = std::move(restantes);
}

std::string entete_journal(std::string_view octets_file) { return "F " + commun::sha256_hex(octets_file) + "\n"; }

EtatFile lire_etat_file(const Application& app, std::string_view uid) {
    EtatFile etat;
    auto base = ouvrir_compte(app, uid, "", false);
    if (!base) return etat;
    auto octets = commun::lire_sans_lien(*base, std::string(nom_file), octets_fichier_max);
    if (!octets) {
        // Missing reads as empty; anything else in its place (a FIFO, a link) does not read.
        etat.lisible = octets.error().introuvable();
        return etat;
    }
    etat.octets = std::move(octets->first);
    // Entry by entry: one bad entry, a cut or stray bytes lose only what does
    // not read; the outbox is set aside whole at its next write.
    auto lu = commun::lire_entrees_json<EnAttente>(*etat.octets);
    etat.file = std::move(lu.lues);
    auto journal = commun::lire_sans_lien(*base, std::string(nom_journal), octets_fichier_max);
    if (!journal || !journal->first.starts_with(entete_journal(*etat.octets))) return etat;
    etat.journal = true;
    appliquer_journal(journal->first, etat);
    return etat;
}

/// Whole write of the outbox, then the journal dropped (a journal that stays
/// no longer applies). An entry whose post may have left unrecorded counts
/// that attempt, so that the next one looks for it first. An outbox that
/// exists but does not read is set aside first, never overwritten. The
/// bytes written, or the error text.
std::expected<std::string, std::string> ecrire_base(Application& app, EtatTalk& talk,
                                                    std::uint64_t generation, std::string_view uid,
                                                    std::vector<EnAttente> file, const std::set<std::string>& suspens) {
    const Chemin chemin = chemin_file_envoi(app, uid);
    if (!chemin) return std::unexpected(std::string("dossier de données introuvable"));
    for (EnAttente& e : file)
        if (suspens.contains(e.reference_id)) e.essais += 1;
    std::string octets = commun::ecrire_json(file);
    auto ecrit = sous_verrous(talk, generation, *chemin, [&]() -> std::expected<std::string, std::string> {
        auto base = ouvrir_compte(app, uid, "", true);
        if (!base) return std::unexpected(commun::afficher(base.error()));
        auto present = commun::metadonnees(*base, std::string(nom_file));
        if (present) {
            auto lu = commun::lire_sans_lien(*base, std::string(nom_file), octets_fichier_max);
            if (!lu || commun::lire_entrees_json<EnAttente>(lu->first).abimees) {
                // A damaged outbox is copied aside whole (its entries that read
                // are those written now); one that does not read is renamed aside.
                auto ecart = lu ? commun::mettre_a_l_ecart(*base, nom_file, "envoi", lu->first)
                                : commun::mettre_a_l_ecart(*base, nom_file, "envoi");
                if (!ecart) return std::unexpected(commun::afficher(ecart.error()));
                app.emettre("envois-illisibles", [&] {
                    std::string avis;
                    commun::ecrire_texte_json(avis, journal::avis_envois_illisibles(base->chemin() / *ecart));
                    return avis;
                }());
            }
        } else if (!present.error().introuvable()) {
            return std::unexpected(commun::afficher(present.error()));
        }
        auto resultat = commun::ecrire_atomiquement(*base, std::string(nom_file), octets, options_ecriture());
        if (!resultat) return std::unexpected(commun::afficher(resultat.error()));
        (void)commun::supprimer_fichier(*base, std::string(nom_journal));
        return std::move(octets);
    });
    if (!ecrit) return std::unexpected(std::string("les messages de ce compte ont été effacés"));
    return std::move(*ecrit);
}

}  // namespace

std::expected<void, commun::ErreurFichier> mettre_file_a_l_ecart(const commun::DossierConfine& compte) {
    ESSAYER(commun::mettre_a_l_ecart(compte, nom_file, "envoi"));
    return {};
}

std::vector<EnAttente> lire_file_envoi(const Application& app, std::string_view uid) {
    return lire_etat_file(app, uid).file;
}

std::expected<void, std::string> ecrire_file_envoi(Application& app, EtatTalk& talk, std::uint64_t generation,
                                                   std::string_view uid, const std::vector<EnAttente>& file) {
    // A post the journal left without outcome (a process killed during it)
    // keeps its mark as a counted attempt.
    std::set<std::string> suspens;
    if (dossier_talk_compte(app, uid)) suspens = lire_etat_file(app, uid).suspens;
    auto ecrit = ecrire_base(app, talk, generation, uid, file, suspens);
    // The event carries what the disk holds: the new list, or the old one after a failure.
    app.emettre("talk-envoi", ecrit ? *ecrit : commun::ecrire_json(lire_file_envoi(app, uid)));
    if (!ecrit) return std::unexpected(std::move(ecrit).error());
    return {};
}

// ---- SuiviEnvoi ------------------------------------------------------------------------------

SuiviEnvoi::SuiviEnvoi(Application& app, EtatTalk& talk, std::uint64_t generation, std::string uid)
    : app_(app), talk_(talk), generation_(generation), uid_(std::move(uid)) {
    EtatFile etat = lire_etat_file(app_, uid_);
    entrees_ = std::move(etat.file);
    presentes_.assign(entrees_.size(), 1);
    suspens_ = std::move(etat.suspens);
    lisible_ = etat.lisible;
    entete_ = entete_journal(etat.octets.value_or(std::string()));
    if (etat.journal) {
        // A journal left by an earlier process: folded into the outbox first.
        auto ecrit = ecrire_base(app_, talk_, generation_, uid_, entrees_, suspens_);
        if (ecrit) {
            for (EnAttente& e : entrees_)
                if (suspens_.contains(e.reference_id)) e.essais += 1;
            suspens_.clear();
            entete_ = entete_journal(*ecrit);
        } else {
            // It stays and still applies: this pass appends to it.
            journal_existant_ = true;
        }
    }
}

SuiviEnvoi::~SuiviEnvoi() {
    if (journal_ >= 0) (void)systeme().fermer(journal_);
}

commun::SystemeFichiers& SuiviEnvoi::systeme() const {
    commun::SystemeFichiers* seam = systeme_talk.load();
    return seam != nullptr ? *seam : commun::systeme_reel();
}

std::optional<std::size_t> SuiviEnvoi::trouver(std::string_view reference) const {
    for (std::size_t i = 0; i < entrees_.size(); ++i)
        if (presentes_[i] && entrees_[i].reference_id == reference) return i;
    return std::nullopt;
}

const EnAttente* SuiviEnvoi::entree(std::size_t i) const { return presentes_[i] ? &entrees_[i] : nullptr; }

bool SuiviEnvoi::en_suspens(std::size_t i) const { return suspens_.contains(entrees_[i].reference_id); }

std::vector<EnAttente> SuiviEnvoi::file() const {
    std::vector<EnAttente> file;
    file.reserve(entrees_.size());
    for (std::size_t i = 0; i < entrees_.size(); ++i)
        if (presentes_[i]) file.push_back(entrees_[i]);
    return file;
}

bool SuiviEnvoi::ajouter_ligne(std::string ligne, bool durable) {
    if (echec_) return false;
    const Chemin chemin = chemin_file_envoi(app_, uid_);
    if (!chemin) return echec_ = true, false;
    auto ajoute = sous_verrous(talk_, generation_, *chemin, [&]() -> bool {
        commun::SystemeFichiers& sys = systeme();
        if (journal_ < 0) {
            auto compte = ouvrir_compte(app_, uid_, "", true);
            if (!compte) return false;
            // A journal of another outbox is replaced; one that still applies is continued.
            const int drapeaux = O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC |
                                 (journal_existant_ ? 0 : O_TRUNC);
            const int fd = sys.ouvrir_a(compte->descripteur(), std::string(nom_journal).c_str(), drapeaux, 0600);
            if (fd < 0) return false;
            struct stat etat{};
            if (::fstat(fd, &etat) != 0 || !S_ISREG(etat.st_mode)) {
                (void)sys.fermer(fd);
                return false;
            }
            journal_ = fd;
            if (!journal_existant_) ligne.insert(0, entete_);
            journal_existant_ = true;
        }
        std::string_view reste = ligne;
        while (!reste.empty()) {
            const ssize_t ecrit = sys.ecrire(journal_, reste.data(), reste.size());
            if (ecrit < 0 && errno == EINTR) continue;
            if (ecrit <= 0) return false;
            reste.remove_prefix(static_cast<std::size_t>(ecrit));
        }
        return !durable || sys.synchroniser(journal_) == 0;
    });
    if (!ajoute || !*ajoute) echec_ = true;
    return !echec_;
}

bool SuiviEnvoi::noter_tentative(std::size_t i) {
    if (!ajouter_ligne(ligne_reference('T', entrees_[i].reference_id), true)) return false;
    suspens_.insert(entrees_[i].reference_id);
    return true;
}

bool SuiviEnvoi::noter_tentatives(std::size_t i) {
    std::vector<std::size_t> groupe{i};
    for (std::size_t j = i + 1; j < entrees_.size() && groupe.size() < tentatives_par_ecriture; ++j)
        if (presentes_[j] && !entrees_[j].erreur && entrees_[j].essais == 0 &&
            !suspens_.contains(entrees_[j].reference_id))
            groupe.push_back(j);
    std::string lignes;
    for (std::size_t j : groupe) lignes += ligne_reference('T', entrees_[j].reference_id);
    if (!ajouter_ligne(std::move(lignes), true)) return false;
    for (std::size_t j : groupe) {
        suspens_.insert(entrees_[j].reference_id);
        if (j != i) notees_.insert(entrees_[j].reference_id);
    }
    return true;
}

bool SuiviEnvoi::notee(std::size_t i) const { return notees_.contains(entrees_[i].reference_id); }

void SuiviEnvoi::commencer(std::size_t i) { notees_.erase(entrees_[i].reference_id); }

bool SuiviEnvoi::changer(std::size_t i, EnAttente entree) {
    modifie_ = true;
    entrees_[i] = std::move(entree);
    suspens_.erase(entrees_[i].reference_id);
    const bool note = ajouter_ligne(ligne_entree(entrees_[i]), false);
    annoncer();
    return note;
}

bool SuiviEnvoi::retirer(std::size_t i) {
    modifie_ = true;
    presentes_[i] = 0;
    suspens_.erase(entrees_[i].reference_id);
    const bool note = ajouter_ligne(ligne_reference('R', entrees_[i].reference_id), false);
    annoncer();
    return note;
}

void SuiviEnvoi::annoncer() {
    // The first change is told at once, later ones at most once per interval
    // (and the last by `ranger`): a pass of many messages does not send the
    // whole outbox to the interface for each of them.
    auto horloge = commun::horloge_courante();
    const auto maintenant = horloge->instant();
    if (annonce_ && maintenant - *annonce_ < SuiviEnvoi::intervalle_annonces) {
        annonce_due_ = true;
        return;
    }
    annonce_ = maintenant;
    annonce_due_ = false;
    app_.emettre("talk-envoi", commun::ecrire_json(file()));
}

std::expected<void, std::string> SuiviEnvoi::ranger(bool annoncer_quand_meme) {
    // Noted for a post the pass never began: not an attempt.
    for (const std::string& reference : notees_) suspens_.erase(reference);
    notees_.clear();
    // Nothing changed and no journal to fold: the outbox on disk is the one read.
    if (!modifie_ && !journal_existant_ && !annoncer_quand_meme) return {};
    auto ecrit = ecrire_base(app_, talk_, generation_, uid_, file(), suspens_);
    if (ecrit) {
        for (std::size_t i = 0; i < entrees_.size(); ++i)
            if (presentes_[i] && suspens_.contains(entrees_[i].reference_id)) entrees_[i].essais += 1;
        suspens_.clear();
        entete_ = entete_journal(*ecrit);
        journal_existant_ = false;
        modifie_ = false;
        if (journal_ >= 0) (void)systeme().fermer(std::exchange(journal_, -1));
        if (annonce_due_ || annoncer_quand_meme) app_.emettre("talk-envoi", std::move(*ecrit));
        annonce_due_ = false;
        return {};
    }
    // Not written: the journal (when it took the changes) still tells them.
    if (generation_talk(talk_) == generation_ && (annonce_due_ || annoncer_quand_meme))
        app_.emettre("talk-envoi", commun::ecrire_json(lire_file_envoi(app_, uid_)));
    annonce_due_ = false;
    return std::unexpected(std::move(ecrit).error());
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
