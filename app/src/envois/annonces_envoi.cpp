// The journal send pass: its driver, the command that starts it, the journal's
// counts and the refresh of one notebook's server index.

#include <algorithm>

#include <foliens/app/commandes.hpp>
#include <foliens/app/envois.hpp>
#include <foliens/app/familles.hpp>
#include <foliens/app/notes_journal.hpp>
#include <foliens/app/racine.hpp>
#include <foliens/app/reglages.hpp>
#include <foliens/commun/essayer.hpp>
#include <foliens/commun/texte.hpp>
#include <foliens/journal/envoi_plan.hpp>
#include <foliens/journal/index_enregistrements.hpp>

namespace foliens::app {

namespace {

std::string racine_distante_de(const Application& app) {
    return lire_reglages(app).racine_distante.value_or(std::string(racine_distante_par_defaut));
}

// The server's notebook list, read by the record rules.
std::expected<std::vector<journal::FolienServeur>, std::string> liste_foliens(journal::ClientEnvoi& client) {
    auto corps = client.requete_ostrel("GET", "foliens", std::nullopt);
    if (!corps)
        return std::unexpected(corps.error().texte);
    auto liste = journal::lire_liste_foliens(*corps);
    if (!liste)
        return std::unexpected(client.reponse_illisible(liste.error().message, *corps).texte);
    return std::move(liste->foliens);
}

void emettre_annonces(Application& app, const journal::EtatAnnonces& etat, bool arbre_change) {
    app.emettre("annonces", "[" + journal::json_etat_annonces(etat) + "," + (arbre_change ? "true" : "false") + "]");
}

}  // namespace

std::expected<journal::EtatAnnonces, std::string> lancer_envoi_annonces(Application& app, Etat& etat) {
    auto client = client_envoi(etat.client);
    // 1.–2. Signed out, or another pass running: the counts, nothing else.
    if (!client->est_connecte())
        return compter_annonces(etat);
    auto permis = etat.passe_annonces.essayer();
    if (!permis)
        return compter_annonces(etat);
    // 3.–5. The root, the remote root, the snapshot (with the root it came from).
    auto racine_distante = racine_distante_de(app);
    auto instantane = ESSAYER(copie_journal(etat));
    const auto& racine = instantane.racine;
    // 6. Nothing due: nothing sent, no event.
    auto dues = journal::cles_dues(instantane.journal);
    if (dues.empty())
        return compter_annonces(etat);
    // 7. The notebooks of the due entries, in byte order, each once.
    std::vector<std::string> noms;
    for (const auto& cle : dues)
        if (const auto* intention = journal::intention_par_cle(instantane.journal, cle))
            noms.push_back(journal::premier_segment(journal::chemin_intention(*intention)));
    std::sort(noms.begin(), noms.end());
    noms.erase(std::unique(noms.begin(), noms.end()), noms.end());
    // 8.–9. The server's list, then one refresh per notebook, one after another.
    journal::VueServeur vue;
    bool arbre_change = false;
    if (auto foliens = liste_foliens(*client)) {
        vue.foliens_connus = journal::chemins_sous_prefixe(*foliens, journal::prefixe_distant(racine_distante));
        for (const auto& nom : noms) {
            auto rafraichi = journal::lire_arbre(*client, racine, racine_distante, nom, *foliens);
            if (!rafraichi || !*rafraichi)
                continue;
            arbre_change = arbre_change || **rafraichi;
            vue.foliens_lus.insert(commun::normaliser_nfc(nom));
        }
    }
    // 10. The pass, on a working copy.
    auto copie = instantane.journal;
    auto bilan = journal::envoyer_intentions(copie, *client, racine, racine_distante, vue);
    if (bilan && bilan->envoyees > 0)
        arbre_change = true;
    // 11. The outcome goes back into the journal of the root it came from; an
    // entry that the pass left as it found it keeps its live state.
    CopieJournal avant{racine, instantane.journal};
    avant.journal.entrees = journal::avant_pour_fusion(instantane.journal.entrees, copie.entrees);
    ESSAYER(fusionner_apres_envoi(etat, avant, copie.entrees));
    auto compte = compter_annonces(etat);
    emettre_annonces(app, compte, arbre_change);
    if (!bilan)
        return std::unexpected(bilan.error().erreur.texte);
    return compte;
}

void tache_annonces(Application& app) {
    if (auto etat = app.etats().trouver<Etat>())
        (void)lancer_envoi_annonces(app, *etat);
}

namespace {

Issue commande_annonces_etat(Contexte& ctx) {
    auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
    return repondre_json_brut(journal::json_etat_annonces(compter_annonces(*etat)));
}

Issue commande_annonces_envoyer(Contexte& ctx) {
    auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
    auto relancer = ESSAYER(argument<bool>(ctx, "relancer"));
    if (relancer)
        ESSAYER(par_texte(relancer_bloquees(*etat)));
    auto compte = ESSAYER(par_texte(lancer_envoi_annonces(ctx.app, *etat)));
    return repondre_json_brut(journal::json_etat_annonces(compte));
}

Issue commande_actualiser_index(Contexte& ctx) {
    auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
    auto folien = ESSAYER(argument<std::string>(ctx, "folien"));
    auto client = client_envoi(etat->client);
    if (!client->est_connecte())
        return repondre(nlohmann::json(false));
    auto racine = ESSAYER(par_texte(racine_choisie(*etat)));
    auto foliens = ESSAYER(par_texte(liste_foliens(*client)));
    auto rafraichi = ESSAYER(par_texte(
        journal::lire_arbre(*client, racine, racine_distante_de(ctx.app), folien, foliens)));
    return repondre(nlohmann::json(rafraichi.value_or(false)));
}

}  // namespace

void enregistrer_commandes_annonces(Table& table) {
    table.ajouter("annonces_etat", Mode::Tache, &commande_annonces_etat);
    table.ajouter("annonces_envoyer", Mode::Tache, &commande_annonces_envoyer);
    table.ajouter("actualiser_index", Mode::Tache, &commande_actualiser_index);
}

}  // namespace foliens::app
