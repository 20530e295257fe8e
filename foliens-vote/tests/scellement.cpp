// The closing-time check, the reading of the closing time, the ballot key,
// and the envelope in each mode (opened here with OpenSSL and the key's
// private half; the independent peer is the Node.js test).

#include <foliens/vote/scellement.hpp>
#include <foliens/vote/verrou.hpp>

#include <foliens/commun/base64.hpp>
#include <foliens/commun/hachage.hpp>
#include <foliens/commun/octets.hpp>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <gtest/gtest.h>

#include <ostream>

namespace foliens::vote {
namespace {

// Fixed text around the reason of each closing-time refusal, so the rows below hold only the
// reason itself.
constexpr std::string_view ENROBE_DEBUT = "Votre bulletin n'a pas été déposé : ";
constexpr std::string_view ENROBE_FIN = ". Avisez votre syndicat.";
std::string enrobe(std::string_view texte) {
    return std::string(ENROBE_DEBUT) + std::string(texte) + std::string(ENROBE_FIN);
}

// ---- closing time ----

struct CasFermeture {
    // Becomes the test name, so it must be unique and made of letters, digits and underscores.
    const char* nom;
    const char* texte;
    std::optional<std::int64_t> attendu;
};
void PrintTo(const CasFermeture& cas, std::ostream* sortie) { *sortie << cas.nom; }

// 2030-01-01T00:00:00Z in Unix seconds: 60 years with 15 leap days are 21915 days of 86400
// seconds.
constexpr std::int64_t AN_2030 = 1893456000;

// An offset is subtracted to reach UTC: 01:00 at +01:00 and 23:30 the evening before at -00:30
// both give midnight. The day is not checked against its month, so 31 February counts on from 1
// February: 31 days of January plus 30 make 61 days, which is 3 March. Second 60 is accepted and
// simply added. A lower-case zone letter passes but a lower-case date separator does not, and
// instants before 1970 are refused.
const CasFermeture cas_fermeture[] = {
    {"utc", "2030-01-01T00:00:00Z", AN_2030},
    {"blanc_et_zone_minuscule", "2030-01-01 00:00:00z", AN_2030},
    {"fraction_ignoree", "2030-01-01T00:00:00.123Z", AN_2030},
    {"decalage_positif", "2030-01-01T01:00:00+01:00", AN_2030},
    {"decalage_sans_deux_points", "2030-01-01T01:00:00+0100", AN_2030},
    {"decalage_negatif", "2029-12-31T23:30:00-00:30", AN_2030},
    {"blancs_autour", " \t2030-01-01T00:00:00Z\u00a0", AN_2030},
    {"seconde_intercalaire", "2030-01-01T00:00:60Z", AN_2030 + 60},
    {"jour_31_non_verifie", "2030-02-31T00:00:00Z", AN_2030 + (31 + 30) * 86400},
    {"sans_zone", "2030-01-01T00:00:00", std::nullopt},
    {"en_1969", "1969-12-31T23:59:59Z", std::nullopt},
    {"zone_inconnue", "2030-01-01T00:00:00UTC", std::nullopt},
    {"mois_13", "2030-13-01T00:00:00Z", std::nullopt},
    {"heure_24", "2030-01-01T24:00:00Z", std::nullopt},
    {"separateur_t_minuscule", "2030-01-01t00:00:00Z", std::nullopt},
    {"trop_court", "2030-01-01T00:00Z", std::nullopt},
    {"decalage_trop_court", "2030-01-01T00:00:00+01", std::nullopt},
    {"vide", "", std::nullopt},
};

class Fermeture : public ::testing::TestWithParam<CasFermeture> {};
// Comparing the optionals covers both outcomes at once, since an empty one equals only another
// empty one.
TEST_P(Fermeture, lit_l_instant) { EXPECT_EQ(lire_fermeture(GetParam().texte), GetParam().attendu); }
INSTANTIATE_TEST_SUITE_P(Scellement, Fermeture, ::testing::ValuesIn(cas_fermeture),
                         [](const auto& info) { return std::string(info.param.nom); });

// The first acceptable round is (closing - 1692803367) / 3 + 2 in whole numbers. At 15:09:29 that
// is 2 / 3 + 2 = 2, at 15:09:30 it is 3 / 3 + 2 = 3, and for the closing at 1695042894 it is
// 2239527 / 3 + 2 = 746511. A lower received round is refused, because its lock would open too
// early.
struct CasRonde {
    const char* nom;
    std::uint64_t ronde;
    std::optional<std::string> fermeture;
    // Current time in Unix seconds. Zero keeps the "already closed" refusal out of rows about
    // something else; the two deposit rows pin its limit, accepted 300 seconds after closing and
    // refused at 301.
    std::int64_t maintenant;
    std::string attendu;  // the first acceptable round, or the error text
};
void PrintTo(const CasRonde& cas, std::ostream* sortie) { *sortie << cas.nom; }

// 1692803367 is 2023-08-23T15:09:27Z.
const CasRonde cas_ronde[] = {
    {"genese_premiere_ronde_2", 2, "2023-08-23T15:09:27Z", 0, "2"},
    {"deux_secondes_apres_encore_2", 2, "2023-08-23T15:09:29Z", 0, "2"},
    {"trois_secondes_apres_3", 3, "2023-08-23T15:09:30Z", 0, "3"},
    {"ronde_d_moins_un", 2, "2023-08-23T15:09:30Z", 0,
     enrobe("le verrou reçu s'ouvrirait avant la fermeture du vote")},
    {"depot_a_t_plus_300", 746511, "2023-09-18T13:14:54Z", 1695042894 + 300, "746511"},
    {"depot_a_t_plus_301", 746511, "2023-09-18T13:14:54Z", 1695042894 + 301, enrobe("le vote est déjà fermé")},
    {"fermeture_absente", 9, std::nullopt, 0, enrobe("l'heure de fermeture du vote est absente ou illisible")},
    {"fermeture_illisible", 9, "demain", 0, enrobe("l'heure de fermeture du vote est absente ou illisible")},
    {"avant_la_genese", 9, "2023-08-23T15:09:26Z", 0, enrobe("l'heure de fermeture du vote est invalide")},
};

class Ronde : public ::testing::TestWithParam<CasRonde> {};
// Both outcomes share the expected column, so an accepted round is compared as decimal text. A
// refusal must also be of the ballot kind, not merely carry the right words.
TEST_P(Ronde, accepte_ou_refuse) {
    const auto& c = GetParam();
    auto r = ronde_de_fermeture(c.ronde, c.fermeture, c.maintenant);
    if (r) {
        EXPECT_EQ(std::to_string(*r), c.attendu);
    } else {
        EXPECT_EQ(r.error().genre, ErreurVote::Genre::Bulletin);
        EXPECT_EQ(r.error().texte, c.attendu);
    }
}
INSTANTIATE_TEST_SUITE_P(Scellement, Ronde, ::testing::ValuesIn(cas_ronde),
                         [](const auto& info) { return std::string(info.param.nom); });

// ---- sealing ----

struct Paire {
    // Generated anew for each pair and freed by the destructor, so a pair must be passed by
    // reference and not copied.
    EVP_PKEY* cle = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    ~Paire() { EVP_PKEY_free(cle); }
    // The point is in uncompressed form: one prefix byte, then X and Y of 32 bytes each, 65 in
    // all.
    std::string publique() const {
        std::uint8_t point[65];
        std::size_t n = 0;
        EVP_PKEY_get_octet_string_param(cle, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &n);
        return commun::encoder_base64(std::span<const std::uint8_t>(point, n));
    }
    // ECDH with the ephemeral point, HKDF, AES-256-GCM decryption.
    std::optional<std::string> ouvrir(const Scelle& s) const {
        auto e = commun::decoder_base64(s.e), i = commun::decoder_base64(s.i), c = commun::decoder_base64(s.c);
        // The ciphertext ends with a 16-byte GCM tag. Anything shorter would make the size
        // subtractions below wrap around.
        if (!e || !i || !c || c->size() < 16) return std::nullopt;
        // A writable array, because the OpenSSL parameter constructor takes a non-const pointer.
        // This is OpenSSL's name for P-256.
        char groupe[] = "prime256v1";
        OSSL_PARAM p[] = {OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, groupe, 0),
                          OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, e->data(), e->size()),
                          OSSL_PARAM_construct_end()};
        // Turns the ephemeral point into a key object holding only the public half, the form the
        // derivation needs for its peer.
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
        EVP_PKEY* pair = nullptr;
        EVP_PKEY_fromdata_init(ctx);
        EVP_PKEY_fromdata(ctx, &pair, EVP_PKEY_PUBLIC_KEY, p);
        EVP_PKEY_CTX_free(ctx);
        EVP_PKEY_CTX* d = EVP_PKEY_CTX_new_from_pkey(nullptr, cle, nullptr);
        // The ECDH result on P-256 is the X coordinate of the shared point, hence 32 bytes.
        std::uint8_t secret[32];
        std::size_t n = 32;
        EVP_PKEY_derive_init(d);
        EVP_PKEY_derive_set_peer(d, pair);
        bool derive = EVP_PKEY_derive(d, secret, &n) == 1;
        EVP_PKEY_CTX_free(d);
        EVP_PKEY_free(pair);
        if (!derive) return std::nullopt;
        // The label must match the sealer's byte for byte. Any difference gives another AES key,
        // and the tag check below then fails.
        auto k = *commun::hkdf_sha256(secret, {}, commun::vue_octets("quorvane-vote-v1"), 32);
        std::string clair(c->size() - 16, '\0');
        EVP_CIPHER_CTX* a = EVP_CIPHER_CTX_new();
        int l = 0, f = 0;
        EVP_DecryptInit_ex2(a, EVP_aes_256_gcm(), k.data(), i->data(), nullptr);
        EVP_DecryptUpdate(a, reinterpret_cast<std::uint8_t*>(clair.data()), &l, c->data(),
                          static_cast<int>(c->size() - 16));
        // The tag must be set before the final call, since that call is what verifies it. Until
        // then the decrypted bytes are unverified, so they are returned only if it succeeds.
        EVP_CIPHER_CTX_ctrl(a, EVP_CTRL_GCM_SET_TAG, 16, c->data() + c->size() - 16);
        bool bon = EVP_DecryptFinal_ex(a, nullptr, &f) == 1;
        EVP_CIPHER_CTX_free(a);
        if (!bon) return std::nullopt;
        return clair;
    }
};

// Builds a ballot with just the members the sealing tests vary; the rest keep their defaults.
Bulletin bulletin(std::string niveau, std::optional<std::uint64_t> ronde, std::optional<std::string> cle) {
    Bulletin b;
    b.scrutin = "s";
    b.niveau = std::move(niveau);
    b.ronde = ronde;
    b.cle_publique = std::move(cle);
    return b;
}

// Works for the levels whose "d" member is an object of three parts. With "heure_fixe" that member
// is the armour itself, a string.
Scelle scelle_de(const std::string& enveloppe) {
    auto v = nlohmann::json::parse(enveloppe)["d"];
    return {v["e"], v["i"], v["c"]};
}

// The first key carries a blank and a line feed, which the sealer must tolerate. Base64 turns the
// 65-byte point into 88 characters and the 12-byte nonce into 16; 1024 bytes plus the 16-byte tag
// are 1040 bytes, giving 4 * 347 = 1388. All three parts must differ between two sealings of the
// same ballot, as reusing a GCM key and nonce together would break its protection.
TEST(Scellement, simple_s_ouvre_avec_la_cle_et_change_a_chaque_fois) {
    Paire paire;
    const std::string clair(1024, 'x');
    auto a = sceller_bulletin(bulletin("simple", std::nullopt, " " + paire.publique() + "\n"), commun::vue_octets(clair));
    auto b = sceller_bulletin(bulletin("simple", std::nullopt, paire.publique()), commun::vue_octets(clair));
    ASSERT_TRUE(a) << a.error().texte;
    ASSERT_TRUE(b);
    EXPECT_TRUE(a->starts_with(R"({"v":1,"n":"simple","d":{"e":")")) << *a;
    auto sa = scelle_de(*a), sb = scelle_de(*b);
    EXPECT_EQ(sa.e.size(), 88u);
    EXPECT_EQ(sa.i.size(), 16u);
    EXPECT_EQ(sa.c.size(), 4 * ((1024 + 16 + 2) / 3));
    EXPECT_NE(sa.e, sb.e);
    EXPECT_NE(sa.i, sb.i);
    EXPECT_NE(sa.c, sb.c);
    EXPECT_EQ(paire.ouvrir(sa), clair);
    EXPECT_EQ(paire.ouvrir(sb), clair);
}

// Removes only the outer layer, the one made with the ballot key. What appears must be the
// complete armour, including its final line feed, still locked until the round.
TEST(Scellement, scrutateurs_scelle_l_armure_entiere) {
    Paire paire;
    auto e = sceller_bulletin(bulletin("scrutateurs", 746511, paire.publique()), commun::vue_octets("abc"));
    ASSERT_TRUE(e) << e.error().texte;
    auto armure = paire.ouvrir(scelle_de(*e));
    ASSERT_TRUE(armure);
    EXPECT_TRUE(armure->starts_with("-----BEGIN AGE ENCRYPTED FILE-----\n"));
    EXPECT_TRUE(armure->ends_with("-----END AGE ENCRYPTED FILE-----\n"));
}

// No ballot key is given, because this level needs only the round. In the raw literals the line
// feed is a backslash and an n, as JSON escapes it.
TEST(Scellement, heure_fixe_porte_l_armure_en_texte_json) {
    auto e = sceller_bulletin(bulletin("heure_fixe", 746511, std::nullopt), commun::vue_octets("abc"));
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->starts_with(R"({"v":1,"n":"heure_fixe","d":"-----BEGIN AGE ENCRYPTED FILE-----\n)")) << *e;
    EXPECT_TRUE(e->ends_with(R"(-----END AGE ENCRYPTED FILE-----\n"})"));
}

struct CasRefus {
    const char* nom;
    Bulletin bulletin;
    const char* attendu;
};

// X and Y are both 1, which does not satisfy the P-256 equation. Prefix and length are right, so
// the refusal has to come from the curve check and not from the length check.
std::string point_hors_courbe() {
    std::vector<std::uint8_t> p(65, 0);
    p[0] = 4;
    p[32] = 1;
    p[64] = 1;
    return commun::encoder_base64(p);
}

TEST(Scellement, refus_des_bulletins_et_des_cles) {
    Paire paire;
    // The compressed form of a valid point: 0x02 or 0x03, then X.
    auto brut = *commun::decoder_base64(paire.publique());
    // Keeps the prefix byte and X. The new prefix records the parity of Y, read from its last
    // byte: 2 if even, 3 if odd.
    std::vector<std::uint8_t> compresse(brut.begin(), brut.begin() + 33);
    compresse[0] = static_cast<std::uint8_t>(2 + (brut[64] & 1));
    // Each row leaves one thing wrong so that a single check answers. Levels are case-sensitive,
    // hence "Simple" is unknown. The four-character key is valid Base64 but holds at most three
    // bytes, so it must fail on length and not on decoding.
    const CasRefus cas[] = {
        {"heure_fixe_sans_ronde", bulletin("heure_fixe", std::nullopt, paire.publique()), "ronde drand absente"},
        {"scrutateurs_sans_ronde", bulletin("scrutateurs", std::nullopt, paire.publique()), "ronde drand absente"},
        {"scrutateurs_sans_cle", bulletin("scrutateurs", 746511, std::nullopt), "clé du scrutin absente"},
        {"simple_sans_cle", bulletin("simple", std::nullopt, std::nullopt), "clé du scrutin absente"},
        {"niveau_inconnu", bulletin("Simple", 746511, paire.publique()), "niveau inconnu : Simple"},
        {"cle_pas_base64", bulletin("simple", std::nullopt, "pas de la base64"), "clé du scrutin illisible (base64)"},
        {"cle_sans_remplissage", bulletin("simple", std::nullopt, "QUJD"), "clé du scrutin inattendue (point non compressé de 65 octets attendu)"},
        {"cle_compressee", bulletin("simple", std::nullopt, commun::encoder_base64(compresse)),
         "clé du scrutin inattendue (point non compressé de 65 octets attendu)"},
        {"cle_hors_courbe", bulletin("simple", std::nullopt, point_hors_courbe()), "clé du scrutin hors de la courbe P-256"},
    };
    for (const auto& c : cas) {
        auto e = sceller_bulletin(c.bulletin, commun::vue_octets("abc"));
        ASSERT_FALSE(e) << c.nom;
        EXPECT_EQ(e.error(), ErreurVote::bulletin(c.attendu)) << c.nom;
    }
}

TEST(Scellement, enveloppe_de_65536_octets_acceptee_au_dela_refusee) {
    // "scrutateurs" reaches 65536 exactly: the envelope is 156 bytes around
    // the Base64 of the sealed armour, 4 characters per 3 bytes.
    Paire paire;
    auto b = bulletin("scrutateurs", 746511, paire.publique());
    // Measures the armour by locking n zero bytes; only the length matters here, not the content.
    auto longueur_armure = [](std::size_t n) { return verrouiller_ronde(746511, std::vector<std::uint8_t>(n))->size(); };
    // The armour grows by 4 characters (and a line feed every 64) per 3 bytes.
    const std::size_t cible = 65536 - 156;  // Base64 of armour + 16
    std::size_t n = 36000;
    std::optional<std::size_t> juste;
    // Searches for a plaintext size that hits the limit exactly. Each step undoes the outer Base64
    // and the line feeds, then halves the result to avoid overshooting: a gap of 100 gives 75,
    // then 73, then 36 bytes. The minimum step of one keeps it moving, and the bound of 12 tries
    // makes a failed search end in the assertion below.
    for (int essai = 0; essai < 12 && !juste; ++essai) {
        std::size_t a = longueur_armure(n);
        std::size_t base64 = 4 * ((a + 16 + 2) / 3);
        if (base64 == cible) juste = n;
        else if (base64 < cible) n += std::max<std::size_t>(1, (cible - base64) * 3 / 4 * 64 / 65 / 2);
        else n -= std::max<std::size_t>(1, (base64 - cible) * 3 / 4 * 64 / 65 / 2);
    }
    ASSERT_TRUE(juste);
    auto exacte = sceller_bulletin(b, std::vector<std::uint8_t>(*juste));
    ASSERT_TRUE(exacte) << exacte.error().texte;
    EXPECT_EQ(exacte->size(), 65536u);
    std::size_t plus = *juste;
    // Starts from the accepted envelope so that the loop runs at least once. It adds one byte at a
    // time because both Base64 layers grow in groups of three bytes, so a single extra byte may
    // leave the size unchanged. The loop must end in a refusal, not in an envelope above the
    // limit.
    std::expected<std::string, ErreurVote> trop = exacte;
    while (trop && trop->size() <= 65536) trop = sceller_bulletin(b, std::vector<std::uint8_t>(++plus));
    ASSERT_FALSE(trop);
    EXPECT_EQ(trop.error(), ErreurVote::bulletin("bulletin trop volumineux"));
}

}  // namespace
}  // namespace foliens::vote
