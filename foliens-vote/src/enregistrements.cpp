// The vote records through the shared record engine: the readers work on the
// parsed answer (members in ascending name order, each name once), the
// writers in field order with every optional written as null.

#include <foliens/vote/enregistrements.hpp>

#include <set>
#include <string_view>

namespace foliens::vote {

namespace {

template <class T>
std::expected<T, std::string> lire(const nlohmann::json& valeur) {
    auto lu = commun::depuis_valeur<T>(valeur);
    if (!lu) return std::unexpected(commun::afficher(lu.error()));
    return std::move(*lu);
}

// NB: answers and the sealed ballot are keyed by question id and choice key:
// a ballot repeating one could not be answered unambiguously, nor drawn.
std::expected<void, std::string> verifier_cles(const Bulletin& bulletin) {
    std::set<std::string_view> questions;
    for (const auto& q : bulletin.questions) {
        if (!questions.insert(q.id).second) return std::unexpected("question en double : " + q.id);
        std::set<std::string_view> choix;
        for (const auto& c : q.choix)
            if (!choix.insert(c).second) return std::unexpected("choix en double dans la question " + q.id + " : " + c);
    }
    return {};
}

}  // namespace

std::expected<Verification, std::string> lire_verification(const nlohmann::json& valeur) {
    auto verification = lire<Verification>(valeur);
    if (verification)
        if (auto cles = verifier_cles(verification->bulletin); !cles) return std::unexpected(std::move(cles).error());
    return verification;
}

std::expected<ReponseDepot, std::string> lire_reponse_depot(const nlohmann::json& valeur) {
    return lire<ReponseDepot>(valeur);
}

std::expected<Reponses, std::string> lire_reponses(const nlohmann::json& valeur) { return lire<Reponses>(valeur); }

std::string ecrire_bulletin(const Bulletin& bulletin) { return commun::ecrire_json(bulletin); }

std::string ecrire_recu(const RecuVote& recu) { return commun::ecrire_json(recu); }

}  // namespace foliens::vote
