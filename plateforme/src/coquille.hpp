#pragma once

// The shell shared by both transports: the Hote and Emetteur given to the
// application, the router of the page's calls (access check, the add-on
// commands this layer answers, the Distributeur for the rest), the asset
// scope and the deep links.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gio/gio.h>

#include <foliens/plateforme/acces.hpp>
#include <foliens/plateforme/application.hpp>
#include <foliens/plateforme/configuration.hpp>
#include <foliens/plateforme/portee.hpp>

namespace foliens::plateforme::interne {

// The largest request body of either transport. The largest file that the
// interface sends is 25 MiB (the largest upload limit the application sets);
// sent as a JSON array of byte values it takes at most 4 characters a byte
// ("255,"), and 1 MiB more leaves room for the call's other arguments. A raw
// dropped file has the same bound. Anything larger is refused before more
// than this is read.
inline constexpr std::size_t corps_max = 4 * (25u << 20) + (1u << 20);

struct ContexteAppel {
    std::string fenetre = "main";
    Origine origine = Origine::Locale;
};

enum class Bord { Nord, Sud, Est, Ouest, NordEst, NordOuest, SudEst, SudOuest };

struct Filtre {
    std::string nom;
    std::vector<std::string> extensions;
};

struct OptionsDialogue {
    bool dossier = false;
    bool plusieurs = false;
    std::string titre;
    std::vector<Filtre> filtres;
    std::string chemin_initial;
};

// The window "main" as the shell uses it; every member runs on the main loop.
class Fenetre {
public:
    virtual ~Fenetre() = default;
    virtual void envoyer_evenement(std::string_view nom, std::string_view json) = 0;
    virtual void minimiser() = 0;
    virtual void basculer_agrandissement() = 0;
    virtual void fermer() = 0;
    virtual bool est_agrandie() const = 0;
    virtual void commencer_deplacement() = 0;
    virtual void commencer_redimension(Bord bord) = 0;
    virtual void demander_attention(bool oui) = 0;
    virtual void restaurer() = 0;
    virtual void montrer() = 0;
    virtual void focaliser() = 0;
    virtual void centrer() = 0;
    // Answers the chosen paths, or none when the user cancels.
    virtual void choisir(const OptionsDialogue& options,
                         std::function<void(std::optional<std::vector<std::string>>)> fin) = 0;
    virtual void capturer(const std::string& png, std::function<void(std::expected<void, std::string>)> fin) = 0;
};

// What the window asks of the shell. The window is built as a library of its
// own (module_fenetre.hpp), which reaches the shell through these virtual
// members only, never by a symbol of the program.
class ServicesFenetre {
public:
    virtual const Configuration& configuration() const = 0;
    virtual const Lancement& lancement() const = 0;
    virtual Portee& portee() = 0;
    // Routes one call of the page; on the main loop.
    virtual void traiter(Appel appel, const ContexteAppel& contexte, Repondre repondre) = 0;
    virtual void emettre(std::string_view nom, std::string json) = 0;
    virtual void quitter(int code) = 0;
    virtual int code_sortie() const = 0;

protected:
    ~ServicesFenetre() = default;
};

// The loopback server's side of the events.
class Diffuseur {
public:
    virtual ~Diffuseur() = default;
    virtual void diffuser(std::string_view nom, std::string_view json) = 0;  // any thread
};

class Coquille final : public Hote, public Emetteur, public ServicesFenetre {
public:
    Coquille(const Lancement& lancement, Configuration configuration, Transport transport,
             std::vector<std::string> arguments);

    // Hote
    Transport transport() const override { return transport_; }
    Emetteur& emetteur() override { return *this; }
    std::expected<void, std::string> autoriser_dossier(const std::filesystem::path& dossier) override;
    std::vector<std::string> liens_demarrage() const override { return liens_demarrage_; }
    void ecouter_liens(std::function<void(std::string)> auditeur) override;
    std::expected<void, std::string> restaurer_fenetre() override;
    std::expected<void, std::string> montrer_fenetre() override;
    std::expected<void, std::string> focaliser_fenetre() override;
    std::expected<void, std::string> centrer_fenetre() override;
    void quitter(int code) override;

    // Emetteur
    void emettre(std::string_view nom, std::string json) override;

    // ServicesFenetre
    void traiter(Appel appel, const ContexteAppel& contexte, Repondre repondre) override;
    const Configuration& configuration() const override { return configuration_; }
    const Lancement& lancement() const override { return lancement_; }
    Portee& portee() override { return portee_; }
    int code_sortie() const override { return code_sortie_.load(); }

    // A second launch reached this process; on the main loop.
    void recevoir_seconde_instance(std::vector<std::string> arguments);

    // The setup hook, once.
    void configurer();

    Fenetre* fenetre() { return fenetre_.get(); }
    void definir_fenetre(std::unique_ptr<Fenetre> fenetre) { fenetre_ = std::move(fenetre); }
    void definir_diffuseur(Diffuseur* diffuseur);
    void definir_application(GApplication* application) { application_ = application; }
    void definir_fin(std::function<void()> fin) { fin_ = std::move(fin); }
    // True once the setup hook has returned: calls are delivered from then on.
    bool prete() const { return prete_.load(); }

private:
    friend struct Modules;  // the add-on commands' table, in coquille.cpp
    void traiter_module(const Appel& appel, Repondre repondre);
    void traiter_terrain(const TraitantTerrain& traitant, const Appel& appel, Repondre repondre);
    std::expected<void, std::string> sur_fenetre(std::function<void(Fenetre&)> operation);

    const Lancement& lancement_;
    Configuration configuration_;
    Transport transport_;
    Portee portee_;
    std::vector<std::string> liens_demarrage_;

    std::mutex verrou_;
    std::function<void(std::string)> auditeur_liens_;
    std::vector<std::string> liens_courants_;
    Diffuseur* diffuseur_ = nullptr;

    std::unique_ptr<Fenetre> fenetre_;
    GApplication* application_ = nullptr;
    std::function<void()> fin_;
    std::atomic<int> code_sortie_{0};
    std::atomic<bool> prete_{false};
    std::atomic<std::uint32_t> prochain_id_{1};
};

// Links of the application's scheme among a launch's arguments: the one
// argument after the program path, when it is such a link.
std::vector<std::string> liens_des_arguments(const std::vector<std::string>& arguments, std::string_view schema);

}  // namespace foliens::plateforme::interne
