#pragma once

// The fake cloud of the tests: a small HTTP/1.1 server on 127.0.0.1 that reads
// the request line itself (so it serves PROPFIND, MKCOL, MOVE… as well), with a
// request log, per-route scripts and handlers like ServeurFactice, and the
// cloud's login flow, user endpoint and app-password revocation built in.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <foliens/essais/serveur_factice.hpp>

namespace foliens::essais {

class FauxRulva {
public:
    using Gestionnaire = std::function<ReponseFactice(const RequeteRecue&)>;

    FauxRulva();
    ~FauxRulva();
    FauxRulva(const FauxRulva&) = delete;
    FauxRulva& operator=(const FauxRulva&) = delete;

    /// "http://127.0.0.1:<port>".
    [[nodiscard]] std::string url_base() const;
    [[nodiscard]] int port() const noexcept;

    /// METHOD + exact path ("*" at the end: a prefix); scripts first, `fois` times each.
    void scripter(std::string methode, std::string chemin, ReponseFactice reponse, std::size_t fois = 1);
    void gerer(std::string methode, std::string chemin, Gestionnaire gestionnaire);

    [[nodiscard]] std::vector<RequeteRecue> requetes() const;
    [[nodiscard]] std::vector<RequeteRecue> requetes_vers(std::string_view methode, std::string_view chemin) const;
    void vider_journal();

    // ---- the login flow: POST /index.php/login/v2 opens a login whose poll
    // (POST /login/v2/poll) answers 404 until `approuver`.
    struct Approbation {
        std::string server;  ///< "" : this fake's address
        std::string login_name = "ana";
        std::string app_password = "mdp-app-1";
    };
    void approuver(Approbation approbation);
    // ---- GET /ocs/v2.php/cloud/user: answers this user to a password it issued.
    void definir_usager(std::string id_json, std::optional<std::string> nom);
    /// Passwords revoked through DELETE /ocs/v2.php/core/apppassword.
    [[nodiscard]] std::vector<std::string> mots_de_passe_revoques() const;

    struct Interne;

private:
    std::unique_ptr<Interne> interne_;
};

}  // namespace foliens::essais
