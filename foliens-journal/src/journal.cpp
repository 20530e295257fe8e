// The journal records, the journal file and the operations on a journal.

#include <foliens/commun/fichiers.hpp>
#include <foliens/commun/horloge.hpp>
#include <foliens/commun/ids.hpp>
#include <foliens/format/chemins.hpp>
#include <foliens/commun/json_ecrivain.hpp>
#include <foliens/journal/journal.hpp>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <set>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

namespace foliens::journal {

namespace {

using commun::ecrire_texte_json;

template <class... F>
struct Surcharges : F... {
    using F::operator()...;
};
template <class... F>
Surcharges(F...) -> Surcharges<F...>;

std::uint64_t maintenant_s() {
    const std::int64_t ms = commun::maintenant_ms();
    return ms <= 0 ? 0 : static_cast<std::uint64_t>(ms) / 1000;
}

std::uint64_t plus_haute_version(const std::vector<Entree>& entrees) {
    std::uint64_t haute = 0;
    for (const auto& entree : entrees) haute = std::max(haute, entree.version);
    return haute;
}

std::uint64_t nouvelle_version(Journal& journal) {
    const std::uint64_t version = std::max(plus_haute_version(journal.entrees), journal.derniere_version) + 1;
    journal.derniere_version = version;
    return version;
}

Entree* entree_de(Journal& journal, std::string_view cle) {
    for (auto& entree : journal.entrees)
        if (entree.cle == cle) return &entree;
    return nullptr;
}

const Entree* entree_de(const std::vector<Entree>& entrees, std::string_view cle) {
    for (const auto& entree : entrees)
        if (entree.cle == cle) return &entree;
    return nullptr;
}

// --- The file's JSON form -------------------------------------------------

void ajouter_membre(std::string& sortie, std::string_view nom, std::string_view valeur) {
    sortie += ",\"";
    sortie += nom;
    sortie += "\":";
    ecrire_texte_json(sortie, valeur);
}

void ajouter_intention(std::string& sortie, const Intention& intention) {
    sortie += "{\"genre\":";
    ecrire_texte_json(sortie, genre_intention(intention));
    std::visit(Surcharges{
                   [&](const IntentionPage& i) { ajouter_membre(sortie, "chemin", i.chemin); },
                   [&](const IntentionPiece& i) {
                       ajouter_membre(sortie, "chemin", i.chemin);
                       ajouter_membre(sortie, "note", i.note);
                       ajouter_membre(sortie, "id", i.id);
                   },
                   [&](const IntentionSuppressionPage& i) {
                       ajouter_membre(sortie, "id", i.id);
                       ajouter_membre(sortie, "chemin", i.chemin);
                   },
                   [&](const IntentionSuppressionDossier& i) {
                       ajouter_membre(sortie, "objet", i.objet);
                       ajouter_membre(sortie, "id", i.id);
                       ajouter_membre(sortie, "chemin", i.chemin);
                   },
                   [&](const auto& i) {
                       ajouter_membre(sortie, "chemin", i.chemin);
                       ajouter_membre(sortie, "id", i.id);
                   },
               },
               intention);
    sortie += '}';
}

using Json = nlohmann::json;

std::expected<std::string, std::string> texte_requis(const Json& objet, const char* nom) {
    const auto membre = objet.find(nom);
    if (membre == objet.end()) return std::unexpected(std::string("membre manquant : ") + nom);
    if (!membre->is_string()) return std::unexpected(std::string("texte attendu : ") + nom);
    return membre->get<std::string>();
}

std::expected<std::string, std::string> id_requis(const Json& objet) {
    auto texte = texte_requis(objet, "id");
    if (!texte) return texte;
    auto uuid = commun::analyser_uuid(*texte);
    if (!uuid) return std::unexpected(std::string("identifiant invalide : ") + *texte);
    return std::move(*uuid);
}

std::expected<std::uint64_t, std::string> entier_requis(const Json& objet, const char* nom, std::uint64_t maximum) {
    const auto membre = objet.find(nom);
    if (membre == objet.end()) return std::unexpected(std::string("membre manquant : ") + nom);
    if (!membre->is_number_unsigned()) return std::unexpected(std::string("entier positif attendu : ") + nom);
    const auto valeur = membre->get<std::uint64_t>();
    if (valeur > maximum) return std::unexpected(std::string("entier trop grand : ") + nom);
    return valeur;
}

std::expected<Intention, std::string> lire_intention(const Json& objet) {
    if (!objet.is_object()) return std::unexpected(std::string("intention : objet attendu"));
    auto genre = texte_requis(objet, "genre");
    if (!genre) return std::unexpected(genre.error());
    const auto echec = [](const std::string& raison) { return std::unexpected(raison); };
    if (*genre == "page") {
        auto chemin = texte_requis(objet, "chemin");
        if (!chemin) return echec(chemin.error());
        return IntentionPage{std::move(*chemin)};
    }
    if (*genre == "piece") {
        auto chemin = texte_requis(objet, "chemin");
        auto note = texte_requis(objet, "note");
        auto id = id_requis(objet);
        if (!chemin) return echec(chemin.error());
        if (!note) return echec(note.error());
        if (!id) return echec(id.error());
        return IntentionPiece{std::move(*chemin), std::move(*note), std::move(*id)};
    }
    if (*genre == "suppression_page") {
        auto id = id_requis(objet);
        auto chemin = texte_requis(objet, "chemin");
        if (!id) return echec(id.error());
        if (!chemin) return echec(chemin.error());
        return IntentionSuppressionPage{std::move(*id), std::move(*chemin)};
    }
    if (*genre == "suppression_dossier") {
        auto objet_texte = texte_requis(objet, "objet");
        auto id = id_requis(objet);
        auto chemin = texte_requis(objet, "chemin");
        if (!objet_texte) return echec(objet_texte.error());
        if (!id) return echec(id.error());
        if (!chemin) return echec(chemin.error());
        return IntentionSuppressionDossier{std::move(*objet_texte), std::move(*id), std::move(*chemin)};
    }
    if (*genre == "folien" || *genre == "groupe" || *genre == "section") {
        auto chemin = texte_requis(objet, "chemin");
        auto id = id_requis(objet);
        if (!chemin) return echec(chemin.error());
        if (!id) return echec(id.error());
        if (*genre == "folien") return IntentionFolien{std::move(*chemin), std::move(*id)};
        if (*genre == "groupe") return IntentionGroupe{std::move(*chemin), std::move(*id)};
        return IntentionSection{std::move(*chemin), std::move(*id)};
    }
    return echec("genre inconnu : " + *genre);
}

std::expected<Entree, std::string> lire_entree(const Json& objet) {
    if (!objet.is_object()) return std::unexpected(std::string("entrée : objet attendu"));
    Entree entree;
    auto cle = texte_requis(objet, "cle");
    if (!cle) return std::unexpected(cle.error());
    entree.cle = std::move(*cle);
    const auto intention = objet.find("intention");
    if (intention == objet.end()) return std::unexpected(std::string("membre manquant : intention"));
    auto lue = lire_intention(*intention);
    if (!lue) return std::unexpected(lue.error());
    entree.intention = std::move(*lue);
    auto essais = entier_requis(objet, "essais", std::numeric_limits<std::uint32_t>::max());
    if (!essais) return std::unexpected(essais.error());
    entree.essais = static_cast<std::uint32_t>(*essais);
    auto prochain = entier_requis(objet, "prochain", std::numeric_limits<std::uint64_t>::max());
    if (!prochain) return std::unexpected(prochain.error());
    entree.prochain = *prochain;
    if (const auto erreur = objet.find("erreur"); erreur != objet.end() && !erreur->is_null()) {
        if (!erreur->is_string()) return std::unexpected(std::string("texte attendu : erreur"));
        entree.erreur = erreur->get<std::string>();
    }
    const auto bloquee = objet.find("bloquee");
    if (bloquee == objet.end()) return std::unexpected(std::string("membre manquant : bloquee"));
    if (!bloquee->is_boolean()) return std::unexpected(std::string("booléen attendu : bloquee"));
    entree.bloquee = bloquee->get<bool>();
    if (objet.contains("version")) {
        auto version = entier_requis(objet, "version", std::numeric_limits<std::uint64_t>::max());
        if (!version) return std::unexpected(version.error());
        entree.version = *version;
    }
    return entree;
}

// Renames an unreadable journal file out of the way, to the first free name of
// "journal.illisible.json", "journal.illisible (2).json"…
std::expected<void, std::string> mettre_a_l_ecart(const std::filesystem::path& chemin) {
    auto& systeme = commun::systeme_reel();
    int derniere = 0;
    for (int numero = 1; numero <= 1000; ++numero) {
        const std::string nom =
            numero == 1 ? "journal.illisible.json" : "journal.illisible (" + std::to_string(numero) + ").json";
        const auto cible = chemin.parent_path() / nom;
        if (systeme.renommer_sans_remplacer(chemin.c_str(), cible.c_str()) == 0) return {};
        derniere = errno;
        if (derniere == EINVAL || derniere == ENOSYS) {
            struct stat etat {};
            if (::lstat(cible.c_str(), &etat) == 0) continue;
            if (systeme.renommer(chemin.c_str(), cible.c_str()) == 0) return {};
            derniere = errno;
        }
        if (derniere != EEXIST && derniere != EINVAL && derniere != ENOSYS) break;
    }
    return std::unexpected(format::texte_erreur_systeme({derniere, std::system_category()}));
}

}  // namespace

std::string_view genre_intention(const Intention& intention) noexcept {
    static constexpr std::string_view genres[] = {"page",   "piece",   "suppression_page",   "folien",
                                                  "groupe", "section", "suppression_dossier"};
    return genres[intention.index()];
}

const std::string& chemin_intention(const Intention& intention) noexcept {
    return std::visit([](const auto& i) -> const std::string& { return i.chemin; }, intention);
}

std::string cle_intention(const Intention& intention) {
    return std::visit(Surcharges{
                          [](const IntentionPage& i) { return "page:" + i.chemin; },
                          [](const IntentionPiece& i) { return "piece:" + i.chemin; },
                          [](const IntentionSuppressionPage& i) { return "suppression:" + i.id; },
                          [](const IntentionFolien& i) { return "folien:" + i.chemin; },
                          [](const IntentionGroupe& i) { return "groupe:" + i.chemin; },
                          [](const IntentionSection& i) { return "section:" + i.chemin; },
                          [](const IntentionSuppressionDossier& i) { return "suppression:" + i.id; },
                      },
                      intention);
}

std::string ecrire_entrees(const std::vector<Entree>& entrees) {
    std::string sortie = "[";
    for (std::size_t i = 0; i < entrees.size(); ++i) {
        const Entree& entree = entrees[i];
        if (i) sortie += ',';
        sortie += "{\"cle\":";
        ecrire_texte_json(sortie, entree.cle);
        sortie += ",\"intention\":";
        ajouter_intention(sortie, entree.intention);
        sortie += ",\"essais\":" + std::to_string(entree.essais);
        sortie += ",\"prochain\":" + std::to_string(entree.prochain);
        sortie += ",\"erreur\":";
        if (entree.erreur)
            ecrire_texte_json(sortie, *entree.erreur);
        else
            sortie += "null";
        sortie += entree.bloquee ? ",\"bloquee\":true" : ",\"bloquee\":false";
        sortie += ",\"version\":" + std::to_string(entree.version);
        sortie += '}';
    }
    sortie += ']';
    return sortie;
}

std::expected<std::vector<Entree>, std::string> lire_entrees(std::string_view texte) {
    if (texte.starts_with("\xEF\xBB\xBF")) return std::unexpected(std::string("marque d'ordre des octets"));
    // A member given twice in one object makes the whole file unreadable.
    std::vector<std::set<std::string>> cles_vues;
    bool double_membre = false;
    const Json::parser_callback_t rappel = [&](int, Json::parse_event_t evenement, Json& valeur) {
        switch (evenement) {
        case Json::parse_event_t::object_start: cles_vues.emplace_back(); break;
        case Json::parse_event_t::object_end:
            if (!cles_vues.empty()) cles_vues.pop_back();
            break;
        case Json::parse_event_t::key:
            if (!cles_vues.empty() && !cles_vues.back().insert(valeur.get<std::string>()).second)
                double_membre = true;
            break;
        default: break;
        }
        return true;
    };
    const Json document = Json::parse(texte.begin(), texte.end(), rappel, /*allow_exceptions=*/false);
    if (document.is_discarded()) return std::unexpected(std::string("JSON illisible"));
    if (double_membre) return std::unexpected(std::string("membre en double"));
    if (!document.is_array()) return std::unexpected(std::string("tableau attendu"));
    std::vector<Entree> entrees;
    entrees.reserve(document.size());
    for (const auto& element : document) {
        auto entree = lire_entree(element);
        if (!entree) return std::unexpected(entree.error());
        entrees.push_back(std::move(*entree));
    }
    return entrees;
}

std::filesystem::path chemin_journal(const std::filesystem::path& racine) {
    return racine / ".foliens" / "journal.json";
}

std::filesystem::path racine_du_journal(const Journal& journal) {
    return journal.chemin.parent_path().parent_path();
}

Journal charger_journal(const std::filesystem::path& racine) {
    Journal journal;
    journal.chemin = chemin_journal(racine);
    auto contenu = commun::lire_fichier(journal.chemin);
    if (!contenu) {
        const int numero = contenu.error().numero;
        if (numero == ENOENT || numero == ENOTDIR) return journal;
    } else if (auto entrees = lire_entrees(*contenu)) {
        journal.entrees = std::move(*entrees);
        journal.derniere_version = plus_haute_version(journal.entrees);
        return journal;
    }
    // Unreadable: keep its entries out of harm's way before anything is saved.
    if (auto ecarte = mettre_a_l_ecart(journal.chemin); !ecarte)
        journal.fichier_protege = "journal illisible non mis de c\xC3\xB4t\xC3\xA9 : " + ecarte.error();
    return journal;
}

std::expected<void, std::string> enregistrer_journal(Journal& journal) {
    if (journal.fichier_protege) {
        struct stat etat {};
        if (::lstat(journal.chemin.c_str(), &etat) == 0) {
            if (auto ecarte = mettre_a_l_ecart(journal.chemin); !ecarte) return std::unexpected(*journal.fichier_protege);
        }
        journal.fichier_protege.reset();
    }
    if (auto cree = commun::creer_dossiers(journal.chemin.parent_path()); !cree)
        return std::unexpected(format::texte_erreur_systeme({cree.error().numero, std::system_category()}));
    auto ecrit = commun::ecrire_atomiquement(journal.chemin, ecrire_entrees(journal.entrees));
    if (!ecrit) return std::unexpected(format::texte_erreur_systeme({ecrit.error().numero, std::system_category()}));
    return {};
}

void noter_intention(Journal& journal, Intention intention) {
    if (const auto* page = std::get_if<IntentionSuppressionPage>(&intention)) {
        const std::string cle = "page:" + page->chemin;
        std::erase_if(journal.entrees, [&](const Entree& e) { return e.cle == cle; });
    } else if (const auto* dossier = std::get_if<IntentionSuppressionDossier>(&intention)) {
        const std::string section = "section:" + dossier->chemin;
        const std::string groupe = "groupe:" + dossier->chemin;
        std::erase_if(journal.entrees, [&](const Entree& e) { return e.cle == section || e.cle == groupe; });
    }
    const std::uint64_t version = nouvelle_version(journal);
    std::string cle = cle_intention(intention);
    if (Entree* entree = entree_de(journal, cle)) {
        entree->intention = std::move(intention);
        entree->essais = 0;
        entree->prochain = 0;
        entree->erreur.reset();
        entree->bloquee = false;
        entree->version = version;
        return;
    }
    journal.entrees.push_back({std::move(cle), std::move(intention), 0, 0, std::nullopt, false, version});
}

std::uint64_t inserer_avant(Journal& journal, std::string_view ancre, std::vector<Intention> intentions) {
    std::uint64_t nombre = 0;
    for (auto& intention : intentions) {
        const auto position_de = [&](std::string_view cle) {
            const auto trouve = std::find_if(journal.entrees.begin(), journal.entrees.end(),
                                             [&](const Entree& e) { return e.cle == cle; });
            return static_cast<std::size_t>(trouve - journal.entrees.begin());
        };
        const std::size_t j = position_de(ancre);
        std::string cle = cle_intention(intention);
        const std::size_t i = position_de(cle);
        if (i < journal.entrees.size()) {
            if (i <= j) continue;
            Entree deplacee = std::move(journal.entrees[i]);
            journal.entrees.erase(journal.entrees.begin() + static_cast<std::ptrdiff_t>(i));
            deplacee.prochain = 0;
            journal.entrees.insert(journal.entrees.begin() + static_cast<std::ptrdiff_t>(j), std::move(deplacee));
        } else {
            const std::uint64_t version = nouvelle_version(journal);
            journal.entrees.insert(journal.entrees.begin() + static_cast<std::ptrdiff_t>(j),
                                   Entree{std::move(cle), std::move(intention), 0, 0, std::nullopt, false, version});
        }
        ++nombre;
    }
    return nombre;
}

std::uint64_t delai_report(std::uint32_t essais) noexcept {
    static constexpr std::uint64_t delais[] = {5, 5, 15, 60, 300};
    return essais <= 4 ? delais[essais] : 900;
}

void reporter_entree(Journal& journal, std::string_view cle, std::string message) {
    Entree* entree = entree_de(journal, cle);
    if (!entree) return;
    entree->essais += 1;
    entree->prochain = maintenant_s() + delai_report(entree->essais);
    entree->erreur = std::move(message);
}

void bloquer_entree(Journal& journal, std::string_view cle, std::string message) {
    Entree* entree = entree_de(journal, cle);
    if (!entree) return;
    entree->bloquee = true;
    entree->erreur = std::move(message);
}

void retirer_entree(Journal& journal, std::string_view cle) {
    std::erase_if(journal.entrees, [&](const Entree& e) { return e.cle == cle; });
}

std::vector<std::string> cles_dues(const Journal& journal) {
    const std::uint64_t maintenant = maintenant_s();
    std::vector<std::string> cles;
    for (const auto& entree : journal.entrees)
        if (!entree.bloquee && entree.prochain <= maintenant) cles.push_back(entree.cle);
    return cles;
}

std::uint64_t compter_en_attente(const Journal& journal) {
    return static_cast<std::uint64_t>(
        std::count_if(journal.entrees.begin(), journal.entrees.end(), [](const Entree& e) { return !e.bloquee; }));
}

std::vector<std::pair<std::string, std::string>> lister_bloquees(const Journal& journal) {
    std::vector<std::pair<std::string, std::string>> bloquees;
    for (const auto& entree : journal.entrees)
        if (entree.bloquee) bloquees.emplace_back(chemin_intention(entree.intention), entree.erreur.value_or(""));
    return bloquees;
}

const Intention* intention_par_cle(const Journal& journal, std::string_view cle) {
    const Entree* entree = entree_de(journal.entrees, cle);
    return entree ? &entree->intention : nullptr;
}

void fusionner_journal(Journal& vivant, const std::vector<Entree>& avant, const std::vector<Entree>& apres) {
    std::vector<Entree> fusion;
    fusion.reserve(vivant.entrees.size());
    for (auto& entree : vivant.entrees) {
        const bool intacte = std::any_of(avant.begin(), avant.end(), [&](const Entree& a) {
            return a.cle == entree.cle && a.version == entree.version;
        });
        if (!intacte) {
            fusion.push_back(std::move(entree));
            continue;
        }
        if (const Entree* copie = entree_de(apres, entree.cle)) fusion.push_back(*copie);
    }
    vivant.entrees = std::move(fusion);
    for (std::size_t k = 0; k < apres.size(); ++k) {
        const Entree& ajoutee = apres[k];
        if (entree_de(avant, ajoutee.cle) || entree_de(vivant.entrees, ajoutee.cle)) continue;
        const std::size_t position = std::min(k, vivant.entrees.size());
        vivant.entrees.insert(vivant.entrees.begin() + static_cast<std::ptrdiff_t>(position), ajoutee);
    }
    vivant.derniere_version = std::max({vivant.derniere_version, plus_haute_version(apres),
                                        plus_haute_version(vivant.entrees)});
}

EtatAnnonces etat_annonces(const Journal& journal) { return {compter_en_attente(journal), lister_bloquees(journal)}; }

std::string json_etat_annonces(const EtatAnnonces& etat) {
    std::string sortie = "{\"en_attente\":" + std::to_string(etat.en_attente) + ",\"bloquees\":[";
    for (std::size_t i = 0; i < etat.bloquees.size(); ++i) {
        if (i) sortie += ',';
        sortie += '[';
        ecrire_texte_json(sortie, etat.bloquees[i].first);
        sortie += ',';
        ecrire_texte_json(sortie, etat.bloquees[i].second);
        sortie += ']';
    }
    sortie += "]}";
    return sortie;
}

}  // namespace foliens::journal
