#pragma once

// What the command families contribute to the application: their commands and
// their steps of the set-up. A family defines each of its functions (with
// exactly this signature, in namespace foliens::app) in its own folder
// app/src/<famille>/; a family missing from the build fails the link.
//
// A new family adds one line below and one call in app/src/familles.cpp.

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <foliens/app/application.hpp>
#include <foliens/app/etats.hpp>

namespace foliens::app {

class Table;

// ---------------------------------------------------------------------------
// Command registration, one function per family (called in this order; a name
// registered twice keeps its first registration).

void enregistrer_commandes_notes(Table& table);          // notebooks, pages, root (2)
void enregistrer_commandes_structure(Table& table);      // structure commands (2)
void enregistrer_commandes_compte(Table& table);         // account (3)
void enregistrer_commandes_appareil(Table& table);       // device (3)
void enregistrer_commandes_envois(Table& table);         // pending sends (4)
void enregistrer_commandes_annonces(Table& table);       // journal send pass, index (5)
void enregistrer_commandes_rulva(Table& table);          // cloud (6)
void enregistrer_commandes_appel(Table& table);          // calls (8)
void enregistrer_commandes_talk(Table& table);           // chat (9)
void enregistrer_commandes_membre(Table& table);         // members and votes (10)
void enregistrer_commandes_syndicat(Table& table);       // union data (11)
void enregistrer_commandes_synchro(Table& table);        // background sync (11)
void enregistrer_commandes_pousse(Table& table);         // push registration (11)
void enregistrer_commandes_documents(Table& table);      // cloud documents (12)
void enregistrer_commandes_televersement(Table& table);  // uploads, dropped files (12)
void enregistrer_commandes_captations(Table& table);     // recordings (12)
void enregistrer_commandes_numerisation(Table& table);   // scans (12)
/// The test-only commands (essai_retour): defined in the test programs alone,
/// so the shipped program's table never holds them; the one optional hook.
[[gnu::weak]] void enregistrer_commandes_essai(Table& table);

/// The application shell's own commands (always present): version_app,
/// chercher_mise_a_jour, installer_mise_a_jour, annuler_connexion,
/// rouvrir_connexion, synchro_maintenant.
void enregistrer_commandes_application(Table& table);

/// `depart`, the start-up's chain in one round trip, made of the table's own
/// demarrer, rulva_etat, annonces_etat, compte and app_relire (registered
/// last, once they are in; absent when one is missing). Defined in depart.cpp.
void enregistrer_commande_depart(Table& table);

// ---------------------------------------------------------------------------
// Set-up steps of the families, in the order `configurer` calls them.

/// The union-server client and its token vault (steps 3–4), built from the
/// server address: the vault probe (system credential store, else a
/// memory-only vault with `coffre_volatil`) and `creer_client_api` with its
/// one retry on a memory vault. The error text stops the process after
/// "client HTTP". Runs off the window's thread. Defined in client_serveur.cpp
/// (with foliens-api).
struct ClientServeur {
    std::shared_ptr<api::ClientApi> client;
    bool coffre_volatil = false;
};
std::expected<ClientServeur, std::string> construire_client_serveur(Application& app,
                                                                                  const std::string& adresse);

/// The cloud part of `Etat` (step 5): the credential entry and the stored
/// cloud credentials, each null when absent or unreadable. Never fails.
struct PartRulva {
    std::shared_ptr<rulva::EntreeCoffre> entree;
    std::shared_ptr<const rulva::Identifiants> identifiants;
};
PartRulva ouvrir_coffre_rulva(Application& app);

/// The device identity (step 8): gives the client its registered device id.
void charger_appareil(Application& app, Etat& etat);

/// The folder "syndicat" of the cache folder (step 9).
std::expected<std::filesystem::path, std::string> dossier_syndicat(Application& app);

/// The opened documents read from disk (step 10), registered as `Ouverts`.
std::shared_ptr<Ouverts> charger_ouverts(Application& app);

/// The four endless background tasks (step 11), each on a thread of its own.
void tache_rulva(Application& app);
void tache_documents(Application& app);
void tache_captations(Application& app);
void tache_synchro(Application& app);

/// The push registration withdrawn when the cloud is disconnected (the push
/// family defines it).
void desinscrire_pousse_au_depart(Application& app);

/// The chat start (step 13): the folder "talk", its asset permission and the
/// chat-outbox retry task (started with `app.lancer_boucle`).
void demarrer_talk(Application& app);

/// A member invitation link (steps 15 and the deep-link listener): true when
/// the token was kept in `EtatMembre` and "invitation-membre" emitted.
bool recevoir_invitation(Application& app, std::string_view lien);

}  // namespace foliens::app
