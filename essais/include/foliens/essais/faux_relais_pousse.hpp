#pragma once

// The push relay on a fake union server: GET "/pousse" answers 200 (the
// probe), POST "/pousse/devices" keeps a device from its form body (all four
// fields required, else 400), DELETE "/pousse/devices" removes the device
// whose identifier and signature match. Scripts on the server still come
// first (a 404 or 503 probe, a refused registration).

#include <mutex>
#include <string>
#include <vector>

namespace foliens::essais {

class ServeurFactice;

/// One device as the relay keeps it.
struct AppareilRelaisFaux {
    std::string pushToken, deviceIdentifier, deviceIdentifierSignature, userPublicKey;
    friend bool operator==(const AppareilRelaisFaux&, const AppareilRelaisFaux&) = default;
};

class RelaisPousseFaux {
public:
    explicit RelaisPousseFaux(ServeurFactice& serveur);

    /// "<server>/pousse".
    [[nodiscard]] const std::string& adresse() const { return adresse_; }
    /// The devices registered now, oldest first.
    [[nodiscard]] std::vector<AppareilRelaisFaux> appareils() const;
    [[nodiscard]] std::size_t suppressions() const;

private:
    mutable std::mutex verrou_;
    std::string adresse_;
    std::vector<AppareilRelaisFaux> appareils_;
    std::size_t suppressions_ = 0;
};

}  // namespace foliens::essais
