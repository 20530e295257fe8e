// The plugin's command handler: the six names, their arguments, and the
// answers as JSON texts (a rejection is the error's display text as a JSON
// string).

#include <foliens/terrain/commands.hpp>

#include <nlohmann/json.hpp>

#include <foliens/commun/json_lecteur.hpp>

namespace foliens::terrain {

namespace {

std::string chaine_json(const std::string& texte) {
    return nlohmann::json(texte).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

ReponseTerrain rejet(const ErreurTerrain& erreur) { return {false, chaine_json(afficher(erreur))}; }

// The text from `ecrire` goes into the answer unescaped, so it must already be complete JSON.
template <class T, class Ecrire>
ReponseTerrain repondre(const ResultatTerrain<T>& resultat, Ecrire&& ecrire) {
    if (!resultat) return rejet(resultat.error());
    return {true, ecrire(*resultat)};
}

// The shell's argument refusal, in its own words.
ReponseTerrain refus_argument(std::string_view commande, std::string_view cle, std::string_view raison) {
    return {false, chaine_json("invalid args `" + std::string(cle) + "` for command `" + std::string(commande) +
                               "`: " + std::string(raison))};
}

}  // namespace

std::optional<ReponseTerrain> repartir_commande_terrain(Terrain& terrain, std::string_view commande,
                                                        std::string_view arguments) {
    // These operations already return JSON text; quoting it again would turn the object into a
    // string.
    auto texte_seul = [](const std::string& t) { return t; };
    if (commande == "numeriser") return repondre(terrain.numeriser(), texte_seul);
    // Only this command parses its arguments; the others ignore theirs, even malformed ones. With
    // exceptions off, bad text parses to a discarded value, which is not an object, so it gets the
    // same missing-key refusal as `{}` or `[1,2]`.
    if (commande == "enregistrement_demarrer") {
        // The name is read first; the desktop then drops it.
        nlohmann::json valeurs = nlohmann::json::parse(arguments.empty() ? std::string_view("{}") : arguments,
                                                       nullptr, false);
        // Points into `valeurs`, which must outlive it unchanged. Null means the key is absent;
        // `{"nom":null}` sets the pointer and gets the type refusal instead.
        const nlohmann::json* nom = nullptr;
        if (valeurs.is_object())
            if (auto trouve = valeurs.find("nom"); trouve != valeurs.end()) nom = &*trouve;
        if (nom == nullptr)
            return refus_argument(commande, "nom", "command enregistrement_demarrer missing required key nom");
        if (!nom->is_string())
            return refus_argument(commande, "nom", "invalid type: " + commun::json_detail::decrire(*nom) + ", expected a string");
        return repondre(terrain.enregistrement_demarrer(nom->get<std::string>()),
                        [](const CheminEnregistrement& c) { return ecrire_json(c); });
    }
    // The lambda picks the overload: `ecrire_json` by name alone is ambiguous as a template
    // argument.
    auto etat = [](const EtatEnregistrement& e) { return ecrire_json(e); };
    if (commande == "enregistrement_pause") return repondre(terrain.enregistrement_pause(), etat);
    if (commande == "enregistrement_reprise") return repondre(terrain.enregistrement_reprise(), etat);
    if (commande == "enregistrement_etat") return repondre(terrain.enregistrement_etat(), etat);
    if (commande == "enregistrement_arreter") return repondre(terrain.enregistrement_arreter(), texte_seul);
    return std::nullopt;
}

// "plugin:terrain|numeriser" is dispatched as "numeriser"; a bare "numeriser" stops at the prefix
// check.
std::optional<ReponseTerrain> repondre_appel_terrain(std::string_view nom, std::string_view arguments) {
    if (!nom.starts_with(PREFIXE_TERRAIN)) return std::nullopt;
    nom.remove_prefix(PREFIXE_TERRAIN.size());
    return repartir_commande_terrain(terrain_du_processus(), nom, arguments);
}

}  // namespace foliens::terrain
