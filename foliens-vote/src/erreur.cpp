#include <foliens/vote/erreur.hpp>

namespace foliens::vote {

std::string afficher(const ErreurVote& erreur) {
    switch (erreur.genre) {
    case ErreurVote::Genre::Bulletin:
        return erreur.texte;
    case ErreurVote::Genre::Chiffrement:
        return "Chiffrement impossible : " + erreur.texte;
    }
    return erreur.texte;
}

}  // namespace foliens::vote
