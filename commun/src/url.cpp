/*
 * Encodes and decodes percent and form text, parses URLs, resolves references and decides which
 * addresses are accepted. libcurl does the parsing, after a check on the permitted bytes, and two
 * per-thread caches spare repeated work: one holds the last two plain URLs with their parts, the
 * other the last base with its resolved prefix. Resolving a simple reference joins it to that
 * prefix and can store the result's parts in the first cache, so that parsing the same text next
 * is a lookup. Texts with "?", "#" or "@" bypass both.
 */
#include <foliens/commun/url.hpp>
#include <foliens/commun/hex.hpp>

#include <foliens/commun/texte.hpp>

#include <array>
#include <memory>

#include <arpa/inet.h>
#include <curl/curl.h>

namespace foliens::commun {

namespace {

constexpr char hex_majuscules[] = "0123456789ABCDEF";

constexpr bool est_alnum_ascii(unsigned char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

void echapper(std::string& sortie, unsigned char c) {
    sortie.push_back('%');
    sortie.push_back(hex_majuscules[c >> 4]);
    sortie.push_back(hex_majuscules[c & 0xf]);
}

// Plus signs must become spaces before the percent decoding, or an escaped plus would be lost too:
// "a+b%2Bc" gives "a b+c". Bytes that do not form valid UTF-8 end up as U+FFFD.
std::string decoder_formulaire(std::string_view texte) {
    std::string avec_espaces(texte);
    for (char& c : avec_espaces) {
        if (c == '+')
            c = ' ';
    }
    return decoder_utf8_avec_pertes(decoder_pourcentage(avec_espaces));
}

struct LibererUrl {
    void operator()(CURLU* u) const noexcept { curl_url_cleanup(u); }
};
using PoigneeUrl = std::unique_ptr<CURLU, LibererUrl>;

// The value is allocated by libcurl, so it is copied and then released with curl_free. A part that
// libcurl reports as absent gives no value.
std::optional<std::string> partie(CURLU* u, CURLUPart quoi) {
    char* valeur = nullptr;
    if (curl_url_get(u, quoi, &valeur, 0) != CURLUE_OK || valeur == nullptr)
        return std::nullopt;
    std::string texte(valeur);
    curl_free(valeur);
    return texte;
}

// Only the bytes a URL may carry: no controls, blanks or non-ASCII.
bool caracteres_admissibles(std::string_view url) noexcept {
    for (unsigned char c : url) {
        if (c <= 0x20 || c >= 0x7f)
            return false;
    }
    return !url.empty();
}

} // namespace

// Works byte by byte: "é" is C3 A9 and becomes "%C3%A9". Bytes outside ASCII are escaped even if
// `conserves` lists them.
std::string encoder_pourcentage(std::string_view texte, std::string_view conserves) {
    std::string sortie;
    sortie.reserve(texte.size());
    for (unsigned char c : texte) {
        if (est_alnum_ascii(c) || (c < 0x80 && conserves.find(static_cast<char>(c)) != std::string_view::npos))
            sortie.push_back(static_cast<char>(c));
        else
            echapper(sortie, c);
    }
    return sortie;
}

// A slash is escaped, so "a/b" stays one segment as "a%2Fb"; the path version below keeps it.
std::string encoder_segment(std::string_view segment) {
    return encoder_pourcentage(segment, "-._~");
}

std::string encoder_chemin(std::string_view chemin) {
    return encoder_pourcentage(chemin, "-._~/");
}

std::string encoder_formulaire(std::string_view valeur) {
    std::string sortie;
    sortie.reserve(valeur.size());
    for (unsigned char c : valeur) {
        if (c == ' ')
            sortie.push_back('+');
        else if (est_alnum_ascii(c) || c == '*' || c == '-' || c == '.' || c == '_')
            sortie.push_back(static_cast<char>(c));
        else
            echapper(sortie, c);
    }
    return sortie;
}

std::string corps_formulaire(const std::vector<Paire>& paires) {
    std::string sortie;
    for (const auto& [nom, valeur] : paires) {
        // A pair writes at least "=", so the separator is right even after a pair with an empty
        // name and value.
        if (!sortie.empty())
            sortie.push_back('&');
        sortie += encoder_formulaire(nom);
        sortie.push_back('=');
        sortie += encoder_formulaire(valeur);
    }
    return sortie;
}

std::string ajouter_requete(std::string_view url, const std::vector<Paire>& paires) {
    if (paires.empty())
        return std::string(url);
    std::string_view fragment;
    if (auto diese = url.find('#'); diese != std::string_view::npos) {
        fragment = url.substr(diese);
        url = url.substr(0, diese);
    }
    std::string sortie(url);
    auto interrogation = url.find('?');
    if (interrogation == std::string_view::npos)
        sortie.push_back('?');
    else if (interrogation + 1 < url.size() && url.back() != '&')
        sortie.push_back('&');
    sortie += corps_formulaire(paires);
    sortie += fragment;
    return sortie;
}

// A "%" without two hex digits after it is kept as it stands: "100%" and "%zz" come out unchanged.
// The result may be any bytes, not necessarily UTF-8.
std::string decoder_pourcentage(std::string_view texte) {
    std::string sortie;
    sortie.reserve(texte.size());
    for (std::size_t i = 0; i < texte.size(); ++i) {
        if (texte[i] == '%' && i + 2 < texte.size()) {
            int haut = valeur_hex(texte[i + 1]);
            int bas = valeur_hex(texte[i + 2]);
            if (haut >= 0 && bas >= 0) {
                sortie.push_back(static_cast<char>(haut << 4 | bas));
                i += 2;
                continue;
            }
        }
        sortie.push_back(texte[i]);
    }
    return sortie;
}

// Splits before decoding, so an escaped "&" or "=" stays inside its value. "a=1&&b" gives (a, 1)
// and (b, empty), and only the first "=" of a piece separates, so "a=b=c" has the value "b=c".
std::vector<Paire> analyser_formulaire(std::string_view texte) {
    std::vector<Paire> paires;
    while (!texte.empty()) {
        auto fin = texte.find('&');
        std::string_view morceau = texte.substr(0, fin);
        texte = fin == std::string_view::npos ? std::string_view{} : texte.substr(fin + 1);
        if (morceau.empty())
            continue;
        auto egal = morceau.find('=');
        std::string_view nom = morceau.substr(0, egal);
        std::string_view valeur = egal == std::string_view::npos ? std::string_view{} : morceau.substr(egal + 1);
        paires.emplace_back(decoder_formulaire(nom), decoder_formulaire(valeur));
    }
    return paires;
}

// Compares decoded names; when a name is repeated, its first value wins.
std::optional<std::string> valeur_formulaire(std::string_view texte, std::string_view nom) {
    for (auto& [cle, valeur] : analyser_formulaire(texte)) {
        if (cle == nom)
            return std::move(valeur);
    }
    return std::nullopt;
}

std::string_view afficher(ErreurUrl erreur) noexcept {
    switch (erreur) {
    case ErreurUrl::Invalide:
        return "adresse invalide";
    }
    return "adresse invalide";
}

std::optional<std::uint16_t> Url::port_effectif() const noexcept {
    if (port)
        return port;
    if (schema == "http")
        return 80;
    if (schema == "https")
        return 443;
    return std::nullopt;
}

std::string Url::origine() const {
    std::string texte = schema + "://" + hote;
    bool defaut = (schema == "http" && port == 80) || (schema == "https" && port == 443);
    if (port && !defaut)
        texte += ":" + std::to_string(*port);
    return texte;
}

namespace {

std::expected<Url, ErreurUrl> analyser_par_curl(std::string_view texte);

// The last two URLs parsed on this thread, with their parts: a request's URL
// is parsed where it is built and again where it is sent, and the server's
// base before each request. Only plain URLs are kept (no query, fragment or
// credentials), so that no token or password stays behind in memory.
struct DernieresUrl {
    std::string texte[2];
    Url url[2];
    // True only while the text and the parts at the same index belong together.
    bool tenue[2] = {false, false};
    int recente = 0;  // the slot used last
};

// An "@" in the path is enough to say no; such a URL is just not cached.
bool simple(std::string_view texte) noexcept {
    for (const char c : texte)
        if (c == '?' || c == '#' || c == '@')
            return false;
    return true;
}

DernieresUrl& dernieres_url() {
    thread_local DernieresUrl dernieres;
    return dernieres;
}

// Keeps a plain URL and its parts in the slot not used last: `url`, with
// `suite` after its path.
void retenir_url(std::string_view texte, const Url& url, std::string_view suite = {}) {
    auto& dernieres = dernieres_url();
    // The slots are 0 and 1, so this is the other one: the URL used last survives.
    const int libre = 1 - dernieres.recente;
    dernieres.tenue[libre] = false;  // a copy that throws leaves no half-kept slot
    dernieres.texte[libre].assign(texte);
    dernieres.url[libre] = url;
    dernieres.url[libre].chemin += suite;
    dernieres.tenue[libre] = true;
    dernieres.recente = libre;
}

} // namespace

std::expected<Url, ErreurUrl> analyser_url(std::string_view texte) {
    if (!simple(texte))
        return analyser_par_curl(texte);
    auto& dernieres = dernieres_url();
    for (int i = 0; i < 2; ++i)
        if (dernieres.tenue[i] && dernieres.texte[i] == texte) {
            // A hit counts as a use, so the next new URL replaces the other slot.
            dernieres.recente = i;
            return dernieres.url[i];
        }
    auto url = analyser_par_curl(texte);
    if (url)
        retenir_url(texte, *url);
    return url;
}

namespace {

std::expected<Url, ErreurUrl> analyser_par_curl(std::string_view texte) {
    if (!caracteres_admissibles(texte))
        return std::unexpected(ErreurUrl::Invalide);
    PoigneeUrl u(curl_url());
    if (!u)
        return std::unexpected(ErreurUrl::Invalide);
    std::string copie(texte);
    // The first flag admits schemes that libcurl does not handle itself; the second leaves a path
    // such as "/a/../b" as written instead of shortening it to "/b".
    if (curl_url_set(u.get(), CURLUPART_URL, copie.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS) !=
        CURLUE_OK)
        return std::unexpected(ErreurUrl::Invalide);
    Url url;
    url.schema = partie(u.get(), CURLUPART_SCHEME).value_or("");
    url.hote = minuscules_ascii(partie(u.get(), CURLUPART_HOST).value_or(""));
    if (auto port = partie(u.get(), CURLUPART_PORT)) {
        try {
            int valeur = std::stoi(*port);
            if (valeur < 0 || valeur > 65535)
                return std::unexpected(ErreurUrl::Invalide);
            url.port = static_cast<std::uint16_t>(valeur);
        } catch (...) {
            return std::unexpected(ErreurUrl::Invalide);
        }
    }
    url.chemin = partie(u.get(), CURLUPART_PATH).value_or("");
    url.requete = partie(u.get(), CURLUPART_QUERY);
    url.fragment = partie(u.get(), CURLUPART_FRAGMENT);
    // Records only that a user or password is present, not its text.
    url.identifiants = partie(u.get(), CURLUPART_USER).has_value() || partie(u.get(), CURLUPART_PASSWORD).has_value();
    if (url.schema.empty())
        return std::unexpected(ErreurUrl::Invalide);
    return url;
}

} // namespace

namespace {

std::expected<std::string, ErreurUrl> resoudre_par_curl(std::string_view base, std::string_view reference);

} // namespace

// Tells whether a reference can be appended to a resolved prefix as plain text. Only letters,
// digits, "-", ".", "_" and "~" may appear between slashes, so it can hold no scheme, query or
// escape. Segments "." and ".." are refused because resolution would rewrite them, and an empty
// segment passes only at the end: "a/b/" is accepted, "a//b" and "/a" are not.
bool segments_simples(std::string_view reference) noexcept {
    static constexpr auto non_reserve = [] {
        std::array<bool, 256> table{};
        for (unsigned c = 0; c < 256; ++c)
            table[c] = est_alnum_ascii(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~';
        return table;
    }();
    if (reference.empty())
        return false;
    // One pass: each segment's characters, then the segment itself at its end.
    std::size_t debut = 0;
    for (std::size_t i = 0;; ++i) {
        if (i == reference.size() || reference[i] == '/') {
            const auto segment = reference.substr(debut, i - debut);
            if ((segment.empty() && i != reference.size()) || segment == "." || segment == "..")
                return false;
            if (i == reference.size())
                return true;
            debut = i + 1;
        } else if (!non_reserve[static_cast<unsigned char>(reference[i])]) {
            return false;
        }
    }
}

namespace {

// The last base a simple reference was resolved against on this thread, and
// what libcurl makes of it up to its last "/", with that prefix's parts (a
// plain base only: no query, fragment or credentials is kept).
struct DerniereBase {
    std::string base;
    std::string prefixe;
    std::optional<Url> prefixe_lu;  // none: the prefix did not parse as a plain URL
    bool tenue = false;
};

} // namespace

std::expected<std::string, ErreurUrl> resoudre_url(std::string_view base, std::string_view reference) {
    if (!segments_simples(reference) || !simple(base) || !caracteres_admissibles(base))
        return resoudre_par_curl(base, reference);
    thread_local DerniereBase derniere;
    if (!derniere.tenue || derniere.base != base) {
        auto temoin = resoudre_par_curl(base, "x");
        if (!temoin || !temoin->ends_with('x'))
            return resoudre_par_curl(base, reference);
        temoin->pop_back();
        // Cleared while the fields change, so an exception midway cannot leave a new base paired
        // with an old prefix.
        derniere.tenue = false;
        derniere.base.assign(base);
        derniere.prefixe = std::move(*temoin);
        derniere.prefixe_lu.reset();
        // The path must end in "/" because the reference is later appended directly to it in the
        // cached parts.
        if (auto lu = analyser_par_curl(derniere.prefixe); lu && simple(derniere.prefixe) && lu->chemin.ends_with('/'))
            derniere.prefixe_lu = std::move(*lu);
        derniere.tenue = true;
    }
    std::string resolue = derniere.prefixe + std::string(reference);
    // The result's parts are the prefix's with the reference after its path
    // (nothing in such a reference is read otherwise): kept for the parse of
    // the request's URL that follows, where it is built and where it is sent.
    if (derniere.prefixe_lu)
        retenir_url(resolue, *derniere.prefixe_lu, reference);
    return resolue;
}

// `lu` must hold the parts parsed from `base`: the two are not compared, and the joined URL is
// cached with those parts. No value means that the shortcut does not apply, not that the URL is
// invalid; the base must already end in "/", since nothing is cut from it.
std::optional<std::string> joindre_simple(std::string_view base, const Url& lu, std::string_view reference) {
    if (!segments_simples(reference) || !simple(base) || lu.requete || lu.fragment || lu.identifiants ||
        !lu.chemin.ends_with('/') || !base.ends_with('/'))
        return std::nullopt;
    std::string resolue;
    resolue.reserve(base.size() + reference.size());
    resolue.append(base).append(reference);
    retenir_url(resolue, lu, reference);
    return resolue;
}

namespace {

// Setting a relative URL on a handle that already holds one makes libcurl resolve it against the
// first, so the base has to be set before the reference. An empty reference gives the base back as
// libcurl writes it.
std::expected<std::string, ErreurUrl> resoudre_par_curl(std::string_view base, std::string_view reference) {
    if (!caracteres_admissibles(base) || (!reference.empty() && !caracteres_admissibles(reference)))
        return std::unexpected(ErreurUrl::Invalide);
    PoigneeUrl u(curl_url());
    if (!u)
        return std::unexpected(ErreurUrl::Invalide);
    std::string copie_base(base);
    if (curl_url_set(u.get(), CURLUPART_URL, copie_base.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::unexpected(ErreurUrl::Invalide);
    if (!reference.empty()) {
        std::string copie(reference);
        if (curl_url_set(u.get(), CURLUPART_URL, copie.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
            return std::unexpected(ErreurUrl::Invalide);
    }
    auto resultat = partie(u.get(), CURLUPART_URL);
    if (!resultat)
        return std::unexpected(ErreurUrl::Invalide);
    return *resultat;
}

} // namespace

bool hote_boucle_locale(std::string_view hote) {
    if (hote == "localhost" || hote == "[::1]") return true;
    std::string texte(hote);
    in_addr adresse{};
    if (inet_pton(AF_INET, texte.c_str(), &adresse) != 1) return false;
    return (ntohl(adresse.s_addr) >> 24) == 127;
}

std::expected<Url, std::string> adresse_sure(std::string_view adresse) {
    auto url = analyser_url(adresse);
    if (!url) return std::unexpected(std::string(afficher(url.error())));
    // Comes before the last refusal, whose message repeats the address and would show a password
    // in it.
    if (url->identifiants) return std::unexpected(std::string("identifiants refusés dans l'adresse"));
    if (url->schema == "https" && !url->hote.empty()) return std::move(*url);
    // Plain http is accepted for a loopback host only; other schemes fall through to the refusal.
    if (url->schema == "http" && hote_boucle_locale(url->hote)) return std::move(*url);
    return std::unexpected(std::string("adresse non chiffrée refusée : ") + std::string(adresse));
}

} // namespace foliens::commun
