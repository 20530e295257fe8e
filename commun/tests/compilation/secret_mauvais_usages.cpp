// Uses of a Secret, one chosen by the macro CAS_<name>: "revele" must compile,
// every other one must be refused by the compiler (ctest commun_secret_*).
// (The tree's compiler has no std::format yet; Secret declares no formatter.)

#include <iostream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include <foliens/commun/secret.hpp>

using foliens::commun::Secret;

int main() {
    const Secret jeton(std::string("jeton"));
#if defined(CAS_revele)
    std::string entete = "Bearer " + jeton.reveler();
    return entete.empty() ? 1 : 0;
#elif defined(CAS_flux)
    std::ostringstream journal;
    journal << jeton;
    return 0;
#elif defined(CAS_journal)
    std::clog << "jeton : " << jeton << '\n';
    return 0;
#elif defined(CAS_chaine)
    std::string texte = jeton;
    return texte.empty() ? 1 : 0;
#elif defined(CAS_concatene)
    std::string entete = "Bearer " + jeton;
    return entete.empty() ? 1 : 0;
#elif defined(CAS_json)
    nlohmann::json valeur = jeton;
    return valeur.is_null() ? 1 : 0;
#else
#error "no case chosen"
#endif
}
