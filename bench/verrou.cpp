// Time-lock of one 1,024-byte ballot to a drand round (pairing, GT
// exponentiation, G2 multiplication, age file and armour), beside the same
// work in tlock-js (node bench/verrou_tlock.mjs, run by the benchmark when
// Node.js and foliens-vote/tests/js/node_modules are there).
// Beside it, the whole envelope of a 1,024-byte plaintext in each mode, each
// with its floor: "simple" (P-256 ECDH, HKDF, AES-256-GCM) beside those
// primitives called on OpenSSL directly, "heure_fixe" (the time-lock) and
// "scrutateurs" (the time-lock, then the armour sealed to the key) beside the
// bare time-lock.

#include <foliens/vote/scellement.hpp>
#include <foliens/vote/verrou.hpp>

#include <foliens/commun/base64.hpp>
#include <foliens/commun/hachage.hpp>

#include <benchmark/benchmark.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "plancher.hpp"

namespace {

// Milliseconds per lock of tlock-js, or a negative number when it cannot run.
double tlock_js_ms() {
    const std::string commande = "cd '" FOLIENS_SOURCES "' && test -d foliens-vote/tests/js/node_modules && "
                                 "node bench/verrou_tlock.mjs 10 2>/dev/null";
    FILE* sortie = ::popen(commande.c_str(), "r");
    if (!sortie) return -1;
    char ligne[512] = {};
    std::string texte;
    while (std::fgets(ligne, sizeof ligne, sortie)) texte += ligne;
    ::pclose(sortie);
    const auto deux_points = texte.find(": ");
    if (deux_points == std::string::npos) return -1;
    try {
        return std::stod(texte.substr(deux_points + 2));
    } catch (...) {
        return -1;
    }
}

void verrouiller_un_bulletin_de_1024_octets(benchmark::State& etat) {
    const std::vector<std::uint8_t> bulletin(1024, 0x42);
    const double plancher_ms = tlock_js_ms();
    double total_ms = 0;
    for (auto _ : etat) {
        const auto debut = std::chrono::steady_clock::now();
        auto armure = foliens::vote::verrouiller_ronde(746511, bulletin);
        total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - debut).count();
        if (!armure) {
            etat.SkipWithError("verrouiller_ronde a échoué");
            break;
        }
        benchmark::DoNotOptimize(armure);
    }
    if (plancher_ms <= 0) {
        etat.SetLabel("tlock-js absent : sh foliens-vote/tests/js/installer.sh (Node.js et npm requis)");
        return;
    }
    etat.counters["tlock_js_ms"] = plancher_ms;
    etat.counters["rapport_a_tlock_js"] = total_ms / static_cast<double>(etat.iterations()) / plancher_ms;
}
BENCHMARK(verrouiller_un_bulletin_de_1024_octets)->Unit(benchmark::kMillisecond);

// The P-256 base point as the vote's key: a valid point; no one opens these.
constexpr const char* CLE_SCRUTIN = "BGsX0fLhLEJH+Lzm5WOkQPJ3A32BLeszoPShOUXYmMKWT+NC4v4af5uO5+tKfA+eFivOM1drMV7Oy7ZAaDe/UfU=";

// The floor of "simple": an ephemeral P-256 key, ECDH with the vote's key
// (parsed once), HKDF-SHA256 and AES-256-GCM of the plaintext, on OpenSSL
// directly, with no record, no padding and no Base64.
struct PrimitivesSimples {
    EVP_PKEY* cle = nullptr;
    PrimitivesSimples() {
        auto point = *foliens::commun::decoder_base64(CLE_SCRUTIN);
        char groupe[] = "prime256v1";
        OSSL_PARAM parametres[] = {OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, groupe, 0),
                                   OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()),
                                   OSSL_PARAM_construct_end()};
        EVP_PKEY_CTX* contexte = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
        if (contexte && EVP_PKEY_fromdata_init(contexte) == 1)
            (void)EVP_PKEY_fromdata(contexte, &cle, EVP_PKEY_PUBLIC_KEY, parametres);
        EVP_PKEY_CTX_free(contexte);
    }
    ~PrimitivesSimples() { EVP_PKEY_free(cle); }

    bool sceller(const std::vector<std::uint8_t>& clair) const {
        EVP_PKEY* ephemere = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
        EVP_PKEY_CTX* derivation = ephemere ? EVP_PKEY_CTX_new_from_pkey(nullptr, ephemere, nullptr) : nullptr;
        std::array<std::uint8_t, 32> secret{};
        std::size_t longueur = secret.size();
        const bool partage = derivation && EVP_PKEY_derive_init(derivation) == 1 &&
                             EVP_PKEY_derive_set_peer(derivation, cle) == 1 &&
                             EVP_PKEY_derive(derivation, secret.data(), &longueur) == 1;
        EVP_PKEY_CTX_free(derivation);
        EVP_PKEY_free(ephemere);
        if (!partage) return false;
        auto cle_aes = foliens::commun::hkdf_sha256(secret, {}, {}, 32);
        std::array<std::uint8_t, 12> nonce{};
        if (!cle_aes || RAND_bytes(nonce.data(), 12) != 1) return false;
        std::vector<std::uint8_t> chiffre(clair.size() + 16);
        EVP_CIPHER_CTX* aes = EVP_CIPHER_CTX_new();
        int ecrit = 0, fin = 0;
        const bool bon = aes && EVP_EncryptInit_ex2(aes, EVP_aes_256_gcm(), cle_aes->data(), nonce.data(), nullptr) == 1 &&
                         EVP_EncryptUpdate(aes, chiffre.data(), &ecrit, clair.data(), static_cast<int>(clair.size())) == 1 &&
                         EVP_EncryptFinal_ex(aes, chiffre.data() + ecrit, &fin) == 1 &&
                         EVP_CIPHER_CTX_ctrl(aes, EVP_CTRL_GCM_GET_TAG, 16, chiffre.data() + clair.size()) == 1;
        EVP_CIPHER_CTX_free(aes);
        benchmark::DoNotOptimize(chiffre);
        return bon;
    }
};

void sceller_bulletin_de_1024_octets(benchmark::State& etat, const char* niveau) {
    foliens::vote::Bulletin bulletin;
    bulletin.scrutin = "s";
    bulletin.niveau = niveau;
    bulletin.ronde = 746511;
    bulletin.cle_publique = CLE_SCRUTIN;
    const std::vector<std::uint8_t> clair(1024, '.');
    static const PrimitivesSimples primitives;
    const bool simple = std::string_view(niveau) == "simple";
    banc::au_plancher(
        etat,
        [&] {
            auto enveloppe = foliens::vote::sceller_bulletin(bulletin, clair);
            benchmark::DoNotOptimize(enveloppe);
            return enveloppe.has_value();
        },
        [&] {
            if (simple) return primitives.sceller(clair);
            auto armure = foliens::vote::verrouiller_ronde(746511, clair);
            benchmark::DoNotOptimize(armure);
            return armure.has_value();
        });
}
BENCHMARK_CAPTURE(sceller_bulletin_de_1024_octets, simple, "simple")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sceller_bulletin_de_1024_octets, heure_fixe, "heure_fixe")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sceller_bulletin_de_1024_octets, scrutateurs, "scrutateurs")->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
