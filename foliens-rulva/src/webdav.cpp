// The WebDAV client (RFC 4918) of the account's file tree: path encoding,
// status mapping and the seven operations. The multistatus reader is in
// multistatus.cpp.

#include <foliens/rulva/webdav.hpp>

#include <foliens/commun/chemin_relatif.hpp>
#include <foliens/commun/essayer.hpp>
#include <foliens/commun/texte.hpp>
#include <foliens/commun/url.hpp>
#include <foliens/rulva/garde.hpp>

namespace foliens::rulva {

namespace {

constexpr std::string_view propfind =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<d:propfind xmlns:d=\"DAV:\" xmlns:oc=\"http://owncloud.org/ns\">\n"
    "  <d:prop><d:getetag/><d:resourcetype/><d:getcontentlength/><d:getlastmodified/><oc:fileid/><oc:size/>"
    "</d:prop>\n"
    "</d:propfind>";

using commun::sans_barre_finale;
using commun::sans_barres;

/// The header's value made only of visible ASCII and tab, as a kept tag.
std::string etiquette_en_tete(const commun::Reponse& reponse, std::string_view nom) {
    auto valeur = reponse.en_tetes.premier(nom);
    if (!valeur) return {};
    for (char c : *valeur) {
        const auto octet = static_cast<unsigned char>(c);
        if (c != '\t' && (octet < 32 || octet > 126)) return {};
    }
    return etag_nu(*valeur);
}

// A 200 carrying a page of HTML: what a captive portal or a proxy's login
// page answers to any request.
bool page_html(const commun::Reponse& reponse) {
    if (reponse.statut != 200) return false;
    auto type = reponse.en_tetes.premier("content-type");
    return type && commun::minuscules_ascii(commun::rogner(type->substr(0, type->find(';')))) == "text/html";
}

commun::Requete requete(const ClientWebdav& client, std::string methode, std::string url) {
    commun::Requete r;
    r.methode = std::move(methode);
    r.url = std::move(url);
    r.authentification = commun::AuthentificationBasique{client.identifiants.login, client.identifiants.mot_de_passe};
    return r;
}

}  // namespace

std::string_view corps_propfind() noexcept { return propfind; }

std::string encoder_chemin(std::string_view chemin) { return commun::encoder_chemin(chemin); }

std::string url_de(const ClientWebdav& client, std::string_view chemin) {
    if (chemin.empty()) return client.base + "/";
    return client.base + "/" + encoder_chemin(chemin);
}

std::string etag_nu(std::string_view etag) {
    // RFC 9110 §8.8.3: entity-tag = [ "W/" ] DQUOTE etagc DQUOTE. The weak mark
    // goes too, so that a tag first read weak and later strong compares equal.
    if (etag.starts_with("W/")) etag.remove_prefix(2);
    while (!etag.empty() && etag.front() == '"') etag.remove_prefix(1);
    while (!etag.empty() && etag.back() == '"') etag.remove_suffix(1);
    return std::string(etag);
}

// RFC 4918 §5.2: a collection's URL ends with "/"; nginx refuses MKCOL,
// DELETE and MOVE of a folder on the other spelling, lighttpd redirects them.
std::string url_dossier(const ClientWebdav& client, std::string_view chemin) {
    std::string url = url_de(client, chemin);
    if (!url.ends_with('/')) url += '/';
    return url;
}

std::string jeton_liste(std::uint64_t taille, std::string_view modifie) {
    if (modifie.empty()) return {};
    return "~ " + std::to_string(taille) + " " + std::string(modifie);
}

bool est_jeton_liste(std::string_view etag) noexcept { return etag.starts_with("~ "); }

ResultatRulva<void> verifier_statut(long statut, std::string_view chemin) {
    if (statut >= 200 && statut <= 299) return {};
    switch (statut) {
    case 401:
        return std::unexpected(ErreurRulva::refuse());
    case 404:
        return std::unexpected(ErreurRulva::introuvable(std::string(chemin)));
    case 412:
        return std::unexpected(ErreurRulva::modifie_ailleurs(std::string(chemin)));
    default:
        return std::unexpected(ErreurRulva::http(static_cast<std::uint16_t>(statut), std::string(chemin)));
    }
}

namespace {

// RFC 4918 §9.6.1 and §9.9.4: a DELETE or MOVE answered 207 left members
// behind, each listed with its error: the operation failed as a whole.
ResultatRulva<void> verifier_statut_entier(long statut, std::string_view chemin) {
    if (statut == 207) return std::unexpected(ErreurRulva::http(207, std::string(chemin)));
    return verifier_statut(statut, chemin);
}

}  // namespace

bool chemin_sur(std::string_view chemin) {
    for (const std::string_view piece : segments_chemin(chemin)) {
        if (piece == "." || piece == "..") return false;
        for (char c : piece) {
            const auto octet = static_cast<unsigned char>(c);
            // NB: refused on every platform: a name another system reads as two
            // components, a drive or a control character never reaches the disk.
            if (octet < 0x20 || c == '\\') return false;
        }
        if (piece.size() >= 2 && piece[1] == ':' &&
            ((piece[0] >= 'A' && piece[0] <= 'Z') || (piece[0] >= 'a' && piece[0] <= 'z')))
            return false;
    }
    return true;
}

ResultatRulva<ClientWebdav> client_webdav(Identifiants identifiants, std::string_view dossier) {
    // NB: the password goes out with every request; never in clear over a network.
    if (!adresse_sure(identifiants.serveur))
        return std::unexpected(ErreurRulva::injoignable("adresse non chiffrée refusée : " +
                                                        sans_barre_finale(identifiants.serveur)));
    // 1. The HTTP client of the job.
    commun::ReglagesClient reglages;
    reglages.agent_utilisateur = "Quorvane/0.1.16";
    reglages.delai_connexion = std::chrono::seconds(10);
    reglages.delai_total = std::chrono::seconds(300);
    auto http = commun::ClientHttp::creer(std::move(reglages));
    if (!http) return std::unexpected(ErreurRulva::injoignable(commun::afficher(http.error())));

    // 2. Addresses and the href prefix.
    const std::string serveur = sans_barre_finale(identifiants.serveur);
    // NB: "Equipe//Foliens" would be created as "Equipe/Foliens" but listed
    // under its own spelling, missing for ever: one "/" between segments.
    const std::string nu = commun::chemin_sans_vides(dossier);
    std::string racine_compte = serveur + "/remote.php/dav/files/" + encoder_chemin(identifiants.uid);
    std::string base = nu.empty() ? racine_compte : racine_compte + "/" + encoder_chemin(nu);
    // NB: the server's hrefs carry its whole path, its own sub-path included
    // (a cloud at https://h/nuage writes /nuage/remote.php/…): the prefix is
    // the decoded path of `base`.
    std::string chemin_base;
    if (auto url = commun::analyser_url(base)) chemin_base = url->chemin;
    else chemin_base = "/remote.php/dav/files/" + encoder_chemin(identifiants.uid) + (nu.empty() ? "" : "/" + encoder_chemin(nu));
    std::string prefixe =
        commun::normaliser_nfc(commun::decoder_utf8_avec_pertes(commun::decoder_pourcentage(chemin_base)) + "/");
    return ClientWebdav{std::move(identifiants), std::move(base), std::move(racine_compte), std::move(prefixe), nu,
                        std::move(*http)};
}

namespace {

// Sends through the guard, handing the answer's body to `puits` piece by
// piece. NB: a peer's body is never taken whole on trust: the HTTP client
// bounds it at the limit (a length announced above it stops the transfer at
// once; nothing past it is handed on), and the guard makes a passed bound
// `Illisible`. A limit of 0 hands nothing on.
ResultatRulva<commun::Reponse> envoyer_vers(const ClientWebdav& client, commun::Requete r, std::uint64_t limite,
                                            const std::function<commun::Poursuite(std::string_view)>& puits) {
    if (limite > 0) r.taille_max_reponse = limite;
    r.recevoir = [&](std::string_view morceau) { return limite == 0 ? commun::Poursuite::Continuer : puits(morceau); };
    return envoyer_garde(client.http, r);
}

}  // namespace

ResultatRulva<commun::Reponse> envoyer_borne(const ClientWebdav& client, commun::Requete r, std::uint64_t limite) {
    // The HTTP client keeps the body within the bound; 0 drops it as it arrives.
    if (limite > 0) r.taille_max_reponse = limite;
    else r.recevoir = [](std::string_view) { return commun::Poursuite::Continuer; };
    return envoyer_garde(client.http, r);
}

ResultatRulva<std::string> telecharger_vers(const ClientWebdav& client, std::string_view chemin,
                                            const std::function<bool(std::string_view)>& recevoir,
                                            std::uint64_t limite) {
    auto reponse = ESSAYER(envoyer_vers(client, requete(client, "GET", url_de(client, chemin)), limite,
                                        [&](std::string_view morceau) {
                                            return recevoir(morceau) ? commun::Poursuite::Continuer
                                                                     : commun::Poursuite::Arreter;
                                        }));
    ESSAYER(verifier_statut(reponse.statut, chemin));
    std::string etag = etiquette_en_tete(reponse, "etag");
    // NB: a WebDAV server tags the files it serves; a page of HTML without a
    // tag is a portal's, and written down it would replace the file's bytes.
    if (etag.empty() && page_html(reponse))
        return std::unexpected(ErreurRulva::illisible("pas une réponse WebDAV (statut 200, text/html)"));
    return etag;
}

ResultatRulva<std::pair<std::string, std::string>> telecharger(const ClientWebdav& client, std::string_view chemin,
                                                               std::uint64_t limite) {
    std::string corps;
    auto etag = ESSAYER(telecharger_vers(
        client, chemin,
        [&](std::string_view morceau) {
            corps.append(morceau);
            return true;
        },
        limite));
    return std::pair{std::move(corps), std::move(etag)};
}

ResultatRulva<void> creer_dossiers(const ClientWebdav& client) {
    std::string cumul;
    std::size_t debut = 0;
    const std::string_view dossier = client.dossier;
    while (debut <= dossier.size()) {
        auto fin = dossier.find('/', debut);
        if (fin == std::string_view::npos) fin = dossier.size();
        const std::string_view piece = dossier.substr(debut, fin - debut);
        debut = fin + 1;
        if (piece.empty()) continue;
        if (!cumul.empty()) cumul += '/';
        cumul += piece;
        auto reponse = ESSAYER(envoyer_borne(
            client, requete(client, "MKCOL", client.racine_compte + "/" + encoder_chemin(cumul) + "/"), 0));
        if (reponse.statut == 405) continue;  // RFC 4918 §9.3.1: already there
        ESSAYER(verifier_statut(reponse.statut, cumul));
    }
    return {};
}

ResultatRulva<void> creer_dossier_distant(const ClientWebdav& client, std::string_view chemin) {
    auto reponse = ESSAYER(envoyer_borne(client, requete(client, "MKCOL", url_dossier(client, chemin)), 0));
    if (reponse.statut == 405) return {};
    return verifier_statut(reponse.statut, chemin);
}

namespace {

struct Lu {
    EntreeDistante soi;
    std::vector<EntreeDistante> enfants;
};

// RFC 4918 §9.1: PROPFIND with Depth 0 or 1: the entry itself and, for a
// folder at Depth 1, its direct children; none when it does not exist.
ResultatRulva<std::optional<Lu>> demander_proprietes(const ClientWebdav& client, std::string_view chemin,
                                          std::string_view profondeur) {
    // 1. The request; the reply is read up to its limit, never beyond.
    auto r = requete(client, "PROPFIND", url_de(client, chemin));
    r.en_tetes.ajouter("Depth", std::string(profondeur));
    r.en_tetes.ajouter("Content-Type", "application/xml; charset=utf-8");
    r.corps = std::string(propfind);
    auto reponse = ESSAYER(envoyer_borne(client, std::move(r), taille_max_multistatus));
    // 2. A missing entry is no error.
    if (reponse.statut == 404) return std::optional<Lu>{};
    ESSAYER(verifier_statut(reponse.statut, chemin));
    // NB: only a Multi-Status is a listing. A captive portal or a proxy's
    // login page answers 200 with its HTML: read as a listing, it would be an
    // empty cloud folder, and the pass would delete what it recorded.
    if (reponse.statut != 207)
        return std::unexpected(
            ErreurRulva::illisible("pas une réponse WebDAV (statut " + std::to_string(reponse.statut) + ")"));
    // 3. The entries.
    auto entrees = ESSAYER(lire_multistatus(reponse.corps, client.prefixe));
    // A file listed without a tag (nginx tags only what it serves): its size
    // and date stand for one, so that the next listing tells a change.
    for (auto& entree : entrees)
        if (!entree.dossier && entree.etag.empty()) entree.etag = jeton_liste(entree.taille, entree.modifie);
    // 4. The entry itself must be there; the rest must be its direct children
    // (a deeper name is dropped: a Depth 1 answer holds no other).
    const std::string soi = nfc(sans_barres(chemin));
    std::optional<Lu> lu;
    std::vector<EntreeDistante> enfants;
    for (auto& entree : entrees) {
        if (entree.chemin == soi) {
            if (!lu) lu.emplace();
            lu->soi = std::move(entree);  // a later one replaces an earlier one
        } else if (profondeur != "0" && !entree.chemin.empty() && commun::parent_chemin(entree.chemin) == soi) {
            enfants.push_back(std::move(entree));
        }
    }
    if (!lu)
        return std::unexpected(ErreurRulva::illisible("la réponse ne décrit pas « " + std::string(chemin) + " »"));
    lu->enfants = std::move(enfants);
    return lu;
}

}  // namespace

ResultatRulva<std::optional<Liste>> lister(const ClientWebdav& client, std::string_view chemin) {
    auto lu = ESSAYER(demander_proprietes(client, chemin, "1"));
    if (!lu) return std::optional<Liste>{};
    return std::optional<Liste>(Liste{std::move(lu->soi.etag), std::move(lu->enfants), !lu->soi.file_id.empty()});
}

ResultatRulva<std::optional<EntreeDistante>> decrire(const ClientWebdav& client, std::string_view chemin) {
    auto lu = ESSAYER(demander_proprietes(client, chemin, "0"));
    if (!lu) return std::optional<EntreeDistante>{};
    return std::optional<EntreeDistante>(std::move(lu->soi));
}

namespace {

// A listing's token is no entity tag: the entry must still be listed with it
// (a Depth 0 PROPFIND just before), and the request carries its date as
// If-Unmodified-Since (RFC 9110 §13.1.4) for servers that check it. False:
// the entry is gone.
ResultatRulva<bool> tenir_jeton(const ClientWebdav& client, std::string_view chemin, std::string_view jeton,
                                commun::Requete& r) {
    auto vu = ESSAYER(decrire(client, chemin));
    if (!vu) return false;
    if (vu->dossier || vu->etag != jeton)
        return std::unexpected(ErreurRulva::modifie_ailleurs(std::string(chemin)));
    if (!vu->modifie.empty()) r.en_tetes.ajouter("If-Unmodified-Since", vu->modifie);
    return true;
}

}  // namespace

// Sends the request that `construire` makes, under If-Match when `etag` is
// given. NB: Apache tags an entry changed within the last second weakly, and
// If-Match (a strong comparison) never meets a weak tag: an edit just after
// an upload, a file just downloaded, a folder just emptied would wait for the
// tag to turn strong. Refused while still listed with that very tag, the
// request goes again under the WebDAV If header (RFC 4918 §10.4, a tagged
// list on its URL), which Apache compares weakly, and which still refuses a
// version changed since.
ResultatRulva<commun::Reponse> sous_precondition(const ClientWebdav& client, std::string_view chemin,
                                                 std::optional<std::string_view> etag,
                                                 const std::function<commun::Requete()>& construire) {
    auto r = construire();
    if (etag) r.en_tetes.ajouter("If-Match", "\"" + etag_nu(*etag) + "\"");
    auto reponse = ESSAYER(envoyer_borne(client, std::move(r), 0));
    if (reponse.statut != 412 || !etag) return reponse;
    auto vu = ESSAYER(decrire(client, chemin));
    if (!vu || vu->etag != etag_nu(*etag)) return reponse;
    auto encore = construire();
    encore.en_tetes.ajouter("If", "<" + encore.url + "> ([\"" + etag_nu(*etag) + "\"])");
    return envoyer_borne(client, std::move(encore), 0);
}

// RFC 9110 §13.1.1–13.1.2: If-Match / If-None-Match on PUT.
ResultatRulva<EntreeDistante> envoyer(const ClientWebdav& client, std::string_view chemin, std::string_view contenu,
                                      std::optional<std::string_view> etag_attendu) {
    // 1–2. The write and its precondition.
    commun::EnTetes conditions;
    if (etag_attendu && est_jeton_liste(*etag_attendu)) {
        commun::Requete r;
        if (!ESSAYER(tenir_jeton(client, chemin, *etag_attendu, r)))
            return std::unexpected(ErreurRulva::modifie_ailleurs(std::string(chemin)));
        conditions = std::move(r.en_tetes);
        etag_attendu.reset();
    } else if (!etag_attendu) {
        conditions.ajouter("If-None-Match", "*");
    }
    auto reponse = ESSAYER(sous_precondition(client, chemin, etag_attendu, [&] {
        auto r = requete(client, "PUT", url_de(client, chemin));
        r.corps = std::string(contenu);
        r.en_tetes = conditions;
        return r;
    }));
    // 3. A failed precondition is a change made elsewhere.
    ESSAYER(verifier_statut(reponse.statut, chemin));
    // NB: a page of HTML answered 200 is a portal's or a proxy's, not a write.
    if (page_html(reponse))
        return std::unexpected(ErreurRulva::illisible("pas une réponse WebDAV (statut 200, text/html)"));
    // 4. The new tag.
    std::string etag = etiquette_en_tete(reponse, "oc-etag");
    if (etag.empty()) etag = etiquette_en_tete(reponse, "etag");
    // 5. The file id: leading digits without leading zeros ("00000123ocabc" → "123").
    std::string brut;
    if (auto valeur = reponse.en_tetes.premier("oc-fileid")) {
        for (char c : *valeur) {
            const auto octet = static_cast<unsigned char>(c);
            if (c != '\t' && (octet < 32 || octet > 126)) {
                brut.clear();
                break;
            }
            brut += c;
        }
        while (!brut.empty() && brut.front() == '"') brut.erase(brut.begin());
    }
    std::string file_id;
    for (char c : brut) {
        if (c < '0' || c > '9') break;
        if (file_id.empty() && c == '0') continue;
        file_id += c;
    }
    return EntreeDistante{std::string(chemin), std::move(etag), std::move(file_id), "", contenu.size(), false, {}};
}

// RFC 4918 §9.9: MOVE with Overwrite F.
ResultatRulva<void> deplacer(const ClientWebdav& client, std::string_view source, std::string_view cible,
                             bool dossier) {
    const auto url = dossier ? url_dossier : url_de;
    auto r = requete(client, "MOVE", url(client, source));
    r.en_tetes.ajouter("Destination", url(client, cible));
    r.en_tetes.ajouter("Overwrite", "F");
    auto reponse = ESSAYER(envoyer_borne(client, std::move(r), 0));
    return verifier_statut_entier(reponse.statut, source);
}


ResultatRulva<void> supprimer(const ClientWebdav& client, std::string_view chemin) {
    return supprimer(client, chemin, std::nullopt);
}

// RFC 4918 §9.6 with RFC 9110 §13.1.1: a precondition keeps a version changed
// since it was seen from being deleted.
ResultatRulva<void> supprimer(const ClientWebdav& client, std::string_view chemin,
                              std::optional<std::string_view> etag_attendu, bool dossier) {
    commun::EnTetes conditions;
    if (etag_attendu && est_jeton_liste(*etag_attendu)) {
        commun::Requete r;
        if (!ESSAYER(tenir_jeton(client, chemin, *etag_attendu, r))) return {};
        conditions = std::move(r.en_tetes);
        etag_attendu.reset();
    } else if (etag_attendu && etag_attendu->empty()) {
        etag_attendu.reset();
    }
    auto construire = [&] {
        auto r = requete(client, "DELETE", dossier ? url_dossier(client, chemin) : url_de(client, chemin));
        r.en_tetes = conditions;
        return r;
    };
    auto reponse = ESSAYER(sous_precondition(client, chemin, etag_attendu, construire));
    if (reponse.statut == 404) return {};
    return verifier_statut_entier(reponse.statut, chemin);
}

}  // namespace foliens::rulva
