// The cloud client's error texts and classification; the small record helpers
// of the synchronisation.

#include <foliens/rulva/lib.hpp>

#include <algorithm>

#include <foliens/commun/chemin_relatif.hpp>
#include <foliens/commun/fichiers.hpp>
#include <foliens/commun/hachage.hpp>
#include <foliens/commun/horloge.hpp>
#include <foliens/commun/texte.hpp>
#include <foliens/commun/url.hpp>
#include <foliens/format/fichiers.hpp>
#include <foliens/rulva/etat.hpp>
#include <foliens/rulva/webdav.hpp>

namespace foliens::rulva {

namespace {

// Both standard categories hold an errno-style number, so they share one wording through
// texte_errno. A library's own category numbers its errors differently, and only its message() can
// read them.
std::string texte_erreur_systeme(const std::error_code& erreur) {
    if (erreur.category() == std::generic_category() || erreur.category() == std::system_category())
        return commun::texte_errno(erreur.value());
    return erreur.message();
}

}  // namespace

// The number is wrapped in generic_category so that afficher, in its Local case, takes the
// texte_errno branch.
ErreurRulva erreur_locale(const std::filesystem::path& chemin, const commun::ErreurFichier& erreur) {
    return ErreurRulva::local(chemin.string(), std::error_code(erreur.numero, std::generic_category()));
}

// Each genre reads only its own fields: Http needs code and texte, AutreCompte the two accounts,
// SuppressionMassive the two counts. Whoever builds the error must have filled those.
std::string afficher(const ErreurRulva& e) {
    using G = ErreurRulva::Genre;
    switch (e.genre) {
    case G::Injoignable:
        return "QuorvaneWeb injoignable (documents et messages) : " + e.texte;
    case G::Refuse:
        return "L'accès de l'app à vos documents et à vos messages a été refusé : reconnectez-les dans Réglages.";
    case G::Introuvable:
        return "introuvable sur QuorvaneWeb : " + e.texte;
    case G::ModifieAilleurs:
        return "modifié ailleurs entre-temps : " + e.texte;
    case G::Http:
        return "erreur " + std::to_string(e.code) + " sur " + e.texte;
    case G::Illisible:
        return "réponse illisible de QuorvaneWeb : " + e.texte;
    case G::Local:
        return e.texte + " : " + texte_erreur_systeme(e.erreur);
    case G::AutreCompte:
        return "Rulva est ouvert dans votre navigateur au nom de « " + e.navigateur.nom +
               " », alors que Foliens est connecté à QuorvaneWeb en tant que « " + e.attendu.nom +
               " ». Aucun accès n'a été gardé. Déconnectez-vous de Rulva dans le navigateur (ou ouvrez la page dans "
               "une fenêtre privée), puis cliquez de nouveau « Connecter Rulva ».";
    case G::Connexion:
        return "connexion : " + e.texte;
    case G::Coffre:
        return "coffre du système : " + e.texte;
    case G::SuppressionMassive:
        return "synchronisation arrêtée : elle supprimerait " + std::to_string(e.locaux) +
               " fichier(s) sur le poste et " + std::to_string(e.distants) +
               " dans Rulva \u2014 vérifiez le dossier Foliens dans Rulva";
    }
    // The switch has no default, so a genre without a case ends here as an empty message.
    return {};
}

// The 429 that garde_avant returns without sending anything counts as passing too, while a refusal
// (401) or an unreadable answer does not.
bool est_passagere(const ErreurRulva& e) noexcept {
    if (e.genre == ErreurRulva::Genre::Injoignable) return true;
    return e.genre == ErreurRulva::Genre::Http && (e.code == 429 || e.code >= 500);
}

bool adresse_sure(std::string_view adresse) { return commun::adresse_sure(adresse).has_value(); }

// ---- record helpers ---------------------------------------------------------------

std::string empreinte(std::string_view octets) { return commun::sha256_hex(octets); }

// The epoch of file_clock depends on the platform, so the time goes through the system clock
// before it is counted from 1970. Earlier times become 0, the value base_dossier also records.
std::int64_t instant_ns(std::filesystem::file_time_type instant) {
    const auto systeme = std::chrono::file_clock::to_sys(instant);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(systeme.time_since_epoch()).count();
    return ns < 0 ? 0 : ns;
}

// A folder has no content to compare: its digest stays empty, its size and time 0.
Base base_dossier(const EntreeDistante& entree) {
    return Base{true, entree.etag, entree.file_id, "", 0, 0};
}

// The digest is computed here, but size and time are taken as given: the caller must pass those
// belonging to this same content.
Base base_fichier(std::uint64_t taille, std::filesystem::file_time_type modifie, std::string_view contenu,
                  std::string etag, std::string file_id) {
    return Base{false, std::move(etag), std::move(file_id), empreinte(contenu), taille, instant_ns(modifie)};
}

// Rebuilds a remote entry from the record alone. The digest and the local time stay behind, and
// what the record does not hold is left empty.
EntreeDistante entree_depuis_base(std::string chemin, const Base& base) {
    return EntreeDistante{std::move(chemin), base.etag, base.file_id, "", base.taille, base.dossier, {}};
}

// An empty result means either an unknown path or an entry without an identifier; callers cannot
// tell the two apart.
std::string file_id_distant(const std::map<std::string, EntreeDistante>& distants, const std::string& chemin) {
    auto trouve = distants.find(chemin);
    return trouve == distants.end() ? std::string() : trouve->second.file_id;
}

// The result is in UTC, with milliseconds dropped and no colon in the time: 86399999 gives
// "1970-01-01 235959". Negative input counts as 0.
std::string horodatage_de(std::int64_t ms) {
    using namespace std::chrono;
    const std::int64_t secondes = ms < 0 ? 0 : ms / 1000;
    const sys_seconds instant{seconds(secondes)};
    const auto jour = floor<days>(instant);
    const year_month_day date{jour};
    const hh_mm_ss heure{instant - jour};
    char tampon[48];
    std::snprintf(tampon, sizeof tampon, "%04d-%02u-%02u %02ld%02ld%02ld", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<long>(heure.hours().count()), static_cast<long>(heure.minutes().count()),
                  static_cast<long>(heure.seconds().count()));
    return tampon;
}

std::string horodatage() { return horodatage_de(commun::maintenant_ms()); }

// The mark goes before the last dot: "a.tar.gz" becomes "a.tar", the mark, then ".gz".
std::string nom_marque(std::string_view nom, std::string_view marque) {
    auto point = nom.rfind('.');
    // A leading dot starts a hidden name, not an extension: ".profile" is all stem and takes the
    // mark at its end.
    if (point == 0) point = std::string_view::npos;
    std::string_view tige = point == std::string_view::npos ? nom : nom.substr(0, point);
    std::string_view extension = point == std::string_view::npos ? std::string_view() : nom.substr(point);
    // NB: the mark added to a name already near the limit would make a name
    // that no file system stores (ENAMETOOLONG): the stem gives way first.
    const std::size_t place = octets_max_nom > marque.size() ? octets_max_nom - marque.size() : 0;
    if (tige.size() + extension.size() > place) {
        // Sizes are in bytes. Capping the extension at half the room keeps the subtraction below
        // from wrapping around. With 200 bytes of room, a stem of 190 and an extension of 20, the
        // extension stays whole and the stem is cut to 180 at most.
        if (extension.size() > place / 2) extension = commun::couper_utf8(extension, place / 2);
        tige = commun::couper_utf8(tige, place - extension.size());
    }
    std::string sortie(tige);
    sortie += marque;
    sortie += extension;
    return sortie;
}

// Only the last segment is marked, so a dot in a folder name is never taken for an extension:
// "v1.2/notes" keeps "v1.2/" as it is.
std::string nom_copie_conflit(std::string_view chemin, std::string_view horodatage) {
    const auto barre = chemin.rfind('/');
    const std::string_view dossier = barre == std::string_view::npos ? std::string_view() : chemin.substr(0, barre + 1);
    const std::string_view nom = barre == std::string_view::npos ? chemin : chemin.substr(barre + 1);
    std::string sortie(dossier);
    sortie += nom_marque(nom, " (conflicted copy " + std::string(horodatage) + ")");
    return sortie;
}

// The cast matters where char is signed: bytes from 0x80 up would be negative and pass for ASCII.
std::string nfc(std::string_view texte) {
    // ASCII is its own normal form: most names skip the conversion to UTF-16.
    if (std::all_of(texte.begin(), texte.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(texte);
    return commun::normaliser_nfc(texte);
}

bool est_ignore(std::string_view nom, bool dossier) {
    using Genre = format::ClasseFichier::Genre;
    const auto classe = format::classer_fichier(nom, dossier ? format::Sorte::Dossier : format::Sorte::Fichier);
    // In the second look at a folder, only Conflit counts: a name ignored merely as a file does
    // not exclude a folder.
    if (classe.genre == Genre::Conflit || classe.genre == Genre::Ignore) return true;
    // A folder set aside as a conflict copy stays here, as a file copy does.
    return dossier && format::classer_fichier(nom, format::Sorte::Fichier).genre == Genre::Conflit;
}

// Every segment but the last is judged as a folder, so one ignored parent excludes all below it.
// For "a/b/c.txt" as a file, "a" and "b" are folders and "c.txt" a file.
bool chemin_admis(std::string_view chemin, bool dossier) {
    const auto segments = commun::segments_chemin(chemin);
    for (std::size_t i = 0; i < segments.size(); ++i)
        if (est_ignore(segments[i], i + 1 < segments.size() || dossier)) return false;
    return true;
}

}  // namespace foliens::rulva
