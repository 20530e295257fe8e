// Documents opened on this computer: their list (`Ouverts`, kept in
// "documents_ouverts.json" with the account of each in a side file), the
// copies under <data>/documents, `documents_ouvrir`, `documents_ouverts` and
// the clean-up at sign-out.

#include <foliens/app/documents.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include <foliens/app/commandes.hpp>
#include <foliens/app/familles.hpp>
#include <foliens/app/ouvrir.hpp>
#include <foliens/app/rulva.hpp>
#include <foliens/commun/confine.hpp>
#include <foliens/commun/essayer.hpp>
#include <foliens/commun/fichiers.hpp>
#include <foliens/commun/hachage.hpp>
#include <foliens/commun/ids.hpp>
#include <foliens/commun/json.hpp>
#include <foliens/commun/texte.hpp>

namespace foliens::app {

namespace {

constexpr std::string_view nom_liste = "documents_ouverts.json";
constexpr std::string_view nom_comptes = "documents_ouverts.comptes.json";
// A list of a few thousand documents is well below this.
constexpr std::uint64_t taille_max_liste = 16u << 20;

std::string sans_barre_finale(std::string texte) {
    while (!texte.empty() && texte.back() == '/') texte.pop_back();
    return texte;
}

std::expected<std::uint64_t, std::string> entier(const nlohmann::json& valeur, std::string_view cle) {
    if (!valeur.is_number_unsigned()) return std::unexpected("`" + std::string(cle) + "` n'est pas un entier positif");
    return valeur.get<std::uint64_t>();
}

std::expected<std::string, std::string> texte(const nlohmann::json& valeur, std::string_view cle) {
    if (!valeur.is_string()) return std::unexpected("`" + std::string(cle) + "` n'est pas un texte");
    return valeur.get<std::string>();
}

std::expected<Ouvert, std::string> lire_ouvert(const nlohmann::json& valeur) {
    Ouvert o;
    if (valeur.is_array()) {
        if (valeur.size() < 4 || valeur.size() > 5) return std::unexpected(std::string("tableau de 4 ou 5 valeurs attendu"));
        o.chemin = ESSAYER(texte(valeur[0], "chemin"));
        o.local = ESSAYER(texte(valeur[1], "local"));
        o.etag = ESSAYER(texte(valeur[2], "etag"));
        o.envoye_ms = ESSAYER(entier(valeur[3], "envoye_ms"));
        if (valeur.size() == 5) o.envoye_le_ms = ESSAYER(entier(valeur[4], "envoye_le_ms"));
        return o;
    }
    if (!valeur.is_object()) return std::unexpected(std::string("objet attendu"));
    for (const char* cle : {"chemin", "local", "etag", "envoye_ms"})
        if (!valeur.contains(cle)) return std::unexpected("`" + std::string(cle) + "` manque");
    o.chemin = ESSAYER(texte(valeur["chemin"], "chemin"));
    o.local = ESSAYER(texte(valeur["local"], "local"));
    o.etag = ESSAYER(texte(valeur["etag"], "etag"));
    o.envoye_ms = ESSAYER(entier(valeur["envoye_ms"], "envoye_ms"));
    if (valeur.contains("envoye_le_ms")) o.envoye_le_ms = ESSAYER(entier(valeur["envoye_le_ms"], "envoye_le_ms"));
    return o;
}

std::map<std::string, CompteDocument> lire_comptes(const std::filesystem::path& chemin) {
    std::map<std::string, CompteDocument> comptes;
    auto octets = commun::lire_fichier_ordinaire(chemin, taille_max_liste);
    if (!octets) return comptes;
    auto valeur = commun::lire_valeur_json(*octets);
    if (!valeur || !valeur->is_object()) return comptes;
    for (const auto& [cle, compte] : valeur->items()) {
        if (!compte.is_array() || compte.size() != 2 || !compte[0].is_string() || !compte[1].is_string()) continue;
        comptes[cle] = CompteDocument{compte[0].get<std::string>(), compte[1].get<std::string>()};
    }
    return comptes;
}

}  // namespace

CompteDocument compte_document(const rulva::Identifiants& identifiants) {
    return {sans_barre_finale(identifiants.serveur), identifiants.uid};
}

std::expected<std::string, std::string> ecrire_liste_ouverts(const std::vector<Ouvert>& liste) {
    auto tableau = nlohmann::ordered_json::array();
    for (const auto& o : liste) {
        const std::string local = o.local.string();
        if (!commun::est_utf8_valide(local)) return std::unexpected(std::string("path contains invalid UTF-8 characters"));
        if (!commun::est_utf8_valide(o.chemin) || !commun::est_utf8_valide(o.etag))
            return std::unexpected(std::string("texte UTF-8 invalide"));
        nlohmann::ordered_json e;
        e["chemin"] = o.chemin;
        e["local"] = local;
        e["etag"] = o.etag;
        e["envoye_ms"] = o.envoye_ms;
        e["envoye_le_ms"] = o.envoye_le_ms;
        tableau.push_back(std::move(e));
    }
    return tableau.dump();
}

std::expected<std::vector<Ouvert>, std::string> lire_liste_ouverts(std::string_view octets) {
    auto valeur = commun::lire_valeur_json(octets);
    if (!valeur) return std::unexpected(std::string("JSON illisible"));
    if (!valeur->is_array()) return std::unexpected(std::string("tableau attendu"));
    std::vector<Ouvert> liste;
    for (const auto& element : *valeur) liste.push_back(ESSAYER(lire_ouvert(element)));
    return liste;
}

std::expected<std::filesystem::path, std::string> chemin_documents_ouverts(const Application& app) {
    const auto donnees = ESSAYER(app.dossiers().donnees);
    return donnees / nom_liste;
}

std::expected<std::filesystem::path, std::string> dossier_documents(const Application& app) {
    const auto donnees = ESSAYER(app.dossiers().donnees);
    return donnees / "documents";
}

std::string cle_dossier_document(std::string_view chemin) { return commun::hachage_texte(chemin); }

std::uint64_t date_modification_ms(const std::filesystem::path& chemin) {
    struct stat etat {};
    if (::stat(chemin.c_str(), &etat) != 0) return 0;
    if (etat.st_mtim.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(etat.st_mtim.tv_sec) * 1000u +
           static_cast<std::uint64_t>(etat.st_mtim.tv_nsec) / 1'000'000u;
}

bool modifie_depuis_envoi(const Ouvert& ouvert) {
    struct stat etat {};
    if (::stat(ouvert.local.c_str(), &etat) != 0) return false;
    return date_modification_ms(ouvert.local) > ouvert.envoye_ms;
}

void enregistrer_ouverts(Ouverts& ouverts, const Application& app) {
    auto chemin = chemin_documents_ouverts(app);
    if (!chemin) return;
    std::lock_guard verrou(ouverts.mutex);
    (void)commun::creer_dossiers(chemin->parent_path());
    auto liste = ecrire_liste_ouverts(ouverts.liste);
    if (!liste) return;
    // The accounts of the listed documents only.
    nlohmann::ordered_json comptes = nlohmann::ordered_json::object();
    for (const auto& o : ouverts.liste) {
        auto compte = ouverts.comptes.find(o.chemin);
        if (compte != ouverts.comptes.end() && commun::est_utf8_valide(o.chemin))
            comptes[o.chemin] = nlohmann::ordered_json::array({compte->second.serveur, compte->second.uid});
    }
    // NB: written whole through a temporary sibling, so a crash never leaves a
    // torn list (the bytes are the documented format).
    (void)commun::ecrire_atomiquement(chemin->parent_path() / nom_comptes, comptes.dump());
    (void)commun::ecrire_atomiquement(*chemin, *liste);
}

std::shared_ptr<Ouverts> charger_ouverts(Application& app) {
    auto ouverts = std::make_shared<Ouverts>();
    auto chemin = chemin_documents_ouverts(app);
    if (!chemin) return ouverts;
    auto octets = commun::lire_fichier_ordinaire(*chemin, taille_max_liste);
    if (!octets && octets.error().introuvable()) return ouverts;
    std::expected<std::vector<Ouvert>, std::string> liste =
        octets ? lire_liste_ouverts(*octets) : std::unexpected(commun::afficher(octets.error()));
    if (!liste) {
        // NB: an unreadable list is kept aside (never overwritten by the next
        // save) and the sign-out keeps every copy, whose records are unknown.
        (void)commun::mettre_a_l_ecart(*chemin, "documents_ouverts");
        ouverts->illisible = true;
        return ouverts;
    }
    ouverts->liste = std::move(*liste);
    ouverts->comptes = lire_comptes(chemin->parent_path() / nom_comptes);
    return ouverts;
}

std::vector<EtatOuvert> etats_documents_ouverts(Ouverts& ouverts) {
    std::lock_guard verrou(ouverts.mutex);
    std::vector<EtatOuvert> etats;
    for (const auto& o : ouverts.liste) {
        std::string etat = modifie_depuis_envoi(o) ? "a_envoyer" : o.envoye_le_ms == 0 ? "ouvert" : "envoye";
        etats.push_back(EtatOuvert{o.chemin, std::move(etat), o.envoye_le_ms});
    }
    return etats;
}

std::size_t oublier_documents_ouverts(Application& app) {
    auto ouverts = app.etats().trouver<Ouverts>();
    if (!ouverts) return 0;
    // 1.
    auto documents = dossier_documents(app);
    if (!documents) return 0;
    std::size_t gardes = 0;
    {
        // 2–3.
        std::lock_guard verrou(ouverts->mutex);
        std::vector<Ouvert> garder;
        for (auto& o : ouverts->liste)
            if (modifie_depuis_envoi(o)) garder.push_back(std::move(o));
        gardes = garder.size();
        // 4–5. Nothing is deleted when the list on disk could not be read at
        // start-up: the copies of its records may hold unsent edits. NB: nor
        // through a link standing for the folder (it leads to other files).
        if (!ouverts->illisible && commun::dossier_sans_lien(*documents)) {
            std::set<std::filesystem::path> dossiers, fichiers;
            for (const auto& o : garder) {
                dossiers.insert(o.local.parent_path().lexically_normal());
                fichiers.insert(o.local.lexically_normal());
            }
            std::error_code erreur;
            for (const auto& entree : std::filesystem::directory_iterator(*documents, erreur)) {
                const auto chemin = entree.path().lexically_normal();
                std::error_code e;
                if (!dossiers.contains(chemin)) {
                    // A link is removed itself, never followed.
                    std::filesystem::remove_all(chemin, e);
                    continue;
                }
                if (!commun::dossier_sans_lien(chemin)) continue;
                for (const auto& dedans : std::filesystem::directory_iterator(chemin, e)) {
                    if (fichiers.contains(dedans.path().lexically_normal())) continue;
                    std::error_code ignore;
                    std::filesystem::remove_all(dedans.path(), ignore);
                }
            }
        }
        // 6.
        ouverts->liste = std::move(garder);
    }
    enregistrer_ouverts(*ouverts, app);
    return gardes;
}

namespace {

// Downloads into a temporary sibling of the copy; the caller decides whether it replaces the copy.
struct Telechargement {
    std::filesystem::path temporaire;
    std::string etag;
};

std::expected<Telechargement, std::string> telecharger_copie_locale(rulva::Identifiants identifiants,
                                                                    const std::string& chemin,
                                                                    const std::filesystem::path& local) {
    // 1–2.
    auto client = rulva::client_webdav(std::move(identifiants), "");
    if (!client) return std::unexpected(rulva::afficher(client.error()));
    // NB: the file is described before its download. lighttpd sends no tag
    // with a download: the first save would be refused and stored beside as
    // a false conflict. nginx lists no tags and checks none on a PUT: under
    // the download's tag, the first save would overwrite a version saved
    // elsewhere. The listed tag then stands for it, or the listing's own
    // token, which the sender checks itself. Read before the bytes, a change
    // in between makes a conflict, never a lost version.
    std::string liste;
    if (auto vu = rulva::decrire(*client, chemin); vu && *vu && !(*vu)->dossier) liste = std::move((*vu)->etag);
    auto telecharge = rulva::telecharger(*client, chemin);
    if (!telecharge) return std::unexpected(message_documents(telecharge.error()));
    if (!liste.empty() && (telecharge->second.empty() || rulva::est_jeton_liste(liste)))
        telecharge->second = std::move(liste);
    // 3. The document's own folder.
    if (auto cree = commun::creer_dossiers(local.parent_path()); !cree)
        return std::unexpected(commun::afficher(cree.error()));
    // 4. Written whole beside the copy; the copy itself is replaced later.
    auto temporaire = local.parent_path() / (".telechargement-" + commun::nouvel_uuid() + ".tmp");
    if (auto ecrit = commun::ecrire_atomiquement(temporaire, telecharge->first); !ecrit)
        return std::unexpected(commun::afficher(ecrit.error()));
    return Telechargement{std::move(temporaire), std::move(telecharge->second)};
}

std::optional<Ouvert> trouver(Ouverts& ouverts, std::string_view chemin) {
    std::lock_guard verrou(ouverts.mutex);
    for (const auto& o : ouverts.liste)
        if (o.chemin == chemin) return o;
    return std::nullopt;
}

// Through the program's open list: a copy whose kind is not a document (a
// script, a program) is shown in its folder, never handed to a handler.
Issue ouvrir_copie(Contexte& ctx, const std::filesystem::path& local) {
    auto ouvert = ouvrir_chemin(ctx.app, local);
    if (!ouvert) return std::unexpected(rejet_texte(ouvert.error()));
    return repondre_nul();
}

Issue documents_ouvrir(Contexte& ctx) {
    auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
    auto ouverts = ESSAYER(injecter<Ouverts>(ctx, "ouverts"));
    auto chemin = ESSAYER(argument<std::string>(ctx, "chemin"));
    // 1–2. A copy with unsent changes opens as it is, without the cloud.
    auto existant = trouver(*ouverts, chemin);
    if (existant && modifie_depuis_envoi(*existant)) return ouvrir_copie(ctx, existant->local);
    // 3.
    auto identifiants = identifiants_rulva(*etat);
    if (!identifiants) return std::unexpected(rejet_texte(TEXTE_SANS_DOCUMENTS));
    if (!chemin_distant_valide(chemin)) return std::unexpected(rejet_texte(TEXTE_NOM_INVALIDE));
    const CompteDocument compte = compte_document(*identifiants);
    // 4. The copy's place: one folder per document, named by its path's hash.
    auto documents = ESSAYER(par_texte(dossier_documents(ctx.app)));
    const std::filesystem::path local =
        documents / cle_dossier_document(chemin) / std::string(dernier_segment(chemin));
    const std::uint64_t avant = date_modification_ms(local);
    // 5.
    auto job = executer_bloquant(ctx.app, [identifiants = std::move(*identifiants), chemin, local]() mutable {
        return telecharger_copie_locale(std::move(identifiants), chemin, local);
    }, limite_documents);
    if (!job) return std::unexpected(rejet_texte(job.error()));
    if (!*job) return std::unexpected(rejet_texte(job->error()));
    const Telechargement& telechargement = **job;
    // 6. NB: the copy may have been saved during the download: it is kept and
    // opened, the download dropped, so no edit is lost.
    bool garde = false;
    {
        std::lock_guard verrou(ouverts->mutex);
        auto record = std::find_if(ouverts->liste.begin(), ouverts->liste.end(),
                                   [&](const Ouvert& o) { return o.chemin == chemin; });
        garde = (record != ouverts->liste.end() && modifie_depuis_envoi(*record)) ||
                date_modification_ms(local) != avant;
        if (!garde) {
            std::error_code erreur;
            std::filesystem::rename(telechargement.temporaire, local, erreur);
            if (erreur) {
                std::error_code ignore;
                std::filesystem::remove(telechargement.temporaire, ignore);
                return std::unexpected(rejet_texte(commun::texte_errno(erreur.value())));
            }
            std::erase_if(ouverts->liste, [&](const Ouvert& o) { return o.chemin == chemin; });
            ouverts->liste.push_back(Ouvert{chemin, local, telechargement.etag, date_modification_ms(local), 0});
            ouverts->comptes[chemin] = compte;
        }
    }
    if (garde) {
        std::error_code ignore;
        std::filesystem::remove(telechargement.temporaire, ignore);
        return ouvrir_copie(ctx, local);
    }
    // 7–8.
    enregistrer_ouverts(*ouverts, ctx.app);
    return ouvrir_copie(ctx, local);
}

Issue documents_ouverts(Contexte& ctx) {
    auto ouverts = ESSAYER(injecter<Ouverts>(ctx, "ouverts"));
    return repondre(en_json(etats_documents_ouverts(*ouverts)));
}

}  // namespace

void enregistrer_commandes_documents_ouverts(Table& table) {
    table.ajouter("documents_ouvrir", Mode::Tache, &documents_ouvrir);
    table.ajouter("documents_ouverts", Mode::Synchrone, &documents_ouverts);
}

}  // namespace foliens::app
