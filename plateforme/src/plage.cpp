#include <foliens/plateforme/plage.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <utility>

namespace foliens::plateforme {

namespace {

// One "A-B", "A-" or "-N" element; none when ill-formed (or A > B).
struct ElementPlage {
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
    std::string_view a = s.substr(0, tiret), b = s.substr(tiret + 1);
    ElementPlage e;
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
    if (taille == 0)
        return refus;
    Plage p;
    if (!premier->debut) {  // the last N bytes
        if (*premier->fin == 0)
            return refus;
        p.debut = *premier->fin >= taille ? 0 : taille - *premier->fin;
        p.fin = taille - 1;
    } else {
        if (*premier->debut >= taille)
            return refus;
        p.debut = *premier->debut;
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
    int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return std::unexpected(std::string(std::strerror(errno)));
    struct stat etat {};
    if (::fstat(fd, &etat) != 0 || !S_ISREG(etat.st_mode)) {
        ::close(fd);
        return std::unexpected(std::string("pas un fichier ordinaire"));
    }
    return FichierLu(fd, static_cast<std::uint64_t>(etat.st_size));
}

FichierLu::FichierLu(FichierLu&& autre) noexcept
    : fd_(std::exchange(autre.fd_, -1)), taille_(autre.taille_) {}

FichierLu& FichierLu::operator=(FichierLu&& autre) noexcept {
    if (this != &autre) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(autre.fd_, -1);
        taille_ = autre.taille_;
    }
    return *this;
}

FichierLu::~FichierLu() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::expected<std::string, std::string> FichierLu::lire(std::uint64_t debut, std::uint64_t longueur) const {
    if (debut >= taille_)
        return std::string();
    longueur = std::min(longueur, taille_ - debut);
    std::string octets(static_cast<std::size_t>(longueur), '\0');
    std::size_t lus = 0;
    while (lus < octets.size()) {
        ssize_t n = ::pread(fd_, octets.data() + lus, octets.size() - lus, static_cast<off_t>(debut + lus));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::unexpected(std::string(std::strerror(errno)));
        if (n == 0)
            break;  // the file shrank meanwhile
        lus += static_cast<std::size_t>(n);
    }
    octets.resize(lus);
    return octets;
}

}  // namespace foliens::plateforme
