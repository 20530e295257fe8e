// The command error records and their builders.

#include <foliens/app/erreurs.hpp>

#include <foliens/commun/json.hpp>

namespace foliens::app {

// Translates failures of the API client and of the vote library into the two records that commands
// report, and writes those records as JSON. Each translation starts from the displayed text of the
// source error, then a switch on its kind picks the genre and may replace the text or add a code.
// The member record is the smaller one: its JSON has no passagere, courant or revision.
nlohmann::json en_json(const ErreurCommande& erreur) {
    nlohmann::json objet = nlohmann::json::object();
    objet["genre"] = commun::vers_valeur(erreur.genre);
    objet["code"] = erreur.code ? nlohmann::json(*erreur.code) : nlohmann::json(nullptr);
    objet["message"] = erreur.message;
    objet["passagere"] = erreur.passagere;
    // These two keys are left out when there is no value, while code is written as null: a reader
    // tests presence here and the value there.
    if (erreur.courant) objet["courant"] = *erreur.courant;
    if (erreur.revision) objet["revision"] = *erreur.revision;
    return objet;
}

nlohmann::json en_json(const ErreurMembre& erreur) {
    nlohmann::json objet = nlohmann::json::object();
    objet["genre"] = commun::vers_valeur(erreur.genre);
    objet["code"] = erreur.code ? nlohmann::json(*erreur.code) : nlohmann::json(nullptr);
    objet["message"] = erreur.message;
    return objet;
}

ErreurCommande erreur_serveur(std::string message) {
    return ErreurCommande{GenreErreur::Serveur, std::nullopt, std::move(message), std::nullopt, std::nullopt, false};
}

// A 503 or a 429 counts whatever the code; below 500 the code must match exactly, so a 404 with
// PARENT_INCONNU gives true and a 404 with another code outside the four gives false.
bool serveur_passager(std::uint16_t statut, std::string_view code) {
    return statut >= 500 || statut == 429 || code == "PARENT_INCONNU" || code == "TOUJOURS_PRESENT" ||
           code == "PAS_ENCORE_SYNCHRONISE" || code == "IDEMPOTENCE_EN_COURS";
}

ErreurCommande erreur_commande_depuis_api(const api::ErreurApi& erreur) {
    using Sorte = api::GenreErreurApi;
    ErreurCommande resultat;
    resultat.message = api::afficher(erreur);
    switch (erreur.genre) {
    case Sorte::NonConnecte: resultat.genre = GenreErreur::Connexion; break;
    case Sorte::Serveur:
        // A 403 with AUTH_SCOPE_READONLY becomes Connexion just like a 401, and a 403 with another
        // code stays Serveur. passagere is worked out separately, from the status and code and not
        // from this genre.
        resultat.genre = (erreur.statut == 401 || erreur.code == "AUTH_SCOPE_READONLY") ? GenreErreur::Connexion
                                                                                          : GenreErreur::Serveur;
        resultat.passagere = serveur_passager(erreur.statut, erreur.code);
        resultat.code = erreur.code;
        break;
    case Sorte::Reseau:
        resultat.genre = GenreErreur::HorsLigne;
        resultat.passagere = true;
        break;
    case Sorte::Reponse:
    case Sorte::Connexion:
    case Sorte::Coffre: resultat.genre = GenreErreur::Serveur; break;
    case Sorte::AppareilRevoque: resultat.genre = GenreErreur::Revoque; break;
    case Sorte::AppPerimee: resultat.genre = GenreErreur::Perimee; break;
    case Sorte::ModifieAilleurs:
        resultat.genre = GenreErreur::Serveur;
        // The genre is shared with ordinary server failures, so this code is what tells them
        // apart; courant and revision are filled in this case alone.
        resultat.code = "MODIFIE_AILLEURS";
        resultat.courant = erreur.courant;
        resultat.revision = erreur.revision;
        break;
    }
    return resultat;
}

ErreurMembre erreur_membre_depuis_api(const api::ErreurApi& erreur) {
    using Sorte = api::GenreErreurApi;
    ErreurMembre resultat;
    resultat.message = api::afficher(erreur);
    switch (erreur.genre) {
    case Sorte::NonConnecte: resultat.genre = GenreErreur::Connexion; break;
    case Sorte::Serveur:
        // Only the status decides here: unlike in erreur_commande_depuis_api, AUTH_SCOPE_READONLY
        // without a 401 stays Serveur.
        resultat.genre = erreur.statut == 401 ? GenreErreur::Connexion : GenreErreur::Serveur;
        resultat.code = erreur.code;
        // The server's own wording replaces the displayed form set before the switch.
        resultat.message = erreur.texte;
        break;
    case Sorte::Reseau:
        resultat.genre = GenreErreur::HorsLigne;
        resultat.message = std::string(texte_membre_hors_ligne);
        break;
    case Sorte::Reponse:
    case Sorte::Connexion:
    case Sorte::Coffre: resultat.genre = GenreErreur::Serveur; break;
    case Sorte::AppareilRevoque: resultat.genre = GenreErreur::Revoque; break;
    case Sorte::AppPerimee: resultat.genre = GenreErreur::Perimee; break;
    case Sorte::ModifieAilleurs:
        resultat.genre = GenreErreur::Serveur;
        resultat.code = "MODIFIE_AILLEURS";
        break;
    }
    return resultat;
}

// The record has no place for peut_avoir_abouti, so a caller that needs it, as vote_deposer does,
// must read it from the vote error before converting.
ErreurMembre erreur_membre_depuis_vote(const vote::ErreurVote& erreur) {
    using Sorte = vote::ErreurVote::Genre;
    ErreurMembre resultat;
    resultat.message = vote::afficher(erreur);
    switch (erreur.genre) {
    case Sorte::Injoignable: resultat.genre = GenreErreur::HorsLigne; break;
    case Sorte::Bulletin: resultat.genre = GenreErreur::Bulletin; break;
    case Sorte::Reponse:
    case Sorte::Chiffrement:
    case Sorte::Message: resultat.genre = GenreErreur::Vote; break;
    }
    return resultat;
}

}  // namespace foliens::app
