/*
 * Finds embedded files by request path in a sorted table and returns their bytes, decompressing
 * Brotli entries on each call.
 */
#include <foliens/plateforme/actifs.hpp>

#include <brotli/decode.h>

#include <algorithm>
#include <string>

namespace foliens::plateforme {

namespace {

// Binary search: the table must be sorted by path in byte order, or present files are missed.
const Actif* exact(const TableActifs& table, std::string_view chemin) {
    auto fichiers = table.fichiers;
    auto it = std::lower_bound(fichiers.begin(), fichiers.end(), chemin,
                               [](const Actif& a, std::string_view c) { return a.chemin < c; });
    if (it != fichiers.end() && it->chemin == chemin)
        return &*it;
    return nullptr;
}

}  // namespace

// Tries the path, then ".html", then the folder's index, then the root page. For "docs/" that is
// "/docs/", "/docs/.html", "/docs/index.html", "/index.html". Null only when the table lacks
// "/index.html" too.
const Actif* chercher_actif(const TableActifs& table, std::string_view chemin) {
    std::string demande(chemin);
    if (demande.empty() || demande.front() != '/')
        demande.insert(demande.begin(), '/');
    if (auto* trouve = exact(table, demande))
        return trouve;
    if (auto* trouve = exact(table, demande + ".html"))
        return trouve;
    std::string dossier = demande;
    while (!dossier.empty() && dossier.back() == '/')
        dossier.pop_back();
    if (auto* trouve = exact(table, dossier + "/index.html"))
        return trouve;
    return exact(table, "/index.html");
}

std::expected<std::string, std::string> contenu_actif(const Actif& actif) {
    if (actif.compression == Compression::Aucune)
        return std::string(reinterpret_cast<const char*>(actif.octets.data()), actif.octets.size());
    std::string sortie(actif.taille, '\0');
    std::size_t taille = sortie.size();
    auto resultat = BrotliDecoderDecompress(actif.octets.size(), actif.octets.data(), &taille,
                                            reinterpret_cast<uint8_t*>(sortie.data()));
    // A stream longer than the recorded size fails in the decoder; a shorter one succeeds but
    // lowers `taille`, hence the second test.
    if (resultat != BROTLI_DECODER_RESULT_SUCCESS || taille != actif.taille)
        return std::unexpected("fichier intégré illisible : " + std::string(actif.chemin));
    return sortie;
}

bool est_document(const Actif& actif) {
    return actif.chemin.ends_with(".html");
}

}  // namespace foliens::plateforme
