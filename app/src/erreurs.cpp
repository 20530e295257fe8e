// The command error records and their builders.

#include <foliens/app/erreurs.hpp>

namespace foliens::app {

nlohmann::json en_json(const ErreurCommande& erreur) {
    nlohmann::json objet = nlohmann::json::object();
    objet["genre"] = erreur.genre;
    objet["code"] = erreur.code ? nlohmann::json(*erreur.code) : nlohmann::json(nullptr);
    objet["message"] = erreur.message;
    objet["passagere"] = erreur.passagere;
    if (erreur.courant) objet["courant"] = *erreur.courant;
    if (erreur.revision) objet["revision"] = *erreur.revision;
    return objet;
}

nlohmann::json en_json(const ErreurMembre& erreur) {
    nlohmann::json objet = nlohmann::json::object();
    objet["genre"] = erreur.genre;
    objet["code"] = erreur.code ? nlohmann::json(*erreur.code) : nlohmann::json(nullptr);
    objet["message"] = erreur.message;
    return objet;
}

ErreurCommande erreur_serveur(std::string message) {
    return ErreurCommande{"serveur", std::nullopt, std::move(message), std::nullopt, std::nullopt, false};
}

bool serveur_passager(std::uint16_t statut, std::string_view code) {
    return statut >= 500 || statut == 429 || code == "PARENT_INCONNU" || code == "TOUJOURS_PRESENT" ||
           code == "PAS_ENCORE_SYNCHRONISE" || code == "IDEMPOTENCE_EN_COURS";
}

ErreurCommande erreur_commande_depuis_api(VueErreurApi erreur) {
    using Sorte = VueErreurApi::Sorte;
    ErreurCommande resultat;
    resultat.message = std::move(erreur.texte);
    switch (erreur.sorte) {
    case Sorte::NonConnecte: resultat.genre = "connexion"; break;
    case Sorte::Serveur:
        resultat.genre = (erreur.statut == 401 || erreur.code == "AUTH_SCOPE_READONLY") ? "connexion" : "serveur";
        resultat.passagere = serveur_passager(erreur.statut, erreur.code);
        resultat.code = std::move(erreur.code);
        break;
    case Sorte::Reseau:
        resultat.genre = "hors_ligne";
        resultat.passagere = true;
        break;
    case Sorte::Reponse:
    case Sorte::Connexion:
    case Sorte::Coffre: resultat.genre = "serveur"; break;
    case Sorte::AppareilRevoque: resultat.genre = "revoque"; break;
    case Sorte::AppPerimee: resultat.genre = "perimee"; break;
    case Sorte::ModifieAilleurs:
        resultat.genre = "serveur";
        resultat.code = "MODIFIE_AILLEURS";
        resultat.courant = std::move(erreur.courant);
        resultat.revision = std::move(erreur.revision);
        break;
    }
    return resultat;
}

ErreurMembre erreur_membre_depuis_api(VueErreurApi erreur) {
    using Sorte = VueErreurApi::Sorte;
    ErreurMembre resultat;
    resultat.message = std::move(erreur.texte);
    switch (erreur.sorte) {
    case Sorte::NonConnecte: resultat.genre = "connexion"; break;
    case Sorte::Serveur:
        resultat.genre = erreur.statut == 401 ? "connexion" : "serveur";
        resultat.code = std::move(erreur.code);
        resultat.message = std::move(erreur.message);
        break;
    case Sorte::Reseau:
        resultat.genre = "hors_ligne";
        resultat.message = std::string(texte_membre_hors_ligne);
        break;
    case Sorte::Reponse:
    case Sorte::Connexion:
    case Sorte::Coffre: resultat.genre = "serveur"; break;
    case Sorte::AppareilRevoque: resultat.genre = "revoque"; break;
    case Sorte::AppPerimee: resultat.genre = "perimee"; break;
    case Sorte::ModifieAilleurs:
        resultat.genre = "serveur";
        resultat.code = "MODIFIE_AILLEURS";
        break;
    }
    return resultat;
}

ErreurMembre erreur_membre_depuis_vote(VueErreurVote erreur) {
    using Sorte = VueErreurVote::Sorte;
    ErreurMembre resultat;
    resultat.message = std::move(erreur.texte);
    switch (erreur.sorte) {
    case Sorte::Injoignable: resultat.genre = "hors_ligne"; break;
    case Sorte::Bulletin: resultat.genre = "bulletin"; break;
    case Sorte::Reponse:
    case Sorte::Chiffrement:
    case Sorte::Autre: resultat.genre = "vote"; break;
    }
    return resultat;
}

}  // namespace foliens::app
