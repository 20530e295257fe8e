/*
 * Describes the request bodies for creating folien records, writes them as a JSON value or as
 * text, and reads the server's list of foliens. Each body has one description, which serves both
 * corps_json and corps_texte, so the two forms share their member names. Reading goes the other
 * way: lire_foliens sends the request, converts the JSON answer to a typed list and hands back its
 * content, passing on the first error met.
 */
#include "foliens/api/foliens.hpp"

#include "outils.hpp"

#include <foliens/commun/essayer.hpp>
#include <foliens/commun/texte.hpp>

namespace foliens::api {

using nlohmann::json;

// The request bodies, their members listed in ascending name order: the
// order the server receives them in, written straight from the record.
constexpr auto decrire_json(const CorpsFolien*) {
    using namespace commun;
    // A new member goes at its alphabetical place here, since the text form follows this list
    // rather than sorting it.
    return enregistrement("CorpsFolien", membre("nom", &CorpsFolien::nom, Absent::Erreur),
                          membre("rulva_chemin", &CorpsFolien::rulva_chemin, Absent::Erreur));
}
constexpr auto decrire_json(const CorpsGroupe*) {
    using namespace commun;
    return enregistrement("CorpsGroupe", membre("folien_id", &CorpsGroupe::folien_id, Absent::Erreur),
                          membre("nom", &CorpsGroupe::nom, Absent::Erreur),
                          membre("parent_id", &CorpsGroupe::parent_id, Absent::Aucun),
                          membre("position", &CorpsGroupe::position, Absent::Erreur),
                          membre("rulva_chemin", &CorpsGroupe::rulva_chemin, Absent::Erreur));
}
constexpr auto decrire_json(const CorpsSection*) {
    using namespace commun;
    return enregistrement("CorpsSection", membre("folien_id", &CorpsSection::folien_id, Absent::Erreur),
                          membre("groupe_id", &CorpsSection::groupe_id, Absent::Aucun),
                          membre("nom", &CorpsSection::nom, Absent::Erreur),
                          membre("position", &CorpsSection::position, Absent::Erreur),
                          membre("rulva_chemin", &CorpsSection::rulva_chemin, Absent::Erreur));
}
constexpr auto decrire_json(const CorpsPage*) {
    using namespace commun;
    // The order is by name, not by importance: rulva_chemin comes before section_id, and titre
    // closes the list.
    return enregistrement("CorpsPage", membre("parent_id", &CorpsPage::parent_id, Absent::Aucun),
                          membre("position", &CorpsPage::position, Absent::Erreur),
                          membre("rulva_chemin", &CorpsPage::rulva_chemin, Absent::Erreur),
                          membre("section_id", &CorpsPage::section_id, Absent::Erreur),
                          membre("titre", &CorpsPage::titre, Absent::Erreur));
}
constexpr auto decrire_json(const CorpsPiece*) {
    using namespace commun;
    return enregistrement("CorpsPiece", membre("nom", &CorpsPiece::nom, Absent::Erreur),
                          membre("page_id", &CorpsPiece::page_id, Absent::Erreur),
                          membre("rulva_chemin", &CorpsPiece::rulva_chemin, Absent::Erreur));
}

// The json type keeps object members sorted by name, which gives the same order as the
// descriptions above. That is why texte_de can switch to this form without changing the member
// order.
json corps_json(const CorpsFolien& c) { return commun::vers_valeur(c); }
json corps_json(const CorpsGroupe& c) { return commun::vers_valeur(c); }
json corps_json(const CorpsSection& c) { return commun::vers_valeur(c); }
json corps_json(const CorpsPage& c) { return commun::vers_valeur(c); }
json corps_json(const CorpsPiece& c) { return commun::vers_valeur(c); }

namespace {

// The record written as it is; a text that is not UTF-8 does not read back
// into a held value, whose null is then what goes out.
template <class Corps> std::string texte_de(const Corps& c) {
    // A body is a few hundred bytes: one buffer from the start instead of a
    // few growths.
    std::string texte;
    // 256 is a starting capacity, not a limit: a longer body still makes the string grow.
    texte.reserve(256);
    commun::ajouter_json(texte, c);
    // The check runs once over the finished text rather than on each member, so the slower path
    // through a json value is taken only when some byte is invalid.
    if (!commun::est_utf8_valide(texte)) return commun::ecrire_valeur_json(corps_json(c));
    return texte;
}

}  // namespace

std::string corps_texte(const CorpsFolien& c) { return texte_de(c); }
std::string corps_texte(const CorpsGroupe& c) { return texte_de(c); }
std::string corps_texte(const CorpsSection& c) { return texte_de(c); }
std::string corps_texte(const CorpsPage& c) { return texte_de(c); }
std::string corps_texte(const CorpsPiece& c) { return texte_de(c); }

nlohmann::ordered_json ecrire_folien_serveur(const FolienServeur& f) {
    // Going through text keeps the members in the order in which they were written; a plain json
    // value would sort them by name.
    return nlohmann::ordered_json::parse(commun::ecrire_json(f));
}

Resultat<std::vector<FolienServeur>> lire_foliens(const ClientApi& client) {
    // A GET without a body, hence the nullopt. A failed request returns here, before any attempt
    // to read a list.
    json v = ESSAYER(requete_ostrel(client, "GET", "foliens", std::nullopt));
    auto liste = ESSAYER(outils::lire_reponse<ListeFoliens>(v));
    // Moves the vector out of the local record; naming the member alone would copy the list.
    return std::move(liste.foliens);
}

}  // namespace foliens::api
