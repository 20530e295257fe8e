#pragma once

// An in-memory WebDAV file tree served by the fake cloud, for one account
// under "/remote.php/dav/files/<uid>": PROPFIND (Depth 1), GET, PUT with
// If-Match / If-None-Match, MKCOL, DELETE with If-Match, MOVE without
// overwrite. A change gives the entry a new tag and every folder above it
// too (recursive folder tags), so an unchanged cloud costs one listing.
// Tests change the tree directly, as another device would.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <foliens/essais/faux_rulva.hpp>

namespace foliens::essais {

class DavMemoire {
public:
    /// Serves the tree on `nuage` for `uid` (the fake must outlive nothing: the
    /// tree is shared with its handlers).
    DavMemoire(FauxRulva& nuage, std::string uid);

    struct Noeud {
        bool dossier = false;
        std::string contenu;
        std::string etag;
        std::uint64_t file_id = 0;
    };

    /// Paths are decoded, relative to the account, without outer "/".
    void ecrire(const std::string& chemin, std::string contenu);  ///< parents created
    void creer_dossier(const std::string& chemin);
    void effacer(const std::string& chemin);  ///< with everything below
    [[nodiscard]] std::optional<Noeud> lire(const std::string& chemin) const;
    /// Every path below `dossier` ("" for all), in byte order.
    [[nodiscard]] std::map<std::string, Noeud> arbre(const std::string& dossier = "") const;
    /// PUT answers no tag (as some servers do).
    void sans_etag_sur_put(bool oui);
    /// As nginx: listings give each entry's size and last-modified but no
    /// tag, GET answers one, PUT none.
    void sans_etag_en_liste(bool oui);
    /// As Apache: each listed entry also carries a 404 block naming the
    /// properties it lacks, empty (`<oc:fileid/>`, `<d:getetag/>`…), after its
    /// 200 block.
    void blocs_404(bool oui);

    struct Interne;

private:
    std::shared_ptr<Interne> interne_;
};

}  // namespace foliens::essais
