#pragma once

// A measure beside its floor: each iteration runs the measured work and the
// floor (the least any code could do for the same result), one after the
// other, in turns, so that both meet the same load on a shared machine. The reported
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

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>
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

/// This process's CPU time in seconds (all its threads).
inline double temps_cpu_s() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

/// The median of the values (the upper one of an even count).
inline double mediane(std::vector<double> valeurs) {
    if (valeurs.empty()) return 0;
    std::sort(valeurs.begin(), valeurs.end());
    return valeurs[valeurs.size() / 2];
}

/// Whether the floor may go first: not when it replays what the measure did
/// (the requests a pass sent).
enum class Ordre { MesureDAbord, EnAlternance };

/// The same, with `preparer` run untimed before each measure (a fresh state).
/// `EnAlternance`: the measure and the floor take turns going first, so that
/// neither always meets the caches or the load the other left.
/// `rapport_au_plancher` is the median of the iterations' ratios,
/// `rapport_cpu` the same on the process's CPU time (what a loaded machine
/// changes least), beside `cpu_ms` and `plancher_cpu_ms`.
template <class Preparer, class Mesure, class Plancher>
void au_plancher(benchmark::State& etat, Preparer&& preparer, Mesure&& mesure, Plancher&& plancher,
                 Ordre ordre = Ordre::MesureDAbord) {
    using horloge = std::chrono::steady_clock;
    double plancher_s = 0, mesure_cpu_s = 0, plancher_cpu_s = 0;
    std::vector<double> rapports, rapports_cpu;
    bool mesure_d_abord = true;
    for (auto _ : etat) {
        preparer();
        double m = 0, p = 0, m_cpu = 0, p_cpu = 0;
        bool bon = true;
        auto mesurer = [&] {
            const double c0 = temps_cpu_s();
            const auto t0 = horloge::now();
            bon = mesure() && bon;
            m = std::chrono::duration<double>(horloge::now() - t0).count();
            m_cpu = temps_cpu_s() - c0;
        };
        bool plancher_bon = true;
        auto au_sol = [&] {
            const double c0 = temps_cpu_s();
            const auto t0 = horloge::now();
            plancher_bon = plancher();
            p = std::chrono::duration<double>(horloge::now() - t0).count();
            p_cpu = temps_cpu_s() - c0;
        };
        if (mesure_d_abord) {
            mesurer();
            au_sol();
        } else {
            au_sol();
            mesurer();
        }
        if (ordre == Ordre::EnAlternance) mesure_d_abord = !mesure_d_abord;
        if (!bon || !plancher_bon) {
            etat.SkipWithError(bon ? "le plancher a échoué" : "la mesure a échoué");
            break;
        }
        etat.SetIterationTime(m);
        plancher_s += p;
        mesure_cpu_s += m_cpu;
        plancher_cpu_s += p_cpu;
        if (p > 0) rapports.push_back(m / p);
        if (p_cpu > 0) rapports_cpu.push_back(m_cpu / p_cpu);
    }
    const double n = etat.iterations() > 0 ? static_cast<double>(etat.iterations()) : 1.0;
    etat.counters["plancher_ms"] = plancher_s / n * 1e3;
    etat.counters["rapport_au_plancher"] = mediane(rapports);
    etat.counters["cpu_ms"] = mesure_cpu_s / n * 1e3;
    etat.counters["plancher_cpu_ms"] = plancher_cpu_s / n * 1e3;
    etat.counters["rapport_cpu"] = mediane(rapports_cpu);
}

template <class Mesure, class Plancher>
void au_plancher(benchmark::State& etat, Mesure&& mesure, Plancher&& plancher) {
    au_plancher(etat, [] {}, mesure, plancher);
}

}  // namespace banc
