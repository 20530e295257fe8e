#pragma once

// The journal send pass: the due entries of a private copy of the journal become
// requests on the union server's notebook endpoints, one at a time; replies are
// folded into the notebook indexes, and each entry is removed, postponed or
// blocked by its outcome. Missing containers (notebook, section, parent group)
// are placed in front of the entry that needs them and sent first.
//
// The pass reaches the server through `ClientEnvoi`, the small part of the
// union-server client it needs; the application hands it an adapter of the
// real client.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include <foliens/api/erreurs.hpp>

#include <foliens/journal/index.hpp>
#include <foliens/journal/journal.hpp>

namespace foliens::journal {

// A failure of the union-server client, as the pass tells them apart.
struct ErreurDistante {
    using Genre = api::GenreErreurApi;
    Genre genre = Genre::Reponse;
    std::uint16_t statut = 0;  // Serveur
    std::string code;          // Serveur: the server's code ("" when none)
    std::string texte;         // the display text, stored as an entry's error
};

// The part of the union-server client that the pass and the index refresh use.
class ClientEnvoi {
public:
    virtual ~ClientEnvoi() = default;
    // Whether tokens are held (no request).
    [[nodiscard]] virtual bool est_connecte() = 0;
    // An authenticated request on "api/v1/ostrel/" + `chemin` under the client's
    // token, header, 401 and 426 rules, without retry: the body text of a 2xx
    // reply, or the error (a status outside 2xx already classified). `corps`:
    // the JSON text of the body, sent as it is with "Content-Type:
    // application/json"; none, no body.
    [[nodiscard]] virtual std::expected<std::string, ErreurDistante>
    requete_ostrel(std::string_view methode, std::string_view chemin,
                   std::optional<std::string> corps) = 0;
    // The error of a 2xx body that does not decode: `Reponse` with the decoder's
    // message, " : " and the body's first 200 characters.
    [[nodiscard]] virtual ErreurDistante reponse_illisible(std::string_view message,
                                                           std::string_view corps) = 0;
};

// Transient: the network, a status of 500 and above, or one of the codes
// PARENT_INCONNU, TOUJOURS_PRESENT and PAS_ENCORE_SYNCHRONISE.
[[nodiscard]] bool erreur_passagere(const ErreurDistante& erreur);

// What the driver learned of the server in the same run.
struct VueServeur {
    std::set<std::string> foliens_lus;                   // NFC names of the refreshed notebooks
    std::optional<std::set<std::string>> foliens_connus;  // absent: the list was not read
};

struct BilanEnvoi {
    std::uint64_t envoyees = 0;
    std::uint64_t reportees = 0;
    std::uint64_t bloquees = 0;
    std::uint64_t retirees = 0;
    bool operator==(const BilanEnvoi&) const = default;
};

// How a pass ended early: the sign-in is missing, or the server refuses the
// whole device or application (revoked device, outdated application). The
// entry that met it is left as it was; later passes try again.
struct ArretEnvoi {
    ErreurDistante erreur;
    BilanEnvoi bilan;  // what the pass did before it stopped
};

// How many times the pass took each key.
using TableDesPrises = std::unordered_map<std::string, std::uint32_t>;

// The next key to take: the first due key whose take count is absent or below 8.
[[nodiscard]] std::optional<std::string> prochaine_cle(const std::vector<std::string>& dues,
                                                       const TableDesPrises& prises);

[[nodiscard]] std::expected<BilanEnvoi, ArretEnvoi>
envoyer_intentions(Journal& journal, ClientEnvoi& client, const std::filesystem::path& racine,
                   std::string_view racine_distante, const VueServeur& vue);

// The snapshot to merge a pass's outcome with: an entry that the pass left
// exactly as it found it no longer matches its live entry by stamp, so the live
// state stays as it is (a release asked for while the pass ran, for one, which
// changes no stamp), and the entry is still known to the merge, which therefore
// never brings it back into a journal that dropped it meanwhile.
[[nodiscard]] std::vector<Entree> avant_pour_fusion(const std::vector<Entree>& avant,
                                                    const std::vector<Entree>& apres);

// The refresh of one notebook's index: none when the server lists no notebook at
// its cloud path; else whether the folder paths known to the server changed
// (true without a previous index). Fails with the error's display text, or the
// file-system text of a failed write.
[[nodiscard]] std::expected<std::optional<bool>, std::string>
lire_arbre(ClientEnvoi& client, const std::filesystem::path& racine,
           std::string_view racine_distante, std::string_view folien,
           const std::vector<FolienServeur>& foliens);

// The normalised cloud paths of the listed notebooks that begin with `prefixe`,
// the prefix removed.
[[nodiscard]] std::set<std::string> chemins_sous_prefixe(const std::vector<FolienServeur>& foliens,
                                                         std::string_view prefixe);

// The remote root normalised, followed by "/".
[[nodiscard]] std::string prefixe_distant(std::string_view racine_distante);

}  // namespace foliens::journal
