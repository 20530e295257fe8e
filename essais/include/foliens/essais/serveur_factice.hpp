#pragma once

// Base of the fake HTTP peers of the tests (cpp-httplib): listens on
// 127.0.0.1 on a fresh ephemeral port, serves from its own thread, stops in
// its destructor. Every request is logged; answers come from per-route scripts,
// then from per-route handlers, then from the default handler (404 unless set).
// Methods served: GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace foliens::essais {

/// A request as the fake received it.
struct RequeteRecue {
    std::string methode;
    std::string chemin;   ///< raw path, escapes kept: "/a%20b"
    std::string requete;  ///< raw query without "?", "" when none
    std::vector<std::pair<std::string, std::string>> en_tetes;  ///< sorted by name (ASCII case ignored), repeats kept
    std::string corps;
    std::int64_t quand_ms = 0;  ///< wall time of arrival (real clock)
    std::chrono::steady_clock::time_point arrivee;

    /// The first header of that name (ASCII case ignored).
    [[nodiscard]] std::optional<std::string> en_tete(std::string_view nom) const;
    /// The first decoded value of a query parameter.
    [[nodiscard]] std::optional<std::string> parametre(std::string_view nom) const;
    /// "/chemin?requete" as sent.
    [[nodiscard]] std::string cible() const;
};

/// One scripted or computed answer.
struct ReponseFactice {
    int statut = 200;
    std::vector<std::pair<std::string, std::string>> en_tetes;
    std::string corps;
    std::string type = "application/json";  ///< Content-Type when `corps` is not empty
    std::chrono::milliseconds delai{0};     ///< wait (real time) before answering
    bool couper = false;                    ///< close the connection without answering
    /// Announces this Content-Length, sends `corps` and closes the connection:
    /// a body cut short (set it above the size of `corps`).
    std::optional<std::size_t> longueur_annoncee;
    /// A body of that many "x" bytes made as it is sent (never held), in place
    /// of `corps`; `corps_sans_fin` (FauxRulva only): no length, "x" until the
    /// peer stops reading.
    std::optional<std::uint64_t> corps_genere;
    bool corps_sans_fin = false;
    /// Sends `corps` chunked, in pieces of 16 KiB: no length announced.
    bool en_morceaux = false;

    /// Short-hands.
    static ReponseFactice json(int statut, std::string corps);
    static ReponseFactice texte(int statut, std::string corps);
    static ReponseFactice coupure();
};

/// How often a scripted answer serves before the next one (or the handlers) take over.
enum class Repetition { Toujours };

class ServeurFactice {
public:
    using Gestionnaire = std::function<ReponseFactice(const RequeteRecue&)>;

    /// Starts listening and serving; stops the test process if it cannot.
    ServeurFactice();
    virtual ~ServeurFactice();
    ServeurFactice(const ServeurFactice&) = delete;
    ServeurFactice& operator=(const ServeurFactice&) = delete;

    /// "http://127.0.0.1:<port>" (no trailing slash).
    [[nodiscard]] std::string url_base() const;
    [[nodiscard]] int port() const noexcept;

    /// Queues an answer for METHOD + exact path (no query; a path ending in "*"
    /// matches every path with that prefix), served `fois` times, then the next
    /// queued one, and once all are used the handlers answer again.
    void scripter(std::string methode, std::string chemin, ReponseFactice reponse, std::size_t fois = 1);
    /// The same answer for ever (until effacer_scripts()).
    void scripter(std::string methode, std::string chemin, ReponseFactice reponse, Repetition);
    void effacer_scripts();

    /// A handler for METHOD + path (same matching as scripter), for fakes with state.
    /// Handlers run on the server's threads: guard your state.
    void gerer(std::string methode, std::string chemin, Gestionnaire gestionnaire);
    /// The handler of every request that no script or route takes (default: 404 empty).
    void definir_gestionnaire_par_defaut(Gestionnaire gestionnaire);

    /// A copy of the request log, in arrival order.
    [[nodiscard]] std::vector<RequeteRecue> requetes() const;
    /// Logged requests of one method and path (query ignored).
    [[nodiscard]] std::vector<RequeteRecue> requetes_vers(std::string_view methode, std::string_view chemin) const;
    [[nodiscard]] std::size_t nombre_de_requetes() const;
    /// Blocks (real time, at most `limite`) until `nombre` requests are logged.
    bool attendre_requetes(std::size_t nombre, std::chrono::milliseconds limite = std::chrono::seconds(10)) const;
    void vider_journal();

    /// Stops serving (the destructor does it too); waits for running handlers.
    void arreter();

    struct Interne;

private:
    std::unique_ptr<Interne> interne_;
};

/// Whether a route's path matches: the same path, or, for a path ending in
/// "*", any path that begins with what precedes it.
[[nodiscard]] bool route_correspond(std::string_view modele, std::string_view chemin) noexcept;

} // namespace foliens::essais
