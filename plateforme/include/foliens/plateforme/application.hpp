#pragma once

// The runner that the program's main() hands the process to.
//
//   int main(int argc, char** argv) {
//       foliens::plateforme::Lancement lancement;
//       lancement.argc = argc;
//       lancement.argv = argv;
//       lancement.distributeur = [](Appel appel, Repondre repondre) { … };
//       lancement.configurer = [](Hote& hote) { … };   // the setup hook
//       return foliens::plateforme::lancer(lancement);
//   }
//
// `lancer` does, in this order:
//   1. builds the compiled-in configuration (window, content-security policy,
//      access table, embedded files) on a thread with an 8 MiB stack;
//   2. reads the command line: `--servir PORT` selects the loopback server
//      transport instead of the window (PORT 0 picks a free port);
//   3. registers with the session bus under `identifiant` (single-instance
//      guard). A second launch hands its raw arguments, untouched, to the
//      running process and ends with status 0; the running process passes a
//      lone link of the application's scheme to the deep-link listener, then
//      restores, shows and focuses the window "main";
//   4. creates the window "main" (or binds the server), then calls
//      `configurer` once on the main thread, before any call reaches the
//      Distributeur;
//   5. runs the main loop until `Hote::quitter` or the window is closed, and
//      returns the exit code.
// In server mode the process is not a single instance (several test servers
// run side by side) and no display is needed; once bound it writes
// "Foliens sert http://127.0.0.1:PORT/" on standard output. It serves GET /
// and the embedded files, POST /ipc/NAME (a JSON body is the object of
// arguments, any other body is the raw body of the call with its headers;
// 200 with the value or 422 with the rejection), GET /evenements (server-sent
// events) and GET /fichier/PATH (the asset scope). Requests carrying another
// Host, Origin or cross-site Sec-Fetch-Site are refused (403).
//
// The page reaches all of this through front/src/lib/pont.ts (invoquer,
// invoquerCorps, ecouter, adresseFichier, fenetre), which picks the
// transport by itself. Besides the application's events the window emits
// "fenetre-redimensionnee" {largeur, hauteur} when its size changes.
//
// Answers: `Reponse::json` must be one JSON value (the command's value, or
// the rejection: a string or an object, passed on unchanged). A Repondre
// dropped without being called answers "Command NAME not found", which is
// how the Distributeur declines a name outside its table.
//
// Add-on commands ("plugin:…|…") are checked against the access table of the
// window and answered by this layer; "plugin:terrain|…" and every other name
// go to the Distributeur. The Distributeur is always called on the main thread
// (the GLib main loop), in both transports, so synchronous commands run there.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <foliens/commun/version.hpp>
#include <foliens/plateforme/actifs.hpp>
#include <foliens/plateforme/pont.hpp>

namespace foliens::plateforme {

// Exit status of every start-up failure.
inline constexpr int statut_echec_lancement = 101;

// Texts written to standard error for the start-up failures.
inline constexpr std::string_view texte_echec_fil = "unable to create thread with 8MiB stack";
inline constexpr std::string_view texte_echec_configuration =
    "la configuration générée a échoué pendant sa création";
// Followed by " : " and the description (no display, port already taken, …).
inline constexpr std::string_view texte_echec_lancement = "échec du lancement de Foliens";

// Which transport carries the page.
enum class Transport { Fenetre, Serveur };

// What the platform offers the application. One object lives from before the
// setup hook until `lancer` returns; every member may be called from any
// thread (window operations are carried out on the main loop).
class Hote {
public:
    virtual ~Hote() = default;

    virtual Transport transport() const = 0;

    // Events to the page (window and every server-sent-events client).
    virtual Emetteur& emetteur() = 0;

    // Allows a folder and everything below it to the asset scheme. The folder
    // must exist: it is canonicalised once here. Allowing it twice is harmless.
    [[nodiscard]] virtual std::expected<void, std::string> autoriser_dossier(
        const std::filesystem::path& dossier) = 0;

    // Links of the application's scheme with which the process was started:
    // the one argument after the program path when it is such a link (kept as
    // given: fragment and escapes untouched); empty otherwise.
    virtual std::vector<std::string> liens_demarrage() const = 0;

    // Listener of links received later (a second launch with a lone link of
    // the scheme). Called on the main thread with `charge`, a JSON array of
    // the link texts. A later call replaces the listener.
    virtual void ecouter_liens(std::function<void(std::string charge)> auditeur) = 0;

    // Operations on the window "main"; each fails with a description when
    // there is no window (server transport). The result may be ignored.
    virtual std::expected<void, std::string> restaurer_fenetre() = 0;  // from minimised
    virtual std::expected<void, std::string> montrer_fenetre() = 0;
    virtual std::expected<void, std::string> focaliser_fenetre() = 0;  // brings it to the front
    virtual std::expected<void, std::string> centrer_fenetre() = 0;    // on its monitor

    // Ends the main loop; `lancer` then returns `code`.
    virtual void quitter(int code) = 0;
};

// Everything the runner needs from the program.
struct Lancement {
    int argc = 0;
    char** argv = nullptr;

    // Every call of the page that this layer does not answer itself.
    Distributeur distributeur;

    // The setup hook: once, on the main thread, after the window exists and
    // before the first call is delivered.
    std::function<void(Hote&)> configurer;

    // Optional: told of every second launch (its raw arguments, program path
    // first), on the main thread, after the default handling above.
    std::function<void(Hote&, const std::vector<std::string>&)> seconde_instance;

    // Optional: told of the files (not folders) the user picked in the open
    // dialog, as the dialog gives them, on the main thread, before the page
    // receives them. The application keeps them as the local files it may read.
    std::function<void(const std::vector<std::string>&)> fichiers_choisis;

    // Optional: the page's files, when not the interface built into the
    // program (a test host serves a page of its own).
    TableActifs (*actifs)() = nullptr;

    // Build settings; tests give their own identifier so that parallel runs
    // do not find each other.
    std::string identifiant = FOLIENS_IDENTIFIANT;
    std::string schema_liens = FOLIENS_SCHEMA_URL;
    std::string version = std::string(commun::version_foliens());
};

// Runs the program; returns its exit status (see above).
[[nodiscard]] int lancer(const Lancement& lancement);

}  // namespace foliens::plateforme
