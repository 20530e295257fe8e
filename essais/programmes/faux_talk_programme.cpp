// The fake cloud with its chat service as a program, for the interface's
// browser tests: one loopback address serves the chat's OCS API, the cloud's
// notifications and previews, and the account's WebDAV tree (where shared
// files land). It prints "Faux talk http://127.0.0.1:PORT" and serves until
// its standard input closes. Lines on standard input (each answered by one
// line, "ok …", or by its listing then "fin"):
//   salle JSON                     a room (the service's object, with "token")
//   participants TOKEN JSON        the room's participants (an array)
//   poster TOKEN JSON              a message posted by another participant
//   remplir TOKEN N ACTEUR NOM     N messages "Message 1"… posted by ACTEUR
//   partager TOKEN GENRE JSON      a shared item of that kind (a message)
//   notifications JSON             the cloud's notifications (an array)
//   capacites JSON                 the payload of the cloud's capabilities
//   signalisation JSON             the rooms' signalling settings (the call's)
//   tomber                         every chat request dropped until "revenir"
//   revenir
//   refuser METHODE CHEMIN STATUT  the next such request answered STATUT
//   couper_apres METHODE CHEMIN    the next such request processed, its answer lost
//   messages TOKEN                 the room's messages, one JSON line each
//   fichier CHEMIN                 "fichier TAILLE BASE64" of a file of the tree
//   ecrire CHEMIN TEXTE            a file of the tree with that text
//   arbre                          the tree's files, "chemin TAILLE" each
//   journal                        "requete METHODE CIBLE" for each request
//   essais_faux_talk LOGIN MOT_DE_PASSE

#include <foliens/commun/base64.hpp>
#include <foliens/essais/dav_memoire.hpp>
#include <foliens/essais/faux_rulva.hpp>
#include <foliens/essais/faux_talk.hpp>

#include <iostream>
#include <sstream>
#include <string>

using namespace foliens::essais;

namespace {

// The rest of the line after the words already read.
std::string reste(std::istringstream& mots) {
    std::string texte;
    std::getline(mots >> std::ws, texte);
    return texte;
}

nlohmann::json json_ou_rien(const std::string& texte) {
    return nlohmann::json::parse(texte, nullptr, false);
}

Panne panne_de(Panne::Genre genre, int statut = 500) {
    Panne panne;
    panne.genre = genre;
    panne.statut = statut;
    return panne;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage : essais_faux_talk LOGIN MOT_DE_PASSE\n";
        return 2;
    }
    // The chat fake outlives the cloud that serves its paths.
    FauxTalk talk(argv[1], argv[2]);
    FauxRulva nuage;
    DavMemoire arbre(nuage, argv[1]);
    talk.servir_sur(nuage);
    std::cout << "Faux talk " << nuage.url_base() << std::endl;

    constexpr std::string_view chat = "/ocs/v2.php/apps/spreed/api/*";
    for (std::string ligne; std::getline(std::cin, ligne);) {
        std::istringstream mots(ligne);
        std::string ordre;
        mots >> ordre;
        try {
            if (ordre == "salle") {
                auto salle = json_ou_rien(reste(mots));
                if (!salle.is_object() || !salle.contains("token")) throw std::invalid_argument("salle");
                talk.ajouter_salle(std::move(salle));
                std::cout << "ok salle" << std::endl;
            } else if (ordre == "participants") {
                std::string token;
                mots >> token;
                auto liste = json_ou_rien(reste(mots));
                if (!liste.is_array()) throw std::invalid_argument("participants");
                talk.fixer_participants(token, liste.get<std::vector<nlohmann::json>>());
                std::cout << "ok participants" << std::endl;
            } else if (ordre == "poster") {
                std::string token;
                mots >> token;
                auto message = json_ou_rien(reste(mots));
                if (!message.is_object()) throw std::invalid_argument("poster");
                std::cout << "ok poster " << talk.poster(token, std::move(message)) << std::endl;
            } else if (ordre == "partager") {
                std::string token, genre;
                mots >> token >> genre;
                auto message = json_ou_rien(reste(mots));
                if (!message.is_object()) throw std::invalid_argument("partager");
                talk.ajouter_partage(token, genre, std::move(message));
                std::cout << "ok partager" << std::endl;
            } else if (ordre == "remplir") {
                std::string token, acteur;
                std::size_t nombre = 0;
                mots >> token >> nombre >> acteur;
                const std::string nom = reste(mots);
                std::int64_t dernier = 0;
                for (std::size_t n = 1; n <= nombre; ++n)
                    dernier = talk.poster(token, {{"actorId", acteur},
                                                  {"actorDisplayName", nom},
                                                  {"message", "Message " + std::to_string(n)},
                                                  {"messageType", "comment"},
                                                  {"isReplyable", true},
                                                  {"markdown", true},
                                                  {"timestamp", 1'796'000'000 + static_cast<std::int64_t>(n) * 60}});
                std::cout << "ok remplir " << dernier << std::endl;
            } else if (ordre == "notifications") {
                auto liste = json_ou_rien(reste(mots));
                if (!liste.is_array()) throw std::invalid_argument("notifications");
                talk.fixer_notifications(liste.get<std::vector<nlohmann::json>>());
                std::cout << "ok notifications" << std::endl;
            } else if (ordre == "capacites") {
                auto capacites = json_ou_rien(reste(mots));
                if (!capacites.is_object()) throw std::invalid_argument("capacites");
                talk.fixer_capacites(std::move(capacites));
                std::cout << "ok capacites" << std::endl;
            } else if (ordre == "signalisation") {
                auto reglages = json_ou_rien(reste(mots));
                if (!reglages.is_object()) throw std::invalid_argument("signalisation");
                talk.fixer_signalisation(std::move(reglages));
                std::cout << "ok signalisation" << std::endl;
            } else if (ordre == "tomber") {
                for (const char* methode : {"GET", "POST", "PUT", "DELETE"})
                    talk.panne(methode, std::string(chat), panne_de(Panne::Genre::Coupure), 1'000'000);
                std::cout << "ok tomber" << std::endl;
            } else if (ordre == "revenir") {
                talk.reparer();
                std::cout << "ok revenir" << std::endl;
            } else if (ordre == "refuser") {
                std::string methode, chemin;
                int statut = 0;
                mots >> methode >> chemin >> statut;
                talk.panne(methode, chemin, panne_de(Panne::Genre::Statut, statut));
                std::cout << "ok refuser" << std::endl;
            } else if (ordre == "couper_apres") {
                std::string methode, chemin;
                mots >> methode >> chemin;
                talk.panne(methode, chemin, panne_de(Panne::Genre::CoupureApres));
                std::cout << "ok couper_apres" << std::endl;
            } else if (ordre == "messages") {
                std::string token;
                mots >> token;
                for (const auto& message : talk.messages(token)) std::cout << message.dump() << "\n";
                std::cout << "fin" << std::endl;
            } else if (ordre == "fichier") {
                const auto noeud = arbre.lire(reste(mots));
                if (!noeud || noeud->dossier) std::cout << "fichier absent" << std::endl;
                else
                    std::cout << "fichier " << noeud->contenu.size() << " "
                              << foliens::commun::encoder_base64(noeud->contenu) << std::endl;
            } else if (ordre == "ecrire") {
                std::string chemin;
                mots >> chemin;
                arbre.ecrire(chemin, reste(mots));
                std::cout << "ok ecrire" << std::endl;
            } else if (ordre == "arbre") {
                for (const auto& [chemin, noeud] : arbre.arbre())
                    if (!noeud.dossier) std::cout << chemin << " " << noeud.contenu.size() << "\n";
                std::cout << "fin" << std::endl;
            } else if (ordre == "journal") {
                for (const auto& r : nuage.requetes()) std::cout << "requete " << r.methode << " " << r.cible() << "\n";
                std::cout << "fin" << std::endl;
            } else if (!ordre.empty()) {
                std::cout << "erreur ordre inconnu : " << ordre << std::endl;
            }
        } catch (const std::exception& e) {
            std::cout << "erreur " << ordre << " : " << e.what() << std::endl;
        }
    }
    talk.reparer();
    return 0;
}
