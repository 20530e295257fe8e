#pragma once

// The token vault: the desktop's credential store (Secret Service) or memory.

#include "foliens/api/erreurs.hpp"
#include "foliens/api/jetons.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace foliens::api {

class CoffreJetons {
public:
    virtual ~CoffreJetons() = default;
    [[nodiscard]] virtual Resultat<std::optional<Jetons>> charger() = 0;
    [[nodiscard]] virtual Resultat<void> ranger(const Jetons& jetons) = 0;
    [[nodiscard]] virtual Resultat<void> effacer() = 0;
};

class CoffreMemoire final : public CoffreJetons {
public:
    Resultat<std::optional<Jetons>> charger() override;
    Resultat<void> ranger(const Jetons& jetons) override;
    Resultat<void> effacer() override;

private:
    std::mutex verrou_;
    std::optional<Jetons> jetons_;
};

// Opens the credential-store entry whose service is the application
// identifier and whose user is the server's host; a store that cannot be
// reached gives Coffre.
[[nodiscard]] Resultat<std::shared_ptr<CoffreJetons>> entree_coffre_systeme(const std::string& hote);

// The start-up choice: the system entry when it opens and a first read
// works, else a new memory vault (volatile).
enum class Volatilite { Durable, Volatil };
struct ChoixCoffre {
    std::shared_ptr<CoffreJetons> coffre;
    Volatilite volatilite = Volatilite::Durable;
};
[[nodiscard]] ChoixCoffre choisir_coffre(const std::string& hote);

}  // namespace foliens::api
