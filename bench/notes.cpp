// The notebook store's costs: reading the tree of a 10,000-page notebook next
// to a plain loop that only opens and reads the same files, and the journal
// writes of renaming a group of 100 to 4,000 pages.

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

// The journal's share of renaming a group of n pages: one recording of the
// whole change and one save (as the structure commands do), against the
// former way, one save per page (the ratio shows what that cost).
std::vector<foliens::journal::Intention> intentions_du_groupe(int nombre) {
    std::vector<foliens::journal::Intention> intentions;
    for (int p = 0; p < nombre; ++p)
        intentions.emplace_back(foliens::journal::IntentionPage{"Travail/Nouveau/S" + std::to_string(p / 10) +
                                                                "/Page " + std::to_string(p) + ".md"});
    return intentions;
}

template <bool une_sauvegarde_par_page>
void journal_du_renommage_d_un_groupe(benchmark::State& etat) {
    std::string modele = (fs::temp_directory_path() / "foliens-banc-XXXXXX").native();
    const fs::path racine = ::mkdtemp(modele.data());
    const auto intentions = intentions_du_groupe(static_cast<int>(etat.range(0)));
    for (auto _ : etat) {
        etat.PauseTiming();
        fs::remove_all(racine / ".foliens");
        foliens::journal::Journal journal = foliens::journal::charger_journal(racine);
        // A journal that already holds 500 other pending entries.
        auto deja = intentions_du_groupe(500);
        for (auto& i : deja) std::get<foliens::journal::IntentionPage>(i).chemin.insert(0, "Autre/");
        foliens::journal::noter_intentions(journal, std::move(deja));
        etat.ResumeTiming();
        if constexpr (une_sauvegarde_par_page) {
            for (const auto& intention : intentions) {
                foliens::journal::noter_intention(journal, intention);
                if (!foliens::journal::enregistrer_journal(journal)) etat.SkipWithError("écriture impossible");
            }
        } else {
            foliens::journal::noter_intentions(journal, intentions);
            if (!foliens::journal::enregistrer_journal(journal)) etat.SkipWithError("écriture impossible");
        }
    }
    fs::remove_all(racine);
}
BENCHMARK(journal_du_renommage_d_un_groupe<false>)->Unit(benchmark::kMillisecond)->Arg(100)->Arg(1000)->Arg(4000);
BENCHMARK(journal_du_renommage_d_un_groupe<true>)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(100)->Arg(1000)->Arg(4000);

}  // namespace

#endif
