// Time-lock of one 1,024-byte ballot to a drand round (pairing, GT
// exponentiation, G2 multiplication, age file and armour). The same work in
// tlock-js: node bench/verrou_tlock.mjs
// Beside it, the whole envelope of a 1,024-byte plaintext in each mode:
// "simple" (P-256 ECDH, HKDF, AES-256-GCM), "heure_fixe" (the time-lock) and
// "scrutateurs" (the time-lock, then the armour sealed to the key).

#include <foliens/vote/scellement.hpp>
#include <foliens/vote/verrou.hpp>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

void verrouiller_un_bulletin_de_1024_octets(benchmark::State& etat) {
    const std::vector<std::uint8_t> bulletin(1024, 0x42);
    for (auto _ : etat) {
        auto armure = foliens::vote::verrouiller_ronde(746511, bulletin);
        if (!armure) {
            etat.SkipWithError("verrouiller_ronde a échoué");
            break;
        }
        benchmark::DoNotOptimize(armure);
    }
}
BENCHMARK(verrouiller_un_bulletin_de_1024_octets)->Unit(benchmark::kMillisecond);

// The P-256 base point as the vote's key: a valid point; no one opens these.
constexpr const char* CLE_SCRUTIN = "BGsX0fLhLEJH+Lzm5WOkQPJ3A32BLeszoPShOUXYmMKWT+NC4v4af5uO5+tKfA+eFivOM1drMV7Oy7ZAaDe/UfU=";

void sceller_bulletin_de_1024_octets(benchmark::State& etat, const char* niveau) {
    foliens::vote::Bulletin bulletin;
    bulletin.scrutin = "s";
    bulletin.niveau = niveau;
    bulletin.ronde = 746511;
    bulletin.cle_publique = CLE_SCRUTIN;
    const std::vector<std::uint8_t> clair(1024, '.');
    for (auto _ : etat) {
        auto enveloppe = foliens::vote::sceller_bulletin(bulletin, clair);
        if (!enveloppe) {
            etat.SkipWithError("sceller_bulletin a échoué");
            break;
        }
        benchmark::DoNotOptimize(enveloppe);
    }
}
BENCHMARK_CAPTURE(sceller_bulletin_de_1024_octets, simple, "simple")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sceller_bulletin_de_1024_octets, heure_fixe, "heure_fixe")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sceller_bulletin_de_1024_octets, scrutateurs, "scrutateurs")->Unit(benchmark::kMillisecond);

}  // namespace
