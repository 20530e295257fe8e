// The push family: `pousse_inscrire`, `pousse_cible`, the files of the folder
// "pousse" and the removal of the registration when the cloud is
// disconnected or the device wiped.

#include <foliens/app/pousse.hpp>

#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>

#include <foliens/app/familles.hpp>
#include <foliens/app/rulva.hpp>
#include <foliens/commun/confine.hpp>
#include <foliens/commun/essayer.hpp>
#include <foliens/commun/json.hpp>
#include <foliens/commun/texte.hpp>

namespace foliens::app {

namespace fs = std::filesystem;

namespace {

// The push layer's files are a token, a PEM key and a short target.
constexpr std::uint64_t limite_fichier_pousse = 64 * 1024;
// Every request of the push jobs ends within 20 s: a probe, a removal (two
// requests) and a registration (two requests), and some slack.
constexpr std::chrono::seconds limite_inscription{150};
constexpr std::chrono::seconds limite_desinscription{60};

constexpr std::string_view nom_inscription = "inscription.json";

std::optional<commun::DossierConfine> racine_donnees(const Application& app) {
    if (!app.dossiers().donnees) return std::nullopt;
    auto racine = commun::ouvrir_racine(*app.dossiers().donnees);
    if (!racine) return std::nullopt;
    return std::move(*racine);
}

fs::path dans_pousse(std::string_view nom) { return fs::path("pousse") / fs::path(std::string(nom)); }


// What the registration job found: nothing done (the relay did not answer),
// or the registration's outcome.
using IssueInscription = std::optional<rulva::ResultatRulva<rulva::Inscription>>;

IssueInscription inscrire_en_fond(const rulva::Identifiants& identifiants,
                                  const std::optional<rulva::Inscription>& actuelle, const std::string& jeton,
                                  const std::string& cle, const std::string& relais) {
    // 1. The relay must answer before anything changes.
    if (!rulva::sonder_relais(relais)) return std::nullopt;
    // 2. The stale registration goes first, whatever becomes of it.
    if (actuelle) rulva::desinscrire_pousse(identifiants, *actuelle);
    // 3.
    return rulva::inscrire_pousse(identifiants, jeton, cle, relais);
}

void ecrire_inscription(const Application& app, const rulva::Inscription& inscription) {
    auto racine = racine_donnees(app);
    if (!racine) return;
    // A failure is not reported: the next call finds no matching record and registers again.
    (void)commun::ecrire_atomiquement(*racine, dans_pousse(nom_inscription), commun::ecrire_json(inscription));
}

Issue commande_pousse_inscrire(Contexte& ctx) {
    auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
    auto inscrit = ESSAYER(par_rejet(inscrire_appareil(ctx.app, *etat, adresse_relais_pousse())));
    return repondre(nlohmann::json(inscrit));
}

Issue commande_pousse_cible(Contexte& ctx) {
    auto cible = prendre_cible_pousse(ctx.app);
    return cible ? repondre(nlohmann::json(*cible)) : repondre_nul();
}

}  // namespace

std::string adresse_relais_pousse() { return FOLIENS_RELAIS_POUSSE; }

std::optional<fs::path> dossier_pousse(const Application& app) {
    if (!app.dossiers().donnees) return std::nullopt;
    return *app.dossiers().donnees / "pousse";
}

std::optional<std::string> lire_fichier_pousse(const Application& app, std::string_view nom) {
    // Beneath the data folder: a "pousse" that is a link out of it reads as absent.
    auto racine = racine_donnees(app);
    if (!racine) return std::nullopt;
    auto octets = commun::lire(*racine, dans_pousse(nom), limite_fichier_pousse);
    if (!octets || !commun::est_utf8_valide(*octets)) return std::nullopt;
    std::string_view texte = commun::rogner(*octets);
    if (texte.empty()) return std::nullopt;
    return std::string(texte);
}

std::optional<rulva::Inscription> lire_inscription(const Application& app) {
    auto texte = lire_fichier_pousse(app, nom_inscription);
    if (!texte) return std::nullopt;
    auto inscription = commun::lire_json<rulva::Inscription>(*texte);
    if (!inscription) return std::nullopt;
    return std::move(*inscription);
}

std::expected<bool, ErreurTalk> inscrire_appareil(Application& app, const Etat& etat, std::string_view relais) {
    // 1. Nothing from the device's push layer: nothing to register.
    auto jeton = lire_fichier_pousse(app, "jeton");
    auto cle = lire_fichier_pousse(app, "cle.pem");
    if (!jeton || !cle) return false;
    // 2.
    auto identifiants = ESSAYER(identifiants_talk(etat));
    // 3. The same token on the same relay: the registration stands.
    auto actuelle = lire_inscription(app);
    if (actuelle && actuelle->empreinte_jeton == rulva::empreinte_sha512(*jeton) && actuelle->relais == relais)
        return true;
    // 4. The job, on the blocking pool.
    auto issue = executer_bloquant(
        app,
        [identifiants, actuelle, jeton = *jeton, cle = *cle, relais = std::string(relais)] {
            return inscrire_en_fond(identifiants, actuelle, jeton, cle, relais);
        },
        limite_inscription);
    // 5.
    if (!issue) return std::unexpected(erreur_talk("autre", issue.error()));
    if (!*issue) return false;
    if (!**issue) return std::unexpected(erreur_talk_depuis_rulva((**issue).error()));
    ecrire_inscription(app, ***issue);
    return true;
}

std::optional<std::string> prendre_cible_pousse(const Application& app) {
    auto cible = lire_fichier_pousse(app, "cible");
    if (!cible) return std::nullopt;
    if (auto racine = racine_donnees(app)) (void)commun::supprimer_fichier(*racine, dans_pousse("cible"));
    return cible;
}

void desinscrire_pousse_au_depart(Application& app) {
    auto inscription = lire_inscription(app);
    if (!inscription) return;
    std::optional<rulva::Identifiants> identifiants;
    if (auto etat = app.etats().trouver<Etat>()) identifiants = identifiants_rulva(*etat);
    // Its outcome is dropped: the record goes in every case.
    (void)executer_bloquant(
        app,
        [identifiants, inscription = *inscription] {
            rulva::desinscrire_pousse(identifiants, inscription);
            return true;
        },
        limite_desinscription);
    if (auto racine = racine_donnees(app)) (void)commun::supprimer_fichier(*racine, dans_pousse(nom_inscription));
}

void enregistrer_commandes_pousse(Table& table) {
    table.ajouter("pousse_inscrire", Mode::Tache, &commande_pousse_inscrire);
    table.ajouter("pousse_cible", Mode::Tache, &commande_pousse_cible);
}

}  // namespace foliens::app
