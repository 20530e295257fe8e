// The desktop's opener, through the platform layer.

#include <foliens/app/application.hpp>

#include <foliens/plateforme/ouvrir.hpp>

namespace foliens::app {

namespace {

// Forwards each request to open a path or URL, or to show a path in its folder, to the platform
// layer and returns its result unchanged. Callers reach this stateless class through the factory
// below, as a shared Ouvreur.
class OuvreurSysteme final : public Ouvreur {
public:
    std::expected<void, std::string> ouvrir_chemin(const std::filesystem::path& chemin) override {
        return plateforme::ouvrir_chemin(chemin);
    }
    std::expected<void, std::string> ouvrir_url(std::string_view url) override { return plateforme::ouvrir_url(url); }
    std::expected<void, std::string> montrer_dans_dossier(const std::filesystem::path& chemin) override {
        return plateforme::montrer_dans_dossier(chemin);
    }
};

}  // namespace

std::shared_ptr<Ouvreur> ouvreur_systeme() { return std::make_shared<OuvreurSysteme>(); }

}  // namespace foliens::app
