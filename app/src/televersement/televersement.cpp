// Uploads to the union server: `app_televerser` for a file on disk,
// `app_televerser_octets` for bytes the page holds (copied first to a
// temporary file in "televersements"), and the stored names of such files.

#include <foliens/app/televersement.hpp>

#include <chrono>
#include <system_error>

#include <foliens/api/client.hpp>
#include <foliens/app/commandes.hpp>
#include <foliens/app/erreurs.hpp>
#include <foliens/app/etats.hpp>
#include <foliens/app/familles.hpp>
#include <foliens/commun/essayer.hpp>
#include <foliens/commun/fichiers.hpp>
#include <foliens/commun/horloge.hpp>
#include <foliens/commun/ids.hpp>
#include <foliens/commun/texte.hpp>

namespace foliens::app {

namespace fs = std::filesystem;

namespace {

// The next code point of valid UTF-8 at `i`, or the byte itself.
char32_t point_suivant(std::string_view texte, std::size_t& i) {
    unsigned char c = static_cast<unsigned char>(texte[i]);
    std::size_t longueur = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    if (i + longueur > texte.size()) longueur = 1;
    char32_t point = longueur == 1 ? c : c & (0xFF >> (longueur + 1));
    for (std::size_t k = 1; k < longueur; ++k) point = (point << 6) | (static_cast<unsigned char>(texte[i + k]) & 0x3F);
    i += longueur;
    return point;
}

api::Fichier vers_api(const Fichier& f) {
    return {f.chemin, f.type_mime, f.cle, f.televersement, f.offset, f.taille, f.termine};
}

Fichier depuis_api(const api::Fichier& f) {
    return {f.chemin, f.type_mime, f.cle, f.televersement, f.offset, f.taille, f.termine};
}

constexpr std::chrono::hours AGE_COPIES{24};

}  // namespace

void nettoyer_nom_fichier(std::string_view nom, std::string& sortie) {
    for (std::size_t i = 0; i < nom.size();) {
        std::size_t debut = i;
        char32_t point = point_suivant(nom, i);
        bool remplace = point <= 0x1F || (point >= 0x7F && point <= 0x9F) || point == U'"' || point == U'*' ||
                        point == U':' || point == U'<' || point == U'>' || point == U'?' || point == U'|';
        if (remplace) sortie += '_';
        else sortie.append(nom.substr(debut, i - debut));
    }
}

std::string couper_nom_fichier(std::string_view nom, std::size_t octets) {
    if (nom.size() <= octets) return std::string(nom);
    auto point = nom.rfind('.');
    if (point != std::string_view::npos && point > 0 && nom.size() - point < octets / 2) {
        std::string_view extension = nom.substr(point);
        std::string coupe(commun::couper_utf8(nom.substr(0, point), octets - extension.size()));
        return coupe + std::string(extension);
    }
    return std::string(commun::couper_utf8(nom, octets));
}

std::string nom_fichier_depose(std::string_view nom) {
    // 1.
    auto separateur = nom.find_last_of("/\\");
    if (separateur != std::string_view::npos) nom.remove_prefix(separateur + 1);
    // 2.
    std::string propre;
    nettoyer_nom_fichier(nom, propre);
    // 3. 4.
    std::string_view reste = commun::rogner(propre);
    while (reste.starts_with('.')) reste.remove_prefix(1);
    // 5.
    if (reste.empty()) return "photo.jpg";
    // NB: a stored name stays under the file-system limit, cut at a
    // character boundary with its extension kept.
    return couper_nom_fichier(reste, OCTETS_NOM_MAX);
}

std::optional<std::string> type_mime_extension(const fs::path& chemin) {
    std::string nom = chemin.filename().string();
    if (nom.empty() || nom == "..") return std::nullopt;
    auto point = nom.rfind('.');
    if (point == std::string::npos || point == 0) return std::nullopt;
    std::string extension = nom.substr(point + 1);
    if (!commun::est_utf8_valide(extension)) return std::nullopt;
    extension = commun::minuscules(extension);
    static const std::pair<std::string_view, std::string_view> table[] = {
        {"pdf", "application/pdf"}, {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"png", "image/png"},
        {"gif", "image/gif"},       {"webp", "image/webp"}, {"heic", "image/heic"}, {"m4a", "audio/mp4"},
        {"mp4", "audio/mp4"},       {"aac", "audio/aac"},   {"mp3", "audio/mpeg"},  {"wav", "audio/wav"},
        {"ogg", "audio/ogg"},       {"oga", "audio/ogg"},   {"opus", "audio/ogg"},  {"webm", "audio/webm"},
    };
    for (const auto& [e, type] : table)
        if (e == extension) return std::string(type);
    return std::nullopt;
}

api::Resultat<std::string> televerser_fichier(const api::ClientApi& client, Fichier& fichier,
                                              const std::function<void(const Fichier&, bool)>& crochet) {
    api::Fichier etat = vers_api(fichier);
    api::CrochetTeleversement relais;
    if (crochet) relais = [&](const api::Fichier& f, bool morceau) {
        fichier = depuis_api(f);
        crochet(fichier, morceau);
    };
    auto issue = api::televerser_app(client, etat, relais);
    fichier = depuis_api(etat);
    return issue;
}

bool televersement_a_recommencer(const api::ErreurApi& e) {
    if (e.genre != api::GenreErreurApi::Serveur) return false;
    return e.statut == 404 || e.statut == 410 || e.code == "TELEVERSEMENT_INCONNU" ||
           e.code == "TELEVERSEMENT_INDISPONIBLE" || e.code == "SHA256_INCORRECT";
}

void recommencer_fichier(Fichier& f) {
    f.cle.reset();
    f.televersement.reset();
    f.offset = 0;
    f.termine = false;
}

std::expected<std::string, ErreurCommande> verifier_fichier_a_televerser(
    const api::ClientApi& client, const std::string& chemin, const std::optional<std::string>& type_mime,
    std::optional<std::uint64_t> taille_max, const std::optional<std::vector<std::string>>& types) {
    auto refus = [](std::string texte) { return std::unexpected(erreur_serveur(std::move(texte))); };
    // 1.
    std::error_code ec;
    auto statut = fs::status(chemin, ec);
    if (ec || !fs::exists(statut)) return refus("Fichier introuvable.");
    // 2. A folder, a link, or anything else that is not a plain file (a FIFO, a device).
    auto propre = fs::symlink_status(chemin, ec);
    if (ec || fs::is_symlink(propre) || !fs::is_regular_file(statut)) return refus("Ce n'est pas un fichier.");
    // 3.
    auto taille = fs::file_size(chemin, ec);
    if (ec) return refus("Fichier introuvable.");
    if (taille == 0) return refus("Ce fichier est vide.");
    // 4.
    if (taille_max && taille > *taille_max)
        return refus("Ce fichier dépasse " + std::to_string(*taille_max / 1048576) + " Mo.");
    // 5.
    std::optional<std::string> type = type_mime && !type_mime->empty() ? type_mime : type_mime_extension(chemin);
    if (!type) return refus("Type de fichier non accepté.");
    // 6.
    if (types && !types->empty() && std::ranges::find(*types, *type) == types->end())
        return refus("Type de fichier non accepté.");
    // 7.
    Fichier fichier{chemin, *type, std::nullopt, std::nullopt};
    auto issue = televerser_fichier(client, fichier);
    // 8.
    if (!issue && televersement_a_recommencer(issue.error()) && fichier.televersement) {
        recommencer_fichier(fichier);
        issue = televerser_fichier(client, fichier);
    }
    // 9.
    if (!issue) return std::unexpected(erreur_commande_depuis_api(issue.error()));
    return std::move(*issue);
}

std::expected<fs::path, std::string> dossier_televersements(Application& app) {
    const auto donnees = ESSAYER(app.dossiers().donnees);
    return donnees / "televersements";
}

void purger_televersements(Application& app) {
    auto dossier = dossier_televersements(app);
    // NB: a link standing for the folder leads to someone else's files.
    if (!dossier || !commun::dossier_sans_lien(*dossier)) return;
    const auto limite = std::chrono::system_clock::time_point(std::chrono::milliseconds(commun::maintenant_ms())) -
                        AGE_COPIES;
    std::error_code ec;
    for (fs::directory_iterator it(*dossier, ec), fin; !ec && it != fin; it.increment(ec)) {
        std::error_code ec_entree;
        if (!fs::is_regular_file(it->symlink_status(ec_entree))) continue;
        auto ecrit = it->last_write_time(ec_entree);
        if (ec_entree) continue;
        if (std::chrono::file_clock::to_sys(ecrit) < limite) fs::remove(it->path(), ec_entree);
    }
}

namespace {

std::expected<api::ClientApi, Rejet> client_televersement(const Contexte& ctx) {
    auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
    if (!etat->client) return std::unexpected(rejet_etat_absent(ctx, "etat"));
    return *etat->client;
}

Issue commande_televerser(Contexte& ctx) {
    auto client = ESSAYER(client_televersement(ctx));
    auto chemin = ESSAYER(argument<std::string>(ctx, "chemin"));
    auto type = ESSAYER(argument<std::optional<std::string>>(ctx, "typeMime"));
    auto taille_max = ESSAYER(argument<std::optional<std::uint64_t>>(ctx, "tailleMax"));
    auto types = ESSAYER(argument<std::optional<std::vector<std::string>>>(ctx, "types"));
    auto id = ESSAYER(par_commande(verifier_fichier_a_televerser(client, chemin, type, taille_max, types)));
    return repondre(nlohmann::json(id));
}

Issue commande_televerser_octets(Contexte& ctx) {
    auto client = ESSAYER(client_televersement(ctx));
    auto nom = ESSAYER(argument<std::string>(ctx, "nom"));
    auto octets = ESSAYER(argument<Octets>(ctx, "octets"));
    auto type = ESSAYER(argument<std::optional<std::string>>(ctx, "typeMime"));
    auto refus = [](std::string texte) { return std::unexpected(rejet_commande(erreur_serveur(std::move(texte)))); };
    // 1.
    auto dossier = dossier_televersements(ctx.app);
    if (!dossier) return refus("Dossier de l'app introuvable.");
    // 2.
    if (auto cree = commun::creer_dossiers(*dossier); !cree) return refus(afficher(cree.error()));
    // 3. NB: the copy's name, UUID included, stays under the file-system limit.
    const std::string prefixe = commun::nouvel_uuid() + "-";
    fs::path copie = *dossier / (prefixe + couper_nom_fichier(nom_fichier_depose(nom), OCTETS_NOM_MAX - prefixe.size()));
    commun::OptionsEcriture options;
    options.ecrasement = commun::Ecrasement::Refuse;
    if (auto ecrit = commun::ecrire_atomiquement(copie, std::span<const std::uint8_t>(octets), options); !ecrit)
        return refus(afficher(ecrit.error()));
    // 4.
    auto issue = verifier_fichier_a_televerser(client, copie.string(), type, std::nullopt, std::nullopt);
    // 5.
    std::error_code ec;
    fs::remove(copie, ec);
    auto id = ESSAYER(par_commande(std::move(issue)));
    return repondre(nlohmann::json(id));
}

}  // namespace

void enregistrer_commandes_televersement(Table& table) {
    table.ajouter("app_televerser", Mode::Tache, &commande_televerser);
    table.ajouter("app_televerser_octets", Mode::Tache, &commande_televerser_octets);
}

}  // namespace foliens::app
