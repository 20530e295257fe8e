/*
 * Changes environment variables for the length of a test and puts them back afterwards. One guard
 * holds one variable; the XDG guard creates four private folders under a root and keeps a guard
 * for each variable pointing to them. The environment belongs to the whole process, so guards on
 * the same variable must end in reverse order of creation.
 */
#include <foliens/essais/environnement.hpp>

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include <sys/stat.h>

namespace foliens::essais {

namespace fs = std::filesystem;

GardeVariable::GardeVariable(std::string nom, std::optional<std::string> valeur) : nom_(std::move(nom)) {
    // Copied at once, since a later setenv may invalidate the pointer. No saved value means the
    // variable was absent, and the destructor then unsets it.
    if (const char* actuelle = std::getenv(nom_.c_str()))
        precedente_ = actuelle;
    if (valeur)
        ::setenv(nom_.c_str(), valeur->c_str(), 1);
    else
        ::unsetenv(nom_.c_str());
}

GardeVariable::~GardeVariable() {
    if (precedente_)
        ::setenv(nom_.c_str(), precedente_->c_str(), 1);
    else
        ::unsetenv(nom_.c_str());
}

GardeXdg::GardeXdg(const fs::path& racine)
    : maison_(racine / "maison"), donnees_(racine / "donnees"), cache_(racine / "cache"),
      configuration_(racine / "config") {
    for (const auto* dossier : {&maison_, &donnees_, &cache_, &configuration_}) {
        std::error_code erreur;
        fs::create_directories(*dossier, erreur);
        if (erreur) {
            std::fprintf(stderr, "création de %s impossible : %s\n", dossier->c_str(), erreur.message().c_str());
            std::abort();
        }
        ::chmod(dossier->c_str(), 0700);
    }
    gardes_.push_back(std::make_unique<GardeVariable>("HOME", maison_.string()));
    gardes_.push_back(std::make_unique<GardeVariable>("XDG_DATA_HOME", donnees_.string()));
    gardes_.push_back(std::make_unique<GardeVariable>("XDG_CACHE_HOME", cache_.string()));
    gardes_.push_back(std::make_unique<GardeVariable>("XDG_CONFIG_HOME", configuration_.string()));
}

GardeXdg::~GardeXdg() {
    // Restored in reverse order of setting.
    while (!gardes_.empty())
        gardes_.pop_back();
}

} // namespace foliens::essais
