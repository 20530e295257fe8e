#pragma once

// OAuth 2 sign-in for a native application: authorisation code with PKCE
// (RFC 7636, S256) through the system browser, and the one-shot loopback
// receiver of the redirect (RFC 8252).

#include "foliens/api/client.hpp"

#include <chrono>
#include <list>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

namespace foliens::api {

inline constexpr std::string_view PORTEES_CONNEXION =
    "openid profile email profil ostrel:read ostrel:write mcp:read mcp:write agenda:lire griefs:lire "
    "griefs:ecrire seances:lire seances:ecrire pv:ecrire taches:ecrire captations:deposer "
    "captations:gerer convention:lire rulva depenses";

[[nodiscard]] std::string aleatoire_base64(std::size_t nombre_octets);
// base64url(SHA-256(verifier)), RFC 7636 section 4.2.
[[nodiscard]] std::string defi_s256(std::string_view verificateur);

// A bound loopback listener; closed by its destructor.
class Ecoute {
public:
    Ecoute() = default;
    explicit Ecoute(int descripteur) : descripteur_(descripteur) {}
    Ecoute(Ecoute&& autre) noexcept : descripteur_(std::exchange(autre.descripteur_, -1)) {}
    Ecoute& operator=(Ecoute&& autre) noexcept;
    Ecoute(const Ecoute&) = delete;
    Ecoute& operator=(const Ecoute&) = delete;
    ~Ecoute();
    [[nodiscard]] int descripteur() const { return descripteur_; }
    void fermer();

private:
    int descripteur_ = -1;
};

// Binds 127.0.0.1:0; answers the listener and its port.
[[nodiscard]] Resultat<std::pair<Ecoute, std::uint16_t>> ecouter_boucle_locale();

struct ConnexionEnCours {
    Ecoute ecoute;
    std::string adresse;      // the authorisation address to open
    std::string redirection;  // http://127.0.0.1:PORT/rappel
    std::string etat;
    std::string verificateur;
};

[[nodiscard]] Resultat<ConnexionEnCours> preparer_connexion(const ClientApi& client);

struct ReglagesAttente {
    std::chrono::milliseconds limite{1800 * 1000};     // wait for the redirect
    std::chrono::milliseconds lecture{10 * 1000};      // per-connection read time-out
    std::chrono::milliseconds pause_echange{2000};     // between exchange attempts
    int reprises_echange = 27;
};

// Serves connections one after another until one request for "/rappel"
// carrying this sign-in's `state` arrives; answers its code. A "/rappel"
// request with another `state`, or none, gets the refusal page and the wait
// goes on. Stops with "délai dépassé, connexion abandonnée" at the time limit
// (by the current clock of commun), with "annulée" when `arret` is requested.
[[nodiscard]] Resultat<std::string> recevoir_rappel(Ecoute& ecoute, std::string_view etat,
                                                    std::stop_token arret, const ReglagesAttente& reglages);

// The "/rappel" page for one outcome (exposed for tests).
[[nodiscard]] std::string page_rappel(bool reussie, bool android);

[[nodiscard]] Resultat<ReponseJeton> echanger_code(const ClientApi& client, std::string_view code,
                                                   std::string_view redirection, std::string_view verificateur,
                                                   std::stop_token arret, const ReglagesAttente& reglages);

// Waits for the redirect, exchanges the code, stores the tokens (vault first),
// closes the listener.
[[nodiscard]] Resultat<void> terminer_connexion(const ClientApi& client, ConnexionEnCours connexion,
                                                std::stop_token arret, const ReglagesAttente& reglages = {});

// A notify-all cancel signal: wakes every sign-in waiting at that moment; a
// notification while none waits is not remembered.
class SignalAnnulation {
public:
    class Inscription {
    public:
        Inscription(SignalAnnulation& signal, std::stop_source source);
        ~Inscription();
        Inscription(const Inscription&) = delete;
        Inscription& operator=(const Inscription&) = delete;

    private:
        SignalAnnulation& signal_;
        std::list<std::stop_source>::iterator place_;
    };
    void notifier();
    // The sign-ins registered now.
    [[nodiscard]] std::size_t attentes() const;

private:
    mutable std::mutex verrou_;
    std::list<std::stop_source> attentes_;
};

}  // namespace foliens::api
