#include <foliens/journal/envois.hpp>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <unordered_map>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>

#include <foliens/commun/confine.hpp>
#include <foliens/commun/essayer.hpp>
#include <foliens/commun/fichiers.hpp>
#include <foliens/commun/json.hpp>
#include <foliens/commun/json_entrees.hpp>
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
// The replay's outcomes, appended beside the box until it is next written.
constexpr std::string_view nom_suite = "envois.issues";
constexpr std::uint64_t octets_max_fichier_boite = 2ull * octets_max_boite;
constexpr std::uint64_t octets_max_usager = 4096;
// A box this large leaves its freed memory to the system after each operation.
constexpr std::size_t octets_rendus = 1u << 20;

void emettre(const ContexteBoite& contexte, std::string_view nom, std::string json) {
    if (contexte.emettre)
        contexte.emettre(nom, std::move(json));
}

void annoncer(const ContexteBoite& contexte, const std::vector<Envoi>& ecrits) {
    emettre(contexte, "envois", json_envois(envois_du_compte(ecrits, lire_fichier_usager(contexte))));
}

void rendre_memoire(std::size_t octets) {
    if (octets >= octets_rendus)
        (void)::malloc_trim(0);
}

// "envois.issues": one line per outcome of the replay, appended (not
// flushed: a kill leaves what was written; a line lost with the system is an
// entry sent again by its key), ["R", id] for an entry accepted and ["E", id,
// refusal] for one refused. The box reads with its lines applied; the next
// whole write of the box takes them in and removes the file, so that a
// replay of N entries writes the box once, not N times. A line cut by a kill
// does not parse and is left out; a line of an entry the box no longer holds
// changes nothing, so the lines left by a kill between the box's write and
// the file's removal change nothing either.
void appliquer_issues(std::string_view issues, std::vector<Envoi>& envois) {
    std::unordered_map<std::string_view, std::size_t> par_id;
    for (std::size_t i = 0; i < envois.size(); ++i) par_id.try_emplace(envois[i].id, i);
    std::vector<char> acceptes(envois.size(), 0);
    bool retraits = false;
    for (std::size_t debut = 0; debut < issues.size();) {
        const std::size_t fin = issues.find('\n', debut);
        if (fin == std::string_view::npos) break;  // a line cut by a kill
        auto ligne = nlohmann::json::parse(issues.substr(debut, fin - debut), nullptr, false);
        debut = fin + 1;
        if (!ligne.is_array() || ligne.size() < 2 || !ligne[0].is_string() || !ligne[1].is_string()) continue;
        auto trouve = par_id.find(ligne[1].get_ref<const std::string&>());
        if (trouve == par_id.end()) continue;
        if (ligne[0] == "R") {
            acceptes[trouve->second] = 1;
            retraits = true;
        } else if (ligne[0] == "E" && ligne.size() == 3 && ligne[2].is_string()) {
            envois[trouve->second].erreur = ligne[2].get<std::string>();
        }
    }
    if (!retraits) return;
    std::size_t garde = 0;
    for (std::size_t i = 0; i < envois.size(); ++i)
        if (!acceptes[i]) {
            if (garde != i) envois[garde] = std::move(envois[i]);
            ++garde;
        }
    envois.resize(garde);
}

// The box lock: this process's mutex, then an advisory lock on
// "envois.json.verrou" beside the box, held from the read to the write.
// Another instance of the program on the same data folder would otherwise
// read the box between this one's read and write, and its write would drop
// the entries kept meanwhile. No data folder: the mutex alone. A lock file
// that cannot be taken leaves the mutex held and says why: a change is then
// refused, a read goes on.
struct VerrouBoite {
    std::unique_lock<std::mutex> processus;
    std::optional<commun::VerrouFichier> fichier;
    std::optional<ErreurBoite> erreur;
};

VerrouBoite verrouiller_boite(const ContexteBoite& contexte) {
    VerrouBoite verrou;
    if (contexte.boite)
        verrou.processus = std::unique_lock(*contexte.boite);
    if (!contexte.dossier)
        return verrou;
    if (auto fichier = commun::verrouiller_a_cote(*contexte.dossier / nom_boite, contexte.systeme))
        verrou.fichier.emplace(std::move(*fichier));
    else
        verrou.erreur = ErreurBoite{commun::afficher(fichier.error())};
    return verrou;
}

// The box as it was read: its entries, the size of its file, and whether a
// damaged file was copied aside, so that the entries that read replace it.
struct BoiteLue {
    std::vector<Envoi> envois;
    std::size_t octets = 0;
    bool a_reecrire = false;
};

// The box as a change must see it: the list, or a refusal when the file holds
// entries that could not be read nor set aside (a change would replace them).
// Called under the box lock.
std::expected<BoiteLue, ErreurBoite> lire_pour_changer(const ContexteBoite& contexte) {
    auto chemin = chemin_envois(contexte);
    if (!chemin)
        return BoiteLue{};
    auto racine = commun::ouvrir_racine(*contexte.dossier, contexte.systeme);
    if (!racine) {
        if (racine.error().introuvable())
            return BoiteLue{};
        return std::unexpected(ErreurBoite{commun::afficher(racine.error())});
    }
    BoiteLue boite;
    std::expected<std::string, commun::ErreurFichier> ecart;
    auto lu = commun::lire_sans_lien(*racine, std::string(nom_boite), octets_max_fichier_boite);
    if (lu) {
        boite.octets = lu->first.size();
        auto entrees = commun::lire_entrees_json<Envoi>(lu->first);
        boite.envois = std::move(entrees.lues);
        if (auto issues = commun::lire_sans_lien(*racine, std::string(nom_suite), octets_max_fichier_boite))
            appliquer_issues(issues->first, boite.envois);
        if (!entrees.abimees)
            return boite;
        // The damaged file is kept whole beside the box; the entries that read
        // stay pending and replace it at the next write.
        ecart = commun::mettre_a_l_ecart(*racine, nom_boite, "envois", lu->first);
        boite.a_reecrire = true;
    } else {
        if (lu.error().introuvable())
            return BoiteLue{};
        // A link, a FIFO, a folder, a device, a file above its bound or one that
        // cannot be read: renamed aside unread, so that no change replaces it.
        ecart = commun::mettre_a_l_ecart(*racine, nom_boite, "envois");
        if (!ecart && ecart.error().introuvable())
            return BoiteLue{};  // gone meanwhile: nothing left to keep
    }
    if (!ecart)
        return std::unexpected(ErreurBoite{"liste des envois en attente illisible et impossible à mettre de côté : " +
                                           commun::texte_errno(ecart.error().numero)});
    emettre(contexte, "envois-illisibles", [&] {
        std::string texte;
        commun::ecrire_texte_json(texte, avis_envois_illisibles(*contexte.dossier / *ecart));
        return texte;
    }());
    return boite;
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

// The shared sequence of the changes: lock, read, change, write, announce;
// then the memory of a large box given back.
template <class Changement>
std::expected<void, ErreurBoite> changer(const ContexteBoite& contexte, Changement changement) {
    std::size_t octets = 0;
    auto resultat = [&]() -> std::expected<void, ErreurBoite> {
        auto verrou = verrouiller_boite(contexte);
        if (verrou.erreur)
            return std::unexpected(std::move(*verrou.erreur));
        auto boite = ESSAYER(lire_pour_changer(contexte));
        octets = boite.octets;
        ESSAYER(changement(boite));
        ESSAYER(ecrire_envois(contexte, boite.envois));
        annoncer(contexte, boite.envois);
        return {};
    }();
    rendre_memoire(octets);
    return resultat;
}

}  // namespace

std::string avis_envois_illisibles(const std::filesystem::path& mis_de_cote) {
    return std::string(debut_avis_envois_illisibles) + mis_de_cote.string();
}

std::string json_envois(const std::vector<Envoi>& envois) { return commun::ecrire_json(envois); }

std::optional<std::string> lire_fichier_usager(const ContexteBoite& contexte) {
    if (!contexte.dossier)
        return std::nullopt;
    // Beneath the data folder, no link followed, never blocking on a FIFO.
    auto racine = commun::ouvrir_racine(*contexte.dossier, contexte.systeme);
    if (!racine)
        return std::nullopt;
    auto lu = commun::lire_sans_lien(*racine, "usager", octets_max_usager);
    if (!lu || !commun::est_utf8_valide(lu->first))
        return std::nullopt;
    auto rogne = commun::rogner(lu->first);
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
    auto boite = lire_pour_changer(contexte);
    if (!boite)
        return {};
    if (boite->a_reecrire)
        (void)ecrire_envois(contexte, boite->envois);
    return std::move(boite->envois);
}

std::expected<void, ErreurBoite> ecrire_envois(const ContexteBoite& contexte,
                                               const std::vector<Envoi>& envois) {
    auto chemin = chemin_envois(contexte);
    if (!chemin)
        return std::unexpected(ErreurBoite{"dossier de l'app introuvable"});
    if (auto cree = commun::creer_dossiers(chemin->parent_path(), contexte.systeme); !cree)
        return std::unexpected(ErreurBoite{commun::afficher(cree.error())});
    auto racine = commun::ouvrir_racine(*contexte.dossier, contexte.systeme);
    if (!racine)
        return std::unexpected(ErreurBoite{commun::afficher(racine.error())});
    // State file: 0600, written to a unique temporary sibling, flushed, renamed
    // over the name (a link there is replaced, never followed).
    commun::OptionsEcriture options;
    options.mode = 0600;
    if (auto ecrit = commun::ecrire_atomiquement(*racine, std::string(nom_boite), json_envois(envois), options);
        !ecrit)
        return std::unexpected(ErreurBoite{commun::afficher(ecrit.error())});
    // The outcomes are in the box now.
    (void)commun::supprimer_fichier(*racine, std::string(nom_suite));
    return {};
}

std::expected<void, ErreurBoite> noter_issue_envoi(const ContexteBoite& contexte, std::string_view id,
                                                   std::optional<std::string> refus) {
    nlohmann::json ligne = refus ? nlohmann::json::array({"E", id, *refus}) : nlohmann::json::array({"R", id});
    std::string texte = commun::ecrire_valeur_json(ligne) + '\n';
    auto verrou = verrouiller_boite(contexte);
    if (verrou.erreur)
        return std::unexpected(std::move(*verrou.erreur));
    if (!contexte.dossier)
        return std::unexpected(ErreurBoite{"dossier de l'app introuvable"});
    auto racine = commun::ouvrir_racine(*contexte.dossier, contexte.systeme);
    if (!racine)
        return std::unexpected(ErreurBoite{commun::afficher(racine.error())});
    // Beside the box, never through a link, a regular file only.
    commun::SystemeFichiers& systeme = racine->systeme();
    const int fd = systeme.ouvrir_a(racine->descripteur(), std::string(nom_suite).c_str(),
                                    O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::unexpected(ErreurBoite{"issue d'envoi non notée : " + commun::texte_errno(errno)});
    int numero = 0;
    struct stat etat{};
    if (::fstat(fd, &etat) != 0 || !S_ISREG(etat.st_mode))
        numero = EINVAL;
    for (std::string_view reste = texte; numero == 0 && !reste.empty();) {
        const ssize_t ecrit = systeme.ecrire(fd, reste.data(), reste.size());
        if (ecrit < 0 && errno == EINTR)
            continue;
        if (ecrit <= 0)
            numero = ecrit < 0 ? errno : EIO;
        else
            reste.remove_prefix(static_cast<std::size_t>(ecrit));
    }
    (void)systeme.fermer(fd);
    if (numero != 0)
        return std::unexpected(ErreurBoite{"issue d'envoi non notée : " + commun::texte_errno(numero)});
    return {};
}

std::expected<void, ErreurBoite> ranger_envois(const ContexteBoite& contexte) {
    return changer(contexte, [](BoiteLue&) -> std::expected<void, ErreurBoite> { return {}; });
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
    if (envoi.chemin.size() > octets_max_chemin_envoi)
        return std::unexpected(ErreurBoite{"chemin trop long pour la liste des envois en attente : au plus " +
                                           std::to_string(octets_max_chemin_envoi) + " octets"});
    const std::size_t taille = commun::ecrire_json(envoi).size();
    if (taille > octets_max_envoi)
        return std::unexpected(ErreurBoite{"envoi trop volumineux pour la liste des envois en attente : au plus " +
                                           std::to_string(octets_max_envoi >> 20) + " Mio"});
    return changer(contexte, [&](BoiteLue& boite) -> std::expected<void, ErreurBoite> {
        if (boite.octets + taille + 1 > octets_max_boite)
            return std::unexpected(ErreurBoite{"liste des envois en attente pleine : au plus " +
                                               std::to_string(octets_max_boite >> 20) +
                                               " Mio ; envoyez ou abandonnez d'abord des envois en attente"});
        boite.envois.push_back(std::move(envoi));
        return {};
    });
}

std::expected<void, ErreurBoite> retirer_envoi(const ContexteBoite& contexte, std::string_view id) {
    return changer(contexte, [&](BoiteLue& boite) -> std::expected<void, ErreurBoite> {
        std::erase_if(boite.envois, [&](const Envoi& e) { return e.id == id; });
        return {};
    });
}

std::expected<void, ErreurBoite> noter_refus_envoi(const ContexteBoite& contexte,
                                                   std::string_view id, std::string refus) {
    return changer(contexte, [&](BoiteLue& boite) -> std::expected<void, ErreurBoite> {
        for (auto& envoi : boite.envois)
            if (envoi.id == id) {
                envoi.erreur = std::move(refus);
                break;
            }
        return {};
    });
}

void abandonner_envois_du_compte(const ContexteBoite& contexte) {
    auto compte = lire_fichier_usager(contexte);
    (void)changer(contexte, [&](BoiteLue& boite) -> std::expected<void, ErreurBoite> {
        if (compte)
            std::erase_if(boite.envois, [&](const Envoi& e) { return !e.compte || *e.compte == *compte; });
        return {};
    });
}

std::vector<Envoi> lister_envois(const ContexteBoite& contexte) {
    auto compte = lire_fichier_usager(contexte);
    std::size_t octets = 0;
    auto vue = [&]() -> std::vector<Envoi> {
        const auto verrou = verrouiller_boite(contexte);
        auto boite = lire_pour_changer(contexte);
        if (!boite)
            return {};
        octets = boite->octets;
        bool adoptes = false;
        if (compte)
            for (auto& envoi : boite->envois)
                if (!envoi.compte) {
                    envoi.compte = compte;
                    adoptes = true;
                }
        // Ownerless entries given to the account, or the entries that read of
        // a damaged file: written back, and announced.
        if ((adoptes || boite->a_reecrire) && ecrire_envois(contexte, boite->envois))
            annoncer(contexte, boite->envois);
        return envois_du_compte(boite->envois, compte);
    }();
    rendre_memoire(octets);
    return vue;
}

void effacer_envois(const ContexteBoite& contexte) {
    const auto verrou = verrouiller_boite(contexte);
    if (auto chemin = chemin_envois(contexte)) {
        (void)::remove(chemin->c_str());
        (void)::remove((chemin->parent_path() / nom_suite).c_str());
    }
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

std::optional<std::string> refus_de_forme(const Envoi& envoi) {
    if (envoi.chemin.size() > octets_max_chemin_envoi)
        return "chemin trop long : au plus " + std::to_string(octets_max_chemin_envoi) + " octets";
    if (commun::ecrire_json(envoi).size() > octets_max_envoi)
        return "envoi trop volumineux : au plus " + std::to_string(octets_max_envoi >> 20) + " Mio";
    return std::nullopt;
}

}  // namespace foliens::journal
