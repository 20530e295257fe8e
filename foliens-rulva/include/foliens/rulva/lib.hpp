#pragma once

// The cloud client's one error, its French texts and its classification, the
// cloud credentials record, and the small helpers the synchronisation builds
// its records and names with.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <system_error>

namespace foliens::commun {
struct ErreurFichier;
}

namespace foliens::rulva {

/// One account as the cloud or the union server names it.
struct CompteRulva {
    std::string uid;
    std::string nom;
    friend bool operator==(const CompteRulva&, const CompteRulva&) = default;
};

/// The error of every cloud operation. One kind, and the data that kind carries.
struct ErreurRulva {
    enum class Genre {
        Injoignable,         ///< texte: the HTTP client's description
        Refuse,              ///< —
        Introuvable,         ///< texte: the path
        ModifieAilleurs,     ///< texte: the path
        Http,                ///< code, texte: the path (or the full URL held back by the guard)
        Illisible,           ///< texte: what could not be read
        Local,               ///< texte: the context (a path), erreur
        AutreCompte,         ///< navigateur, attendu
        Connexion,           ///< texte
        Coffre,              ///< texte: the store's description
        SuppressionMassive,  ///< locaux, distants
    };

    Genre genre = Genre::Illisible;
    std::string texte;
    std::uint16_t code = 0;
    std::error_code erreur;
    CompteRulva navigateur;
    CompteRulva attendu;
    std::uint64_t locaux = 0;
    std::uint64_t distants = 0;

    static ErreurRulva injoignable(std::string texte) { return de(Genre::Injoignable, std::move(texte)); }
    static ErreurRulva refuse() { return de(Genre::Refuse, {}); }
    static ErreurRulva introuvable(std::string chemin) { return de(Genre::Introuvable, std::move(chemin)); }
    static ErreurRulva modifie_ailleurs(std::string chemin) { return de(Genre::ModifieAilleurs, std::move(chemin)); }
    static ErreurRulva http(std::uint16_t code, std::string chemin) {
        ErreurRulva e = de(Genre::Http, std::move(chemin));
        e.code = code;
        return e;
    }
    static ErreurRulva illisible(std::string texte) { return de(Genre::Illisible, std::move(texte)); }
    static ErreurRulva local(std::string contexte, std::error_code erreur) {
        ErreurRulva e = de(Genre::Local, std::move(contexte));
        e.erreur = erreur;
        return e;
    }
    static ErreurRulva autre_compte(CompteRulva navigateur, CompteRulva attendu) {
        ErreurRulva e = de(Genre::AutreCompte, {});
        e.navigateur = std::move(navigateur);
        e.attendu = std::move(attendu);
        return e;
    }
    static ErreurRulva connexion(std::string texte) { return de(Genre::Connexion, std::move(texte)); }
    static ErreurRulva coffre(std::string texte) { return de(Genre::Coffre, std::move(texte)); }
    static ErreurRulva suppression_massive(std::uint64_t locaux, std::uint64_t distants) {
        ErreurRulva e = de(Genre::SuppressionMassive, {});
        e.locaux = locaux;
        e.distants = distants;
        return e;
    }

    friend bool operator==(const ErreurRulva&, const ErreurRulva&) = default;

private:
    static ErreurRulva de(Genre genre, std::string texte) {
        ErreurRulva e;
        e.genre = genre;
        e.texte = std::move(texte);
        return e;
    }
};

template <class T>
using ResultatRulva = std::expected<T, ErreurRulva>;

/// A local file operation failed on `chemin` (the error's system number).
[[nodiscard]] ErreurRulva erreur_locale(const std::filesystem::path& chemin, const commun::ErreurFichier& erreur);
/// The text the user reads.
[[nodiscard]] std::string afficher(const ErreurRulva& erreur);
/// The cloud is unreachable or busy: `Injoignable`, or `Http` 429 or ≥ 500.
[[nodiscard]] bool est_passagere(const ErreurRulva& erreur) noexcept;

/// The cloud credentials. The password is a secret: it goes to libcurl's
/// authentication options and to the credential store, never into a URL, an
/// error text or a log.
struct Identifiants {
    std::string serveur;
    std::string login;
    std::string mot_de_passe;
    std::string uid;
    friend bool operator==(const Identifiants&, const Identifiants&) = default;
};

/// An https address, or an http address of a loopback host (test servers):
/// the app password never travels in the clear over a network.
[[nodiscard]] bool adresse_sure(std::string_view adresse);

// ---------------------------------------------------------------------------
// Record helpers of the synchronisation.

struct EntreeDistante;
struct Base;

/// SHA-256 of the bytes, 64 lower-case hexadecimal digits.
[[nodiscard]] std::string empreinte(std::string_view octets);
/// Nanoseconds since 1970-01-01 UTC; 0 before 1970.
[[nodiscard]] std::int64_t instant_ns(std::filesystem::file_time_type instant);
[[nodiscard]] Base base_dossier(const EntreeDistante& entree);
[[nodiscard]] Base base_fichier(std::uint64_t taille, std::filesystem::file_time_type modifie, std::string_view contenu,
                                std::string etag, std::string file_id);
[[nodiscard]] EntreeDistante entree_depuis_base(std::string chemin, const Base& base);
[[nodiscard]] std::string file_id_distant(const std::map<std::string, EntreeDistante>& distants,
                                          const std::string& chemin);
/// The current time of the process's clock, UTC: "2026-12-14 022420".
[[nodiscard]] std::string horodatage();
/// "2026-12-14 022420" for milliseconds since 1970 (0 before 1970).
[[nodiscard]] std::string horodatage_de(std::int64_t ms);
/// "notes/a.md" → "notes/a (conflicted copy <horodatage>).md"; a long name's
/// stem is cut (see `nom_marque`).
[[nodiscard]] std::string nom_copie_conflit(std::string_view chemin, std::string_view horodatage);
/// The longest name of one path component that file systems store (bytes).
inline constexpr std::size_t octets_max_nom = 255;
/// `nom` (one component) with `marque` before its extension (the text from
/// its last dot, when that dot is not the first character). The result stays
/// within `octets_max_nom` bytes: the stem, then an over-long extension, are
/// cut at a character boundary; the mark is always kept whole.
[[nodiscard]] std::string nom_marque(std::string_view nom, std::string_view marque);
[[nodiscard]] std::string nfc(std::string_view texte);
/// True for conflict copies and excluded names (locks, hidden, temporary, system files).
[[nodiscard]] bool est_ignore(std::string_view nom, bool dossier);
/// No segment of a relative path is ignored (its ancestors read as folders,
/// its last segment as `dossier` says): nothing hidden, such as ".foliens"
/// or ".git", is ever written from the cloud.
[[nodiscard]] bool chemin_admis(std::string_view chemin, bool dossier);

}  // namespace foliens::rulva
