// Connecting the union's cloud (the account the union server prepared, else
// the cloud's browser login) and disconnecting it (a last pass, the push
// withdrawal, the release of the account, the local copy removed only when
// nothing on it would be lost).

#include <foliens/app/rulva.hpp>

#include <future>

#include <nlohmann/json.hpp>

#include <foliens/api/appareil.hpp>
#include <foliens/api/client.hpp>
#include <foliens/api/compte.hpp>
#include <foliens/app/commandes.hpp>
#include <foliens/app/familles.hpp>
#include <foliens/app/notes.hpp>
#include <foliens/app/racine.hpp>
#include <foliens/app/reglages.hpp>
#include <foliens/commun/chemin_relatif.hpp>
#include <foliens/commun/confine.hpp>
#include <foliens/commun/essayer.hpp>
#include <foliens/commun/fichiers.hpp>
#include <foliens/commun/texte.hpp>
#include <foliens/journal/journal.hpp>
#include <foliens/rulva/connexion.hpp>
#include <foliens/rulva/etat.hpp>
#include <foliens/rulva/garde.hpp>

namespace foliens::app {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view texte_incomplet = "Documents : réponse incomplète de QuorvaneWeb.";
constexpr std::string_view texte_non_admise =
    "Documents : l'adresse du serveur reçue de QuorvaneWeb n'est pas admise. Rien n'a été connecté.";
constexpr std::string_view texte_pas_le_votre = "Documents : le compte fourni n'est pas le vôtre (refusé).";
constexpr std::string_view texte_verrou = "poisoned lock: another task failed inside";
// The bound of one cloud job (requests have their own time-outs).
constexpr std::chrono::seconds limite_requete{120};


std::string texte_json(const nlohmann::json& objet, const char* cle) {
    if (!objet.is_object()) return {};
    auto trouve = objet.find(cle);
    return trouve != objet.end() && trouve->is_string() ? trouve->get<std::string>() : std::string();
}

std::string sans_barres_finales(std::string texte) {
    while (!texte.empty() && texte.back() == '/') texte.pop_back();
    return texte;
}

// The server may write either part with its own slashes ("/Equipe", "/Foliens").
std::string racine_de(const api::Moi& moi) {
    return commun::chemin_sans_vides(moi.rulva.dossier_personnel + "/" + moi.rulva.dossier_foliens);
}

// A login-flow refusal of an address the union's domain does not cover.
std::string texte_connexion(const rulva::ErreurRulva& e) {
    return rulva::est_adresse_non_admise(e) ? std::string(texte_non_admise) : rulva::afficher(e);
}

// Every file on disk below the folder (ignored names and links included, the
// hidden state folder left out) has a record with the same fingerprint, and
// neither a waiting journal entry nor an unreplayed move remains.
bool rien_ne_serait_perdu(const fs::path& dossier) {
    auto etat = rulva::charger_etat(dossier);
    if (!etat) return false;
    auto racine = commun::ouvrir_racine(dossier);
    if (!racine) return false;
    if (fs::exists(dossier / ".foliens" / "deplacements.json")) return false;
    // A journal set aside as unreadable still holds what it held.
    std::error_code code;
    for (const auto& entree : fs::directory_iterator(dossier / ".foliens", code))
        if (entree.path().filename().string().starts_with("journal.illisible")) return false;
    // NB: a regular file only: a FIFO there would hold the sign-out, with the
    // pass permits taken, for ever; anything unreadable keeps the folder.
    if (auto journal = commun::lire_fichier_ordinaire(journal::chemin_journal(dossier), rulva::taille_max_fichier_synchro);
        journal) {
        auto entrees = journal::lire_entrees(*journal);
        if (!entrees || !entrees->empty()) return false;
    } else if (!journal.error().introuvable()) {
        return false;
    }
    // Depth first, links never followed.
    std::vector<std::string> a_voir{""};
    while (!a_voir.empty()) {
        const std::string prefixe = std::move(a_voir.back());
        a_voir.pop_back();
        auto entrees = commun::lister(*racine, prefixe.empty() ? fs::path(".") : fs::path(prefixe));
        if (!entrees) return false;
        for (const auto& e : *entrees) {
            if (prefixe.empty() && e.nom == ".foliens") continue;
            const std::string chemin = prefixe.empty() ? e.nom : prefixe + "/" + e.nom;
            if (e.type == commun::TypeEntree::Dossier) {
                a_voir.push_back(chemin);
                continue;
            }
            if (e.type != commun::TypeEntree::Fichier) return false;
            auto b = etat->entrees.find(commun::normaliser_nfc(chemin));
            if (b == etat->entrees.end() || b->second.dossier) return false;
            auto lu = commun::lire_sans_lien(*racine, chemin, rulva::taille_max_fichier_synchro);
            if (!lu || rulva::empreinte(lu->first) != b->second.empreinte) return false;
        }
    }
    return true;
}

// Tries a one-permit semaphore once a second, at most 20 times.
std::optional<Permis::Jeton> prendre(Permis& permis) {
    for (int essai = 0; essai < 20; ++essai) {
        if (auto jeton = permis.essayer()) return jeton;
        commun::dormir(std::chrono::seconds(1));
    }
    return std::nullopt;
}

}  // namespace

std::expected<void, std::string> enregistrer_connexion(Application& app, Etat& etat, rulva::Identifiants identifiants,
                                                       std::string racine_distante, bool par_serveur) {
    // 1. The credential store, when it could be opened.
    if (etat.entree_rulva)
        if (auto ecrit = rulva::enregistrer_identifiants(*etat.entree_rulva, identifiants); !ecrit)
            return std::unexpected(rulva::afficher(ecrit.error()));
    // 2. A former refusal or hold-back of that origin no longer applies.
    rulva::garde_reinitialiser(identifiants.serveur);
    // 3.
    etat.identifiants.remplacer(std::make_shared<const rulva::Identifiants>(std::move(identifiants)));
    // 4.
    Reglages reglages = lire_reglages(app);
    reglages.racine_distante = std::move(racine_distante);
    reglages.rulva_par_serveur = par_serveur;
    ESSAYER(ecrire_reglages(app, reglages));
    // 5.
    ESSAYER(dossier_local_rulva(app, etat));
    // 6. The first pass runs on its own.
    (void)app.lancer_tache([&app] { lancer_synchro_apres_connexion(app); });
    return {};
}

std::expected<std::optional<bool>, std::string> obtenir_compte_rulva(Application& app, Etat& etat) {
    // 1.
    if (!etat.client || !api::a_portee_rulva(*etat.client)) return std::optional<bool>{};
    const api::ClientApi& client = *etat.client;
    const std::uint64_t session = api::session_courante(client);
    // 2.
    auto moi = api::lire_moi(client);
    if (!moi) return std::unexpected(api::afficher(moi.error()));
    // 3. Its outcome does not matter here.
    if (const auto& donnees = app.dossiers().donnees)
        (void)api::inscrire_appareil(*donnees, client, std::to_string(moi->usager.id));
    // 4.
    auto reponse = api::envoyer_app(client, api::DemandeApp{"POST", "rulva"});
    if (!reponse) {
        if (reponse.error().genre == api::GenreErreurApi::Serveur && reponse.error().statut == 404)
            return std::optional<bool>{};
        return std::unexpected(api::afficher(reponse.error()));
    }
    // 5.–8.
    rulva::Identifiants nouveaux{sans_barres_finales(texte_json(*reponse, "serveur")), texte_json(*reponse, "login"),
                                 texte_json(*reponse, "mot_de_passe"), texte_json(*reponse, "uid")};
    if (nouveaux.mot_de_passe.empty() || nouveaux.serveur.empty()) return std::unexpected(std::string(texte_incomplet));
    if (!hote_admis(nouveaux.serveur)) return std::unexpected(std::string(texte_non_admise));
    if (!moi->rulva.uid.empty() && moi->rulva.uid != nouveaux.uid) return std::unexpected(std::string(texte_pas_le_votre));
    // 9.
    auto anciens = identifiants_rulva(etat);
    const bool changement = anciens && anciens->uid != nouveaux.uid;
    const std::string mot_de_passe = nouveaux.mot_de_passe;
    // 10. Not once the sign-in this account came from has been closed.
    std::expected<void, std::string> enregistre = std::unexpected(api::afficher(api::ErreurApi::non_connecte()));
    (void)api::ecrire_dans_la_session(client, session, [&] {
        enregistre = enregistrer_connexion(app, etat, std::move(nouveaux), racine_de(*moi), true);
    });
    ESSAYER(std::move(enregistre));
    // 11. The former app password goes when it was another one.
    if (anciens && anciens->mot_de_passe != mot_de_passe)
        (void)executer_bloquant(app, [anciens = *anciens] { return rulva::revoquer_mot_de_passe(anciens).has_value(); },
                                limite_requete);
    // 12.
    return std::optional<bool>(changement);
}

Issue commande_rulva_connecter(Contexte& ctx) {
    auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
    Application& app = ctx.app;
    // 1.
    auto compte = obtenir_compte_rulva(app, *etat);
    if (!compte) return std::unexpected(rejet_texte(compte.error()));
    if (*compte) return repondre_json_brut(etat_connexion(*etat));
    // 2.
    std::string adresse = adresse_rulva_defaut();
    std::string distante(racine_distante_par_defaut);
    std::optional<rulva::CompteAttendu> attendu;
    if (etat->client)
        if (auto moi = api::lire_moi(*etat->client)) {
            adresse = moi->rulva.base;
            distante = racine_de(*moi);
            attendu = rulva::CompteAttendu{moi->rulva.uid, moi->usager.nom};
        }
    // 3. Nothing goes to an address outside the union's domain.
    if (!hote_admis(adresse)) return std::unexpected(rejet_texte(texte_non_admise));
    // 4.
    auto invitation = ESSAYER(par_texte(executer_bloquant(
        app, [adresse] { return rulva::ouvrir_connexion(adresse); }, limite_requete)));
    if (!invitation) return std::unexpected(rejet_texte(texte_connexion(invitation.error())));
    // 5. Only a login page on the origin just opened (the login flow checked it).
    if (auto ouvert = app.ouvreur().ouvrir_url(invitation->login); !ouvert)
        return std::unexpected(rejet_texte(ouvert.error()));
    // 6. The wait in the browser, then whose account it is.
    auto verifies = ESSAYER(par_texte(executer_bloquant(
        app,
        [invitation = *invitation, attendu]() -> rulva::ResultatRulva<rulva::Identifiants> {
            rulva::OptionsAttente options;
            options.hote_admis = [](std::string_view a) { return hote_admis(a); };
            auto identifiants = ESSAYER(rulva::attendre_connexion(invitation, options));
            if (auto verifie = rulva::verifier_usager(identifiants, attendu); !verifie) {
                (void)rulva::revoquer_mot_de_passe(identifiants);
                return std::unexpected(std::move(verifie).error());
            }
            return identifiants;
        },
        std::chrono::seconds(1300))));
    if (!verifies) return std::unexpected(rejet_texte(texte_connexion(verifies.error())));
    // 7.
    ESSAYER(par_texte(enregistrer_connexion(app, *etat, std::move(*verifies), distante, false)));
    // 8.
    return repondre_json_brut(etat_connexion(*etat));
}

std::expected<std::optional<std::string>, std::string> deconnecter_rulva(Application& app, Etat& etat,
                                                                         bool par_serveur) {
    // 1.
    auto identifiants = identifiants_rulva(etat);
    if (!identifiants) return std::optional<std::string>{};
    // 2. A last pass, waiting 1 s at a time for one already under way.
    std::optional<rulva::RapportSynchro> derniere;
    for (int appel = 0; appel < 20; ++appel) {
        auto issue = lancer_synchro(app, etat, Suppressions::Gardees);
        if (!issue) break;
        if (*issue) {
            derniere = std::move(**issue);
            break;
        }
        commun::dormir(std::chrono::seconds(1));
    }
    // 3.
    bool propre = derniere && derniere->bilan && !derniere->erreur && derniere->bilan->erreurs.empty();
    // 4. The push registration.
    desinscrire_pousse_au_depart(app);
    // 5.–10. NB: no pass and no send pass may write into the folder from here
    // on, or the check below would look at a folder still changing.
    auto permis_synchro = prendre(etat.passe_rulva);
    auto permis_annonces = prendre(etat.passe_annonces);
    if (!permis_synchro || !permis_annonces) propre = false;
    etat.identifiants.remplacer(nullptr);
    // 6.
    oublier_racine(etat);
    // 7. The account's release.
    if (par_serveur) {
        if (etat.client && api::a_portee_rulva(*etat.client))
            (void)api::envoyer_app(*etat.client, api::DemandeApp{"DELETE", "rulva"});
    } else {
        (void)executer_bloquant(app, [ids = *identifiants] { return rulva::revoquer_mot_de_passe(ids).has_value(); },
                                limite_requete);
    }
    // 8.
    if (etat.entree_rulva)
        if (auto efface = rulva::effacer_identifiants(*etat.entree_rulva); !efface)
            return std::unexpected(rulva::afficher(efface.error()));
    // 9.
    auto dossier = ESSAYER(dossier_rulva(app, identifiants->uid));
    // 10. Removed only when it is a strict child of <data>/rulva and nothing on it
    // would be lost.
    const auto& donnees = app.dossiers().donnees;
    const bool enfant = donnees && dossier.parent_path() == *donnees / "rulva" && dossier.filename() != "." &&
                        dossier.filename() != "..";
    if (propre && enfant && !chercher_copies_conflit(dossier) && rien_ne_serait_perdu(dossier)) {
        std::error_code ignore;
        fs::remove_all(dossier, ignore);
        return std::optional<std::string>{};
    }
    // 11.
    if (!fs::exists(dossier)) return std::optional<std::string>{};
    return std::optional<std::string>(
        "Des changements n'ont pas pu être envoyés à Rulva (ou des copies de conflit restent) : la copie locale est "
        "conservée dans " + dossier.string() + ".");
}

}  // namespace foliens::app
