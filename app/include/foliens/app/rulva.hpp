#pragma once

// The cloud connection on the application's side: the credentials loaded at
// start-up and read as copies, the account's local folder (the notebook root
// while a cloud is connected), and which cloud addresses are the union's own.
// The seams `ouvrir_coffre_rulva` (familles.hpp), `dossier_local_rulva` and
// `noter_deplacement` (notes.hpp) are defined in rulva.cpp.

#include <cstdint>
#include <expected>
#include <mutex>
#include <stop_token>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <foliens/app/application.hpp>
#include <foliens/app/etats.hpp>
#include <foliens/commun/horloge.hpp>
#include <foliens/rulva/lib.hpp>
#include <foliens/rulva/passe.hpp>

namespace foliens::app {

/// The default cloud address: FOLIENS_RULVA (given here as `variable`, nullopt
/// when unset) when it is an https URL or an http URL of a loopback host, else
/// the built-in one, silently.
[[nodiscard]] std::string adresse_rulva_du(std::optional<std::string_view> variable);
/// The same with this process's FOLIENS_RULVA.
[[nodiscard]] std::string adresse_rulva_defaut();
/// The host part of an address: after the first "://" up to the next "/"
/// (a port included), the whole text without "://".
[[nodiscard]] std::string hote_de_l_adresse(std::string_view adresse);

/// A copy of the connected account's credentials, if any.
[[nodiscard]] std::optional<rulva::Identifiants> identifiants_rulva(const Etat& etat);

/// The account part of a folder name: letters, digits, "-", "_", ".", "@"
/// kept, every other character one "_"; never "", "." or "..".
[[nodiscard]] std::string nom_sur_compte(std::string_view compte);
/// <data>/rulva/<nom_sur_compte(compte)>, never outside <data>/rulva; not created.
[[nodiscard]] std::expected<std::filesystem::path, std::string> dossier_rulva(const Application& app,
                                                                              std::string_view compte);
/// Whether a conflict copy lies somewhere below (links never followed).
[[nodiscard]] bool chercher_copies_conflit(const std::filesystem::path& dossier);
/// An https address of the union's domain (or one of its sub-domains), or an
/// address with exactly the scheme, host and port of an admitted FOLIENS_RULVA.
[[nodiscard]] bool hote_admis(std::string_view adresse);

// ---- The runner of the synchronisation passes and the cloud status --------------------

/// A pass's outcome; none: another pass held the permit (refused); or a failure text.
using IssueSynchro = std::expected<std::optional<rulva::RapportSynchro>, std::string>;
/// Whether a pass may delete past the mass-deletion guard.
enum class Suppressions { Gardees, Autorisees };

inline constexpr std::string_view texte_documents_non_connectes = "Vos documents ne sont pas connectés.";

/// At most one pass (no re-run, no send pass): "synchro" when it starts and
/// when it ends, "synchro-progres" while it runs, the outcome kept in `Etat`.
[[nodiscard]] IssueSynchro executer_synchro(Application& app, Etat& etat, Suppressions suppressions);
/// Every pass starts here: a refused call makes the running pass run once
/// more (never deleting past the guard); afterwards the journal send pass
/// starts as a task of its own.
[[nodiscard]] IssueSynchro lancer_synchro(Application& app, Etat& etat, Suppressions suppressions);
/// The cloud status as the interface reads it:
/// {"refuse","connecte","uid","serveur","en_cours","derniere"}.
[[nodiscard]] std::string etat_connexion(Etat& etat);
/// The throttled progress of one pass ("synchro-progres", at most one per
/// 250 ms on the process's clock, the first and the last always).
class ProgresSynchro {
public:
    explicit ProgresSynchro(Application& app);
    void operator()(std::uint64_t fait, std::uint64_t total);

private:
    Application& app_;
    std::mutex mutex_;
    commun::Instant dernier_;
};
/// One turn of the cloud tick: a pass with credentials, else the send pass
/// when a notebook root is chosen.
void tour_rulva(Application& app);
/// The cloud tick until `arret`: 60 s, a turn, 60 s…
void boucle_rulva(Application& app, std::stop_token arret);
/// One pass right after a connection was recorded, its answer dropped.
void lancer_synchro_apres_connexion(Application& app);

// ---- Connecting and disconnecting the cloud --------------------------------------------

/// Records a connection: the credential store, the guard of that server reset,
/// the credentials, the settings, the account's folder as the notebook root,
/// then one pass started on its own.
[[nodiscard]] std::expected<void, std::string> enregistrer_connexion(Application& app, Etat& etat,
                                                                     rulva::Identifiants identifiants,
                                                                     std::string racine_distante, bool par_serveur);
/// The account the union server prepared: none (it has none to give), or
/// whether it replaced the stored credentials of another account; or a failure text.
[[nodiscard]] std::expected<std::optional<bool>, std::string> obtenir_compte_rulva(Application& app, Etat& etat);
/// Undoes a connection; none, or the message that the local copy was kept.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> deconnecter_rulva(Application& app, Etat& etat,
                                                                                       bool par_serveur);

}  // namespace foliens::app
