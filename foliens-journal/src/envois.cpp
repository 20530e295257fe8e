#include <foliens/journal/envois.hpp>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <sys/stat.h>

#include <foliens/commun/essayer.hpp>
#include <foliens/commun/fichiers.hpp>
#include <foliens/commun/json.hpp>
#include <foliens/commun/texte.hpp>

namespace foliens::journal {

constexpr auto decrire_json(const Envoi*) {
    using namespace commun;
    return enregistrement("Envoi", membre("id", &Envoi::id, Absent::Erreur),
                          membre("chemin", &Envoi::chemin, Absent::Erreur),
                          membre("corps", &Envoi::corps, Absent::Erreur),
                          membre("cle", &Envoi::cle, Absent::Erreur),
                          membre("libelle", &Envoi::libelle, Absent::Erreur),
                          membre("cree_ms", &Envoi::cree_ms, Absent::Erreur),
                          membre("erreur", &Envoi::erreur, Absent::Aucun),
                          membre("compte", &Envoi::compte, Absent::Aucun));
}

namespace {

constexpr std::string_view nom_boite = "envois.json";

void emettre(const ContexteBoite& contexte, std::string_view nom, std::string json) {
    if (contexte.emettre)
        contexte.emettre(nom, std::move(json));
}

void annoncer(const ContexteBoite& contexte, const std::vector<Envoi>& ecrits) {
    emettre(contexte, "envois", json_envois(envois_du_compte(ecrits, lire_fichier_usager(contexte))));
}

commun::SystemeFichiers& systeme(const ContexteBoite& contexte) {
    return contexte.systeme ? *contexte.systeme : commun::systeme_reel();
}

// Renames an unreadable box out of the way ("envois.illisible.json", then
// numbered names): an earlier box set aside is never replaced. Answers the
// errno of the last attempt on failure.
std::expected<void, int> mettre_a_l_ecart(const ContexteBoite& contexte, const std::filesystem::path& chemin) {
    auto mis = commun::mettre_a_l_ecart(chemin, "envois", &systeme(contexte));
    if (!mis) return std::unexpected(mis.error().numero);
    return {};
}

// The box as a change must see it: the list, or a refusal when the file holds
// entries that could not be read nor set aside (a change would replace them).
std::expected<std::vector<Envoi>, ErreurBoite> lire_pour_changer(const ContexteBoite& contexte) {
    auto chemin = chemin_envois(contexte);
    if (!chemin)
        return std::vector<Envoi>{};
    auto texte = commun::lire_fichier(*chemin);
    if (!texte) {
        if (texte.error().introuvable())
            return std::vector<Envoi>{};
        // A box that exists but cannot be read is no empty box: set it aside like
        // an unparsable one, so that the next change does not replace its entries.
    } else if (auto envois = commun::lire_json<std::vector<Envoi>>(*texte)) {
        return std::move(*envois);
    }
    if (auto ecart = mettre_a_l_ecart(contexte, *chemin); !ecart) {
        if (ecart.error() == ENOENT)
            return std::vector<Envoi>{};  // gone meanwhile: nothing left to keep
        return std::unexpected(ErreurBoite{"liste des envois en attente illisible et impossible à mettre de côté : " +
                                           commun::texte_errno(ecart.error())});
    }
    emettre(contexte, "envois-illisibles", [] {
        std::string texte;
        commun::ecrire_texte_json(texte, texte_envois_illisibles);
        return texte;
    }());
    return std::vector<Envoi>{};
}

// Levels of arrays and objects of a value (a scalar has none), without recursion.
std::size_t profondeur(const nlohmann::json& valeur) {
    std::size_t plus_profonde = 0;
    std::vector<std::pair<const nlohmann::json*, std::size_t>> a_voir{{&valeur, 0}};
    while (!a_voir.empty()) {
        auto [v, niveau] = a_voir.back();
        a_voir.pop_back();
        if (!v->is_structured())
            continue;
        plus_profonde = std::max(plus_profonde, niveau + 1);
        for (const auto& enfant : *v)
            a_voir.emplace_back(&enfant, niveau + 1);
    }
    return plus_profonde;
}

// The shared sequence of the changes: lock, read, change, write, announce.
template <class Changement>
std::expected<void, ErreurBoite> changer(const ContexteBoite& contexte, Changement changement) {
    std::unique_lock<std::mutex> verrou;
    if (contexte.boite)
        verrou = std::unique_lock(*contexte.boite);
    auto envois = ESSAYER(lire_pour_changer(contexte));
    changement(envois);
    if (auto ecrit = ecrire_envois(contexte, envois); !ecrit)
        return ecrit;
    annoncer(contexte, envois);
    return {};
}

}  // namespace

std::string json_envois(const std::vector<Envoi>& envois) { return commun::ecrire_json(envois); }

std::optional<std::string> lire_fichier_usager(const ContexteBoite& contexte) {
    if (!contexte.dossier)
        return std::nullopt;
    auto texte = commun::lire_fichier(*contexte.dossier / "usager");
    if (!texte || !commun::est_utf8_valide(*texte))
        return std::nullopt;
    auto rogne = commun::rogner(*texte);
    if (rogne.empty())
        return std::nullopt;
    return std::string(rogne);
}

std::optional<std::filesystem::path> chemin_envois(const ContexteBoite& contexte) {
    if (!contexte.dossier)
        return std::nullopt;
    return *contexte.dossier / nom_boite;
}

std::vector<Envoi> lire_envois(const ContexteBoite& contexte) {
    auto envois = lire_pour_changer(contexte);
    return envois ? std::move(*envois) : std::vector<Envoi>{};
}

std::expected<void, ErreurBoite> ecrire_envois(const ContexteBoite& contexte,
                                               const std::vector<Envoi>& envois) {
    auto chemin = chemin_envois(contexte);
    if (!chemin)
        return std::unexpected(ErreurBoite{"dossier de l'app introuvable"});
    if (auto cree = commun::creer_dossiers(chemin->parent_path()); !cree)
        return std::unexpected(ErreurBoite{commun::afficher(cree.error())});
    // State file: 0600, written to a unique temporary sibling, flushed, renamed.
    commun::OptionsEcriture options;
    options.mode = 0600;
    if (auto ecrit = commun::ecrire_atomiquement(*chemin, json_envois(envois), options); !ecrit)
        return std::unexpected(ErreurBoite{commun::afficher(ecrit.error())});
    return {};
}

std::vector<Envoi> envois_du_compte(const std::vector<Envoi>& envois,
                                    const std::optional<std::string>& compte) {
    std::vector<Envoi> vue;
    if (!compte)
        return vue;
    for (const auto& envoi : envois)
        if (!envoi.compte || *envoi.compte == *compte)
            vue.push_back(envoi);
    return vue;
}

std::expected<void, ErreurBoite> garder_envoi(const ContexteBoite& contexte, Envoi envoi) {
    if (profondeur(envoi.corps) > profondeur_max_corps)
        return std::unexpected(ErreurBoite{"corps trop imbriqué pour la liste des envois en attente : au plus " +
                                           std::to_string(profondeur_max_corps) +
                                           " niveaux de tableaux et d'objets"});
    return changer(contexte, [&](std::vector<Envoi>& envois) { envois.push_back(std::move(envoi)); });
}

std::expected<void, ErreurBoite> retirer_envoi(const ContexteBoite& contexte, std::string_view id) {
    return changer(contexte, [&](std::vector<Envoi>& envois) {
        std::erase_if(envois, [&](const Envoi& e) { return e.id == id; });
    });
}

std::expected<void, ErreurBoite> noter_refus_envoi(const ContexteBoite& contexte,
                                                   std::string_view id, std::string refus) {
    return changer(contexte, [&](std::vector<Envoi>& envois) {
        for (auto& envoi : envois)
            if (envoi.id == id) {
                envoi.erreur = std::move(refus);
                return;
            }
    });
}

void abandonner_envois_du_compte(const ContexteBoite& contexte) {
    auto compte = lire_fichier_usager(contexte);
    (void)changer(contexte, [&](std::vector<Envoi>& envois) {
        if (!compte)
            return;
        std::erase_if(envois, [&](const Envoi& e) { return !e.compte || *e.compte == *compte; });
    });
}

std::vector<Envoi> lister_envois(const ContexteBoite& contexte) {
    auto compte = lire_fichier_usager(contexte);
    auto envois = lire_envois(contexte);
    bool sans_proprietaire = false;
    for (const auto& envoi : envois)
        sans_proprietaire = sans_proprietaire || !envoi.compte;
    if (compte && sans_proprietaire) {
        {
            std::unique_lock<std::mutex> verrou;
            if (contexte.boite)
                verrou = std::unique_lock(*contexte.boite);
            if (auto adoptes = lire_pour_changer(contexte)) {
                for (auto& envoi : *adoptes)
                    if (!envoi.compte)
                        envoi.compte = compte;
                if (ecrire_envois(contexte, *adoptes))
                    annoncer(contexte, *adoptes);
            }
        }
        envois = lire_envois(contexte);
    }
    return envois_du_compte(envois, compte);
}

void effacer_envois(const ContexteBoite& contexte) {
    std::unique_lock<std::mutex> verrou;
    if (contexte.boite)
        verrou = std::unique_lock(*contexte.boite);
    if (auto chemin = chemin_envois(contexte))
        (void)::remove(chemin->c_str());
}

bool chemin_envoi_sur(std::string_view chemin) {
    auto requete = chemin.find('?');
    auto partie = chemin.substr(0, requete);
    if (partie.empty() || partie.front() == '/')
        return false;
    for (unsigned char c : chemin)
        if (c < 0x20 || c == 0x7f || c == '\\' || c == '#')
            return false;
    // No scheme: a ":" in the first segment would make the path an absolute URL.
    auto premier = partie.substr(0, partie.find('/'));
    if (premier.find(':') != std::string_view::npos)
        return false;
    std::size_t debut = 0;
    while (debut <= partie.size()) {
        auto fin = partie.find('/', debut);
        if (fin == std::string_view::npos)
            fin = partie.size();
        auto segment = std::string(partie.substr(debut, fin - debut));
        // Percent-encoded dots and slashes count as what they encode.
        for (auto [code, remplacement] : {std::pair{"%2e", "."}, std::pair{"%2E", "."}}) {
            for (auto position = segment.find(code); position != std::string::npos;
                 position = segment.find(code))
                segment.replace(position, 3, remplacement);
        }
        if (segment.empty() || segment == "." || segment == ".." ||
            segment.find("%2f") != std::string::npos || segment.find("%2F") != std::string::npos ||
            segment.find("%5c") != std::string::npos || segment.find("%5C") != std::string::npos)
            return false;
        debut = fin + 1;
    }
    return true;
}

}  // namespace foliens::journal
