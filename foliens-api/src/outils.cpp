#include "outils.hpp"

#include <foliens/commun/json.hpp>
#include <foliens/commun/texte.hpp>

#include <cctype>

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

}  // namespace

std::string premiers_caracteres(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t compte = 0; i < s.size() && compte < n; ++compte) {
        auto [v, l] = decoder_un(s, i);
        i += l == 0 ? 1 : l;
    }
    return std::string(s.substr(0, i));
}

std::vector<std::string_view> mots(std::string_view s) {
    std::vector<std::string_view> resultat;
    std::size_t debut = std::string_view::npos;
    for (std::size_t i = 0; i < s.size();) {
        auto [v, n] = decoder_un(s, i);
        std::size_t l = n == 0 ? 1 : n;
        bool espace = n != 0 && commun::est_espace_unicode(v);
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
    auto valeur = commun::lire_valeur_json_stricte(texte);
    if (!valeur) return std::unexpected(afficher(valeur.error()));
    return std::move(*valeur);
}

std::string sans_valeur(const commun::ErreurJson& erreur, std::string_view nom) {
    using enum commun::GenreErreurJson;
    if (erreur.genre == MembreManquant || erreur.genre == MembreEnDouble) return afficher(erreur);
    std::string texte = "struct " + std::string(nom) + " : valeur illisible";
    if (erreur.positionnee())
        texte += " at line " + std::to_string(erreur.ligne) + " column " + std::to_string(erreur.colonne);
    return texte;
}

std::string ecrire_json(const nlohmann::json& valeur) {
    return valeur.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// ---- URLs ----

namespace {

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
    url.schema = commun::minuscules_ascii(texte.substr(0, deux_points));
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
        url.autorite = commun::minuscules_ascii(autorite);
        url.hote = commun::minuscules_ascii(hote);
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

}  // namespace foliens::api::outils
