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

constexpr std::size_t longueur_max_nom = 255;

using commun::valeur_hex;

// A name cut to the file systems' limit at a character boundary, its extension kept.
std::string couper_nom(std::string nom) {
    if (nom.size() <= longueur_max_nom) return nom;
    std::string_view tige = nom, extension;
    if (const auto point = nom.rfind('.'); point != std::string::npos && point != 0) {
        tige = std::string_view(nom).substr(0, point);
        extension = std::string_view(nom).substr(point);
    }
    if (extension.size() > longueur_max_nom / 2) extension = commun::couper_utf8(extension, longueur_max_nom / 2);
    tige = commun::couper_utf8(tige, longueur_max_nom - extension.size());
    return std::string(tige) + std::string(extension);
}

std::int64_t date_ecriture_ms(const std::filesystem::path& chemin, bool& lisible) {
    struct stat etat {};
    lisible = ::lstat(chemin.c_str(), &etat) == 0;
    if (!lisible) return 0;
    return static_cast<std::int64_t>(etat.st_mtim.tv_sec) * 1000 + etat.st_mtim.tv_nsec / 1'000'000;
}

}  // namespace

[[gnu::weak]] std::string nom_fichier_depose(std::string_view nom) {
    // 1. The last component.
    if (const auto barre = nom.find_last_of("/\\"); barre != std::string_view::npos) nom.remove_prefix(barre + 1);
    // 2. Control characters and the characters Windows refuses.
    std::string propre;
    const std::string texte = commun::decoder_utf8_avec_pertes(nom);
    for (std::size_t i = 0; i < texte.size(); ++i) {
        const auto octet = static_cast<unsigned char>(texte[i]);
        if (octet == 0xC2 && i + 1 < texte.size() && static_cast<unsigned char>(texte[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(texte[i + 1]) <= 0x9F) {
            propre += '_';
            ++i;
            continue;
        }
        const bool refuse = octet < 0x20 || octet == 0x7F || std::string_view("\"*:<>?|").find(texte[i]) != std::string_view::npos;
        propre += refuse ? '_' : texte[i];
    }
    // 3–4.
    std::string_view reste = commun::rogner(propre);
    while (reste.starts_with('.')) reste.remove_prefix(1);
    // 5.
    if (reste.empty()) return "photo.jpg";
    return couper_nom(std::string(reste));
}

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
    // 5. Strictly more than a day old; a date in the future stays.
    const std::int64_t maintenant = commun::maintenant_ms();
    std::error_code erreur;
    for (const auto& entree : std::filesystem::directory_iterator(deposes, erreur)) {
        bool lisible = false;
        const std::int64_t ecrit = date_ecriture_ms(entree.path(), lisible);
        if (!lisible || maintenant - ecrit <= age_max_depose_ms) continue;
        std::error_code ignore;
        std::filesystem::remove_all(entree.path(), ignore);
    }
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
