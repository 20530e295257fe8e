#pragma once

// The recording deposit of the fake union server: POST "api/v1/app/captations"
// (bearer token, Idempotency-Key required) keeps each body by its key and
// answers 201 {"id": "cap-N"}; a key seen before answers 200 with the same id.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace foliens::essais {

class FauxSyndicat;

/// One deposit as received.
struct DepotCaptation {
    std::string cle;    // Idempotency-Key
    std::string corps;  // the body's bytes
    std::string id;     // the id answered
};

class CaptationsFaux {
public:
    [[nodiscard]] std::vector<DepotCaptation> depots() const;

private:
    friend std::shared_ptr<CaptationsFaux> installer_captations(FauxSyndicat& faux);
    mutable std::mutex verrou_;
    std::vector<DepotCaptation> depots_;
    std::map<std::string, std::string> ids_;  // key -> id
};

/// Installs the route on the fake (before its catch-all application route).
std::shared_ptr<CaptationsFaux> installer_captations(FauxSyndicat& faux);

}  // namespace foliens::essais
