// The settings file: exact written form, strict reading, atomic replacement.

#include <foliens/app/reglages.hpp>

#include <foliens/commun/essayer.hpp>
#include <foliens/commun/fichiers.hpp>
#include <foliens/commun/json.hpp>
#include <foliens/commun/texte.hpp>

namespace foliens::app {

// Read by the shared record reader: a known key given twice makes the file
// unreadable, unknown keys are skipped, null is refused for the flag.
constexpr auto decrire_json(const Reglages*) {
    using namespace commun;
    return enregistrement("Reglages", membre("racine", &Reglages::racine, Absent::Defaut),
                          membre("racine_distante", &Reglages::racine_distante, Absent::Defaut),
                          membre("rulva_par_serveur", &Reglages::rulva_par_serveur, Absent::Defaut));
}

namespace {

constexpr std::string_view texte_utf8_invalide = "path contains invalid UTF-8 characters";

// One member of the written form: its name, then the text or null.
std::expected<void, std::string> ecrire_membre(std::string& sortie, std::string_view debut,
                                               const std::optional<std::string>& texte) {
    sortie += debut;
    if (!texte) {
        sortie += "null";
        return {};
    }
    if (!commun::est_utf8_valide(*texte)) return std::unexpected(std::string(texte_utf8_invalide));
    commun::ecrire_texte_json(sortie, *texte);
    return {};
}

}  // namespace

// The written form is the file's own (two-space indent, one member a line),
// not the compact one of the record writer; the strings are written alike.
std::expected<std::string, std::string> texte_reglages(const Reglages& reglages) {
    std::string sortie;
    std::optional<std::string> racine;
    if (reglages.racine) racine = reglages.racine->native();
    ESSAYER(ecrire_membre(sortie, "{\n  \"racine\": ", racine));
    ESSAYER(ecrire_membre(sortie, ",\n  \"racine_distante\": ", reglages.racine_distante));
    sortie += ",\n  \"rulva_par_serveur\": ";
    sortie += reglages.rulva_par_serveur ? "true" : "false";
    sortie += "\n}";
    return sortie;
}

std::optional<Reglages> analyser_reglages(std::string_view texte) {
    // The file is an object (the reader would also take the array form); a
    // byte-order mark is not allowed before it.
    const auto debut = texte.find_first_not_of(" \t\r\n");
    if (debut == std::string_view::npos || texte[debut] != '{') return std::nullopt;
    auto lu = commun::lire_json<Reglages>(texte);
    if (!lu) return std::nullopt;
    return std::move(*lu);
}

std::expected<std::filesystem::path, std::string> chemin_reglages(const Application& app) {
    const auto donnees = ESSAYER(app.dossiers().donnees);
    return donnees / "reglages.json";
}

Reglages lire_reglages_depuis(const std::filesystem::path& chemin) {
    auto contenu = commun::lire_fichier(chemin);
    if (!contenu) return {};
    return analyser_reglages(*contenu).value_or(Reglages{});
}

Reglages lire_reglages(const Application& app) {
    auto chemin = chemin_reglages(app);
    if (!chemin) return {};
    return lire_reglages_depuis(*chemin);
}

std::expected<void, std::string> ecrire_reglages_vers(const std::filesystem::path& chemin, const Reglages& reglages,
                                                      commun::SystemeFichiers* systeme) {
    if (auto dossier = commun::creer_dossiers(chemin.parent_path(), systeme); !dossier)
        return std::unexpected(commun::afficher(dossier.error()));
    auto texte = ESSAYER(texte_reglages(reglages));
    // NB: replaced through a temporary sibling rather than truncated in place,
    // so that a failed or interrupted write never loses the previous settings.
    commun::OptionsEcriture options;
    options.systeme = systeme;
    if (auto ecrit = commun::ecrire_atomiquement(chemin, texte, options); !ecrit)
        return std::unexpected(commun::afficher(ecrit.error()));
    return {};
}

std::expected<void, std::string> ecrire_reglages(const Application& app, const Reglages& reglages) {
    auto chemin = ESSAYER(chemin_reglages(app));
    return ecrire_reglages_vers(chemin, reglages, nullptr);
}

}  // namespace foliens::app
