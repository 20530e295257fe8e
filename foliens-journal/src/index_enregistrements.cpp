/*
 * Converts the server's records between JSON text and C++ values. Each decrire_json overload ties
 * member names to fields and says what an absent member means; reading, checking and writing then
 * go through the shared JSON functions with the record type as the key. Reads and checks pass
 * through two small templates that turn the JSON layer's error into ErreurLectureServeur, so
 * callers deal with one error type. The whole tree is read by the same route as a single record,
 * and the index loader depends on it.
 */
#include <foliens/journal/index_enregistrements.hpp>

#include <foliens/commun/essayer.hpp>
#include <foliens/commun/ids.hpp>
#include <foliens/commun/json.hpp>

namespace foliens::journal {

namespace {

// There are three outcomes: null succeeds with an empty optional, a value accepted by uuid_json
// succeeds with its text, and a rejected one passes its error on. A malformed parent id is
// therefore never mistaken for "no parent".
std::expected<std::optional<std::string>, std::string> uuid_optionnel(nlohmann::json valeur) {
    if (valeur.is_null())
        return std::optional<std::string>{};
    auto lu = ESSAYER(commun::uuid_json(std::move(valeur)));
    return std::optional<std::string>{std::move(lu)};
}

}  // namespace

// The pointer parameter has no name and is never read: it serves to select the overload by type. A
// group's own id must be there, while parent_id may be null or absent, which leaves the group
// without a parent. Paths and file ids may be absent too.
constexpr auto decrire_json(const GroupeServeur*) {
    using namespace commun;
    return enregistrement(
        "GroupeServeur", membre_converti("id", &GroupeServeur::id, &commun::uuid_json, Absent::Erreur),
        membre_converti("parent_id", &GroupeServeur::parent_id, &uuid_optionnel, Absent::Aucun),
        membre("nom", &GroupeServeur::nom, Absent::Erreur),
        membre("position", &GroupeServeur::position, Absent::Defaut),
        membre("rulva_chemin", &GroupeServeur::rulva_chemin, Absent::Defaut),
        membre("rulva_file_id", &GroupeServeur::rulva_file_id, Absent::Defaut));
}

// Unlike a page's section_id, groupe_id goes through uuid_optionnel, so a section may stand
// outside any group.
constexpr auto decrire_json(const SectionServeur*) {
    using namespace commun;
    return enregistrement(
        "SectionServeur", membre_converti("id", &SectionServeur::id, &commun::uuid_json, Absent::Erreur),
        membre_converti("groupe_id", &SectionServeur::groupe_id, &uuid_optionnel, Absent::Aucun),
        membre("nom", &SectionServeur::nom, Absent::Erreur),
        membre("position", &SectionServeur::position, Absent::Defaut),
        membre("rulva_chemin", &SectionServeur::rulva_chemin, Absent::Defaut),
        membre("rulva_file_id", &SectionServeur::rulva_file_id, Absent::Defaut));
}

// Two links with different rules: section_id goes straight to uuid_json and must be present, so a
// page always names its section, while parent_id accepts null for a page without a parent page. A
// change to either converter changes which server answers are accepted.
constexpr auto decrire_json(const PageServeur*) {
    using namespace commun;
    return enregistrement(
        "PageServeur", membre_converti("id", &PageServeur::id, &commun::uuid_json, Absent::Erreur),
        membre_converti("section_id", &PageServeur::section_id, &commun::uuid_json, Absent::Erreur),
        membre_converti("parent_id", &PageServeur::parent_id, &uuid_optionnel, Absent::Aucun),
        membre("titre", &PageServeur::titre, Absent::Erreur),
        membre("position", &PageServeur::position, Absent::Defaut),
        membre("rulva_chemin", &PageServeur::rulva_chemin, Absent::Defaut),
        membre("rulva_file_id", &PageServeur::rulva_file_id, Absent::Defaut),
        membre("rulva_etag", &PageServeur::rulva_etag, Absent::Defaut),
        membre("modifiee_le", &PageServeur::modifiee_le, Absent::Aucun),
        membre("classement", &PageServeur::classement, Absent::Aucun));
}

// An attachment has to name its page, as page_id has no null shortcut. Type and size may be absent
// without failing the read.
constexpr auto decrire_json(const PieceServeur*) {
    using namespace commun;
    return enregistrement(
        "PieceServeur", membre_converti("id", &PieceServeur::id, &commun::uuid_json, Absent::Erreur),
        membre_converti("page_id", &PieceServeur::page_id, &commun::uuid_json, Absent::Erreur),
        membre("nom", &PieceServeur::nom, Absent::Erreur),
        membre("rulva_chemin", &PieceServeur::rulva_chemin, Absent::Defaut),
        membre("rulva_file_id", &PieceServeur::rulva_file_id, Absent::Defaut),
        membre("type", &PieceServeur::type, Absent::Defaut),
        membre("taille", &PieceServeur::taille, Absent::Defaut));
}

// The object kind and id are required, but the time may be missing, in which case the field stays
// empty.
constexpr auto decrire_json(const Trace*) {
    using namespace commun;
    return enregistrement("Trace", membre("objet", &Trace::objet, Absent::Erreur),
                          membre_converti("id", &Trace::id, &commun::uuid_json, Absent::Erreur),
                          membre("le", &Trace::le, Absent::Aucun));
}

// Both members are required: without the id there would be no telling what the deletion is about.
constexpr auto decrire_json(const Supprime*) {
    using namespace commun;
    return enregistrement("Supprime", membre("supprime", &Supprime::supprime, Absent::Erreur),
                          membre_converti("id", &Supprime::id, &commun::uuid_json, Absent::Erreur));
}

// The lists must be present even when empty, so a truncated or foreign document is not taken for
// an empty notebook. Only supprimes may be left out.
constexpr auto decrire_json(const Arbre*) {
    using namespace commun;
    return enregistrement("Arbre", membre("folien", &Arbre::folien, Absent::Erreur),
                          membre("groupes", &Arbre::groupes, Absent::Erreur),
                          membre("sections", &Arbre::sections, Absent::Erreur),
                          membre("pages", &Arbre::pages, Absent::Erreur),
                          membre("pieces", &Arbre::pieces, Absent::Erreur),
                          membre("curseur", &Arbre::curseur, Absent::Erreur),
                          membre("supprimes", &Arbre::supprimes, Absent::Defaut));
}

namespace {

// The record type alone picks the description to apply. The descriptions return auto, so each has
// to be defined before the code that uses it. The value is moved out, which spares a copy of a
// whole tree.
template <class T> std::expected<T, ErreurLectureServeur> lire(std::string_view document) {
    auto lu = commun::lire_json<T>(document);
    if (!lu)
        return std::unexpected(ErreurLectureServeur{afficher(lu.error())});
    return std::move(*lu);
}

// Gives the verdict without handing back a record, for callers that need to know whether a
// document fits but not what it holds.
template <class T> std::expected<void, ErreurLectureServeur> verifier(std::string_view document) {
    auto lu = commun::verifier_json<T>(document);
    if (!lu)
        return std::unexpected(ErreurLectureServeur{afficher(lu.error())});
    return {};
}

}  // namespace

std::expected<FolienServeur, ErreurLectureServeur> lire_folien_serveur(std::string_view d) {
    return lire<FolienServeur>(d);
}
std::expected<GroupeServeur, ErreurLectureServeur> lire_groupe_serveur(std::string_view d) {
    return lire<GroupeServeur>(d);
}
std::expected<SectionServeur, ErreurLectureServeur> lire_section_serveur(std::string_view d) {
    return lire<SectionServeur>(d);
}
std::expected<ListeFoliens, ErreurLectureServeur> lire_liste_foliens(std::string_view d) {
    return lire<ListeFoliens>(d);
}
std::expected<PageServeur, ErreurLectureServeur> lire_page_serveur(std::string_view d) {
    return lire<PageServeur>(d);
}
std::expected<PieceServeur, ErreurLectureServeur> lire_piece_serveur(std::string_view d) {
    return lire<PieceServeur>(d);
}
std::expected<Trace, ErreurLectureServeur> lire_trace(std::string_view d) { return lire<Trace>(d); }
std::expected<Supprime, ErreurLectureServeur> lire_supprime(std::string_view d) {
    return lire<Supprime>(d);
}
std::expected<void, ErreurLectureServeur> verifier_page_serveur(std::string_view d) {
    return verifier<PageServeur>(d);
}
std::expected<void, ErreurLectureServeur> verifier_piece_serveur(std::string_view d) {
    return verifier<PieceServeur>(d);
}
std::expected<void, ErreurLectureServeur> verifier_supprime(std::string_view d) {
    return verifier<Supprime>(d);
}
// charger_index calls this after its own UTF-8 check, and treats an error here like a missing
// index.
std::expected<Arbre, ErreurLectureServeur> lire_arbre_json(std::string_view d) {
    return lire<Arbre>(d);
}

// These overloads write into the caller's string instead of returning one, so several records can
// share a buffer. Member names come from the same descriptions as reading, which keeps the two
// directions in step.
void ecrire(std::string& s, const SyndicatResume& v) { commun::ajouter_json(s, v); }
void ecrire(std::string& s, const FolienServeur& v) { commun::ajouter_json(s, v); }
void ecrire(std::string& s, const GroupeServeur& v) { commun::ajouter_json(s, v); }
void ecrire(std::string& s, const SectionServeur& v) { commun::ajouter_json(s, v); }
void ecrire(std::string& s, const PageServeur& v) { commun::ajouter_json(s, v); }
void ecrire(std::string& s, const PieceServeur& v) { commun::ajouter_json(s, v); }
void ecrire(std::string& s, const Trace& v) { commun::ajouter_json(s, v); }
void ecrire(std::string& s, const Arbre& v) { commun::ajouter_json(s, v); }

}  // namespace foliens::journal
