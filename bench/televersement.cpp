// Uploads and recordings on disk.
//
// - `televerser_app` of a 64 MiB and of a 256 MiB file to the fake union
//   server on loopback (its resumable upload routes: POST, then PATCH chunks
//   of 4 MiB), beside the curl program sending the same chunks to an upload
//   of its own over one connection (the floor; goal ≤ 1.3×). The fake runs in
//   a child process, so that `pic_rss_mio` (the peak resident memory of this
//   process during the upload, above what it held before) is the client's
//   alone: about one chunk, the same for both sizes.
// - `captations_locales` over 1,000 recordings through the dispatcher, beside
//   reading the same 1,000 record files and parsing them with nlohmann.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <future>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include <foliens/api/client.hpp>
#include <foliens/api/coffre.hpp>
#include <foliens/api/televersement.hpp>
#include <foliens/app/captations.hpp>
#include <foliens/app/commandes.hpp>
#include <foliens/commun/fichiers.hpp>
#include <foliens/essais/dossier_temporaire.hpp>
#include <foliens/essais/faux_syndicat.hpp>

#include "plancher.hpp"
#include "serveur_enfant.hpp"

namespace {

namespace fs = std::filesystem;
using namespace foliens;

// 64 bits wide, so that sizes computed from it stay in 64 bits: 256 × MIO is 268,435,456.
constexpr std::uint64_t MIO = 1024 * 1024;

using banc::memoire_kio;
using banc::remettre_pic;
using banc::ServeurEnfant;

// One child for the whole program, started by the first call; the initialiser of `serveur_lance`
// makes that call before `main`.
ServeurEnfant& serveur() {
    static ServeurEnfant s;
    return s;
}

// Prepares the file, its chunks and a client holding tokens once per run, then lets `au_plancher`
// set the client's upload beside curl's.
void televerser(benchmark::State& etat) {
    auto& enfant = serveur();
    if (!enfant.pret()) {
        etat.SkipWithError("le faux serveur n'a pas démarré");
        return;
    }
    const std::uint64_t taille = static_cast<std::uint64_t>(etat.range(0)) * MIO;
    essais::DossierTemporaire dossier("foliens-banc-televersement");
    const fs::path fichier = dossier / "enregistrement.bin";
    {
        // A fixed seed gives the same content in each run, and one generator feeds all the chunks,
        // so they differ from one another.
        std::mt19937_64 alea(42);
        std::string morceau(api::TAILLE_MORCEAU, '\0');
        // The block closes the stream, which flushes the file before it is read back below.
        std::ofstream sortie(fichier, std::ios::binary);
        // Writes whole chunks only, so the file has exactly `taille` bytes when that is a multiple
        // of the chunk: 64 MiB makes 16 chunks of 4 MiB, 256 MiB makes 64.
        for (std::uint64_t ecrit = 0; ecrit < taille; ecrit += morceau.size()) {
            for (std::size_t i = 0; i + 8 <= morceau.size(); i += 8) {
                const auto v = alea();
                std::memcpy(morceau.data() + i, &v, 8);
            }
            sortie.write(morceau.data(), static_cast<std::streamsize>(morceau.size()));
        }
    }
    // The same chunks as files, for curl.
    std::vector<fs::path> morceaux;
    {
        std::ifstream entree(fichier, std::ios::binary);
        std::string morceau(api::TAILLE_MORCEAU, '\0');
        for (std::uint64_t lu = 0; lu < taille; lu += morceau.size()) {
            entree.read(morceau.data(), static_cast<std::streamsize>(morceau.size()));
            morceaux.push_back(dossier / ("morceau-" + std::to_string(morceaux.size())));
            // `gcount` is the number of bytes really read. The temporary stream closes at the end
            // of the statement, so the chunk is complete on disk before the next one.
            std::ofstream(morceaux.back(), std::ios::binary).write(morceau.data(), entree.gcount());
        }
    }
    const auto empreinte = api::preparer_televersement(fichier);
    auto coffre = std::make_shared<api::CoffreMemoire>();
    // The tokens are stored before the first upload, with an expiry 3,600 s ahead on the client's
    // own clock.
    auto client = *api::creer_client_api(*api::lire_adresse_serveur(enfant.url), coffre);
    (void)api::conserver_jetons(client, api::Jetons{commun::Secret(enfant.acces), commun::Secret(enfant.rafraichissement),
                                                    api::maintenant_s(client) + 3600, std::nullopt, std::nullopt});

    const auto liste = (dossier / "curl.txt").native();
    // Kept outside the lambdas: the highest growth over all the iterations is what gets reported.
    double pic_kio = 0;
    banc::au_plancher(
        etat,
        [&] {
            enfant.vider_journal();
            // The floor's own upload, made untimed.
            auto t = api::creer_televersement(client, {"plancher.bin", taille, *empreinte, "application/octet-stream"},
                                              std::nullopt);
            if (!t) return;
            std::ofstream sortie(liste);
            // The address carries the id of an upload just created, since curl's offsets start
            // again from 0 each time.
            const std::string url = enfant.url + "/api/v1/app/televersements/" + t->id;
            // One section per chunk, in file order. `--next` resets curl's per-request options,
            // hence the method, headers and output repeated in each section. The offset is the
            // chunk's index times its size: chunk 3 starts at 12,582,912.
            for (std::size_t i = 0; i < morceaux.size(); ++i)
                sortie << (i ? "--next\n" : "") << "url = \"" << url << "\"\n-X PATCH\n-s\n-o /dev/null\n"
                       << "-H \"Authorization: Bearer " << enfant.acces << "\"\n"
                       << "-H \"X-Quorvane-App: " << api::VERSION_APP << "\"\n"
                       << "-H \"Content-Type: application/offset+octet-stream\"\n"
                       << "-H \"Upload-Offset: " << i * api::TAILLE_MORCEAU << "\"\n"
                       << "--data-binary \"@" << morceaux[i].native() << "\"\n";
        },
        [&] {
            // The order matters: resident memory is read first, then the peak is reset, so that
            // the preparation's own peak is not counted. With 40,000 KiB before and a peak of
            // 44,096, the growth is 4,096 KiB, reported as 4 MiB.
            const double avant = memoire_kio("VmRSS");
            remettre_pic();
            // A new `Fichier` for each pass, so that `termine` cannot be left over from the
            // previous upload.
            api::Fichier f{fichier, "application/octet-stream"};
            auto id = api::televerser_app(client, f);
            pic_kio = std::max(pic_kio, memoire_kio("VmHWM") - avant);
            return id.has_value() && f.termine;
        },
        [&] { return std::system(("curl -K '" + liste + "'").c_str()) == 0; });
    // Counts the file once per iteration: curl's copy of the same bytes is left out.
    etat.SetBytesProcessed(etat.iterations() * static_cast<std::int64_t>(taille));
    etat.counters["pic_rss_mio"] = pic_kio / 1024.0;
}

// ---- recordings -----------------------------------------------------------------

void captations_locales(benchmark::State& etat) {
    essais::DossierTemporaire dossier("foliens-banc-captations");
    // Both folders lie in the temporary one, so the recordings written here stay apart from a
    // user's own data.
    app::Parametres parametres;
    parametres.dossiers.donnees = dossier / "donnees";
    parametres.dossiers.cache = dossier / "cache";
    auto application = std::make_unique<app::Application>(std::move(parametres));
    // Built on `*application` and declared after it, so it is destroyed first.
    auto repartiteur = std::make_unique<app::Repartiteur>(*application, app::table_des_commandes());
    auto racine = app::dossier_captations(*application);
    if (!racine) {
        etat.SkipWithError("dossier des captations introuvable");
        return;
    }
    std::vector<fs::path> fiches;
    for (int i = 0; i < 1000; ++i) {
        app::Captation c;
        // The format gives 36 characters and the final zero, which fit in 40. The index fills the
        // last twelve digits, so each recording has its own id and record file.
        char id[40];
        std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
        c.client_id = id;
        c.accreditation = "cse";
        c.type = "rencontre";
        c.membre_nom = "Membre n° " + std::to_string(i % 97) + " — Équipe de nuit";
        c.note = "Grief sur l'horaire de la fin de semaine, suivi de la rencontre du comité. " + std::string(200, 'n');
        c.enregistre_le = "2025-12-06T14:00:00Z";
        c.duree_s = 1800;
        // Bookmarks at 0, 300, 600, 900 and 1,200 s, all within the 1,800 s duration.
        for (std::uint64_t t = 0; t < 5; ++t) c.signets.push_back({t * 300, "Point " + std::to_string(t)});
        // The audio is only named and given a size; no such file is written here.
        c.audio.chemin = *racine / (std::string(id) + ".m4a");
        c.audio.taille = 12 * MIO;
        c.etat = app::ETAT_EN_ATTENTE;
        if (!app::ecrire_fiche_captation(*racine, c)) {
            etat.SkipWithError("fiche non écrite");
            return;
        }
        // The floor reads these very paths, so both sides work from the same 1,000 records.
        fiches.push_back(*app::chemin_fiche_captation(*racine, c.client_id));
    }
    // The dispatcher answers through a callback; the promise turns that into a plain call that
    // waits for the text.
    auto appeler = [&] {
        std::promise<plateforme::Reponse> promesse;
        auto avenir = promesse.get_future();
        plateforme::Appel appel;
        appel.nom = "captations_locales";
        appel.arguments = "{}";
        repartiteur->repartir(std::move(appel), [&](plateforme::Reponse r) { promesse.set_value(std::move(r)); });
        // "délai" is not valid JSON, so a late answer fails the check in the measured lambda
        // instead of passing for a result.
        if (avenir.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return std::string("délai");
        auto r = avenir.get();
        return r.json;
    };
    banc::au_plancher(
        etat,
        [&] {
            const std::string texte = appeler();
            // Parsing without exceptions: bad text gives a discarded value, which is not an array.
            // This parse is part of the measured call, as the floor's parses are of its own.
            auto reponse = nlohmann::json::parse(texte, nullptr, false);
            return reponse.is_array() && reponse.size() == 1000;
        },
        [&] {
            // One missing or malformed record fails the whole pass, so a floor that read less than
            // the full set is not accepted.
            for (const auto& chemin : fiches) {
                auto texte = commun::lire_fichier(chemin);
                if (!texte) return false;
                auto valeur = nlohmann::json::parse(*texte, nullptr, false);
                if (valeur.is_discarded()) return false;
                benchmark::DoNotOptimize(valeur);
            }
            return true;
        });
}

}  // namespace

// The fake's child first, before any benchmark starts a thread.
[[maybe_unused]] static const bool serveur_lance = (serveur(), true);

// Each `Arg` is a size in MiB, read back through `range(0)`. The count is fixed at two iterations;
// the benchmark below leaves it to the library.
BENCHMARK(televerser)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2)->Arg(64)->Arg(256);
BENCHMARK(captations_locales)->UseManualTime()->Unit(benchmark::kMillisecond);
