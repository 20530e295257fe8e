// One journal send pass over 2,000 page intentions against the fake union
// server on loopback, then the merge back into the live journal and its one
// save. Needs foliens_journal, foliens_api and essais in this file's link list.

#include <benchmark/benchmark.h>

#if __has_include(<foliens/journal/envoi.hpp>) && __has_include(<foliens/api/client.hpp>) && \
    __has_include(<foliens/essais/faux_syndicat_ostrel.hpp>)

#include <fstream>

#include <foliens/api/client.hpp>
#include <foliens/commun/json.hpp>
#include <foliens/essais/dossier_temporaire.hpp>
#include <foliens/essais/faux_syndicat_ostrel.hpp>
#include <foliens/journal/envoi.hpp>

namespace {

namespace fs = std::filesystem;
using namespace foliens;

constexpr const char* ID_FOLIEN = "00000000-0000-4000-8000-000000000001";
constexpr const char* ID_SECTION = "00000000-0000-4000-8000-000000000002";
constexpr int nombre_de_pages = 2000;  // the merge benchmark

// The pass's view of the union-server client (the application's adapter, in short).
class Client final : public journal::ClientEnvoi {
public:
    explicit Client(api::ClientApi client) : client_(std::move(client)) {}
    bool est_connecte() override { return api::est_connecte(client_); }
    std::expected<std::string, journal::ErreurDistante>
    requete_ostrel(std::string_view methode, std::string_view chemin,
                   const std::optional<nlohmann::json>& corps) override {
        api::DemandeBrute demande{api::Famille::Ostrel, std::string(methode), std::string(chemin), {},
                                  std::nullopt};
        if (corps) {
            demande.entetes.emplace_back("Content-Type", "application/json");
            demande.corps = commun::ecrire_valeur_json(*corps);
        }
        auto reponse = api::echanger_authentifie(client_, demande);
        if (!reponse || reponse->statut < 200 || reponse->statut > 299)
            return std::unexpected(journal::ErreurDistante{journal::ErreurDistante::Genre::Reseau, 0, {}, "échec"});
        return reponse->corps;
    }
    journal::ErreurDistante reponse_illisible(std::string_view message, std::string_view) override {
        return {journal::ErreurDistante::Genre::Reponse, 0, {}, std::string(message)};
    }

private:
    api::ClientApi client_;
};

void passe_de_n_pages(benchmark::State& etat) {
    const int nombre = static_cast<int>(etat.range(0));
    essais::DossierTemporaire racine("foliens-banc");
    essais::FauxSyndicat serveur;
    essais::OstrelFaux ostrel(serveur);
    ostrel.deposer("foliens", ID_FOLIEN, {{"nom", "Banc"}, {"rulva_chemin", "Mon espace/Foliens/Banc"}});
    ostrel.deposer("sections", ID_SECTION,
                   {{"folien_id", ID_FOLIEN}, {"nom", "Notes"}, {"rulva_chemin", "Mon espace/Foliens/Banc/Notes"}});

    // The notebook on disk, its index and a journal of 2,000 page intentions.
    fs::create_directories(racine / "Banc/Notes");
    journal::Journal vivant;
    vivant.chemin = racine / ".foliens/journal.json";
    for (int i = 0; i < nombre; ++i) {
        char id[40];
        std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", 100 + i);
        auto chemin = "Banc/Notes/Page " + std::to_string(i) + ".md";
        std::ofstream(racine / chemin) << "---\nid: " << id << "\ntitre: \"Page\"\n---\n\n";
        journal::noter_intention(vivant, journal::IntentionPage{chemin});
    }
    journal::Arbre arbre;
    arbre.folien.id = ID_FOLIEN;
    arbre.folien.nom = "Banc";
    arbre.folien.rulva_chemin = "Mon espace/Foliens/Banc";
    journal::SectionServeur section;
    section.id = ID_SECTION;
    section.rulva_chemin = "Mon espace/Foliens/Banc/Notes";
    arbre.sections = {section};
    (void)journal::enregistrer_index(arbre, racine.chemin(), "Banc");

    auto coffre = std::make_shared<api::CoffreMemoire>();
    auto client_api = *api::creer_client_api(*api::lire_adresse_serveur(serveur.url_base()), coffre);
    auto emis = serveur.emettre_jetons();
    (void)api::conserver_jetons(client_api, api::Jetons{emis.acces, emis.rafraichissement,
                                                        api::maintenant_s(client_api) + 3600,
                                                        std::nullopt, std::nullopt});
    Client client(client_api);
    journal::VueServeur vue{{"Banc"}, std::set<std::string>{"Banc"}};

    const std::uint64_t connexions_avant = api::connexions_http_ouvertes();
    for (auto _ : etat) {
        auto avant = vivant;
        auto copie = vivant;
        auto bilan = journal::envoyer_intentions(copie, client, racine.chemin(), "Mon espace/Foliens", vue);
        if (!bilan || bilan->envoyees != static_cast<std::uint64_t>(nombre)) {
            etat.SkipWithError("la passe n'a pas tout envoyé");
            break;
        }
        // The merge: one pass over the live journal, then one save of the file.
        auto fusionne = avant;
        journal::fusionner_journal(fusionne, journal::avant_pour_fusion(avant.entrees, copie.entrees),
                                   copie.entrees);
        if (!journal::enregistrer_journal(fusionne) || !fusionne.entrees.empty()) {
            etat.SkipWithError("la fusion a échoué");
            break;
        }
    }
    etat.SetItemsProcessed(etat.iterations() * nombre);
    // Connections opened per pass: one when the sending thread reuses its own.
    etat.counters["connexions"] = static_cast<double>(api::connexions_http_ouvertes() - connexions_avant) /
                                  static_cast<double>(etat.iterations());
}
BENCHMARK(passe_de_n_pages)->Unit(benchmark::kMillisecond)->Iterations(2)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000);

// The merge alone: a pass that sent every other entry of 2,000, brought back
// into a live journal that received 100 recordings meanwhile, and one save.
void fusion_de_2000_entrees(benchmark::State& etat) {
    essais::DossierTemporaire racine("foliens-banc");
    journal::Journal vivant;
    vivant.chemin = racine / ".foliens/journal.json";
    for (int i = 0; i < nombre_de_pages; ++i)
        journal::noter_intention(vivant, journal::IntentionPage{"Banc/Notes/" + std::to_string(i) + ".md"});
    auto avant = vivant.entrees;
    auto apres = avant;
    for (std::size_t i = 0; i < apres.size(); i += 2)
        apres[i].cle.clear();
    std::erase_if(apres, [](const journal::Entree& e) { return e.cle.empty(); });
    for (int i = 0; i < 100; ++i)
        journal::noter_intention(vivant, journal::IntentionPage{"Banc/Notes/" + std::to_string(i * 7) + ".md"});
    for (auto _ : etat) {
        auto fusionne = vivant;
        journal::fusionner_journal(fusionne, journal::avant_pour_fusion(avant, apres), apres);
        if (!journal::enregistrer_journal(fusionne)) {
            etat.SkipWithError("l'enregistrement a échoué");
            break;
        }
        benchmark::DoNotOptimize(fusionne);
    }
}
BENCHMARK(fusion_de_2000_entrees)->Unit(benchmark::kMillisecond);

}  // namespace

#else

namespace {
void passe_de_n_pages(benchmark::State& etat) {
    for (auto _ : etat) {
        etat.SkipWithError("banc_envoi : foliens_journal, foliens_api et essais manquent à sa liste de liens");
        break;
    }
}
BENCHMARK(passe_de_n_pages);
}  // namespace

#endif
