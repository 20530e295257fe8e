/*
 * Turns a refused HTTP answer into an ErreurApi, and that error into text. corps_ou_erreur takes a
 * whole exchange: it decodes the body, lets a 2xx status through and hands the rest to
 * classer_erreur_http, which tries the JSON error envelope first and falls back on the status and
 * the raw text. The resulting genre, status and code then decide what afficher and
 * diagnostic_erreur_api write and whether erreur_passagere counts the failure as temporary. No
 * state is kept between calls.
 */
#include "foliens/api/erreurs.hpp"

#include <foliens/commun/essayer.hpp>
#include <foliens/commun/caracteres.hpp>
#include <foliens/commun/json.hpp>
#include <foliens/commun/texte.hpp>

#include "outils.hpp"

#include <algorithm>

namespace foliens::api {

std::string afficher(const ErreurApi& e) {
    switch (e.genre) {
        case GenreErreurApi::NonConnecte: return "Connexion à QuorvaneWeb requise.";
        // With the text "Refus", status 403 and code "X" this gives "Refus (X, 403)"; with an
        // empty code, "Refus (403)".
        case GenreErreurApi::Serveur:
            // A refusal without a code keeps its status alone: no empty part.
            return e.texte + " (" + (e.code.empty() ? "" : e.code + ", ") + std::to_string(e.statut) + ")";
        case GenreErreurApi::Reseau: return "QuorvaneWeb injoignable : " + e.texte;
        case GenreErreurApi::Reponse: return "réponse inattendue de QuorvaneWeb : " + e.texte;
        case GenreErreurApi::Connexion: return "connexion : " + e.texte;
        case GenreErreurApi::Coffre: return "coffre du système : " + e.texte;
        case GenreErreurApi::AppareilRevoque:
            return "Cet appareil a été retiré de votre compte QuorvaneWeb.";
        case GenreErreurApi::AppPerimee:
            return "Cette version de l'app n'est plus acceptée par QuorvaneWeb : mettez-la à jour.";
        case GenreErreurApi::ModifieAilleurs: return e.texte + " (MODIFIE_AILLEURS, 409)";
    }
    // Reached only by a genre outside the cases above. Having no default lets a compiler that
    // checks enum switches point out a genre added later.
    return e.texte;
}

std::string diagnostic_erreur_api(const ErreurApi& e) {
    // Texts are written as JSON strings, so a quote or a line break inside one cannot be mistaken
    // for the layout around it.
    auto cite = [](const std::string& t) { return outils::ecrire_json(t); };
    switch (e.genre) {
        case GenreErreurApi::NonConnecte: return "NonConnecte";
        case GenreErreurApi::Serveur:
            return "Serveur { statut: " + std::to_string(e.statut) + ", code: " + cite(e.code) +
                   ", message: " + cite(e.texte) + " }";
        case GenreErreurApi::Reseau: return "Reseau(" + cite(e.texte) + ")";
        case GenreErreurApi::Reponse: return "Reponse(" + cite(e.texte) + ")";
        case GenreErreurApi::Connexion: return "Connexion(" + cite(e.texte) + ")";
        case GenreErreurApi::Coffre: return "Coffre(" + cite(e.texte) + ")";
        case GenreErreurApi::AppareilRevoque: return "AppareilRevoque";
        case GenreErreurApi::AppPerimee: return "AppPerimee";
        case GenreErreurApi::ModifieAilleurs:
            // An absent revision prints a bare None, while a revision whose text is "None" keeps
            // its quotes, so the two stay distinct.
            return "ModifieAilleurs { message: " + cite(e.texte) +
                   ", courant: " + outils::ecrire_json(e.courant) +
                   ", revision: " + (e.revision ? cite(*e.revision) : std::string("None")) + " }";
    }
    return {};
}

// The envelope {"error": {...}} and its body, objects or arrays in order; a
// null optional member counts as absent.
struct EnveloppeErreur {
    CorpsErreur error;
};

constexpr auto decrire_json(const CorpsErreur*) {
    using namespace commun;
    // Only the message is required: an envelope without one fails to read, and classer_erreur_http
    // then treats the body as raw text.
    return enregistrement("CorpsErreur", membre("message", &CorpsErreur::message, Absent::Erreur),
                          membre("code", &CorpsErreur::code, Absent::Defaut),
                          membre("courant", &CorpsErreur::courant, Absent::Defaut),
                          membre("revision", &CorpsErreur::revision, Absent::Defaut));
}

constexpr auto decrire_json(const EnveloppeErreur*) {
    using namespace commun;
    return enregistrement("EnveloppeErreur", membre("error", &EnveloppeErreur::error, Absent::Erreur));
}

std::expected<CorpsErreur, std::string> lire_enveloppe_erreur(std::string_view corps) {
    // Read strictly first: a name given twice leaves the answer unclassified.
    auto valeur = ESSAYER(outils::lire_json(corps));
    auto enveloppe = commun::depuis_valeur<EnveloppeErreur>(valeur);
    if (!enveloppe) return std::unexpected(afficher(enveloppe.error()));
    // The member is moved explicitly because returning it by name would copy its strings and JSON
    // values.
    return std::move(enveloppe->error);
}

namespace {

std::string texte_refuse(std::uint16_t statut) {
    return "Le serveur a refusé la demande (erreur " + std::to_string(statut) + "). Réessayer.";
}
constexpr const char* texte_ne_repond_pas = "Le serveur ne répond pas pour l'instant. Réessayer.";

bool ressemble_html(std::string_view texte) {
    std::size_t n = std::min<std::size_t>(200, texte.size());
    // A cut inside a character takes the whole text.
    if (n < texte.size() && (static_cast<unsigned char>(texte[n]) & 0xC0) == 0x80) n = texte.size();
    const std::string debut = commun::minuscules_ascii(texte.substr(0, n));
    return debut.find("<html") != std::string::npos;
}

}  // namespace

ErreurApi classer_erreur_http(std::uint16_t statut, std::string_view corps) {
    if (auto enveloppe = lire_enveloppe_erreur(corps)) {
        // Both the status and the code must match: a 409 with another code stays an ordinary
        // Serveur error. The revision may come as a string, kept as it is, or as another JSON
        // value, kept as its JSON text, so the number 12 becomes "12". A missing courant becomes
        // JSON null.
        if (statut == 409 && enveloppe->code && *enveloppe->code == "MODIFIE_AILLEURS") {
            std::optional<std::string> revision;
            if (enveloppe->revision)
                revision = enveloppe->revision->is_string()
                               ? enveloppe->revision->get<std::string>()
                               : outils::ecrire_json(*enveloppe->revision);
            return ErreurApi::modifie_ailleurs(enveloppe->message,
                                               enveloppe->courant.value_or(nullptr), revision);
        }
        return ErreurApi::serveur(statut, enveloppe->code.value_or(""), enveloppe->message);
    }
    // Applies only when no envelope could be read; a 502 with a valid envelope has already
    // returned with the envelope's own code and message.
    bool amont = statut >= 502 && statut <= 504;
    std::string code = amont ? "AMONT_INDISPONIBLE" : "";
    std::string_view texte = commun::rogner_debut(corps);
    std::string message;
    // Markup never reaches the message. A body opening with "<" gives a fixed sentence chosen by
    // the status alone: 404 gives the refusal, 500 the "ne répond pas" one.
    if (texte.starts_with("<")) {
        message = statut <= 499 ? texte_refuse(statut) : texte_ne_repond_pas;
    } else {
        bool html = !texte.empty() && ressemble_html(texte);
        // Statuses 502 to 504 drop even a plain text body. Otherwise plain text is kept up to 200
        // characters: a 500 with "panne" gives "panne", a 500 with an empty body gives the refusal
        // sentence with its number.
        if (amont || (statut >= 500 && html))
            message = texte_ne_repond_pas;
        else if (!texte.empty() && !html)
            message = commun::premiers_caracteres(texte, 200);
        else
            message = texte_refuse(statut);
    }
    return ErreurApi::serveur(statut, std::move(code), std::move(message));
}

bool erreur_passagere(const ErreurApi& e) {
    if (e.genre == GenreErreurApi::Reseau) return true;
    if (e.genre != GenreErreurApi::Serveur) return false;
    // The three codes count as temporary whatever their status, so a 4xx answer carrying one of
    // them does too. A ModifieAilleurs error has already been ruled out by its genre.
    return e.statut >= 500 || e.code == "PARENT_INCONNU" || e.code == "TOUJOURS_PRESENT" ||
           e.code == "PAS_ENCORE_SYNCHRONISE";
}

Resultat<std::string> corps_ou_erreur(std::uint16_t statut, std::string_view octets) {
    // Decoding comes before the status test, so the returned body and the text given to the
    // classifier both went through it. Redirects are not followed by the HTTP exchange, so a 302
    // lands in the error branch like a 404.
    std::string corps = commun::decoder_utf8_avec_pertes(octets);
    if (statut < 200 || statut > 299) return std::unexpected(classer_erreur_http(statut, corps));
    return corps;
}

}  // namespace foliens::api
