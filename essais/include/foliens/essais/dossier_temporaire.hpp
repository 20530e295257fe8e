#pragma once

#include <filesystem>
#include <string_view>

namespace foliens::essais {

/// A fresh private folder (0700) under $TMPDIR (or /tmp), removed with its
/// contents on destruction. Stops the test process if it cannot be created.
class DossierTemporaire {
public:
    explicit DossierTemporaire(std::string_view prefixe = "foliens-essai");
    ~DossierTemporaire();
    DossierTemporaire(const DossierTemporaire&) = delete;
    DossierTemporaire& operator=(const DossierTemporaire&) = delete;

    [[nodiscard]] const std::filesystem::path& chemin() const noexcept { return chemin_; }
    /// chemin() / relatif
    [[nodiscard]] std::filesystem::path operator/(const std::filesystem::path& relatif) const {
        return chemin_ / relatif;
    }

private:
    std::filesystem::path chemin_;
};

} // namespace foliens::essais
