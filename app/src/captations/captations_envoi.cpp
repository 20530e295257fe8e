// The recording sender: a pass over the account's queued recordings uploads
// each one's audio then its photos through the resumable upload, deposits the
// recording on the union server, and keeps every step in the record; the
// background task that runs a pass 20 s after the previous one ended.

#include <foliens/app/captations.hpp>

#include <chrono>
#include <condition_variable>
#include <future>

#include <foliens/api/client.hpp>
#include <foliens/app/commandes.hpp>
#include <foliens/app/compte.hpp>
#include <foliens/app/etats.hpp>
#include <foliens/app/familles.hpp>
#include <foliens/app/televersement.hpp>
#include <foliens/commun/horloge.hpp>
#include <foliens/commun/json.hpp>
#include <foliens/commun/texte.hpp>

namespace foliens::app {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::seconds ATTENTE_ENTRE_PASSES{20};
// How long `captations_envoyer` waits for the pass it asked for; a pass of
// large uploads on a slow network may take long, never for ever.
constexpr std::chrono::minutes ATTENTE_PASSE{30};

// One pass at a time: a caller that finds a pass running asks it for one
// more and either returns or waits for that next pass to end.
struct Passes {
    std::mutex mutex;
    std::condition_variable fin;
    bool en_cours = false;
    bool relance = false;
    std::uint64_t commencees = 0;
    std::uint64_t terminees = 0;
};

Passes& passes() {
    static Passes p;
    return p;
}

// Which media entry of a recording an upload concerns: none for the audio.
using Selecteur = std::optional<std::size_t>;

Fichier& entree(Captation& c, const Selecteur& s) { return s ? c.photos[*s] : c.audio; }

bool parmi(std::string_view etat, std::initializer_list<std::string_view> etats) {
    for (auto e : etats)
        if (e == etat) return true;
    return false;
}

// Writes the pass's copy of the record, after checking that the record on
// disk is still there and still in one of `etats`; false when it is gone or
// has moved on (forgotten, wiped, sent by another pass), and then nothing is
// written and the recording is no longer sent by this pass. A failed write
// itself is ignored: the next one carries the state.
bool reecrire(Application& app, const Captation& copie, std::initializer_list<std::string_view> etats) {
    auto dossier = dossier_captations(app);
    if (!dossier) return true;
    auto sur_disque = lire_fiche_captation(*dossier, copie.client_id);
    if (!sur_disque || !parmi(sur_disque->etat, etats)) return false;
    (void)ecrire_fiche_captation(*dossier, copie);
    return true;
}

// Why one recording's send ended.
enum class Fin { Suivante, Revoque };

// An upload failure, or a media file that may not be sent.
struct Echec {
    std::optional<api::ErreurApi> api;
    std::string texte;  // when `api` is none
};

// Whether a media path is one the sender may read: the audio in the
// recorder's folder, a photo directly in the recording's own folder.
bool media_admis(Application& app, const Captation& c, const Selecteur& s) {
    if (!s) return audio_admis(app, c.audio.chemin);
    auto dossier = dossier_captations(app);
    if (!dossier) return false;
    std::error_code ec;
    const fs::path& chemin = c.photos[*s].chemin;
    if (!fs::is_regular_file(fs::symlink_status(chemin, ec))) return false;
    auto parent = fs::canonical(chemin.parent_path(), ec);
    if (ec) return false;
    return parent == fs::canonical(*dossier / c.client_id, ec) && !ec;
}

// Uploads one media file; `abandon` is set when the record moved on meanwhile.
std::expected<std::string, Echec> televerser_fichier_captation(const Selecteur& s, Application& app,
                                                               const api::ClientApi& client, Captation& c,
                                                               bool& abandon) {
    // NB: a record file names its media by path; only the recorder's folder
    // and the recording's own folder are read, never another file. A finished
    // upload reads no file (the driver answers its identifier), so its file
    // may be gone: the media are deleted as soon as the deposit is accepted,
    // and the record saying so may not have been written.
    const Fichier& actuel = entree(c, s);
    const bool fini = actuel.termine && actuel.televersement && actuel.taille != 0;
    if (!fini && !media_admis(app, c, s))
        return std::unexpected(Echec{std::nullopt, std::string(TEXTE_AUDIO_INTROUVABLE)});
    auto etape = [&](const Fichier& nouveau, bool emettre) {
        if (abandon) return;
        entree(c, s) = nouveau;
        if (!reecrire(app, c, {ETAT_ENVOI})) {
            abandon = true;
            return;
        }
        if (emettre) emettre_captations(app);
    };
    // 2.
    Fichier copie = entree(c, s);
    auto issue = televerser_fichier(client, copie, etape);
    // 3.
    if (!issue && !abandon && televersement_a_recommencer(issue.error()) && copie.televersement) {
        recommencer_fichier(copie);
        etape(copie, false);
        if (!abandon) issue = televerser_fichier(client, copie, etape);
    }
    // 4.
    if (!issue) return std::unexpected(Echec{issue.error(), {}});
    return std::move(*issue);
}

Fin envoyer_captation(Application& app, const api::ClientApi& client, Captation c) {
    // 1.
    c.etat = std::string(ETAT_ENVOI);
    c.erreur.reset();
    if (!reecrire(app, c, {ETAT_EN_ATTENTE, ETAT_ENVOI})) return Fin::Suivante;
    emettre_captations(app);

    bool abandon = false;
    std::optional<Echec> echec;
    std::string audio;
    std::vector<std::string> photos;
    // 2.
    if (auto id = televerser_fichier_captation(std::nullopt, app, client, c, abandon)) audio = std::move(*id);
    else echec = std::move(id).error();
    // 3.
    for (std::size_t i = 0; !echec && !abandon && i < c.photos.size(); ++i) {
        if (auto id = televerser_fichier_captation(i, app, client, c, abandon)) photos.push_back(std::move(*id));
        else echec = std::move(id).error();
    }
    if (abandon) return Fin::Suivante;
    // 4. 5.
    if (!echec) {
        auto reponse = api::envoyer_app(
            client, api::DemandeApp{"POST", "captations", corps_depot(c, audio, photos), c.client_id, std::nullopt});
        if (reponse) {
            // 6.
            c.serveur_id.reset();
            if (reponse->is_object())
                if (auto id = reponse->find("id"); id != reponse->end() && id->is_string())
                    c.serveur_id = id->get<std::string>();
            c.etat = std::string(ETAT_ENVOYEE);
            c.erreur.reset();
            // NB: the media go only once the record is still this pass's to finish.
            auto dossier = dossier_captations(app);
            auto sur_disque = dossier ? lire_fiche_captation(*dossier, c.client_id) : std::nullopt;
            if (!sur_disque || sur_disque->etat != ETAT_ENVOI) return Fin::Suivante;
            supprimer_captation(app, c);
            (void)reecrire(app, c, {ETAT_ENVOI});
            emettre_captations(app);
            return Fin::Suivante;
        }
        echec = Echec{reponse.error(), {}};
    }
    // 7.
    if (echec->api && echec->api->genre == api::GenreErreurApi::AppareilRevoque) {
        effacer_appareil_du_compte(app);
        return Fin::Revoque;
    }
    if (echec->api) {
        c.erreur = texte_etat_envoi(*echec->api);
        recommencer_televersements(c, *echec->api);
    } else {
        c.erreur = echec->texte;
    }
    c.etat = std::string(ETAT_EN_ATTENTE);
    if (reecrire(app, c, {ETAT_ENVOI})) emettre_captations(app);
    return Fin::Suivante;
}

}  // namespace

std::string note_composee(const Captation& c) {
    std::string_view nom = commun::rogner(c.membre_nom);
    if (nom.empty()) return c.note;
    return "Personne rencontrée : " + std::string(nom) + "\n\n" + c.note;
}

nlohmann::json corps_depot(const Captation& c, const std::string& audio, const std::vector<std::string>& photos) {
    // A nlohmann::json object keeps its keys in ascending byte order.
    nlohmann::json corps = nlohmann::json::object();
    corps["accreditation"] = c.accreditation;
    corps["audio"] = audio;
    corps["client_id"] = c.client_id;
    corps["confidentiel"] = c.confidentiel;
    corps["duree_s"] = c.duree_s;
    corps["enregistre_le"] = c.enregistre_le;
    corps["note"] = note_composee(c);
    corps["photos"] = photos;
    corps["signets"] = nlohmann::json::parse(ecrire_signets(c.signets));
    corps["transcrire"] = c.transcrire;
    corps["type"] = c.type;
    return corps;
}

std::string texte_etat_envoi(const api::ErreurApi& e) {
    using G = api::GenreErreurApi;
    if (e.genre == G::NonConnecte) return "Reconnectez-vous à QuorvaneWeb pour envoyer.";
    if (e.genre == G::Serveur && e.statut == 403 && e.code == "AUTH_SCOPE")
        return "Reconnectez-vous pour autoriser le dépôt d'enregistrements.";
    if (e.genre == G::Serveur && e.statut == 404 && (e.code.empty() || e.code == "NOT_FOUND"))
        return "QuorvaneWeb n'accepte pas encore les dépôts depuis l'app (mise à jour du serveur à venir).";
    if (e.genre == G::Reseau) return "En attente du réseau.";
    return api::afficher(e);
}

void recommencer_televersements(Captation& c, const api::ErreurApi& e) {
    // 1.
    if (!televersement_a_recommencer(e)) return;
    // 2.
    if (c.recommences >= 2) return;
    // 3.
    ++c.recommences;
    recommencer_fichier(c.audio);
    for (auto& photo : c.photos) recommencer_fichier(photo);
}

void envoyer_captations(Application& app) {
    // 1.
    auto etat = app.etats().trouver<Etat>();
    if (!etat || !etat->client || !api::est_connecte(*etat->client)) return;
    // 2.
    const api::ClientApi client = *etat->client;
    // 3. 4.
    auto compte = compte_courant(app);
    auto fiches = lister_fiches_captations(app);
    // 5.
    for (auto& fiche : fiches) {
        if (!parmi(fiche.etat, {ETAT_ENVOI, ETAT_EN_ATTENTE}) || fiche.accreditation.empty() || fiche.type.empty())
            continue;
        if (!fiche.compte) {
            if (!compte) continue;
            fiche.compte = compte;
            if (!reecrire(app, fiche, {ETAT_ENVOI, ETAT_EN_ATTENTE})) continue;
        } else if (!compte || *compte != *fiche.compte) {
            continue;
        }
        // NB: after the wipe of a revoked device the list read above is gone
        // from disk: the pass ends there.
        if (envoyer_captation(app, client, std::move(fiche)) == Fin::Revoque) return;
    }
}

void demander_passe_captations(Application& app, Attente attente) {
    auto& p = passes();
    std::unique_lock verrou(p.mutex);
    if (p.en_cours) {
        // The running pass read its list before this call: one more follows.
        p.relance = true;
        if (attente == Attente::Non) return;
        const std::uint64_t suivante = p.commencees + 1;
        (void)p.fin.wait_for(verrou, ATTENTE_PASSE, [&] { return p.terminees >= suivante; });
        return;
    }
    p.en_cours = true;
    do {
        p.relance = false;
        ++p.commencees;
        verrou.unlock();
        try {
            envoyer_captations(app);
        } catch (...) {
            // A pass never ends the guard's life: the next caller runs again.
        }
        verrou.lock();
        ++p.terminees;
        p.fin.notify_all();
    } while (p.relance);
    p.en_cours = false;
}

void tache_captations(Application& app) {
    // Copies of uploaded bytes left by an interrupted upload go after a day.
    purger_televersements(app);
    // 1.
    auto promesse = std::make_shared<std::promise<bool>>();
    auto avenir = promesse->get_future();
    if (app.lancer_bloquant([&app, promesse] { promesse->set_value(recuperer_captations(app)); }) &&
        avenir.wait_for(ATTENTE_SCAN) == std::future_status::ready && avenir.get())
        emettre_captations(app);
    // 2.
    auto horloge = commun::horloge_courante();
    while (true) {
        horloge->dormir_jusqu_a(horloge->instant() + ATTENTE_ENTRE_PASSES);
        demander_passe_captations(app, Attente::Non);
    }
}

}  // namespace foliens::app
