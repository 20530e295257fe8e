// Union files: a document of the server downloaded by its path into
// "syndicat/fichiers" under a stable name, marked with the address it came
// from, and opened from there only.

#include <foliens/app/syndicat.hpp>

#include <iterator>
#include <optional>
#include <system_error>

#include <foliens/api/client.hpp>
#include <foliens/app/commandes.hpp>
#include <foliens/app/erreurs.hpp>
#include <foliens/app/familles.hpp>
#include <foliens/app/ouvrir.hpp>
#include <foliens/commun/attributs.hpp>
#include <foliens/commun/confine.hpp>
#include <foliens/commun/essayer.hpp>
#include <foliens/commun/fichiers.hpp>
#include <foliens/commun/hachage.hpp>
#include <foliens/commun/texte.hpp>

namespace foliens::app {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t caracteres_nom = 80;
using commun::attribut_provenance;

// One code point of valid UTF-8 at `i` (the input comes from JSON text, so it
// is valid); its byte length in `longueur`.
char32_t point_utf8(std::string_view t, std::size_t i, std::size_t& longueur) {
    auto c = static_cast<unsigned char>(t[i]);
    auto suite = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(t[i + k]) & 0x3F); };
    if (c < 0x80 || i + 1 >= t.size()) {
        longueur = 1;
        return c;
    }
    if (c < 0xE0) {
        longueur = 2;
        return (static_cast<char32_t>(c & 0x1F) << 6) | suite(1);
    }
    if (c < 0xF0 && i + 2 < t.size()) {
        longueur = 3;
        return (static_cast<char32_t>(c & 0x0F) << 12) | (suite(1) << 6) | suite(2);
    }
    if (i + 3 < t.size()) {
        longueur = 4;
        return (static_cast<char32_t>(c & 0x07) << 18) | (suite(1) << 12) | (suite(2) << 6) | suite(3);
    }
    longueur = 1;
    return c;
}

bool interdit(char32_t p) {
    if (p <= 0x1F || (p >= 0x7F && p <= 0x9F)) return true;
    switch (p) {
        case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|': return true;
        default: return false;
    }
}

// `chemin` as a path below `base`, compared whole component by whole
// component on their lexical forms (".." spelled inside resolved first); none
// when it does not start with `base` or is `base` itself. Only a first sort:
// the kernel then resolves the rest beneath the folder (commun/confine.hpp).
std::optional<fs::path> relatif_sous(const fs::path& base, const fs::path& chemin) {
    const fs::path b = base.lexically_normal(), c = chemin.lexically_normal();
    auto i = c.begin();
    for (auto r = b.begin(); r != b.end(); ++r, ++i) {
        if (r->empty() && std::next(r) == b.end()) break;  // a trailing "/" of the base
        if (i == c.end() || *r != *i) return std::nullopt;
    }
    fs::path reste;
    for (; i != c.end(); ++i) reste /= *i;
    if (reste.empty() || reste == ".") return std::nullopt;
    return reste;
}

const std::string texte_etranger = "Ce fichier ne vient pas de QuorvaneWeb.";

std::expected<fs::path, ErreurCommande> dossier_fichiers(Application& app) {
    auto syndicat = dossier_syndicat(app);
    if (!syndicat) return std::unexpected(erreur_serveur("cache introuvable"));
    return *syndicat / "fichiers";
}

// The answer's body, streamed into the target's temporary sibling as it
// arrives: a union file is never held whole in memory.
class VersFichier final : public api::Recepteur {
public:
    explicit VersFichier(commun::Remplissage& remplissage) : remplissage_(remplissage) {}
    bool commencer() override { return remplissage_.recommencer(); }
    bool recevoir(std::string_view morceau) override { return remplissage_.ecrire(morceau); }

private:
    commun::Remplissage& remplissage_;
};

// The GET of the document, written beneath `racine` at `relatif` only when
// the server answered 2xx within the bound; anything else leaves the target
// as it was and no partial file behind.
std::expected<void, ErreurCommande> telecharger(const api::ClientApi& client, const std::string& chemin,
                                                const commun::DossierConfine& racine, const fs::path& relatif) {
    std::optional<ErreurCommande> refus;
    auto ecrit = commun::ecrire_atomiquement(racine, relatif, [&](commun::Remplissage& remplissage) {
        VersFichier vers(remplissage);
        api::DemandeBrute demande{api::Famille::App, "GET", chemin, {}, std::nullopt, taille_max_fichier_syndicat,
                                  &vers};
        auto reponse = api::echanger_authentifie(client, demande);
        if (!reponse) {
            if (!remplissage.erreur()) refus = erreur_commande_depuis_api(reponse.error());
            return false;
        }
        if (reponse->statut < 200 || reponse->statut > 299) {
            refus = erreur_commande_depuis_api(
                api::classer_erreur_http(reponse->statut, commun::decoder_utf8_avec_pertes(reponse->corps)));
            return false;
        }
        return true;
    });
    if (refus) return std::unexpected(std::move(*refus));
    if (!ecrit)
        return std::unexpected(erreur_serveur(ecrit.error().refus == commun::Refus::HorsRacine
                                                  ? texte_etranger
                                                  : commun::afficher(ecrit.error())));
    return {};
}

std::expected<fs::path, ErreurCommande> app_fichier(Application& app, const api::ClientApi& client,
                                                    const std::string& chemin, const std::string& extension,
                                                    bool rafraichir, const std::optional<std::string>& nom) {
    // 1.–3.
    auto cle = commun::hachage_texte(chemin);
    auto ext = extension_fichier_app(extension);
    auto fichiers = ESSAYER(dossier_fichiers(app));
    std::string affiche = nom ? nom_fichier_app(*nom) : std::string();
    fs::path cible = affiche.empty() ? fichiers / (cle + "." + ext) : fichiers / cle / (affiche + "." + ext);
    // 4. Any entry at the target is reused as it is.
    std::error_code erreur;
    if (!rafraichir && fs::exists(fs::symlink_status(cible, erreur))) return cible;
    // 6. The folders are made 0700, beneath "fichiers": a key folder replaced
    // by a link elsewhere is refused by the kernel, not followed. NB: before
    // the request, since the body goes straight to disk.
    (void)commun::creer_dossiers(fichiers);
    const fs::path relatif = cible.lexically_relative(fichiers);
    auto racine = commun::ouvrir_racine(fichiers);
    if (!racine) return std::unexpected(erreur_serveur(commun::afficher(racine.error())));
    if (auto dossier = commun::creer_dossiers(*racine, relatif.parent_path());
        !dossier && dossier.error().refus == commun::Refus::HorsRacine)
        return std::unexpected(erreur_serveur(texte_etranger));
    // 5. and 7. The body into a unique temporary sibling, then the rename
    // over the target (a missing folder fails here with the system's text).
    ESSAYER(telecharger(client, chemin, *racine, relatif));
    // 8. The mark of origin: the address it was downloaded from.
    if (auto url = api::url_app(client, chemin)) (void)commun::ecrire_attribut(cible, attribut_provenance, *url);
    return cible;
}

std::expected<void, ErreurCommande> app_ouvrir_fichier(Application& app, const std::string& chemin) {
    // 1. The folder, held open.
    auto fichiers = ESSAYER(dossier_fichiers(app));
    auto racine = commun::ouvrir_racine(fichiers);
    if (!racine) return std::unexpected(erreur_serveur("cache introuvable"));
    // 2. The path below the folder, as given or through the folder's canonical form.
    std::error_code erreur;
    const fs::path donne = fs::absolute(fs::path(chemin), erreur);
    std::optional<fs::path> relatif = relatif_sous(fichiers, donne);
    if (!relatif) {
        if (auto canonique = fs::canonical(fichiers, erreur); !erreur) relatif = relatif_sous(canonique, donne);
    }
    if (!relatif) {
        if (!fs::exists(fs::symlink_status(donne, erreur)))
            return std::unexpected(erreur_serveur("Fichier introuvable."));
        return std::unexpected(erreur_serveur(texte_etranger));
    }
    // 3.–4. Resolved beneath the folder by the kernel: a link out is refused,
    // and only a regular file opens.
    auto nature = commun::nature(*racine, *relatif);
    if (!nature) return std::unexpected(erreur_serveur(texte_etranger));
    if (*nature == commun::Nature::Absent) return std::unexpected(erreur_serveur("Fichier introuvable."));
    if (*nature != commun::Nature::Fichier) return std::unexpected(erreur_serveur(texte_etranger));
    auto ouvert_ici = fs::canonical(fichiers / *relatif, erreur);
    if (erreur) return std::unexpected(erreur_serveur("Fichier introuvable."));
    if (auto ouvert = ouvrir_chemin(app, ouvert_ici); !ouvert) return std::unexpected(erreur_serveur(ouvert.error()));
    return {};
}

}  // namespace

std::string nom_fichier_app(std::string_view nom) {
    // 1. Forbidden and control characters become blanks.
    std::string propre;
    for (std::size_t i = 0; i < nom.size();) {
        std::size_t longueur = 1;
        char32_t p = point_utf8(nom, i, longueur);
        if (interdit(p))
            propre += ' ';
        else
            propre.append(nom.substr(i, longueur));
        i += longueur;
    }
    // 2. Runs of white space as one blank, none at the ends; 3. 80 characters.
    std::string sortie;
    bool blanc = false;
    std::size_t caracteres = 0;
    for (std::size_t i = 0; i < propre.size() && caracteres < caracteres_nom;) {
        std::size_t longueur = 1;
        char32_t p = point_utf8(propre, i, longueur);
        if (commun::est_espace_unicode(p)) {
            blanc = !sortie.empty();
        } else {
            if (blanc) {
                sortie += ' ';
                ++caracteres;
                blanc = false;
                if (caracteres == caracteres_nom) break;
            }
            sortie.append(propre, i, longueur);
            ++caracteres;
        }
        i += longueur;
    }
    // NB: then a byte limit at a character boundary, so that the name, its
    // extension and the writer's temporary sibling fit in 255 bytes.
    sortie.resize(commun::couper_utf8(sortie, octets_nom_fichier).size());
    // 4.
    while (!sortie.empty() && (sortie.back() == '.' || sortie.back() == ' ')) sortie.pop_back();
    return sortie;
}

std::string extension_fichier_app(std::string_view extension) {
    std::string sortie;
    for (char c : extension) {
        if (sortie.size() == 5) break;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) sortie += c;
    }
    return sortie;
}

namespace {

Issue commande_app_fichier(Contexte& ctx) {
    auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
    auto chemin = ESSAYER(argument<std::string>(ctx, "chemin"));
    auto extension = ESSAYER(argument<std::string>(ctx, "extension"));
    auto rafraichir = ESSAYER(argument<std::optional<bool>>(ctx, "rafraichir"));
    auto nom = ESSAYER(argument<std::optional<std::string>>(ctx, "nom"));
    if (!etat->client) return std::unexpected(rejet_commande(erreur_commande_depuis_api(api::ErreurApi::non_connecte())));
    auto cible = ESSAYER(par_commande(
        app_fichier(ctx.app, *etat->client, chemin, extension, rafraichir.value_or(false), nom)));
    return repondre(nlohmann::json(commun::decoder_utf8_avec_pertes(cible.string())));
}

Issue commande_app_ouvrir_fichier(Contexte& ctx) {
    auto chemin = ESSAYER(argument<std::string>(ctx, "chemin"));
    ESSAYER(par_commande(app_ouvrir_fichier(ctx.app, chemin)));
    return repondre_nul();
}

}  // namespace

void enregistrer_commandes_fichiers_syndicat(Table& table) {
    table.ajouter("app_fichier", Mode::Tache, &commande_app_fichier);
    table.ajouter("app_ouvrir_fichier", Mode::Tache, &commande_app_ouvrir_fichier);
}

}  // namespace foliens::app
