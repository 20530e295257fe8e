// The settings file: exact written form, strict reading, atomic replacement.

#include <foliens/app/reglages.hpp>

#include <cstdio>
#include <set>

#include <nlohmann/json.hpp>

#include <foliens/commun/fichiers.hpp>
#include <foliens/commun/texte.hpp>

namespace foliens::app {

namespace {

constexpr std::string_view texte_utf8_invalide = "path contains invalid UTF-8 characters";

// A JSON string: only the quote, the backslash and control characters are
// escaped; everything else (accents, characters outside the BMP) as UTF-8.
void ecrire_chaine(std::string& sortie, std::string_view texte) {
    sortie += '"';
    for (unsigned char c : texte) {
        switch (c) {
        case '"': sortie += "\\\""; break;
        case '\\': sortie += "\\\\"; break;
        case '\b': sortie += "\\b"; break;
        case '\f': sortie += "\\f"; break;
        case '\n': sortie += "\\n"; break;
        case '\r': sortie += "\\r"; break;
        case '\t': sortie += "\\t"; break;
        default:
            if (c < 0x20) {
                char echappe[8];
                std::snprintf(echappe, sizeof echappe, "\\u%04x", c);
                sortie += echappe;
            } else {
                sortie += static_cast<char>(c);
            }
        }
    }
    sortie += '"';
}

}  // namespace

std::expected<std::string, std::string> texte_reglages(const Reglages& reglages) {
    std::string sortie = "{\n  \"racine\": ";
    if (reglages.racine) {
        const std::string& octets = reglages.racine->native();
        if (!commun::est_utf8_valide(octets)) return std::unexpected(std::string(texte_utf8_invalide));
        ecrire_chaine(sortie, octets);
    } else {
        sortie += "null";
    }
    sortie += ",\n  \"racine_distante\": ";
    if (reglages.racine_distante) {
        if (!commun::est_utf8_valide(*reglages.racine_distante)) return std::unexpected(std::string(texte_utf8_invalide));
        ecrire_chaine(sortie, *reglages.racine_distante);
    } else {
        sortie += "null";
    }
    sortie += ",\n  \"rulva_par_serveur\": ";
    sortie += reglages.rulva_par_serveur ? "true" : "false";
    sortie += "\n}";
    return sortie;
}

std::optional<Reglages> analyser_reglages(std::string_view texte) {
    // The reader would skip a byte-order mark: the form does not allow one.
    if (texte.starts_with("\xEF\xBB\xBF")) return std::nullopt;

    // A known key given twice makes the file unreadable; unknown keys are ignored.
    std::set<std::string> vues;
    bool doublon = false;
    nlohmann::json::parser_callback_t surveiller = [&](int profondeur, nlohmann::json::parse_event_t evenement,
                                                       nlohmann::json& valeur) {
        if (evenement == nlohmann::json::parse_event_t::key && profondeur == 1) {
            const auto& cle = valeur.get_ref<const std::string&>();
            if ((cle == "racine" || cle == "racine_distante" || cle == "rulva_par_serveur") && !vues.insert(cle).second)
                doublon = true;
        }
        return true;
    };
    auto document = nlohmann::json::parse(texte, surveiller, false);
    if (doublon || document.is_discarded() || !document.is_object()) return std::nullopt;

    Reglages reglages;
    if (auto racine = document.find("racine"); racine != document.end() && !racine->is_null()) {
        if (!racine->is_string()) return std::nullopt;
        reglages.racine = std::filesystem::path(racine->get<std::string>());
    }
    if (auto distante = document.find("racine_distante"); distante != document.end() && !distante->is_null()) {
        if (!distante->is_string()) return std::nullopt;
        reglages.racine_distante = distante->get<std::string>();
    }
    if (auto drapeau = document.find("rulva_par_serveur"); drapeau != document.end()) {
        if (!drapeau->is_boolean()) return std::nullopt;
        reglages.rulva_par_serveur = drapeau->get<bool>();
    }
    return reglages;
}

std::expected<std::filesystem::path, std::string> chemin_reglages(const Application& app) {
    const auto& donnees = app.dossiers().donnees;
    if (!donnees) return std::unexpected(donnees.error());
    return *donnees / "reglages.json";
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
        return std::unexpected(commun::message(dossier.error()));
    auto texte = texte_reglages(reglages);
    if (!texte) return std::unexpected(std::move(texte).error());
    // NB: replaced through a temporary sibling rather than truncated in place,
    // so that a failed or interrupted write never loses the previous settings.
    commun::OptionsEcriture options;
    options.systeme = systeme;
    if (auto ecrit = commun::ecrire_atomiquement(chemin, *texte, options); !ecrit)
        return std::unexpected(commun::message(ecrit.error()));
    return {};
}

std::expected<void, std::string> ecrire_reglages(const Application& app, const Reglages& reglages) {
    auto chemin = chemin_reglages(app);
    if (!chemin) return std::unexpected(std::move(chemin).error());
    return ecrire_reglages_vers(*chemin, reglages, nullptr);
}

}  // namespace foliens::app
