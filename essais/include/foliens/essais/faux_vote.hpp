#pragma once

// A fake vote server: POST JSON to "etat/", "code/", "verifier/" and
// "deposer/" under its vote address, voters known by their token, answers
// scripted per voter token and path, deposits kept in arrival order, a P-256
// key of its own (the private half for the tests that open the envelopes),
// and deposits that are taken and then answered otherwise: left without an
// answer (the connection closed after reading the request), or any reply.

#include "foliens/essais/serveur_factice.hpp"

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace foliens::essais {

struct ElecteurFaux {
    std::string jeton;                     ///< the voter token ("t" of the bodies)
    nlohmann::json etat;                   ///< answer of "etat/"
    std::string code = "123456";           ///< the code "code/" would have sent
    std::string laissez_passer;            ///< handed out by "verifier/"
    nlohmann::json bulletin;               ///< handed out by "verifier/"
    std::optional<std::string> mode_audit; ///< in the deposit answer
};

/// One deposit as the fake took it.
struct DepotFaux {
    std::string laissez_passer;
    std::string chiffre;
};

class FauxVote : public ServeurFactice {
public:
    /// The vote address is url_base() + `chemin` (no trailing slash).
    explicit FauxVote(std::string chemin = "/scrutins/s1");
    ~FauxVote() override;

    [[nodiscard]] std::string adresse() const;
    void ajouter_electeur(ElecteurFaux electeur);
    /// An answer for this voter and path ("etat/", "code/", "verifier/",
    /// "deposer/"), served `fois` times before the fake's own behaviour.
    void scripter_pour(const std::string& jeton, const std::string& chemin, ReponseFactice reponse,
                       std::size_t fois = 1);
    /// While set, each deposit is taken, then the connection is closed
    /// without an answer (also the client's own resend on a fresh connection).
    void couper_les_depots(bool couper = true);
    /// While set, each deposit is taken, then answered with `reponse`
    /// instead of its number.
    void repondre_aux_depots(std::optional<ReponseFactice> reponse);

    [[nodiscard]] std::vector<DepotFaux> depots() const;
    /// Base64 of the uncompressed public point (65 bytes).
    [[nodiscard]] std::string cle_publique() const;
    /// The private scalar, 64 hexadecimal digits.
    [[nodiscard]] std::string cle_privee_hex() const;

private:
    ReponseFactice repondre(const RequeteRecue& r);

    struct Cle;
    std::string chemin_;
    std::unique_ptr<Cle> cle_;
    mutable std::mutex verrou_;
    std::map<std::string, ElecteurFaux> electeurs_;  // by token
    std::map<std::pair<std::string, std::string>, std::vector<ReponseFactice>> scripts_;
    std::optional<ReponseFactice> apres_depot_;
    std::vector<DepotFaux> depots_;
};

}  // namespace foliens::essais
