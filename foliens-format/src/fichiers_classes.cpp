// Classes of the entries of a notebook folder, by name alone: lock files,
// hidden and temporary files, attachments folder, conflict copies, pages.

#include <foliens/commun/motif.hpp>
#include <foliens/commun/texte.hpp>
#include <foliens/format/fichiers.hpp>

#include <cstdio>
#include <cstdlib>

#include "utf8.hpp"

namespace foliens::format {

namespace {

// The names that file-synchronisation clients give their conflict copies.
constexpr std::string_view texte_motif_conflit =
    R"(^(?s)(.*?) \((?:conflicted copy|conflit|case clash from)\b[^)]*\)(\.[^./]*)?$)";

const commun::Motif& motif_conflit() {
    static const commun::Motif motif = [] {
        auto compile = commun::Motif::compiler(texte_motif_conflit);
        if (!compile) {
            std::fputs("expression valide\n", stderr);
            std::abort();
        }
        return std::move(*compile);
    }();
    return motif;
}

std::string minuscules(std::string_view nom) {
    if (!detail::est_ascii(nom)) {
        if (auto latin = detail::casse_latin1(nom, false)) return std::move(*latin);
        return commun::minuscules(nom);
    }
    return commun::minuscules_ascii(nom);
}

}  // namespace

ClasseFichier classer_fichier(std::string_view nom, Sorte sorte) {
    using Genre = ClasseFichier::Genre;
    const auto classe = [](Genre genre) { return ClasseFichier{genre, {}, false}; };
    if (nom.starts_with("~$")) return classe(Genre::Ignore);
    if (nom.size() >= 7 && nom.starts_with(".~lock.") && nom.ends_with('#')) return classe(Genre::Ignore);
    if (nom.starts_with('.')) return classe(Genre::Ignore);
    // The lower-case name can end only in the lower case of the last code
    // point: a name whose last byte is an ASCII character other than the
    // last letters of these names (t, p, b, i) matches none of them, and
    // most names (".md", ".pdf") skip the lower-case copy.
    const unsigned char derniere = nom.empty() ? 0 : static_cast<unsigned char>(nom.back());
    const unsigned char basse = derniere >= 'A' && derniere <= 'Z' ? derniere - 'A' + 'a' : derniere;
    if (derniere >= 0x80 || basse == 't' || basse == 'p' || basse == 'b' || basse == 'i') {
        const std::string bas = minuscules(nom);
        if (bas.ends_with(".part") || bas.ends_with(".tmp") || bas.ends_with(".foliens-tmp"))
            return classe(Genre::Ignore);
        if (bas == "thumbs.db" || bas == "desktop.ini") return classe(Genre::Ignore);
    }
    if (sorte == Sorte::Dossier) return classe(nom == dossier_pieces ? Genre::Pieces : Genre::Autre);
    // The pattern needs " (": most names never reach the regular expression.
    if (nom.find(" (") != std::string_view::npos) {
        if (auto trouve = motif_conflit().correspondance_entiere(nom)) {
            std::string original(trouve->groupe(1).value_or(""));
            original += trouve->groupe(2).value_or("");
            const bool note = est_note_md(original);
            return {Genre::Conflit, std::move(original), note};
        }
    }
    return classe(est_note_md(nom) ? Genre::Note : Genre::Autre);
}

}  // namespace foliens::format
