#pragma once

// A measure beside its floor: each iteration runs the measured work, then the
// floor (the least any code could do for the same result), one after the
// other, so that both meet the same load on a shared machine. The reported
// time is the measure's alone (register with ->UseManualTime()); the counters
// `plancher_ms` and `rapport_au_plancher` print the floor and the ratio on the
// same line.
//
//   void lire(benchmark::State& etat) {
//       banc::au_plancher(etat, [&] { return lire_folien(); }, [&] { return lire_posix(); });
//   }
//   BENCHMARK(lire)->UseManualTime()->Unit(benchmark::kMillisecond);
//
// Either function answers false to stop the benchmark with an error.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <string_view>

namespace banc {

/// A kB figure of /proc/self/status ("VmRSS", "VmHWM").
inline double memoire_kio(std::string_view champ) {
    std::ifstream statut("/proc/self/status");
    for (std::string ligne; std::getline(statut, ligne);)
        if (ligne.starts_with(champ) && ligne.size() > champ.size() && ligne[champ.size()] == ':')
            return std::stod(ligne.substr(champ.size() + 1));
    return 0;
}

/// Resets the peak resident size to the current one (Linux ≥ 4.0).
inline void remettre_pic() {
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    (void)!::write(fd, "5", 1);
    ::close(fd);
}

/// The same, with `preparer` run untimed before each measure (a fresh state).
template <class Preparer, class Mesure, class Plancher>
void au_plancher(benchmark::State& etat, Preparer&& preparer, Mesure&& mesure, Plancher&& plancher) {
    using horloge = std::chrono::steady_clock;
    double mesure_s = 0, plancher_s = 0;
    for (auto _ : etat) {
        preparer();
        const auto t0 = horloge::now();
        const bool mesure_bonne = mesure();
        const auto t1 = horloge::now();
        const bool plancher_bon = plancher();
        const auto t2 = horloge::now();
        if (!mesure_bonne || !plancher_bon) {
            etat.SkipWithError(mesure_bonne ? "le plancher a échoué" : "la mesure a échoué");
            break;
        }
        const double m = std::chrono::duration<double>(t1 - t0).count();
        etat.SetIterationTime(m);
        mesure_s += m;
        plancher_s += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = etat.iterations() > 0 ? static_cast<double>(etat.iterations()) : 1.0;
    etat.counters["plancher_ms"] = plancher_s / n * 1e3;
    etat.counters["rapport_au_plancher"] = plancher_s > 0 ? mesure_s / plancher_s : 0.0;
}

template <class Mesure, class Plancher>
void au_plancher(benchmark::State& etat, Mesure&& mesure, Plancher&& plancher) {
    au_plancher(etat, [] {}, mesure, plancher);
}

}  // namespace banc
