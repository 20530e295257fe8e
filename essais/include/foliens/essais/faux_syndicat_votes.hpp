#pragma once

// The vote link of the fake union server: POST
// "api/v1/app/membre/votes/{voter id}/lien" (bearer token) answers the voter
// token and the vote server's address that a test set for that voter id.

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace foliens::essais {

class FauxSyndicat;

struct LienVoteFaux {
    std::string jeton;
    std::string api_vote;
};

class LiensVoteFaux {
public:
    /// `electeur` as it appears in the path (canonical UUID).
    void lier(const std::string& electeur, LienVoteFaux lien);
    [[nodiscard]] std::optional<LienVoteFaux> lien(const std::string& electeur) const;

private:
    mutable std::mutex verrou_;
    std::map<std::string, LienVoteFaux> liens_;
};

/// Installs the route on the fake (before its catch-all application route).
void installer_liens_vote(FauxSyndicat& faux);

}  // namespace foliens::essais
