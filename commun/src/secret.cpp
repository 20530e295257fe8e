// A secret's test-output form: never its text.

#include <foliens/commun/secret.hpp>

#include <ostream>

namespace foliens::commun {

void PrintTo(const Secret&, std::ostream* sortie) { *sortie << "(secret)"; }

}  // namespace foliens::commun
