/*
 * Holds the sign-in tokens behind one interface, either in process memory or in the system's
 * secret store. choisir_coffre tries the system entry for a host and falls back to memory, telling
 * the caller through Volatilite whether the tokens outlive the process. In a build without the
 * secret store the system entry always fails, so the choice is always memory.
 */
#include "foliens/api/coffre.hpp"

#if FOLIENS_API_SECRETS
#include <foliens/plateforme/secrets.hpp>
#endif

namespace foliens::api {

// Answers a copy made under the lock, so a later ranger or effacer does not change what the caller
// holds.
Resultat<std::optional<Jetons>> CoffreMemoire::charger() {
    std::lock_guard garde(verrou_);
    return jetons_;
}

Resultat<void> CoffreMemoire::ranger(const Jetons& jetons) {
    std::lock_guard garde(verrou_);
    jetons_ = jetons;
    return {};
}

Resultat<void> CoffreMemoire::effacer() {
    std::lock_guard garde(verrou_);
    jetons_.reset();
    return {};
}

#if FOLIENS_API_SECRETS

namespace {

class CoffreSysteme final : public CoffreJetons {
public:
    explicit CoffreSysteme(plateforme::EntreeSecret entree) : entree_(std::move(entree)) {}

    // No entry, or a secret that does not read as tokens: no tokens, and the
    // entry is left as it is.
    Resultat<std::optional<Jetons>> charger() override {
        auto secret = plateforme::lire_secret(entree_);
        if (!secret) return std::unexpected(ErreurApi::coffre(secret.error()));
        // Two levels are unwrapped here: the outer one is a failure of the store, the inner one an
        // entry that does not exist, which is no error.
        if (!*secret) return std::optional<Jetons>{};
        auto jetons = lire_jetons(**secret);
        if (!jetons) return std::optional<Jetons>{};
        return std::optional<Jetons>(std::move(*jetons));
    }

    Resultat<void> ranger(const Jetons& jetons) override {
        auto ecrit = plateforme::ecrire_secret(entree_, "Quorvane : jetons de " + entree_.utilisateur,
                                               ecrire_jetons(jetons));
        if (!ecrit) return std::unexpected(ErreurApi::coffre(ecrit.error()));
        return {};
    }

    Resultat<void> effacer() override {
        auto efface = plateforme::effacer_secret(entree_);
        if (!efface) return std::unexpected(ErreurApi::coffre(efface.error()));
        return {};
    }

private:
    plateforme::EntreeSecret entree_;
};

}  // namespace

Resultat<std::shared_ptr<CoffreJetons>> entree_coffre_systeme(const std::string& hote) {
    auto entree = plateforme::ouvrir_entree_secret(FOLIENS_IDENTIFIANT, hote);
    if (!entree) return std::unexpected(ErreurApi::coffre(entree.error()));
    return std::shared_ptr<CoffreJetons>(std::make_shared<CoffreSysteme>(std::move(*entree)));
}

#else

// Same signature as the real one, so choisir_coffre needs no condition of its own.
Resultat<std::shared_ptr<CoffreJetons>> entree_coffre_systeme(const std::string&) {
    return std::unexpected(ErreurApi::coffre("magasin de secrets absent de cette construction"));
}

#endif

ChoixCoffre choisir_coffre(const std::string& hote) {
    if (auto entree = entree_coffre_systeme(hote)) {
        // The load is a probe: an entry may open and still refuse to be read. An empty entry
        // passes, since it loads as no tokens; whatever was loaded is dropped here.
        if ((*entree)->charger()) return {*entree, Volatilite::Durable};
    }
    return {std::make_shared<CoffreMemoire>(), Volatilite::Volatil};
}

}  // namespace foliens::api
