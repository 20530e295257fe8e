/*
 * Routes each call of the page to whoever answers it and carries events, links and window requests
 * the other way. A call enters through traiter, which checks nesting and access, then goes to the
 * table of add-on commands, the registered terrain handler or the Distributeur; the answer returns
 * through the Repondre passed along. Window work is posted to the main loop, while the link
 * listener, the current links and the Diffuseur are shared between threads under one mutex. The
 * setup hook runs through configurer, which marks the shell ready once it returns.
 */
#include "coquille.hpp"

#include <map>
#include <utility>

#include <nlohmann/json.hpp>

#include <foliens/commun/json_profondeur.hpp>
#include <foliens/commun/texte.hpp>
#include <foliens/commun/version.hpp>

#include "boucle.hpp"

namespace foliens::plateforme::interne {

using json = nlohmann::json;

namespace {

// Compact output, with invalid UTF-8 replaced by U+FFFD: a path or title with stray bytes would
// otherwise make dump throw instead of producing an answer.
std::string texte_json(const json& valeur) {
    return valeur.dump(-1, ' ', false, json::error_handler_t::replace);
}

Reponse acceptee(const json& valeur) {
    return {true, texte_json(valeur)};
}

// The error text is encoded as a JSON string, quotes included, because the transports insert
// Reponse.json as it stands into a JSON answer.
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
    // Takes over the reply function. Copying is deleted so that one object alone owes the answer;
    // a copy would send a second one when destroyed.
    Garde(std::string nom, Repondre repondre) : nom_(std::move(nom)), repondre_(std::move(repondre)) {}
    Garde(const Garde&) = delete;
    Garde& operator=(const Garde&) = delete;
    // Reached with repondre_ still set only when nobody answered, so the page's pending call ends
    // with an error instead of waiting forever.
    ~Garde() {
        if (repondre_)
            repondre_(rejetee(introuvable(nom_)));
    }
    // Delivers the first answer and ignores later ones. The member is emptied before the call, so
    // neither a nested second answer nor the destructor can reply again.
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

// The returned function owns the Garde: destroying it unused triggers the "not found" answer, and
// keeping it allows a reply long after the Distributeur has returned.
Repondre garder(std::string nom, Repondre repondre) {
    auto garde = std::make_unique<Garde>(std::move(nom), std::move(repondre));
    return [garde = std::move(garde)](Reponse reponse) mutable { garde->repondre(std::move(reponse)); };
}

// The arguments of an add-on command: some pages wrap them in "options".
const json& options_de(const json& arguments) {
    // The result refers into `arguments` and is valid only as long as that object.
    // {"options":{"title":"A"}} gives the inner object; {"title":"A"} or an "options" that is not
    // an object gives the whole value back.
    if (arguments.is_object() && arguments.contains("options") && arguments["options"].is_object())
        return arguments["options"];
    return arguments;
}

// A missing key, a value of another type and an object that is no object all read as an empty
// string, so the handlers treat malformed input like an absent option.
std::string texte_de(const json& objet, const char* cle) {
    if (objet.is_object() && objet.contains(cle) && objet[cle].is_string())
        return objet[cle].get<std::string>();
    return {};
}

// Only a JSON true counts: 1 or "true" reads as false.
bool booleen_de(const json& objet, const char* cle) {
    return objet.is_object() && objet.contains(cle) && objet[cle].is_boolean() && objet[cle].get<bool>();
}

// The match is exact and case-sensitive: "North" gives Bord::Nord, "north" gives nothing, which
// the caller turns into a rejected call.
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

// The registered handler of "plugin:terrain|…", if any.
std::mutex verrou_terrain;
// Callers hold verrou_terrain while they use the reference. The static starts out empty, which
// means no handler is registered.
TraitantTerrain& terrain_enregistre() {
    static TraitantTerrain traitant;
    return traitant;
}
// Returns a copy, so the handler runs outside the lock and a registration made meanwhile cannot
// destroy the one being called.
TraitantTerrain traitant_terrain() {
    std::lock_guard garde(verrou_terrain);
    return terrain_enregistre();
}

}  // namespace

std::vector<std::string> liens_des_arguments(const std::vector<std::string>& arguments, std::string_view schema) {
    // Exactly the program path and one argument. With further arguments the launch is an ordinary
    // command line, even if one of them looks like a link.
    if (arguments.size() != 2)
        return {};
    const std::string& lien = arguments[1];
    std::string prefixe = std::string(schema) + ":";
    // The link needs something after the colon: for a scheme "abc" the prefix "abc:" has 4
    // characters, so "abc:" is refused and "ABC:x" is accepted and returned with its case
    // unchanged.
    if (lien.size() <= prefixe.size())
        return {};
    // The scheme of a URL is case-insensitive.
    if (!commun::egaux_ascii_sans_casse(std::string_view(lien).substr(0, prefixe.size()), prefixe))
        return {};
    return {lien};
}

// lancement_ is a reference, so the Lancement must outlive the shell. liens_courants_ is copied
// from liens_demarrage_, which works because the header declares the latter first; the two part
// ways when a later link arrives.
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
    // Success means that the operation was accepted for the main loop, not that it has run. Only
    // the transport is checked on the calling thread, since fenetre_ belongs to the loop; a window
    // already gone by then is skipped silently.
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
    // Stored before the work is posted, so that the end callback, and the window's destruction
    // that may follow, already read the new code.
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
        // Held during the broadcast, so definir_diffuseur(nullptr) waits until no call is using
        // the old object. A Diffuseur must therefore not call back into emettre or
        // definir_diffuseur from diffuser.
        std::lock_guard garde(verrou_);
        if (diffuseur_)
            diffuseur_->diffuser(nom, charge);
    }
    if (transport_ == Transport::Fenetre) {
        // The name is copied because the view may no longer be valid when the loop runs the work.
        // The payload can be moved here since the broadcast above has finished with it.
        sur_boucle([this, nom = std::string(nom), charge = std::move(charge)] {
            if (fenetre_)
                fenetre_->envoyer_evenement(nom, charge);
        });
    }
}

void Coquille::configurer() {
    if (lancement_.configurer)
        lancement_.configurer(*this);
    // Set last: a hook that throws leaves the shell not ready.
    prete_.store(true);
}

void Coquille::recevoir_seconde_instance(std::vector<std::string> arguments) {
    // 1. A lone link of the scheme is a newly received link.
    auto liens = liens_des_arguments(arguments, lancement_.schema_liens);
    // The stored list is replaced, not extended, so get_current answers the latest link. The
    // listener is copied under the lock and called outside it, which lets it register another
    // listener without deadlock. It receives a JSON array, such as ["abc:x"].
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
        // Restore comes first because an iconified window has to be brought back before it can
        // take the focus.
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
    // Names with the "plugin:" prefix pass the access check whatever the page's origin. Terrain
    // names without a registered handler leave this branch unanswered and go on to the
    // Distributeur, already checked.
    if (appel.nom.starts_with("plugin:")) {
        if (auto permis = verifier_acces(appel.nom, contexte.fenetre, contexte.origine); !permis) {
            repondre(rejetee(permis.error()));
            return;
        }
        if (!appel.nom.starts_with("plugin:terrain|")) {
            traiter_module(appel, std::move(repondre));
            return;
        }
        if (auto traitant = traitant_terrain()) {
            traiter_terrain(traitant, appel, std::move(repondre));
            return;
        }
    } else if (contexte.origine != Origine::Locale) {
        // Only the program's own page may reach the application.
        repondre(rejetee("Command " + appel.nom + " not allowed by ACL"));
        return;
    }
    if (!lancement_.distributeur) {
        repondre(rejetee(introuvable(appel.nom)));
        return;
    }
    // Copied first because the call is moved away in the next statement, and the order in which
    // its two arguments are evaluated is not fixed.
    std::string nom = appel.nom;
    lancement_.distributeur(std::move(appel), garder(std::move(nom), std::move(repondre)));
}

// The add-on commands this layer answers itself, one handler a name.
struct Modules {
    // Holds references only, into locals of traiter_module. They end when the handler returns, so
    // a handler that answers later has to copy what it needs, as choisir does.
    struct Appel {
        Coquille& coquille;
        const std::string& nom;
        const json& arguments;
        const json& options;  // the arguments, or their "options" object
        Fenetre* fenetre;
    };
    using Traitant = void (*)(const Appel&, Repondre&);

    // Events: the page keeps its own listeners; the ids only pair listen and unlisten.
    static void ecouter(const Appel& a, Repondre& r) { r(acceptee(a.coquille.prochain_id_.fetch_add(1))); }
    static void nul(const Appel&, Repondre& r) { r(acceptee(nullptr)); }
    static void vrai(const Appel&, Repondre& r) { r(acceptee(true)); }
    static void accorde(const Appel&, Repondre& r) { r(acceptee("granted")); }
    static void permissions(const Appel&, Repondre& r) { r(acceptee(json{{"display", "granted"}})); }
    static void aucun_canal(const Appel&, Repondre& r) { r(acceptee(json::array())); }

    static void version(const Appel& a, Repondre& r) { r(acceptee(a.coquille.lancement_.version)); }
    static void nom_produit(const Appel& a, Repondre& r) { r(acceptee(a.coquille.configuration_.nom_produit)); }
    static void identifiant(const Appel& a, Repondre& r) { r(acceptee(a.coquille.lancement_.identifiant)); }
    static void version_coquille(const Appel&, Repondre& r) { r(acceptee(std::string(commun::version_foliens()))); }

    // Answers an array even for a single link, and null rather than an empty array when there is
    // none.
    static void lien_courant(const Appel& a, Repondre& r) {
        std::lock_guard garde(a.coquille.verrou_);
        if (a.coquille.liens_courants_.empty())
            return r(acceptee(nullptr));
        r(acceptee(a.coquille.liens_courants_));
    }

    static void choisir(const Appel& a, Repondre& r) {
        // Without a window the answer is the same as for a cancelled dialog: null.
        if (!a.fenetre)
            return r(acceptee(nullptr));
        const json& options = a.options;
        OptionsDialogue o;
        o.dossier = booleen_de(options, "directory");
        o.plusieurs = booleen_de(options, "multiple");
        o.titre = texte_de(options, "title");
        o.chemin_initial = texte_de(options, "defaultPath");
        if (options.contains("filters") && options["filters"].is_array()) {
            // An entry that is not an object becomes a filter without name or extensions, and
            // extensions that are not strings are skipped; neither makes the call fail.
            for (const auto& filtre : options["filters"]) {
                Filtre nouveau{texte_de(filtre, "name"), {}};
                if (filtre.contains("extensions") && filtre["extensions"].is_array())
                    for (const auto& e : filtre["extensions"])
                        if (e.is_string())
                            nouveau.extensions.push_back(e.get<std::string>());
                o.filtres.push_back(std::move(nouveau));
            }
        }
        // std::function needs a copyable closure, which the reply function may not be, so it is
        // shared. Moving it out of `r` also keeps it alive after this handler returns.
        auto partage = std::make_shared<Repondre>(std::move(r));
        Coquille& coquille = a.coquille;
        // The options are captured by value because the answer comes after the dialog closes, when
        // the parsed arguments are gone.
        a.fenetre->choisir(o, [&coquille, o, partage](std::optional<std::vector<std::string>> choix) {
            if (!choix || choix->empty())
                return (*partage)(acceptee(nullptr));
            // What the user picked may then be shown by the page, and a
            // picked file read by the application.
            if (!o.dossier && coquille.lancement_.fichiers_choisis)
                coquille.lancement_.fichiers_choisis(*choix);
            // The scope is widened before the answer goes out, so the page can load a path as soon
            // as it learns it. A chosen folder is allowed as a folder, other choices file by file.
            for (const auto& chemin : *choix) {
                if (o.dossier)
                    (void)coquille.portee_.autoriser_dossier(chemin);
                else
                    (void)coquille.portee_.autoriser_fichier(chemin);
            }
            // The shape follows the request, not the number chosen: with "multiple", one file
            // still gives ["/a"]; without it, the answer is the plain string "/a".
            if (o.plusieurs)
                return (*partage)(acceptee(*choix));
            (*partage)(acceptee(choix->front()));
        });
    }

    static void notifier(const Appel& a, Repondre& r) {
        std::string titre = texte_de(a.options, "title");
        std::string corps = texte_de(a.options, "body");
        // Without an application or a title nothing is shown, yet the page gets the same null
        // answer. The null id makes each notification a separate one that does not replace an
        // earlier one.
        if (a.coquille.application_ && !titre.empty()) {
            GNotification* notification = g_notification_new(titre.c_str());
            if (!corps.empty())
                g_notification_set_body(notification, corps.c_str());
            g_application_send_notification(a.coquille.application_, nullptr, notification);
            g_object_unref(notification);
        }
        r(acceptee(nullptr));
    }

    static void est_agrandie(const Appel& a, Repondre& r) { r(acceptee(a.fenetre ? a.fenetre->est_agrandie() : false)); }
    // A window operation: done when there is a window, answered null either way.
    template <void (*operation)(const Appel&, Fenetre&)>
    static void sur_fenetre(const Appel& a, Repondre& r) {
        // Taking the operation as a template argument turns each one into a plain function that
        // fits the table.
        if (a.fenetre)
            operation(a, *a.fenetre);
        r(acceptee(nullptr));
    }
    static void minimiser(const Appel&, Fenetre& f) { f.minimiser(); }
    static void basculer(const Appel&, Fenetre& f) { f.basculer_agrandissement(); }
    static void fermer(const Appel&, Fenetre& f) { f.fermer(); }
    static void deplacer(const Appel&, Fenetre& f) { f.commencer_deplacement(); }
    static void attention(const Appel& a, Fenetre& f) {
        // {"value":1} asks for attention; {"value":null} or no value at all clears the request.
        f.demander_attention(a.arguments.contains("value") && !a.arguments["value"].is_null());
    }
    static void redimensionner(const Appel& a, Repondre& r) {
        if (a.fenetre) {
            // The direction is read from the arguments themselves, not from "options", and only
            // when there is a window: without one, even an unknown direction is answered null.
            auto bord = bord_de(texte_de(a.arguments, "value"));
            if (!bord)
                return r(rejetee("direction de redimensionnement inconnue"));
            a.fenetre->commencer_redimension(*bord);
        }
        r(acceptee(nullptr));
    }

    static const std::map<std::string_view, Traitant>& table() {
        // Built once, on first use. The keys are views of string literals, so they stay valid for
        // the whole run; a name absent from here is answered "not found" by traiter_module.
        static const std::map<std::string_view, Traitant> table{
            {"plugin:event|listen", &ecouter},
            {"plugin:notification|register_listener", &ecouter},
            {"plugin:app|register_listener", &ecouter},
            {"plugin:event|unlisten", &nul},
            {"plugin:notification|remove_listener", &nul},
            {"plugin:app|remove_listener", &nul},
            {"plugin:app|version", &version},
            {"plugin:app|name", &nom_produit},
            {"plugin:app|identifier", &identifiant},
            {"plugin:app|version_coquille", &version_coquille},
            {"plugin:deep-link|get_current", &lien_courant},
            {"plugin:dialog|open", &choisir},
            {"plugin:notification|is_permission_granted", &vrai},
            {"plugin:notification|request_permission", &accorde},
            {"plugin:notification|permission_state", &accorde},
            {"plugin:notification|check_permissions", &permissions},
            {"plugin:notification|create_channel", &nul},
            {"plugin:notification|delete_channel", &nul},
            {"plugin:notification|list_channels", &aucun_canal},
            {"plugin:notification|notify", &notifier},
            {"plugin:notification|show", &notifier},
            {"plugin:window|is_maximized", &est_agrandie},
            {"plugin:window|minimize", &sur_fenetre<&minimiser>},
            {"plugin:window|toggle_maximize", &sur_fenetre<&basculer>},
            {"plugin:window|internal_toggle_maximize", &sur_fenetre<&basculer>},
            {"plugin:window|close", &sur_fenetre<&fermer>},
            {"plugin:window|start_dragging", &sur_fenetre<&deplacer>},
            {"plugin:window|request_user_attention", &sur_fenetre<&attention>},
            {"plugin:window|start_resize_dragging", &redimensionner},
        };
        return table;
    }
};

void Coquille::traiter_terrain(const TraitantTerrain& traitant, const Appel& appel, Repondre repondre) {
    // The handler is given "{}" for empty arguments, so it can parse them without a special case.
    // An empty result means that it does not know the name.
    auto reponse = traitant(appel.nom, appel.arguments.empty() ? std::string_view("{}") : appel.arguments);
    repondre(reponse ? std::move(*reponse) : rejetee(introuvable(appel.nom)));
}

void Coquille::traiter_module(const Appel& appel, Repondre repondre) {
    const auto& table = Modules::table();
    auto traitant = table.find(appel.nom);
    if (traitant == table.end())
        return repondre(rejetee(introuvable(appel.nom)));
    // Parsing without exceptions: malformed text gives a discarded value, replaced by an empty
    // object so that handlers see absent options instead of an error.
    json arguments = json::parse(appel.arguments.empty() ? std::string("{}") : appel.arguments, nullptr, false);
    if (arguments.is_discarded())
        arguments = json::object();
    // `arguments` must stay in this frame, as the options may refer into it. The reply is passed
    // by reference so that a handler can either use it at once or move it away for later.
    traitant->second(Modules::Appel{*this, appel.nom, arguments, options_de(arguments), fenetre_.get()}, repondre);
}

}  // namespace foliens::plateforme::interne

namespace foliens::plateforme {

void enregistrer_module_terrain(TraitantTerrain traitant) {
    // A new registration replaces the previous handler; calls already running finish with the copy
    // they took.
    std::lock_guard garde(interne::verrou_terrain);
    interne::terrain_enregistre() = std::move(traitant);
}

}  // namespace foliens::plateforme
