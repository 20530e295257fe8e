// Turns the built page folder into the asset table compiled into the program:
// every file compressed with Brotli as a byte array with its path, MIME type
// and size, sorted by path, and
// the SHA-256 digest of every script for the content-security policy.
//   generer_actifs DOSSIER_CONSTRUIT SORTIE.cpp

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string type_mime(const fs::path& chemin) {
    static const std::map<std::string, std::string> types{
        {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
        {".json", "application/json"}, {".map", "application/json"},
        {".svg", "image/svg+xml"}, {".png", "image/png"}, {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"}, {".gif", "image/gif"}, {".webp", "image/webp"},
        {".ico", "image/vnd.microsoft.icon"}, {".woff2", "font/woff2"}, {".woff", "font/woff"},
        {".ttf", "font/ttf"}, {".otf", "font/otf"}, {".wasm", "application/wasm"},
        {".txt", "text/plain; charset=utf-8"}, {".webmanifest", "application/manifest+json"},
    };
    std::string extension = chemin.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto it = types.find(extension);
    return it == types.end() ? "application/octet-stream" : it->second;
}

std::string empreinte_sha256(const std::string& octets) {
    unsigned char condense[EVP_MAX_MD_SIZE];
    unsigned int taille = 0;
    EVP_Digest(octets.data(), octets.size(), condense, &taille, EVP_sha256(), nullptr);
    unsigned char b64[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
    int n = EVP_EncodeBlock(b64, condense, static_cast<int>(taille));
    return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "'";
}

std::string litteral(const std::string& texte) {
    std::string s = "\"";
    for (unsigned char c : texte) {
        if (c == '"' || c == '\\') {
            s += '\\';
            s += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char tampon[8];
            std::snprintf(tampon, sizeof tampon, "\\%03o", c);
            s += tampon;
        } else {
            s += static_cast<char>(c);
        }
    }
    return s + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::cerr << "usage : generer_actifs DOSSIER SORTIE.cpp [FONCTION]\n";
        return 2;
    }
    fs::path dossier = argv[1];
    // The name of the function that answers the table (a test host has its own).
    std::string nom_fonction = argc == 4 ? argv[3] : "actifs_integres";
    for (char c : nom_fonction)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') {
            std::cerr << "generer_actifs : nom de fonction invalide : " << nom_fonction << "\n";
            return 2;
        }
    std::vector<std::pair<std::string, fs::path>> fichiers;
    std::error_code erreur;
    for (auto it = fs::recursive_directory_iterator(dossier, erreur); !erreur && it != fs::end(it);
         it.increment(erreur)) {
        if (it->is_regular_file())
            fichiers.emplace_back("/" + fs::relative(it->path(), dossier).generic_string(), it->path());
    }
    if (erreur || fichiers.empty()) {
        std::cerr << "generer_actifs : dossier construit illisible ou vide : " << dossier << "\n";
        return 1;
    }
    std::sort(fichiers.begin(), fichiers.end());

    std::ostringstream sortie;
    sortie << "// Generated at build time from the built page folder. Do not edit.\n"
              "#include <foliens/plateforme/actifs.hpp>\n\n"
              "namespace foliens::plateforme {\nnamespace {\n\n";
    std::vector<std::string> empreintes;
    for (std::size_t i = 0; i < fichiers.size(); ++i) {
        std::ifstream entree(fichiers[i].second, std::ios::binary);
        std::string octets((std::istreambuf_iterator<char>(entree)), std::istreambuf_iterator<char>());
        if (!entree.good() && !entree.eof()) {
            std::cerr << "generer_actifs : lecture impossible : " << fichiers[i].second << "\n";
            return 1;
        }
        if (type_mime(fichiers[i].first).starts_with("text/javascript"))
            empreintes.push_back(empreinte_sha256(octets));
        std::string compresse(BrotliEncoderMaxCompressedSize(octets.size()) + 16, '\0');
        std::size_t taille_compresse = compresse.size();
        if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, octets.size(),
                                   reinterpret_cast<const uint8_t*>(octets.data()), &taille_compresse,
                                   reinterpret_cast<uint8_t*>(compresse.data()))) {
            std::cerr << "generer_actifs : compression impossible : " << fichiers[i].second << "\n";
            return 1;
        }
        compresse.resize(taille_compresse);
        sortie << "const unsigned char octets_" << i << "[] = {";
        for (std::size_t j = 0; j < compresse.size(); ++j) {
            if (j % 24 == 0)
                sortie << "\n";
            sortie << static_cast<unsigned>(static_cast<unsigned char>(compresse[j])) << ',';
        }
        sortie << "};\n";
        sortie << "constexpr std::size_t stocke_" << i << " = " << compresse.size() << ";\n";
        sortie << "constexpr std::size_t taille_" << i << " = " << octets.size() << ";\n";
    }
    sortie << "\nconst Actif fichiers[] = {\n";
    for (std::size_t i = 0; i < fichiers.size(); ++i)
        sortie << "    {" << litteral(fichiers[i].first) << ", " << litteral(type_mime(fichiers[i].first))
               << ", {octets_" << i << ", stocke_" << i << "}, Compression::Brotli, taille_" << i << "},\n";
    sortie << "};\n\nconst std::string_view empreintes[] = {\n";
    for (auto& e : empreintes)
        sortie << "    " << litteral(e) << ",\n";
    if (empreintes.empty())
        sortie << "    \"\",\n";
    sortie << "};\n\n}  // namespace\n\nTableActifs " << nom_fonction << "() {\n"
              "    return {fichiers, std::span<const std::string_view>(empreintes, "
           << empreintes.size() << ")};\n}\n\n}  // namespace foliens::plateforme\n";

    // Written through a temporary sibling so that an interrupted build never
    // leaves half a table behind.
    fs::path cible = argv[2];
    fs::path temporaire = cible;
    temporaire += ".tmp";
    {
        std::ofstream fichier(temporaire, std::ios::binary | std::ios::trunc);
        fichier << sortie.str();
        if (!fichier.good()) {
            std::cerr << "generer_actifs : écriture impossible : " << temporaire << "\n";
            return 1;
        }
    }
    fs::rename(temporaire, cible);
    return 0;
}
