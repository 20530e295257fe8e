// The vote session and the four vote steps: open, code, verify, deposit.
// The session slot is locked only to copy values in or out, never across a
// request; a failure leaves the session as it was.

#include <foliens/app/membre.hpp>

#include <foliens/api/client.hpp>
#include <foliens/commun/essayer.hpp>
#include <foliens/commun/ids.hpp>
#include <foliens/commun/octets.hpp>
#include <foliens/vote/bulletin.hpp>
#include <foliens/vote/scellement.hpp>

#include <foliens/app/erreurs.hpp>

#include <openssl/crypto.h>

namespace foliens::app {

namespace {

ErreurMembre erreur_vote(std::string message) { return {GenreErreur::Vote, std::nullopt, std::move(message)}; }

template <class T>
std::expected<T, ErreurMembre> par_vote(std::expected<T, vote::ErreurVote> resultat) {
    if (!resultat) return std::unexpected(erreur_membre_depuis_vote(resultat.error()));
    if constexpr (std::is_void_v<T>) return {};
    else return std::move(*resultat);
}

// Wipes the plaintext ballot on every way out.
struct EffaceurTexte {
    std::string& texte;
    ~EffaceurTexte() { OPENSSL_cleanse(texte.data(), texte.size()); }
};

}  // namespace

// ---- the session slot ----

std::expected<std::string, ErreurMembre> lire_electeur(std::string_view texte) {
    auto canonique = commun::analyser_uuid(texte);
    if (!canonique) return std::unexpected(ErreurMembre{GenreErreur::Bulletin, std::nullopt, "Vote introuvable."});
    return std::move(*canonique);
}

std::optional<AccesVote> session_vote_pour(EtatMembre& membre, const std::string& electeur) {
    return membre.session.avec([&](const std::shared_ptr<SessionVote>& s) -> std::optional<AccesVote> {
        if (!s || s->electeur != electeur) return std::nullopt;
        return AccesVote{s->client, s->jeton};
    });
}

void garder_session_vote(EtatMembre& membre, std::string electeur, vote::ClientVote client, std::string jeton) {
    auto session = std::make_shared<SessionVote>();
    session->electeur = std::move(electeur);
    session->client = std::move(client);
    session->jeton = std::move(jeton);
    (void)membre.session.remplacer(std::move(session));
}

std::expected<AccesVote, ErreurMembre> session_vote_ouverte(EtatMembre& membre) {
    auto acces = membre.session.avec([](const std::shared_ptr<SessionVote>& s) -> std::optional<AccesVote> {
        if (!s) return std::nullopt;
        return AccesVote{s->client, s->jeton};
    });
    if (!acces) return std::unexpected(erreur_vote("Ouvrez d'abord le vote."));
    return std::move(*acces);
}

void noter_verification(EtatMembre& membre, vote::Verification verification) {
    membre.session.avec([&](std::shared_ptr<SessionVote>& s) {
        if (!s) return;
        s->laissez_passer = std::move(verification.laissez_passer);
        s->bulletin = std::move(verification.bulletin);
    });
}

std::optional<PourDepot> session_pour_depot(EtatMembre& membre) {
    return membre.session.avec([](const std::shared_ptr<SessionVote>& s) -> std::optional<PourDepot> {
        if (!s || !s->laissez_passer || !s->bulletin) return std::nullopt;
        return PourDepot{s->client, *s->laissez_passer, *s->bulletin, s->envoi_garde};
    });
}

void fermer_session_vote(EtatMembre& membre) { (void)membre.session.remplacer(nullptr); }

void garder_envoi(EtatMembre& membre, EnvoiGarde envoi) {
    membre.session.avec([&](std::shared_ptr<SessionVote>& s) {
        if (s && s->laissez_passer == envoi.laissez_passer) s->envoi_garde = std::move(envoi);
    });
}

void oublier_envoi(EtatMembre& membre) {
    membre.session.avec([](std::shared_ptr<SessionVote>& s) {
        if (s) s->envoi_garde.reset();
    });
}

// ---- the steps ----

std::expected<nlohmann::json, ErreurMembre> vote_ouvrir(const api::ClientApi& client, EtatMembre& membre,
                                                        std::string_view texte) {
    // 1.
    const std::string electeur = ESSAYER(lire_electeur(texte));
    // 2. A session open for this voter keeps its pass and ballot; an
    // envelope kept from a lost deposit is dropped.
    std::optional<AccesVote> acces = session_vote_pour(membre, electeur);
    if (acces) {
        oublier_envoi(membre);
    } else {
        // 3. The link: once, or once more after 3 s on 502–504 (the key allows it).
        auto lien = api::envoyer_app(client, {"POST", "membre/votes/" + electeur + "/lien", nlohmann::json::object(),
                                              commun::nouvel_uuid(), std::nullopt});
        if (!lien) {
            // NB: an undecodable answer's text would quote its body, which
            // holds the voter token: a fixed text instead.
            if (lien.error().genre == api::GenreErreurApi::Reponse)
                return std::unexpected(erreur_membre_depuis_api(api::ErreurApi::reponse("lien du vote illisible")));
            return std::unexpected(erreur_membre_depuis_api(lien.error()));
        }
        // 4. NB: the token never enters an error text.
        const auto membre_texte = [&](const char* nom) -> const std::string* {
            if (!lien->is_object()) return nullptr;
            auto it = lien->find(nom);
            return it != lien->end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
        };
        const std::string* jeton = membre_texte("jeton");
        if (!jeton) return std::unexpected(erreur_vote("Réponse inattendue de QuorvaneWeb (jeton)."));
        const std::string* api_vote = membre_texte("api_vote");
        if (!api_vote) return std::unexpected(erreur_vote("Réponse inattendue de QuorvaneWeb (api_vote)."));
        // 5.
        auto client_vote = ESSAYER(par_vote(vote::client_vote(*api_vote)));
        garder_session_vote(membre, electeur, client_vote, *jeton);
        acces = AccesVote{std::move(client_vote), *jeton};
    }
    // 6.
    return par_vote(vote::demander_etat(acces->client, acces->jeton));
}

std::expected<void, ErreurMembre> vote_code(EtatMembre& membre) {
    auto acces = ESSAYER(session_vote_ouverte(membre));
    return par_vote(vote::demander_code(acces.client, acces.jeton));
}

std::expected<vote::Bulletin, ErreurMembre> vote_verifier(EtatMembre& membre, std::string_view code) {
    auto acces = ESSAYER(session_vote_ouverte(membre));
    auto verification = ESSAYER(par_vote(vote::verifier_code(acces.client, acces.jeton, code)));
    vote::Bulletin bulletin = verification.bulletin;
    noter_verification(membre, std::move(verification));
    return bulletin;
}

std::expected<vote::RecuVote, ErreurMembre> vote_deposer(EtatMembre& membre, const vote::Reponses& reponses,
                                                         std::int64_t maintenant_s) {
    // 1.
    auto depot = session_pour_depot(membre);
    if (!depot) return std::unexpected(erreur_vote("Entrez d'abord le code reçu."));
    const vote::Bulletin& bulletin = depot->bulletin;
    // 2.
    auto validees = ESSAYER(par_vote(vote::valider_reponses(bulletin, reponses)));

    std::string enveloppe;
    const std::string bulletin_ecrit = vote::ecrire_bulletin(bulletin);
    const auto& garde = depot->envoi_garde;
    if (garde && garde->reponses == reponses && garde->bulletin == bulletin_ecrit &&
        garde->laissez_passer == depot->laissez_passer) {
        // NB: the envelope whose answer was lost goes again byte for byte:
        // if the server counted it, this is the ballot the receipt names.
        enveloppe = garde->enveloppe;
    } else {
        // 3.
        std::string clair = vote::bulletin_clair(bulletin.scrutin, validees);
        const EffaceurTexte efface{clair};
        // 4.
        if (bulletin.niveau != "simple") {
            if (!bulletin.ronde) return std::unexpected(erreur_membre_depuis_vote(vote::ErreurVote::bulletin("ronde drand absente")));
            (void)ESSAYER(par_vote(vote::ronde_de_fermeture(*bulletin.ronde, bulletin.fermeture, std::max<std::int64_t>(0, maintenant_s))));
        }
        // 5.
        enveloppe = ESSAYER(par_vote(vote::sceller_bulletin(bulletin, commun::vue_octets(clair))));
    }
    // 6.
    const std::string empreinte = vote::empreinte_bulletin(commun::vue_octets(enveloppe));
    // 7.
    auto reponse = vote::deposer(depot->client, enveloppe, depot->laissez_passer);
    if (!reponse) {
        // NB: a lost answer, a gateway's status or an answer that does not
        // decode may hide a counted ballot; a refusal leaves the kept one.
        if (reponse.error().peut_avoir_abouti)
            garder_envoi(membre, {reponses, bulletin_ecrit, depot->laissez_passer, enveloppe});
        return std::unexpected(erreur_membre_depuis_vote(reponse.error()));
    }
    // 8–10.
    fermer_session_vote(membre);
    vote::RecuVote recu;
    recu.numero = reponse->numero;
    recu.numero_local = empreinte;
    recu.concorde = reponse->numero == empreinte;
    recu.mode_audit = reponse->mode_audit;
    recu.groupe = vote::numero_lisible(reponse->numero);
    return recu;
}

}  // namespace foliens::app
