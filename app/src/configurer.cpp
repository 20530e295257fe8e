// The set-up hook's steps and the deep-link listener.

#include <foliens/app/configurer.hpp>

#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include <foliens/app/adresses.hpp>
#include <foliens/app/etats.hpp>
#include <foliens/app/familles.hpp>
#include <foliens/commun/fichiers.hpp>
#include <foliens/commun/texte.hpp>
#include <foliens/commun/url.hpp>

namespace foliens::app {

namespace {

using commun::minuscules_ascii;

}  // namespace

std::string adresse_du_serveur(std::optional<std::string_view> variable) {
    if (variable && commun::est_utf8_valide(*variable)) {
        // NB: the client sends a bearer token: only https, or http to this machine.
        if (auto adresse = adresse_sure(*variable)) return std::string(*variable);
    }
    return adresse_serveur_defaut();
}

bool lien_de_l_application(const Application& app, std::string_view lien) {
    auto url = commun::analyser_url(lien);
    return url && url->schema == minuscules_ascii(app.parametres().schema_liens);
}

void configurer(Application& app, Liens liens) {
    auto& etats = app.etats();

    // 2. The union-server address.
    const char* variable = std::getenv("FOLIENS_SERVEUR");
    auto adresse = adresse_du_serveur(variable ? std::optional<std::string_view>(variable) : std::nullopt);

    // 3–4. The token vault and the union-server client.
    auto etat = std::make_shared<Etat>();
    auto client = construire_client_serveur(app, adresse);
    if (!client) {
        std::fprintf(stderr, "client HTTP %s\n", client.error().c_str());
        std::exit(101);
    }
    etat->client = std::move(client->client);
    etat->coffre_volatil = client->coffre_volatil;

    // 5. The cloud connection.
    auto rulva = ouvrir_coffre_rulva(app);
    etat->entree_rulva = std::move(rulva.entree);
    etat->identifiants.remplacer(std::move(rulva.identifiants));

    // 6–7. The main state, then the member, update and union-data states.
    etats.gerer(etat);
    etats.gerer(std::make_shared<EtatMembre>());
    etats.gerer(std::make_shared<EtatMisesAJour>());
    etats.gerer(std::make_shared<EtatSynchro>());

    // 8. The device identity.
    charger_appareil(app, *etat);

    // 9. Union files fetched from the server: "syndicat/fichiers" may be shown
    // by the page ("syndicat" itself is not allowed). Failures are ignored.
    if (auto syndicat = dossier_syndicat(app)) {
        auto fichiers = *syndicat / "fichiers";
        if (commun::creer_dossiers(fichiers)) (void)app.autoriser_dossier(fichiers);
    }

    // 10. The opened documents.
    if (auto ouverts = charger_ouverts(app)) etats.gerer(std::move(ouverts));

    // 11. The background tasks, each on its own thread for the whole process.
    using Tache = void (*)(Application&);
    for (auto [nom, tache] : {std::pair<const char*, Tache>{"rulva", tache_rulva}, {"documents", tache_documents},
                              {"captations", tache_captations}, {"synchro", tache_synchro}}) {
        app.lancer_boucle(nom, [&app, tache] { tache(app); });
    }

    // 12. Chat, call and pending-sends states.
    etats.gerer(std::make_shared<EtatTalk>());
    etats.gerer(std::make_shared<EtatAppel>());
    etats.gerer(std::make_shared<EtatEnvois>());

    // 13. The chat start.
    demarrer_talk(app);

    // 14. The reply waiters.
    etats.gerer(std::make_shared<EtatEssais>());

    // 15. Links the program was started with, then the listener of later ones.
    for (const auto& lien : liens.depart) {
        if (lien_de_l_application(app, lien)) (void)recevoir_invitation(app, lien);
    }
    if (liens.ecouter) liens.ecouter([&app](std::string charge) { traiter_liens(app, charge); });
}

void traiter_liens(Application& app, std::string_view charge) {
    auto document = nlohmann::json::parse(charge, nullptr, false);
    if (document.is_discarded() || !document.is_array()) return;
    for (const auto& valeur : document) {
        if (!valeur.is_string()) continue;
        const auto& lien = valeur.get_ref<const std::string&>();
        if (!lien_de_l_application(app, lien)) continue;
        if (recevoir_invitation(app, lien)) continue;
        auto etat = app.etats().trouver<Etat>();
        if (!etat) continue;
        auto attente = etat->attente_lien.remplacer(std::nullopt);
        if (attente) attente->set_value(lien);
    }
}

}  // namespace foliens::app
