// The in-memory WebDAV tree of the fake cloud.

#include <foliens/essais/dav_memoire.hpp>

#include <cstdio>

#include <foliens/commun/url.hpp>

namespace foliens::essais {

namespace {

// "a/b/c" gives "a/b", and "a" gives "". The top folder is its own parent, so a loop that climbs
// with this must stop on the empty string.
std::string parent_de(const std::string& chemin) {
    const auto barre = chemin.rfind('/');
    return barre == std::string::npos ? std::string() : chemin.substr(0, barre);
}

// Built character by character, so the "&" of an entity just written is not escaped again. Quotes
// pass unchanged: the result serves as element text, not as an attribute value.
std::string echapper_xml(const std::string& texte) {
    std::string sortie;
    for (char c : texte) {
        if (c == '&') sortie += "&amp;";
        else if (c == '<') sortie += "&lt;";
        else if (c == '>') sortie += "&gt;";
        else sortie += c;
    }
    return sortie;
}

}  // namespace

// The state behind both the HTTP handlers and the direct calls of the tests. Keys are decoded
// paths without a slash at either end. The helpers take no lock: servir and the public methods
// hold it, and since the mutex is not recursive a helper that locked would hang. The prefix is
// read without the lock because it is set before the handlers are registered.
struct DavMemoire::Interne {
    std::string prefixe;  // "/remote.php/dav/files/<uid>"
    mutable std::mutex verrou;
    std::map<std::string, Noeud> noeuds;  // "" is the account's top folder
    // One counter feeds both tags and file ids, so a number is not given twice. The first one
    // handed out is 101; the top folder gets its "t1" and 1 directly.
    std::uint64_t compteur = 100;
    bool etag_sur_put = true;
    bool etag_en_liste = true;
    bool avec_blocs_404 = false;

    std::string nouvel_etag() { return "t" + std::to_string(++compteur); }
    // A last-modified that moves with each new tag ("t123": 123 s past an hour).
    static std::string date_de(const std::string& etag) {
        // The number after the "t" is read as seconds of the day: "t3725" gives 01:02:05. It wraps
        // after 86400, and a tag with no digits counts as 0.
        const unsigned long n = std::stoul(etag.size() > 1 ? etag.substr(1) : "0");
        char texte[64];
        std::snprintf(texte, sizeof texte, "Wed, 16 Dec 2026 %02lu:%02lu:%02lu GMT", (n / 3600) % 24, (n / 60) % 60,
                      n % 60);
        return texte;
    }

    // A new tag for the entry and every folder above it.
    void toucher(const std::string& chemin) {
        // For "a/b" this renews "a/b", "a" and then "", each with a different tag. The test for
        // the empty path comes after the renewal so that the top folder is included. Paths with no
        // entry are skipped, not created.
        for (std::string p = chemin;; p = parent_de(p)) {
            if (auto n = noeuds.find(p); n != noeuds.end()) n->second.etag = nouvel_etag();
            if (p.empty()) break;
        }
    }
    // Adds the missing folders above the path, not the path itself. Folders already there keep
    // their tags, so callers run toucher afterwards to show the change up to the top.
    void creer_parents(const std::string& chemin) {
        for (std::string p = parent_de(chemin); !p.empty(); p = parent_de(p))
            if (!noeuds.contains(p)) noeuds[p] = Noeud{true, "", nouvel_etag(), ++compteur};
    }
    void effacer(const std::string& chemin) {
        noeuds.erase(chemin);
        // The slash keeps the sweep to real descendants: removing "a" takes "a/b" but leaves "ab".
        // These keys are contiguous in the sorted map, so the loop ends at the first one without
        // the prefix.
        const std::string prefixe_enfants = chemin + "/";
        for (auto it = noeuds.lower_bound(prefixe_enfants); it != noeuds.end() && it->first.starts_with(prefixe_enfants);)
            it = noeuds.erase(it);
        toucher(parent_de(chemin));
    }

    // The decoded path relative to the account, or none outside it.
    std::optional<std::string> relatif(const std::string& brut) const {
        std::string chemin = commun::decoder_pourcentage(brut);
        if (auto schema = chemin.find("://"); schema != std::string::npos) {
            auto barre = chemin.find('/', schema + 3);
            chemin = barre == std::string::npos ? "/" : chemin.substr(barre);
        }
        if (!chemin.starts_with(prefixe)) return std::nullopt;
        chemin = chemin.substr(prefixe.size());
        while (!chemin.empty() && chemin.front() == '/') chemin.erase(chemin.begin());
        while (!chemin.empty() && chemin.back() == '/') chemin.pop_back();
        return chemin;
    }

    // If-Match decides alone when it is present: it fails on a missing entry, accepts "*" for an
    // existing one, and otherwise wants exactly the current tag in quotes. If-None-Match counts
    // only as "*", meaning the entry must not exist yet. With neither header the request goes
    // through.
    static bool condition_tenue(const RequeteRecue& r, const Noeud* n) {
        if (auto si = r.en_tete("If-Match")) {
            if (!n) return false;
            return *si == "*" || *si == "\"" + n->etag + "\"";
        }
        if (auto sinon = r.en_tete("If-None-Match"); sinon && *sinon == "*") return n == nullptr;
        return true;
    }

    std::string reponse_xml(const std::string& chemin, const Noeud& n) const {
        std::string href = prefixe + "/" + commun::encoder_chemin(chemin);
        if (n.dossier && !chemin.empty()) href += "/";
        if (chemin.empty()) href = prefixe + "/";
        std::string x = "<d:response><d:href>" + echapper_xml(href) + "</d:href><d:propstat><d:prop>";
        // A listing carries the tag or a date made from it, not both, so a client denied tags can
        // still notice a change by the date.
        if (etag_en_liste) x += "<d:getetag>\"" + n.etag + "\"</d:getetag>";
        else x += "<d:getlastmodified>" + date_de(n.etag) + "</d:getlastmodified>";
        x += n.dossier ? "<d:resourcetype><d:collection/></d:resourcetype>"
                       : "<d:resourcetype/><d:getcontentlength>" + std::to_string(n.contenu.size()) +
                             "</d:getcontentlength>";
        x += "<oc:fileid>" + std::to_string(n.file_id) + "</oc:fileid>";
        x += "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat>";
        // This second block has values that contradict the first: an empty length and a folder
        // type, under status 404. A client that ignores the block's status would take a file for a
        // folder.
        if (avec_blocs_404)
            x += "<d:propstat><d:prop><d:getetag/><oc:fileid/><oc:size/><d:getcontentlength>0</d:getcontentlength>"
                 "<d:getlastmodified/><d:resourcetype><d:collection/></d:resourcetype></d:prop>"
                 "<d:status>HTTP/1.1 404 Not Found</d:status></d:propstat>";
        return x + "</d:response>";
    }

    // Answers one request under the lock from lookup to reply, so requests and direct calls see
    // whole changes. The pointer to the entry stays usable while others are inserted, as map nodes
    // do not move, but not once the entry is erased.
    ReponseFactice servir(const RequeteRecue& r) {
        auto chemin = relatif(r.chemin);
        if (!chemin) return ReponseFactice::texte(404, "");
        std::lock_guard garde(verrou);
        auto it = noeuds.find(*chemin);
        Noeud* n = it == noeuds.end() ? nullptr : &it->second;
        if (r.methode == "PROPFIND") {
            if (!n) return ReponseFactice::texte(404, "");
            std::string corps = "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\" xmlns:oc=\"http://owncloud.org/ns\">";
            // The entry asked for comes first, then those below it. The Depth header is not read:
            // a folder is answered as for depth 1.
            corps += reponse_xml(*chemin, *n);
            if (n->dossier) {
                const std::string p = chemin->empty() ? "" : *chemin + "/";
                for (auto e = noeuds.upper_bound(*chemin); e != noeuds.end(); ++e) {
                    if (!e->first.starts_with(p)) break;
                    // A slash beyond the prefix marks a deeper level: when listing "a", "a/b" is
                    // reported and "a/b/c" is skipped. For the top folder the prefix is empty and
                    // the search starts at 0.
                    if (e->first.find('/', p.size()) != std::string::npos) continue;
                    corps += reponse_xml(e->first, e->second);
                }
            }
            corps += "</d:multistatus>";
            ReponseFactice rep = ReponseFactice::texte(207, std::move(corps));
            rep.type = "application/xml; charset=utf-8";
            return rep;
        }
        if (r.methode == "GET") {
            if (!n || n->dossier) return ReponseFactice::texte(404, "");
            ReponseFactice rep = ReponseFactice::texte(200, n->contenu);
            rep.type = "application/octet-stream";
            rep.en_tetes.push_back({"ETag", "\"" + n->etag + "\""});
            return rep;
        }
        if (r.methode == "PUT") {
            if (n && n->dossier) return ReponseFactice::texte(405, "");
            // The condition and the parent are checked before the entry is created below; a
            // refused PUT must leave no trace in the tree.
            if (!condition_tenue(r, n)) return ReponseFactice::texte(412, "");
            if (!chemin->empty() && !noeuds.contains(parent_de(*chemin))) return ReponseFactice::texte(409, "");
            // Must be read before the next line, where the index operator inserts a missing entry.
            // An overwrite keeps the file id and answers 204; a new file takes an id and answers
            // 201.
            const bool neuf = n == nullptr;
            Noeud& cible = noeuds[*chemin];
            if (neuf) cible.file_id = ++compteur;
            cible.contenu = r.corps;
            toucher(*chemin);
            ReponseFactice rep = ReponseFactice::texte(neuf ? 201 : 204, "");
            // Read after toucher, so the tag sent is the new one. Both switches must be on: when
            // listings hide tags, the PUT answer hides its own too. File id 101 goes out as
            // "000101ocfake", while listings show plain 101.
            if (etag_sur_put && etag_en_liste) {
                rep.en_tetes.push_back({"OC-ETag", "\"" + cible.etag + "\""});
                rep.en_tetes.push_back({"OC-FileId", "000" + std::to_string(cible.file_id) + "ocfake"});
            }
            return rep;
        }
        if (r.methode == "MKCOL") {
            if (n) return ReponseFactice::texte(405, "");
            if (!noeuds.contains(parent_de(*chemin))) return ReponseFactice::texte(409, "");
            // The tag is left empty here because toucher fills it on the next line, together with
            // those of the folders above.
            noeuds[*chemin] = Noeud{true, "", "", ++compteur};
            toucher(*chemin);
            return ReponseFactice::texte(201, "");
        }
        if (r.methode == "DELETE") {
            if (!n) return ReponseFactice::texte(404, "");
            if (!condition_tenue(r, n)) return ReponseFactice::texte(412, "");
            effacer(*chemin);
            return ReponseFactice::texte(204, "");
        }
        if (r.methode == "MOVE") {
            auto destination = r.en_tete("Destination");
            auto vers = destination ? relatif(*destination) : std::nullopt;
            // A missing source gives 404 even if the destination is bad too; a destination that is
            // absent or outside the account gives 400.
            if (!n || !vers) return ReponseFactice::texte(n ? 400 : 404, "");
            // An existing destination is refused whatever the request's Overwrite header says,
            // since that header is not read.
            if (noeuds.contains(*vers)) return ReponseFactice::texte(412, "");
            if (!noeuds.contains(parent_de(*vers))) return ReponseFactice::texte(409, "");
            // Moved entries wait in a separate map: put straight back, a new name could land in
            // the range still being walked and be moved again.
            std::map<std::string, Noeud> deplaces;
            for (auto e = noeuds.lower_bound(*chemin); e != noeuds.end();) {
                // Names such as "a-b" sort between "a" and "a/", because "-" comes before "/".
                // They are stepped over rather than ending the walk, which stops once past "a/",
                // at "a0" for example.
                if (e->first != *chemin && !e->first.starts_with(*chemin + "/")) {
                    if (e->first > *chemin + "/") break;
                    ++e;
                    continue;
                }
                // Moving "a" to "b" turns "a/x" into "b/x": the old path is cut off and the rest
                // kept, slash included.
                deplaces[*vers + e->first.substr(chemin->size())] = e->second;
                e = noeuds.erase(e);
            }
            toucher(parent_de(*chemin));
            for (auto& [c, noeud] : deplaces) noeuds[c] = std::move(noeud);
            // Only the moved entry itself and the folders above it get new tags. Its descendants
            // keep their tags, and file ids survive the move.
            toucher(*vers);
            return ReponseFactice::texte(201, "");
        }
        return ReponseFactice::texte(405, "");
    }
};

// The handlers share ownership of the state, so the tree stays alive while the server holds them,
// even after this object is gone. The prefix and top folder are set before the first handler is
// registered.
DavMemoire::DavMemoire(FauxRulva& nuage, std::string uid) : interne_(std::make_shared<Interne>()) {
    interne_->prefixe = "/remote.php/dav/files/" + uid;
    interne_->noeuds[""] = Noeud{true, "", "t1", 1};
    for (const char* methode : {"PROPFIND", "GET", "PUT", "MKCOL", "DELETE", "MOVE"})
        nuage.gerer(methode, interne_->prefixe + "*",
                    [interne = interne_](const RequeteRecue& r) { return interne->servir(r); });
}

void DavMemoire::ecrire(const std::string& chemin, std::string contenu) {
    std::lock_guard garde(interne_->verrou);
    interne_->creer_parents(chemin);
    auto& n = interne_->noeuds[chemin];
    // Zero marks an entry the index operator has just made. An existing one keeps its id, so a
    // rewrite looks like a change and not like a new file.
    if (n.file_id == 0) n.file_id = ++interne_->compteur;
    n.dossier = false;
    n.contenu = std::move(contenu);
    interne_->toucher(chemin);
}

void DavMemoire::creer_dossier(const std::string& chemin) {
    std::lock_guard garde(interne_->verrou);
    // The added "/x" makes the wanted folder itself a parent: for "a/b" the folders "a" and "a/b"
    // are created, and nothing called "x".
    interne_->creer_parents(chemin + "/x");
    interne_->toucher(chemin);
}

void DavMemoire::effacer(const std::string& chemin) {
    std::lock_guard garde(interne_->verrou);
    interne_->effacer(chemin);
}

std::optional<DavMemoire::Noeud> DavMemoire::lire(const std::string& chemin) const {
    std::lock_guard garde(interne_->verrou);
    auto it = interne_->noeuds.find(chemin);
    if (it == interne_->noeuds.end()) return std::nullopt;
    return it->second;
}

// Gives copies keyed relative to the folder: for "a", the entry "a/b/c" appears as "b/c". The
// folder asked for is not in the result, nor is the account's top folder.
std::map<std::string, DavMemoire::Noeud> DavMemoire::arbre(const std::string& dossier) const {
    std::lock_guard garde(interne_->verrou);
    std::map<std::string, Noeud> sortie;
    const std::string p = dossier.empty() ? "" : dossier + "/";
    for (const auto& [c, n] : interne_->noeuds)
        if (!c.empty() && c.starts_with(p)) sortie.emplace(c.substr(p.size()), n);
    return sortie;
}

// The stored flag is the inverse of the argument. Setting this also removes the tag and file id
// from PUT answers; GET still sends its ETag.
void DavMemoire::sans_etag_en_liste(bool oui) {
    std::lock_guard garde(interne_->verrou);
    interne_->etag_en_liste = !oui;
}

void DavMemoire::blocs_404(bool oui) {
    std::lock_guard garde(interne_->verrou);
    interne_->avec_blocs_404 = oui;
}

void DavMemoire::sans_etag_sur_put(bool oui) {
    std::lock_guard garde(interne_->verrou);
    interne_->etag_sur_put = !oui;
}

}  // namespace foliens::essais
