// minisign signature verification on OpenSSL (Ed25519, BLAKE2b-512).

#include <foliens/plateforme/minisign.hpp>

#include <algorithm>
#include <memory>
#include <vector>

#include <openssl/evp.h>

#include <foliens/commun/base64.hpp>
#include <foliens/commun/essayer.hpp>

namespace foliens::plateforme {

namespace {

// Splits a text at each '\n' and returns views into it without copying, so the caller must keep
// the text alive while it uses them. Empty lines at the end are dropped but inner ones are kept,
// since callers rely on line positions: "a\r\n\nb\n\n" gives "a", "" and "b".
std::vector<std::string_view> lignes(std::string_view texte) {
    std::vector<std::string_view> resultat;
    while (!texte.empty()) {
        auto fin = texte.find('\n');
        auto ligne = texte.substr(0, fin);
        if (ligne.ends_with('\r')) ligne.remove_suffix(1);
        resultat.push_back(ligne);
        // The last line may lack a '\n'. Stopping here matters because npos + 1 wraps to 0, so
        // nothing would be removed and the loop would never end.
        if (fin == std::string_view::npos) break;
        texte.remove_prefix(fin + 1);
    }
    while (!resultat.empty() && resultat.back().empty()) resultat.pop_back();
    return resultat;
}

// Decodes base64 and, on failure, puts `quoi` in front of the decoder's message so the error says
// which input was bad.
std::expected<commun::Octets, std::string> base64(std::string_view texte, std::string_view quoi) {
    auto octets = commun::decoder_base64(texte);
    if (!octets) return std::unexpected(std::string(quoi) + " : " + std::string(commun::afficher(octets.error())));
    return std::move(*octets);
}

// Ed25519 (RFC 8032 §5.1.7) over `message`.
bool ed25519_valide(const CleMinisign& cle, std::span<const std::uint8_t> signature,
                    std::span<const std::uint8_t> message) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> publique(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, cle.cle.data(), cle.cle.size()), EVP_PKEY_free);
    if (!publique) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> contexte(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // The digest argument stays null because Ed25519 hashes internally and OpenSSL accepts no
    // separate digest for it.
    if (!contexte || EVP_DigestVerifyInit(contexte.get(), nullptr, nullptr, nullptr, publique.get()) != 1) return false;
    // Compared with 1 because OpenSSL can also return a negative value on error, which would count
    // as true in a plain boolean test.
    return EVP_DigestVerify(contexte.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

std::expected<std::array<std::uint8_t, 64>, std::string> blake2b512(std::span<const std::uint8_t> donnees) {
    std::array<std::uint8_t, 64> empreinte{};
    unsigned int longueur = 0;
    if (EVP_Digest(donnees.data(), donnees.size(), empreinte.data(), &longueur, EVP_blake2b512(), nullptr) != 1 ||
        longueur != empreinte.size())
        return std::unexpected(std::string("empreinte BLAKE2b impossible"));
    return empreinte;
}

}  // namespace

// Accepts either the bare base64 line or the comment line followed by it. With two or more lines
// the first must be the comment, and anything after the second is ignored.
std::expected<CleMinisign, std::string> lire_cle_minisign(std::string_view texte) {
    auto liste = lignes(texte);
    if (liste.empty()) return std::unexpected(std::string("clé publique minisign vide"));
    auto ligne = liste.size() >= 2 ? liste[1] : liste[0];
    if (liste.size() >= 2 && !liste[0].starts_with("untrusted comment:"))
        return std::unexpected(std::string("clé publique minisign mal formée"));
    auto octets = ESSAYER(base64(ligne, "clé publique minisign"));
    // base64("Ed" ‖ key id ‖ key)
    if (octets.size() != 42 || octets[0] != 'E' || octets[1] != 'd')
        return std::unexpected(std::string("clé publique minisign mal formée"));
    // The 42 bytes checked above are 2 for the algorithm, 8 for the id and 32 for the key, hence
    // the offsets 2 and 10.
    CleMinisign cle;
    std::copy_n(octets.begin() + 2, 8, cle.id.begin());
    std::copy_n(octets.begin() + 10, 32, cle.cle.begin());
    return cle;
}

// Here the whole key text is itself base64 encoded, so it is decoded once to recover the lines and
// the key line is decoded again by lire_cle_minisign.
std::expected<CleMinisign, std::string> lire_cle_minisign_base64(std::string_view texte) {
    auto fichier = ESSAYER(base64(texte, "clé publique minisign"));
    return lire_cle_minisign(std::string_view(reinterpret_cast<const char*>(fichier.data()), fichier.size()));
}

// Returns the trusted comment, without its prefix, only once both signatures have verified; every
// other outcome is an error text.
std::expected<std::string, std::string> verifier_minisign(const CleMinisign& cle, std::span<const std::uint8_t> donnees,
                                                          std::string_view signature) {
    // 1. The four lines of the signature file.
    auto liste = lignes(signature);
    constexpr std::string_view prefixe_confiance = "trusted comment: ";
    if (liste.size() != 4 || !liste[0].starts_with("untrusted comment:") || !liste[2].starts_with(prefixe_confiance))
        return std::unexpected(std::string("signature minisign mal formée"));
    auto corps = ESSAYER(base64(liste[1], "signature minisign"));
    auto globale = ESSAYER(base64(liste[3], "signature minisign"));
    // The 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature. Later fixed
    // offsets into `corps` depend on this check.
    if (corps.size() != 74 || globale.size() != 64)
        return std::unexpected(std::string("signature minisign mal formée"));

    // 2. The algorithm: "Ed" over the bytes, "ED" over their BLAKE2b-512 digest.
    bool prehachee;
    // The two algorithms differ only in the case of the second letter, so the comparison must stay
    // case sensitive.
    if (corps[0] == 'E' && corps[1] == 'd')
        prehachee = false;
    else if (corps[0] == 'E' && corps[1] == 'D')
        prehachee = true;
    else
        return std::unexpected(std::string("algorithme de signature inconnu"));

    // 3. The key id must be the configured key's.
    if (!std::equal(cle.id.begin(), cle.id.end(), corps.begin() + 2))
        return std::unexpected(std::string("signature faite avec une autre clé"));

    // 4. The signature of the data.
    std::span<const std::uint8_t> valeur_signature(corps.data() + 10, 64);
    bool valide;
    if (prehachee) {
        // In this mode the 64-byte digest is itself the message given to Ed25519, not the data.
        auto empreinte = ESSAYER(blake2b512(donnees));
        valide = ed25519_valide(cle, valeur_signature, empreinte);
    } else {
        valide = ed25519_valide(cle, valeur_signature, donnees);
    }
    if (!valide) return std::unexpected(std::string("signature invalide"));

    // 5. The global signature: signature ‖ trusted comment.
    auto commentaire = liste[2].substr(prefixe_confiance.size());
    // Rebuilds the message the second signature covers: the 64 raw signature bytes, then the
    // comment without prefix or line ending. A comment "v1" gives 66 bytes. This ties the comment
    // to this particular data signature, so one taken from another signature file fails.
    std::vector<std::uint8_t> global(valeur_signature.begin(), valeur_signature.end());
    global.insert(global.end(), commentaire.begin(), commentaire.end());
    if (!ed25519_valide(cle, globale, global)) return std::unexpected(std::string("commentaire de confiance falsifié"));
    return std::string(commentaire);
}

}  // namespace foliens::plateforme
