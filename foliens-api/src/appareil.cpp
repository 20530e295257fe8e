/*
 * Gives this device an identity, keeps it in "appareil.json" under the data folder, and registers
 * it with the server for one account. Reading the record also creates one when no usable record is
 * stored, and a process-wide mutex covers both. A drawn id is set on the client as well as saved,
 * so that requests and file agree. The account key lives apart in "usager", which the account
 * refresh compares with the account that signs in.
 */
#include "foliens/api/appareil.hpp"

#include "outils.hpp"

#include <foliens/commun/fichiers.hpp>
#include <foliens/commun/ids.hpp>
#include <foliens/commun/json.hpp>
#include <foliens/commun/texte.hpp>

#include <cstdlib>
#include <mutex>

namespace foliens::api {

using nlohmann::json;

// Only `id` has to be present; a missing `enregistre` or `compte` takes its default, and an absent
// `jeton_push` is left out when writing.
constexpr auto decrire_json(const Fiche*) {
    using namespace commun;
    return enregistrement("Fiche", membre("id", &Fiche::id, Absent::Erreur),
                          membre("enregistre", &Fiche::enregistre, Absent::Defaut),
                          membre("compte", &Fiche::compte, Absent::Defaut),
                          membre("jeton_push", &Fiche::jeton_push, Absent::Defaut, Ecrit::OmisSiAucun));
}

constexpr auto decrire_json(const AppareilDeclare*) {
    using namespace commun;
    return enregistrement("AppareilDeclare", membre("id", &AppareilDeclare::id, Absent::Erreur),
                          membre("nom", &AppareilDeclare::nom, Absent::Erreur),
                          membre("plateforme", &AppareilDeclare::plateforme, Absent::Erreur));
}

std::string ecrire_fiche(const Fiche& f) { return commun::ecrire_json(f); }

// Checks the JSON shape only; whether `id` is a UUID is tested by lire_appareil.
std::expected<Fiche, std::string> lire_fiche(std::string_view texte) {
    auto fiche = commun::lire_json<Fiche>(texte);
    if (!fiche) return std::unexpected(afficher(fiche.error()));
    return std::move(*fiche);
}

json json_appareil(const AppareilDeclare& a) { return commun::vers_valeur(a); }

// An empty data folder gives an empty path, not a relative "appareil.json" that would land in the
// current directory.
std::filesystem::path chemin_appareil(const std::filesystem::path& donnees) {
    return donnees.empty() ? std::filesystem::path{} : donnees / "appareil.json";
}

std::filesystem::path chemin_usager(const std::filesystem::path& donnees) {
    return donnees.empty() ? std::filesystem::path{} : donnees / "usager";
}

namespace {

// One writer and reader of the device file at a time in the process.
std::mutex& verrou_appareil() {
    static std::mutex verrou;
    return verrou;
}

// The caller must already hold verrou_appareil. The mutex is not recursive, which is why
// lire_appareil calls this and not ecrire_appareil. The folder creation result can be dropped
// because a missing folder makes the write below fail.
bool ecrire_sans_verrou(const std::filesystem::path& donnees, const Fiche& fiche) {
    if (donnees.empty()) return false;
    (void)commun::creer_dossiers(donnees);
    return commun::ecrire_atomiquement(chemin_appareil(donnees), ecrire_fiche(fiche)).has_value();
}

Fiche nouvelle_fiche() { return Fiche{commun::nouvel_uuid(), false, std::nullopt, std::nullopt}; }

}  // namespace

// Always answers a usable record. `client` may be null, and it is told the id only when a new one
// is drawn: a stored record is returned without touching it. With an empty folder nothing is
// saved, so each call draws another id.
Fiche lire_appareil(const std::filesystem::path& donnees, const ClientApi* client) {
    std::lock_guard garde(verrou_appareil());
    if (!donnees.empty()) {
        auto texte = commun::lire_fichier(chemin_appareil(donnees));
        if (texte) {
            // Text that is not UTF-8, not a record, or whose id is not a UUID falls through to the
            // end, where a new identity replaces the file.
            if (commun::est_utf8_valide(*texte))
                if (auto fiche = lire_fiche(*texte); fiche && commun::analyser_uuid(fiche->id).has_value()) return *fiche;
        } else if (!texte.error().introuvable()) {
            // NB: a read error that is not a missing file (permissions, I/O)
            // must not make the registered identity be overwritten; a new one
            // serves this run only.
            Fiche fiche = nouvelle_fiche();
            if (client) definir_appareil(*client, fiche.id);
            return fiche;
        }
    }
    Fiche fiche = nouvelle_fiche();
    (void)ecrire_sans_verrou(donnees, fiche);
    // NB: the id just drawn is the one requests carry from now on.
    if (client) definir_appareil(*client, fiche.id);
    return fiche;
}

bool ecrire_appareil(const std::filesystem::path& donnees, const Fiche& fiche) {
    std::lock_guard garde(verrou_appareil());
    return ecrire_sans_verrou(donnees, fiche);
}

void charger_appareil(const std::filesystem::path& donnees, const ClientApi& client) {
    Fiche fiche = lire_appareil(donnees, &client);
    // Needed for the stored record, which lire_appareil returns without setting its id on the
    // client.
    definir_appareil(client, fiche.id);
}

// Replaces the record without reading the old one. The new record is unregistered and has no
// account, so the next inscrire_appareil sends a request. The id is set and returned even if the
// file could not be written.
std::string nouvel_identifiant_appareil(const std::filesystem::path& donnees, const ClientApi& client) {
    Fiche fiche = nouvelle_fiche();
    (void)ecrire_appareil(donnees, fiche);
    definir_appareil(client, fiche.id);
    return fiche.id;
}

// Registered, but with no account: inscrire_appareil compares `compte` with its key, finds no
// match and registers the same id again for that account.
void marquer_appareil(const std::filesystem::path& donnees, const std::string& identifiant) {
    (void)ecrire_appareil(donnees, Fiche{identifiant, true, std::nullopt, std::nullopt});
}

std::string nom_appareil() {
    std::string nom;
    // The file is tried only when the variable is unset or not UTF-8; a blank variable leads to
    // the generic name instead.
    if (const char* variable = std::getenv("COMPUTERNAME"); variable && commun::est_utf8_valide(variable)) {
        nom = variable;
    } else if (auto fichier = commun::lire_fichier("/etc/hostname"); fichier && commun::est_utf8_valide(*fichier)) {
        nom = *fichier;
    }
    // Trimming drops the newline that ends /etc/hostname: "poste-12\n" gives "Quorvane sur
    // poste-12".
    std::string_view rogne = commun::rogner(nom);
    if (rogne.empty()) return "Quorvane (" + std::string(PLATEFORME_APPAREIL) + ")";
    return "Quorvane sur " + std::string(rogne);
}

AppareilDeclare fiche_appareil(const std::filesystem::path& donnees, const ClientApi& client) {
    return AppareilDeclare{lire_appareil(donnees, &client).id, nom_appareil(), std::string(PLATEFORME_APPAREIL)};
}

Resultat<void> inscrire_appareil(const std::filesystem::path& donnees, const ClientApi& client,
                                 const std::string& cle_compte) {
    // Taken before the record is read and the request sent, so that the write after the answer is
    // tied to the session that asked for it.
    const std::uint64_t session = session_courante(client);
    // 1.
    Fiche fiche = lire_appareil(donnees, &client);
    // Both must match: a device registered for another account is registered again under this one.
    if (fiche.enregistre && fiche.compte == cle_compte) return {};
    // 2. At most two attempts.
    std::string id = fiche.id;
    for (int essai = 0;; ++essai) {
        // Built inside the loop because the id changes between the two attempts.
        json corps = json_appareil({id, nom_appareil(), std::string(PLATEFORME_APPAREIL)});
        auto reponse = envoyer_app(client, DemandeApp{"POST", "appareils", corps, commun::nouvel_uuid(), std::nullopt});
        if (reponse) {
            // NB: not over the new identity a sign-out drew meanwhile.
            (void)ecrire_dans_la_session(client, session, [&] {
                (void)ecrire_appareil(donnees, Fiche{id, true, cle_compte, std::nullopt});
            });
            return {};
        }
        // Only a first ID_PRIS is retried, under a freshly drawn id that is already saved and set
        // on the client. A second one is returned like any other error.
        if (essai == 0 && reponse.error().genre == GenreErreurApi::Serveur && reponse.error().code == "ID_PRIS") {
            id = nouvel_identifiant_appareil(donnees, client);
            continue;
        }
        return std::unexpected(reponse.error());
    }
}

// A missing, unreadable, non-UTF-8 or blank file all read as no known account.
std::optional<std::string> lire_fichier_usager(const std::filesystem::path& donnees) {
    if (donnees.empty()) return std::nullopt;
    auto texte = commun::lire_fichier(chemin_usager(donnees));
    if (!texte || !commun::est_utf8_valide(*texte)) return std::nullopt;
    std::string_view rogne = commun::rogner(*texte);
    if (rogne.empty()) return std::nullopt;
    return std::string(rogne);
}

bool ecrire_fichier_usager(const std::filesystem::path& donnees, const std::string& texte) {
    if (donnees.empty()) return false;
    // Skips the write when the bytes are already the same.
    if (auto actuel = commun::lire_fichier(chemin_usager(donnees)); actuel && *actuel == texte) return true;
    (void)commun::creer_dossiers(donnees);
    return commun::ecrire_atomiquement(chemin_usager(donnees), texte).has_value();
}

void supprimer_fichier_usager(const std::filesystem::path& donnees) {
    if (donnees.empty()) return;
    std::error_code ignoree;
    // The error_code overload does not throw, and a file already gone is no error.
    std::filesystem::remove(chemin_usager(donnees), ignoree);
}

}  // namespace foliens::api
