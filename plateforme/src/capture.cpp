/*
 * Hands the snapshot work to the main loop, where the window may be touched, and reports through
 * the callback.
 */
#include <foliens/plateforme/capture.hpp>

#include "boucle.hpp"
#include "coquille.hpp"

namespace foliens::plateforme {

void capturer_fenetre(Hote& hote, const std::filesystem::path& png,
                      std::function<void(std::expected<void, std::string>)> fin) {
    auto* coquille = dynamic_cast<interne::Coquille*>(&hote);
    interne::sur_boucle([coquille, png, fin = std::move(fin)]() mutable {
        // Tested on the loop: a foreign Hote or a missing window ends in an error.
        if (!coquille || !coquille->fenetre())
            return fin(std::unexpected(std::string("aucune fenêtre à capturer")));
        coquille->fenetre()->capturer(png.string(), std::move(fin));
    });
}

}  // namespace foliens::plateforme
