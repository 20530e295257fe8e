/*
 * Compiles regular expressions with ICU and runs them over UTF-8 text, reporting matches as byte
 * offsets. A successful compilation stores the pattern and its group count in a shared Interne,
 * which the search methods only read. Each search builds its own Chercheur, which opens the
 * subject as a UText and then binds a new matcher to it. If that set-up fails the matcher stays
 * null, and the caller answers as for no match, or returns the subject unchanged when replacing.
 * Detailed results go through extraire, which reads the matcher's current match.
 */
#include <foliens/commun/motif.hpp>

#include <unicode/regex.h>
#include <unicode/utext.h>
#include <unicode/utypes.h>

namespace foliens::commun {

struct Motif::Interne {
    std::unique_ptr<icu::RegexPattern> motif;
    // Capture groups only: the whole match, group 0, is not counted, hence the groupes + 1 in
    // extraire.
    std::size_t groupes = 0;
};

namespace {

// A UText over the UTF-8 subject: ICU's native indexes are then byte offsets.
struct TexteIcu {
    UText* texte = nullptr;
    // The UText reads the subject's bytes in place, so they must outlive this object.
    explicit TexteIcu(std::string_view sujet) {
        UErrorCode statut = U_ZERO_ERROR;
        texte = utext_openUTF8(nullptr, sujet.data(), static_cast<int64_t>(sujet.size()), &statut);
        if (U_FAILURE(statut))
            texte = nullptr;
    }
    ~TexteIcu() {
        if (texte != nullptr)
            utext_close(texte);
    }
    // A copy would close the same UText twice.
    TexteIcu(const TexteIcu&) = delete;
    TexteIcu& operator=(const TexteIcu&) = delete;
};

// One matcher per call: RegexPattern is shareable between threads, matchers are not.
struct Chercheur {
    // Declared before the matcher so that it is destroyed after it: the matcher keeps reading this
    // UText.
    TexteIcu texte;
    std::unique_ptr<icu::RegexMatcher> chercheur;

    Chercheur(const icu::RegexPattern& motif, std::string_view sujet) : texte(sujet) {
        if (texte.texte == nullptr)
            return;
        UErrorCode statut = U_ZERO_ERROR;
        chercheur.reset(motif.matcher(statut));
        if (U_FAILURE(statut)) {
            chercheur.reset();
            return;
        }
        chercheur->reset(texte.texte);
    }
};

// Needs a matcher whose last find or matches succeeded. The result has one entry per group, group
// 0 first, so an entry's index is its group number.
Correspondance extraire(icu::RegexMatcher& chercheur, std::string_view sujet, std::size_t groupes) {
    Correspondance resultat;
    resultat.groupes.reserve(groupes + 1);
    for (std::size_t g = 0; g <= groupes; ++g) {
        UErrorCode statut = U_ZERO_ERROR;
        int64_t debut = chercheur.start64(static_cast<int32_t>(g), statut);
        int64_t fin = chercheur.end64(static_cast<int32_t>(g), statut);
        // A group that took no part in the match starts at -1 and keeps an empty slot: (a)|(b) on
        // "b" gives 0..1 for group 0, nothing for group 1, and 0..1 for group 2.
        if (U_FAILURE(statut) || debut < 0 || fin < debut) {
            resultat.groupes.emplace_back(std::nullopt);
            continue;
        }
        auto d = static_cast<std::size_t>(debut);
        auto f = static_cast<std::size_t>(fin);
        resultat.groupes.emplace_back(Groupe{d, f, sujet.substr(d, f - d)});
    }
    return resultat;
}

} // namespace

std::string afficher(const ErreurMotif& erreur) {
    std::string texte = "motif invalide « " + erreur.motif + " »";
    if (!erreur.detail.empty())
        texte += " : " + erreur.detail;
    // Position 0 stands for "not known" as well as the very start, so it is left out.
    if (erreur.position > 0)
        texte += " (position " + std::to_string(erreur.position) + ")";
    return texte;
}

std::optional<std::string_view> Correspondance::groupe(std::size_t indice) const noexcept {
    // A group number out of range and a group that did not take part give the same empty answer.
    if (indice >= groupes.size() || !groupes[indice])
        return std::nullopt;
    return groupes[indice]->texte;
}

std::expected<Motif, ErreurMotif> Motif::compiler(std::string_view motif, OptionsMotif options) {
    uint32_t drapeaux = 0;
    auto bits = static_cast<unsigned>(options);
    if (bits & static_cast<unsigned>(OptionsMotif::InsensibleCasse))
        drapeaux |= UREGEX_CASE_INSENSITIVE;
    if (bits & static_cast<unsigned>(OptionsMotif::PointUniversel))
        drapeaux |= UREGEX_DOTALL;
    if (bits & static_cast<unsigned>(OptionsMotif::MultiLigne))
        drapeaux |= UREGEX_MULTILINE;

    // Filled with the pattern up front, so that each failure below only adds its detail.
    ErreurMotif erreur{std::string(motif), 0, {}};
    TexteIcu texte(motif);
    if (texte.texte == nullptr) {
        erreur.detail = "texte illisible";
        return std::unexpected(std::move(erreur));
    }
    UParseError analyse{};
    UErrorCode statut = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> compile(icu::RegexPattern::compile(texte.texte, drapeaux, analyse, statut));
    if (U_FAILURE(statut) || !compile) {
        erreur.detail = u_errorName(statut);
        erreur.position = analyse.offset > 0 ? static_cast<std::size_t>(analyse.offset) : 0;
        return std::unexpected(std::move(erreur));
    }
    auto interne = std::make_shared<Interne>();
    // groupCount() lives on the matcher in ICU 72.
    UErrorCode statut_chercheur = U_ZERO_ERROR;
    // This matcher has no subject; it serves only to read the group count once, and is then
    // dropped.
    std::unique_ptr<icu::RegexMatcher> chercheur(compile->matcher(statut_chercheur));
    if (U_FAILURE(statut_chercheur) || !chercheur) {
        erreur.detail = u_errorName(statut_chercheur);
        return std::unexpected(std::move(erreur));
    }
    interne->groupes = static_cast<std::size_t>(chercheur->groupCount());
    interne->motif = std::move(compile);
    return Motif(std::move(interne));
}

bool Motif::correspond(std::string_view sujet) const {
    Chercheur c(*interne_->motif, sujet);
    if (!c.chercheur)
        return false;
    UErrorCode statut = U_ZERO_ERROR;
    // The match must cover the whole subject: "b" on "abc" fails here but succeeds in trouve.
    bool oui = c.chercheur->matches(statut);
    return U_SUCCESS(statut) && oui;
}

bool Motif::trouve(std::string_view sujet) const {
    Chercheur c(*interne_->motif, sujet);
    return c.chercheur && c.chercheur->find();
}

std::optional<Correspondance> Motif::chercher(std::string_view sujet) const {
    Chercheur c(*interne_->motif, sujet);
    if (!c.chercheur || !c.chercheur->find())
        return std::nullopt;
    return extraire(*c.chercheur, sujet, interne_->groupes);
}

std::optional<Correspondance> Motif::correspondance_entiere(std::string_view sujet) const {
    Chercheur c(*interne_->motif, sujet);
    if (!c.chercheur)
        return std::nullopt;
    UErrorCode statut = U_ZERO_ERROR;
    if (!c.chercheur->matches(statut) || U_FAILURE(statut))
        return std::nullopt;
    return extraire(*c.chercheur, sujet, interne_->groupes);
}

std::vector<Correspondance> Motif::chercher_tous(std::string_view sujet) const {
    std::vector<Correspondance> resultats;
    Chercheur c(*interne_->motif, sujet);
    if (!c.chercheur)
        return resultats;
    // Each find resumes after the previous match, so matches never overlap: "aa" on "aaaa" gives
    // 0..2 and 2..4.
    while (c.chercheur->find())
        resultats.push_back(extraire(*c.chercheur, sujet, interne_->groupes));
    return resultats;
}

std::string Motif::remplacer_tous(std::string_view sujet, std::string_view remplacement) const {
    Chercheur c(*interne_->motif, sujet);
    if (!c.chercheur)
        return std::string(sujet);
    icu::UnicodeString sortie;
    icu::UnicodeString modele =
        icu::UnicodeString::fromUTF8(icu::StringPiece(remplacement.data(), static_cast<int32_t>(remplacement.size())));
    UErrorCode statut = U_ZERO_ERROR;
    while (c.chercheur->find()) {
        // Adds the text since the previous match, then the replacement with its $ group references
        // expanded. With \d replaced by "#", "a1b2c" grows to "a#", then "a#b#", and appendTail
        // adds the final "c".
        c.chercheur->appendReplacement(sortie, modele, statut);
        // A bad replacement, such as a reference to a group the pattern lacks, drops the partial
        // output and gives back the subject whole.
        if (U_FAILURE(statut))
            return std::string(sujet);
    }
    c.chercheur->appendTail(sortie);
    std::string resultat;
    sortie.toUTF8String(resultat);
    return resultat;
}

std::size_t Motif::nombre_de_groupes() const noexcept {
    return interne_->groupes;
}

std::optional<std::size_t> Motif::indice_du_groupe(std::string_view nom) const {
    UErrorCode statut = U_ZERO_ERROR;
    // The length is passed along, so the name need not end in a null; an unknown name comes back
    // as a failed status.
    int32_t indice = interne_->motif->groupNumberFromName(nom.data(), static_cast<int32_t>(nom.size()), statut);
    if (U_FAILURE(statut) || indice < 0)
        return std::nullopt;
    return static_cast<std::size_t>(indice);
}

} // namespace foliens::commun
