// The notebook, page, attachment, tree and root commands.

#include <foliens/app/familles.hpp>
#include <foliens/app/notes.hpp>
#include <foliens/app/notes_journal.hpp>
#include <foliens/app/ouvrir.hpp>
#include <foliens/app/reglages.hpp>
#include <foliens/commun/confine.hpp>
#include <foliens/commun/fichiers.hpp>
#include <foliens/commun/json_ecrivain.hpp>
#include <foliens/commun/ids.hpp>
#include <foliens/commun/texte.hpp>
#include <foliens/format/lib.hpp>
#include <foliens/journal/index.hpp>

#include <algorithm>

#include "notes_outils.hpp"

namespace foliens::app {

using namespace notes;
using commun::ecrire_texte_json;

// The remote root from the settings, or the compiled-in default when none is stored. `value_or`
// falls back only on an absent value: a stored empty string is returned as it is. The folder
// lookups pass the result to `journal::charger_index` along with the local root and the notebook's
// name.
std::string racine_distante(const Application& app) {
    return lire_reglages(app).racine_distante.value_or(std::string(racine_distante_par_defaut));
}

namespace {

// A Linux path is plain bytes and need not be valid UTF-8, whereas the JSON answer is text. The
// decoding may lose bytes, so the result is for showing and must not be used to reach the folder
// again.
std::string texte_de_chemin(const std::filesystem::path& chemin) {
    return commun::decoder_utf8_avec_pertes(chemin.native());
}

// Sorts one level of the tree, then goes down into its groups. The node whose path is the parent's
// own comes first, next the nodes found in `connus` by their position there, last the unknown ones
// by name, ignoring case. With parent "A" and known positions A/c=0 and A/b=1, the children A/z,
// A/b, A, A/c come out as A, A/c, A/b, A/z.
void ordonner(std::vector<format::Noeud>& enfants, const std::string& parent,
              const std::map<std::string, std::uint32_t>& connus) {
    struct Cle {
        int classe;
        std::uint32_t position;
        std::string nom;
        // The defaulted comparison goes through the members in the order they are declared: class,
        // then position, then name. Reordering the members would change the sort.
        auto operator<=>(const Cle&) const = default;
    };
    std::vector<std::pair<Cle, std::size_t>> cles;
    for (std::size_t i = 0; i < enfants.size(); ++i) {
        const auto& noeud = enfants[i];
        // Each node starts as unknown, class 2 with position 0, so that among unknown nodes the
        // name alone decides.
        Cle cle{2, 0, format::cle_sans_casse(noeud.nom())};
        if (noeud.chemin() == parent) {
            // The known paths are searched in NFC form, since the same accented name can be stored
            // on disk as different bytes. Only the search key is normalised; the node keeps its
            // own path.
            cle.classe = 0;
        } else if (auto connu = connus.find(commun::normaliser_nfc(noeud.chemin())); connu != connus.end()) {
            cle.classe = 1;
            cle.position = connu->second;
        }
        cles.emplace_back(std::move(cle), i);
    }
    // Keys are sorted with the index of their node, so the nodes stay in place until the order is
    // settled. Each one is then moved exactly once, and nodes with equal keys keep the order they
    // came in.
    std::stable_sort(cles.begin(), cles.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<format::Noeud> tries;
    tries.reserve(enfants.size());
    for (auto& [cle, i] : cles) tries.push_back(std::move(enfants[i]));
    enfants = std::move(tries);
    // This runs after the sorted vector is back in `enfants`, because the pointers taken here lead
    // into the nodes at their final place. The group's own path becomes the parent for its
    // children.
    for (auto& noeud : enfants)
        if (auto* groupe = std::get_if<format::Groupe>(&noeud.valeur)) ordonner(groupe->enfants, groupe->chemin, connus);
}

std::string json_piece(const format::PieceAjoutee& piece) {
    std::string sortie = "{\"nom\":";
    ecrire_texte_json(sortie, piece.nom);
    sortie += ",\"chemin\":";
    ecrire_texte_json(sortie, piece.chemin);
    sortie += ",\"lien\":";
    ecrire_texte_json(sortie, piece.lien);
    sortie += '}';
    return sortie;
}

// Stores an attachment and records its intention for the root worked on.
Issue ajouter_piece_commune(Etat& etat, const std::string& section_brute, const std::string& note_brute,
                            std::string_view nom, std::string_view octets) {
    // The root and both paths are checked before the store is called, so a refused path leaves no
    // file behind.
    auto dossier = ESSAYER(racine(etat));
    auto section = ESSAYER(canonique(section_brute));
    auto note = ESSAYER(canonique(note_brute));
    auto piece = ESSAYER(par_magasin(format::ajouter_piece(dossier, section, note, nom, octets)));
    // Recorded after the file is stored, because the intention needs the path that the store
    // returned. The root is passed along rather than asked for again, so a root changed in between
    // cannot send the intention to another journal.
    ESSAYER(par_texte(
        noter_annonces(etat, dossier, journal::IntentionPiece{piece.chemin, note.texte(), commun::nouvel_uuid()})));
    return repondre_json_brut(json_piece(piece));
}

// The last name of a platform path, trailing separators ignored.
std::optional<std::string> dernier_nom(std::string_view source) {
    while (source.size() > 1 && source.back() == '/') source.remove_suffix(1);
    const std::string nom(format::dernier_segment(source));
    // The name becomes that of the stored attachment, so names that stand for a folder, and bytes
    // that are not UTF-8, give no result at all.
    if (nom.empty() || nom == "." || nom == ".." || nom == "/" || !commun::est_utf8_valide(nom)) return std::nullopt;
    return nom;
}

}  // namespace

// Puts the tree in the order of the notebook's index, in place. Without an index for this root and
// remote root, the tree keeps the order in which it was read.
void marquer_connus(Application& app, const std::filesystem::path& racine, format::FolienLocal& arbre) {
    const auto index = journal::charger_index(racine, arbre.nom, racine_distante(app));
    if (!index) return;
    ordonner(arbre.enfants, arbre.chemin, journal::chemins_connus(*index));
}

// Writes the path after the change and the moves as [old, new] pairs, for example
// {"chemin":"A/y.md","deplacements":[["A/x.md","A/y.md"]]}. A change without moves gives an empty
// array. The structure commands answer with this form too.
std::string json_changement(const format::Changement& changement) {
    std::string sortie = "{\"chemin\":";
    ecrire_texte_json(sortie, changement.chemin);
    sortie += ",\"deplacements\":[";
    for (std::size_t i = 0; i < changement.deplacements.size(); ++i) {
        if (i) sortie += ',';
        sortie += '[';
        ecrire_texte_json(sortie, changement.deplacements[i].first);
        sortie += ',';
        ecrire_texte_json(sortie, changement.deplacements[i].second);
        sortie += ']';
    }
    sortie += "]}";
    return sortie;
}

namespace {

// Answers with the path as it was received, not its canonical form, so the caller can match the
// answer to its request. `id` and `titre` are null when the header does not give them.
Issue commande_lire_note(Contexte& ctx) {
    auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
    auto recu = ESSAYER(argument<std::string>(ctx, "chemin"));
    auto dossier = ESSAYER(racine(*etat));
    auto chemin = ESSAYER(canonique(recu));
    auto texte = ESSAYER(par_magasin(format::lire_texte(dossier, chemin)));
    const format::EnTeteLu lu = format::lire_en_tete(texte);
    const auto en_tete = format::id_en_tete(lu);
    std::string sortie;
    // One allocation for the whole answer: the body and room for its escapes.
    sortie.reserve(texte.size() + texte.size() / 16 + recu.size() + 256);
    sortie += "{\"chemin\":";
    ecrire_texte_json(sortie, recu);
    sortie += ",\"id\":";
    if (en_tete)
        ecrire_texte_json(sortie, en_tete->id);
    else
        sortie += "null";
    sortie += ",\"titre\":";
    if (auto titre = lu.champs.find("titre"); titre != lu.champs.end())
        ecrire_texte_json(sortie, titre->second);
    else
        sortie += "null";
    // A page without identity is edited whole, so that saving keeps every line.
    sortie += ",\"corps\":";
    ecrire_texte_json(sortie, en_tete ? lu.corps : std::string_view(texte));
    sortie += ",\"version\":";
    // The version is computed on the whole file text, header included, even when only the body is
    // sent. The caller hands it back to `enregistrer_note` when saving.
    ecrire_texte_json(sortie, format::version_texte(texte));
    sortie += '}';
    return repondre_json_brut(std::move(sortie));
}

// Passes the body and the version the caller started from to the store, and answers with the new
// version as a bare JSON string. The caller needs that value for its next save. The page is
// recorded in the journal only once the store has accepted the text.
Issue commande_enregistrer_note(Contexte& ctx) {
    auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
    auto recu = ESSAYER(argument<std::string>(ctx, "chemin"));
    auto corps = ESSAYER(argument<std::string>(ctx, "corps"));
    auto version = ESSAYER(argument<std::string>(ctx, "version"));
    auto dossier = ESSAYER(racine(*etat));
    auto chemin = ESSAYER(canonique(recu));
    auto nouvelle = ESSAYER(par_magasin(format::enregistrer_texte(dossier, chemin, corps, version)));
    ESSAYER(par_texte(noter_annonces(*etat, dossier, journal::IntentionPage{chemin.texte()})));
    std::string texte;
    commun::ecrire_texte_json(texte, nouvelle);
    return repondre_json_brut(std::move(texte));
}

// Creates a page in a section, under a parent page if `mere` is given. The path and identity in
// both the answer and the journal are those returned by the store, not built here from the title.
Issue commande_creer_note(Contexte& ctx) {
    auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
    auto section_recue = ESSAYER(argument<std::string>(ctx, "section"));
    auto mere_recue = ESSAYER(argument<std::optional<std::string>>(ctx, "mere"));
    auto titre = ESSAYER(argument<std::string>(ctx, "titre"));
    auto position = ESSAYER(argument<std::uint32_t>(ctx, "position"));
    auto dossier = ESSAYER(racine(*etat));
    auto section = ESSAYER(canonique(section_recue));
    std::optional<format::CheminMagasin> mere;
    // An absent parent stays absent and is not turned into an empty path, which would be checked
    // as a path of its own.
    if (mere_recue) mere = ESSAYER(canonique(*mere_recue));
    auto creee = ESSAYER(par_magasin(format::creer_note_fichier(dossier, section, mere, titre, position)));
    ESSAYER(par_texte(noter_annonces(*etat, dossier, journal::IntentionPage{creee.chemin})));
    std::string sortie = "{\"chemin\":";
    ecrire_texte_json(sortie, creee.chemin);
    sortie += ",\"id\":";
    ecrire_texte_json(sortie, creee.en_tete.id);
    sortie += '}';
    return repondre_json_brut(std::move(sortie));
}

Issue commande_supprimer_note(Contexte& ctx) {
    auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
    auto recu = ESSAYER(argument<std::string>(ctx, "chemin"));
    auto dossier = ESSAYER(racine(*etat));
    auto chemin = ESSAYER(canonique(recu));
    auto id = ESSAYER(par_magasin(format::supprimer_page(dossier, chemin)));
    // The store returns the identity of the deleted page, if it had one. A page without identity
    // leaves no deletion to record, and the command still succeeds.
    if (id) ESSAYER(par_texte(noter_annonces(*etat, dossier, journal::IntentionSuppressionPage{*id, chemin.texte()})));
    return repondre_nul();
}

Issue commande_ajouter_piece_fichier(Contexte& ctx) {
    auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
    auto section = ESSAYER(argument<std::string>(ctx, "section"));
    auto note = ESSAYER(argument<std::string>(ctx, "note"));
    auto source = ESSAYER(argument<std::string>(ctx, "source"));
    // The name is checked before the file is opened, so a source such as "/" or ".." is refused
    // without any reading.
    const auto nom = dernier_nom(source);
    if (!nom) return std::unexpected(rejet_texte("Nom de fichier illisible."));
    // The picked file is outside the root by design: a regular file only,
    // opened without blocking, within the attachment size limit.
    auto octets = commun::lire_fichier_ordinaire(source, format::taille_max_piece);
    if (!octets) return std::unexpected(rejet_texte(format::texte_erreur_fichier(octets.error())));
    return ajouter_piece_commune(*etat, section, note, *nom, *octets);
}

Issue commande_ajouter_piece_octets(Contexte& ctx) {
    auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
    auto section = ESSAYER(argument<std::string>(ctx, "section"));
    auto note = ESSAYER(argument<std::string>(ctx, "note"));
    auto nom = ESSAYER(argument<std::string>(ctx, "nom"));
    auto octets = ESSAYER(argument<Octets>(ctx, "octets"));
    // The view points into `octets` without copying. It stays valid because the local buffer
    // outlives the call.
    return ajouter_piece_commune(*etat, section, note, nom,
                                 std::string_view(reinterpret_cast<const char*>(octets.data()), octets.size()));
}

Issue commande_ouvrir_document(Contexte& ctx) {
    auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
    auto recu = ESSAYER(argument<std::string>(ctx, "chemin"));
    auto dossier = ESSAYER(racine(*etat));
    auto chemin = ESSAYER(canonique(recu));
    // Never opened through a link that leads out of the root.
    if (!format::nature_sous_racine(dossier, chemin))
        return std::unexpected(rejet_texte(format::afficher(format::chemin_refuse(recu))));
    // The root path opens the root folder itself; other paths are joined to it in their canonical
    // form, the same one that was checked just above.
    ESSAYER(par_texte(ouvrir_chemin(ctx.app, chemin.est_racine() ? dossier : dossier / chemin.texte())));
    return repondre_nul();
}

Issue commande_ouvrir_lien(Contexte& ctx) {
    auto url = ESSAYER(argument<std::string>(ctx, "url"));
    // The lower-case copy serves only the test, since schemes ignore case: "MAILTO:" is accepted.
    // The opener gets the address as it was typed, because the rest of it may depend on case.
    // Other schemes, "file:" among them, are refused.
    const std::string bas = commun::minuscules_ascii(url);
    if (!bas.starts_with("https://") && !bas.starts_with("http://") && !bas.starts_with("mailto:"))
        return std::unexpected(rejet_texte("Lien non ouvert : " + url));
    ESSAYER(par_texte(ctx.app.ouvreur().ouvrir_url(url)));
    return repondre_nul();
}

Issue commande_lire_folien(Contexte& ctx) {
    auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
    auto recu = ESSAYER(argument<std::string>(ctx, "nom"));
    auto dossier = ESSAYER(racine(*etat));
    auto nom = ESSAYER(canonique(recu));
    // `canonique` accepts the root path, but the root is no notebook, so it is refused here before
    // the tree is read.
    if (nom.est_racine()) return std::unexpected(rejet_texte(format::afficher(format::chemin_refuse(recu))));
    auto arbre = ESSAYER(par_magasin(format::lire_arbre_local(dossier, nom)));
    // Changes the order of `arbre` in place, so it has to come before the tree is written out as
    // JSON.
    marquer_connus(ctx.app, dossier, arbre);
    return repondre_json_brut(format::json_arbre(arbre));
}

Issue commande_foliens(Contexte& ctx) {
    auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
    auto dossier = ESSAYER(racine(*etat));
    auto noms = ESSAYER(par_magasin(format::lister_foliens(dossier)));
    std::string sortie = "[";
    for (std::size_t i = 0; i < noms.size(); ++i) {
        if (i) sortie += ',';
        ecrire_texte_json(sortie, noms[i]);
    }
    sortie += ']';
    return repondre_json_brut(std::move(sortie));
}

Issue commande_ouvrir_copie(Contexte& ctx) {
    auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
    auto dossier = ESSAYER(racine(*etat));
    ESSAYER(par_texte(ouvrir_chemin(ctx.app, dossier)));
    return repondre_nul();
}

Issue commande_choisir_racine(Contexte& ctx) {
    auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
    auto chemin = ESSAYER(argument<std::string>(ctx, "chemin"));
    std::error_code code;
    // A path given to the system ends at its first NUL, so without this test a shorter path than
    // the received one would be checked. With the error code, a path that cannot be examined
    // counts as no folder instead of throwing.
    if (chemin.find('\0') != std::string::npos || !std::filesystem::is_directory(chemin, code))
        return std::unexpected(rejet_texte(chemin + " n'est pas un dossier."));
    // The settings are read first and written back whole, so that only the root changes. They are
    // written before the running root is switched: if the writing fails, the session stays on its
    // current root.
    Reglages reglages = lire_reglages(ctx.app);
    reglages.racine = std::filesystem::path(chemin);
    ESSAYER(par_texte(ecrire_reglages(ctx.app, reglages)));
    ESSAYER(par_texte(fixer_racine(ctx.app, *etat, chemin)));
    return repondre_nul();
}

// Settles the root at start-up and tells the caller which one holds. The order is the local folder
// given by `dossier_local_rulva`, then the root chosen in the settings if it is still a folder,
// then the detected copy.
Issue commande_demarrer(Contexte& ctx) {
    auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
    const auto detectee = format::dossiers_synchronises("Mon espace");
    const auto reponse = [&](const std::optional<std::filesystem::path>& racine_en_vigueur,
                             const std::optional<format::CopieDetectee>& copie, bool rulva) {
        std::string sortie = "{\"racine\":";
        if (racine_en_vigueur)
            ecrire_texte_json(sortie, texte_de_chemin(*racine_en_vigueur));
        else
            sortie += "null";
        sortie += ",\"detectee\":" + format::json_copie_detectee(copie);
        sortie += rulva ? ",\"rulva\":true}" : ",\"rulva\":false}";
        return repondre_json_brut(std::move(sortie));
    };
    // An error here ends the command, whereas an empty result goes on to the other candidates.
    // When a folder is found, it is reported without the call to `fixer_racine` made for the other
    // candidates.
    auto miroir = ESSAYER(par_texte(dossier_local_rulva(ctx.app, *etat)));
    if (miroir) return reponse(*miroir, detectee, true);
    std::optional<std::filesystem::path> candidat;
    std::error_code code;
    // A chosen root that is no longer a folder, an unmounted disk for instance, falls through to
    // the detected copy. The stored choice is not rewritten here, so it applies again once the
    // folder is back.
    if (auto choisie = lire_reglages(ctx.app).racine; choisie && std::filesystem::is_directory(*choisie, code))
        candidat = *choisie;
    else if (detectee)
        candidat = std::filesystem::path(detectee->racine);
    // Reached only when nothing was detected either, so the empty copy loses no information. No
    // root is set, and the command still succeeds, with "racine" null.
    if (!candidat) return reponse(std::nullopt, std::nullopt, false);
    ESSAYER(par_texte(fixer_racine(ctx.app, *etat, *candidat)));
    return reponse(candidat, detectee, false);
}

}  // namespace

// The handlers are local to this file and are reached through this table. The strings are the
// names callers use, so changing one breaks its callers even though everything still compiles.
void enregistrer_commandes_notes(Table& table) {
    table.ajouter("lire_note", Mode::Tache, &commande_lire_note);
    table.ajouter("enregistrer_note", Mode::Tache, &commande_enregistrer_note);
    table.ajouter("creer_note", Mode::Tache, &commande_creer_note);
    table.ajouter("supprimer_note", Mode::Tache, &commande_supprimer_note);
    table.ajouter("ajouter_piece_fichier", Mode::Tache, &commande_ajouter_piece_fichier);
    table.ajouter("ajouter_piece_octets", Mode::Tache, &commande_ajouter_piece_octets);
    table.ajouter("ouvrir_document", Mode::Tache, &commande_ouvrir_document);
    table.ajouter("ouvrir_lien", Mode::Tache, &commande_ouvrir_lien);
    table.ajouter("lire_folien", Mode::Tache, &commande_lire_folien);
    table.ajouter("foliens", Mode::Tache, &commande_foliens);
    table.ajouter("ouvrir_copie", Mode::Tache, &commande_ouvrir_copie);
    table.ajouter("choisir_racine", Mode::Tache, &commande_choisir_racine);
    table.ajouter("demarrer", Mode::Tache, &commande_demarrer);
}

}  // namespace foliens::app
