#pragma once

// The chat channels of the fake union server, as the messages screen reads
// and writes them under "api/v1/app/messagerie/": the user's channels, those
// to discover and to administer, one channel's record, joining and leaving,
// creation, settings, members, requests to join, and the advisor posts.
// Until channels are given (`fixer`), the channel list answers 404 NOT_FOUND,
// as a union server without channels does.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace foliens::essais {

class FauxSyndicat;

class CanauxSyndicatFaux {
public:
    /// The channels (an array of records with "id"); the user's are those with "membre" true.
    void fixer(const nlohmann::json& canaux);
    /// The advisor posts (an array of records with "id").
    void fixer_conseillers(const nlohmann::json& conseillers);
    /// One channel's record as held now.
    [[nodiscard]] std::optional<nlohmann::json> canal(const std::string& id) const;
    /// One advisor post as held now.
    [[nodiscard]] std::optional<nlohmann::json> conseiller(const std::string& id) const;

private:
    friend std::shared_ptr<CanauxSyndicatFaux> installer_canaux(FauxSyndicat& faux);
    mutable std::mutex verrou_;
    bool fixes_ = false;
    std::map<std::string, nlohmann::json> canaux_;
    std::map<std::string, nlohmann::json> conseillers_;
    int crees_ = 0;
};

/// Installs the routes on the fake (before its catch-all application route).
std::shared_ptr<CanauxSyndicatFaux> installer_canaux(FauxSyndicat& faux);

}  // namespace foliens::essais
