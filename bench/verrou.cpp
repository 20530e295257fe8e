// Time-lock of one 1,024-byte ballot to a drand round (pairing, GT
// exponentiation, G2 multiplication, age file and armour), beside the same
// work in tlock-js (node bench/verrou_tlock.mjs, kept running by the
// benchmark beside each iteration when Node.js and
// foliens-vote/tests/js/node_modules are there).
// Beside it, the whole envelope of a 1,024-byte plaintext in each mode, each
// with its floor: "simple" (P-256 ECDH, HKDF, AES-256-GCM) beside those
// primitives called on OpenSSL directly, "heure_fixe" (the time-lock) and
// "scrutateurs" (the time-lock, then the armour sealed to the key) beside the
// bare time-lock. Last, the answer checks of a ranked question whose 20,000
// choices are all ranked, beside a plain copy of that ranking.

#include <foliens/vote/bulletin.hpp>
#include <foliens/vote/scellement.hpp>
#include <foliens/vote/verrou.hpp>

#include <foliens/commun/base64.hpp>
#include <foliens/commun/hachage.hpp>

#include <benchmark/benchmark.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "plancher.hpp"

namespace {

// tlock-js in a Node.js process kept for the whole benchmark
// (`verrou_tlock.mjs --tour-a-tour`): warmed up once, then one lock per
// request, so that each iteration sets one lock of ours beside one of its.
class TlockJs {
public:
    TlockJs() {
        ::signal(SIGPIPE, SIG_IGN);  // a process gone answers false, not a signal
        int vers[2], depuis[2];
        if (::pipe2(vers, O_CLOEXEC) != 0) return;
        if (::pipe2(depuis, O_CLOEXEC) != 0) {
            ::close(vers[0]), ::close(vers[1]);
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(vers[0], 0);
            ::dup2(depuis[1], 1);
            const int nul = ::open("/dev/null", O_WRONLY);
            if (nul >= 0) ::dup2(nul, 2);
            ::execl("/bin/sh", "sh", "-c",
                    "cd '" FOLIENS_SOURCES "' && test -d foliens-vote/tests/js/node_modules && "
                    "exec node bench/verrou_tlock.mjs --tour-a-tour",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(vers[0]);
        ::close(depuis[1]);
        entree_ = vers[1];
        sortie_ = depuis[0];
        if (pid_ < 0 || ligne() != "prêt") arreter();
    }
    ~TlockJs() { arreter(); }
    TlockJs(const TlockJs&) = delete;
    TlockJs& operator=(const TlockJs&) = delete;

    [[nodiscard]] bool present() const { return pid_ > 0; }

    // One lock of the same ballot; false when the process is gone.
    bool verrouiller() { return present() && ::write(entree_, "\n", 1) == 1 && ligne() == "ok"; }

private:
    std::string ligne() {
        std::string texte;
        char c = 0;
        while (::read(sortie_, &c, 1) == 1 && c != '\n') texte += c;
        return texte;
    }
    void arreter() {
        if (entree_ >= 0) ::close(std::exchange(entree_, -1));
        if (sortie_ >= 0) ::close(std::exchange(sortie_, -1));
        if (pid_ > 0) (void)::waitpid(std::exchange(pid_, -1), nullptr, 0);
        pid_ = -1;
    }
    pid_t pid_ = -1;
    int entree_ = -1, sortie_ = -1;
};

void verrouiller_un_bulletin_de_1024_octets(benchmark::State& etat) {
    const std::vector<std::uint8_t> bulletin(1024, 0x42);
    auto nous = [&] {
        auto armure = foliens::vote::verrouiller_ronde(746511, bulletin);
        benchmark::DoNotOptimize(armure);
        return armure.has_value();
    };
    TlockJs tlock;
    if (!tlock.present()) {
        // Without tlock-js: our lock alone.
        for (auto _ : etat) {
            const auto debut = std::chrono::steady_clock::now();
            if (!nous()) {
                etat.SkipWithError("verrouiller_ronde a échoué");
                break;
            }
            etat.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count());
        }
        etat.SetLabel("tlock-js absent : sh foliens-vote/tests/js/installer.sh (Node.js et npm requis)");
        return;
    }
    // Our lock and one of tlock-js in each iteration, the first of the two
    // switched each time; `plancher_ms` and `rapport_au_plancher` are
    // tlock-js's time and the median of the ratios.
    banc::au_plancher(etat, [] {}, nous, [&] { return tlock.verrouiller(); }, banc::Ordre::EnAlternance);
}
BENCHMARK(verrouiller_un_bulletin_de_1024_octets)->UseManualTime()->Unit(benchmark::kMillisecond);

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

void valider_20000_choix_classes(benchmark::State& etat) {
    foliens::vote::Question question;
    question.id = "q";
    question.type = "preferentiel";
    for (int i = 0; i < 20000; ++i) question.choix.push_back("candidat-" + std::to_string(i));
    foliens::vote::Bulletin bulletin;
    bulletin.scrutin = "s";
    bulletin.questions.push_back(question);
    std::vector<std::string> classement(question.choix.rbegin(), question.choix.rend());
    const foliens::vote::Reponses reponses = {{"q", foliens::vote::Reponse{classement}}};
    banc::au_plancher(
        etat,
        [&] {
            auto validees = foliens::vote::valider_reponses(bulletin, reponses);
            benchmark::DoNotOptimize(validees);
            return validees.has_value();
        },
        [&] {
            auto copie = classement;
            benchmark::DoNotOptimize(copie);
            return !copie.empty();
        });
}
BENCHMARK(valider_20000_choix_classes)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
