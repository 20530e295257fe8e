// The vote records through the shared record engine: the readers work on the
// parsed answer (members in ascending name order, each name once), the
// writers in field order with every optional written as null.

#include <foliens/vote/enregistrements.hpp>

namespace foliens::vote {

namespace {

template <class T>
std::expected<T, std::string> lire(const nlohmann::json& valeur) {
    auto lu = commun::depuis_valeur<T>(valeur);
    if (!lu) return std::unexpected(commun::afficher(lu.error()));
    return std::move(*lu);
}

}  // namespace

std::expected<Verification, std::string> lire_verification(const nlohmann::json& valeur) {
    return lire<Verification>(valeur);
}

std::expected<ReponseDepot, std::string> lire_reponse_depot(const nlohmann::json& valeur) {
    return lire<ReponseDepot>(valeur);
}

std::expected<Reponses, std::string> lire_reponses(const nlohmann::json& valeur) { return lire<Reponses>(valeur); }

std::string ecrire_bulletin(const Bulletin& bulletin) { return commun::ecrire_json(bulletin); }

std::string ecrire_recu(const RecuVote& recu) { return commun::ecrire_json(recu); }

}  // namespace foliens::vote
