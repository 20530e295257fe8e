// The updater: the signed release feed and the installation of its package.

#include <foliens/plateforme/mises_a_jour.hpp>

#include <charconv>
#include <system_error>
#include <vector>

#include <foliens/commun/base64.hpp>
#include <foliens/commun/essayer.hpp>
#include <foliens/commun/fichiers.hpp>
#include <foliens/commun/http.hpp>
#include <foliens/commun/url.hpp>
#include <foliens/plateforme/minisign.hpp>

#include <nlohmann/json.hpp>

namespace foliens::plateforme {

namespace {

// Feed bodies are capped at 1024 * 1024 = 1048576 bytes; verifier_flux passes this to obtenir,
// while a package is held to the limit given in the settings.
constexpr std::uint64_t taille_maximum_flux = 1024 * 1024;

// A version text once parsed. lire_version drops build metadata, so it has no place here. An empty
// pre means a final release, which comparer ranks above a pre-release with the same three numbers.
struct Version {
    std::uint64_t majeure = 0, mineure = 0, corrective = 0;
    std::vector<std::string> pre;  // pre-release identifiers
};

// Reads a decimal number whole or not at all: an empty text, a leading zero ("0" alone passes), a
// sign or a value beyond 64 bits gives nullopt. comparer relies on that nullopt to tell numeric
// pre-release identifiers from textual ones.
std::optional<std::uint64_t> nombre(std::string_view texte) {
    if (texte.empty() || (texte.size() > 1 && texte[0] == '0')) return std::nullopt;
    std::uint64_t valeur = 0;
    auto [fin, erreur] = std::from_chars(texte.data(), texte.data() + texte.size(), valeur);
    // from_chars stops at the first non-digit without reporting an error, so the end pointer is
    // tested too: "12a" would otherwise read as 12.
    if (erreur != std::errc() || fin != texte.data() + texte.size()) return std::nullopt;
    return valeur;
}

// Cuts the text in a fixed order: an optional 'v', all that follows the first '+', then the
// pre-release after the first '-'. The '+' goes first because build metadata may hold a hyphen:
// "1.2.3+a-b" has no pre-release. "v1.2.3-rc.1+5" gives 1, 2, 3 and the identifiers "rc" and "1".
std::optional<Version> lire_version(std::string_view texte) {
    if (texte.starts_with('v')) texte.remove_prefix(1);
    if (auto plus = texte.find('+'); plus != std::string_view::npos) texte = texte.substr(0, plus);
    std::string_view pre;
    if (auto tiret = texte.find('-'); tiret != std::string_view::npos) {
        pre = texte.substr(tiret + 1);
        texte = texte.substr(0, tiret);
        // A hyphen with nothing after it is an error; past this test an empty pre means that there
        // was no hyphen at all.
        if (pre.empty()) return std::nullopt;
    }
    Version version;
    std::uint64_t* parties[] = {&version.majeure, &version.mineure, &version.corrective};
    for (int i = 0; i < 3; ++i) {
        auto point = texte.find('.');
        if ((i < 2) == (point == std::string_view::npos)) return std::nullopt;
        auto n = nombre(texte.substr(0, point));
        if (!n) return std::nullopt;
        *parties[i] = *n;
        texte = i < 2 ? texte.substr(point + 1) : std::string_view();
    }
    while (!pre.empty()) {
        auto point = pre.find('.');
        auto identifiant = pre.substr(0, point);
        if (identifiant.empty()) return std::nullopt;
        version.pre.emplace_back(identifiant);
        // The last identifier must empty pre by hand: npos + 1 wraps to 0, so substr would return
        // the same text and the loop would not end.
        pre = point == std::string_view::npos ? std::string_view() : pre.substr(point + 1);
    }
    return version;
}

// Semantic Versioning 2.0.0 §11: numeric identifiers compare as numbers and
// below alphanumeric ones; a version without pre-release is the greater.
int comparer(const Version& a, const Version& b) {
    // Compares instead of subtracting, because a difference of unsigned values would wrap around.
    auto signe = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
    if (int c = signe(a.majeure, b.majeure)) return c;
    if (int c = signe(a.mineure, b.mineure)) return c;
    if (int c = signe(a.corrective, b.corrective)) return c;
    // At least one side has no pre-release here. If both lack one, the factor is 0 and they are
    // equal. Otherwise the sizes are compared in swapped order so that the empty side wins:
    // "1.0.0" against "1.0.0-rc.1" gives signe(2, 0) * 1 = 1.
    if (a.pre.empty() || b.pre.empty()) return signe(b.pre.size(), a.pre.size()) * (a.pre.empty() != b.pre.empty());
    for (std::size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i) {
        auto na = nombre(a.pre[i]), nb = nombre(b.pre[i]);
        int c;
        // As numbers 10 ranks above 9; as text "10" would come first.
        if (na && nb) c = signe(*na, *nb);
        else if (na) c = -1;
        else if (nb) c = 1;
        else c = signe(a.pre[i].compare(b.pre[i]), 0);
        if (c) return c;
    }
    // The shared identifiers are all equal, so the longer list wins: "1.0.0-rc.1" is above
    // "1.0.0-rc".
    return signe(a.pre.size(), b.pre.size());
}

// The search resumes after the inserted text, so a value that contains the pattern is not expanded
// again and the loop ends. The pattern must not be empty: it would match at each position without
// end.
std::string remplacer_tout(std::string texte, std::string_view motif, std::string_view par) {
    for (auto position = texte.find(motif); position != std::string::npos; position = texte.find(motif, position + par.size()))
        texte.replace(position, motif.size(), par);
    return texte;
}

// Fills the placeholders of the feed's address from the settings. Each is replaced in its plain
// form, then with encoded braces, so "{{arch}}" and "%7B%7Barch%7D%7D" both become the processor's
// name.
std::string adresse_du_flux(const ReglagesMisesAJour& reglages) {
    auto adresse = reglages.flux;
    for (auto [motif, valeur] : {std::pair<std::string_view, std::string_view>{"{{target}}", reglages.systeme},
                                 {"{{arch}}", reglages.processeur},
                                 {"{{bundle_type}}", reglages.genre_paquet},
                                 {"{{current_version}}", reglages.version_courante}}) {
        adresse = remplacer_tout(std::move(adresse), motif, valeur);
        // The percent-encoded form of the braces.
        std::string encode = remplacer_tout(remplacer_tout(std::string(motif), "{", "%7B"), "}", "%7D");
        adresse = remplacer_tout(std::move(adresse), encode, valeur);
    }
    return adresse;
}

// Time and size limits are not set here but on each request, so the feed and the package can share
// this client setup and still differ in their limits.
std::expected<commun::ClientHttp, std::string> client_http() {
    commun::ReglagesClient reglages;
    auto client = commun::ClientHttp::creer(std::move(reglages));
    if (!client) return std::unexpected(commun::afficher(client.error()));
    return std::move(*client);
}

// GET with a size limit (a body announced above it stops the transfer at
// once) and the request's time limits; the body, or the failure's text.
std::expected<commun::Reponse, std::string> obtenir(const commun::ClientHttp& client, commun::Requete requete,
                                                    std::uint64_t limite) {
    // Both the feed's address and the package address read from the feed pass this check before
    // any request is sent.
    ESSAYER(commun::adresse_sure(requete.url));
    requete.taille_max_reponse = limite;
    auto reponse = client.executer(requete);
    // Tested ahead of the general failure so that the message can state the limit.
    if (!reponse && reponse.error().genre == commun::GenreErreurHttp::TropVolumineux)
        return std::unexpected("taille limite dépassée (" + std::to_string(limite) + " octets)");
    if (!reponse) return std::unexpected(commun::afficher(reponse.error()));
    return std::move(*reponse);
}

// Returns what follows "version:" in the first word that starts with it, words being separated by
// spaces or tabs: "timestamp:5 version:1.4.0" gives "1.4.0". A bare "version:" gives an empty
// string, which installer_paquet then rejects as unreadable.
std::optional<std::string> version_du_commentaire(std::string_view commentaire) {
    constexpr std::string_view cle = "version:";
    std::size_t position = 0;
    while (position < commentaire.size()) {
        auto fin = commentaire.find_first_of(" \t", position);
        auto mot = commentaire.substr(position, fin == std::string_view::npos ? std::string_view::npos : fin - position);
        if (mot.starts_with(cle)) return std::string(mot.substr(cle.size()));
        if (fin == std::string_view::npos) break;
        position = fin + 1;
    }
    return std::nullopt;
}

}  // namespace

// Answers -1, 0 or 1 as a is below, equal to or above b, and nullopt when either text cannot be
// read, which callers must not confuse with 0. Build metadata and a leading 'v' do not count:
// "v1.2.0" and "1.2.0+5" give 0.
std::optional<int> comparer_versions(std::string_view a, std::string_view b) {
    auto va = lire_version(a), vb = lire_version(b);
    if (!va || !vb) return std::nullopt;
    return comparer(*va, *vb);
}

// Has three outcomes: an error text, an empty optional when there is nothing to install (status
// 204, or a version not above the current one), or a filled MiseAJour. The latter is only an
// announcement; installer_paquet verifies the package itself.
std::expected<std::optional<MiseAJour>, std::string> verifier_flux(const ReglagesMisesAJour& reglages) {
    auto client = ESSAYER(client_http());
    commun::Requete requete;
    requete.url = adresse_du_flux(reglages);
    requete.delai_total = std::chrono::seconds(30);
    auto reponse = ESSAYER(obtenir(client, std::move(requete), taille_maximum_flux));
    if (reponse.statut == 204) return std::optional<MiseAJour>{};
    if (reponse.statut < 200 || reponse.statut > 299)
        return std::unexpected("le flux a répondu " + std::to_string(reponse.statut));

    // The last argument turns exceptions off: malformed JSON comes back as a discarded value, to
    // be tested before any lookup.
    auto document = nlohmann::json::parse(reponse.corps, nullptr, false);
    if (document.is_discarded() || !document.is_object()) return std::unexpected(std::string("flux illisible"));
    auto version = document.find("version");
    if (version == document.end() || !version->is_string())
        return std::unexpected(std::string("flux illisible : version absente"));
    auto ordre = comparer_versions(version->get<std::string>(), reglages.version_courante);
    if (!ordre) return std::unexpected("flux illisible : version " + version->dump());
    // Decided before the platforms are read, so a feed with nothing newer is no error even if it
    // lists no package for this system.
    if (*ordre <= 0) return std::optional<MiseAJour>{};

    MiseAJour mise_a_jour;
    mise_a_jour.version = version->get<std::string>();
    if (mise_a_jour.version.starts_with('v')) mise_a_jour.version.erase(0, 1);
    if (auto notes = document.find("notes"); notes != document.end() && notes->is_string())
        mise_a_jour.notes = notes->get<std::string>();
    auto plateformes = document.find("platforms");
    // The entry of this system and processor; the one that also names the kind
    // of package this program was installed from comes first.
    const std::string plateforme = reglages.systeme + "-" + reglages.processeur;
    if (plateformes == document.end() || !plateformes->is_object())
        return std::unexpected("aucun paquet pour " + plateforme + " dans le flux");
    std::string cible = plateforme + "-" + reglages.genre_paquet;
    if (!plateformes->contains(cible)) cible = plateforme;
    if (!plateformes->contains(cible)) return std::unexpected("aucun paquet pour " + plateforme + " dans le flux");
    const auto& entree = (*plateformes)[cible];
    // The contains tests must come first, since operator[] on a const JSON object requires the key
    // to exist.
    if (!entree.is_object() || !entree.contains("url") || !entree["url"].is_string() || !entree.contains("signature") ||
        !entree["signature"].is_string())
        return std::unexpected("entrée " + cible + " du flux illisible");
    mise_a_jour.url = entree["url"].get<std::string>();
    mise_a_jour.signature = entree["signature"].get<std::string>();
    return std::optional<MiseAJour>(std::move(mise_a_jour));
}

// Key, program path and signature encoding are checked before the download, so a bad setting costs
// no transfer. The package stays in memory, and the installed program is touched only by the last
// step; an earlier return leaves it as it was.
std::expected<void, std::string> installer_paquet(const ReglagesMisesAJour& reglages, const MiseAJour& mise_a_jour) {
    auto cle = lire_cle_minisign_base64(reglages.cle_base64);
    if (!cle) return std::unexpected("clé de mise à jour invalide : " + cle.error());
    if (reglages.programme.empty()) return std::unexpected(std::string("programme installé introuvable"));

    // The signature text: the .minisig file, as Base64 (or as it is).
    std::string signature = mise_a_jour.signature;
    if (!signature.starts_with("untrusted comment:")) {
        auto decodee = commun::decoder_base64(signature);
        if (!decodee) return std::unexpected(std::string("signature illisible"));
        signature.assign(decodee->begin(), decodee->end());
    }

    auto client = ESSAYER(client_http());
    // A package may be large: no total limit, but a server that stops
    // answering, or stops sending, is given up.
    commun::Requete requete;
    requete.url = mise_a_jour.url;
    requete.delai_reponse = reglages.delai_paquet;
    auto reponse = ESSAYER(obtenir(client, std::move(requete), reglages.taille_maximum));
    if (reponse.statut < 200 || reponse.statut > 299)
        return std::unexpected("le téléchargement a répondu " + std::to_string(reponse.statut));
    // A view of the response's body, not a copy: reponse must outlive it unchanged, and the bytes
    // verified are the ones written at the end.
    std::span<const std::uint8_t> paquet(reinterpret_cast<const std::uint8_t*>(reponse.corps.data()),
                                         reponse.corps.size());

    // Nothing of the package is used before its signature and its trusted
    // comment are verified against the compiled-in key.
    auto commentaire = ESSAYER(verifier_minisign(*cle, paquet, signature));
    // The version is read from the verified comment, not from the feed, whose version field is
    // merely an announcement.
    auto version = version_du_commentaire(commentaire);
    if (!version) return std::unexpected(std::string("le paquet signé ne dit pas sa version"));
    auto face_courante = comparer_versions(*version, reglages.version_courante);
    if (!face_courante) return std::unexpected("version du paquet illisible : " + *version);
    // An equal version is refused like an older one, so a correctly signed but older package
    // cannot replace the installed program.
    if (*face_courante <= 0)
        return std::unexpected("le paquet (" + *version + ") n'est pas plus récent que la version installée (" +
                               reglages.version_courante + ")");
    // An announced version that cannot be read is refused here too, since nullopt differs from 0.
    if (comparer_versions(*version, mise_a_jour.version) != 0)
        return std::unexpected("le paquet (" + *version + ") n'est pas la version annoncée (" + mise_a_jour.version + ")");
    // The literal is split because \x takes every hexadecimal digit that follows and would swallow
    // the 'E'.
    if (!reponse.corps.starts_with("\x7f" "ELF")) return std::unexpected(std::string("le paquet n'est pas un programme"));

    // The installed executable is replaced in one rename: a crash leaves the
    // old program or the new one, never a torn file.
    commun::OptionsEcriture options;
    // The execute bits are needed for the new file to be started as a program.
    options.mode = 0755;
    if (auto ecrit = commun::ecrire_atomiquement(reglages.programme, reponse.corps, options); !ecrit)
        return std::unexpected(commun::afficher(ecrit.error()));
    return {};
}

}  // namespace foliens::plateforme
