#include "outils.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <stdexcept>

namespace foliens::api::outils {

namespace {

// Decodes one UTF-8 sequence at `i`; answers the scalar value and its length,
// or a length of 0 for an invalid sequence.
std::pair<char32_t, std::size_t> decoder_un(std::string_view s, std::size_t i) {
    auto o = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = o(i);
    if (c < 0x80) return {c, 1};
    std::size_t n = 0;
    char32_t v = 0;
    char32_t min = 0;
    if ((c & 0xE0) == 0xC0) { n = 2; v = c & 0x1F; min = 0x80; }
    else if ((c & 0xF0) == 0xE0) { n = 3; v = c & 0x0F; min = 0x800; }
    else if ((c & 0xF8) == 0xF0) { n = 4; v = c & 0x07; min = 0x10000; }
    else return {0, 0};
    if (i + n > s.size()) return {0, 0};
    for (std::size_t k = 1; k < n; ++k) {
        if ((o(i + k) & 0xC0) != 0x80) return {0, 0};
        v = (v << 6) | (o(i + k) & 0x3F);
    }
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return {0, 0};
    return {v, n};
}

bool espace_unicode(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

}  // namespace

std::string utf8_repare(std::string_view s) {
    std::string sortie;
    sortie.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        auto [v, n] = decoder_un(s, i);
        if (n == 0) {
            sortie += "\xEF\xBF\xBD";
            ++i;
        } else {
            sortie.append(s.substr(i, n));
            i += n;
        }
    }
    return sortie;
}

bool est_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        auto [v, n] = decoder_un(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string premiers_caracteres(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t compte = 0; i < s.size() && compte < n; ++compte) {
        auto [v, l] = decoder_un(s, i);
        i += l == 0 ? 1 : l;
    }
    return std::string(s.substr(0, i));
}

std::string_view rogner_debut(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto [v, n] = decoder_un(s, i);
        if (n == 0 || !espace_unicode(v)) break;
        i += n;
    }
    return s.substr(i);
}

std::string_view rogner(std::string_view s) {
    s = rogner_debut(s);
    // Walk forward and remember where the last non-space ends.
    std::size_t fin = 0;
    for (std::size_t i = 0; i < s.size();) {
        auto [v, n] = decoder_un(s, i);
        std::size_t l = n == 0 ? 1 : n;
        if (n == 0 || !espace_unicode(v)) fin = i + l;
        i += l;
    }
    return s.substr(0, fin);
}

std::vector<std::string_view> mots(std::string_view s) {
    std::vector<std::string_view> resultat;
    std::size_t debut = std::string_view::npos;
    for (std::size_t i = 0; i < s.size();) {
        auto [v, n] = decoder_un(s, i);
        std::size_t l = n == 0 ? 1 : n;
        bool espace = n != 0 && espace_unicode(v);
        if (espace && debut != std::string_view::npos) {
            resultat.push_back(s.substr(debut, i - debut));
            debut = std::string_view::npos;
        } else if (!espace && debut == std::string_view::npos) {
            debut = i;
        }
        i += l;
    }
    if (debut != std::string_view::npos) resultat.push_back(s.substr(debut));
    return resultat;
}

std::expected<nlohmann::json, std::string> lire_json(std::string_view texte) {
    using nlohmann::json;
    std::vector<std::set<std::string>> pile;
    std::optional<std::string> doublon;
    json::parser_callback_t rappel = [&](int, json::parse_event_t evenement, json& valeur) {
        switch (evenement) {
            case json::parse_event_t::object_start: pile.emplace_back(); break;
            case json::parse_event_t::object_end:
                if (!pile.empty()) pile.pop_back();
                break;
            case json::parse_event_t::key:
                if (!pile.empty() && !pile.back().insert(valeur.get<std::string>()).second &&
                    !doublon)
                    doublon = valeur.get<std::string>();
                break;
            default: break;
        }
        return true;
    };
    try {
        json valeur = json::parse(texte.begin(), texte.end(), rappel, true);
        if (doublon) return std::unexpected("clé « " + *doublon + " » en double");
        return valeur;
    } catch (const json::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

std::string ecrire_json(const nlohmann::json& valeur) {
    return valeur.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// ---- URLs ----

namespace {

std::string minuscules(std::string_view s) {
    std::string r(s);
    for (auto& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

bool caractere_interdit(unsigned char c) { return c < 0x21 || c == 0x7F; }

// Removes "." and ".." segments (RFC 3986 section 5.2.4).
std::string retirer_points(std::string_view entree) {
    std::vector<std::string> segments;
    std::size_t i = 1;  // entree begins with "/"
    bool dossier_final = false;
    while (i <= entree.size()) {
        std::size_t fin = entree.find('/', i);
        if (fin == std::string_view::npos) fin = entree.size();
        std::string seg(entree.substr(i, fin - i));
        bool dernier = fin == entree.size();
        if (seg == ".") {
            dossier_final = dernier;
        } else if (seg == "..") {
            if (!segments.empty()) segments.pop_back();
            dossier_final = dernier;
        } else {
            segments.push_back(seg);
            dossier_final = false;
        }
        i = fin + 1;
    }
    std::string sortie;
    for (auto& s : segments) sortie += "/" + s;
    if (dossier_final || sortie.empty()) sortie += "/";
    return sortie;
}

}  // namespace

std::expected<Url, std::string> analyser_url(std::string_view texte) {
    // Leading and trailing C0 controls and spaces are dropped, as browsers do.
    while (!texte.empty() && static_cast<unsigned char>(texte.front()) <= 0x20) texte.remove_prefix(1);
    while (!texte.empty() && static_cast<unsigned char>(texte.back()) <= 0x20) texte.remove_suffix(1);
    for (unsigned char c : texte)
        if (caractere_interdit(c) && c != ' ')
            return std::unexpected("caractère de contrôle dans l'adresse");
    for (unsigned char c : texte)
        if (c == ' ' || c == '\\') return std::unexpected("caractère invalide dans l'adresse");
    auto deux_points = texte.find(':');
    if (deux_points == std::string_view::npos || deux_points == 0)
        return std::unexpected("adresse relative sans base");
    Url url;
    url.schema = minuscules(texte.substr(0, deux_points));
    if (!std::isalpha(static_cast<unsigned char>(url.schema[0])))
        return std::unexpected("schéma invalide");
    for (char c : url.schema)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return std::unexpected("adresse relative sans base");
    std::string_view reste = texte.substr(deux_points + 1);
    if (auto diese = reste.find('#'); diese != std::string_view::npos) {
        url.fragment = std::string(reste.substr(diese + 1));
        reste = reste.substr(0, diese);
    }
    if (auto question = reste.find('?'); question != std::string_view::npos) {
        url.requete = std::string(reste.substr(question + 1));
        reste = reste.substr(0, question);
    }
    if (reste.starts_with("//")) {
        reste.remove_prefix(2);
        auto barre = reste.find('/');
        std::string_view autorite = reste.substr(0, barre);
        reste = barre == std::string_view::npos ? std::string_view{} : reste.substr(barre);
        std::string_view hote = autorite;
        if (auto arobase = hote.rfind('@'); arobase != std::string_view::npos)
            hote = hote.substr(arobase + 1);
        if (hote.starts_with("[")) {
            auto ferme = hote.find(']');
            if (ferme == std::string_view::npos) return std::unexpected("adresse IPv6 invalide");
            std::string_view apres = hote.substr(ferme + 1);
            if (!apres.empty() && !apres.starts_with(":")) return std::unexpected("port invalide");
            if (apres.size() > 1)
                for (char c : apres.substr(1))
                    if (!std::isdigit(static_cast<unsigned char>(c)))
                        return std::unexpected("port invalide");
            hote = hote.substr(0, ferme + 1);
        } else if (auto dp = hote.find(':'); dp != std::string_view::npos) {
            for (char c : hote.substr(dp + 1))
                if (!std::isdigit(static_cast<unsigned char>(c)))
                    return std::unexpected("port invalide");
            if (hote.size() - dp - 1 > 5) return std::unexpected("port invalide");
            hote = hote.substr(0, dp);
        }
        bool special = url.schema == "http" || url.schema == "https" || url.schema == "ws" ||
                       url.schema == "wss" || url.schema == "ftp";
        if (special && hote.empty()) return std::unexpected("hôte vide");
        url.autorite = minuscules(autorite);
        url.hote = minuscules(hote);
        url.chemin = reste.empty() ? "/" : retirer_points(reste);
    } else {
        bool special = url.schema == "http" || url.schema == "https";
        if (special) return std::unexpected("hôte manquant");
        url.chemin = std::string(reste);
    }
    return url;
}

std::string ecrire_url(const Url& url) {
    std::string s = url.schema + ":";
    if (url.autorite) s += "//" + *url.autorite;
    s += url.chemin;
    if (url.requete) s += "?" + *url.requete;
    if (url.fragment) s += "#" + *url.fragment;
    return s;
}

std::expected<Url, std::string> joindre_url(const Url& base, std::string_view reference) {
    if (!base.autorite || !base.chemin.starts_with("/"))
        return std::unexpected("l'adresse « " + ecrire_url(base) + " » ne peut servir de base");
    for (unsigned char c : reference)
        if (caractere_interdit(c)) return std::unexpected("caractère invalide dans le chemin");
    Url url = base;
    url.fragment.reset();
    url.requete.reset();
    if (auto diese = reference.find('#'); diese != std::string_view::npos) {
        url.fragment = std::string(reference.substr(diese + 1));
        reference = reference.substr(0, diese);
    }
    if (auto question = reference.find('?'); question != std::string_view::npos) {
        url.requete = std::string(reference.substr(question + 1));
        reference = reference.substr(0, question);
    }
    if (reference.starts_with("/") || reference.find(':') < reference.find('/'))
        return std::unexpected("référence non relative");
    std::string dossier = base.chemin.substr(0, base.chemin.rfind('/') + 1);
    url.chemin = retirer_points(dossier + std::string(reference));
    return url;
}

// ---- Forms and percent-encoding ----

std::string encoder_formulaire(std::string_view texte) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string s;
    for (unsigned char c : texte) {
        if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
            s += static_cast<char>(c);
        } else if (c == ' ') {
            s += '+';
        } else {
            s += '%';
            s += hex[c >> 4];
            s += hex[c & 15];
        }
    }
    return s;
}

std::string corps_formulaire(const std::vector<std::pair<std::string, std::string>>& paires) {
    std::string s;
    for (const auto& [nom, valeur] : paires) {
        if (!s.empty()) s += '&';
        s += encoder_formulaire(nom) + "=" + encoder_formulaire(valeur);
    }
    return s;
}

namespace {
int valeur_hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::string decoder_pourcent(std::string_view t) {
    std::string s;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '%' && i + 2 < t.size() && valeur_hex(t[i + 1]) >= 0 && valeur_hex(t[i + 2]) >= 0) {
            s += static_cast<char>(valeur_hex(t[i + 1]) * 16 + valeur_hex(t[i + 2]));
            i += 2;
        } else {
            s += t[i];
        }
    }
    return s;
}

std::string decoder_formulaire(std::string_view t) {
    std::string avec_espaces(t);
    std::replace(avec_espaces.begin(), avec_espaces.end(), '+', ' ');
    return utf8_repare(decoder_pourcent(avec_espaces));
}

std::optional<std::string> parametre(std::string_view requete, std::string_view nom) {
    while (true) {
        auto et = requete.find('&');
        std::string_view paire = requete.substr(0, et);
        if (!paire.empty()) {
            auto egal = paire.find('=');
            std::string n = decoder_formulaire(paire.substr(0, egal));
            if (n == nom)
                return egal == std::string_view::npos ? std::string{}
                                                      : decoder_formulaire(paire.substr(egal + 1));
        }
        if (et == std::string_view::npos) return std::nullopt;
        requete = requete.substr(et + 1);
    }
}

// ---- Encodings, hashes, identifiers ----

std::string base64url(const unsigned char* o, std::size_t n) {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string s;
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        unsigned v = (o[i] << 16) | (o[i + 1] << 8) | o[i + 2];
        s += alphabet[(v >> 18) & 63];
        s += alphabet[(v >> 12) & 63];
        s += alphabet[(v >> 6) & 63];
        s += alphabet[v & 63];
    }
    if (n - i == 1) {
        unsigned v = o[i] << 16;
        s += alphabet[(v >> 18) & 63];
        s += alphabet[(v >> 12) & 63];
    } else if (n - i == 2) {
        unsigned v = (o[i] << 16) | (o[i + 1] << 8);
        s += alphabet[(v >> 18) & 63];
        s += alphabet[(v >> 12) & 63];
        s += alphabet[(v >> 6) & 63];
    }
    return s;
}

namespace {
void aleatoire(unsigned char* o, std::size_t n) {
    if (RAND_bytes(o, static_cast<int>(n)) != 1)
        throw std::runtime_error("source aléatoire indisponible");
}
}  // namespace

std::string aleatoire_base64(std::size_t n) {
    std::vector<unsigned char> o(n);
    aleatoire(o.data(), n);
    return base64url(o.data(), n);
}

std::vector<unsigned char> sha256(std::string_view octets) {
    std::vector<unsigned char> empreinte(32);
    unsigned taille = 0;
    EVP_Digest(octets.data(), octets.size(), empreinte.data(), &taille, EVP_sha256(), nullptr);
    return empreinte;
}

std::string hexadecimal(const std::vector<unsigned char>& o) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string s;
    for (unsigned char c : o) {
        s += hex[c >> 4];
        s += hex[c & 15];
    }
    return s;
}

std::string uuid_v4() {
    unsigned char o[16];
    aleatoire(o, 16);
    o[6] = (o[6] & 0x0F) | 0x40;
    o[8] = (o[8] & 0x3F) | 0x80;
    std::string h = hexadecimal(std::vector<unsigned char>(o, o + 16));
    return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) +
           "-" + h.substr(20);
}

bool est_uuid(std::string_view t) {
    if (t.starts_with("urn:uuid:")) t.remove_prefix(9);
    else if (t.starts_with("{") && t.ends_with("}")) t = t.substr(1, t.size() - 2);
    auto hex = [](char c) { return valeur_hex(c) >= 0; };
    if (t.size() == 32) return std::all_of(t.begin(), t.end(), hex);
    if (t.size() != 36) return false;
    for (std::size_t i = 0; i < 36; ++i) {
        bool tiret = i == 8 || i == 13 || i == 18 || i == 23;
        if (tiret ? t[i] != '-' : !hex(t[i])) return false;
    }
    return true;
}

}  // namespace foliens::api::outils
