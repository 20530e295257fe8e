#pragma once

#include <string>

namespace foliens::vote {

// The error of the ballot library; each variant carries one text.
struct ErreurVote {
    enum class Genre {
        Bulletin,     // the ballot or its answers are not acceptable
        Chiffrement,  // the time-lock or the sealing failed
        Message,      // the vote server's own error text, or "Erreur <status>"
        Injoignable,  // the request could not be sent or its answer not read
        Reponse,      // an answer that does not decode, an unusable vote address
    };

    Genre genre;
    std::string texte;
    // The server may have carried the request out although it failed: no
    // answer after the connection was made, a status of 500 and above, or a
    // 2xx answer that does not decode. A 4xx or the server's error text with
    // a status below 500 is a refusal.
    bool peut_avoir_abouti = false;

    [[nodiscard]] static ErreurVote bulletin(std::string texte) { return {Genre::Bulletin, std::move(texte)}; }
    [[nodiscard]] static ErreurVote chiffrement(std::string texte) { return {Genre::Chiffrement, std::move(texte)}; }
    [[nodiscard]] static ErreurVote message(std::string texte, bool peut_avoir_abouti = false) {
        return {Genre::Message, std::move(texte), peut_avoir_abouti};
    }
    [[nodiscard]] static ErreurVote injoignable(std::string texte, bool peut_avoir_abouti = false) {
        return {Genre::Injoignable, std::move(texte), peut_avoir_abouti};
    }
    [[nodiscard]] static ErreurVote reponse(std::string texte, bool peut_avoir_abouti = false) {
        return {Genre::Reponse, std::move(texte), peut_avoir_abouti};
    }

    bool operator==(const ErreurVote&) const = default;
};

// The French text shown to the member.
[[nodiscard]] std::string afficher(const ErreurVote& erreur);

}  // namespace foliens::vote
