// Server addresses: the built-in default.

#include <foliens/app/adresses.hpp>

namespace foliens::app {

std::string adresse_serveur_defaut() { return FOLIENS_SERVEUR_DEFAUT; }

}  // namespace foliens::app
