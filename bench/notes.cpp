// The notebook store's costs beside their floors: `lire_folien` on a notebook
// of 10,000 pages with groups, sub-pages, attachments and non-ASCII names
// (tree, index load and server order, JSON answer), beside plain POSIX
// open/read of the same files; and the journal's share of renaming a group of
// 100 to 4,000 pages, beside one plain write of the journal's final bytes.

#include <benchmark/benchmark.h>

// Until bench/CMakeLists.txt links this file with the store, the journal and
// the application (set(liens_notes … foliens_app)), it builds as one
// benchmark that says so.
#if !__has_include(<foliens/format/lib.hpp>) || !__has_include(<foliens/journal/journal.hpp>) || \
    !__has_include(<foliens/app/notes.hpp>)
namespace {
void bibliotheques_non_liees(benchmark::State& etat) {
    for (auto _ : etat) etat.SkipWithError("banc_notes : foliens_format, foliens_journal et foliens_app non liés");
}
BENCHMARK(bibliotheques_non_liees);
}  // namespace
#else

#include <foliens/app/application.hpp>
#include <foliens/app/notes.hpp>
#include <foliens/commun/fichiers.hpp>
#include <foliens/format/lib.hpp>
#include <foliens/journal/index.hpp>
#include <foliens/journal/journal.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "plancher.hpp"

namespace {

namespace fs = std::filesystem;

// A notebook as unions keep them: 4 groups of 5 sections, each section with
// 420 pages of about 2 KB, one page in ten with two sub-pages, and 20
// attachments in "_pièces"; names with accents, dashes and other scripts.
// 8,400 pages and 1,680 sub-pages (10,080 page files); the server index
// knows every group and section, in an order that is not the names' order.
struct Carnet {
    static constexpr int groupes = 4, sections = 5, pages = 420;
    fs::path racine;
    std::vector<fs::path> fichiers;  // every page file lire_folien reads
    std::unique_ptr<foliens::app::Application> application;

    static std::string page(int n, const std::string& titre, const std::string& corps) {
        char id[40];
        std::snprintf(id, sizeof id, "123e4567-e89b-42d3-a456-%012d", n);
        return foliens::format::ecrire_en_tete({id, titre, static_cast<std::uint32_t>(n % 1000)}, corps);
    }

    Carnet() {
        std::string modele = (fs::temp_directory_path() / "foliens-banc-XXXXXX").native();
        racine = ::mkdtemp(modele.data());
        const std::string corps(2048, 'x');
        foliens::journal::Arbre arbre;
        arbre.folien.id = "123e4567-e89b-42d3-a456-426614174000";
        arbre.folien.nom = "Travail";
        arbre.folien.rulva_chemin = "Mon espace/Foliens/Travail";
        int n = 0;
        for (int g = 0; g < groupes; ++g) {
            const std::string groupe = "Comité " + std::to_string(g) + " – santé-sécurité";
            foliens::journal::GroupeServeur gs;
            gs.id = "223e4567-e89b-42d3-a456-42661417400" + std::to_string(g);
            gs.nom = groupe;
            gs.position = static_cast<std::uint32_t>(groupes - g);
            gs.rulva_chemin = "Mon espace/Foliens/Travail/" + groupe;
            arbre.groupes.push_back(gs);
            for (int s = 0; s < sections; ++s) {
                const std::string nom_section = "Séance " + std::to_string(s) + " — ordre du jour ΑΒΓ";
                const fs::path section = racine / "Travail" / groupe / nom_section;
                fs::create_directories(section / "_pièces");
                foliens::journal::SectionServeur ss;
                ss.id = "323e4567-e89b-42d3-a456-4266141740" + std::to_string(10 + g * sections + s);
                ss.nom = nom_section;
                ss.position = static_cast<std::uint32_t>(sections - s);
                ss.rulva_chemin = gs.rulva_chemin + "/" + nom_section;
                arbre.sections.push_back(ss);
                for (int a = 0; a < 20; ++a)
                    std::ofstream(section / "_pièces" / ("pièce jointe " + std::to_string(a) + ".pdf")) << "%PDF";
                for (int p = 0; p < pages; ++p) {
                    const std::string titre = "Procès-verbal n° " + std::to_string(p);
                    const fs::path fichier = section / (titre + ".md");
                    std::ofstream(fichier, std::ios::binary) << page(++n, titre, corps);
                    fichiers.push_back(fichier);
                    if (p % 10 != 0) continue;
                    fs::create_directories(section / titre);
                    for (int k = 0; k < 2; ++k) {
                        const std::string sous = "Annexe ü" + std::to_string(k);
                        const fs::path chemin = section / titre / (sous + ".md");
                        std::ofstream(chemin, std::ios::binary) << page(++n, sous, corps);
                        fichiers.push_back(chemin);
                    }
                }
            }
        }
        (void)foliens::journal::enregistrer_index(arbre, racine, "Travail");
        foliens::app::Parametres parametres;
        parametres.dossiers.donnees = racine / ".donnees";
        parametres.dossiers.cache = racine / ".cache";
        application = std::make_unique<foliens::app::Application>(std::move(parametres));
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

std::size_t compter_pages(const std::vector<foliens::format::Page>& pages) {
    std::size_t n = pages.size();
    for (const auto& p : pages) n += compter_pages(p.sous_pages);
    return n;
}
std::size_t compter_pages(const std::vector<foliens::format::Noeud>& noeuds) {
    std::size_t n = 0;
    for (const auto& noeud : noeuds) {
        if (const auto* groupe = std::get_if<foliens::format::Groupe>(&noeud.valeur)) n += compter_pages(groupe->enfants);
        else n += compter_pages(std::get<foliens::format::Section>(noeud.valeur).pages);
    }
    return n;
}

// The work of the command `lire_folien`: the tree from disk, then the index
// load and the server's order, then the JSON answer.
bool lire_folien(Carnet& c, std::size_t* pages = nullptr) {
    auto arbre = foliens::format::lire_arbre_local(c.racine, "Travail");
    if (!arbre) return false;
    foliens::app::marquer_connus(*c.application, c.racine, *arbre);
    auto json = foliens::format::json_arbre(*arbre);
    benchmark::DoNotOptimize(json);
    if (pages) *pages = compter_pages(arbre->enfants);
    return true;
}

// The floor: plain POSIX open and read of the same page files, nothing else.
bool lire_posix(const Carnet& c) {
    static thread_local std::vector<char> tampon(1 << 16);
    std::size_t total = 0;
    for (const auto& fichier : c.fichiers) {
        const int fd = ::open(fichier.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        ssize_t n;
        while ((n = ::read(fd, tampon.data(), tampon.size())) > 0) total += static_cast<std::size_t>(n);
        ::close(fd);
    }
    benchmark::DoNotOptimize(total);
    return true;
}

void lire_folien_10000_pages(benchmark::State& etat) {
    auto& c = carnet();
    std::size_t pages = 0;
    if (!lire_folien(c, &pages) || pages != c.fichiers.size()) {
        etat.SkipWithError("l'arbre lu ne compte pas toutes les pages");
        return;
    }
    banc::au_plancher(etat, [&] { return lire_folien(c); }, [&] { return lire_posix(c); });
    etat.counters["pages"] = static_cast<double>(pages);
}
BENCHMARK(lire_folien_10000_pages)->UseManualTime()->Unit(benchmark::kMillisecond);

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

// The floor of a save: the same bytes written to a new file and renamed
// over the target with plain POSIX calls (write, fsync, rename).
bool ecrire_posix(const fs::path& cible, const std::string& octets) {
    const fs::path temporaire = cible.string() + ".plancher";
    const int fd = ::open(temporaire.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool ecrit = ::write(fd, octets.data(), octets.size()) == static_cast<ssize_t>(octets.size()) &&
                       ::fsync(fd) == 0;
    ::close(fd);
    return ecrit && ::rename(temporaire.c_str(), cible.c_str()) == 0;
}

template <bool une_sauvegarde_par_page>
void journal_du_renommage_d_un_groupe(benchmark::State& etat) {
    std::string modele = (fs::temp_directory_path() / "foliens-banc-XXXXXX").native();
    const fs::path racine = ::mkdtemp(modele.data());
    const auto intentions = intentions_du_groupe(static_cast<int>(etat.range(0)));
    foliens::journal::Journal journal;
    auto preparer = [&] {
        fs::remove_all(racine / ".foliens");
        journal = foliens::journal::charger_journal(racine);
        // A journal that already holds 500 other pending entries.
        auto deja = intentions_du_groupe(500);
        for (auto& i : deja) std::get<foliens::journal::IntentionPage>(i).chemin.insert(0, "Autre/");
        foliens::journal::noter_intentions(journal, std::move(deja));
    };
    auto mesure = [&] {
        if constexpr (une_sauvegarde_par_page) {
            for (const auto& intention : intentions) {
                foliens::journal::noter_intention(journal, intention);
                if (!foliens::journal::enregistrer_journal(journal)) return false;
            }
        } else {
            foliens::journal::noter_intentions(journal, intentions);
            if (!foliens::journal::enregistrer_journal(journal)) return false;
        }
        return true;
    };
    // The floor: one write of the final journal's bytes (the same for both
    // ways), with no recording at all.
    preparer();
    foliens::journal::noter_intentions(journal, intentions);
    auto final = foliens::journal::enregistrer_journal(journal) ? foliens::commun::lire_fichier(journal.chemin)
                                                                : std::unexpected(foliens::commun::ErreurFichier{});
    if (!final) {
        etat.SkipWithError("écriture impossible");
        return;
    }
    const std::string octets = std::move(*final);
    banc::au_plancher(etat, preparer, mesure, [&] { return ecrire_posix(racine / "plancher.json", octets); });
    fs::remove_all(racine);
}
BENCHMARK(journal_du_renommage_d_un_groupe<false>)->UseManualTime()->Unit(benchmark::kMillisecond)->Arg(100)->Arg(1000)->Arg(4000);
BENCHMARK(journal_du_renommage_d_un_groupe<true>)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(100)->Arg(1000)->Arg(4000);

}  // namespace

#endif
