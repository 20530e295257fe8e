// The fake cloud's file tree of one account (WebDAV read by hand).

#include <foliens/essais/faux_rulva_documents.hpp>

#include <cstdio>

#include <foliens/commun/url.hpp>

namespace foliens::essais {

// The account's tree is a flat map keyed by decoded path, with no leading or trailing slash, so a
// folder's children are found by comparing parents rather than by following links. traiter turns a
// request's path into a key, then reads or edits the map according to the method. The public
// methods of DocumentsFaux work on the same map from outside the server. Both sides take the mutex
// first, while nouveau and parents expect their caller to hold it already.
struct DocumentsFaux::Arbre {
    struct Element {
        bool dossier = false;
        std::string contenu;
        std::string etag;
        int file_id = 0;
    };
    mutable std::mutex mutex;
    std::string uid;
    std::string prefixe;  // "/remote.php/dav/files/<uid>"
    std::map<std::string, Element> elements;  // "" is the account's root
    int compteur = 0;
    std::size_t noms_pris = 0;
    bool etags = true;

    // Creates the entry or stamps an existing one again: each call gives a fresh etag, but the
    // file_id is set only once. On a new tree the root gets e1 and id 1, a first file gets e2 and
    // id 2, and overwriting that file gives e3 while its id stays 2. The old contenu is left in
    // place, so callers that write a file assign it themselves.
    Element& nouveau(const std::string& chemin, bool dossier) {
        Element& e = elements[chemin];
        e.dossier = dossier;
        e.etag = "e" + std::to_string(++compteur);
        if (e.file_id == 0) e.file_id = compteur;
        return e;
    }
    // "a/b/c" gives "a/b", and "a" gives "", the root. The root's parent is also "", so a caller
    // that walks or lists the tree must treat the empty path apart.
    static std::string parent(const std::string& chemin) {
        auto barre = chemin.rfind('/');
        return barre == std::string::npos ? std::string() : chemin.substr(0, barre);
    }
    // Climbs from the deepest folder and stops at the root, which the constructor has already
    // created. For "a/b/c.txt" on an empty tree it adds "a/b", then "a".
    void parents(const std::string& chemin) {
        for (std::string p = parent(chemin); !p.empty(); p = parent(p))
            if (!elements.contains(p)) nouveau(p, true);
    }
    // The decoded path below the account, or none outside it.
    std::optional<std::string> chemin_de(std::string_view brut) const {
        // Decoding comes before the comparison and the cut, so the map's keys are plain text: a
        // request for prefixe + "/Mes%20notes/" ends up as "Mes notes".
        std::string decode = commun::decoder_pourcentage(brut);
        if (decode == prefixe || decode == prefixe + "/") return std::string();
        // The added "/" keeps an account whose name merely begins with this uid from matching.
        if (!decode.starts_with(prefixe + "/")) return std::nullopt;
        decode.erase(0, prefixe.size() + 1);
        while (!decode.empty() && decode.back() == '/') decode.pop_back();
        return decode;
    }
    std::string reponse_xml(const std::string& chemin, const Element& e) const {
        // Keys are stored decoded, so the path is encoded again here. A folder's href ends in "/";
        // the root is set apart on the next line because its empty path would give two slashes.
        std::string href = prefixe + "/" + commun::encoder_chemin(chemin) + (e.dossier ? "/" : "");
        if (chemin.empty()) href = prefixe + "/";
        std::string x = "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop>";
        // The quotes are part of the etag's value, written as entities, so a client reads the same
        // text here as in the ETag header of a GET.
        x += "<d:getetag>&quot;" + e.etag + "&quot;</d:getetag>";
        x += e.dossier ? "<d:resourcetype><d:collection/></d:resourcetype>" : "<d:resourcetype/>";
        if (!e.dossier) x += "<d:getcontentlength>" + std::to_string(e.contenu.size()) + "</d:getcontentlength>";
        // The date is the same for each entry, so a change to a file shows in its etag and not
        // here.
        x += "<d:getlastmodified>Sat, 14 Mar 2026 09:05:00 GMT</d:getlastmodified>";
        x += "<oc:fileid>" + std::to_string(e.file_id) + "</oc:fileid>";
        x += "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
        return x;
    }

    // The lock covers the whole request, so a check such as "the name is free" still holds when
    // the entry is written. A path outside the account gets 404 whatever the method.
    ReponseFactice traiter(const RequeteRecue& r) {
        std::lock_guard verrou(mutex);
        auto chemin = chemin_de(r.chemin);
        if (!chemin) return ReponseFactice::texte(404, "");
        auto trouve = elements.find(*chemin);
        if (r.methode == "PROPFIND") {
            if (trouve == elements.end()) return ReponseFactice::texte(404, "");
            std::string x = "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\" xmlns:oc=\"http://owncloud.org/ns\">";
            x += reponse_xml(*chemin, trouve->second);
            // A missing Depth counts as "1", and any value but "0" lists the direct children only,
            // even "infinity". The root is skipped in the loop because it is its own parent.
            if (trouve->second.dossier && r.en_tete("Depth").value_or("1") != "0")
                for (const auto& [c, e] : elements)
                    if (!c.empty() && c != *chemin && parent(c) == *chemin) x += reponse_xml(c, e);
            x += "</d:multistatus>";
            ReponseFactice rep = ReponseFactice::texte(207, x);
            rep.type = "application/xml; charset=utf-8";
            return rep;
        }
        if (r.methode == "GET") {
            if (trouve == elements.end() || trouve->second.dossier) return ReponseFactice::texte(404, "");
            ReponseFactice rep = ReponseFactice::texte(200, trouve->second.contenu);
            rep.type = "application/octet-stream";
            rep.en_tetes.emplace_back("ETag", "\"" + trouve->second.etag + "\"");
            return rep;
        }
        if (r.methode == "PUT") {
            const auto si = r.en_tete("If-Match");
            const bool creation = r.en_tete("If-None-Match") == std::optional<std::string>("*");
            // Folders are not created on the way: a PUT to "a/b.txt" without "a" gets 409.
            if (!elements.contains(parent(*chemin))) return ReponseFactice::texte(409, "");
            // Plays a lost race: the name was free, yet the client gets 412 and finds a file it
            // did not write. With noms_pris at 2, two such creations fail and a third, under
            // another free name, succeeds. Retrying a name already taken falls to the next check
            // and uses up nothing.
            if (creation && noms_pris > 0 && trouve == elements.end()) {
                // Another writer takes the name first.
                --noms_pris;
                nouveau(*chemin, false).contenu = "autre";
                return ReponseFactice::texte(412, "");
            }
            if (creation && trouve != elements.end()) return ReponseFactice::texte(412, "");
            // If-Match must equal the current etag with its quotes, and a file that does not exist
            // fails it too.
            if (si && (trouve == elements.end() || *si != "\"" + trouve->second.etag + "\""))
                return ReponseFactice::texte(412, "");
            const bool existait = trouve != elements.end();
            Element& e = nouveau(*chemin, false);
            e.contenu = r.corps;
            ReponseFactice rep = ReponseFactice::texte(existait ? 204 : 201, "");
            if (etags) {
                rep.en_tetes.emplace_back("OC-ETag", "\"" + e.etag + "\"");
                rep.en_tetes.emplace_back("ETag", "\"" + e.etag + "\"");
                char id[32];
                // The number is padded to eight digits: file_id 7 gives "00000007ocfaux".
                std::snprintf(id, sizeof id, "%08docfaux", e.file_id);
                rep.en_tetes.emplace_back("OC-FileId", id);
            }
            return rep;
        }
        if (r.methode == "MKCOL") {
            if (trouve != elements.end()) return ReponseFactice::texte(405, "");
            if (!elements.contains(parent(*chemin))) return ReponseFactice::texte(409, "");
            nouveau(*chemin, true);
            return ReponseFactice::texte(201, "");
        }
        if (r.methode == "DELETE") {
            if (trouve == elements.end()) return ReponseFactice::texte(404, "");
            // The "/" limits the match to real descendants: deleting "a" removes "a/b" but keeps
            // "ab".
            std::erase_if(elements, [&](const auto& p) { return p.first == *chemin || p.first.starts_with(*chemin + "/"); });
            return ReponseFactice::texte(204, "");
        }
        if (r.methode == "MOVE") {
            auto destination = r.en_tete("Destination");
            if (!destination) return ReponseFactice::texte(400, "");
            // Destination may be a full URL, so whatever precedes the account's prefix is cut off.
            // A destination without the prefix gets 502.
            auto debut = destination->find(prefixe);
            auto cible = debut == std::string::npos ? std::nullopt : chemin_de(destination->substr(debut));
            if (!cible) return ReponseFactice::texte(502, "");
            if (trouve == elements.end()) return ReponseFactice::texte(404, "");
            if (elements.contains(*cible)) return ReponseFactice::texte(412, "");
            // Moved entries wait in a separate map so that the loop cannot meet them again under
            // their new keys. Moving "a" to "b" turns "a/x" into "b" + "/x", and each entry keeps
            // its etag and file_id.
            std::map<std::string, Element> deplaces;
            for (auto it = elements.begin(); it != elements.end();) {
                if (it->first == *chemin || it->first.starts_with(*chemin + "/")) {
                    deplaces[*cible + it->first.substr(chemin->size())] = std::move(it->second);
                    it = elements.erase(it);
                } else {
                    ++it;
                }
            }
            elements.merge(deplaces);
            return ReponseFactice::texte(201, "");
        }
        return ReponseFactice::texte(405, "");
    }
};

// Each handler holds its own shared_ptr to the tree, so the routes stay valid even if this object
// is destroyed before the server.
DocumentsFaux::DocumentsFaux(FauxRulva& rulva, std::string uid) : arbre_(std::make_shared<Arbre>()) {
    arbre_->uid = uid;
    arbre_->prefixe = "/remote.php/dav/files/" + commun::encoder_chemin(uid);
    // The root must exist from the start, since PUT and MKCOL at the top level look for it as
    // their parent.
    arbre_->nouveau("", true);
    for (const char* methode : {"PROPFIND", "GET", "PUT", "MKCOL", "DELETE", "MOVE"})
        rulva.gerer(methode, "/remote.php/dav/files/*",
                    [arbre = arbre_](const RequeteRecue& r) { return arbre->traiter(r); });
}

// Unlike a PUT, this creates missing folders and checks no precondition. The new etag makes it
// look to a client like a change made elsewhere.
void DocumentsFaux::poser(const std::string& chemin, std::string contenu) {
    std::lock_guard verrou(arbre_->mutex);
    arbre_->parents(chemin);
    arbre_->nouveau(chemin, false).contenu = std::move(contenu);
}

void DocumentsFaux::poser_dossier(const std::string& chemin) {
    std::lock_guard verrou(arbre_->mutex);
    arbre_->parents(chemin);
    arbre_->nouveau(chemin, true);
}

// A folder gives no value, just like a missing path, while an empty file gives an empty string.
std::optional<std::string> DocumentsFaux::contenu(const std::string& chemin) const {
    std::lock_guard verrou(arbre_->mutex);
    auto it = arbre_->elements.find(chemin);
    if (it == arbre_->elements.end() || it->second.dossier) return std::nullopt;
    return it->second.contenu;
}

// Returned without the quotes that the HTTP headers carry; empty when the path does not exist.
std::string DocumentsFaux::etag(const std::string& chemin) const {
    std::lock_guard verrou(arbre_->mutex);
    auto it = arbre_->elements.find(chemin);
    return it == arbre_->elements.end() ? std::string() : it->second.etag;
}

// Replaces the number still pending rather than adding to it, so 0 cancels the remaining
// conflicts.
void DocumentsFaux::prendre_les_noms(std::size_t fois) {
    std::lock_guard verrou(arbre_->mutex);
    arbre_->noms_pris = fois;
}

// When off, a successful PUT omits OC-FileId as well as both etag headers; GET and PROPFIND still
// give the etag.
void DocumentsFaux::etag_dans_les_reponses(bool oui) {
    std::lock_guard verrou(arbre_->mutex);
    arbre_->etags = oui;
}

}  // namespace foliens::essais
