// The vote server client: the address rule, one POST per call, the reply
// rules, and the receipt's fingerprint and display form.

#include <foliens/vote/client.hpp>

#include <foliens/commun/essayer.hpp>
#include <foliens/commun/hachage.hpp>
#include <foliens/commun/json.hpp>
#include <foliens/commun/texte.hpp>
#include <foliens/commun/url.hpp>

namespace foliens::vote {

std::expected<ClientVote, ErreurVote> client_vote(std::string_view texte) {
    // 1.
    auto url = commun::analyser_url(texte);
    if (!url || url->hote.empty()) return std::unexpected(ErreurVote::reponse("adresse du vote illisible"));
    // 2. NB: the same rule as the union server's address: a voter token and
    // a pass never travel in clear off the machine.
    const std::string hote = commun::minuscules(url->hote);
    const bool boucle = hote == "127.0.0.1" || hote == "localhost";
    if (url->schema != "https" && !(url->schema == "http" && boucle))
        return std::unexpected(ErreurVote::reponse("adresse du vote non chiffrée (https attendu)"));
    if (url->identifiants) return std::unexpected(ErreurVote::reponse("adresse du vote illisible"));
    // 3. Relative paths are then appended as text; query and fragment of
    // the address go, as a relative resolution drops them.
    std::string chemin = url->chemin.empty() ? "/" : url->chemin;
    if (!chemin.ends_with('/')) chemin += '/';
    std::string adresse = url->schema + "://" + hote;
    if (url->port) adresse += ":" + std::to_string(*url->port);
    adresse += chemin;
    // 4.
    commun::ReglagesClient reglages;
    reglages.agent_utilisateur = std::string(AGENT_VOTE);
    reglages.delai_connexion = std::chrono::seconds(10);
    reglages.delai_total = std::chrono::seconds(60);
    auto http = commun::ClientHttp::creer(std::move(reglages));
    if (!http) return std::unexpected(ErreurVote::injoignable(commun::afficher(http.error())));
    return ClientVote{std::move(adresse), std::make_shared<const commun::ClientHttp>(std::move(*http))};
}

std::expected<nlohmann::json, ErreurVote> requete_vote(const ClientVote& client, std::string_view chemin,
                                                       const nlohmann::json& corps) {
    // 1. The path joins the address's, which ends with "/".
    if (chemin.empty() || chemin.front() == '/' || chemin.find("..") != std::string_view::npos)
        return std::unexpected(ErreurVote::reponse("adresse invalide"));
    commun::Requete requete;
    requete.methode = "POST";
    requete.url = client.adresse + std::string(chemin);
    requete.en_tetes.ajouter("Content-Type", "application/json");
    // Held objects keep their names sorted: the body goes out with sorted keys.
    requete.corps = commun::ecrire_valeur_json(corps);
    // 4. NB: the body is kept up to its bound only; a longer one, announced
    // or received, stops the transfer instead of filling the memory.
    requete.taille_max_reponse = TAILLE_MAX_REPONSE_VOTE;
    // 2–3. NB: the error text is the HTTP layer's own, which names the host
    // and never the body.
    auto reponse = client.http->executer(requete);
    if (!reponse && reponse.error().genre == commun::GenreErreurHttp::TropVolumineux)
        return std::unexpected(
            ErreurVote::reponse(commun::texte_reponse_trop_volumineuse(reponse.error().limite), true));
    if (!reponse) return std::unexpected(ErreurVote::injoignable(commun::afficher(reponse.error()),
                                                                 reponse.error().connexion_etablie));
    // 5. A body that is not JSON is null.
    auto lu = commun::lire_valeur_json(reponse->corps);
    nlohmann::json valeur = lu ? std::move(*lu) : nlohmann::json();
    // 6. The server's own error text, whatever the status.
    const bool panne = reponse->statut >= 500;
    if (valeur.is_object()) {
        auto erreur = valeur.find("erreur");
        if (erreur != valeur.end() && erreur->is_string())
            return std::unexpected(ErreurVote::message(erreur->get<std::string>(), panne));
    }
    // 7–8.
    if (reponse->statut < 200 || reponse->statut > 299)
        return std::unexpected(ErreurVote::message("Erreur " + std::to_string(reponse->statut), panne));
    return valeur;
}

std::expected<nlohmann::json, ErreurVote> demander_etat(const ClientVote& client, std::string_view jeton) {
    return requete_vote(client, "etat/", {{"t", jeton}});
}

std::expected<void, ErreurVote> demander_code(const ClientVote& client, std::string_view jeton) {
    (void)ESSAYER(requete_vote(client, "code/", {{"t", jeton}}));
    return {};
}

std::expected<Verification, ErreurVote> verifier_code(const ClientVote& client, std::string_view jeton,
                                                      std::string_view code) {
    auto valeur = ESSAYER(requete_vote(client, "verifier/", {{"code", commun::rogner(code)}, {"t", jeton}}));
    auto verification = lire_verification(valeur);
    if (!verification) return std::unexpected(ErreurVote::reponse(verification.error()));
    return std::move(*verification);
}

std::expected<ReponseDepot, ErreurVote> deposer(const ClientVote& client, std::string_view enveloppe,
                                                std::string_view laissez_passer) {
    auto valeur =
        ESSAYER(requete_vote(client, "deposer/", {{"chiffre", enveloppe}, {"laissez_passer", laissez_passer}}));
    // NB: a 2xx that does not decode: the server took the deposit.
    auto depot = lire_reponse_depot(valeur);
    if (!depot) return std::unexpected(ErreurVote::reponse(depot.error(), true));
    return std::move(*depot);
}

std::string empreinte_bulletin(std::span<const std::uint8_t> octets) { return commun::sha256_hex(octets); }

std::string numero_lisible(std::string_view numero) {
    std::string groupe;
    std::size_t caracteres = 0;
    std::size_t i = 0;
    while (i < numero.size() && caracteres < 32) {
        // One UTF-8 character: its lead byte and the continuation bytes.
        std::size_t fin = i + 1;
        while (fin < numero.size() && (static_cast<unsigned char>(numero[fin]) & 0xC0) == 0x80) ++fin;
        if (caracteres > 0 && caracteres % 4 == 0) groupe += ' ';
        groupe.append(numero.substr(i, fin - i));
        ++caracteres;
        i = fin;
    }
    return groupe;
}

}  // namespace foliens::vote
