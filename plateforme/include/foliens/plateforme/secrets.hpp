#pragma once

// The desktop's credential store (Secret Service through libsecret). An entry
// is named by two attributes: "service" (the application identifier) and
// "user" (a server host, or "rulva:" and the cloud's host). Secrets are texts.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace foliens::plateforme {

struct EntreeSecret {
    std::string service;
    std::string utilisateur;
};

// Checks that the Secret Service answers; the error is the store's text.
[[nodiscard]] std::expected<EntreeSecret, std::string> ouvrir_entree_secret(std::string service,
                                                                            std::string utilisateur);
// None when no secret is stored for the entry.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> lire_secret(const EntreeSecret& entree);
// Creates or replaces the entry's secret; `libelle` is what keyring tools show.
[[nodiscard]] std::expected<void, std::string> ecrire_secret(const EntreeSecret& entree,
                                                             std::string_view libelle,
                                                             std::string_view secret);
// Deletes the entry; no entry is success.
[[nodiscard]] std::expected<void, std::string> effacer_secret(const EntreeSecret& entree);

}  // namespace foliens::plateforme
