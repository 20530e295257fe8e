// Shared reply records and their readers.

#include <foliens/app/reponses.hpp>

#include <foliens/app/commandes.hpp>
#include <foliens/commun/json.hpp>
#include <foliens/commun/texte.hpp>

namespace foliens::app {

// Converts reply records to ordered JSON values and back through the shared record reader and
// writer. On the way out, each record is written as text and parsed again into a value that keeps
// the member order. On the way in, a reader's error is returned to the caller as text.
constexpr auto decrire_json(const EtatOuvert*) {
    using namespace commun;
    return enregistrement("EtatOuvert", membre("chemin", &EtatOuvert::chemin, Absent::Erreur),
                          membre("etat", &EtatOuvert::etat, Absent::Erreur),
                          membre("envoye_le_ms", &EtatOuvert::envoye_le_ms, Absent::Erreur));
}

namespace {

// A record written by the shared writer, held in its written order.
template <class T> nlohmann::ordered_json en_valeur(const T& valeur) {
    return nlohmann::ordered_json::parse(commun::ecrire_json(valeur));
}

}  // namespace

std::expected<nlohmann::ordered_json, std::string> en_json(const Fichier& fichier) {
    // A native path is raw bytes and may not be UTF-8, which JSON text requires; such a path is
    // refused here, before the writer sees it.
    if (!commun::est_utf8_valide(fichier.chemin.native()))
        return std::unexpected(std::string("path contains invalid UTF-8 characters"));
    return en_valeur(fichier);
}

std::expected<Fichier, std::string> decoder_fichier(const nlohmann::json& valeur) {
    // Read straight from the value, unlike the Lecture decoder below, which goes through text to
    // preserve order.
    auto fichier = commun::depuis_valeur<Fichier>(valeur);
    if (!fichier) return std::unexpected(afficher(fichier.error()));
    return std::move(*fichier);
}

nlohmann::ordered_json en_json(const Lecture& lecture) { return en_valeur(lecture); }

std::expected<Lecture, std::string> decoder_lecture(const nlohmann::ordered_json& valeur) {
    // Read from its text, so that the data keeps its order.
    auto lecture = commun::lire_json<Lecture>(valeur.dump());
    // Only the message of the reader's error is passed on.
    if (!lecture) return std::unexpected(std::move(lecture.error().message));
    return std::move(*lecture);
}

nlohmann::ordered_json en_json(const EtatOuvert& etat) { return en_valeur(etat); }

nlohmann::ordered_json en_json(const std::vector<EtatOuvert>& etats) { return en_valeur(etats); }

}  // namespace foliens::app
