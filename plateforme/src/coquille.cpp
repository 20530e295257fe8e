#include "coquille.hpp"

#include <cctype>
#include <map>
#include <utility>

#include <nlohmann/json.hpp>

#include <foliens/commun/json_profondeur.hpp>
#include <foliens/terrain/commands.hpp>

#include "boucle.hpp"

namespace foliens::plateforme::interne {

using json = nlohmann::json;

namespace {

std::string texte_json(const json& valeur) {
    return valeur.dump(-1, ' ', false, json::error_handler_t::replace);
}

Reponse acceptee(const json& valeur) {
    return {true, texte_json(valeur)};
}

Reponse rejetee(std::string_view texte) {
    return {false, texte_json(json(std::string(texte)))};
}

std::string introuvable(std::string_view nom) {
    return "Command " + std::string(nom) + " not found";
}

// Answers "Command NAME not found" when the Distributeur lets a call go
// without answering it (it declined the name).
class Garde {
public:
    Garde(std::string nom, Repondre repondre) : nom_(std::move(nom)), repondre_(std::move(repondre)) {}
    Garde(const Garde&) = delete;
    Garde& operator=(const Garde&) = delete;
    ~Garde() {
        if (repondre_)
            repondre_(rejetee(introuvable(nom_)));
    }
    void repondre(Reponse reponse) {
        if (!repondre_)
            return;
        auto r = std::move(repondre_);
        repondre_ = nullptr;
        r(std::move(reponse));
    }

private:
    std::string nom_;
    Repondre repondre_;
};

Repondre garder(std::string nom, Repondre repondre) {
    auto garde = std::make_unique<Garde>(std::move(nom), std::move(repondre));
    return [garde = std::move(garde)](Reponse reponse) mutable { garde->repondre(std::move(reponse)); };
}

// The arguments of an add-on command: some pages wrap them in "options".
const json& options_de(const json& arguments) {
    if (arguments.is_object() && arguments.contains("options") && arguments["options"].is_object())
        return arguments["options"];
    return arguments;
}

std::string texte_de(const json& objet, const char* cle) {
    if (objet.is_object() && objet.contains(cle) && objet[cle].is_string())
        return objet[cle].get<std::string>();
    return {};
}

bool booleen_de(const json& objet, const char* cle) {
    return objet.is_object() && objet.contains(cle) && objet[cle].is_boolean() && objet[cle].get<bool>();
}

std::optional<Bord> bord_de(std::string_view texte) {
    static const std::map<std::string_view, Bord> bords{
        {"North", Bord::Nord},         {"South", Bord::Sud},          {"East", Bord::Est},
        {"West", Bord::Ouest},         {"NorthEast", Bord::NordEst},  {"NorthWest", Bord::NordOuest},
        {"SouthEast", Bord::SudEst},   {"SouthWest", Bord::SudOuest},
    };
    auto it = bords.find(texte);
    if (it == bords.end())
        return std::nullopt;
    return it->second;
}

}  // namespace

std::vector<std::string> liens_des_arguments(const std::vector<std::string>& arguments, std::string_view schema) {
    if (arguments.size() != 2)
        return {};
    const std::string& lien = arguments[1];
    std::string prefixe = std::string(schema) + ":";
    if (lien.size() <= prefixe.size())
        return {};
    // The scheme of a URL is case-insensitive.
    for (std::size_t i = 0; i < prefixe.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(lien[i])) != std::tolower(static_cast<unsigned char>(prefixe[i])))
            return {};
    return {lien};
}

Coquille::Coquille(const Lancement& lancement, Configuration configuration, Transport transport,
                   std::vector<std::string> arguments)
    : lancement_(lancement), configuration_(std::move(configuration)), transport_(transport),
      liens_demarrage_(liens_des_arguments(arguments, lancement.schema_liens)),
      liens_courants_(liens_demarrage_) {}

std::expected<void, std::string> Coquille::autoriser_dossier(const std::filesystem::path& dossier) {
    return portee_.autoriser_dossier(dossier);
}

void Coquille::ecouter_liens(std::function<void(std::string)> auditeur) {
    std::lock_guard garde(verrou_);
    auditeur_liens_ = std::move(auditeur);
}

std::expected<void, std::string> Coquille::sur_fenetre(std::function<void(Fenetre&)> operation) {
    if (transport_ != Transport::Fenetre)
        return std::unexpected("aucune fenêtre : le programme sert la page par le réseau local");
    sur_boucle([this, operation = std::move(operation)] {
        if (fenetre_)
            operation(*fenetre_);
    });
    return {};
}

std::expected<void, std::string> Coquille::restaurer_fenetre() {
    return sur_fenetre([](Fenetre& f) { f.restaurer(); });
}
std::expected<void, std::string> Coquille::montrer_fenetre() {
    return sur_fenetre([](Fenetre& f) { f.montrer(); });
}
std::expected<void, std::string> Coquille::focaliser_fenetre() {
    return sur_fenetre([](Fenetre& f) { f.focaliser(); });
}
std::expected<void, std::string> Coquille::centrer_fenetre() {
    return sur_fenetre([](Fenetre& f) { f.centrer(); });
}

void Coquille::quitter(int code) {
    code_sortie_.store(code);
    sur_boucle([this] {
        if (fin_)
            fin_();
    });
}

void Coquille::definir_diffuseur(Diffuseur* diffuseur) {
    std::lock_guard garde(verrou_);
    diffuseur_ = diffuseur;
}

void Coquille::emettre(std::string_view nom, std::string charge) {
    {
        std::lock_guard garde(verrou_);
        if (diffuseur_)
            diffuseur_->diffuser(nom, charge);
    }
    if (transport_ == Transport::Fenetre) {
        sur_boucle([this, nom = std::string(nom), charge = std::move(charge)] {
            if (fenetre_)
                fenetre_->envoyer_evenement(nom, charge);
        });
    }
}

void Coquille::configurer() {
    if (lancement_.configurer)
        lancement_.configurer(*this);
    prete_.store(true);
}

void Coquille::recevoir_seconde_instance(std::vector<std::string> arguments) {
    // 1. A lone link of the scheme is a newly received link.
    auto liens = liens_des_arguments(arguments, lancement_.schema_liens);
    if (!liens.empty()) {
        std::function<void(std::string)> auditeur;
        {
            std::lock_guard garde(verrou_);
            liens_courants_ = liens;
            auditeur = auditeur_liens_;
        }
        if (auditeur)
            auditeur(texte_json(json(liens)));
    }
    // 2. The window comes back and to the front.
    if (fenetre_) {
        fenetre_->restaurer();
        fenetre_->montrer();
        fenetre_->focaliser();
    }
    if (lancement_.seconde_instance)
        lancement_.seconde_instance(*this, arguments);
}

void Coquille::traiter(Appel appel, const ContexteAppel& contexte, Repondre repondre) {
    // Every consumer of the arguments is recursive: nesting past the record
    // reader's limit is refused before any of them sees it.
    if (commun::json_trop_imbrique(appel.arguments)) {
        repondre(rejetee("arguments trop imbriqués : au plus 128 niveaux de tableaux et d'objets"));
        return;
    }
    if (appel.nom.starts_with("plugin:")) {
        if (auto permis = verifier_acces(appel.nom, contexte.fenetre, contexte.origine); !permis) {
            repondre(rejetee(permis.error()));
            return;
        }
        if (!appel.nom.starts_with("plugin:terrain|")) {
            traiter_module(appel, std::move(repondre));
            return;
        }
        // The application's own plugin answers its calls; a name outside its six does not exist.
        auto reponse = terrain::repondre_appel_terrain(appel.nom, appel.arguments);
        repondre(reponse ? Reponse{reponse->acceptee, std::move(reponse->json)} : rejetee(introuvable(appel.nom)));
        return;
    } else if (contexte.origine != Origine::Locale) {
        // Only the program's own page may reach the application.
        repondre(rejetee("Command " + appel.nom + " not allowed by ACL"));
        return;
    }
    if (!lancement_.distributeur) {
        repondre(rejetee(introuvable(appel.nom)));
        return;
    }
    std::string nom = appel.nom;
    lancement_.distributeur(std::move(appel), garder(std::move(nom), std::move(repondre)));
}

void Coquille::traiter_module(const Appel& appel, Repondre repondre) {
    const std::string& nom = appel.nom;
    json arguments = json::parse(appel.arguments.empty() ? std::string("{}") : appel.arguments, nullptr, false);
    if (arguments.is_discarded())
        arguments = json::object();
    const json& options = options_de(arguments);
    Fenetre* f = fenetre_.get();

    // Events: the page keeps its own listeners; the ids only pair listen and unlisten.
    if (nom == "plugin:event|listen" || nom == "plugin:notification|register_listener" ||
        nom == "plugin:app|register_listener")
        return repondre(acceptee(prochain_id_.fetch_add(1)));
    if (nom == "plugin:event|unlisten" || nom == "plugin:notification|remove_listener" ||
        nom == "plugin:app|remove_listener")
        return repondre(acceptee(nullptr));

    if (nom == "plugin:app|version")
        return repondre(acceptee(lancement_.version));
    if (nom == "plugin:app|name")
        return repondre(acceptee(configuration_.nom_produit));
    if (nom == "plugin:app|identifier")
        return repondre(acceptee(lancement_.identifiant));
    if (nom == "plugin:app|version_coquille")
        return repondre(acceptee(FOLIENS_VERSION));

    if (nom == "plugin:deep-link|get_current") {
        std::lock_guard garde(verrou_);
        if (liens_courants_.empty())
            return repondre(acceptee(nullptr));
        return repondre(acceptee(liens_courants_));
    }

    if (nom == "plugin:dialog|open") {
        if (!f)
            return repondre(acceptee(nullptr));
        OptionsDialogue o;
        o.dossier = booleen_de(options, "directory");
        o.plusieurs = booleen_de(options, "multiple");
        o.titre = texte_de(options, "title");
        o.chemin_initial = texte_de(options, "defaultPath");
        if (options.contains("filters") && options["filters"].is_array()) {
            for (const auto& filtre : options["filters"]) {
                Filtre nouveau{texte_de(filtre, "name"), {}};
                if (filtre.contains("extensions") && filtre["extensions"].is_array())
                    for (const auto& e : filtre["extensions"])
                        if (e.is_string())
                            nouveau.extensions.push_back(e.get<std::string>());
                o.filtres.push_back(std::move(nouveau));
            }
        }
        auto partage = std::make_shared<Repondre>(std::move(repondre));
        f->choisir(o, [this, o, partage](std::optional<std::vector<std::string>> choix) {
            if (!choix || choix->empty())
                return (*partage)(acceptee(nullptr));
            // What the user picked may then be shown by the page.
            for (const auto& chemin : *choix) {
                if (o.dossier)
                    (void)portee_.autoriser_dossier(chemin);
                else
                    (void)portee_.autoriser_fichier(chemin);
            }
            if (o.plusieurs)
                return (*partage)(acceptee(*choix));
            (*partage)(acceptee(choix->front()));
        });
        return;
    }

    if (nom == "plugin:notification|is_permission_granted")
        return repondre(acceptee(true));
    if (nom == "plugin:notification|request_permission" || nom == "plugin:notification|permission_state")
        return repondre(acceptee("granted"));
    if (nom == "plugin:notification|check_permissions")
        return repondre(acceptee(json{{"display", "granted"}}));
    if (nom == "plugin:notification|create_channel" || nom == "plugin:notification|delete_channel")
        return repondre(acceptee(nullptr));
    if (nom == "plugin:notification|list_channels")
        return repondre(acceptee(json::array()));
    if (nom == "plugin:notification|notify" || nom == "plugin:notification|show") {
        std::string titre = texte_de(options, "title");
        std::string corps = texte_de(options, "body");
        if (application_ && !titre.empty()) {
            GNotification* notification = g_notification_new(titre.c_str());
            if (!corps.empty())
                g_notification_set_body(notification, corps.c_str());
            g_application_send_notification(application_, nullptr, notification);
            g_object_unref(notification);
        }
        return repondre(acceptee(nullptr));
    }

    if (nom.starts_with("plugin:window|")) {
        std::string_view operation = std::string_view(nom).substr(std::string_view("plugin:window|").size());
        if (operation == "is_maximized")
            return repondre(acceptee(f ? f->est_agrandie() : false));
        if (operation == "minimize" || operation == "toggle_maximize" || operation == "internal_toggle_maximize" ||
            operation == "close" || operation == "start_dragging" || operation == "request_user_attention" ||
            operation == "start_resize_dragging") {
            if (f) {
                if (operation == "minimize")
                    f->minimiser();
                else if (operation == "toggle_maximize" || operation == "internal_toggle_maximize")
                    f->basculer_agrandissement();
                else if (operation == "close")
                    f->fermer();
                else if (operation == "start_dragging")
                    f->commencer_deplacement();
                else if (operation == "request_user_attention")
                    f->demander_attention(arguments.contains("value") && !arguments["value"].is_null());
                else {
                    auto bord = bord_de(texte_de(arguments, "value"));
                    if (!bord)
                        return repondre(rejetee("direction de redimensionnement inconnue"));
                    f->commencer_redimension(*bord);
                }
            }
            return repondre(acceptee(nullptr));
        }
    }

    repondre(rejetee(introuvable(nom)));
}

}  // namespace foliens::plateforme::interne
