#pragma once

// The loopback transport of the bridge, for browser tests and development:
// the page, the commands (POST /ipc/NAME) and the events (server-sent
// events), on 127.0.0.1 only.

#include <expected>
#include <memory>
#include <string>

#include "coquille.hpp"

namespace foliens::plateforme::interne {

class Serveur : public Diffuseur {
public:
    virtual int port() const = 0;
    // Starts answering requests (after the setup hook).
    virtual void ouvrir() = 0;
    virtual void arreter() = 0;
};

// Binds 127.0.0.1:port (0 picks a free port).
[[nodiscard]] std::expected<std::unique_ptr<Serveur>, std::string> lier_serveur(Coquille& coquille, int port);

}  // namespace foliens::plateforme::interne
