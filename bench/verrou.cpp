// Time-lock of one 1,024-byte ballot to a drand round (pairing, GT
// exponentiation, G2 multiplication, age file and armour). The same work in
// tlock-js: node bench/verrou_tlock.mjs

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

}  // namespace
