// `depart`: the start-up's chain of commands in one round trip. The interface
// needs, before its first screen, the start, the cloud status, the
// announcements, the account (once that status has come: a failed status
// stops the load there) and, for a signed-in staff account, the offline copies
// of the rights and, with the union scope, of the home page's items to answer.
// Sent one after another they cost the page a round trip each; here each part
// is the table's own command run in turn, and its answer or rejection goes back
// unchanged, in the envelope the window's bridge uses:
//
//   {"demarrer":P,"rulva_etat":P,"annonces_etat":P,"compte":P|null,
//    "relire":{"moi":P,"a-venir":P}}     P = {"ok":true|false,"valeur":…}
//
// "compte" is null when the status failed; "relire" holds only the paths read.
// The servers' reads of those paths are not made here: the interface sends
// them itself, each on its own, as soon as this answer is in.

#include <foliens/app/commandes.hpp>
#include <foliens/app/familles.hpp>

#include <array>
#include <string>
#include <vector>

namespace foliens::app {

namespace {

struct Parties {
    Commande demarrer, rulva_etat, annonces_etat, compte, app_relire;
};

// One part's answer as `{"ok":…,"valeur":…}`, the JSON texts placed as they are.
void ecrire_partie(std::string& sortie, const Issue& issue) {
    sortie += issue ? R"({"ok":true,"valeur":)" : R"({"ok":false,"valeur":)";
    sortie += issue ? *issue : issue.error().json;
    sortie += '}';
}

Issue lancer_partie(Contexte& ctx, const Commande& commande, std::string arguments = "{}") {
    plateforme::Appel appel;
    appel.nom = commande.nom;
    appel.arguments = std::move(arguments);
    return executer_commande(ctx.app, commande, appel);
}

// The paths whose offline copies the shell reads first for this account: the
// rights of a signed-in staff user, and with the union scope the home page's items.
std::vector<std::string> chemins_a_relire(const Issue& compte) {
    if (!compte) return {};
    auto valeur = nlohmann::json::parse(*compte, nullptr, false);
    const auto vrai = [&](const char* cle) {
        auto trouve = valeur.is_object() ? valeur.find(cle) : valeur.end();
        return valeur.is_object() && trouve != valeur.end() && trouve->is_boolean() && trouve->get<bool>();
    };
    if (!vrai("connecte") || vrai("membre")) return {};
    if (vrai("syndicat")) return {"moi", "a-venir"};
    return {"moi"};
}

Issue depart(Contexte& ctx, const Parties& parties) {
    std::string sortie = R"({"demarrer":)";
    ecrire_partie(sortie, lancer_partie(ctx, parties.demarrer));
    const Issue rulva = lancer_partie(ctx, parties.rulva_etat);
    sortie += R"(,"rulva_etat":)";
    ecrire_partie(sortie, rulva);
    sortie += R"(,"annonces_etat":)";
    ecrire_partie(sortie, lancer_partie(ctx, parties.annonces_etat));
    sortie += R"(,"compte":)";
    if (!rulva) {
        sortie += "null,\"relire\":{}}";
        return repondre_json_brut(std::move(sortie));
    }
    const Issue compte = lancer_partie(ctx, parties.compte);
    ecrire_partie(sortie, compte);
    sortie += R"(,"relire":{)";
    bool premier = true;
    for (const auto& chemin : chemins_a_relire(compte)) {
        if (!premier) sortie += ',';
        premier = false;
        const std::string nom = nlohmann::json(chemin).dump();
        sortie += nom + ':';
        ecrire_partie(sortie, lancer_partie(ctx, parties.app_relire, R"({"chemin":)" + nom + '}'));
    }
    sortie += "}}";
    return repondre_json_brut(std::move(sortie));
}

}  // namespace

void enregistrer_commande_depart(Table& table) {
    const std::array noms{"demarrer", "rulva_etat", "annonces_etat", "compte", "app_relire"};
    std::array<const Commande*, noms.size()> trouvees{};
    for (std::size_t i = 0; i < noms.size(); ++i) {
        trouvees[i] = table.trouver(noms[i]);
        if (trouvees[i] == nullptr) return;
    }
    Parties parties{*trouvees[0], *trouvees[1], *trouvees[2], *trouvees[3], *trouvees[4]};
    table.ajouter("depart", Mode::Tache, [parties = std::move(parties)](Contexte& ctx) { return depart(ctx, parties); });
}

}  // namespace foliens::app
