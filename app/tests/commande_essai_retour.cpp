// The test-only command of the shell, linked into the test programs only: the
// shipped program's table never holds it.

#include <foliens/app/commandes.hpp>
#include <foliens/app/familles.hpp>
#include <foliens/commun/essayer.hpp>

#include <future>

namespace foliens::app {

namespace {

Issue commande_essai_retour(Contexte& ctx) {
    auto essais = ESSAYER(injecter<EtatEssais>(ctx, "etat"));
    auto id = ESSAYER(argument<std::uint64_t>(ctx, "id"));
    auto ok = ESSAYER(argument<bool>(ctx, "ok"));
    auto valeur = ESSAYER(argument<std::optional<std::string>>(ctx, "valeur"));
    // The waiter is taken out under the lock and answered after it.
    auto attente = essais->attentes.avec([&](auto& attentes) {
        std::optional<std::promise<std::pair<bool, std::string>>> trouvee;
        if (auto entree = attentes.find(id); entree != attentes.end()) {
            trouvee = std::move(entree->second);
            attentes.erase(entree);
        }
        return trouvee;
    });
    if (attente) {
        try {
            attente->set_value({ok, valeur.value_or("")});
        } catch (const std::future_error&) {
            // A receiver that has gone away is ignored.
        }
    }
    return repondre_nul();
}

}  // namespace

void enregistrer_commandes_essai(Table& table) {
    table.ajouter("essai_retour", Mode::Synchrone, &commande_essai_retour);
}

}  // namespace foliens::app
