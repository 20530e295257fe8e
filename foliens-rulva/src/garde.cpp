// The request guard: one process-wide table of origins, each with its refusal
// and its hold after 429 answers.

#include <foliens/rulva/garde.hpp>

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include <foliens/commun/essayer.hpp>
#include <foliens/commun/horloge.hpp>
#include <foliens/commun/texte.hpp>
#include <foliens/commun/url.hpp>

namespace foliens::rulva {

namespace {

struct EtatGarde {
    std::optional<commun::Instant> echeance;
    std::uint32_t essais = 0;
    bool refuse = false;
};

struct Table {
    std::mutex mutex;
    std::unordered_map<std::string, EtatGarde> origines;
};

Table& table() {
    static Table t;
    return t;
}

using commun::minuscules_ascii;

}  // namespace

// The web origin's ASCII serialisation (HTML, "origin" of a URL).
std::string cle_origine(std::string_view url) {
    auto analyse = commun::analyser_url(url);
    if (!analyse || analyse->hote.empty()) return "null";
    const std::string& schema = analyse->schema;
    std::uint16_t defaut = 0;
    if (schema == "http" || schema == "ws") defaut = 80;
    else if (schema == "https" || schema == "wss") defaut = 443;
    else if (schema == "ftp") defaut = 21;
    else return "null";
    std::string cle = schema + "://" + minuscules_ascii(analyse->hote);
    if (analyse->port && *analyse->port != defaut) cle += ":" + std::to_string(*analyse->port);
    return cle;
}

ResultatRulva<void> garde_avant(std::string_view cle, std::string_view url) {
    const auto maintenant = commun::instant_courant();
    std::lock_guard verrou(table().mutex);
    EtatGarde& etat = table().origines[std::string(cle)];
    // 1. A refused origin stays refused until a new connection.
    if (etat.refuse) return std::unexpected(ErreurRulva::refuse());
    // 2. Held back until the deadline; a passed deadline stays until a success.
    if (etat.echeance && maintenant < *etat.echeance)
        return std::unexpected(ErreurRulva::http(429, std::string(url)));
    return {};
}

void garde_apres(std::string_view cle, std::uint16_t statut, std::optional<std::chrono::seconds> delai) {
    using std::chrono::seconds;
    const auto maintenant = commun::instant_courant();
    std::lock_guard verrou(table().mutex);
    EtatGarde& etat = table().origines[std::string(cle)];
    if (statut == 429) {
        if (etat.essais < UINT32_MAX) ++etat.essais;
        const std::uint32_t puissance = std::min<std::uint32_t>(etat.essais - 1, 5);
        seconds attente = delai.value_or(seconds(60) * (1u << puissance));
        attente = std::min(attente, seconds(1800));
        etat.echeance = maintenant + attente;
    } else if (statut == 401) {
        etat.refuse = true;
    } else if (statut >= 200 && statut <= 299) {
        etat.essais = 0;
        etat.echeance.reset();
    }
}

// RFC 9110 §10.2.3: delay-seconds only; the HTTP-date form falls back to the schedule.
std::optional<std::chrono::seconds> lire_retry_after(const commun::EnTetes& en_tetes) {
    auto valeur = en_tetes.premier("Retry-After");
    if (!valeur) return std::nullopt;
    std::string_view texte = *valeur;
    if (std::any_of(texte.begin(), texte.end(),
                    [](char c) { return c != '\t' && (static_cast<unsigned char>(c) < 32 || c == 127 ||
                                                      static_cast<unsigned char>(c) > 126); }))
        return std::nullopt;
    while (!texte.empty() && (texte.front() == ' ' || texte.front() == '\t')) texte.remove_prefix(1);
    while (!texte.empty() && (texte.back() == ' ' || texte.back() == '\t')) texte.remove_suffix(1);
    if (!texte.empty() && texte.front() == '+') texte.remove_prefix(1);
    if (texte.empty()) return std::nullopt;
    std::uint64_t nombre = 0;
    for (char c : texte) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t chiffre = static_cast<std::uint64_t>(c - '0');
        if (nombre > (UINT64_MAX - chiffre) / 10) return std::nullopt;
        nombre = nombre * 10 + chiffre;
    }
    // Anything above the cap is held for the cap anyway; keep the count in range.
    return std::chrono::seconds(static_cast<std::int64_t>(std::min<std::uint64_t>(nombre, 1u << 30)));
}

bool garde_refuse(std::string_view url) {
    if (!commun::analyser_url(url)) return false;
    const std::string cle = cle_origine(url);
    std::lock_guard verrou(table().mutex);
    return table().origines[cle].refuse;
}

void garde_reinitialiser(std::string_view url) {
    if (!commun::analyser_url(url)) return;
    const std::string cle = cle_origine(url);
    std::lock_guard verrou(table().mutex);
    table().origines[cle] = EtatGarde{};
}

ResultatRulva<commun::Reponse> envoyer_garde(const commun::ClientHttp& http, const commun::Requete& requete) {
    // 1. A request that cannot be built: the guard is not touched.
    if (auto url = commun::analyser_url(requete.url); !url || url->hote.empty())
        return std::unexpected(ErreurRulva::injoignable("adresse invalide : " + requete.url));
    // 2–3. The origin's state.
    const std::string cle = cle_origine(requete.url);
    ESSAYER(garde_avant(cle, requete.url));
    // 4. No answer: the guard is not touched. An answer past the request's
    // bound is no outage: the peer did answer, with what cannot be read.
    auto reponse = http.executer(requete);
    if (!reponse && reponse.error().genre == commun::GenreErreurHttp::TropVolumineux)
        return std::unexpected(
            ErreurRulva::illisible("réponse de " + commun::texte_borne_passee(reponse.error().limite)));
    if (!reponse) return std::unexpected(ErreurRulva::injoignable(commun::afficher(reponse.error())));
    // 5. Any answer updates the origin.
    const long statut = reponse->statut;
    garde_apres(cle, static_cast<std::uint16_t>(std::clamp<long>(statut, 0, 65535)),
                lire_retry_after(reponse->en_tetes));
    return std::move(*reponse);
}

}  // namespace foliens::rulva
