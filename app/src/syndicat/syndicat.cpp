// The union data passthrough: reads and writes of the app and union path
// families handed to the server unchanged, with the offline copy of every
// read in the folder "syndicat" of the cache folder.

#include <foliens/app/syndicat.hpp>

#include <algorithm>
#include <system_error>

#include <foliens/api/client.hpp>
#include <foliens/app/commandes.hpp>
#include <foliens/app/erreurs.hpp>
#include <foliens/app/etats.hpp>
#include <foliens/app/familles.hpp>
#include <foliens/commun/confine.hpp>
#include <foliens/commun/essayer.hpp>
#include <foliens/commun/fichiers.hpp>
#include <foliens/commun/hachage.hpp>
#include <foliens/commun/horloge.hpp>
#include <foliens/commun/ids.hpp>
#include <foliens/commun/json.hpp>

namespace foliens::app {

namespace {

using nlohmann::json;

// The largest kept answer read back: a reply is refused past the client's
// bound, and its copy is that reply written again (escapes may lengthen it).
const std::uint64_t taille_max_copie = 2 * api::ParametresHttp{}.taille_max_reponse;

// A failure after which a kept copy may answer: the network, the server's
// own failures, and the three codes that say "not yet".
bool permet_la_copie(const api::ErreurApi& e) {
    if (e.genre == api::GenreErreurApi::Reseau) return true;
    if (e.genre != api::GenreErreurApi::Serveur) return false;
    if (e.statut >= 500) return true;
    return e.code == "PARENT_INCONNU" || e.code == "TOUJOURS_PRESENT" || e.code == "PAS_ENCORE_SYNCHRONISE";
}

std::uint64_t maintenant() { return static_cast<std::uint64_t>(std::max<std::int64_t>(0, commun::maintenant_ms())); }

std::expected<api::ClientApi, Rejet> client_syndicat(const Contexte& ctx) {
    auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
    if (!etat->client) return std::unexpected(rejet_commande(erreur_commande_depuis_api(api::ErreurApi::non_connecte())));
    return *etat->client;
}

// The read with its fallback on the kept copy (`garder` false: neither).
Issue lire(Contexte& ctx, const std::string& cle, bool garder,
           const std::function<api::Resultat<json>()>& requete) {
    // NB: a wipe or a sign-out raises the generation before it removes the
    // folder: a reply that arrives after it is answered but never kept, so a
    // read finishing beside a revocation leaves nothing behind.
    auto synchro = ctx.app.etats().trouver<EtatSynchro>();
    const std::optional<std::uint64_t> generation =
        synchro ? std::optional<std::uint64_t>(synchro->compteur.lire()) : std::nullopt;
    auto reponse = requete();
    if (reponse) {
        Lecture lecture{nlohmann::ordered_json(std::move(*reponse)), false, maintenant()};
        if (garder && !synchro) ecrire_cache(ctx.app, cle, lecture);
        if (garder && synchro)
            synchro->compteur.avec([&](std::uint64_t& courante) {
                if (courante == *generation) ecrire_cache(ctx.app, cle, lecture);
            });
        return repondre(en_json(lecture));
    }
    if (garder && permet_la_copie(reponse.error())) {
        if (auto copie = lire_cache(ctx.app, cle)) {
            copie->hors_ligne = true;
            return repondre(en_json(*copie));
        }
    }
    return std::unexpected(rejet_commande(erreur_commande_depuis_api(reponse.error())));
}

Issue relire(Contexte& ctx, const std::string& cle) {
    auto copie = lire_cache(ctx.app, cle);
    if (!copie) return repondre_nul();
    return repondre(en_json(*copie));
}

std::string methode_app(std::string_view methode) {
    if (methode == "PUT" || methode == "PATCH" || methode == "DELETE") return std::string(methode);
    return "POST";
}

}  // namespace

std::expected<std::filesystem::path, std::string> dossier_syndicat(Application& app) {
    const auto cache = ESSAYER(app.dossiers().cache);
    return cache / "syndicat";
}

std::optional<std::filesystem::path> chemin_cache(Application& app, std::string_view cle) {
    auto dossier = dossier_syndicat(app);
    if (!dossier) return std::nullopt;
    return *dossier / (commun::hachage_texte(cle) + ".json");
}

void ecrire_cache(Application& app, std::string_view cle, const Lecture& lecture) {
    auto chemin = chemin_cache(app, cle);
    if (!chemin) return;
    (void)commun::creer_dossiers(chemin->parent_path());
    // NB: a unique temporary per store, so two reads of one key finishing
    // together never write into the same temporary file.
    (void)commun::ecrire_atomiquement(*chemin, en_json(lecture).dump());
}

std::optional<Lecture> lire_cache(Application& app, std::string_view cle) {
    auto chemin = chemin_cache(app, cle);
    if (!chemin) return std::nullopt;
    // NB: a regular file only, of a bounded size: `app_relire` reads it on the
    // main thread, which a FIFO or a device at that name must never hold.
    auto texte = commun::lire_fichier_ordinaire(*chemin, taille_max_copie);
    if (!texte) return std::nullopt;
    // The answer kept was read at the client's nesting bound; its copy wraps
    // it in one object more.
    auto lecture = commun::lire_json<Lecture>(*texte, commun::niveaux_json_admis + 1);
    if (!lecture) return std::nullopt;
    return std::move(*lecture);
}

void vider_cache_syndicat(Application& app) {
    auto dossier = dossier_syndicat(app);
    if (!dossier) return;
    std::error_code ignoree;
    std::filesystem::remove_all(*dossier, ignoree);
}

namespace {

Issue commande_app_lire(Contexte& ctx) {
    auto client = ESSAYER(client_syndicat(ctx));
    auto chemin = ESSAYER(argument<std::string>(ctx, "chemin"));
    auto garder = ESSAYER(argument<std::optional<bool>>(ctx, "garder"));
    return lire(ctx, "app/" + chemin, garder.value_or(true),
                [&] { return api::envoyer_app(client, api::DemandeApp{"GET", chemin}); });
}

Issue commande_syndicat_lire(Contexte& ctx) {
    auto client = ESSAYER(client_syndicat(ctx));
    auto chemin = ESSAYER(argument<std::string>(ctx, "chemin"));
    return lire(ctx, chemin, true, [&] { return api::requete_syndicat(client, "GET", chemin, std::nullopt); });
}

Issue commande_app_relire(Contexte& ctx) {
    auto chemin = ESSAYER(argument<std::string>(ctx, "chemin"));
    return relire(ctx, "app/" + chemin);
}

Issue commande_syndicat_relire(Contexte& ctx) {
    auto chemin = ESSAYER(argument<std::string>(ctx, "chemin"));
    return relire(ctx, chemin);
}

Issue commande_app_ecrire(Contexte& ctx) {
    auto client = ESSAYER(client_syndicat(ctx));
    auto methode = ESSAYER(argument<std::string>(ctx, "methode"));
    auto chemin = ESSAYER(argument<std::string>(ctx, "chemin"));
    auto corps = ESSAYER(argument<nlohmann::json>(ctx, "corps"));
    auto revision = ESSAYER(argument<std::optional<nlohmann::json>>(ctx, "revision"));
    auto cle = ESSAYER(argument<std::optional<std::string>>(ctx, "cle"));
    std::optional<std::string> si;
    if (revision) si = revision->is_string() ? revision->get<std::string>() : commun::ecrire_valeur_json(*revision);
    auto reponse = api::envoyer_app(
        client, api::DemandeApp{methode_app(methode), chemin, std::move(corps), cle_idempotence(cle), si});
    if (!reponse) return std::unexpected(rejet_commande(erreur_commande_depuis_api(reponse.error())));
    if (auto synchro = ctx.app.etats().trouver<EtatSynchro>()) synchro->reveil.notifier();
    return repondre(*reponse);
}

Issue commande_syndicat_ecrire(Contexte& ctx) {
    auto client = ESSAYER(client_syndicat(ctx));
    auto methode = ESSAYER(argument<std::string>(ctx, "methode"));
    auto chemin = ESSAYER(argument<std::string>(ctx, "chemin"));
    auto corps = ESSAYER(argument<nlohmann::json>(ctx, "corps"));
    auto reponse = api::requete_syndicat(client, methode == "PUT" ? "PUT" : "POST", chemin, std::move(corps));
    if (!reponse) return std::unexpected(rejet_commande(erreur_commande_depuis_api(reponse.error())));
    return repondre(*reponse);
}

}  // namespace

void enregistrer_commandes_syndicat(Table& table) {
    table.ajouter("app_lire", Mode::Tache, &commande_app_lire);
    table.ajouter("syndicat_lire", Mode::Tache, &commande_syndicat_lire);
    table.ajouter("app_relire", Mode::Synchrone, &commande_app_relire);
    table.ajouter("syndicat_relire", Mode::Synchrone, &commande_syndicat_relire);
    table.ajouter("app_ecrire", Mode::Tache, &commande_app_ecrire);
    table.ajouter("syndicat_ecrire", Mode::Tache, &commande_syndicat_ecrire);
    enregistrer_commandes_fichiers_syndicat(table);
}

}  // namespace foliens::app
