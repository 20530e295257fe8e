#pragma once

// The cloud's notifications push endpoint on the fake cloud: POST registers a
// device (Basic credentials checked, the JSON body kept) and answers its
// device identifier, signature and the user's public key inside "ocs" /
// "data"; DELETE removes the account's registration. Scripts on the fake
// cloud (FauxRulva::scripter) still come first.

#include <mutex>
#include <string>
#include <vector>

namespace foliens::essais {

class FauxRulva;

/// One registration as the endpoint received it.
struct InscriptionRulvaFausse {
    std::string corps;  ///< the request body, byte for byte
    std::string devicePublicKey, proxyServer, pushTokenHash;
    std::string deviceIdentifier;  ///< what the endpoint answered
};

class PousseRulvaFausse {
public:
    /// Installs the routes; only `login`:`mot_de_passe` in Basic is admitted.
    PousseRulvaFausse(FauxRulva& rulva, std::string login, std::string mot_de_passe);

    /// The live registrations, oldest first.
    [[nodiscard]] std::vector<InscriptionRulvaFausse> inscriptions() const;
    [[nodiscard]] std::size_t suppressions() const;

    /// What the endpoint answers as the user's public key.
    static constexpr const char* cle_usager = "-----BEGIN PUBLIC KEY-----\ncle-usager\n-----END PUBLIC KEY-----";

private:
    mutable std::mutex verrou_;
    std::string login_, mot_de_passe_;
    std::vector<InscriptionRulvaFausse> inscriptions_;
    std::size_t suppressions_ = 0;
    std::size_t numero_ = 0;
};

}  // namespace foliens::essais
