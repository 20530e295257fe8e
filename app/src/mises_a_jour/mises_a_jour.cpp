// The update commands' work: the compiled-in settings, the offer and the
// kept-update state machine around the platform's updater.

#include <foliens/app/mises_a_jour.hpp>

#include <system_error>

#include <foliens/app/adresses.hpp>
#include <foliens/plateforme/minisign.hpp>

namespace foliens::app {

using plateforme::lire_cle_minisign_base64;

ReglagesMisesAJour reglages_mises_a_jour_compiles(const Application& app) {
    const auto& parametres = app.parametres();
    ReglagesMisesAJour reglages;
    // The feed stays on the built-in server: FOLIENS_SERVEUR does not move it.
    reglages.flux = parametres.flux_mises_a_jour.empty() ? adresse_serveur_defaut() + "/app/{{target}}/latest.json"
                                                         : parametres.flux_mises_a_jour;
    reglages.cle_base64 = parametres.cle_mises_a_jour.empty() ? std::string(FOLIENS_CLE_MISES_A_JOUR)
                                                              : parametres.cle_mises_a_jour;
    reglages.version_courante = parametres.version;
    if (!parametres.programme.empty()) {
        reglages.programme = parametres.programme;
    } else {
        std::error_code erreur;
        reglages.programme = std::filesystem::read_symlink("/proc/self/exe", erreur);
    }
    return reglages;
}

nlohmann::ordered_json offre_en_json(const MiseAJour& mise_a_jour) {
    nlohmann::ordered_json offre = nlohmann::ordered_json::object();
    offre["version"] = mise_a_jour.version;
    offre["notes"] = mise_a_jour.notes ? nlohmann::ordered_json(*mise_a_jour.notes) : nlohmann::ordered_json(nullptr);
    return offre;
}

Issue chercher_mise_a_jour(EtatMisesAJour& etat, const ReglagesMisesAJour& reglages) {
    // 1. Preparing the updater: the configured key must be readable.
    if (auto cle = lire_cle_minisign_base64(reglages.cle_base64); !cle)
        return std::unexpected(rejet_texte("clé de mise à jour invalide : " + cle.error()));
    // 2–3. The check; a failure leaves the kept update as it was.
    auto trouvee = verifier_flux(reglages);
    if (!trouvee) return std::unexpected(rejet_texte("Vérification des mises à jour impossible : " + trouvee.error()));
    // 4. The answer first, then 5. the swap under the lock.
    auto reponse = *trouvee ? repondre(offre_en_json(**trouvee)) : repondre_nul();
    etat.gardee.remplacer(std::move(*trouvee));
    return reponse;
}

Issue installer_mise_a_jour(Application& app, EtatMisesAJour& etat, const ReglagesMisesAJour& reglages) {
    // 1. The kept update is taken out: a failed installation needs a new check.
    auto prise = etat.gardee.remplacer(std::nullopt);
    if (!prise) return std::unexpected(rejet_texte("Aucune mise à jour à installer."));
    if (auto installe = installer_paquet(reglages, *prise); !installe)
        return std::unexpected(rejet_texte("Mise à jour impossible : " + installe.error()));
    app.redemarrer();
    // Reached only when the restart did not replace the process.
    return repondre_nul();
}

}  // namespace foliens::app
