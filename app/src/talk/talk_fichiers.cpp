// The chat's files: a shared file downloaded into the chat file cache, a file
// uploaded into the attachments folder and shared into a room (bytes from the
// page, or a local file the user picked), a cloud file shared as it lies, a
// preview fetched once into the cache, the opening of a cached file, and the
// link that opens a room's call in the web office.
//
// Everything written into the cache goes to a unique temporary sibling and is
// renamed over its name (a cut transfer or a full disk leaves no file that
// would be served as a cache hit for ever), 0600 in 0700 folders, beneath the
// cache folder held open (a link planted there leads nowhere), under the
// wipe's shared lock and the file's own lock, and not at all once a wipe came
// after the command started. Every name made of outside text (file id, file
// name) goes through `nom_sur` and holds in 255 bytes.

#include <foliens/app/talk.hpp>

#include <mutex>
#include <shared_mutex>
#include <system_error>

#include <foliens/app/application.hpp>
#include <foliens/app/familles.hpp>
#include <foliens/app/ouvrir.hpp>
#include <foliens/app/routines.hpp>
#include <foliens/app/talk_commandes.hpp>
#include <foliens/app/talk_stockage.hpp>
#include <foliens/commun/attributs.hpp>
#include <foliens/commun/chemin_relatif.hpp>
#include <foliens/commun/confine.hpp>
#include <foliens/commun/essayer.hpp>
#include <foliens/commun/ids.hpp>
#include <foliens/commun/texte.hpp>
#include <foliens/format/fichiers.hpp>

#include "talk_cadre.hpp"

namespace foliens::app {

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t cote_apercu = 480;

constexpr std::string_view texte_cache_introuvable = "cache introuvable";
constexpr std::string_view texte_efface = "les messages de ce compte ont été effacés";
constexpr std::string_view texte_chemin_refuse = "Chemin de fichier refusé.";
constexpr std::string_view texte_non_choisi = "Ce fichier n'a pas été choisi dans la fenêtre de sélection.";
constexpr std::string_view texte_etranger_talk = "Ce fichier ne vient pas de Messages.";
constexpr std::string_view texte_introuvable = "Fichier introuvable.";

/// The extended attribute that records where a downloaded file came from.
using commun::attribut_provenance;

Issue repondre_chemin(const fs::path& chemin) { return repondre(nlohmann::json(chemin.string())); }

/// The chat file cache, or "cache introuvable".
std::expected<fs::path, ErreurTalk> cache_talk(const Application& app) {
    auto cache = dossier_cache_talk(app);
    if (!cache) return std::unexpected(erreur_talk("autre", std::string(texte_cache_introuvable)));
    return *cache;
}

/// True when `relatif` is a regular file beneath the cache (a link is not one).
bool dans_le_cache(const fs::path& cache, const fs::path& relatif) {
    auto racine = commun::ouvrir_racine(cache, systeme_talk_courant());
    if (!racine) return false;
    auto meta = commun::metadonnees(*racine, relatif);
    return meta && meta->type == commun::TypeEntree::Fichier;
}

/// Writes `octets` at `relatif` beneath the cache, whole or not at all.
std::expected<fs::path, ErreurTalk> ecrire_dans_cache(EtatTalk& talk, std::uint64_t generation, const fs::path& cache,
                                                      const fs::path& relatif, std::string_view octets) {
    auto ecrit = sous_verrous(talk, generation, cache / relatif, [&]() -> std::expected<fs::path, ErreurTalk> {
        auto echec = [](const commun::ErreurFichier& e) {
            return std::unexpected(erreur_talk("autre", commun::afficher(e)));
        };
        commun::SystemeFichiers* systeme = systeme_talk_courant();
        if (auto cree = commun::creer_dossiers(cache, systeme); !cree) return echec(cree.error());
        auto racine = commun::ouvrir_racine(cache, systeme);
        if (!racine) return echec(racine.error());
        if (auto cree = commun::creer_dossiers(*racine, relatif.parent_path()); !cree) return echec(cree.error());
        commun::OptionsEcriture options;
        options.mode = 0600;
        if (auto ecrit = commun::ecrire_atomiquement(*racine, relatif, octets, options); !ecrit)
            return echec(ecrit.error());
        return cache / relatif;
    });
    if (!ecrit) return std::unexpected(erreur_talk("autre", std::string(texte_efface)));
    return std::move(*ecrit);
}

/// The mark that a file came from the network: the address it was fetched
/// from, in the desktop's origin attribute. A failure is ignored.
void marquer_provenance_web(const fs::path& fichier, std::string_view adresse) {
    (void)commun::ecrire_attribut(fichier, attribut_provenance, adresse);
}

std::string_view sans_barres(std::string_view texte) {
    while (texte.starts_with('/')) texte.remove_prefix(1);
    while (texte.ends_with('/')) texte.remove_suffix(1);
    return texte;
}

/// A reference id for one share: SHA-256 of a new UUID v4.
std::string reference_partage() { return rulva::empreinte_sha256(commun::nouvel_uuid()); }

/// A cloud path taken beneath the user's files. NB: one with "." or ".."
/// pieces would be resolved by the HTTP layer before it leaves, out of them:
/// refused, nothing sent.
std::expected<void, ErreurTalk> sous_les_fichiers(std::string_view chemin) {
    if (!rulva::chemin_sur(chemin)) return std::unexpected(erreur_talk("autre", std::string(texte_chemin_refuse)));
    return {};
}

// ---- download ----------------------------------------------------------------------

/// `talk_fichier`'s work: the cached copy, else the file fetched and cached.
std::expected<fs::path, ErreurTalk> telecharger_fichier_talk(EtatTalk& talk, std::uint64_t generation,
                                                             const rulva::Identifiants& identifiants,
                                                             std::string_view chemin, std::string_view file_id,
                                                             const fs::path& cache) {
    // 1.–2. The last segment of the cloud path names the file, in a folder per file id.
    std::string_view sans_debut = chemin;
    while (sans_debut.starts_with('/')) sans_debut.remove_prefix(1);
    const std::string_view nom = commun::dernier_segment(chemin);
    const fs::path relatif = fs::path("fichiers") / nom_distinct_talk(file_id) / nom_local_talk(nom);
    // 3. A regular file there is the answer.
    if (dans_le_cache(cache, relatif)) return cache / relatif;
    if (sans_debut.empty()) return std::unexpected(erreur_talk("autre", std::string(texte_chemin_refuse)));
    ESSAYER(sous_les_fichiers(sans_debut));
    // 4. The whole body, then 5. the write and the mark.
    auto client = ESSAYER(cadre::par_rulva(rulva::client_webdav(identifiants, "")));
    auto [octets, etag] =
        ESSAYER(cadre::par_rulva(rulva::telecharger(client, sans_debut, reglages_talk().taille_max_fichier)));
    (void)etag;
    auto cible = ESSAYER(ecrire_dans_cache(talk, generation, cache, relatif, octets));
    marquer_provenance_web(cible, rulva::url_de(client, sans_debut));
    return cible;
}

Issue commande_talk_fichier(Contexte& ctx) {
    return cadre::talk([&]() -> Issue {
        auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
        auto chemin = ESSAYER(argument<std::string>(ctx, "chemin"));
        auto file_id = ESSAYER(argument<std::string>(ctx, "fileId"));
        auto talk = etat_talk(ctx.app);
        const std::uint64_t generation = generation_talk(*talk);
        auto identifiants = ESSAYER(par_talk(identifiants_talk(*etat)));
        auto cache = ESSAYER(par_talk(cache_talk(ctx.app)));
        auto cible = ESSAYER(par_talk(telecharger_fichier_talk(*talk, generation, identifiants, chemin, file_id, cache)));
        return repondre_chemin(cible);
    });
}

// ---- upload and share --------------------------------------------------------------

/// Uploads under a free name into `dossier`, then shares the new file into the room.
std::expected<void, ErreurTalk> partager_fichier_talk(const rulva::Identifiants& identifiants,
                                                      std::string_view dossier, std::string_view token,
                                                      std::string_view nom, std::string_view octets, bool vocal) {
    auto webdav = ESSAYER(cadre::par_rulva(rulva::client_webdav(identifiants, "")));
    auto chemin = ESSAYER(deposer_piece_talk(webdav, dossier, nom, octets));
    std::optional<nlohmann::json> metadonnees;
    if (vocal) metadonnees = nlohmann::json{{"messageType", "voice-message"}};
    auto client = ESSAYER(client_de(identifiants));
    return cadre::par_rulva(rulva::partager_dans_salle(client, token, chemin, reference_partage(), metadonnees));
}

Issue commande_talk_envoyer_octets(Contexte& ctx) {
    return cadre::talk([&]() -> Issue {
        auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
        auto talk = ESSAYER(injecter<EtatTalk>(ctx, "talk"));
        auto token = ESSAYER(argument<std::string>(ctx, "token"));
        auto nom = ESSAYER(argument<std::string>(ctx, "nom"));
        auto octets = ESSAYER(argument<Octets>(ctx, "octets"));
        auto vocal = ESSAYER(argument<bool>(ctx, "vocal"));
        auto identifiants = ESSAYER(par_talk(identifiants_talk(*etat)));
        if (octets.empty()) return cadre::rejet("autre", "Fichier vide.");
        const std::string dossier = dossier_pieces_talk(*etat, *talk);
        const std::string nom_sur_envoi = nom_local_talk(commun::rogner(nom));
        const std::string_view contenu(reinterpret_cast<const char*>(octets.data()), octets.size());
        ESSAYER(par_talk(partager_fichier_talk(identifiants, dossier, token, nom_sur_envoi, contenu, vocal)));
        return repondre_nul();
    });
}

/// The picked file's canonical path, when the user picked it in the dialog.
std::optional<fs::path> fichier_choisi(const Application& app, const fs::path& source) {
    auto choisis = const_cast<Application&>(app).etats().trouver<FichiersChoisis>();
    if (!choisis) return std::nullopt;
    std::error_code erreur;
    fs::path canonique = fs::canonical(source, erreur);
    if (erreur) return std::nullopt;
    if (!choisis->chemins.avec([&](const auto& chemins) { return chemins.contains(canonique); })) return std::nullopt;
    return canonique;
}

/// The place beneath the drops folder ("<uuid>/<name>") of a file that
/// `fichier_depose` stored, when `source` names one directly in a drop's own
/// folder; none for any other path (one with "." or ".." pieces included).
std::optional<fs::path> place_deposee(const Application& app, const fs::path& source) {
    const auto& donnees = app.dossiers().donnees;
    if (!donnees || !source.is_absolute()) return std::nullopt;
    for (const fs::path& piece : source)
        if (piece == "." || piece == "..") return std::nullopt;
    const fs::path deposes = (*donnees / "deposes").lexically_normal();
    const fs::path relatif = source.lexically_relative(deposes);
    const std::vector<fs::path> pieces(relatif.begin(), relatif.end());
    if (pieces.size() != 2 || !commun::est_uuid_canonique(pieces[0].string()) || pieces[1].empty())
        return std::nullopt;
    return relatif;
}

/// A dropped file's bytes, read beneath the drops folder held open: a link
/// leading out of it is refused, the last name must be a regular file itself
/// (not a link), within the size bound.
std::expected<std::string, commun::ErreurFichier> lire_fichier_depose(const Application& app,
                                                                      const fs::path& relatif) {
    auto racine = ESSAYER(commun::ouvrir_racine(*app.dossiers().donnees / "deposes"));
    auto [octets, meta] = ESSAYER(commun::lire_sans_lien(racine, relatif, taille_max_fichier_talk));
    (void)meta;
    return std::move(octets);
}

Issue commande_talk_envoyer_fichier(Contexte& ctx) {
    return cadre::talk([&]() -> Issue {
        auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
        auto talk = ESSAYER(injecter<EtatTalk>(ctx, "talk"));
        auto token = ESSAYER(argument<std::string>(ctx, "token"));
        auto source = ESSAYER(argument<std::string>(ctx, "source"));
        auto identifiants = ESSAYER(par_talk(identifiants_talk(*etat)));
        // The last component names the file on the cloud, unchanged.
        const fs::path chemin(source);
        const std::string nom = chemin.filename().string();
        if (nom.empty() || nom == "." || nom == ".." || !commun::est_utf8_valide(nom))
            return cadre::rejet("autre", "Nom de fichier illisible.");
        // NB: a path the page names is read only when the user picked that file
        // in the dialog, or dropped it on the window (stored by `fichier_depose`
        // directly in one drop's folder), and only as a regular file of bounded
        // size (a FIFO or a device is refused without blocking): nothing else leaves.
        std::expected<std::string, commun::ErreurFichier> octets;
        if (auto choisi = fichier_choisi(ctx.app, chemin))
            octets = commun::lire_fichier_ordinaire(*choisi, taille_max_fichier_talk);
        else if (auto depose = place_deposee(ctx.app, chemin))
            octets = lire_fichier_depose(ctx.app, *depose);
        else
            return cadre::rejet("autre", texte_non_choisi);
        if (!octets) return cadre::rejet("autre", commun::afficher(octets.error()));
        const std::string dossier = dossier_pieces_talk(*etat, *talk);
        ESSAYER(par_talk(partager_fichier_talk(identifiants, dossier, token, nom, *octets, false)));
        return repondre_nul();
    });
}

Issue commande_talk_partager_rulva(Contexte& ctx) {
    return cadre::talk([&]() -> Issue {
        auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
        auto token = ESSAYER(argument<std::string>(ctx, "token"));
        auto chemin = ESSAYER(argument<std::string>(ctx, "chemin"));
        auto identifiants = ESSAYER(par_talk(identifiants_talk(*etat)));
        ESSAYER(par_talk(cadre::requete(identifiants, [&](const rulva::ClientTalk& c) {
            return rulva::partager_dans_salle(c, token, chemin, reference_partage(), std::nullopt);
        })));
        return repondre_nul();
    });
}

// ---- previews, opening a cached file, the call link ---------------------------------

/// `talk_apercu`'s work: the cached preview, else fetched at 480 and cached;
/// none when the cloud has no preview (nothing written).
std::expected<std::optional<fs::path>, ErreurTalk> apercu_talk(EtatTalk& talk, std::uint64_t generation,
                                                               const rulva::Identifiants& identifiants,
                                                               std::string_view file_id, const fs::path& cache) {
    const fs::path relatif = fs::path("apercus") / nom_distinct_talk(file_id, ".img");
    if (dans_le_cache(cache, relatif)) return cache / relatif;
    auto image = ESSAYER(cadre::requete(
        identifiants, [&](const rulva::ClientTalk& c) { return rulva::lire_apercu(c, file_id, cote_apercu); }));
    if (!image) return std::optional<fs::path>();
    return ESSAYER(ecrire_dans_cache(talk, generation, cache, relatif, *image));
}

Issue commande_talk_apercu(Contexte& ctx) {
    return cadre::talk([&]() -> Issue {
        auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
        auto file_id = ESSAYER(argument<std::string>(ctx, "fileId"));
        auto talk = etat_talk(ctx.app);
        const std::uint64_t generation = generation_talk(*talk);
        auto identifiants = ESSAYER(par_talk(identifiants_talk(*etat)));
        auto cache = ESSAYER(par_talk(cache_talk(ctx.app)));
        auto apercu = ESSAYER(par_talk(apercu_talk(*talk, generation, identifiants, file_id, cache)));
        if (!apercu) return repondre_nul();
        return repondre_chemin(*apercu);
    });
}

/// True when `chemin` lies strictly beneath `dossier`, whole component by component.
bool sous_dossier(const fs::path& dossier, const fs::path& chemin) {
    auto d = dossier.begin();
    auto c = chemin.begin();
    for (; d != dossier.end(); ++d, ++c) {
        if (d->empty() && std::next(d) == dossier.end()) break;  // a trailing "/"
        if (c == chemin.end() || *d != *c) return false;
    }
    return c != chemin.end();
}

Issue commande_talk_ouvrir_fichier(Contexte& ctx) {
    auto chemin = ESSAYER(argument<std::string>(ctx, "chemin"));
    // 1. The cache folder, canonical.
    auto cache = dossier_cache_talk(ctx.app);
    if (!cache) return cadre::rejet("autre", texte_cache_introuvable);
    std::error_code erreur;
    const fs::path cache_canonique = fs::canonical(*cache, erreur);
    if (erreur) return cadre::rejet("autre", texte_cache_introuvable);
    // 2. The path, canonical (links resolved: one leading out lands outside).
    const fs::path canonique = fs::canonical(fs::path(chemin), erreur);
    if (erreur || chemin.empty()) return cadre::rejet("autre", texte_introuvable);
    // 3.–4. A regular file inside the cache opens; nothing else.
    if (!sous_dossier(cache_canonique, canonique) || !fs::is_regular_file(canonique, erreur))
        return cadre::rejet("autre", texte_etranger_talk);
    if (auto ouvert = ouvrir_chemin(ctx.app, canonique); !ouvert) return cadre::rejet("autre", ouvert.error());
    return repondre_nul();
}

Issue commande_talk_appel(Contexte& ctx) {
    auto token = ESSAYER(argument<std::string>(ctx, "token"));
    // Only ASCII letters and digits reach the address: nothing the page sends
    // can add a query member or leave the page.
    std::string filtre;
    for (char c : token)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) filtre += c;
    std::string_view base = FOLIENS_BUREAU_WEB;
    while (base.ends_with('/')) base.remove_suffix(1);
    const std::string adresse = std::string(base) + "/messages/?ouvrir=" + filtre + "&appel=1";
    if (auto ouvert = ctx.app.ouvreur().ouvrir_url(adresse); !ouvert) return cadre::rejet("autre", ouvert.error());
    return repondre_nul();
}

}  // namespace

std::string nom_local_talk(std::string_view nom) {
    const std::string sur = nom_sur(nom);
    // A name too long keeps its extension (when it is a short one); the stem is cut.
    std::string_view extension;
    if (sur.size() > octets_nom_max) {
        const auto point = sur.rfind('.');
        if (point != std::string::npos && point != 0 && sur.size() - point <= octets_nom_max / 2)
            extension = std::string_view(sur).substr(point);
    }
    return nom_fichier_talk(std::string_view(sur).substr(0, sur.size() - extension.size()), extension);
}

std::expected<std::string, ErreurTalk> deposer_piece_talk(const rulva::ClientWebdav& client, std::string_view dossier,
                                                          std::string_view nom, std::string_view octets) {
    // 1. The folder without its outer "/" (the service names it: it must stay
    // beneath the user's files); 3. made (an existing one is fine).
    const std::string_view nu = sans_barres(dossier);
    ESSAYER(sous_les_fichiers(nu));
    if (!nu.empty()) ESSAYER(cadre::par_rulva(rulva::creer_dossier_distant(client, nu)));
    // 4. The names taken, case ignored.
    auto liste = ESSAYER(cadre::par_rulva(rulva::lister(client, nu)));
    format::NomsPris pris;
    if (liste) {
        for (const auto& entree : liste->entrees) {
            if (entree.chemin.empty()) continue;
            std::string_view dernier = sans_barres(entree.chemin);
            if (auto barre = dernier.rfind('/'); barre != std::string_view::npos) dernier.remove_prefix(barre + 1);
            if (!dernier.empty()) pris.insert(format::cle_sans_casse(dernier));
        }
    }
    // 5.–7. The first free name, written create-only.
    const std::string libre = format::nom_libre(nom, pris);
    std::string chemin = nu.empty() ? libre : std::string(nu) + "/" + libre;
    ESSAYER(cadre::par_rulva(rulva::envoyer(client, chemin, octets, std::nullopt)));
    return chemin;
}

void retenir_fichiers_choisis(Application& app, const std::vector<std::string>& chemins) {
    auto choisis = app.etats().trouver<FichiersChoisis>();
    if (!choisis) {
        (void)app.etats().gerer(std::make_shared<FichiersChoisis>());
        choisis = app.etats().trouver<FichiersChoisis>();
    }
    for (const std::string& chemin : chemins) {
        std::error_code erreur;
        fs::path canonique = fs::canonical(fs::path(chemin), erreur);
        if (erreur) continue;
        choisis->chemins.avec([&](auto& ensemble) { ensemble.insert(std::move(canonique)); });
    }
}

void enregistrer_commandes_talk_fichiers(Table& table) {
    table.ajouter("talk_fichier", Mode::Bloquant, &commande_talk_fichier);
    table.ajouter("talk_envoyer_octets", Mode::Bloquant, &commande_talk_envoyer_octets);
    table.ajouter("talk_envoyer_fichier", Mode::Bloquant, &commande_talk_envoyer_fichier);
    table.ajouter("talk_partager_rulva", Mode::Bloquant, &commande_talk_partager_rulva);
    table.ajouter("talk_appel", Mode::Tache, &commande_talk_appel);
    table.ajouter("talk_ouvrir_fichier", Mode::Tache, &commande_talk_ouvrir_fichier);
    table.ajouter("talk_apercu", Mode::Bloquant, &commande_talk_apercu);
}

}  // namespace foliens::app
