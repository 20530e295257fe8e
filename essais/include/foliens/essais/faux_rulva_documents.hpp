#pragma once

// A file tree of one account served by the fake cloud under
// "/remote.php/dav/files/<uid>/": PROPFIND (Depth 0 and 1), GET, PUT with
// If-Match / If-None-Match, MOVE without overwrite, DELETE and MKCOL. It shows
// what Apache cannot: OC-ETag and OC-FileId on PUT answers, and a name taken
// by someone else between a listing and a create-only PUT. Statuses such as
// 423, 429 or 503 are scripted on the FauxRulva itself.

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <foliens/essais/faux_rulva.hpp>

namespace foliens::essais {

class DocumentsFaux {
public:
    explicit DocumentsFaux(FauxRulva& rulva, std::string uid = "ana");

    /// A file (its parents created), with a new etag.
    void poser(const std::string& chemin, std::string contenu);
    void poser_dossier(const std::string& chemin);
    [[nodiscard]] std::optional<std::string> contenu(const std::string& chemin) const;
    /// The file's current etag without quotes ("" when absent).
    [[nodiscard]] std::string etag(const std::string& chemin) const;
    /// The next `fois` create-only PUTs find their name just taken by another writer.
    void prendre_les_noms(std::size_t fois);
    /// Whether PUT answers carry OC-ETag, ETag and OC-FileId (default true).
    void etag_dans_les_reponses(bool oui);

    struct Arbre;

private:
    std::shared_ptr<Arbre> arbre_;
};

}  // namespace foliens::essais
