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
    // Injoignable only: a connection to the vote server was made, so the
    // request may have reached it although no answer came back.
    bool connexion_etablie = false;

    [[nodiscard]] static ErreurVote bulletin(std::string texte) { return {Genre::Bulletin, std::move(texte)}; }
    [[nodiscard]] static ErreurVote chiffrement(std::string texte) { return {Genre::Chiffrement, std::move(texte)}; }
    [[nodiscard]] static ErreurVote message(std::string texte) { return {Genre::Message, std::move(texte)}; }
    [[nodiscard]] static ErreurVote injoignable(std::string texte, bool connexion_etablie = false) {
        return {Genre::Injoignable, std::move(texte), connexion_etablie};
    }
    [[nodiscard]] static ErreurVote reponse(std::string texte) { return {Genre::Reponse, std::move(texte)}; }

    bool operator==(const ErreurVote&) const = default;
};

// The French text shown to the member.
[[nodiscard]] std::string afficher(const ErreurVote& erreur);

}  // namespace foliens::vote
