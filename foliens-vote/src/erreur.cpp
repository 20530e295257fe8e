/*
 * Builds the French text of a vote error: the ballot and message kinds give their own text
 * unchanged, and the other kinds put a fixed prefix before it.
 */
#include <foliens/vote/erreur.hpp>

namespace foliens::vote {

std::string afficher(const ErreurVote& erreur) {
    switch (erreur.genre) {
    case ErreurVote::Genre::Bulletin:
    case ErreurVote::Genre::Message:
        return erreur.texte;
    case ErreurVote::Genre::Chiffrement:
        return "Chiffrement impossible : " + erreur.texte;
    case ErreurVote::Genre::Injoignable:
        return "Le serveur de vote est injoignable : " + erreur.texte;
    case ErreurVote::Genre::Reponse:
        return "Réponse inattendue du serveur de vote : " + erreur.texte;
    }
    return erreur.texte;
}

}  // namespace foliens::vote
