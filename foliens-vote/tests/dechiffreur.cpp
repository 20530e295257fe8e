/*
 * Opens a time-locked ballot with the beacon signature of its round, so tests can check what the
 * locking code wrote. The armour is removed first, then the header is read line by line, the file
 * key is recovered from the stanza, the header MAC is checked and the payload is decrypted chunk
 * by chunk. Each step needs the one before it: the MAC key and the payload key both derive from
 * the recovered file key. The first failure ends the work with a short text naming the step, and
 * no partial plaintext is returned.
 */
#include "dechiffreur.hpp"

#include "age.hpp"
#include "bls12_381.hpp"
#include "ibe.hpp"

#include <openssl/evp.h>

#include <cstring>
#include <algorithm>
#include <memory>
#include <optional>
#include <foliens/commun/essayer.hpp>

namespace foliens::vote::essai {

namespace {

// Strict decoder: each character adds 6 bits, and a byte leaves as soon as 8 are waiting. For
// "TQ", T is 19 and Q is 16, giving 12 bits; the top 8 are 77, the letter M, and the 4 left over
// are zero. With remplissage false an = is refused like any other foreign character.
std::expected<std::vector<std::uint8_t>, std::string> base64_decoder(std::string_view texte, bool remplissage) {
    auto valeur = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    if (remplissage) {
        if (texte.size() % 4 != 0) return std::unexpected(std::string("base64 : longueur"));
        while (!texte.empty() && texte.back() == '=') texte.remove_suffix(1);
    }
    // A lone last character carries 6 bits, too few for a byte, so no encoder produces this
    // length.
    if (texte.size() % 4 == 1) return std::unexpected(std::string("base64 : longueur"));
    std::vector<std::uint8_t> sortie;
    std::uint32_t accumulateur = 0;
    int bits = 0;
    for (char c : texte) {
        int v = valeur(c);
        if (v < 0) return std::unexpected(std::string("base64 : caractère"));
        // Old bits are never cleared; they drift off the top of the unsigned value. At most 12
        // bits are pending at a time, and the cast below keeps the 8 wanted.
        accumulateur = (accumulateur << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            sortie.push_back(static_cast<std::uint8_t>(accumulateur >> bits));
        }
    }
    // Leftover bits must be zero, so that each byte sequence has a single accepted text: "TQ"
    // passes, "TR" would decode to the same byte and is refused.
    if ((accumulateur & ((1u << bits) - 1)) != 0) return std::unexpected(std::string("base64 : bits restants"));
    return sortie;
}

// The pieces are views into texte and live no longer than it does. A final line feed does not add
// an empty line, and a last line without one is still returned.
std::vector<std::string_view> lignes(std::string_view texte) {
    std::vector<std::string_view> sortie;
    while (!texte.empty()) {
        auto fin = texte.find('\n');
        sortie.push_back(texte.substr(0, fin));
        texte = fin == std::string_view::npos ? std::string_view{} : texte.substr(fin + 1);
    }
    return sortie;
}

}  // namespace

std::expected<std::string, std::string> desarmurer(std::string_view armure) {
    std::string debut = std::string(age::DEBUT_ARMURE) + "\n";
    std::string fin = std::string(age::FIN_ARMURE) + "\n";
    // Both markers must be there with their line feeds and nothing around them, not even a blank
    // line after the end marker.
    if (!armure.starts_with(debut) || !armure.ends_with(fin)) return std::unexpected(std::string("armure : bornes"));
    std::string_view corps = armure.substr(debut.size(), armure.size() - debut.size() - fin.size());
    std::string base64;
    for (auto ligne : lignes(corps)) {
        if (ligne.size() > 64) return std::unexpected(std::string("armure : ligne trop longue"));
        base64 += ligne;
    }
    // The lines are joined before decoding because padding belongs at the end of the whole text,
    // not of each line.
    auto binaire = ESSAYER(base64_decoder(base64, true));
    return std::string(binaire.begin(), binaire.end());
}

// signature is the compressed G1 signature for the round. The round written in the stanza is not
// compared with anything here; it is kept in ligne_strophe for the caller.
std::expected<FichierOuvert, std::string> ouvrir_verrou(std::string_view armure, std::span<const std::uint8_t> signature) {
    auto binaire = ESSAYER(desarmurer(armure));
    // A moving view over binaire: each step removes what it has read, so what remains after the
    // MAC line is the payload.
    std::string_view fichier = binaire;
    FichierOuvert ouvert;

    // Header: version line, one stanza, its body (up to a line shorter than 64), MAC line.
    auto prendre_ligne = [&fichier]() -> std::optional<std::string_view> {
        // Gives the line without its line feed and moves past it, or gives nothing and leaves the
        // view alone when no line feed remains.
        auto fin = fichier.find('\n');
        if (fin == std::string_view::npos) return std::nullopt;
        auto ligne = fichier.substr(0, fin);
        fichier.remove_prefix(fin + 1);
        return ligne;
    };
    // Saved before the first line is taken, since the MAC covers the file from its first byte.
    const char* debut_fichier = fichier.data();
    auto version = prendre_ligne();
    if (!version || *version != age::LIGNE_VERSION) return std::unexpected(std::string("version"));
    auto strophe = prendre_ligne();
    if (!strophe || !strophe->starts_with("-> tlock ")) return std::unexpected(std::string("strophe"));
    ouvert.ligne_strophe = std::string(*strophe);
    std::string corps64;
    for (;;) {
        auto ligne = prendre_ligne();
        if (!ligne) return std::unexpected(std::string("corps de strophe"));
        ouvert.corps_strophe.emplace_back(*ligne);
        corps64 += *ligne;
        // A short line closes the body. The 128 bytes make 171 characters without padding, so
        // lines of 64, 64 and 43; a body filling its last line exactly would need an empty line
        // after it.
        if (ligne->size() < 64) break;
    }
    // Measured before the MAC line is taken: the MAC covers the three dashes that open that line,
    // but not the blank or the MAC itself.
    std::size_t longueur_entete = static_cast<std::size_t>(fichier.data() - debut_fichier) + 3;
    auto ligne_mac = prendre_ligne();
    if (!ligne_mac || !ligne_mac->starts_with("--- ")) return std::unexpected(std::string("ligne MAC"));
    auto mac = base64_decoder(ligne_mac->substr(4), false);
    auto corps = base64_decoder(corps64, false);
    if (!mac || !corps || corps->size() != ibe::TAILLE_CHIFFRE) return std::unexpected(std::string("encodage"));

    // File key: σ = V ⊕ H2(e(signature, U)), key = W ⊕ H4(σ), then U = H3(σ, key)·G2.
    auto sig = bls::decompresser_g1(signature);
    // Layout of the body: U in bytes 0 to 95, V in 96 to 111, W in 112 to 127.
    auto u = bls::decompresser_g2(std::span(*corps).first(96));
    if (!sig || !u) return std::unexpected(std::string("point invalide"));
    auto masque_v = ibe::h2(bls::couplage(*sig, *u));
    std::uint8_t sigma[16], cle[16];
    for (int i = 0; i < 16; ++i) sigma[i] = (*corps)[96 + i] ^ masque_v[i];
    auto masque_w = ibe::h4(sigma);
    for (int i = 0; i < 16; ++i) cle[i] = (*corps)[112 + i] ^ masque_w[i];
    // A wrong signature still yields some sigma and key, so they are tested by recomputing r from
    // them and comparing r·G2 with U. The comparison is made on projective points, where egaux
    // must allow for different z.
    auto r = ibe::h3(sigma, cle);
    if (!r || !bls::egaux(bls::multiplier(bls::g2_generateur(), r->l), bls::projectif(*u))) {
        return std::unexpected(std::string("mauvaise signature"));
    }

    // Header MAC.
    auto cle_mac = age::hkdf(cle, {}, "header");
    std::uint8_t attendu[32];
    std::size_t n = 0;
    EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, cle_mac->data(), 32,
              reinterpret_cast<const unsigned char*>(debut_fichier), longueur_entete, attendu, 32, &n);
    // The length is tested first so that memcmp never reads past a shorter MAC.
    if (mac->size() != 32 || std::memcmp(mac->data(), attendu, 32) != 0) return std::unexpected(std::string("MAC"));

    // Payload.
    if (fichier.size() < 16 + 16) return std::unexpected(std::string("charge tronquée"));
    auto nonce = std::span(reinterpret_cast<const std::uint8_t*>(fichier.data()), 16);
    // The nonce serves as salt and the label differs from "header", so this key is distinct from
    // the MAC key.
    auto cle_charge = age::hkdf(cle, nonce, "payload");
    std::string_view chiffre = fichier.substr(16);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    for (std::uint64_t compteur = 0; !chiffre.empty(); ++compteur) {
        std::size_t taille = std::min(chiffre.size(), age::TAILLE_MORCEAU + 16);
        bool dernier = taille == chiffre.size();
        // A last chunk holding just a tag is allowed only as the first one, for an empty payload;
        // after other chunks it is refused.
        if (taille < 16 || (dernier && taille == 16 && compteur > 0)) return std::unexpected(std::string("morceau"));
        std::uint8_t iv[12] = {};
        // The counter goes big-endian into bytes 3 to 10: chunk 1 sets iv[10] to 1, chunk 256 sets
        // iv[9] to 1. Byte 11 marks the last chunk, so a file cut at a chunk boundary fails: its
        // new last chunk was sealed with 0 there.
        for (int i = 0; i < 8; ++i) iv[10 - i] = static_cast<std::uint8_t>(compteur >> (8 * i));
        iv[11] = dernier ? 1 : 0;
        EVP_DecryptInit_ex(ctx.get(), EVP_chacha20_poly1305(), nullptr, cle_charge->data(), iv);
        // The 16 extra bytes keep the buffer from being empty when the chunk is a tag alone.
        std::vector<std::uint8_t> sortie(taille - 16 + 16);
        int ecrit = 0, final_ = 0;
        auto* entree = reinterpret_cast<const unsigned char*>(chiffre.data());
        if (taille > 16) EVP_DecryptUpdate(ctx.get(), sortie.data(), &ecrit, entree, static_cast<int>(taille - 16));
        // The tag is the last 16 bytes of the chunk and must be given before the final call, which
        // does the comparison.
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, 16, const_cast<unsigned char*>(entree + taille - 16));
        if (EVP_DecryptFinal_ex(ctx.get(), sortie.data() + ecrit, &final_) != 1) {
            return std::unexpected(std::string("étiquette Poly1305"));
        }
        // Appended only once the tag has been accepted; a later bad chunk returns an error and
        // drops what was gathered.
        ouvert.clair.insert(ouvert.clair.end(), sortie.begin(), sortie.begin() + ecrit + final_);
        chiffre.remove_prefix(taille);
    }
    return ouvert;
}

}  // namespace foliens::vote::essai
