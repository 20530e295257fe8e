#include "age.hpp"

#include <foliens/commun/hachage.hpp>

#include <foliens/commun/essayer.hpp>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace foliens::vote::age {

namespace {

std::span<const std::uint8_t> octets_de(std::string_view texte) {
    return {reinterpret_cast<const std::uint8_t*>(texte.data()), texte.size()};
}

struct LibererCtx {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// One STREAM chunk: ChaCha20-Poly1305 under the payload key, with the nonce
// made of an 11-byte big-endian counter and the last-chunk flag.
bool sceller_morceau(EVP_CIPHER_CTX* ctx, const std::array<std::uint8_t, 32>& cle, std::uint64_t compteur,
                     bool dernier, std::span<const std::uint8_t> clair, std::string& sortie) {
    std::uint8_t nonce[12] = {};
    for (int i = 0; i < 8; ++i) nonce[10 - i] = static_cast<std::uint8_t>(compteur >> (8 * i));
    nonce[11] = dernier ? 1 : 0;
    if (EVP_EncryptInit_ex(ctx, EVP_chacha20_poly1305(), nullptr, cle.data(), nonce) != 1) return false;
    std::size_t debut = sortie.size();
    sortie.resize(debut + clair.size() + 16);
    auto* destination = reinterpret_cast<unsigned char*>(sortie.data() + debut);
    int ecrit = 0;
    if (!clair.empty() &&
        EVP_EncryptUpdate(ctx, destination, &ecrit, clair.data(), static_cast<int>(clair.size())) != 1) {
        return false;
    }
    int final_ = 0;
    if (EVP_EncryptFinal_ex(ctx, destination + ecrit, &final_) != 1) return false;
    return EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, destination + clair.size()) == 1;
}

}  // namespace

std::string base64(std::span<const std::uint8_t> octets, Remplissage remplissage) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string texte;
    texte.reserve((octets.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= octets.size(); i += 3) {
        std::uint32_t bloc = (octets[i] << 16) | (octets[i + 1] << 8) | octets[i + 2];
        for (int k = 3; k >= 0; --k) texte += alphabet[(bloc >> (6 * k)) & 63];
    }
    std::size_t reste = octets.size() - i;
    if (reste > 0) {
        std::uint32_t bloc = octets[i] << 16;
        if (reste == 2) bloc |= octets[i + 1] << 8;
        texte += alphabet[(bloc >> 18) & 63];
        texte += alphabet[(bloc >> 12) & 63];
        if (reste == 2) texte += alphabet[(bloc >> 6) & 63];
        if (remplissage == Remplissage::Avec) texte.append(3 - reste, '=');
    }
    return texte;
}

std::string couper_lignes(std::string_view texte) {
    std::string sortie;
    std::size_t i = 0;
    for (; i + 64 <= texte.size(); i += 64) {
        sortie.append(texte.substr(i, 64));
        sortie += '\n';
    }
    sortie.append(texte.substr(i));
    sortie += '\n';
    return sortie;
}

// HKDF-SHA256 to 32 bytes (RFC 5869); the intermediate copy is wiped.
std::expected<std::array<std::uint8_t, 32>, ErreurVote> hkdf(std::span<const std::uint8_t> cle,
                                                            std::span<const std::uint8_t> sel,
                                                            std::string_view info) {
    auto derive = commun::hkdf_sha256(cle, sel, octets_de(info), 32);
    if (!derive) return std::unexpected(ErreurVote::chiffrement("HKDF"));
    std::array<std::uint8_t, 32> sortie{};
    std::memcpy(sortie.data(), derive->data(), sortie.size());
    OPENSSL_cleanse(derive->data(), derive->size());
    return sortie;
}

// age v1, "Header" and "Payload": the header MAC is HMAC-SHA256 under
// HKDF(file key, salt "", "header") over the header up to and including "---";
// the payload key is HKDF(file key, salt nonce, "payload").
std::expected<std::string, ErreurVote> ecrire(std::span<const Strophe> strophes,
                                             std::span<const std::uint8_t, 16> cle_fichier,
                                             std::span<const std::uint8_t, 16> nonce,
                                             std::span<const std::uint8_t> clair) {
    // 1. Version line and stanzas, each body cut into lines of 64.
    std::string fichier(LIGNE_VERSION);
    fichier += '\n';
    for (const auto& strophe : strophes) {
        fichier += "-> " + strophe.type;
        for (const auto& argument : strophe.arguments) fichier += " " + argument;
        fichier += '\n';
        fichier += couper_lignes(base64(strophe.corps, Remplissage::Sans));
    }
    fichier += "---";

    // 2. The MAC line.
    auto cle_mac = ESSAYER(hkdf(cle_fichier, {}, "header"));
    auto mac = commun::hmac_sha256(cle_mac, octets_de(fichier));
    OPENSSL_cleanse(cle_mac.data(), cle_mac.size());
    fichier += " " + base64(mac, Remplissage::Sans) + "\n";

    // 3. Payload nonce, then STREAM: 64 KiB chunks, the last one flagged; an
    // empty payload is one empty final chunk.
    fichier.append(reinterpret_cast<const char*>(nonce.data()), nonce.size());
    auto cle_charge = ESSAYER(hkdf(cle_fichier, nonce, "payload"));
    std::unique_ptr<EVP_CIPHER_CTX, LibererCtx> ctx(EVP_CIPHER_CTX_new());
    bool ok = ctx != nullptr;
    std::size_t morceaux = clair.empty() ? 1 : (clair.size() + TAILLE_MORCEAU - 1) / TAILLE_MORCEAU;
    for (std::size_t k = 0; ok && k < morceaux; ++k) {
        auto morceau = clair.subspan(k * TAILLE_MORCEAU, std::min(TAILLE_MORCEAU, clair.size() - k * TAILLE_MORCEAU));
        ok = sceller_morceau(ctx.get(), cle_charge, k, k + 1 == morceaux, morceau, fichier);
    }
    OPENSSL_cleanse(cle_charge.data(), cle_charge.size());
    if (!ok) return std::unexpected(ErreurVote::chiffrement("ChaCha20-Poly1305"));
    return fichier;
}

std::string armurer(std::string_view binaire) {
    std::string corps = base64(octets_de(binaire), Remplissage::Avec);
    std::string lignes = couper_lignes(corps);
    // NB: after a last full line that ends with padding, age's reader takes the
    // next line for the end line and refuses an empty one; the empty line is
    // kept only after a full line without padding, which every reader accepts.
    if (corps.size() % 64 == 0 && !corps.empty() && corps.back() == '=') lignes.pop_back();
    std::string sortie(DEBUT_ARMURE);
    sortie += '\n';
    sortie += lignes;
    sortie += FIN_ARMURE;
    sortie += '\n';
    return sortie;
}

}  // namespace foliens::vote::age
