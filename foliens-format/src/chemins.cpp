// Relative store paths, page texts, listings, atomic writes and versions.

#include <foliens/commun/chemin_relatif.hpp>
#include <foliens/commun/essayer.hpp>
#include <foliens/commun/fichiers.hpp>
#include <foliens/commun/hachage.hpp>
#include <foliens/commun/texte.hpp>
#include <foliens/format/chemins.hpp>
#include <foliens/format/fichiers.hpp>

#include "disque.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace foliens::format {

namespace {

// Spelled out by range, so the answer does not depend on the locale and bytes of accented letters
// never count.
bool est_lettre_ascii(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The single plain name a piece stands for, or nothing when it is refused.
// The rules are the Windows ones (backslash, drive letter, "." and ".."), so
// that stored paths behave alike on every platform.
std::optional<std::string_view> nom_du_morceau(std::string_view morceau) {
    // A NUL would cut the name short in system calls that take C strings, so the file reached
    // would differ from the one checked.
    if (morceau.find('\0') != std::string_view::npos) return std::nullopt;
    if (morceau.starts_with("\\\\")) return std::nullopt;
    // Refuses "C:" and also "C:notes", which Windows reads relative to a drive and not to the
    // folder it is joined to.
    if (morceau.size() >= 2 && est_lettre_ascii(morceau[0]) && morceau[1] == ':') return std::nullopt;
    if (morceau.starts_with('\\')) return std::nullopt;
    std::optional<std::string_view> seul;
    std::size_t nombre = 0;
    bool premier = true;
    std::size_t debut = 0;
    // Splits on backslashes and counts the names found. "a\" gives the single name "a", since
    // empty parts are skipped, while "a\b" counts two names and is refused.
    while (debut <= morceau.size()) {
        const auto fin = std::min(morceau.find('\\', debut), morceau.size());
        const std::string_view partie = morceau.substr(debut, fin - debut);
        debut = fin + 1;
        if (partie.empty()) continue;
        // A "." is dropped only after a first name: "a\." gives "a", but in ".\a" the "." counts
        // as a name, which makes two, and the piece is refused.
        if (partie == "." && !premier) continue;
        premier = false;
        ++nombre;
        seul = partie;
    }
    // The count is tested first, so `seul` is read only when it holds a value.
    if (nombre != 1 || *seul == "." || *seul == "..") return std::nullopt;
    return seul;
}

}  // namespace

// Gives the French message for the user. Accented letters are written as their UTF-8 bytes, so the
// text does not depend on the encoding of the source. The final return covers a value outside the
// listed kinds.
std::string afficher(const ErreurFolien& erreur) {
    using Genre = ErreurFolien::Genre;
    switch (erreur.genre) {
    case Genre::CheminRefuse: return "chemin refus\xC3\xA9 : " + erreur.chemin;
    case Genre::Introuvable: return "introuvable : " + erreur.chemin;
    case Genre::Io: return erreur.chemin + " : " + erreur.source;
    case Genre::ModifieAilleurs: return "modifi\xC3\xA9 ailleurs depuis l'ouverture : " + erreur.chemin;
    case Genre::NoteIllisible: return "note illisible (UTF-8 invalide) : " + erreur.chemin;
    }
    return erreur.chemin;
}

ErreurFolien chemin_refuse(std::string_view texte) {
    return {ErreurFolien::Genre::CheminRefuse, std::string(texte), {}};
}

// Error 2 on Linux reads "No such file or directory (os error 2)".
std::string texte_erreur_systeme(std::error_code code) {
    return code.message() + " (os error " + std::to_string(code.value()) + ")";
}

// A refusal made by the file layer itself has its own wording; only without one does the system
// error number give the message.
std::string texte_erreur_fichier(const commun::ErreurFichier& erreur) {
    if (erreur.refus != commun::Refus::Aucun) return commun::texte_cause(erreur);
    return texte_erreur_systeme({erreur.numero, std::system_category()});
}

// The path may hold bytes that are not UTF-8, so it is decoded with losses to keep the message
// valid text.
ErreurFolien erreur_io(const Chemin& chemin, std::error_code code) {
    return {ErreurFolien::Genre::Io, commun::decoder_utf8_avec_pertes(chemin.native()), texte_erreur_systeme(code)};
}

// Rebuilds the path from its checked pieces with single "/" between them: "a\/b" becomes "a/b".
// One refused piece refuses the whole path, and the error carries the full text as given.
Resultat<std::string> canoniser_chemin(std::string_view relatif) {
    std::string sortie;
    for (const std::string_view morceau : commun::segments_chemin(relatif)) {
        const auto nom = nom_du_morceau(morceau);
        if (!nom) return std::unexpected(chemin_refuse(relatif));
        if (!sortie.empty()) sortie += '/';
        sortie += *nom;
    }
    return sortie;
}

Resultat<Chemin> resoudre_chemin(const Chemin& racine, std::string_view relatif) {
    // The same segment rules as the canonical form, then joined under the root.
    const auto canonique = ESSAYER(canoniser_chemin(relatif));
    // Joining an empty path would add a trailing separator to the root, so the root is returned as
    // it is.
    return canonique.empty() ? racine : racine / Chemin(canonique);
}

namespace {

// A plain name the store may reach: within the file-system limit, and none of
// the names it never shows (its own ".foliens", hidden, temporary, lock files).
bool segment_du_magasin(std::string_view segment) {
    // The length is counted in bytes, not characters. The name is classified as a folder whatever
    // it turns out to be, since the text alone does not tell.
    return segment.size() <= longueur_max_nom &&
           classer_fichier(segment, Sorte::Dossier).genre != ClasseFichier::Genre::Ignore;
}

}  // namespace

namespace {

// True when the text is its own canonical form, every name one the store
// may reach: plain names joined by single "/" (none empty, ".", "..", a drive
// or holding a backslash or a NUL), which `nom_du_morceau` each gives back as
// they are. Any other text takes the full check, which refuses it or not.
bool deja_canonique(std::string_view texte) {
    if (texte.empty()) return false;
    // For "a/", the first turn accepts "a", then `debut` equals the length and the segment is
    // empty, so the text goes to the full check.
    for (std::size_t debut = 0;;) {
        const auto fin = std::min(texte.find('/', debut), texte.size());
        const std::string_view segment = texte.substr(debut, fin - debut);
        if (segment.empty() || segment == "." || segment == ".." ||
            (segment.size() >= 2 && est_lettre_ascii(segment[0]) && segment[1] == ':') ||
            std::ranges::any_of(segment, [](char c) { return c == '\\' || c == '\0'; }) ||
            !segment_du_magasin(segment))
            return false;
        if (fin == texte.size()) return true;
        debut = fin + 1;
    }
}

}  // namespace

// The shortcut avoids splitting and rebuilding paths that are already in canonical form. Otherwise
// the store's name rules are applied to the canonical segments, and a refusal still names the text
// the caller gave.
Resultat<CheminMagasin> CheminMagasin::lire(std::string_view texte) {
    if (deja_canonique(texte)) return CheminMagasin(std::string(texte));
    auto canonique = ESSAYER(canoniser_chemin(texte));
    for (const std::string_view segment : commun::segments_chemin(canonique))
        if (!segment_du_magasin(segment)) return std::unexpected(chemin_refuse(texte));
    return CheminMagasin(std::move(canonique));
}

// Stricter than `lire`: the name must already be in its final form. "a\" would reduce to "a",
// differs from what was given, and is refused, as is any name holding "/". The joined path is made
// first because both the result and the error need it.
Resultat<CheminMagasin> CheminMagasin::enfant(std::string_view nom) const {
    std::string joint = commun::joindre_chemin(texte_, nom);
    const auto seul = nom.find('/') == std::string_view::npos ? nom_du_morceau(nom) : std::nullopt;
    if (!seul || *seul != nom || !segment_du_magasin(nom)) return std::unexpected(chemin_refuse(joint));
    return CheminMagasin(std::move(joint));
}

// Needs no new check, because the segments left over were checked when this path was made.
CheminMagasin CheminMagasin::parent() const { return CheminMagasin(std::string(commun::parent_chemin(texte_))); }

std::string_view CheminMagasin::nom() const noexcept { return commun::dernier_segment(texte_); }

// A view into `texte_`, valid only as long as this object. Without a "/", `find` gives npos and
// the whole text is returned.
std::string_view CheminMagasin::premier() const noexcept { return std::string_view(texte_).substr(0, texte_.find('/')); }

namespace {

// The reads below, from a root opened once or for one call.
Resultat<std::string> texte_sous(const Resultat<detail::Magasin>& magasin, const CheminMagasin& chemin) {
    // A root that failed to open is reported under the path that was asked for, with the cause of
    // the opening failure kept.
    if (!magasin) return std::unexpected(ErreurFolien{ErreurFolien::Genre::Io, chemin.texte(), magasin.error().source});
    return magasin->lire_texte(chemin.texte());
}

// The path checked before the root is looked at; an error names the path as given.
template <class Ouvrir>
Resultat<std::string> texte_relatif(std::string_view relatif, Ouvrir&& ouvrir) {
    auto chemin = ESSAYER(CheminMagasin::lire(relatif));
    // `ouvrir` is called only here, after the path was accepted. It may return a fresh root or a
    // reference to a kept one; a fresh one lives until the end of this statement, long enough for
    // the read.
    auto texte = texte_sous(ouvrir(), chemin);
    if (!texte) texte.error().chemin = std::string(relatif);
    return texte;
}

// An empty answer covers both a root that did not open and a lookup that failed, so callers cannot
// tell these apart.
std::optional<commun::Nature> nature_sous(const Resultat<detail::Magasin>& magasin, const CheminMagasin& chemin) {
    if (!magasin) return std::nullopt;
    auto nature = magasin->nature(chemin);
    if (!nature) return std::nullopt;
    return *nature;
}

}  // namespace

// Opens the root anew for this one call; `RacineOuverte` is the way to keep it open over several
// reads.
Resultat<std::string> lire_texte(const Chemin& racine, const CheminMagasin& chemin) {
    return texte_sous(detail::Magasin::ouvrir(racine), chemin);
}

Resultat<std::string> lire_texte(const Chemin& racine, std::string_view relatif) {
    return texte_relatif(relatif, [&] { return detail::Magasin::ouvrir(racine); });
}

std::optional<commun::Nature> nature_sous_racine(const Chemin& racine, const CheminMagasin& chemin) {
    return nature_sous(detail::Magasin::ouvrir(racine), chemin);
}

std::optional<commun::Nature> nature_sous_racine(const Chemin& racine, std::string_view relatif) {
    auto chemin = CheminMagasin::lire(relatif);
    if (!chemin) return std::nullopt;
    return nature_sous_racine(racine, *chemin);
}

RacineOuverte::RacineOuverte(Chemin racine) : racine_(std::move(racine)) {}
// Defined here and not inline because destroying the `unique_ptr` needs the complete
// `detail::Magasin`, which disque.hpp brings in.
RacineOuverte::~RacineOuverte() = default;
RacineOuverte::RacineOuverte(RacineOuverte&&) noexcept = default;
RacineOuverte& RacineOuverte::operator=(RacineOuverte&&) noexcept = default;

// Opens the root on first use and keeps it. A failed opening is not final: the next call tries
// again, so a root that appears later is picked up. The retry assigns into the same object, so
// references returned earlier still point to it.
const Resultat<detail::Magasin>& RacineOuverte::magasin() const {
    if (!magasin_)
        magasin_ = std::make_unique<Resultat<detail::Magasin>>(detail::Magasin::ouvrir(racine_));
    else if (!*magasin_)
        *magasin_ = detail::Magasin::ouvrir(racine_);
    return *magasin_;
}

Resultat<std::string> RacineOuverte::lire_texte(std::string_view relatif) const {
    return texte_relatif(relatif, [&]() -> const Resultat<detail::Magasin>& { return magasin(); });
}

std::optional<commun::Nature> RacineOuverte::nature(std::string_view relatif) const {
    auto chemin = CheminMagasin::lire(relatif);
    if (!chemin) return std::nullopt;
    return nature_sous(magasin(), *chemin);
}

// Entries come back in the order the system gives them, unsorted. An error partway through
// discards what was read, so a caller never takes a partial listing for a full one.
Resultat<std::vector<EntreeDossier>> lire_dossier(const Chemin& dossier) {
    DIR* flux = ::opendir(dossier.c_str());
    if (!flux) return std::unexpected(erreur_io(dossier, {errno, std::system_category()}));
    std::vector<EntreeDossier> entrees;
    while (true) {
        // `readdir` returns null both at the end and on failure; only an `errno` cleared
        // beforehand tells the two apart after the loop.
        errno = 0;
        const dirent* entree = ::readdir(flux);
        if (!entree) break;
        const std::string_view nom = entree->d_name;
        if (nom == "." || nom == "..") continue;
        // A name that is not UTF-8 cannot be shown or stored: skip that entry only.
        if (!commun::est_utf8_valide(nom)) continue;
        bool est_dossier = entree->d_type == DT_DIR;
        // Some file systems do not fill in the type, so it is asked for separately. Links are not
        // followed, and a link to a folder therefore counts as neither a folder nor an ordinary
        // entry, just as with `DT_LNK`.
        if (entree->d_type == DT_UNKNOWN) {
            struct stat etat {};
            est_dossier = ::fstatat(::dirfd(flux), entree->d_name, &etat, AT_SYMLINK_NOFOLLOW) == 0 &&
                          S_ISDIR(etat.st_mode);
        }
        // True for folders as well as regular files; links, sockets and devices give false.
        bool ordinaire = est_dossier || entree->d_type == DT_REG;
        if (entree->d_type == DT_UNKNOWN) {
            struct stat etat {};
            ordinaire = est_dossier || (::fstatat(::dirfd(flux), entree->d_name, &etat, AT_SYMLINK_NOFOLLOW) == 0 &&
                                        S_ISREG(etat.st_mode));
        }
        entrees.push_back({std::string(nom), est_dossier, ordinaire});
    }
    // Saved before `closedir`, which may change `errno`.
    const int numero = errno;
    ::closedir(flux);
    if (numero != 0) return std::unexpected(erreur_io(dossier, {numero, std::system_category()}));
    return entrees;
}

Resultat<void> ecrire_atomique(const Chemin& cible, std::string_view octets) {
    // The target must name its folder: a bare "page.md" has no parent path and is refused, as is a
    // file name that is not UTF-8, which `lire_dossier` would never list.
    if (!cible.has_parent_path() || !cible.has_filename() || !commun::est_utf8_valide(cible.filename().native()))
        return std::unexpected(chemin_refuse(commun::decoder_utf8_avec_pertes(cible.native())));
    commun::OptionsEcriture options;
    options.mode = 0644;  // pages and attachments are the user's documents
    auto ecrit = commun::ecrire_atomiquement(cible, octets, options);
    if (!ecrit) return std::unexpected(erreur_io(ecrit.error().chemin, {ecrit.error().numero, std::system_category()}));
    return {};
}

std::string version_texte(std::string_view texte) { return commun::hachage_texte(texte); }

std::string_view parent_relatif(std::string_view chemin) noexcept { return commun::parent_chemin(chemin); }

std::string_view dernier_segment(std::string_view chemin) noexcept { return commun::dernier_segment(chemin); }

// The whole text when it holds no "/", since `substr` accepts npos as a length.
std::string_view premier_segment(std::string_view chemin) noexcept { return chemin.substr(0, chemin.find('/')); }

std::string joindre(std::string_view dossier, std::string_view nom) { return commun::joindre_chemin(dossier, nom); }

}  // namespace foliens::format
