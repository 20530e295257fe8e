// Scan deletion: `numerisation_effacer` deletes a ".pdf" file of the data
// folder's "numerisations", and refuses every other path.

#include <filesystem>
#include <system_error>

#include <unistd.h>

#include <foliens/app/commandes.hpp>
#include <foliens/app/familles.hpp>
#include <foliens/commun/essayer.hpp>

namespace foliens::app {

namespace {

constexpr std::string_view hors_numerisations = "fichier hors des numérisations";

// The text rule: the parent is exactly "numerisations" and the extension exactly "pdf".
bool ressemble_a_une_numerisation(std::string_view chemin) {
    // NB: the system would read a path only up to a NUL: the file checked and
    // deleted would not be the one named.
    if (chemin.find('\0') != std::string_view::npos) return false;
    std::vector<std::string_view> composants;
    std::size_t debut = 0;
    for (std::size_t i = 0; i <= chemin.size(); ++i) {
        if (i == chemin.size() || chemin[i] == '/' || chemin[i] == '\\') {
            if (i > debut) composants.push_back(chemin.substr(debut, i - debut));
            debut = i + 1;
        }
    }
    if (composants.size() < 2 || composants[composants.size() - 2] != "numerisations") return false;
    const std::string_view nom = composants.back();
    const auto point = nom.rfind('.');
    return point != std::string_view::npos && point != 0 && nom.substr(point + 1) == "pdf";
}

}  // namespace

/// The path when it may be deleted: the text rule, then (NB: on this system no
/// scanner writes anywhere else) its real place, links resolved, directly in
/// <data>/numerisations.
std::expected<std::filesystem::path, ErreurCommande> verifier_chemin_numerisation(const Application& app,
                                                                                  std::string_view chemin) {
    if (!ressemble_a_une_numerisation(chemin)) return std::unexpected(erreur_serveur(std::string(hors_numerisations)));
    const auto& donnees = app.dossiers().donnees;
    if (!donnees) return std::unexpected(erreur_serveur(std::string(hors_numerisations)));
    std::error_code erreur;
    const auto dossier = std::filesystem::weakly_canonical(*donnees / "numerisations", erreur);
    if (erreur) return std::unexpected(erreur_serveur(std::string(hors_numerisations)));
    const auto reel = std::filesystem::weakly_canonical(std::filesystem::path(chemin), erreur);
    if (erreur || reel.parent_path() != dossier) return std::unexpected(erreur_serveur(std::string(hors_numerisations)));
    return std::filesystem::path(chemin);
}

namespace {

Issue numerisation_effacer(Contexte& ctx) {
    auto chemin = ESSAYER(argument<std::string>(ctx, "chemin"));
    auto verifie = ESSAYER(par_commande(verifier_chemin_numerisation(ctx.app, chemin)));
    // Whatever the deletion gives (gone, a folder, refused) the answer is null.
    (void)::unlink(verifie.c_str());
    return repondre_nul();
}

}  // namespace

void enregistrer_commandes_numerisation(Table& table) {
    table.ajouter("numerisation_effacer", Mode::Tache, &numerisation_effacer);
}

}  // namespace foliens::app
