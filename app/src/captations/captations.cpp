// Recording records and their files: the record file of each recording in
// "captations", its own folder, the account's list, the summary the
// interface shows, the deletion of a recording's media and the event.

#include <foliens/app/captations.hpp>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <foliens/api/appareil.hpp>
#include <foliens/commun/confine.hpp>
#include <foliens/commun/essayer.hpp>
#include <foliens/commun/fichiers.hpp>
#include <foliens/commun/json.hpp>
#include <foliens/commun/texte.hpp>

namespace foliens::app {

namespace fs = std::filesystem;

constexpr auto decrire_json(const Captation*) {
    using namespace commun;
    using C = Captation;
    return enregistrement(
        "Captation", membre("client_id", &C::client_id, Absent::Erreur),
        membre("accreditation", &C::accreditation, Absent::Defaut), membre("type", &C::type, Absent::Defaut),
        membre("membre_nom", &C::membre_nom, Absent::Defaut), membre("note", &C::note, Absent::Defaut),
        membre("confidentiel", &C::confidentiel, Absent::Erreur), membre("transcrire", &C::transcrire, Absent::Erreur),
        membre("enregistre_le", &C::enregistre_le, Absent::Erreur), membre("duree_s", &C::duree_s, Absent::Erreur),
        membre("signets", &C::signets, Absent::Erreur), membre("audio", &C::audio, Absent::Erreur),
        membre("photos", &C::photos, Absent::Erreur), membre("etat", &C::etat, Absent::Erreur),
        membre("erreur", &C::erreur, Absent::Defaut), membre("serveur_id", &C::serveur_id, Absent::Defaut),
        membre("recuperee", &C::recuperee, Absent::Defaut), membre("recommences", &C::recommences, Absent::Defaut),
        membre("compte", &C::compte, Absent::Defaut));
}

// The readers that the command arguments share with the records.
std::expected<std::vector<Signet>, std::string> decoder_signets(const nlohmann::json& valeur) {
    auto lu = commun::depuis_valeur<std::vector<Signet>>(valeur);
    if (!lu) return std::unexpected(afficher(lu.error()));
    return std::move(*lu);
}

std::string ecrire_signets(const std::vector<Signet>& signets) { return commun::ecrire_json(signets); }

bool identifiant_captation_valide(std::string_view id) noexcept {
    if (id.empty()) return false;
    return std::ranges::all_of(id, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

std::expected<fs::path, std::string> dossier_captations(Application& app) {
    const auto donnees = ESSAYER(app.dossiers().donnees);
    fs::path dossier = donnees / "captations";
    if (auto cree = commun::creer_dossiers(dossier); !cree) return std::unexpected(afficher(cree.error()));
    return dossier;
}

std::expected<fs::path, std::string> dossier_enregistreur(Application& app) {
    const auto donnees = ESSAYER(app.dossiers().donnees);
    return donnees / "files" / "enregistrements";
}

std::expected<fs::path, std::string> chemin_fiche_captation(const fs::path& dossier, std::string_view id) {
    if (!identifiant_captation_valide(id)) return std::unexpected(std::string(TEXTE_ID_INVALIDE));
    return dossier / (std::string(id) + ".json");
}

std::expected<std::string, std::string> texte_fiche_captation(const Captation& captation) {
    // A path that is not valid Unicode cannot be written.
    auto chemin_valide = [](const Fichier& f) { return commun::est_utf8_valide(f.chemin.native()); };
    if (!chemin_valide(captation.audio) || !std::ranges::all_of(captation.photos, chemin_valide))
        return std::unexpected(std::string("path contains invalid UTF-8 characters"));
    // The record writer gives the members in order; the file is indented.
    auto valeur = nlohmann::ordered_json::parse(commun::ecrire_json(captation), nullptr, false);
    if (valeur.is_discarded()) return std::unexpected(std::string("écriture de l'enregistrement impossible"));
    return valeur.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
}

std::optional<Captation> analyser_fiche_captation(std::string_view texte) {
    auto lu = commun::lire_json<Captation>(texte);
    if (!lu) return std::nullopt;
    return std::move(*lu);
}

std::expected<void, std::string> ecrire_fiche_captation(const fs::path& dossier, const Captation& captation) {
    // 1.
    auto chemin = ESSAYER(chemin_fiche_captation(dossier, captation.client_id));
    // 3.
    auto texte = ESSAYER(texte_fiche_captation(captation));
    // NB: a record larger than what its readers take would be written and
    // then never listed nor sent again; it stays unwritten, the old one kept.
    if (texte.size() > taille_max_fiche)
        return std::unexpected(afficher(commun::ErreurFichier{commun::OperationFichier::Ecriture, chemin, EFBIG,
                                                              commun::Refus::TropGrand, taille_max_fiche}));
    // NB: the record goes through a unique temporary sibling (never a fixed
    // "<id>.tmp" that two writers would share), removed on failure.
    if (auto ecrit = commun::ecrire_atomiquement(chemin, texte); !ecrit)
        return std::unexpected(afficher(ecrit.error()));
    return {};
}

std::optional<Captation> lire_fiche_captation(const fs::path& dossier, std::string_view id) {
    auto chemin = chemin_fiche_captation(dossier, id);
    if (!chemin) return std::nullopt;
    auto texte = commun::lire_fichier_ordinaire(*chemin, taille_max_fiche);
    if (!texte) return std::nullopt;
    return analyser_fiche_captation(*texte);
}

namespace {

// The text after the last dot of the name, when that dot is not its first character.
std::string extension_de(const fs::path& chemin) {
    std::string nom = chemin.filename().string();
    auto point = nom.rfind('.');
    if (point == std::string::npos || point == 0) return {};
    return nom.substr(point + 1);
}

}  // namespace

std::vector<Captation> lister_fiches_dossier(const fs::path& dossier) {
    std::vector<Captation> fiches;
    std::error_code ec;
    fs::directory_iterator it(dossier, ec);
    if (ec) return fiches;
    for (const auto& entree : it) {
        if (extension_de(entree.path()) != "json") continue;
        // Regular files only: a FIFO or a device named like a record is no record.
        std::error_code ec_type;
        if (!entree.is_regular_file(ec_type)) continue;
        auto texte = commun::lire_fichier_ordinaire(entree.path(), taille_max_fiche);
        if (!texte) continue;
        auto fiche = analyser_fiche_captation(*texte);
        // NB: a record whose identifier breaks the rule cannot name its own
        // folder safely; it is left out of every list (and so never deleted).
        if (!fiche || !identifiant_captation_valide(fiche->client_id)) continue;
        fiches.push_back(std::move(*fiche));
    }
    std::ranges::stable_sort(fiches, [](const Captation& a, const Captation& b) {
        return a.enregistre_le > b.enregistre_le;
    });
    return fiches;
}

std::vector<Captation> lister_fiches_captations(Application& app) {
    auto dossier = dossier_captations(app);
    if (!dossier) return {};
    return lister_fiches_dossier(*dossier);
}

std::optional<std::string> compte_courant(Application& app) {
    const auto& donnees = app.dossiers().donnees;
    if (!donnees) return std::nullopt;
    return api::lire_fichier_usager(*donnees);
}

bool visible_du_compte(const Captation& captation, const std::optional<std::string>& compte) {
    if (!captation.compte) return true;
    return compte && *compte == *captation.compte;
}

std::vector<Captation> captations_du_compte(Application& app) {
    auto compte = compte_courant(app);
    auto fiches = lister_fiches_captations(app);
    std::erase_if(fiches, [&](const Captation& c) { return !visible_du_compte(c, compte); });
    return fiches;
}

nlohmann::ordered_json resume_captation(const Captation& c) {
    std::uint64_t envoye = 0, total = 0;
    auto compter = [&](const Fichier& f) {
        std::uint64_t taille = f.taille;
        if (taille == 0) {
            std::error_code ec;
            auto lue = fs::file_size(f.chemin, ec);
            taille = ec ? 0 : lue;
        }
        total += taille;
        envoye += f.termine ? taille : f.offset;
    };
    compter(c.audio);
    for (const auto& photo : c.photos) compter(photo);
    auto texte_ou_nul = [](const std::optional<std::string>& t) -> nlohmann::ordered_json {
        if (!t) return nullptr;
        return *t;
    };
    nlohmann::ordered_json r = nlohmann::ordered_json::object();
    r["client_id"] = c.client_id;
    r["accreditation"] = c.accreditation;
    r["type"] = c.type;
    r["membre_nom"] = c.membre_nom;
    r["enregistre_le"] = c.enregistre_le;
    r["duree_s"] = c.duree_s;
    r["photos"] = c.photos.size();
    r["signets"] = c.signets.size();
    r["etat"] = c.etat;
    r["erreur"] = texte_ou_nul(c.erreur);
    r["recuperee"] = c.recuperee;
    r["envoye"] = envoye;
    r["total"] = total;
    return r;
}

std::string type_mime_media(const fs::path& chemin) {
    std::string extension = extension_de(chemin);
    if (!commun::est_utf8_valide(extension)) return "image/jpeg";
    extension = commun::minuscules(extension);
    if (extension == "webm") return "audio/webm";
    if (extension == "aac") return "audio/aac";
    if (extension == "m4a" || extension == "mp4") return "audio/mp4";
    if (extension == "png") return "image/png";
    if (extension == "webp") return "image/webp";
    if (extension == "heic") return "image/heic";
    return "image/jpeg";
}

Fichier fichier_media(const fs::path& chemin) {
    Fichier f;
    f.chemin = chemin;
    f.type_mime = type_mime_media(chemin);
    return f;
}

namespace {

// Whether `chemin` names an entry directly inside `dossier` (both made
// canonical: no "..", no link leading out).
bool directement_dans(const fs::path& chemin, const fs::path& dossier) {
    std::error_code ec;
    fs::path parent = fs::weakly_canonical(chemin.parent_path(), ec);
    if (ec) return false;
    fs::path racine = fs::weakly_canonical(dossier, ec);
    if (ec) return false;
    return parent == racine && !chemin.filename().empty() && chemin.filename() != "." && chemin.filename() != "..";
}

}  // namespace

void supprimer_captation(Application& app, const Captation& captation) {
    auto dossier = dossier_captations(app);
    auto enregistreur = dossier_enregistreur(app);
    const bool id_valide = identifiant_captation_valide(captation.client_id);
    // NB: a media path comes from a record file on disk; it is deleted only
    // when it lies in the recorder's folder or in the recording's own folder,
    // never elsewhere, and never through a link.
    auto supprimer_media = [&](const fs::path& chemin) {
        bool admis = (enregistreur && directement_dans(chemin, *enregistreur)) ||
                     (dossier && id_valide && directement_dans(chemin, *dossier / captation.client_id));
        if (!admis) return;
        std::error_code ec;
        if (fs::is_symlink(chemin, ec) || fs::is_regular_file(fs::symlink_status(chemin, ec)))
            fs::remove(chemin, ec);
    };
    // 1. 2.
    supprimer_media(captation.audio.chemin);
    for (const auto& photo : captation.photos) supprimer_media(photo.chemin);
    // 3.
    if (!dossier) return;
    // 4. NB: the identifier rule is checked first, so the folder removed is
    // always the recording's own one inside "captations".
    if (!id_valide) return;
    std::error_code ec;
    fs::path propre = *dossier / captation.client_id;
    if (fs::is_symlink(propre, ec)) {
        fs::remove(propre, ec);
        return;
    }
    fs::remove_all(propre, ec);
}

void emettre_captations(Application& app) {
    nlohmann::ordered_json liste = nlohmann::ordered_json::array();
    for (const auto& c : captations_du_compte(app)) liste.push_back(resume_captation(c));
    app.emettre("captations", liste.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

std::mutex& verrou_captations() {
    static std::mutex verrou;
    return verrou;
}

}  // namespace foliens::app
