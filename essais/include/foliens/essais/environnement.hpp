#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace foliens::essais {

/// Sets (or, with nullopt, unsets) an environment variable for a scope and restores it.
class GardeVariable {
public:
    GardeVariable(std::string nom, std::optional<std::string> valeur);
    ~GardeVariable();
    GardeVariable(const GardeVariable&) = delete;
    GardeVariable& operator=(const GardeVariable&) = delete;

private:
    std::string nom_;
    std::optional<std::string> precedente_;
};

/// Points HOME, XDG_DATA_HOME, XDG_CACHE_HOME and XDG_CONFIG_HOME at
/// sub-folders of `racine` ("maison", "donnees", "cache", "config", created 0700)
/// and restores the previous values on destruction.
class GardeXdg {
public:
    explicit GardeXdg(const std::filesystem::path& racine);
    ~GardeXdg();
    GardeXdg(const GardeXdg&) = delete;
    GardeXdg& operator=(const GardeXdg&) = delete;

    [[nodiscard]] const std::filesystem::path& maison() const noexcept { return maison_; }
    [[nodiscard]] const std::filesystem::path& donnees() const noexcept { return donnees_; }
    [[nodiscard]] const std::filesystem::path& cache() const noexcept { return cache_; }
    [[nodiscard]] const std::filesystem::path& configuration() const noexcept { return configuration_; }

private:
    std::filesystem::path maison_, donnees_, cache_, configuration_;
    std::vector<std::unique_ptr<GardeVariable>> gardes_;
};

} // namespace foliens::essais
