#pragma once

// A blocking HTTP client on libcurl: TLS with the system trust store, connect
// and total time-outs, no redirect followed unless asked, no credentials in
// URLs (a URL with "user@" is refused), only http and https, never verbose.
// A ClientHttp is thread-safe: many threads of the blocking pool may run
// requests on one client at once; it shares connections and TLS sessions.
// NB: like every libcurl client, a request sent on a reused keep-alive
// connection that turns out dead before any byte of answer is sent again once
// on a fresh connection.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <foliens/commun/version.hpp>

namespace foliens::commun {

struct EnTete {
    std::string nom;
    std::string valeur;
};

/// Header list in order; look-ups ignore ASCII case; repeated headers are kept.
struct EnTetes {
    std::vector<EnTete> liste;

    void ajouter(std::string nom, std::string valeur);
    /// Replaces every header of that name by one.
    void remplacer(std::string nom, std::string valeur);
    /// The first value of `nom`, if any.
    [[nodiscard]] std::optional<std::string_view> premier(std::string_view nom) const;
    /// Every value of `nom`, in order.
    [[nodiscard]] std::vector<std::string_view> tous(std::string_view nom) const;
    [[nodiscard]] bool contient(std::string_view nom) const;
};

enum class Redirections {
    NePasSuivre,  ///< a 3xx is answered as it is (default)
    Suivre,       ///< follow up to 10 redirects, http and https only
};

/// Whether a callback lets the transfer go on.
enum class Poursuite { Continuer, Arreter };

struct Progression {
    std::uint64_t recu = 0;
    std::uint64_t a_recevoir = 0;  ///< 0 when unknown
    std::uint64_t envoye = 0;
    std::uint64_t a_envoyer = 0;   ///< 0 when unknown
};

/// HTTP Basic credentials, given to libcurl's own options (never put in the URL).
struct AuthentificationBasique {
    std::string utilisateur;
    std::string mot_de_passe;
};

struct Requete {
    std::string methode = "GET";  ///< any token: GET, HEAD, POST, PUT, PROPFIND, MKCOL…
    std::string url;
    EnTetes en_tetes;
    /// The body; sent with every method except GET and HEAD without one
    /// (PUT, PATCH and POST always carry Content-Length). No Content-Type is
    /// added: set it in `en_tetes`.
    std::string corps;
    /// Streams the body instead of `corps`: fills the buffer, answers the
    /// bytes written (0 = end) or nullopt to abort. With `taille_corps` unset,
    /// the body goes chunked.
    std::function<std::optional<std::size_t>(std::span<char> tampon)> fournir_corps;
    std::optional<std::uint64_t> taille_corps;
    /// Sent as HTTP Basic authentication on every try (not only after a 401).
    std::optional<AuthentificationBasique> authentification;

    /// nullopt: the client's settings.
    std::optional<std::chrono::milliseconds> delai_connexion;
    std::optional<std::chrono::milliseconds> delai_total;  ///< 0 ms: no limit
    /// nullopt: the client's setting. See ReglagesClient::delai_reponse.
    std::optional<std::chrono::milliseconds> delai_reponse;
    std::optional<Redirections> redirections;

    /// The bound of the answer's body, in bytes; nullopt: none. A length the
    /// final answer announces above it stops the transfer at its headers,
    /// before any byte of the body is read; bytes past it stop the transfer
    /// too, and none of them is kept in `corps` or handed to `recevoir` (the
    /// bound is counted before). Either way the failure is `TropVolumineux`.
    std::optional<std::uint64_t> taille_max_reponse;
    /// Receives the body piece by piece; the answer's `corps` then stays empty.
    std::function<Poursuite(std::string_view morceau)> recevoir;
    /// Called often during the transfer (and about once a second while idle).
    std::function<Poursuite(const Progression&)> progression;
    /// Set to true from any thread to abort the transfer (checked with the progression).
    const std::atomic<bool>* abandon = nullptr;
};

struct Reponse {
    long statut = 0;
    EnTetes en_tetes;  ///< of the last response (after redirects), without the status line
    std::string corps;
    std::string url_finale;
};

enum class GenreErreurHttp {
    UrlInvalide,          ///< "adresse invalide"
    IdentifiantsDansUrl,  ///< "identifiants refusés dans l'adresse"
    Resolution,           ///< "nom d'hôte introuvable"
    Connexion,            ///< "connexion impossible"
    Tls,                  ///< "erreur TLS"
    DelaiDepasse,         ///< "délai dépassé"
    Abandon,              ///< "requête abandonnée"
    Reseau,               ///< "erreur réseau"
    Interne,              ///< "erreur interne du client HTTP"
    /// "réponse trop volumineuse": the body passed, or was announced above,
    /// the request's `taille_max_reponse` (carried in `ErreurHttp::limite`).
    TropVolumineux,
};

struct ErreurHttp {
    GenreErreurHttp genre{};
    int code_curl = 0;  ///< CURLcode, 0 when the failure is ours
    /// curl's description chained with its error buffer: "Couldn't connect to server: Failed to connect to …".
    std::string detail;
    /// True when a connection to the server was established (the request may
    /// have reached it): callers retry an unsafe request only when this is false.
    bool connexion_etablie = false;
    /// TropVolumineux: the bound passed, in bytes (the detail reads "plus de 16 Mio").
    std::uint64_t limite = 0;
};

/// "erreur réseau : <detail>"
[[nodiscard]] std::string afficher(const ErreurHttp& erreur);
/// French display text of the kind alone.
[[nodiscard]] std::string_view afficher(GenreErreurHttp genre) noexcept;
/// A size for a message: "16 Mio" for a whole number of MiB (at least one),
/// else "1500 octets". `unite_mio` names the MiB ("Mo" where the messages say so).
[[nodiscard]] std::string texte_taille(std::uint64_t octets, std::string_view unite_mio = "Mio");
/// The detail of a passed bound on an answer's body: "plus de 16 Mio".
[[nodiscard]] std::string texte_borne_passee(std::uint64_t limite, std::string_view unite_mio = "Mio");
/// What the clients say of an answer past its bound:
/// "réponse trop volumineuse (plus de 16 Mio)".
[[nodiscard]] std::string texte_reponse_trop_volumineuse(std::uint64_t limite, std::string_view unite_mio = "Mio");

struct ReglagesClient {
    std::string agent_utilisateur = "Foliens/" + std::string(version_foliens());
    std::chrono::milliseconds delai_connexion = std::chrono::seconds(10);
    std::chrono::milliseconds delai_total = std::chrono::seconds(30);  ///< 0 ms: no limit
    /// A time-out counted twice, in place of `delai_total` (0 ms: not used):
    /// the status and headers must arrive within it from the start of the
    /// request, then the body must be read within it again. Checked about
    /// once a second while the transfer is idle.
    std::chrono::milliseconds delai_reponse{0};
    /// A cookie store of the client's own (libcurl's cookie engine, shared by
    /// the client's concurrent requests under a lock): cookies the server sets
    /// go back with the client's later requests, never with another client's.
    bool cookies = false;
    Redirections redirections = Redirections::NePasSuivre;
    /// Headers sent with every request (a request's own header of the same name wins).
    EnTetes en_tetes;
    /// A file of trusted certificates used instead of the system trust store
    /// (a test peer's own certificate); empty: the system's.
    std::string autorites;
};

class ClientHttp {
public:
    /// Builds a client (initialises libcurl once per process).
    [[nodiscard]] static std::expected<ClientHttp, ErreurHttp> creer(ReglagesClient reglages = {});

    /// Runs one request to its end. Any HTTP status is a Reponse; only transport
    /// failures are errors.
    [[nodiscard]] std::expected<Reponse, ErreurHttp> executer(const Requete& requete) const;

    [[nodiscard]] const ReglagesClient& reglages() const noexcept;
    /// How many connections the client's transfers have opened so far (the
    /// others reused a kept one).
    [[nodiscard]] std::uint64_t connexions_ouvertes() const noexcept;

    struct Interne;

private:
    explicit ClientHttp(std::shared_ptr<Interne> interne) : interne_(std::move(interne)) {}
    std::shared_ptr<Interne> interne_;
};

} // namespace foliens::commun
