// The cloud connection on the application's side.

#include <foliens/app/rulva.hpp>

#include <cstdlib>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <foliens/app/adresses.hpp>
#include <foliens/app/familles.hpp>
#include <foliens/app/notes.hpp>
#include <foliens/app/racine.hpp>
#include <foliens/commun/essayer.hpp>
#include <foliens/commun/fichiers.hpp>
#include <foliens/commun/texte.hpp>
#include <foliens/commun/url.hpp>
#include <foliens/rulva/connexion.hpp>
#include <foliens/rulva/etat.hpp>

namespace foliens::app {

namespace {

std::optional<std::string_view> variable_rulva() {
    const char* valeur = std::getenv("FOLIENS_RULVA");
    if (valeur == nullptr) return std::nullopt;
    return std::string_view(valeur);
}

using commun::minuscules_ascii;

bool caractere_garde(UChar32 c) {
    if (c == '-' || c == '_' || c == '.' || c == '@') return true;
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    const auto categorie = u_charType(c);
    return categorie == U_DECIMAL_DIGIT_NUMBER || categorie == U_LETTER_NUMBER || categorie == U_OTHER_NUMBER;
}

}  // namespace

std::string adresse_rulva_du(std::optional<std::string_view> variable) {
    if (variable && adresse_sure(*variable)) return std::string(*variable);
    return FOLIENS_RULVA_DEFAUT;
}

std::string adresse_rulva_defaut() { return adresse_rulva_du(variable_rulva()); }

std::string hote_de_l_adresse(std::string_view adresse) {
    auto schema = adresse.find("://");
    if (schema == std::string_view::npos) return std::string(adresse);
    std::string_view reste = adresse.substr(schema + 3);
    return std::string(reste.substr(0, reste.find('/')));
}

// ---- the seams of the set-up and of the notebook store -----------------------------------

PartRulva ouvrir_coffre_rulva(Application&) {
    // 1. The host of the default cloud address names the one entry.
    const std::string hote = hote_de_l_adresse(adresse_rulva_defaut());
    // 2. The entry; the cloud stays unconnected when the store cannot open it.
    auto entree = rulva::entree_coffre_rulva(hote);
    if (!entree) return {};
    PartRulva part;
    part.entree = std::make_shared<rulva::EntreeCoffre>(std::move(*entree));
    // 3. The stored credentials; anything unreadable leaves the cloud unconnected.
    if (auto lues = rulva::lire_identifiants(*part.entree); lues && *lues)
        part.identifiants = std::make_shared<const rulva::Identifiants>(std::move(**lues));
    return part;
}

std::optional<rulva::Identifiants> identifiants_rulva(const Etat& etat) {
    auto identifiants = etat.identifiants.lire();
    if (!identifiants) return std::nullopt;
    return *identifiants;
}

std::string nom_sur_compte(std::string_view compte) {
    const std::string texte = commun::decoder_utf8_avec_pertes(compte);
    std::string sortie;
    sortie.reserve(texte.size());
    const auto* octets = reinterpret_cast<const std::uint8_t*>(texte.data());
    const auto longueur = static_cast<std::int32_t>(texte.size());
    for (std::int32_t i = 0; i < longueur;) {
        const std::int32_t debut = i;
        UChar32 c = 0;
        U8_NEXT(octets, i, longueur, c);
        if (c >= 0 && caractere_garde(c)) sortie.append(texte, static_cast<std::size_t>(debut),
                                                        static_cast<std::size_t>(i - debut));
        else sortie += '_';
    }
    // NB: the name is a folder below <data>/rulva: never the folder itself nor its parent.
    if (sortie.find_first_not_of('.') == std::string::npos) sortie.assign(std::max<std::size_t>(sortie.size(), 1), '_');
    // The file systems' limit on one name.
    return std::string(commun::couper_utf8(sortie, 255));
}

std::expected<std::filesystem::path, std::string> dossier_rulva(const Application& app, std::string_view compte) {
    // 1. The data folder.
    const auto donnees = ESSAYER(app.dossiers().donnees);
    // 2. One strict child of <data>/rulva per account.
    const std::filesystem::path parent = donnees / "rulva";
    const std::filesystem::path dossier = parent / nom_sur_compte(compte);
    if (dossier.parent_path() != parent || dossier.filename() == "." || dossier.filename() == "..")
        return std::unexpected(std::string("dossier de compte refusé : ") + std::string(compte));
    return dossier;
}

std::expected<std::optional<std::filesystem::path>, std::string> dossier_local_rulva(Application& app, Etat& etat) {
    // 1. No credentials: no cloud folder.
    auto identifiants = identifiants_rulva(etat);
    if (!identifiants) return std::optional<std::filesystem::path>{};
    // 2–3. The account's folder, created.
    auto dossier = ESSAYER(dossier_rulva(app, identifiants->uid));
    if (auto cree = commun::creer_dossiers(dossier); !cree) return std::unexpected(commun::afficher(cree.error()));
    // 4. The notebook root (the settings' root is left as it is).
    ESSAYER(fixer_racine(app, etat, dossier));
    return std::optional<std::filesystem::path>(std::move(dossier));
}

std::expected<void, std::string> noter_deplacement(const std::filesystem::path& racine, std::string_view ancien,
                                                   std::string_view nouveau) {
    auto note = rulva::noter_deplacement(racine, ancien, nouveau);
    if (!note) return std::unexpected(commun::afficher(note.error()));
    return {};
}

bool chercher_copies_conflit(const std::filesystem::path& dossier) {
    namespace fs = std::filesystem;
    std::error_code code;
    // Depth first; symbolic links to folders are not entered.
    fs::recursive_directory_iterator it(dossier, fs::directory_options::skip_permission_denied, code);
    if (code) return false;
    for (const fs::recursive_directory_iterator fin; it != fin; it.increment(code)) {
        if (code) return false;
        // A folder set aside as a conflict copy counts too, whatever it holds.
        const std::string nom = commun::decoder_utf8_avec_pertes(it->path().filename().string());
        if (nom.find("(conflicted copy ") != std::string::npos) return true;
    }
    return false;
}

bool hote_admis(std::string_view adresse) {
    // The test seam: exactly the scheme, host and port of an admitted FOLIENS_RULVA.
    if (auto variable = variable_rulva(); variable && adresse_sure(*variable)) {
        auto attendue = commun::analyser_url(*variable);
        auto donnee = commun::analyser_url(adresse);
        if (attendue && donnee && !donnee->identifiants && donnee->schema == attendue->schema &&
            minuscules_ascii(donnee->hote) == minuscules_ascii(attendue->hote) &&
            donnee->port_effectif() == attendue->port_effectif())
            return true;
    }
    // 1. Exactly "https://".
    constexpr std::string_view schema = "https://";
    if (!adresse.starts_with(schema)) return false;
    // 2. The authority.
    std::string_view autorite = adresse.substr(schema.size());
    autorite = autorite.substr(0, autorite.find_first_of("/?#"));
    if (autorite.empty()) return false;
    // 3. No port, no user part, no backslash.
    if (autorite.find_first_of(":@\\") != std::string_view::npos) return false;
    // 4. The domain or one of its sub-domains.
    const std::string hote = minuscules_ascii(autorite);
    const std::string domaine = minuscules_ascii(FOLIENS_DOMAINE);
    return hote == domaine || hote.ends_with("." + domaine);
}

}  // namespace foliens::app
