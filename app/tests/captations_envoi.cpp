// The recording sender's rules: the status texts, the restart rule, the
// composed note, the in-pass restart of a lost upload, the pass without
// tokens or account, and the revoked device.

#include <gtest/gtest.h>

#include <set>

#include <foliens/api/appareil.hpp>
#include <foliens/api/client.hpp>
#include <foliens/api/erreurs.hpp>
#include <foliens/essais/faux_syndicat_captations.hpp>

#include "captations_banc.hpp"

namespace foliens::app {
namespace {

using api::ErreurApi;
using essais::ReponseFactice;
using essais_app::BancCaptations;
using essais_app::trames_adts;
namespace fs = std::filesystem;

TEST(TexteEtatEnvoi, premiere_ligne_qui_convient) {
    struct Cas {
        ErreurApi erreur;
        std::string texte;
    };
    for (const auto& cas : std::vector<Cas>{
             {ErreurApi::non_connecte(), "Reconnectez-vous à QuorvaneWeb pour envoyer."},
             {ErreurApi::serveur(403, "AUTH_SCOPE", "x"), "Reconnectez-vous pour autoriser le dépôt d'enregistrements."},
             {ErreurApi::serveur(403, "AUTRE", "Refusé"), "Refusé (AUTRE, 403)"},
             {ErreurApi::serveur(404, "", "x"),
              "QuorvaneWeb n'accepte pas encore les dépôts depuis l'app (mise à jour du serveur à venir)."},
             {ErreurApi::serveur(404, "NOT_FOUND", "x"),
              "QuorvaneWeb n'accepte pas encore les dépôts depuis l'app (mise à jour du serveur à venir)."},
             {ErreurApi::serveur(404, "TELEVERSEMENT_INCONNU", "inconnu"), "inconnu (TELEVERSEMENT_INCONNU, 404)"},
             {ErreurApi::reseau("coupé"), "En attente du réseau."},
         })
        EXPECT_EQ(texte_etat_envoi(cas.erreur), cas.texte) << cas.texte;
}

TEST(RecommencerTeleversements, deux_fois_au_plus_pour_les_televersements_perdus) {
    Captation c;
    c.audio = {"/a.aac", "audio/aac", "k", "tv-1", 10, 10, true};
    c.photos = {{"/p.jpg", "image/jpeg", "k2", "tv-2", 3, 5, false}};
    recommencer_televersements(c, ErreurApi::serveur(500, "", "x"));
    recommencer_televersements(c, ErreurApi::reseau("x"));
    EXPECT_EQ(c.recommences, 0);
    EXPECT_TRUE(c.audio.termine);
    for (auto erreur : {ErreurApi::serveur(410, "", ""), ErreurApi::serveur(422, "SHA256_INCORRECT", "")}) {
        recommencer_televersements(c, erreur);
        EXPECT_FALSE(c.audio.cle || c.audio.televersement || c.audio.termine);
        EXPECT_EQ(c.audio.taille, 10u);
        EXPECT_EQ(c.photos[0].offset, 0u);
    }
    EXPECT_EQ(c.recommences, 2);
    c.audio.televersement = "tv-9";
    recommencer_televersements(c, ErreurApi::serveur(404, "", ""));
    EXPECT_EQ(c.audio.televersement, "tv-9");
}

TEST(NoteComposee, nomme_la_personne_rencontree) {
    Captation c;
    c.note = "N";
    c.membre_nom = "   ";
    EXPECT_EQ(note_composee(c), "N");
    c.membre_nom = " Alex ";
    c.note = "";
    EXPECT_EQ(note_composee(c), "Personne rencontrée : Alex\n\n");
}

class Envoi : public ::testing::Test {
protected:
    BancCaptations banc;
    Application& app() { return *banc.envois.banc.app; }

    Captation en_attente(const std::string& id, std::optional<std::string> compte = std::nullopt) {
        Captation c;
        c.client_id = id;
        c.enregistre_le = "2026-01-01T00:00:00+00:00";
        c.accreditation = "s";
        c.type = "grief";
        c.etat = "en_attente";
        c.compte = std::move(compte);
        c.audio = fichier_media(banc.enregistrement(id + ".aac", trames_adts(20)));
        banc.ecrire(c);
        return c;
    }
};

TEST_F(Envoi, sans_jetons_ni_compte_rien_ne_part) {
    en_attente("a");
    envoyer_captations(app());
    EXPECT_EQ(banc.envois.serveur.nombre_de_requetes(), 0u);
    banc.envois.connecter();
    envoyer_captations(app());  // no file "usager"
    EXPECT_EQ(banc.envois.serveur.nombre_de_requetes(), 0u);
    EXPECT_EQ(banc.fiche("a")->etat, "en_attente");
    EXPECT_TRUE(banc.envois.evenements("captations").empty());
}

TEST_F(Envoi, un_televersement_perdu_repart_une_fois_dans_la_passe) {
    banc.envois.connecter();
    banc.envois.compte("42");
    en_attente("a");
    banc.envois.serveur.scripter("PATCH", "/api/v1/app/televersements/*",
                                 ReponseFactice::json(410, R"({"error":{"code":"","message":"parti"}})"));
    envoyer_captations(app());
    auto f = banc.fiche("a");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->etat, "envoyee");
    EXPECT_EQ(f->compte, "42");  // claimed by the account that sent it
    EXPECT_EQ(banc.envois.serveur.requetes_vers("POST", "/api/v1/app/televersements").size(), 2u);

    // Twice lost: the send fails with the server's words and stays queued.
    en_attente("b");
    banc.envois.serveur.scripter("PATCH", "/api/v1/app/televersements/*",
                                 ReponseFactice::json(410, R"({"error":{"code":"X","message":"parti"}})"), 2);
    envoyer_captations(app());
    f = banc.fiche("b");
    EXPECT_EQ(f->etat, "en_attente");
    EXPECT_EQ(f->erreur, "parti (X, 410)");
    EXPECT_EQ(f->recommences, 1);
}

TEST_F(Envoi, une_piece_hors_de_son_dossier_n_est_pas_lue) {
    banc.envois.connecter();
    banc.envois.compte("42");
    auto c = en_attente("a");
    fs::path secret = banc.donnees / "reglages.json";
    std::ofstream(secret) << "{}";
    c.photos = {fichier_media(secret)};
    banc.ecrire(c);
    envoyer_captations(app());
    auto f = banc.fiche("a");
    EXPECT_EQ(f->etat, "en_attente");
    EXPECT_EQ(f->erreur, "Le fichier de l'enregistrement est introuvable.");
    for (const auto& r : banc.envois.serveur.requetes_vers("POST", "/api/v1/app/televersements"))
        EXPECT_EQ(nlohmann::json::parse(r.corps)["nom"], "a.aac");
    EXPECT_TRUE(banc.envois.serveur.captations().depots().empty());
}

TEST_F(Envoi, un_depot_accepte_dont_la_fiche_n_a_pas_ete_reecrite_finit_envoye) {
    banc.envois.connecter();
    banc.envois.compte("42");
    auto c = en_attente("a");
    // A first deposit refused: the audio's upload is finished and kept.
    banc.envois.serveur.scripter("POST", "/api/v1/app/captations",
                                 ReponseFactice::json(500, R"({"error":{"code":"PANNE","message":"panne"}})"));
    envoyer_captations(app());
    auto f = banc.fiche("a");
    ASSERT_TRUE(f && f->audio.termine && f->audio.televersement);
    // What a deposit accepted next leaves when the record is not written
    // after the media went (a full disk, the process ended there).
    fs::remove(c.audio.chemin);
    f->etat = "envoi";
    banc.ecrire(*f);
    envoyer_captations(app());
    f = banc.fiche("a");
    EXPECT_EQ(f->etat, "envoyee");
    EXPECT_EQ(f->erreur, std::nullopt);
    auto depots = banc.envois.serveur.captations().depots();
    ASSERT_FALSE(depots.empty());
    EXPECT_EQ(nlohmann::json::parse(depots.back().corps)["audio"], *f->audio.televersement);
    EXPECT_EQ(depots.back().cle, "a");
}

TEST_F(Envoi, un_appareil_revoque_arrete_la_passe_apres_l_effacement) {
    banc.envois.connecter();
    banc.envois.compte("42");
    api::definir_appareil(*banc.envois.etat->client, "0b6c9f6e-6f7e-4c8e-9d61-3d1c2b7a5e41");
    en_attente("a");
    en_attente("b");
    banc.envois.serveur.revoquer_appareil("0b6c9f6e-6f7e-4c8e-9d61-3d1c2b7a5e41");
    envoyer_captations(app());
    EXPECT_FALSE(fs::exists(banc.captations));
    EXPECT_EQ(banc.envois.evenements("appareil-revoque"), (std::vector<std::string>{"null"}));
    // One recording tried only: the pass stopped after the wipe.
    std::set<std::string> noms;
    for (const auto& r : banc.envois.serveur.requetes_vers("POST", "/api/v1/app/televersements"))
        noms.insert(nlohmann::json::parse(r.corps)["nom"].get<std::string>());
    EXPECT_EQ(noms.size(), 1u);
}

}  // namespace
}  // namespace foliens::app
