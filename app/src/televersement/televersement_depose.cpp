// Dropped files: the raw body of `fichier_depose` stored under
// <data>/deposes/<uuid>/<name>, older drops purged first.

#include <foliens/app/deposes.hpp>

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include <foliens/app/commandes.hpp>
#include <foliens/app/familles.hpp>
#include <foliens/commun/confine.hpp>
#include <foliens/commun/fichiers.hpp>
#include <foliens/commun/hex.hpp>
#include <foliens/commun/horloge.hpp>
#include <foliens/commun/ids.hpp>
#include <foliens/commun/texte.hpp>

namespace foliens::app {

namespace {

using commun::valeur_hex;

std::int64_t date_ecriture_ms(const std::filesystem::path& chemin, bool& lisible) {
    struct stat etat {};
    lisible = ::lstat(chemin.c_str(), &etat) == 0;
    if (!lisible) return 0;
    return static_cast<std::int64_t>(etat.st_mtim.tv_sec) * 1000 + etat.st_mtim.tv_nsec / 1'000'000;
}

// Drops strictly more than a day old go; a date in the future stays.
void purger_deposes(const std::filesystem::path& deposes) {
    // NB: a link standing for the folder leads to someone else's files.
    if (!commun::dossier_sans_lien(deposes)) return;
    const std::int64_t maintenant = commun::maintenant_ms();
    std::error_code erreur;
    for (const auto& entree : std::filesystem::directory_iterator(deposes, erreur)) {
        bool lisible = false;
        const std::int64_t ecrit = date_ecriture_ms(entree.path(), lisible);
        if (!lisible || maintenant - ecrit <= age_max_depose_ms) continue;
        std::error_code ignore;
        std::filesystem::remove_all(entree.path(), ignore);
    }
}

}  // namespace

std::string nom_de_l_en_tete(std::string_view valeur) {
    for (char c : valeur) {
        const auto octet = static_cast<unsigned char>(c);
        if (c != '\t' && (octet < 0x20 || octet > 0x7E)) return {};
    }
    std::string octets;
    for (std::size_t i = 0; i < valeur.size(); ++i) {
        if (valeur[i] == '%' && i + 2 < valeur.size()) {
            const int haut = valeur_hex(valeur[i + 1]), bas = valeur_hex(valeur[i + 2]);
            if (haut >= 0 && bas >= 0) {
                octets += static_cast<char>(haut * 16 + bas);
                i += 2;
                continue;
            }
        }
        octets += valeur[i];
    }
    return commun::decoder_utf8_avec_pertes(octets);
}

std::expected<std::string, ErreurCommande> recevoir_fichier_depose(
    Application& app, const std::string* corps,
    const std::vector<std::pair<std::string, std::string>>& entetes) {
    // 1.
    if (!corps) return std::unexpected(erreur_serveur("Fichier déposé illisible."));
    // 2.
    std::string nom;
    for (const auto& [cle, valeur] : entetes)
        if (commun::egaux_ascii_sans_casse(cle, "x-nom")) {
            nom = nom_de_l_en_tete(valeur);
            break;
        }
    // 3–4.
    const auto& donnees = app.dossiers().donnees;
    if (!donnees) return std::unexpected(erreur_serveur("Dossier de l'app introuvable."));
    const std::filesystem::path deposes = *donnees / "deposes";
    // 5.
    purger_deposes(deposes);
    // 6.
    const std::filesystem::path dossier = deposes / commun::nouvel_uuid();
    if (auto cree = commun::creer_dossiers(dossier); !cree)
        return std::unexpected(erreur_serveur(commun::afficher(cree.error())));
    // 7.
    const std::string stocke = commun::rogner(nom).empty() ? std::string("fichier") : nom_fichier_depose(nom);
    // 8. Written whole or not at all.
    const std::filesystem::path fichier = dossier / stocke;
    if (auto ecrit = commun::ecrire_atomiquement(fichier, *corps); !ecrit)
        return std::unexpected(erreur_serveur(commun::afficher(ecrit.error())));
    // 9.
    return commun::decoder_utf8_avec_pertes(fichier.string());
}

namespace {

Issue commande_fichier_depose(Contexte& ctx) {
    const std::string* corps = ctx.corps_brut && ctx.appel.corps ? &*ctx.appel.corps : nullptr;
    auto chemin = recevoir_fichier_depose(ctx.app, corps, ctx.appel.entetes);
    if (!chemin) return std::unexpected(rejet_commande(chemin.error()));
    return repondre(nlohmann::ordered_json(*chemin));
}

}  // namespace

// The drop command joins the upload family's table.
void enregistrer_commandes_deposes(Table& table) { table.ajouter("fichier_depose", Mode::Synchrone, &commande_fichier_depose); }

}  // namespace foliens::app
