// The ballot envelope and its sealing, with OpenSSL 3 through EVP only:
// P-256 ECDH (SEC 1 section 3.3.1, the shared secret is the X coordinate),
// HKDF-SHA256 (RFC 5869) and AES-256-GCM (NIST SP 800-38D). Every secret is
// wiped before returning: the ephemeral key (freed by OpenSSL with its
// scalar cleared), the shared secret and the derived key.

#include <foliens/vote/scellement.hpp>

#include <foliens/vote/verrou.hpp>

#include <foliens/commun/base64.hpp>
#include <foliens/commun/essayer.hpp>
#include <foliens/commun/hachage.hpp>
#include <foliens/commun/json_ecrivain.hpp>
#include <foliens/commun/octets.hpp>
#include <foliens/commun/texte.hpp>

#include "effaceur.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <array>
#include <climits>
#include <vector>

namespace foliens::vote {

// Holds the one reference to the OpenSSL key. It has no destructor of its own, so it must be
// released through LibererCle.
struct CleScrutin {
    EVP_PKEY* cle = nullptr;
};

// Frees the key before the holder that points to it; deleting the holder alone would leak the key.
void LibererCle::operator()(CleScrutin* cle) const noexcept {
    if (!cle) return;
    EVP_PKEY_free(cle->cle);
    delete cle;
}

namespace {

// Gives unique_ptr the matching OpenSSL release function, so every early return frees what was
// created. The two deleters below do the same for their types.
struct LibererPkey {
    void operator()(EVP_PKEY* p) const noexcept { EVP_PKEY_free(p); }
};
struct LibererContexte {
    void operator()(EVP_PKEY_CTX* c) const noexcept { EVP_PKEY_CTX_free(c); }
};
struct LibererChiffre {
    void operator()(EVP_CIPHER_CTX* c) const noexcept { EVP_CIPHER_CTX_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, LibererPkey>;
using ContextePkey = std::unique_ptr<EVP_PKEY_CTX, LibererContexte>;
using ContexteChiffre = std::unique_ptr<EVP_CIPHER_CTX, LibererChiffre>;

// Wipes a secret when it goes out of scope.
using detail::Effaceur;

// The reason is set inside a sentence that adds its own full stop, so callers pass it without a
// capital or final punctuation.
ErreurVote non_depose(std::string_view texte) {
    return ErreurVote::bulletin("Votre bulletin n'a pas été déposé : " + std::string(texte) + ". Avisez votre syndicat.");
}

// Reads exactly longueur digits and refuses signs and spaces. The caller must have checked that
// the range lies inside the text, as the indexing is unchecked.
std::optional<int> nombre(std::string_view texte, std::size_t debut, std::size_t longueur) {
    int valeur = 0;
    for (std::size_t i = debut; i < debut + longueur; ++i) {
        if (texte[i] < '0' || texte[i] > '9') return std::nullopt;
        valeur = valeur * 10 + (texte[i] - '0');
    }
    return valeur;
}

// Days since 1970-01-01 in the proleptic Gregorian calendar.
std::int64_t jours_depuis_1970(std::int64_t annee, int mois, int jour) {
    // January and February count as the end of the previous year, so the leap day falls last and
    // does not shift the other months.
    annee -= mois <= 2;
    // Rounds down for negative years too, which keeps annee_ere between 0 and 399.
    const std::int64_t ere = (annee >= 0 ? annee : annee - 399) / 400;
    const std::int64_t annee_ere = annee - ere * 400;
    // Months are counted from March = 0, and (153·m + 2) / 5 is the number of days before month m:
    // April, m = 1, gives 155 / 5 = 31.
    const std::int64_t jour_annee = (153 * (mois + (mois > 2 ? -3 : 9)) + 2) / 5 + jour - 1;
    const std::int64_t jour_ere = annee_ere * 365 + annee_ere / 4 - annee_ere / 100 + jour_annee;
    // An era of 400 years has 146097 days, and 719468 shifts the origin to 1970. For 1970-01-01:
    // ere = 4, annee_ere = 369, jour_annee = 306, jour_ere = 135080, and 584388 + 135080 − 719468
    // = 0.
    return ere * 146097 + jour_ere - 719468;
}

// Appends to sortie without clearing it, so the caller can place the object inside a larger text.
void ecrire_scelle(std::string& sortie, const Scelle& scelle) {
    sortie += R"({"e":)";
    commun::ecrire_texte_json(sortie, scelle.e);
    sortie += R"(,"i":)";
    commun::ecrire_texte_json(sortie, scelle.i);
    sortie += R"(,"c":)";
    commun::ecrire_texte_json(sortie, scelle.c);
    sortie += '}';
}

}  // namespace

// Turns a date and time with a mandatory zone into seconds since 1970 UTC. Anything it cannot read
// gives nullopt, which ronde_de_fermeture turns into a refusal to submit the ballot.
std::optional<std::int64_t> lire_fermeture(std::string_view texte) {
    // 1.
    texte = commun::rogner(texte);
    // 2. Fixed positions.
    if (texte.size() < 19) return std::nullopt;
    // Safe to index only after the length test above, which covers the 19 characters of the date
    // and time.
    if (texte[4] != '-' || texte[7] != '-' || (texte[10] != 'T' && texte[10] != ' ')) return std::nullopt;
    auto annee = nombre(texte, 0, 4), mois = nombre(texte, 5, 2), jour = nombre(texte, 8, 2);
    auto heure = nombre(texte, 11, 2), minute = nombre(texte, 14, 2), seconde = nombre(texte, 17, 2);
    if (!annee || !mois || !jour || !heure || !minute || !seconde) return std::nullopt;
    // 3.
    if (*mois < 1 || *mois > 12 || *jour < 1 || *jour > 31 || *heure > 23 || *minute > 59 || *seconde > 60)
        return std::nullopt;
    // 4. Fractional seconds skipped, then the zone.
    std::size_t p = 19;
    while (p < texte.size() && ((texte[p] >= '0' && texte[p] <= '9') || texte[p] == '.')) ++p;
    // Text that stops after the seconds leaves an empty zone and is refused: a local time without
    // an offset does not name an instant.
    std::string_view zone = texte.substr(p);
    std::int64_t decalage = 0;
    if (zone == "Z" || zone == "z") {
        decalage = 0;
    } else if (zone.size() >= 5 && (zone[0] == '+' || zone[0] == '-')) {
        // The minutes are taken from the end of the zone, so +0530 and +05:30 read the same.
        auto heures = nombre(zone, 1, 2), minutes = nombre(zone, zone.size() - 2, 2);
        if (!heures || !minutes) return std::nullopt;
        // For +02:00 this is 7200, subtracted below: 14:00 there is 12:00 UTC.
        decalage = (*heures * 3600 + *minutes * 60) * (zone[0] == '+' ? 1 : -1);
    } else {
        return std::nullopt;
    }
    // 5. A positive offset is an earlier UTC instant.
    const std::int64_t secondes =
        jours_depuis_1970(*annee, *mois, *jour) * 86400 + *heure * 3600 + *minute * 60 + *seconde - decalage;
    if (secondes < 0) return std::nullopt;
    return secondes;
}

// Checks that the received round opens after the vote closes and that the vote is still open. The
// value returned is the earliest acceptable round, not the round received, which may be later.
std::expected<std::uint64_t, ErreurVote> ronde_de_fermeture(std::uint64_t ronde,
                                                            const std::optional<std::string>& fermeture,
                                                            std::int64_t maintenant_s) {
    // 1.
    std::optional<std::int64_t> t = fermeture ? lire_fermeture(*fermeture) : std::nullopt;
    // A missing time and an unreadable one are refused alike, since without it the round cannot be
    // checked.
    if (!t) return std::unexpected(non_depose("l'heure de fermeture du vote est absente ou illisible"));
    // 2.
    if (*t < GENESE_DRAND) return std::unexpected(non_depose("l'heure de fermeture du vote est invalide"));
    // 3. The first round published after the closing time.
    const auto premiere = static_cast<std::uint64_t>((*t - GENESE_DRAND) / PERIODE_DRAND + 2);
    // 4.
    if (ronde < premiere)
        return std::unexpected(non_depose("le verrou reçu s'ouvrirait avant la fermeture du vote"));
    // 5.
    if (maintenant_s > *t + MARGE_FERMETURE) return std::unexpected(non_depose("le vote est déjà fermé"));
    // Round 1 comes out at the genesis time itself, hence the + 2 above: a closing time equal to
    // GENESE_DRAND gives 0 + 2 = 2, the first round strictly later. The genesis test keeps the
    // difference from being negative before the cast to unsigned.
    return premiere;
}

// Decodes the key, has OpenSSL build it, then checks the point. The caller receives sole ownership
// through the handle.
std::expected<PoigneeCle, ErreurVote> lire_cle_scrutin(std::string_view texte) {
    // SEC 1 section 2.3.4: only the uncompressed form 0x04 ‖ X ‖ Y is taken.
    auto octets = commun::decoder_base64(commun::rogner(texte));
    if (!octets) return std::unexpected(ErreurVote::bulletin("clé du scrutin illisible (base64)"));
    if (octets->size() != 65 || (*octets)[0] != 0x04)
        return std::unexpected(
            ErreurVote::bulletin("clé du scrutin inattendue (point non compressé de 65 octets attendu)"));
    const auto hors_courbe = [] { return std::unexpected(ErreurVote::bulletin("clé du scrutin hors de la courbe P-256")); };
    // A writable array because the parameter constructor takes a non-const char pointer; the
    // length 0 below makes it measure the string itself.
    char groupe[] = "prime256v1";
    // The parameters point into groupe and octets instead of copying them, so both must stay alive
    // until EVP_PKEY_fromdata returns.
    OSSL_PARAM parametres[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, groupe, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, octets->data(), octets->size()),
        OSSL_PARAM_construct_end(),
    };
    ContextePkey contexte(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* brute = nullptr;
    if (!contexte || EVP_PKEY_fromdata_init(contexte.get()) != 1 ||
        EVP_PKEY_fromdata(contexte.get(), &brute, EVP_PKEY_PUBLIC_KEY, parametres) != 1)
        return hors_courbe();
    // Takes ownership at once, so the key is freed if the check below fails.
    Pkey cle(brute);
    // SEC 1 section 3.2.2.1: the point is on the curve and not at infinity.
    ContextePkey verification(EVP_PKEY_CTX_new_from_pkey(nullptr, cle.get(), nullptr));
    // A point off the curve could make the shared secret predictable or leak information on the
    // scalar, so the key is refused before any use.
    if (!verification || EVP_PKEY_public_check(verification.get()) != 1) return hors_courbe();
    return PoigneeCle(new CleScrutin{cle.release()});
}

// Makes a fresh key pair, combines its private half with the ballot key to derive an AES key, and
// encrypts under it. The public half travels in the result, since the recipient needs it to derive
// the same key.
std::expected<Scelle, ErreurVote> sceller_pour_cle(std::string_view texte_cle, std::span<const std::uint8_t> octets) {
    // 1.
    auto cle = ESSAYER(lire_cle_scrutin(texte_cle));
    // EVP_EncryptUpdate takes its length as an int; the 16 bytes set aside are for the tag.
    if (octets.size() > static_cast<std::size_t>(INT_MAX - 16))
        return std::unexpected(ErreurVote::bulletin("bulletin trop volumineux"));

    // 2. A fresh ephemeral key: OpenSSL draws the scalar from its random
    // source, again until it lies in [1, n − 1].
    Pkey ephemere(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!ephemere) return std::unexpected(ErreurVote::chiffrement("ECDH"));
    std::array<std::uint8_t, 65> point{};
    std::size_t longueur_point = 0;
    if (EVP_PKEY_get_octet_string_param(ephemere.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(),
                                        &longueur_point) != 1 ||
        longueur_point != 65 || point[0] != 0x04)
        return std::unexpected(ErreurVote::chiffrement("ECDH"));

    // 3. The X coordinate of the product.
    std::array<std::uint8_t, 32> secret{};
    // Declared right after the secret, so it runs before the array's lifetime ends and on each
    // return below, including failures.
    const Effaceur efface_secret{secret};
    ContextePkey derivation(EVP_PKEY_CTX_new_from_pkey(nullptr, ephemere.get(), nullptr));
    // Capacity on input, length written on output; the test below requires exactly the 32 bytes of
    // a P-256 coordinate.
    std::size_t longueur_secret = secret.size();
    if (!derivation || EVP_PKEY_derive_init(derivation.get()) != 1 ||
        EVP_PKEY_derive_set_peer(derivation.get(), cle->cle) != 1 ||
        EVP_PKEY_derive(derivation.get(), secret.data(), &longueur_secret) != 1 || longueur_secret != 32)
        return std::unexpected(ErreurVote::chiffrement("ECDH"));

    // 4. The AES key.
    const auto etiquette = commun::vue_octets(ETIQUETTE_SCELLEMENT);
    // The salt is empty, and the label ties the key to this use. A different label on the
    // recipient's side would give another key and the tag check would fail.
    auto cle_aes = commun::hkdf_sha256(secret, {}, etiquette, 32);
    if (!cle_aes) return std::unexpected(ErreurVote::chiffrement("HKDF"));
    const Effaceur efface_cle{*cle_aes};

    // 5.
    std::array<std::uint8_t, 12> nonce{};
    // GCM must not repeat a nonce under one key. The key is new on each call, so a random nonce is
    // used only once with it.
    if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1)
        return std::unexpected(ErreurVote::chiffrement("aléa indisponible"));

    // 6. Ciphertext ‖ tag, no associated data.
    std::vector<std::uint8_t> chiffre(octets.size() + 16);
    ContexteChiffre aes(EVP_CIPHER_CTX_new());
    int ecrit = 0, fin = 0;
    // The order is fixed: the tag can be read only after EVP_EncryptFinal_ex. GCM adds no padding,
    // so the ciphertext is as long as the input and the tag goes right after it: 100 bytes in give
    // 116 out.
    if (!aes || EVP_EncryptInit_ex2(aes.get(), EVP_aes_256_gcm(), cle_aes->data(), nonce.data(), nullptr) != 1 ||
        EVP_EncryptUpdate(aes.get(), chiffre.data(), &ecrit, octets.data(), static_cast<int>(octets.size())) != 1 ||
        EVP_EncryptFinal_ex(aes.get(), chiffre.data() + ecrit, &fin) != 1 ||
        static_cast<std::size_t>(ecrit + fin) != octets.size() ||
        EVP_CIPHER_CTX_ctrl(aes.get(), EVP_CTRL_GCM_GET_TAG, 16, chiffre.data() + octets.size()) != 1)
        return std::unexpected(ErreurVote::chiffrement("AES-GCM"));

    // 7.
    return Scelle{commun::encoder_base64(point), commun::encoder_base64(nonce), commun::encoder_base64(chiffre)};
}

// Seals the clear ballot according to its level and wraps the result with a version and the level
// name, so that a reader knows which layers to remove.
std::expected<std::string, ErreurVote> sceller_bulletin(const Bulletin& bulletin, std::span<const std::uint8_t> clair) {
    // 1. The payload by mode.
    std::string charge;
    const auto cle_absente = [] { return std::unexpected(ErreurVote::bulletin("clé du scrutin absente")); };
    const auto ronde_absente = [] { return std::unexpected(ErreurVote::bulletin("ronde drand absente")); };
    if (bulletin.niveau == "simple") {
        if (!bulletin.cle_publique) return cle_absente();
        ecrire_scelle(charge, ESSAYER(sceller_pour_cle(*bulletin.cle_publique, clair)));
    } else if (bulletin.niveau == "heure_fixe") {
        if (!bulletin.ronde) return ronde_absente();
        // Here the payload is a JSON string, the locked text itself; the two modes that use the
        // ballot key write an object.
        commun::ecrire_texte_json(charge, ESSAYER(verrouiller_ronde(*bulletin.ronde, clair)));
    } else if (bulletin.niveau == "scrutateurs") {
        if (!bulletin.ronde) return ronde_absente();
        // The round lock is the inner layer and the key the outer one. Opening therefore takes
        // both the private key and the round's signature; neither is enough alone.
        std::string armure = ESSAYER(verrouiller_ronde(*bulletin.ronde, clair));
        if (!bulletin.cle_publique) return cle_absente();
        ecrire_scelle(charge, ESSAYER(sceller_pour_cle(*bulletin.cle_publique, commun::vue_octets(armure))));
    } else {
        return std::unexpected(ErreurVote::bulletin("niveau inconnu : " + bulletin.niveau));
    }
    // 2.
    std::string enveloppe = R"({"v":1,"n":)";
    commun::ecrire_texte_json(enveloppe, bulletin.niveau);
    enveloppe += R"(,"d":)";
    // Inserted as is because it is already JSON; escaping it again would turn the object into a
    // string.
    enveloppe += charge;
    enveloppe += '}';
    // 3.
    if (enveloppe.size() > TAILLE_MAX_ENVELOPPE) return std::unexpected(ErreurVote::bulletin("bulletin trop volumineux"));
    // The size tested above is that of the whole envelope, after base64 and any double sealing, so
    // the limit on the clear ballot is lower and depends on the level.
    return enveloppe;
}

}  // namespace foliens::vote
