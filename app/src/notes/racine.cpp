// The notebook root in the application state.

#include <foliens/app/racine.hpp>

#include <foliens/commun/essayer.hpp>
#include <foliens/commun/ids.hpp>

namespace foliens::app {

// Keeps the chosen notebook folder as an optional value in the shared state. Reading it yields the
// path or an error text when none is set; setting and clearing replace the whole value.
std::expected<std::filesystem::path, std::string> racine_choisie(const Etat& etat) {
    auto racine = etat.racine.lire();
    if (!racine) return std::unexpected(std::string("Aucun dossier de foliens choisi."));
    return std::move(*racine);
}

std::expected<void, std::string> fixer_racine(Application& app, Etat& etat, std::filesystem::path dossier) {
    // Authorisation comes first, so a refusal returns here and the previous root stays in place.
    ESSAYER(app.autoriser_dossier(dossier));
    etat.racine.remplacer(std::move(dossier));
    return {};
}

void oublier_racine(Etat& etat) { etat.racine.remplacer(std::nullopt); }

std::expected<void, std::string> journaliser_piece(Etat& etat, std::string chemin_piece, std::string note) {
    return noter_annonce_piece(etat, std::move(chemin_piece), std::move(note), commun::nouvel_uuid());
}

}  // namespace foliens::app
