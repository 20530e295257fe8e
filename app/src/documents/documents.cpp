// The documents view's commands on the cloud: list a folder, upload a local
// file under a free name, rename, delete, create a folder. Each reads the
// credentials, then runs all its requests as one job on the blocking pool.

#include <foliens/app/documents.hpp>

#include <algorithm>

#include <nlohmann/json.hpp>

#include <foliens/app/commandes.hpp>
#include <foliens/app/deposes.hpp>
#include <foliens/app/familles.hpp>
#include <foliens/app/rulva.hpp>
#include <foliens/commun/chemin_relatif.hpp>
#include <foliens/commun/confine.hpp>
#include <foliens/commun/essayer.hpp>
#include <foliens/commun/fichiers.hpp>
#include <foliens/commun/texte.hpp>
#include <foliens/format/fichiers.hpp>
#include <foliens/rulva/garde.hpp>

namespace foliens::app {

using rulva::ErreurRulva;

// ---------------------------------------------------------------------------
// Paths.

bool chemin_distant_valide(std::string_view chemin) {
    if (chemin.empty()) return false;
    std::size_t debut = 0;
    while (true) {
        const auto fin = chemin.find('/', debut);
        const std::string_view segment =
            chemin.substr(debut, fin == std::string_view::npos ? std::string_view::npos : fin - debut);
        if (segment.empty() || segment == "." || segment == ".." ||
            segment.find('\0') != std::string_view::npos)
            return false;
        if (fin == std::string_view::npos) return true;
        debut = fin + 1;
    }
}

bool dossier_distant_valide(std::string_view dossier) { return dossier.empty() || chemin_distant_valide(dossier); }

std::string_view dernier_segment(std::string_view chemin) { return commun::dernier_segment(chemin); }

std::string enfant_de(std::string_view dossier, std::string_view nom) { return commun::joindre_chemin(dossier, nom); }

std::string_view parent_de(std::string_view chemin) { return commun::parent_chemin(chemin); }

// ---------------------------------------------------------------------------
// Operations of the jobs.

std::string message_documents(const ErreurRulva& erreur) {
    using G = ErreurRulva::Genre;
    if (rulva::est_passagere(erreur)) return std::string(TEXTE_HORS_LIGNE);
    if (erreur.genre == G::ModifieAilleurs)
        return "« " + std::string(dernier_segment(erreur.texte)) +
               " » existe déjà à cet endroit ou vient de changer : la liste est relue.";
    return rulva::afficher(erreur);
}

namespace {

// The caseless keys of every child of `dossier` (a missing folder has none).
std::expected<format::NomsPris, std::string> noms_pris(const rulva::ClientWebdav& client, std::string_view dossier) {
    auto liste = rulva::lister(client, dossier);
    if (!liste) return std::unexpected(message_documents(liste.error()));
    format::NomsPris pris;
    if (*liste)
        for (const auto& entree : (*liste)->entrees) pris.insert(format::cle_sans_casse(dernier_segment(entree.chemin)));
    return pris;
}

// A command knows its path only, not whether it names a folder. nginx
// refuses (409, 400) and lighttpd redirects (308) a request on a folder
// addressed without its final "/": a request that fails so on a path the
// server lists as a folder goes once more on the folder's URLs.
rulva::ResultatRulva<void> sur_fichier_ou_dossier(const rulva::ClientWebdav& client, std::string_view chemin,
                                                  const std::function<rulva::ResultatRulva<void>(bool)>& operation) {
    auto fait = operation(false);
    if (fait || fait.error().genre != ErreurRulva::Genre::Http) return fait;
    auto vu = rulva::decrire(client, chemin);
    if (!vu || !*vu || !(*vu)->dossier) return fait;
    return operation(true);
}

// lighttpd answers a folder's MOVE onto a name taken with a 207 whose one
// member is the folder itself, refused (412): nothing moved, both still there.
bool nom_pris(const rulva::ClientWebdav& client, std::string_view chemin, std::string_view cible,
              const ErreurRulva& erreur) {
    if (erreur.genre != ErreurRulva::Genre::Http || erreur.code != 207) return false;
    auto source = rulva::decrire(client, chemin);
    auto destination = rulva::decrire(client, cible);
    return source && *source && destination && *destination;
}

}  // namespace

std::expected<std::string, std::string> nom_libre_documents(const rulva::ClientWebdav& client,
                                                            std::string_view dossier, std::string_view nom) {
    auto pris = ESSAYER(noms_pris(client, dossier));
    return format::nom_libre(nom, pris);
}

std::expected<std::string, std::string> televerser_document(const rulva::ClientWebdav& client,
                                                            std::string_view dossier, std::string_view nom,
                                                            std::string_view contenu) {
    // 1. The names already there.
    auto pris = ESSAYER(noms_pris(client, dossier));
    // 2. Create-only PUTs: a name taken after the listing moves to the next one.
    for (int essai = 0; essai < 5; ++essai) {
        std::string candidat = format::nom_libre(nom, pris);
        const std::string chemin = enfant_de(dossier, candidat);
        auto envoi = rulva::envoyer(client, chemin, contenu, std::nullopt);
        if (envoi) return candidat;
        if (envoi.error().genre != ErreurRulva::Genre::ModifieAilleurs) {
            // NB: the name was free; holding these bytes now, it is this send's.
            if (deja_envoye(client, chemin, contenu)) return candidat;
            return std::unexpected(message_documents(envoi.error()));
        }
    }
    // 3.
    return std::unexpected("Aucun nom libre pour « " + std::string(nom) + " » dans ce dossier.");
}

std::optional<std::string> deja_envoye(const rulva::ClientWebdav& client, std::string_view chemin,
                                       std::string_view contenu) {
    // Read no more than the bytes compared: a larger file is another one.
    auto distant = rulva::telecharger(client, chemin, contenu.size());
    if (!distant || distant->first != contenu) return std::nullopt;
    return std::move(distant->second);
}

rulva::ResultatRulva<std::string> etag_distant(const rulva::ClientWebdav& client, std::string_view chemin) {
    // RFC 4918 §9.1: PROPFIND with Depth 0 answers the resource itself.
    auto entree = ESSAYER(rulva::decrire(client, chemin));
    if (!entree) return std::unexpected(rulva::ErreurRulva::introuvable(std::string(chemin)));
    return std::move(entree->etag);
}

// ---------------------------------------------------------------------------
// The commands.

namespace {

std::expected<rulva::Identifiants, Rejet> identifiants_de(const Contexte& ctx) {
    auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
    auto identifiants = identifiants_rulva(*etat);
    if (!identifiants) return std::unexpected(rejet_texte(TEXTE_SANS_DOCUMENTS));
    return std::move(*identifiants);
}

// One job on the blocking pool with a client of the whole file space; the
// answer as JSON text or the rejection text.
Issue dans_un_travail(Contexte& ctx, rulva::Identifiants identifiants,
                      std::function<std::expected<nlohmann::ordered_json, std::string>(const rulva::ClientWebdav&)>
                          travail) {
    using Resultat = std::expected<nlohmann::ordered_json, std::string>;
    auto resultat = executer_bloquant(
        ctx.app, [identifiants = std::move(identifiants), travail = std::move(travail)]() mutable -> Resultat {
            auto client = rulva::client_webdav(std::move(identifiants), "");
            if (!client) return std::unexpected(rulva::afficher(client.error()));
            return travail(*client);
        },
        limite_documents);
    if (!resultat) return std::unexpected(rejet_texte(resultat.error()));
    if (!*resultat) return std::unexpected(rejet_texte(resultat->error()));
    return repondre(**resultat);
}

nlohmann::ordered_json document_distant(const rulva::EntreeDistante& entree) {
    nlohmann::ordered_json d;
    d["nom"] = std::string(dernier_segment(entree.chemin));
    // NB: the path as the server spells it: a name another client stored
    // decomposed is found on a server that keeps name bytes by that spelling
    // only. The name shown is the composed one.
    d["chemin"] = rulva::chemin_requete(entree);
    d["dossier"] = entree.dossier;
    d["taille"] = entree.taille;
    d["modifie"] = entree.modifie;
    d["file_id"] = entree.file_id;
    return d;
}

Issue documents_lister(Contexte& ctx) {
    auto dossier = ESSAYER(argument<std::string>(ctx, "dossier"));
    auto identifiants = ESSAYER(identifiants_de(ctx));
    if (!dossier_distant_valide(dossier)) return std::unexpected(rejet_texte(TEXTE_NOM_INVALIDE));
    return dans_un_travail(ctx, std::move(identifiants),
                           [dossier](const rulva::ClientWebdav& client)
                               -> std::expected<nlohmann::ordered_json, std::string> {
                               // 1.
                               auto liste = rulva::lister(client, dossier);
                               if (!liste) return std::unexpected(message_documents(liste.error()));
                               if (!*liste) return std::unexpected("Dossier introuvable : " + dossier);
                               // 2. Hidden names never show.
                               struct Element {
                                   bool dossier;
                                   std::string cle;
                                   const rulva::EntreeDistante* entree;
                               };
                               std::vector<Element> elements;
                               for (const auto& entree : (*liste)->entrees) {
                                   auto nom = dernier_segment(entree.chemin);
                                   if (nom.starts_with('.')) continue;
                                   elements.push_back({entree.dossier, commun::minuscules(nom), &entree});
                               }
                               // 3. Folders first, then by lower-cased name, byte by byte.
                               std::stable_sort(elements.begin(), elements.end(),
                                                [](const Element& a, const Element& b) {
                                                    if (a.dossier != b.dossier) return a.dossier;
                                                    return a.cle < b.cle;
                                                });
                               // 4.
                               auto reponse = nlohmann::ordered_json::array();
                               for (const auto& e : elements) reponse.push_back(document_distant(*e.entree));
                               return reponse;
                           });
}

Issue documents_televerser(Contexte& ctx) {
    auto dossier = ESSAYER(argument<std::string>(ctx, "dossier"));
    auto source = ESSAYER(argument<std::string>(ctx, "source"));
    auto identifiants = ESSAYER(identifiants_de(ctx));
    if (!dossier_distant_valide(dossier)) return std::unexpected(rejet_texte(TEXTE_NOM_INVALIDE));
    // 1. The name of the local file.
    const std::filesystem::path chemin(source);
    const std::string nom = chemin.filename().string();
    if (nom.empty() || nom == "." || nom == "..") return std::unexpected(rejet_texte("Nom de fichier illisible."));
    // 2. A regular file only (no FIFO, no device), of a bounded size.
    auto contenu = commun::lire_fichier_ordinaire(chemin, taille_max_document);
    if (!contenu) return std::unexpected(rejet_texte(commun::afficher(contenu.error())));
    // 3–4.
    return dans_un_travail(ctx, std::move(identifiants),
                           [dossier, nom, contenu = std::move(*contenu)](const rulva::ClientWebdav& client)
                               -> std::expected<nlohmann::ordered_json, std::string> {
                               auto nom_pris = ESSAYER(televerser_document(client, dossier, nom, contenu));
                               return nlohmann::ordered_json(enfant_de(dossier, nom_pris));
                           });
}

Issue documents_renommer(Contexte& ctx) {
    auto chemin = ESSAYER(argument<std::string>(ctx, "chemin"));
    auto nom_brut = ESSAYER(argument<std::string>(ctx, "nom"));
    auto identifiants = ESSAYER(identifiants_de(ctx));
    // 1. Checked before any request.
    const std::string nom(commun::rogner(nom_brut));
    if (nom.empty() || nom.find('/') != std::string::npos || nom == "." || nom == ".." ||
        nom.find('\0') != std::string::npos || !chemin_distant_valide(chemin))
        return std::unexpected(rejet_texte(TEXTE_NOM_INVALIDE));
    // 2.
    std::string cible = enfant_de(parent_de(chemin), nom);
    // 3–4.
    return dans_un_travail(ctx, std::move(identifiants),
                           [chemin, nom, cible](const rulva::ClientWebdav& client)
                               -> std::expected<nlohmann::ordered_json, std::string> {
                               auto deplace = sur_fichier_ou_dossier(client, chemin, [&](bool dossier) {
                                   return rulva::deplacer(client, chemin, cible, dossier);
                               });
                               if (deplace) return nlohmann::ordered_json(cible);
                               if (deplace.error().genre == ErreurRulva::Genre::ModifieAilleurs ||
                                   nom_pris(client, chemin, cible, deplace.error()))
                                   return std::unexpected("« " + nom + " » existe déjà dans ce dossier.");
                               return std::unexpected(message_documents(deplace.error()));
                           });
}

Issue documents_supprimer(Contexte& ctx) {
    auto chemin = ESSAYER(argument<std::string>(ctx, "chemin"));
    auto identifiants = ESSAYER(identifiants_de(ctx));
    // NB: an empty path would name the whole file space.
    if (!chemin_distant_valide(chemin)) return std::unexpected(rejet_texte(TEXTE_NOM_INVALIDE));
    return dans_un_travail(ctx, std::move(identifiants),
                           [chemin](const rulva::ClientWebdav& client)
                               -> std::expected<nlohmann::ordered_json, std::string> {
                               auto supprime = sur_fichier_ou_dossier(client, chemin, [&](bool dossier) {
                                   return rulva::supprimer(client, chemin, std::nullopt, dossier);
                               });
                               if (!supprime) return std::unexpected(message_documents(supprime.error()));
                               return nlohmann::ordered_json(nullptr);
                           });
}

Issue documents_creer_dossier(Contexte& ctx) {
    auto dossier = ESSAYER(argument<std::string>(ctx, "dossier"));
    auto nom_brut = ESSAYER(argument<std::string>(ctx, "nom"));
    auto identifiants = ESSAYER(identifiants_de(ctx));
    // NB: a blank name would address the parent folder itself.
    const std::string nom(commun::rogner(nom_brut));
    if (nom.empty() || nom.find('/') != std::string::npos || nom == "." || nom == ".." ||
        nom.find('\0') != std::string::npos || !dossier_distant_valide(dossier))
        return std::unexpected(rejet_texte(TEXTE_NOM_INVALIDE));
    return dans_un_travail(ctx, std::move(identifiants),
                           [dossier, nom](const rulva::ClientWebdav& client)
                               -> std::expected<nlohmann::ordered_json, std::string> {
                               // 2–4.
                               auto libre = ESSAYER(nom_libre_documents(client, dossier, nom));
                               std::string chemin = enfant_de(dossier, libre);
                               auto cree = rulva::creer_dossier_distant(client, chemin);
                               if (!cree) return std::unexpected(message_documents(cree.error()));
                               return nlohmann::ordered_json(chemin);
                           });
}

}  // namespace

// Defined in documents_ouverts.cpp.
void enregistrer_commandes_documents_ouverts(Table& table);

void enregistrer_commandes_documents(Table& table) {
    table.ajouter("documents_lister", Mode::Tache, &documents_lister);
    table.ajouter("documents_televerser", Mode::Tache, &documents_televerser);
    table.ajouter("documents_renommer", Mode::Tache, &documents_renommer);
    table.ajouter("documents_supprimer", Mode::Tache, &documents_supprimer);
    table.ajouter("documents_creer_dossier", Mode::Tache, &documents_creer_dossier);
    enregistrer_commandes_documents_ouverts(table);
    enregistrer_commandes_deposes(table);
}

}  // namespace foliens::app
