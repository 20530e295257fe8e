/*
 * Interprets HTTP Range headers and reads slices of files. lire_plage turns a header and a size
 * into a range whose two ends are inclusive, or into a refusal, and two helpers write the
 * Content-Range texts for these cases. FichierLu reads at a given offset and clamps the length to
 * the file's size.
 */
#include <foliens/plateforme/plage.hpp>


#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <utility>

namespace foliens::plateforme {

namespace {

// One "A-B", "A-" or "-N" element; none when ill-formed (or A > B).
struct ElementPlage {
    // When empty, the element is the suffix form "-N" and fin holds a count of bytes, not a
    // position. An empty fin means up to the end; lire_element_plage never leaves both empty.
    std::optional<std::uint64_t> debut;
    std::optional<std::uint64_t> fin;
};

std::optional<std::uint64_t> nombre_plage(std::string_view s) {
    if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::uint64_t n = 0;
    auto [p, e] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (e != std::errc{} || p != s.data() + s.size())
        return std::nullopt;
    return n;
}

std::optional<ElementPlage> lire_element_plage(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    auto tiret = s.find('-');
    if (tiret == std::string_view::npos)
        return std::nullopt;
    // The cut is at the first hyphen, so a second one lands in b and nombre_plage refuses it, as
    // in "1-2-3".
    std::string_view a = s.substr(0, tiret), b = s.substr(tiret + 1);
    ElementPlage e;
    // A missing number is allowed and leaves the field empty; one that is present must parse.
    if (!a.empty() && !(e.debut = nombre_plage(a)))
        return std::nullopt;
    if (!b.empty() && !(e.fin = nombre_plage(b)))
        return std::nullopt;
    if (!e.debut && !e.fin)
        return std::nullopt;
    if (e.debut && e.fin && *e.debut > *e.fin)
        return std::nullopt;
    return e;
}

}  // namespace

// An empty header gives the default DemandePlage; another unit or an ill-formed element is
// refused. With taille 1000, "bytes=900-" gives 900 to 999 and "bytes=-200" gives 800 to 999.
DemandePlage lire_plage(std::string_view entete, std::uint64_t taille) {
    const DemandePlage refus{GenrePlage::HorsLimites, {}};
    if (entete.empty())
        return {};
    constexpr std::string_view unite = "bytes=";
    if (!entete.starts_with(unite))
        return refus;
    entete.remove_prefix(unite.size());
    // Every element must be well-formed; the first one is answered.
    std::optional<ElementPlage> premier;
    while (true) {
        auto virgule = entete.find(',');
        auto element = lire_element_plage(entete.substr(0, virgule));
        if (!element)
            return refus;
        if (!premier)
            premier = element;
        if (virgule == std::string_view::npos)
            break;
        entete.remove_prefix(virgule + 1);
    }
    // Must precede the taille - 1 below, which would wrap around for an empty file.
    if (taille == 0)
        return refus;
    Plage p;
    if (!premier->debut) {  // the last N bytes
        if (*premier->fin == 0)
            return refus;
        // A suffix longer than the file covers all of it, and the test keeps the subtraction from
        // wrapping: "-500" on 100 bytes starts at 0.
        p.debut = *premier->fin >= taille ? 0 : taille - *premier->fin;
        p.fin = taille - 1;
    } else {
        if (*premier->debut >= taille)
            return refus;
        p.debut = *premier->debut;
        // An absent or too distant end becomes the last byte: "10-5000" on 100 bytes gives 10 to
        // 99.
        p.fin = premier->fin && *premier->fin < taille ? *premier->fin : taille - 1;
    }
    return {GenrePlage::Partielle, p};
}

std::string content_range(Plage plage, std::uint64_t taille) {
    return "bytes " + std::to_string(plage.debut) + "-" + std::to_string(plage.fin) + "/" + std::to_string(taille);
}

std::string content_range_hors_limites(std::uint64_t taille) {
    return "bytes */" + std::to_string(taille);
}

std::expected<FichierLu, std::string> FichierLu::ouvrir(const std::filesystem::path& chemin) {
    auto ouvert = commun::FichierOrdinaire::ouvrir(chemin, commun::FichierOrdinaire::Liens::Refuser);
    if (ouvert)
        return FichierLu(std::move(*ouvert));
    const commun::ErreurFichier& e = ouvert.error();
    // The opened entry that is not a regular file, a folder included.
    if (e.refus == commun::Refus::PasUnFichier || e.numero == EISDIR)
        return std::unexpected(std::string("pas un fichier ordinaire"));
    return std::unexpected(std::string(std::strerror(e.numero)));
}

// Reading at or past the end gives an empty string, not an error.
std::expected<std::string, std::string> FichierLu::lire(std::uint64_t debut, std::uint64_t longueur) const {
    if (debut >= taille())
        return std::string();
    // The subtraction cannot wrap after the test above, whereas debut + longueur could overflow.
    longueur = std::min(longueur, taille() - debut);
    std::string octets(static_cast<std::size_t>(longueur), '\0');
    auto lus = fichier_.lire(octets.data(), octets.size(), debut);
    if (!lus)
        return std::unexpected(std::string(std::strerror(lus.error())));
    octets.resize(*lus);  // the file shrank meanwhile
    return octets;
}

}  // namespace foliens::plateforme
