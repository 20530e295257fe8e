#include "foliens/api/jetons.hpp"

#include "outils.hpp"

#include <limits>

namespace foliens::api {

using nlohmann::json;

std::string ecrire_jetons(const Jetons& j) {
    // Written by hand: the key order is the field order, not the sorted one.
    auto texte = [](const std::optional<std::string>& t) {
        return t ? outils::ecrire_json(*t) : std::string("null");
    };
    return "{\"acces\":" + outils::ecrire_json(j.acces) +
           ",\"rafraichissement\":" + texte(j.rafraichissement) +
           ",\"expire_a\":" + std::to_string(j.expire_a) + ",\"portees\":" + texte(j.portees) +
           ",\"client\":" + texte(j.client) + "}";
}

namespace {

std::expected<json, std::string> objet(std::string_view texte, const char* nom) {
    auto v = outils::lire_json(texte);
    if (!v) return std::unexpected(std::string(nom) + " : JSON illisible");
    if (!v->is_object()) return std::unexpected(std::string(nom) + " : objet attendu");
    return *v;
}

std::expected<std::optional<std::string>, std::string> texte_facultatif(const json& o, const char* cle,
                                                                        const char* nom) {
    auto it = o.find(cle);
    if (it == o.end() || it->is_null()) return std::optional<std::string>{};
    if (!it->is_string())
        return std::unexpected(std::string(nom) + " : « " + cle + " » n'est pas un texte");
    return std::optional<std::string>(it->get<std::string>());
}

std::expected<std::string, std::string> texte_requis(const json& o, const char* cle, const char* nom) {
    auto it = o.find(cle);
    if (it == o.end()) return std::unexpected(std::string(nom) + " : champ « " + cle + " » manquant");
    if (!it->is_string())
        return std::unexpected(std::string(nom) + " : « " + cle + " » n'est pas un texte");
    return it->get<std::string>();
}

std::expected<std::optional<std::uint64_t>, std::string> entier_facultatif(const json& o,
                                                                           const char* cle,
                                                                           const char* nom) {
    auto it = o.find(cle);
    if (it == o.end() || it->is_null()) return std::optional<std::uint64_t>{};
    if (it->is_number_unsigned()) return std::optional<std::uint64_t>(it->get<std::uint64_t>());
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
        return std::optional<std::uint64_t>(static_cast<std::uint64_t>(it->get<std::int64_t>()));
    return std::unexpected(std::string(nom) + " : « " + cle + " » n'est pas un entier positif");
}

}  // namespace

std::expected<Jetons, std::string> lire_jetons(std::string_view texte) {
    constexpr const char* nom = "struct Jetons";
    auto o = objet(texte, nom);
    if (!o) return std::unexpected(o.error());
    Jetons j;
    auto acces = texte_requis(*o, "acces", nom);
    if (!acces) return std::unexpected(acces.error());
    j.acces = *acces;
    auto expire = o->find("expire_a");
    if (expire == o->end() || expire->is_null())
        return std::unexpected("struct Jetons : champ « expire_a » manquant");
    auto e = entier_facultatif(*o, "expire_a", nom);
    if (!e) return std::unexpected(e.error());
    j.expire_a = **e;
    auto r = texte_facultatif(*o, "rafraichissement", nom);
    auto p = texte_facultatif(*o, "portees", nom);
    auto c = texte_facultatif(*o, "client", nom);
    if (!r) return std::unexpected(r.error());
    if (!p) return std::unexpected(p.error());
    if (!c) return std::unexpected(c.error());
    j.rafraichissement = *r;
    j.portees = *p;
    j.client = *c;
    return j;
}

std::expected<ReponseJeton, std::string> lire_reponse_jeton(std::string_view texte) {
    constexpr const char* nom = "struct ReponseJeton";
    auto o = objet(texte, nom);
    if (!o) return std::unexpected(o.error());
    ReponseJeton r;
    auto a = texte_requis(*o, "access_token", nom);
    if (!a) return std::unexpected(a.error());
    r.access_token = *a;
    auto rt = texte_facultatif(*o, "refresh_token", nom);
    auto e = entier_facultatif(*o, "expires_in", nom);
    auto s = texte_facultatif(*o, "scope", nom);
    if (!rt) return std::unexpected(rt.error());
    if (!e) return std::unexpected(e.error());
    if (!s) return std::unexpected(s.error());
    r.refresh_token = *rt;
    r.expires_in = *e;
    r.scope = *s;
    return r;
}

std::expected<ReponseMembre, std::string> lire_reponse_membre(std::string_view texte) {
    constexpr const char* nom = "struct ReponseMembre";
    auto o = objet(texte, nom);
    if (!o) return std::unexpected(o.error());
    ReponseMembre r;
    auto a = texte_requis(*o, "access_token", nom);
    if (!a) return std::unexpected(a.error());
    r.access_token = *a;
    auto e = entier_facultatif(*o, "expires_in", nom);
    if (!e) return std::unexpected(e.error());
    r.expires_in = *e;
    for (auto [cle, champ] : {std::pair{"appareil", &r.appareil}, std::pair{"scope", &r.scope},
                              std::pair{"refresh_token", &r.refresh_token},
                              std::pair{"client_id", &r.client_id}}) {
        auto t = texte_facultatif(*o, cle, nom);
        if (!t) return std::unexpected(t.error());
        *champ = *t;
    }
    return r;
}

std::uint64_t ajouter_sature(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max()
                                                             : a + b;
}

Jetons jetons_depuis_reponse(const ReponseJeton& r, std::uint64_t maintenant) {
    return Jetons{r.access_token, r.refresh_token,
                  ajouter_sature(maintenant, r.expires_in.value_or(3600)), r.scope,
                  std::string(CLIENT_APP)};
}

Jetons jetons_depuis_appareil(const ReponseMembre& r, std::uint64_t maintenant) {
    return Jetons{r.access_token, r.refresh_token,
                  ajouter_sature(maintenant, r.expires_in.value_or(3600)),
                  r.scope.value_or("membre"), r.client_id.value_or(std::string(CLIENT_APP))};
}

bool a_portee(const std::optional<Jetons>& jetons, std::string_view portee) {
    if (!jetons || !jetons->portees) return false;
    for (auto mot : outils::mots(*jetons->portees))
        if (mot == portee) return true;
    return false;
}

bool portee_membre(const std::optional<Jetons>& jetons) { return a_portee(jetons, "membre"); }

bool contient_appareil_revoque(std::string_view corps) {
    return corps.find("APPAREIL_REVOQUE") != std::string_view::npos;
}

}  // namespace foliens::api
