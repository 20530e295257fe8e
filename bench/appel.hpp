// One command through the program's dispatcher, waited for: how the benches
// call the program as the page would.
#pragma once

#include <future>
#include <string>

#include <foliens/app/commandes.hpp>

namespace banc {

inline std::string appeler(foliens::app::Repartiteur& repartiteur, std::string nom, std::string arguments) {
    std::promise<foliens::plateforme::Reponse> promesse;
    auto avenir = promesse.get_future();
    foliens::plateforme::Appel appel;
    appel.nom = std::move(nom);
    appel.arguments = std::move(arguments);
    repartiteur.repartir(std::move(appel), [&](foliens::plateforme::Reponse r) { promesse.set_value(std::move(r)); });
    return avenir.get().json;
}

}  // namespace banc
