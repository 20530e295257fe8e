// The recording commands: the local list, the capture of bookmarks, photos
// and the draft, the filing, the details, forgetting, the send pass, and the
// sign-out operations on the account's queued recordings.

#include <foliens/app/captations.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <future>

#include <foliens/app/commandes.hpp>
#include <foliens/app/familles.hpp>
#include <foliens/commun/essayer.hpp>
#include <foliens/commun/fichiers.hpp>
#include <foliens/commun/json.hpp>
#include <foliens/commun/texte.hpp>

namespace foliens::app {

namespace fs = std::filesystem;

// Takes a recording from draft to filed record and answers the interface's requests about it. A
// draft writes a record in the state ETAT_A_COMPLETER; filing fills in the details, moves it to
// ETAT_EN_ATTENTE and asks for a send pass. Both read, decide and write under verrou_captations(),
// so neither overwrites the other's result. Bookmarks and photos are saved as files in the
// recording's own folder, and the record picks up the photos by listing that folder. The sign-out
// functions count or delete the recordings still queued for the current account.
constexpr auto decrire_json(const Brouillon*) {
    using namespace commun;
    return enregistrement("Brouillon", membre("client_id", &Brouillon::client_id, Absent::Erreur),
                          membre("enregistre_le", &Brouillon::enregistre_le, Absent::Erreur),
                          membre("duree_s", &Brouillon::duree_s, Absent::Erreur),
                          membre("signets", &Brouillon::signets, Absent::Erreur),
                          membre("audio", &Brouillon::audio, Absent::Erreur));
}

constexpr auto decrire_json(const Completee*) {
    using namespace commun;
    using C = Completee;
    return enregistrement("Completee", membre("client_id", &C::client_id, Absent::Erreur),
                          membre("accreditation", &C::accreditation, Absent::Erreur),
                          membre("type", &C::type, Absent::Erreur), membre("membre_nom", &C::membre_nom, Absent::Erreur),
                          membre("note", &C::note, Absent::Erreur),
                          membre("confidentiel", &C::confidentiel, Absent::Erreur),
                          membre("transcrire", &C::transcrire, Absent::Erreur),
                          membre("signets", &C::signets, Absent::Erreur));
}

namespace {

// A record argument: its object or array form, strictly; a field given twice
// in the call's text is refused like the other reading errors.
template <class T>
std::expected<T, Rejet> argument_enregistrement(const Contexte& ctx, std::string_view cle) {
    auto membre = ESSAYER(membre_envoye(ctx, cle));
    // An argument that was not sent gets its own message here, before the typed read has to make
    // sense of it.
    if (membre == nullptr)
        return std::unexpected(rejet_argument(
            ctx, cle, "command " + std::string(ctx.commande) + " missing required key " + std::string(cle)));
    // The whole argument text is read again because a parsed object no longer shows that a key
    // came twice. Only that kind of error is refused here; the typed read below reports the
    // others.
    if (auto strict = commun::lire_valeur_json_stricte(ctx.appel.arguments);
        !strict && strict.error().genre == commun::GenreErreurJson::MembreEnDouble)
        return std::unexpected(rejet_argument(ctx, cle, afficher(strict.error())));
    auto lu = commun::depuis_valeur<T>(*membre);
    if (!lu) return std::unexpected(rejet_argument(ctx, cle, afficher(lu.error())));
    return std::move(*lu);
}

// The recording's own folder, created with its parents.
std::expected<fs::path, std::string> dossier_propre(const fs::path& dossier, const std::string& id) {
    fs::path propre = dossier / id;
    if (auto cree = commun::creer_dossiers(propre); !cree) return std::unexpected(afficher(cree.error()));
    return propre;
}

// The extension of a picked photo's name: after the last dot of its last
// component ("/" and "\" separate), lower-cased; "jpg" when there is none.
std::string extension_photo(const std::string& nom) {
    // Both separators count on every platform, since the name comes from the page: "C:\pics\A.PNG"
    // gives "png". A name such as ".png" has its only dot in front, so it counts as having no
    // extension and gives "jpg".
    auto separateur = nom.find_last_of("/\\");
    std::string composant = separateur == std::string::npos ? nom : nom.substr(separateur + 1);
    auto point = composant.rfind('.');
    if (point == std::string::npos || point == 0) return "jpg";
    return commun::minuscules(commun::decoder_utf8_avec_pertes(composant.substr(point + 1)));
}

// Stores a photo under "photo-N.ext", N from the count of entries plus one;
// the file is written atomically and never over another, a name taken
// meanwhile moves to N + 1.
std::expected<fs::path, std::string> stocker_photo(const fs::path& propre, const std::string& nom,
                                                   const Octets& octets) {
    std::string extension = extension_photo(nom);
    // NB: a NUL would cut the name given to the system; such a name is refused.
    if (extension.find('\0') != std::string::npos) return std::unexpected(commun::texte_errno(EINVAL));
    std::uint64_t n = 1;
    std::error_code ec;
    // Every entry counts, not just photos: with signets.json and two photos inside, the first name
    // tried is photo-4. A folder that cannot be read leaves n at 1, and the collision check below
    // does the rest.
    for (fs::directory_iterator it(propre, ec), fin; !ec && it != fin; it.increment(ec)) ++n;
    // NB: the name stays under the file-system limit of 255 bytes.
    constexpr std::size_t limite = 255;
    for (std::uint64_t essais = 0; essais < 100000; ++essais, ++n) {
        std::string base = "photo-" + std::to_string(n);
        // The base name and the dot are taken off the limit first: "photo-12" has 8 bytes, which
        // leaves 246 for the extension. The cut falls on a character boundary, so the name stays
        // valid UTF-8.
        std::string ext = std::string(commun::couper_utf8(extension, limite - base.size() - 1));
        fs::path chemin = propre / (base + "." + ext);
        // No half-written photo is ever seen under its name.
        commun::OptionsEcriture options;
        // Refusing to overwrite turns a taken name into EEXIST, which moves the loop to the next
        // number; any other error ends it at once. The same number with another extension is a
        // different name and does not collide.
        options.ecrasement = commun::Ecrasement::Refuse;
        auto ecrit = commun::ecrire_atomiquement(chemin, std::span<const std::uint8_t>(octets), options);
        if (ecrit) return chemin;
        if (ecrit.error().numero == EEXIST) continue;
        return std::unexpected(commun::texte_cause(ecrit.error()));
    }
    // Reached only after 100000 taken names in a row, so the search always ends.
    return std::unexpected(commun::texte_errno(EEXIST));
}

std::expected<nlohmann::ordered_json, std::string> capter_brouillon(Application& app, Brouillon b) {
    // 1. NB: the audio must be the recorder's own file: a regular file
    // directly in the recorder's folder, with a recorder's extension.
    if (!audio_admis(app, b.audio)) return std::unexpected(std::string(TEXTE_AUDIO_INTROUVABLE));
    // 2.
    fs::path dossier = ESSAYER(dossier_captations(app));
    // 3.
    (void)ESSAYER(chemin_fiche_captation(dossier, b.client_id));
    // Declared outside the locked block because the event and the summary come after the lock is
    // released; the event reads all the record files again and should not hold up other writers.
    Captation fiche;
    {
        // 4.
        std::lock_guard verrou(verrou_captations());
        // 5.
        auto lue = lire_fiche_captation(dossier, b.client_id);
        // A recording that is already filed is answered as it stands, so a draft that is repeated
        // or arrives late cannot put it back to ETAT_A_COMPLETER or wipe its details.
        if (lue && lue->etat != ETAT_A_COMPLETER) {
            // 6.
            fiche = std::move(*lue);
        } else {
            // 7.
            fiche.client_id = b.client_id;
            fiche.enregistre_le = std::move(b.enregistre_le);
            fiche.duree_s = b.duree_s;
            fiche.signets = std::move(b.signets);
            // The canonical path is stored, so the record does not depend on the working directory
            // or on how the page spelled the path.
            fiche.audio = fichier_media(fs::weakly_canonical(fs::path(b.audio)));
            // The photo list comes from the folder, not from the draft, so photos stored before
            // this call are included.
            fiche.photos = collecter_medias(lister_photos_captation(dossier, b.client_id));
            fiche.etat = std::string(ETAT_A_COMPLETER);
            // The draft replaces the earlier record, but the recovered mark is carried over, as
            // the draft itself has no such field.
            fiche.recuperee = lue ? lue->recuperee : false;
            ESSAYER(ecrire_fiche_captation(dossier, fiche));
        }
    }  // 8.
    // 9.
    emettre_captations(app);
    // 10.
    return resume_captation(fiche);
}

Issue commande_locales(Contexte& ctx) {
    // The promise is shared with the job because the wait below may give up first; the job can
    // then still set it after this function has returned.
    auto promesse = std::make_shared<std::promise<void>>();
    auto avenir = promesse->get_future();
    Application& app = ctx.app;
    // The scan runs on the blocking pool and is waited for at most ATTENTE_SCAN. If the pool
    // refuses the job there is no wait, and the list goes out without a scan.
    if (app.lancer_bloquant([&app, promesse] {
            (void)recuperer_captations(app);
            promesse->set_value();
        }))
        (void)avenir.wait_for(ATTENTE_SCAN);
    // Read from disk after the wait, so the answer includes whatever the scan had written by then,
    // even if it is still running.
    nlohmann::ordered_json liste = nlohmann::ordered_json::array();
    for (const auto& c : captations_du_compte(ctx.app)) liste.push_back(resume_captation(c));
    return repondre(liste);
}

Issue commande_brouillon(Contexte& ctx) {
    auto brouillon = ESSAYER(argument_enregistrement<Brouillon>(ctx, "brouillon"));
    return repondre(ESSAYER(par_texte(capter_brouillon(ctx.app, std::move(brouillon)))));
}

// The bookmarks go to a file of their own and the record is left alone, so they can be saved
// before any record exists. The identifier is checked before the folder is created because it
// becomes a path component.
Issue commande_signets(Contexte& ctx) {
    auto id = ESSAYER(argument<std::string>(ctx, "clientId"));
    auto signets = ESSAYER(argument_avec<std::vector<Signet>>(ctx, "signets", decoder_signets));
    // 1.
    auto dossier = ESSAYER(par_texte(dossier_captations(ctx.app)));
    // 2.
    (void)ESSAYER(par_texte(chemin_fiche_captation(dossier, id)));
    // 3.
    auto propre = ESSAYER(par_texte(dossier_propre(dossier, id)));
    // 4. 5. NB: through a unique temporary sibling, so two writes never
    // share one temporary file.
    if (auto ecrit = commun::ecrire_atomiquement(propre / "signets.json", ecrire_signets(signets)); !ecrit)
        return std::unexpected(rejet_texte(afficher(ecrit.error())));
    return repondre_nul();
}

// Only stores the file and answers its path. The record does not list the photo until the next
// draft or filing reads the folder again.
Issue commande_photo(Contexte& ctx) {
    auto id = ESSAYER(argument<std::string>(ctx, "clientId"));
    auto nom = ESSAYER(argument<std::string>(ctx, "nom"));
    auto octets = ESSAYER(argument<Octets>(ctx, "octets"));
    auto dossier = ESSAYER(par_texte(dossier_captations(ctx.app)));
    (void)ESSAYER(par_texte(chemin_fiche_captation(dossier, id)));
    auto propre = ESSAYER(par_texte(dossier_propre(dossier, id)));
    auto chemin = ESSAYER(par_texte(stocker_photo(propre, nom, octets)));
    return repondre(nlohmann::json(chemin.string()));
}

// Once the record is written, the command succeeds even if the send pass cannot be submitted,
// since its result is ignored. Calling it again for a filed recording changes nothing in the
// record, answers its current summary and asks for another pass.
Issue commande_completer(Contexte& ctx) {
    auto completee = ESSAYER(argument_enregistrement<Completee>(ctx, "completee"));
    // 1.
    auto dossier = ESSAYER(par_texte(dossier_captations(ctx.app)));
    // 2.
    auto compte = compte_courant(ctx.app);
    // 3.
    auto fiche = ESSAYER(par_texte(completer_captation(ctx.app, dossier, std::move(completee), std::move(compte))));
    // 4. 5.
    auto resume = resume_captation(fiche);
    emettre_captations(ctx.app);
    // 6.
    Application& app = ctx.app;
    (void)app.lancer_tache([&app] { demander_passe_captations(app, Attente::Non); });
    // 7.
    return repondre(resume);
}

// A record of the current account by its identifier, for the commands that
// name one recording.
std::expected<std::optional<Captation>, std::string> fiche_du_compte(Application& app, const fs::path& dossier,
                                                                     const std::string& id) {
    (void)ESSAYER(chemin_fiche_captation(dossier, id));
    auto fiche = lire_fiche_captation(dossier, id);
    // NB: another account's recording is not this account's to see or forget.
    if (fiche && !visible_du_compte(*fiche, compte_courant(app)))
        return std::unexpected(std::string(TEXTE_PLUS_SUR_LE_TELEPHONE));
    // Empty means that no record could be read, whether absent or malformed, and is not an error
    // here: the details command refuses it, while forgetting goes on and removes the file.
    return fiche;
}

Issue commande_fiche(Contexte& ctx) {
    auto id = ESSAYER(argument<std::string>(ctx, "clientId"));
    auto dossier = ESSAYER(par_texte(dossier_captations(ctx.app)));
    auto fiche = ESSAYER(par_texte(fiche_du_compte(ctx.app, dossier, id)));
    if (!fiche) return std::unexpected(rejet_texte(TEXTE_PLUS_SUR_LE_TELEPHONE));
    nlohmann::ordered_json d = nlohmann::ordered_json::object();
    d["client_id"] = fiche->client_id;
    d["accreditation"] = fiche->accreditation;
    d["type"] = fiche->type;
    d["membre_nom"] = fiche->membre_nom;
    d["note"] = fiche->note;
    d["confidentiel"] = fiche->confidentiel;
    d["transcrire"] = fiche->transcrire;
    d["enregistre_le"] = fiche->enregistre_le;
    d["duree_s"] = fiche->duree_s;
    // The bookmarks pass through their own writer and back, so they have the same form here as in
    // the record; the summary gives only their number.
    d["signets"] = nlohmann::ordered_json::parse(ecrire_signets(fiche->signets));
    d["photos"] = fiche->photos.size();
    d["etat"] = fiche->etat;
    d["recuperee"] = fiche->recuperee;
    return repondre(d);
}

Issue commande_oublier(Contexte& ctx) {
    auto id = ESSAYER(argument<std::string>(ctx, "clientId"));
    // 1.
    auto dossier = ESSAYER(par_texte(dossier_captations(ctx.app)));
    // 2. 3.
    auto fiche = ESSAYER(par_texte(fiche_du_compte(ctx.app, dossier, id)));
    // The media go before the record: if the work stops in between, the record still names what is
    // left and the command can be repeated.
    if (fiche) supprimer_captation(ctx.app, *fiche);
    // 4.
    std::error_code ec;
    // Done even when no record was read, so a malformed file goes too. The identifier has already
    // passed its check in fiche_du_compte, so the name stays inside this folder; a file already
    // gone is no error.
    fs::remove(dossier / (id + ".json"), ec);
    // 5. 6.
    emettre_captations(ctx.app);
    return repondre_nul();
}

Issue commande_envoyer(Contexte& ctx) {
    demander_passe_captations(ctx.app, Attente::Oui);
    return repondre_nul();
}

}  // namespace

bool audio_admis(Application& app, const fs::path& chemin) {
    auto enregistreur = dossier_enregistreur(app);
    if (!enregistreur) return false;
    std::error_code ec;
    // Looks at the entry itself without following it, so a link is refused even when it points to
    // a regular file.
    auto statut = fs::symlink_status(chemin, ec);
    if (ec || !fs::is_regular_file(statut)) return false;
    auto canonique = fs::canonical(chemin, ec);
    if (ec) return false;
    // Both sides are made canonical before they are compared, so ".." or a linked parent folder
    // cannot make equal folders look different. Only a direct child passes, and a recorder folder
    // that does not exist refuses everything.
    auto racine = fs::canonical(*enregistreur, ec);
    if (ec || canonique.parent_path() != racine) return false;
    std::string nom = canonique.filename().string();
    // Only the last extension counts, in any case: "a.M4A" passes, while "a.aac.tmp" and ".aac" do
    // not.
    auto point = nom.rfind('.');
    if (point == std::string::npos || point == 0) return false;
    std::string extension = commun::minuscules(commun::decoder_utf8_avec_pertes(nom.substr(point + 1)));
    return extension == "aac" || extension == "m4a" || extension == "webm";
}

// Gives the sort key of a photo: "photo-12.jpg" gives 12 and "photo-+7.png" gives 7. Names without
// a plain number, such as "photo-.jpg" or "photo-3a.jpg", get the largest value and so sort last.
std::uint64_t numero_photo(const fs::path& chemin) {
    constexpr std::uint64_t sans_numero = UINT64_MAX;
    std::string tige = chemin.stem().string();
    if (!tige.starts_with("photo-")) return sans_numero;
    std::string_view chiffres = std::string_view(tige).substr(6);
    if (chiffres.starts_with("+")) chiffres.remove_prefix(1);
    if (chiffres.empty()) return sans_numero;
    std::uint64_t n = 0;
    for (char c : chiffres) {
        if (c < '0' || c > '9') return sans_numero;
        std::uint64_t chiffre = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, because unsigned overflow would wrap silently to a small
        // number. With 1844674407370955161 read so far, a next digit 5 just fits and a 6 is
        // refused.
        if (n > (UINT64_MAX - chiffre) / 10) return sans_numero;
        n = n * 10 + chiffre;
    }
    return n;
}

std::vector<fs::path> lister_photos_captation(const fs::path& dossier, std::string_view client_id) {
    std::vector<fs::path> photos;
    // An invalid identifier gives an empty list, as a missing folder does; callers cannot tell
    // either from a recording without photos.
    if (!identifiant_captation_valide(client_id)) return photos;
    std::error_code ec;
    fs::directory_iterator it(dossier / std::string(client_id), ec);
    if (ec) return photos;
    // An error while advancing ends the listing, and the photos found so far are still returned.
    for (fs::directory_iterator fin; it != fin; it.increment(ec)) {
        if (ec) break;
        const auto& entree = *it;
        std::error_code ec_entree;
        // NB: only regular files, without following a link out of the folder.
        if (!fs::is_regular_file(entree.symlink_status(ec_entree)) || ec_entree) continue;
        std::string nom = entree.path().filename().string();
        // A name that is not valid UTF-8 is left out because texte_fiche_captation refuses such a
        // path, and one photo would then block the whole record.
        if (!commun::est_utf8_valide(nom) || !nom.starts_with("photo-")) continue;
        photos.push_back(entree.path());
    }
    // Sorted by number, so photo-2 comes before photo-10, which text order would reverse. Equal
    // numbers keep the order in which the directory gave them.
    std::ranges::stable_sort(photos, {}, [](const fs::path& p) { return numero_photo(p); });
    return photos;
}

std::vector<Fichier> collecter_medias(std::vector<fs::path> chemins) {
    std::vector<Fichier> medias;
    medias.reserve(chemins.size());
    // Each entry starts with only its path and MIME type set, so relisting also resets any upload
    // progress; the draft and the filing do this only while the record is still ETAT_A_COMPLETER.
    for (auto& chemin : chemins) medias.push_back(fichier_media(chemin));
    return medias;
}

// The form is checked before the lock is taken, and the state after it, on a fresh read. A
// recording that has left ETAT_A_COMPLETER is returned unchanged, so filing twice keeps the first
// details.
std::expected<Captation, std::string> completer_captation(Application& app, const fs::path& dossier,
                                                          Completee completee, std::optional<std::string> compte) {
    // 1. 2.
    if (completee.accreditation.empty())
        return std::unexpected(std::string("Choisissez le syndicat où déposer l'enregistrement."));
    if (completee.type.empty()) return std::unexpected(std::string("Choisissez le type de rencontre."));
    // 3.
    (void)ESSAYER(chemin_fiche_captation(dossier, completee.client_id));
    // 4.
    std::lock_guard verrou(verrou_captations());
    // 5.
    auto fiche = lire_fiche_captation(dossier, completee.client_id);
    // Filing never creates a record: the audio path is known only from the one that the draft
    // wrote.
    if (!fiche) return std::unexpected(std::string(TEXTE_PLUS_SUR_LE_TELEPHONE));
    // 6.
    if (fiche->etat != ETAT_A_COMPLETER) return std::move(*fiche);
    // 7. NB: the audio must still be the recorder's own file.
    if (!audio_admis(app, fiche->audio.chemin)) return std::unexpected(std::string(TEXTE_AUDIO_INTROUVABLE));
    // 8.
    fiche->accreditation = std::move(completee.accreditation);
    fiche->type = std::move(completee.type);
    fiche->membre_nom = std::move(completee.membre_nom);
    fiche->note = std::move(completee.note);
    fiche->confidentiel = completee.confidentiel;
    fiche->transcrire = completee.transcrire;
    fiche->signets = std::move(completee.signets);
    // Listed again so that photos added after the draft are filed too.
    fiche->photos = collecter_medias(lister_photos_captation(dossier, fiche->client_id));
    // This changes only the copy in memory. If the write below fails, the file on disk still says
    // ETAT_A_COMPLETER and the filing can be tried again.
    fiche->etat = std::string(ETAT_EN_ATTENTE);
    fiche->erreur.reset();
    // Ties the recording to the account that files it. Without an account the field stays empty,
    // and visible_du_compte then shows the recording to every account.
    fiche->compte = std::move(compte);
    // 9.
    ESSAYER(ecrire_fiche_captation(dossier, *fiche));
    // 10.
    return std::move(*fiche);
}

// Stricter than visible_du_compte: the recording must be queued or being sent, and an account must
// be present. For account "a", a queued record of "a" or of no account counts, one of "b" does
// not, and without an account none does.
bool en_attente_du_compte(const Captation& c, const std::optional<std::string>& compte) {
    return (c.etat == ETAT_ENVOI || c.etat == ETAT_EN_ATTENTE) && !c.accreditation.empty() && !c.type.empty() &&
           compte && (!c.compte || *c.compte == *compte);
}

void oublier_captations_compte(Application& app) {
    // 1. 2.
    auto compte = compte_courant(app);
    auto fiches = lister_fiches_captations(app);
    // 3.
    for (const auto& fiche : fiches) {
        // Drafts still to complete, finished recordings and those of other accounts stay on disk.
        if (!en_attente_du_compte(fiche, compte)) continue;
        supprimer_captation(app, fiche);
        auto dossier = dossier_captations(app);
        if (!dossier) continue;
        auto chemin = chemin_fiche_captation(*dossier, fiche.client_id);
        if (!chemin) continue;
        std::error_code ec;
        // A failed removal is ignored, so one stubborn file does not stop the rest from being
        // forgotten.
        fs::remove(*chemin, ec);
    }
    // 4.
    emettre_captations(app);
}

std::uint64_t compter_captations_en_attente(Application& app) {
    auto compte = compte_courant(app);
    // Without an account the test below would reject each record anyway, so the files need not be
    // read.
    if (!compte) return 0;
    auto fiches = lister_fiches_captations(app);
    return static_cast<std::uint64_t>(
        std::ranges::count_if(fiches, [&](const Captation& c) { return en_attente_du_compte(c, compte); }));
}

// The strings are the names by which commands are called, so changing one breaks its callers,
// while the handlers can be renamed freely.
void enregistrer_commandes_captations(Table& table) {
    table.ajouter("captations_locales", Mode::Tache, &commande_locales);
    table.ajouter("captation_brouillon", Mode::Tache, &commande_brouillon);
    table.ajouter("captation_signets", Mode::Tache, &commande_signets);
    table.ajouter("captation_photo", Mode::Tache, &commande_photo);
    table.ajouter("captation_completer", Mode::Tache, &commande_completer);
    table.ajouter("captation_fiche", Mode::Tache, &commande_fiche);
    table.ajouter("captation_oublier", Mode::Tache, &commande_oublier);
    table.ajouter("captations_envoyer", Mode::Tache, &commande_envoyer);
}

}  // namespace foliens::app
