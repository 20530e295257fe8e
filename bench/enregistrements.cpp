// Reading and writing a list of 300 records of 23 members (about the size of
// a chat room's message cache) with the record reader and writer, each beside
// nlohmann::json's work on the same text (the floor), with the ratio.

#include <foliens/commun/json.hpp>

#include "../commun/tests/json_exemples.hpp"

#include <benchmark/benchmark.h>

#include "plancher.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace foliens::commun;

// The 23-member message record of the JSON tests.
using exemples::Message;

std::vector<Message> messages() {
    std::vector<Message> liste;
    for (int i = 0; i < 300; ++i) {
        Message m;
        m.id = 100'000 + i;
        m.token = "k3x9q2ab";
        m.actorType = "users";
        m.actorId = "membre" + std::to_string(i % 17);
        m.actorDisplayName = "Marie-Ève Tremblay " + std::to_string(i % 17);
        m.timestamp = 1'765'000'000 + i * 37;
        m.message = "Bonjour à tous, la rencontre du comité est déplacée à jeudi 18 h.\n"
                    "Merci de confirmer votre présence « avant » mercredi. #" +
                    std::to_string(i);
        m.messageParameters = {
            {"mention-user1", {{"type", "user"}, {"id", "membre3"}, {"name", "Luc Gagnon"}}}};
        m.messageType = "comment";
        m.isReplyable = true;
        m.referenceId = "c0ffee" + std::to_string(i * 7919);
        if (i % 3 == 0)
            m.reactions = {{"👍", 3}, {"❤️", 1}};
        if (i % 5 == 0)
            m.reactionsSelf = {"👍"};
        m.markdown = true;
        if (i % 4 == 0)
            m.parent = {{"id", m.id - 1}, {"message", "Message cité"}, {"actorId", "membre2"}};
        m.threadId = i % 10 == 0 ? m.id : 0;
        liste.push_back(std::move(m));
    }
    return liste;
}

const std::string& texte() {
    static const std::string t = ecrire_json(messages());
    return t;
}

// Each benchmark sets nlohmann::json's own work on the same text beside it.
void lire_enregistrements(benchmark::State& etat) {
    banc::au_plancher(
        etat, [] { benchmark::DoNotOptimize(lire_json<std::vector<Message>>(texte())); return true; },
        [] { benchmark::DoNotOptimize(nlohmann::json::parse(texte())); return true; });
    etat.SetBytesProcessed(static_cast<std::int64_t>(etat.iterations() * texte().size()));
}
BENCHMARK(lire_enregistrements)->UseManualTime();

void ecrire_enregistrements(benchmark::State& etat) {
    const auto liste = messages();
    const auto valeur = nlohmann::json::parse(texte());
    banc::au_plancher(
        etat, [&] { benchmark::DoNotOptimize(ecrire_json(liste)); return true; },
        [&] { benchmark::DoNotOptimize(valeur.dump()); return true; });
    etat.SetBytesProcessed(static_cast<std::int64_t>(etat.iterations() * texte().size()));
}
BENCHMARK(ecrire_enregistrements)->UseManualTime();

void lire_valeur_tenue(benchmark::State& etat) {
    banc::au_plancher(
        etat, [] { benchmark::DoNotOptimize(lire_valeur_json(texte())); return true; },
        [] { benchmark::DoNotOptimize(nlohmann::json::parse(texte())); return true; });
    etat.SetBytesProcessed(static_cast<std::int64_t>(etat.iterations() * texte().size()));
}
BENCHMARK(lire_valeur_tenue)->UseManualTime();

// From a held value: the floor is one deep copy of that value (every node visited once).
void enregistrements_depuis_valeur(benchmark::State& etat) {
    const auto valeur = *lire_valeur_json(texte());
    banc::au_plancher(
        etat, [&] { benchmark::DoNotOptimize(depuis_valeur<std::vector<Message>>(valeur)); return true; },
        [&] {
            nlohmann::json copie = valeur;
            benchmark::DoNotOptimize(copie);
            return true;
        });
}
BENCHMARK(enregistrements_depuis_valeur)->UseManualTime();

} // namespace
