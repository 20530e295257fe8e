// Shared name and list routines.

#include <foliens/app/routines.hpp>

#include <sys/stat.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace foliens::app {

namespace {

// Holds independent helpers with no shared state: making a text usable as a file name, finding the
// top folders of a set of keys, filtering and writing participants, and comparing a file's
// modification time with a sending time. The character test here serves the name helper, which
// keeps letters and numbers of any script.
bool alphanumerique(UChar32 point) {
    if (u_hasBinaryProperty(point, UCHAR_ALPHABETIC)) return true;
    auto categorie = u_charType(point);
    return categorie == U_DECIMAL_DIGIT_NUMBER || categorie == U_LETTER_NUMBER || categorie == U_OTHER_NUMBER;
}

}  // namespace

std::string nom_sur(std::string_view texte) {
    std::string sortie;
    sortie.reserve(texte.size());
    const auto* octets = reinterpret_cast<const std::uint8_t*>(texte.data());
    const auto longueur = static_cast<std::int32_t>(texte.size());
    std::int32_t position = 0;
    while (position < longueur) {
        const std::int32_t debut = position;
        UChar32 point;
        // Moves position past one character and sets point negative on ill-formed bytes, which
        // then become "_". With the test below, "Été 1/2" gives "Été_1_2".
        U8_NEXT(octets, position, longueur, point);
        if (point >= 0 && (point == '-' || point == '_' || point == '.' || alphanumerique(point)))
            sortie.append(texte.substr(static_cast<std::size_t>(debut), static_cast<std::size_t>(position - debut)));
        else
            sortie += '_';
    }
    // NB: such a name is joined to a folder path; "", "." and ".." would name
    // the folder itself or its parent.
    if (sortie.empty() || sortie == ".") return "_";
    if (sortie == "..") return "__";
    return sortie;
}

std::vector<std::string> foliens_des_cles(
    std::span<const std::string> cles,
    const std::function<std::optional<std::string>(std::string_view cle)>& chemin_par_cle) {
    std::vector<std::string> foliens;
    for (const auto& cle : cles) {
        auto chemin = chemin_par_cle(cle);
        if (!chemin) continue;
        // Keeps what precedes the first slash: "a/b/c" gives "a". Without a slash, find returns
        // npos and the whole path is kept. Repeated folders are not merged, and keys without a
        // path were skipped above.
        foliens.push_back(chemin->substr(0, chemin->find('/')));
    }
    return foliens;
}

nlohmann::ordered_json en_json(const Participant& participant) {
    nlohmann::ordered_json objet = nlohmann::ordered_json::object();
    objet["uid"] = participant.uid;
    objet["nom"] = participant.nom;
    objet["moderateur"] = participant.moderateur;
    return objet;
}

std::vector<Participant> filtrer_participants_utilisateurs(std::span<const nlohmann::json> participants) {
    std::vector<Participant> utilisateurs;
    for (const auto& valeur : participants) {
        if (!valeur.is_object()) continue;
        auto type = valeur.find("actorType");
        // Entries that are not objects, or whose type is missing, not a string or other than
        // "users", are dropped without an error.
        if (type == valeur.end() || !type->is_string() || type->get_ref<const std::string&>() != "users") continue;
        Participant participant;
        // A missing or mistyped id or name does not drop the entry; the field keeps its initial
        // value.
        if (auto id = valeur.find("actorId"); id != valeur.end() && id->is_string()) participant.uid = id->get<std::string>();
        if (auto nom = valeur.find("displayName"); nom != valeur.end() && nom->is_string())
            participant.nom = nom->get<std::string>();
        if (auto role = valeur.find("participantType"); role != valeur.end()) {
            // Negative numbers are ruled out before the unsigned conversion, where they would
            // wrap. Only 1 and 2 set the moderator flag.
            if (role->is_number_unsigned() || (role->is_number_integer() && role->get<std::int64_t>() >= 0)) {
                auto n = role->get<std::uint64_t>();
                participant.moderateur = n == 1 || n == 2;
            }
        }
        utilisateurs.push_back(std::move(participant));
    }
    return utilisateurs;
}

bool change_depuis_envoi(const std::filesystem::path& local, std::uint64_t envoye_ms) {
    struct stat etat{};
    // A file that cannot be examined, for instance one that is gone, counts as unchanged.
    if (::stat(local.c_str(), &etat) != 0) return false;
    std::uint64_t modifie_ms = 0;
    // Times before 1970 count as 0, since the unsigned result cannot hold them. Otherwise 12 s and
    // 345,678,901 ns give 12,345 ms.
    if (etat.st_mtim.tv_sec >= 0)
        modifie_ms = static_cast<std::uint64_t>(etat.st_mtim.tv_sec) * 1000 +
                     static_cast<std::uint64_t>(etat.st_mtim.tv_nsec) / 1'000'000;
    // The comparison is strict: a change within the very millisecond of the sending is not seen.
    return envoye_ms < modifie_ms;
}

}  // namespace foliens::app
