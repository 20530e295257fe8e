#pragma once

#include <string>

namespace foliens::vote {

// The error of the ballot library; each variant carries one text.
struct ErreurVote {
    enum class Genre {
        Bulletin,     // the ballot or its answers are not acceptable
        Chiffrement,  // the time-lock or the sealing failed
    };

    Genre genre;
    std::string texte;

    [[nodiscard]] static ErreurVote bulletin(std::string texte) { return {Genre::Bulletin, std::move(texte)}; }
    [[nodiscard]] static ErreurVote chiffrement(std::string texte) { return {Genre::Chiffrement, std::move(texte)}; }

    bool operator==(const ErreurVote&) const = default;
};

// The French text shown to the member.
[[nodiscard]] std::string afficher(const ErreurVote& erreur);

}  // namespace foliens::vote
