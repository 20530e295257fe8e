// The desktop cloud client's configuration: an INI file whose [Accounts]
// section holds "N\url" and "N\<kind>\M\localPath|targetPath" keys.

#include <foliens/commun/dossiers.hpp>
#include <foliens/commun/fichiers.hpp>
#include <foliens/commun/texte.hpp>
#include <foliens/format/client_bureau.hpp>
#include <foliens/commun/json_ecrivain.hpp>

#include <map>
#include <tuple>

#include <sys/stat.h>

namespace foliens::format {

namespace {

// Strips spaces, tabs and carriage returns from both ends, so a file with Windows line ends parses
// like any other: "[Accounts]\r" becomes "[Accounts]" before the section is compared.
std::string_view rogner_ligne(std::string_view ligne) {
    while (!ligne.empty() && (ligne.front() == ' ' || ligne.front() == '\t' || ligne.front() == '\r'))
        ligne.remove_prefix(1);
    while (!ligne.empty() && (ligne.back() == ' ' || ligne.back() == '\t' || ligne.back() == '\r'))
        ligne.remove_suffix(1);
    return commun::rogner(ligne);
}

std::vector<std::string_view> segments(std::string_view cle) {
    std::vector<std::string_view> morceaux;
    std::size_t debut = 0;
    while (true) {
        const auto barre = cle.find('\\', debut);
        // At the last piece `barre` is npos, so the count is huge and substr stops at the end of
        // the key. "0\Folders\1\localPath" gives four pieces, and an empty key gives one empty
        // piece. The pieces are views into `cle` and must not outlive its text.
        morceaux.push_back(cle.substr(debut, barre - debut));
        if (barre == std::string_view::npos) break;
        debut = barre + 1;
    }
    return morceaux;
}

// The two paths of one folder stand on separate lines, in either order. An optional tells a key
// that was absent from one whose value is empty.
struct Brouillon {
    std::optional<std::string> local;
    std::optional<std::string> distant;
};

}  // namespace

// Gathers addresses and folders first and joins them afterwards, because an account's url line may
// come after its folders. The result follows the map's text order, so account "10" comes before
// account "2".
std::vector<DossierClient> analyser_configuration(std::string_view texte) {
    std::map<std::string, std::string> adresses;
    std::map<std::tuple<std::string, std::string, std::string>, Brouillon> entrees;
    bool dans_comptes = false;
    std::size_t debut = 0;
    // `<=` allows for a last line without a line break. For "a\nb" (size 3) the lines start at 0
    // and 2, then `debut` becomes 4 and the loop ends.
    while (debut <= texte.size()) {
        const auto fin = std::min(texte.find('\n', debut), texte.size());
        const std::string_view ligne = rogner_ligne(texte.substr(debut, fin - debut));
        debut = fin + 1;
        if (ligne.starts_with('[')) {
            dans_comptes = commun::egaux_ascii_sans_casse(ligne, "[Accounts]");
            continue;
        }
        if (!dans_comptes) continue;
        const auto egal = ligne.find('=');
        if (egal == std::string_view::npos) continue;
        const std::string_view cle = ligne.substr(0, egal);
        const std::string_view valeur = ligne.substr(egal + 1);
        const auto morceaux = segments(cle);
        if (morceaux.size() == 2 && morceaux[1] == "url") {
            adresses[std::string(morceaux[0])] = std::string(valeur);
        } else if (morceaux.size() == 4 && (morceaux[1] == "Folders" || morceaux[1] == "FoldersWithPlaceholders" ||
                                            morceaux[1] == "Multifolders")) {
            // The kind is part of the map key, so folder 1 under "Folders" and folder 1 under
            // "Multifolders" stay two entries. A repeated line replaces the earlier value.
            auto& entree = entrees[{std::string(morceaux[0]), std::string(morceaux[1]), std::string(morceaux[2])}];
            if (morceaux[3] == "targetPath")
                entree.distant = std::string(valeur);
            else if (morceaux[3] == "localPath")
                entree.local = std::string(valeur);
        }
    }
    std::vector<DossierClient> dossiers;
    for (auto& [cle, brouillon] : entrees) {
        if (!brouillon.local) continue;
        DossierClient dossier;
        dossier.compte = std::get<0>(cle);
        if (auto adresse = adresses.find(dossier.compte); adresse != adresses.end()) dossier.serveur = adresse->second;
        dossier.local = std::move(*brouillon.local);
        // `choisir_dossier` compares against a path that opens with '/', so the remote path is
        // given one here: "Docs" becomes "/Docs", and a missing or empty value becomes "/".
        if (!brouillon.distant)
            dossier.distant = "/";
        else
            dossier.distant = brouillon.distant->starts_with('/') ? *brouillon.distant : "/" + *brouillon.distant;
        dossier.fichiers_virtuels = std::get<1>(cle) == "FoldersWithPlaceholders";
        dossiers.push_back(std::move(dossier));
    }
    return dossiers;
}

// Finds the deepest synchronised folder that contains "/<espace>/Foliens" and appends the rest to
// its local path. With `espace` "Equipe", remote "/Equipe" and local "/data/E", the result is
// "/data/E/Foliens".
std::optional<CopieDetectee> choisir_dossier(const std::vector<DossierClient>& dossiers, std::string_view espace) {
    const std::string cherche = "/" + std::string(espace) + "/Foliens";
    std::optional<CopieDetectee> meilleur;
    std::size_t longueur = 0;
    for (const auto& dossier : dossiers) {
        std::string_view t = dossier.distant;
        while (!t.empty() && t.back() == '/') t.remove_suffix(1);
        // A prefix must end at a folder boundary: "/Equ" opens "/Equipe/Foliens", but the next
        // character is 'i', so it is rejected. Remote "/" was trimmed to an empty view, which
        // matches with length 0 and so yields to a deeper match.
        if (!cherche.starts_with(t) || (cherche.size() != t.size() && cherche[t.size()] != '/')) continue;
        // Only a shorter match is passed over, so of two folders with the same remote path the
        // later one is kept.
        if (meilleur && t.size() < longueur) continue;
        std::string racine = dossier.local;
        std::string_view reste = std::string_view(cherche).substr(t.size());
        std::size_t debut = 0;
        while (debut <= reste.size()) {
            const auto fin = std::min(reste.find('/', debut), reste.size());
            const std::string_view segment = reste.substr(debut, fin - debut);
            debut = fin + 1;
            // `reste` opens with '/' unless it is empty, so its first segment is empty and adds
            // nothing.
            if (segment.empty()) continue;
            if (!racine.ends_with('/')) racine += '/';
            racine += segment;
        }
        meilleur = CopieDetectee{std::move(racine), dossier};
        longueur = t.size();
    }
    return meilleur;
}

std::optional<CopieDetectee> dossiers_synchronises(std::string_view espace) {
    const auto configuration = commun::dossier_configuration();
    if (!configuration) return std::nullopt;
    auto texte = commun::lire_fichier(*configuration / "Nextcloud" / "nextcloud.cfg");
    if (!texte || !commun::est_utf8_valide(*texte)) return std::nullopt;
    auto choix = choisir_dossier(analyser_configuration(*texte), espace);
    if (!choix) return std::nullopt;
    struct stat etat {};
    // So far the path is only computed from the configuration; it counts once it is a folder on
    // disk. stat follows links, so a link to a folder is accepted.
    if (::stat(choix->racine.c_str(), &etat) != 0 || !S_ISDIR(etat.st_mode)) return std::nullopt;
    return choix;
}

std::string json_copie_detectee(const std::optional<CopieDetectee>& copie) {
    if (!copie) return "null";
    std::string sortie = "{\"racine\":";
    commun::ecrire_texte_json(sortie, copie->racine);
    sortie += ",\"dossier\":{\"compte\":";
    commun::ecrire_texte_json(sortie, copie->dossier.compte);
    sortie += ",\"serveur\":";
    if (copie->dossier.serveur)
        commun::ecrire_texte_json(sortie, *copie->dossier.serveur);
    else
        sortie += "null";
    sortie += ",\"local\":";
    commun::ecrire_texte_json(sortie, copie->dossier.local);
    sortie += ",\"distant\":";
    commun::ecrire_texte_json(sortie, copie->dossier.distant);
    sortie += copie->dossier.fichiers_virtuels ? ",\"fichiers_virtuels\":true}}" : ",\"fichiers_virtuels\":false}}";
    return sortie;
}

}  // namespace foliens::format
