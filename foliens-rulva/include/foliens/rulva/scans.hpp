#pragma once

// The two views a synchronisation pass plans from, and the replay of the
// moves the application made locally: the local walk (links left out, never
// followed or read), the cloud listing that walks down only into folders whose
// tag changed, the creation of missing cloud parents, and the move replay.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <foliens/rulva/etat.hpp>
#include <foliens/rulva/plan.hpp>

namespace foliens::rulva {

/// The local map; an absent or unreadable folder gives an empty map. The
/// links it leaves out go to `liens` when given (their NFC paths), so that the
/// plan leaves those paths alone too. With both `liens` and `erreurs`, a
/// folder that may not be read is left out the same way and named in
/// `erreurs` ("path : text"); without them, it fails the walk.
[[nodiscard]] ResultatRulva<Locaux> lister_local(const std::filesystem::path& dossier, Liens* liens = nullptr,
                                                 std::vector<std::string>* erreurs = nullptr);

/// The cloud folder's own tag and its entries.
struct ListeDistante {
    std::string etag;
    Distants entrees;
    /// Paths the server holds twice, under two spellings that normalise alike
    /// (NFC and NFD): the entry spelled in NFC (else the first listed) is the
    /// one synchronised, the other is left alone on the server.
    std::vector<std::string> jumeaux;
};
/// None when the cloud folder does not exist. The root-tag and folder-tag
/// shortcuts serve only where the server's folder tags are recursive (the
/// cloud's own properties came with the listing); elsewhere every folder is
/// listed. Hidden and ignored names stay out, with everything below them.
[[nodiscard]] ResultatRulva<std::optional<ListeDistante>> lister_distant(const ContexteSynchro& contexte,
                                                                         const Etat& etat);

/// The path to request for `chemin`: the server's spelling of its nearest
/// listed self-or-ancestor, followed by the rest as given.
[[nodiscard]] std::string orthographe_distante(const Distants& distants, std::string_view chemin);
/// The same on the local side: the spelling on disk of the nearest scanned
/// self-or-ancestor, so that what is written below a decomposed folder name
/// lands in that folder, not in a composed twin.
[[nodiscard]] std::string orthographe_locale(const Locaux& locaux, std::string_view chemin);

/// Creates the missing cloud parents of `chemin`, outermost first; answers how many.
[[nodiscard]] ResultatRulva<std::uint64_t> assurer_parents(const ClientWebdav& client, std::string_view chemin,
                                                           Etat& etat, const Distants& distants,
                                                           std::set<std::string>& connus);

/// Replays the recorded moves as cloud moves; answers every move read.
[[nodiscard]] ResultatRulva<std::vector<Deplacement>> rejouer_deplacements(const ContexteSynchro& contexte,
                                                                           Etat& etat, Distants& distants,
                                                                           const Locaux& locaux, Bilan& bilan);

}  // namespace foliens::rulva
