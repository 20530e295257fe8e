/*
 * Reads and writes the token records as JSON, builds Jetons from the server's two kinds of answer,
 * and tests the scopes they hold. An answer is read first, then combined with the current time,
 * because Jetons stores an absolute expiry where the answers give a duration. The scope tests work
 * on the stored Jetons and also accept that there are none.
 */
#include "foliens/api/jetons.hpp"

#include "outils.hpp"

#include <foliens/commun/json.hpp>

#include <limits>

namespace foliens::api {

constexpr auto decrire_json(const Jetons*) {
    using namespace commun;
    // Stored text without acces or expire_a is refused, while a missing refresh token, scope or
    // client is accepted.
    return enregistrement("Jetons", membre("acces", &Jetons::acces, Absent::Erreur),
                          membre("rafraichissement", &Jetons::rafraichissement, Absent::Defaut),
                          membre("expire_a", &Jetons::expire_a, Absent::Erreur),
                          membre("portees", &Jetons::portees, Absent::Defaut),
                          membre("client", &Jetons::client, Absent::Defaut));
}

constexpr auto decrire_json(const ReponseJeton*) {
    using namespace commun;
    return enregistrement("ReponseJeton", membre("access_token", &ReponseJeton::access_token, Absent::Erreur),
                          membre("refresh_token", &ReponseJeton::refresh_token, Absent::Defaut),
                          membre("expires_in", &ReponseJeton::expires_in, Absent::Defaut),
                          membre("scope", &ReponseJeton::scope, Absent::Defaut));
}

constexpr auto decrire_json(const ReponseMembre*) {
    using namespace commun;
    return enregistrement("ReponseMembre", membre("access_token", &ReponseMembre::access_token, Absent::Erreur),
                          membre("expires_in", &ReponseMembre::expires_in, Absent::Defaut),
                          membre("appareil", &ReponseMembre::appareil, Absent::Defaut),
                          membre("scope", &ReponseMembre::scope, Absent::Defaut),
                          membre("refresh_token", &ReponseMembre::refresh_token, Absent::Defaut),
                          membre("client_id", &ReponseMembre::client_id, Absent::Defaut));
}

namespace {

// Every one of these records carries tokens: a reading error never quotes a
// value.
template <class T> std::expected<T, std::string> lire_secret(std::string_view texte, std::string_view nom) {
    auto lu = commun::lire_json<T>(texte);
    // The raw error goes through sans_valeur before leaving; returning it directly could put part
    // of a token in a log or message.
    if (!lu) return std::unexpected(outils::sans_valeur(lu.error(), nom));
    return std::move(*lu);
}

}  // namespace

std::string ecrire_jetons(const Jetons& j) { return commun::ecrire_json(j); }

std::expected<Jetons, std::string> lire_jetons(std::string_view texte) {
    return lire_secret<Jetons>(texte, "Jetons");
}

std::expected<ReponseJeton, std::string> lire_reponse_jeton(std::string_view texte) {
    return lire_secret<ReponseJeton>(texte, "ReponseJeton");
}

std::expected<ReponseMembre, std::string> lire_reponse_membre(std::string_view texte) {
    return lire_secret<ReponseMembre>(texte, "ReponseMembre");
}

std::uint64_t ajouter_sature(std::uint64_t a, std::uint64_t b) {
    // Comparing with the room left avoids computing a sum that would wrap round to a small, long
    // past expiry. With a at the maximum minus 10, b = 10 gives exactly the maximum and b = 20 is
    // held there.
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max()
                                                             : a + b;
}

Jetons jetons_depuis_reponse(const ReponseJeton& r, std::uint64_t maintenant) {
    // The values are positional and must follow the field order of Jetons. Without expires_in,
    // 3600 is added: maintenant = 1000 gives 4600. An absent scope stays absent, so a_portee then
    // answers false.
    return Jetons{r.access_token, r.refresh_token,
                  ajouter_sature(maintenant, r.expires_in.value_or(3600)), r.scope,
                  std::string(CLIENT_APP)};
}

Jetons jetons_depuis_appareil(const ReponseMembre& r, std::uint64_t maintenant) {
    // Unlike the other answer, a missing scope becomes "membre", which makes portee_membre true,
    // and the client comes from the answer when it names one. The appareil member is not carried
    // into Jetons, so a caller that needs it must take it from r.
    return Jetons{r.access_token, r.refresh_token,
                  ajouter_sature(maintenant, r.expires_in.value_or(3600)),
                  r.scope.value_or("membre"), r.client_id.value_or(std::string(CLIENT_APP))};
}

bool a_portee(const std::optional<Jetons>& jetons, std::string_view portee) {
    if (!jetons || !jetons->portees) return false;
    // Whole words are compared, so "membres" does not grant "membre".
    for (auto mot : outils::mots(*jetons->portees))
        if (mot == portee) return true;
    return false;
}

bool portee_membre(const std::optional<Jetons>& jetons) { return a_portee(jetons, "membre"); }

bool contient_appareil_revoque(std::string_view corps) {
    // Searches the raw text without parsing it, so the code is found wherever it stands, even in a
    // body that is not valid JSON. The match is case-sensitive.
    return corps.find("APPAREIL_REVOQUE") != std::string_view::npos;
}

}  // namespace foliens::api
