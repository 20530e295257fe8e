// Reading a WebDAV multistatus (RFC 4918 §14.16) with libxml2's event reader.
// NB: the reader runs without entity substitution and without loading any
// document type, and never touches the network: an entity declared by the
// document reads "?", nothing external is read.

#include <foliens/rulva/webdav.hpp>

#include <libxml/xmlreader.h>
#include <unicode/normalizer2.h>

#include <algorithm>

#include <foliens/commun/chemin_relatif.hpp>
#include <foliens/commun/texte.hpp>
#include <foliens/commun/url.hpp>

namespace foliens::rulva {

namespace {

// The reader's first fatal error, else its first error (namespace prefixes
// are not checked, so their errors alone never fail the reading).
struct Erreurs {
    std::string fatale;
    std::string autre;
};

void noter_erreur(void* donnees, xmlErrorPtr erreur) {
    auto* erreurs = static_cast<Erreurs*>(donnees);
    if (erreur == nullptr || erreur->level < XML_ERR_ERROR) return;
    std::string& cible = erreur->level == XML_ERR_FATAL ? erreurs->fatale : erreurs->autre;
    if (!cible.empty()) return;
    std::string texte = erreur->message != nullptr ? erreur->message : "erreur XML";
    while (!texte.empty() && (texte.back() == '\n' || texte.back() == ' ')) texte.pop_back();
    cible = texte + " (ligne " + std::to_string(erreur->line) + ")";
}

struct LibererLecteur {
    void operator()(xmlTextReaderPtr lecteur) const noexcept { xmlFreeTextReader(lecteur); }
};

std::string_view nom_local(const xmlChar* nom) {
    std::string_view texte = nom != nullptr ? reinterpret_cast<const char*>(nom) : "";
    if (auto deux_points = texte.rfind(':'); deux_points != std::string_view::npos) texte.remove_prefix(deux_points + 1);
    return texte;
}

using commun::sans_barre_finale;

std::uint64_t lire_taille(std::string_view texte) {
    if (texte.empty()) return 0;
    std::uint64_t nombre = 0;
    for (char c : texte) {
        if (c < '0' || c > '9') return 0;
        const std::uint64_t chiffre = static_cast<std::uint64_t>(c - '0');
        if (nombre > (UINT64_MAX - chiffre) / 10) return 0;
        nombre = nombre * 10 + chiffre;
    }
    return nombre;
}

// Decoded href text as valid UTF-8 in NFC; the usual case (already valid,
// already composed) is checked on the bytes without a copy through UTF-16.
std::string en_nfc(std::string texte) {
    if (std::all_of(texte.begin(), texte.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return texte;
    if (!commun::est_utf8_valide(texte)) return commun::normaliser_nfc(commun::decoder_utf8_avec_pertes(texte));
    UErrorCode statut = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(statut);
    if (U_SUCCESS(statut) && nfc->isNormalizedUTF8(texte, statut) && U_SUCCESS(statut)) return texte;
    return commun::normaliser_nfc(texte);
}

struct EnCours {
    EntreeDistante entree;
    std::string href;
};

// One propstat block's values, taken into the entry only once its status
// says 2xx: a 404 block names the properties the server lacks, and its empty
// elements must not wipe what another block gave.
struct Proprietes {
    std::optional<std::string> etag, file_id, modifie;
    std::uint64_t taille = 0;
    bool dossier = false;
    bool reussi = false;
};

// "HTTP/1.1 200 OK" → true for a status of 200–299.
bool statut_reussi(std::string_view ligne) {
    const auto espace = ligne.find(' ');
    if (espace == std::string_view::npos) return false;
    const std::string_view code = ligne.substr(espace + 1, 3);
    return code.size() == 3 && code[0] == '2' && code[1] >= '0' && code[1] <= '9' && code[2] >= '0' && code[2] <= '9';
}

void appliquer(EntreeDistante& entree, Proprietes& bloc) {
    if (!bloc.reussi) return;
    if (bloc.etag) entree.etag = std::move(*bloc.etag);
    if (bloc.file_id) entree.file_id = std::move(*bloc.file_id);
    if (bloc.modifie) entree.modifie = std::move(*bloc.modifie);
    if (entree.taille == 0) entree.taille = bloc.taille;
    if (bloc.dossier) entree.dossier = true;
}

// Step 6: the href made relative to the client's folder; none when outside.
std::optional<EntreeDistante> terminer(EnCours en_cours, std::string_view prefixe, std::string_view prefixe_nu) {
    std::string_view href = en_cours.href;
    if (auto schema = href.find("://"); schema != std::string_view::npos) {
        auto barre = href.find('/', schema + 3);
        href = barre == std::string_view::npos ? std::string_view() : href.substr(barre);
    }
    std::string decode = commun::decoder_pourcentage(href);
    if (!commun::est_utf8_valide(decode)) decode = commun::decoder_utf8_avec_pertes(decode);
    const std::string chemin = en_nfc(decode);
    EntreeDistante& entree = en_cours.entree;
    std::string_view chemin_nu = chemin;
    while (!chemin_nu.empty() && chemin_nu.back() == '/') chemin_nu.remove_suffix(1);
    if (chemin_nu == prefixe_nu) {
        entree.chemin.clear();
        return std::move(entree);
    }
    if (!chemin.starts_with(prefixe)) return std::nullopt;
    entree.chemin = sans_barre_finale(chemin.substr(prefixe.size()));
    // The server's own spelling, kept for requests when it is not the NFC one.
    // The prefix's spelling is the client's, so only the part after it counts:
    // that part, read in the decoded text, normalises to `chemin`.
    if (decode != chemin) {
        const std::string nu = sans_barre_finale(decode);
        std::size_t debut = 0;
        for (std::size_t barres = std::count(prefixe.begin(), prefixe.end(), '/'); barres > 0 && debut < nu.size();
             ++debut)
            if (nu[debut] == '/') --barres;
        std::string orthographe(nu.substr(std::min(debut, nu.size())));
        if (orthographe != entree.chemin && en_nfc(orthographe) == entree.chemin)
            entree.orthographe = std::move(orthographe);
    }
    // NB: one spelling per name: "a//b" or "/b" would be a second cloud key for
    // the local file "a/b" (or "b"), whose record the other key then undoes.
    if (!chemin_sur(entree.chemin) || entree.chemin.starts_with('/') || entree.chemin.find("//") != std::string::npos)
        return std::nullopt;
    return std::move(entree);
}

}  // namespace

ResultatRulva<std::vector<EntreeDistante>> lire_multistatus(std::string_view corps, std::string_view prefixe) {
    if (corps.size() > taille_max_multistatus)
        return std::unexpected(ErreurRulva::illisible("réponse trop grande"));
    std::unique_ptr<xmlTextReader, LibererLecteur> lecteur(
        xmlReaderForMemory(corps.data(), static_cast<int>(corps.size()), nullptr, nullptr, XML_PARSE_NONET));
    if (!lecteur) return std::unexpected(ErreurRulva::illisible("lecteur XML indisponible"));
    Erreurs erreurs;
    xmlTextReaderSetStructuredErrorHandler(lecteur.get(), &noter_erreur, &erreurs);

    std::string_view prefixe_nu = prefixe;
    while (!prefixe_nu.empty() && prefixe_nu.back() == '/') prefixe_nu.remove_suffix(1);
    std::vector<EntreeDistante> entrees;
    std::optional<EnCours> en_cours;
    std::optional<Proprietes> bloc;  // the propstat being read
    std::string tampon;
    bool racine_vue = false;
    int issue = 0;
    while ((issue = xmlTextReaderRead(lecteur.get())) == 1) {
        const int genre = xmlTextReaderNodeType(lecteur.get());
        switch (genre) {
        // White-space-only nodes trim to nothing: not even read.
        case XML_READER_TYPE_TEXT: {
            const xmlChar* valeur = xmlTextReaderConstValue(lecteur.get());
            if (valeur != nullptr) tampon += commun::rogner(reinterpret_cast<const char*>(valeur));
            break;
        }
        case XML_READER_TYPE_ENTITY_REFERENCE:
            // An entity of the document's own type: never expanded.
            tampon += '?';
            break;
        case XML_READER_TYPE_ELEMENT: {
            const std::string_view nom = nom_local(xmlTextReaderConstName(lecteur.get()));
            const bool vide = xmlTextReaderIsEmptyElement(lecteur.get()) == 1;
            // RFC 4918 §14.16: the root is DAV:multistatus; a page of HTML or
            // any other document is no listing, however well formed.
            if (!racine_vue) {
                racine_vue = true;
                const xmlChar* espace = xmlTextReaderConstNamespaceUri(lecteur.get());
                if (nom != "multistatus" || espace == nullptr ||
                    std::string_view(reinterpret_cast<const char*>(espace)) != "DAV:")
                    return std::unexpected(ErreurRulva::illisible("pas une réponse WebDAV (racine « " +
                                                                  std::string(nom) + " »)"));
            }
            if (nom == "response") {
                en_cours = EnCours{};
                bloc.reset();
            } else if (nom == "propstat" && en_cours) {
                bloc = Proprietes{};
            } else if (nom == "collection" && bloc) {
                bloc->dossier = true;
            }
            tampon.clear();
            if (!vide) break;
            // A self-closing element also ends here.
            [[fallthrough]];
        }
        case XML_READER_TYPE_END_ELEMENT: {
            const std::string_view nom = nom_local(xmlTextReaderConstName(lecteur.get()));
            if (en_cours && bloc) {
                if (nom == "getetag") bloc->etag = etag_nu(tampon);
                else if (nom == "fileid") bloc->file_id = tampon;
                else if (nom == "getlastmodified") bloc->modifie = tampon;
                else if ((nom == "getcontentlength" || nom == "size") && bloc->taille == 0)
                    bloc->taille = lire_taille(tampon);
                else if (nom == "status") bloc->reussi = statut_reussi(tampon);
                else if (nom == "propstat") {
                    appliquer(en_cours->entree, *bloc);
                    bloc.reset();
                }
            } else if (en_cours) {
                if (nom == "href") en_cours->href = tampon;
                else if (nom == "response") {
                    if (auto fini = terminer(std::move(*en_cours), prefixe, prefixe_nu)) entrees.push_back(std::move(*fini));
                    en_cours.reset();
                }
            }
            tampon.clear();
            break;
        }
        default:
            break;  // comments, processing instructions, CDATA, document type
        }
    }
    if (issue < 0 || !erreurs.fatale.empty()) {
        std::string texte = !erreurs.fatale.empty() ? erreurs.fatale : !erreurs.autre.empty() ? erreurs.autre : "XML mal formé";
        return std::unexpected(ErreurRulva::illisible(std::move(texte)));
    }
    if (!racine_vue) return std::unexpected(ErreurRulva::illisible("réponse vide"));
    return entrees;
}

}  // namespace foliens::rulva
