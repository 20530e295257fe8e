// The notebook store's costs: reading the tree of a 10,000-page notebook next
// to a plain loop that only opens and reads the same files, and the journal
// writes of renaming a group that holds 1,000 pages (one load-and-save of the
// journal per page intention, as the rename records them).

#include <benchmark/benchmark.h>

// Until bench/CMakeLists.txt links this file with the store and the journal
// (set(liens_notes commun foliens_format foliens_journal)), it builds as one
// benchmark that says so.
#if !__has_include(<foliens/format/lib.hpp>) || !__has_include(<foliens/journal/journal.hpp>)
namespace {
void bibliotheques_non_liees(benchmark::State& etat) {
    for (auto _ : etat) etat.SkipWithError("banc_notes : foliens_format et foliens_journal non liés");
}
BENCHMARK(bibliotheques_non_liees);
}  // namespace
#else

#include <foliens/format/lib.hpp>
#include <foliens/journal/journal.hpp>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Carnet {
    fs::path racine;
    std::vector<fs::path> pages;

    Carnet() {
        std::string modele = (fs::temp_directory_path() / "foliens-banc-XXXXXX").native();
        racine = ::mkdtemp(modele.data());
        const std::string corps(2048, 'x');
        for (int s = 0; s < 100; ++s) {
            const fs::path section = racine / "Travail" / ("Section " + std::to_string(s));
            fs::create_directories(section);
            for (int p = 0; p < 100; ++p) {
                const auto chemin = section / ("Page " + std::to_string(p) + ".md");
                foliens::format::EnTete en_tete{"123e4567-e89b-42d3-a456-4266141740" + std::to_string(10 + p % 90),
                                                "Page " + std::to_string(p), static_cast<std::uint32_t>(p)};
                std::ofstream(chemin, std::ios::binary) << foliens::format::ecrire_en_tete(en_tete, corps);
                pages.push_back(chemin);
            }
        }
    }
    ~Carnet() {
        std::error_code ignore;
        fs::remove_all(racine, ignore);
    }
};

Carnet& carnet() {
    static Carnet instance;
    return instance;
}

void lire_folien_10000_pages(benchmark::State& etat) {
    auto& c = carnet();
    for (auto _ : etat) {
        auto arbre = foliens::format::lire_arbre_local(c.racine, "Travail");
        if (!arbre) etat.SkipWithError("lecture impossible");
        auto json = foliens::format::json_arbre(*arbre);
        benchmark::DoNotOptimize(json);
    }
}
BENCHMARK(lire_folien_10000_pages)->Unit(benchmark::kMillisecond);

void boucle_simple_sur_les_memes_fichiers(benchmark::State& etat) {
    auto& c = carnet();
    for (auto _ : etat) {
        std::size_t total = 0;
        for (const auto& page : c.pages) {
            std::ifstream flux(page, std::ios::binary);
            std::string texte((std::istreambuf_iterator<char>(flux)), std::istreambuf_iterator<char>());
            total += texte.size();
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(boucle_simple_sur_les_memes_fichiers)->Unit(benchmark::kMillisecond);

void journal_du_renommage_d_un_groupe_de_1000_pages(benchmark::State& etat) {
    std::string modele = (fs::temp_directory_path() / "foliens-banc-XXXXXX").native();
    const fs::path racine = ::mkdtemp(modele.data());
    for (auto _ : etat) {
        etat.PauseTiming();
        fs::remove_all(racine / ".foliens");
        foliens::journal::Journal journal = foliens::journal::charger_journal(racine);
        etat.ResumeTiming();
        for (int p = 0; p < 1000; ++p) {
            foliens::journal::noter_intention(
                journal, foliens::journal::IntentionPage{"Travail/Nouveau/S" + std::to_string(p / 10) + "/Page " +
                                                         std::to_string(p) + ".md"});
            if (!foliens::journal::enregistrer_journal(journal)) etat.SkipWithError("écriture impossible");
        }
    }
    fs::remove_all(racine);
}
BENCHMARK(journal_du_renommage_d_un_groupe_de_1000_pages)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

#endif
