#include <foliens/commun/http.hpp>

#include <foliens/commun/url.hpp>

#include <foliens/commun/texte.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <curl/curl.h>

namespace foliens::commun {

// ---- headers --------------------------------------------------------------------

namespace {

std::string_view sans_blancs(std::string_view texte) noexcept {
    while (!texte.empty() && (texte.front() == ' ' || texte.front() == '\t'))
        texte.remove_prefix(1);
    while (!texte.empty() &&
           (texte.back() == ' ' || texte.back() == '\t' || texte.back() == '\r' || texte.back() == '\n'))
        texte.remove_suffix(1);
    return texte;
}

} // namespace

void EnTetes::ajouter(std::string nom, std::string valeur) {
    liste.push_back(EnTete{std::move(nom), std::move(valeur)});
}

void EnTetes::remplacer(std::string nom, std::string valeur) {
    std::erase_if(liste, [&](const EnTete& e) { return egaux_ascii_sans_casse(e.nom, nom); });
    ajouter(std::move(nom), std::move(valeur));
}

std::optional<std::string_view> EnTetes::premier(std::string_view nom) const {
    for (const auto& e : liste) {
        if (egaux_ascii_sans_casse(e.nom, nom))
            return std::string_view(e.valeur);
    }
    return std::nullopt;
}

std::vector<std::string_view> EnTetes::tous(std::string_view nom) const {
    std::vector<std::string_view> valeurs;
    for (const auto& e : liste) {
        if (egaux_ascii_sans_casse(e.nom, nom))
            valeurs.emplace_back(e.valeur);
    }
    return valeurs;
}

bool EnTetes::contient(std::string_view nom) const {
    return premier(nom).has_value();
}

// ---- errors -----------------------------------------------------------------------

std::string_view afficher(GenreErreurHttp genre) noexcept {
    switch (genre) {
    case GenreErreurHttp::UrlInvalide:
        return "adresse invalide";
    case GenreErreurHttp::IdentifiantsDansUrl:
        return "identifiants refusés dans l'adresse";
    case GenreErreurHttp::Resolution:
        return "nom d'hôte introuvable";
    case GenreErreurHttp::Connexion:
        return "connexion impossible";
    case GenreErreurHttp::Tls:
        return "erreur TLS";
    case GenreErreurHttp::DelaiDepasse:
        return "délai dépassé";
    case GenreErreurHttp::Abandon:
        return "requête abandonnée";
    case GenreErreurHttp::Reseau:
        return "erreur réseau";
    case GenreErreurHttp::Interne:
        return "erreur interne du client HTTP";
    case GenreErreurHttp::TropVolumineux:
        return "réponse trop volumineuse";
    }
    return "erreur réseau";
}

std::string texte_taille(std::uint64_t octets, std::string_view unite_mio) {
    constexpr std::uint64_t mio = std::uint64_t{1} << 20;
    if (octets >= mio && octets % mio == 0)
        return std::to_string(octets / mio) + " " + std::string(unite_mio);
    return std::to_string(octets) + " octets";
}

std::string texte_borne_passee(std::uint64_t limite, std::string_view unite_mio) {
    return "plus de " + texte_taille(limite, unite_mio);
}

std::string texte_reponse_trop_volumineuse(std::uint64_t limite, std::string_view unite_mio) {
    return std::string(afficher(GenreErreurHttp::TropVolumineux)) + " (" + texte_borne_passee(limite, unite_mio) + ")";
}

std::string afficher(const ErreurHttp& erreur) {
    std::string texte(afficher(erreur.genre));
    if (!erreur.detail.empty())
        texte += " : " + erreur.detail;
    return texte;
}

// ---- client -----------------------------------------------------------------------

namespace {

void initialiser_curl() {
    static std::once_flag une_fois;
    std::call_once(une_fois, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

ErreurHttp erreur_locale(GenreErreurHttp genre, std::string detail) {
    return ErreurHttp{genre, 0, std::move(detail), false};
}

GenreErreurHttp genre_de(CURLcode code) noexcept {
    switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return GenreErreurHttp::UrlInvalide;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return GenreErreurHttp::Resolution;
    case CURLE_COULDNT_CONNECT:
        return GenreErreurHttp::Connexion;
    case CURLE_OPERATION_TIMEDOUT:
        return GenreErreurHttp::DelaiDepasse;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return GenreErreurHttp::Tls;
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_WRITE_ERROR:
    case CURLE_READ_ERROR:
        return GenreErreurHttp::Abandon;
    case CURLE_OUT_OF_MEMORY:
    case CURLE_FAILED_INIT:
    case CURLE_BAD_FUNCTION_ARGUMENT:
        return GenreErreurHttp::Interne;
    default:
        return GenreErreurHttp::Reseau;
    }
}

// Failures that certainly happened before any connection existed.
bool avant_connexion(CURLcode code) noexcept {
    switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_FAILED_INIT:
    case CURLE_BAD_FUNCTION_ARGUMENT:
        return true;
    default:
        return false;
    }
}

struct LibererEasy {
    void operator()(CURL* c) const noexcept { curl_easy_cleanup(c); }
};
struct LibererListe {
    void operator()(curl_slist* l) const noexcept { curl_slist_free_all(l); }
};

// State of one transfer, reached from curl's callbacks.
struct Transfert {
    const Requete* requete = nullptr;
    Reponse* reponse = nullptr;
    bool arret_par_nous = false;  // a callback asked to stop (not a network failure)
    // The time-out counted twice: the deadline for the headers, then for the body.
    std::chrono::milliseconds delai_reponse{0};
    std::chrono::steady_clock::time_point echeance{};
    bool entetes_finis = false;
    bool delai_depasse = false;
    std::size_t corps_envoye = 0;  // bytes of an in-memory body handed to curl
    bool reponse_vue = false;      // a status line came back on this transfer
    // The bound of the answer's body: the bytes taken so far count against it.
    std::optional<std::uint64_t> borne{};
    std::uint64_t corps_recu = 0;
    bool trop_volumineux = false;
    bool suivre = false;  // redirects are followed
    int statut = 0;       // of the answer whose headers are being read
};

// The bound passed: the transfer stops, our own doing.
void depasser_borne(Transfert& t) {
    t.trop_volumineux = true;
    t.arret_par_nous = true;
}

// Whether the answer whose headers just ended announces a body longer than
// the bound. Only a body curl hands on counts: none for HEAD, 204 or 304, nor
// for a redirect it follows (it skips that body); a chunked body's length is
// not announced. A length too long to read is above any bound.
bool annonce_au_dela(const Transfert& t) {
    if (!t.borne || t.requete->methode == "HEAD" || t.statut == 204 || t.statut == 304)
        return false;
    if (t.suivre && t.statut >= 300 && t.statut <= 399 && t.reponse->en_tetes.contient("Location"))
        return false;
    if (t.reponse->en_tetes.contient("Transfer-Encoding"))
        return false;
    for (std::string_view valeur : t.reponse->en_tetes.tous("Content-Length")) {
        std::uint64_t longueur = 0;
        auto [fin, erreur] = std::from_chars(valeur.data(), valeur.data() + valeur.size(), longueur);
        if (fin != valeur.data() + valeur.size())
            continue;
        if (erreur == std::errc::result_out_of_range || (erreur == std::errc() && longueur > *t.borne))
            return true;
    }
    return false;
}

// The two-stage time-out: true when the current deadline has passed.
bool echeance_passee(Transfert& t) {
    if (t.delai_reponse.count() <= 0 || std::chrono::steady_clock::now() < t.echeance)
        return false;
    t.delai_depasse = true;
    return true;
}

std::size_t recevoir_corps(char* donnees, std::size_t taille, std::size_t nombre, void* utilisateur) {
    auto* t = static_cast<Transfert*>(utilisateur);
    std::size_t total = taille * nombre;
    if (t->requete->abandon != nullptr && t->requete->abandon->load()) {
        t->arret_par_nous = true;
        return CURL_WRITEFUNC_ERROR;
    }
    // Counted before anything of the piece is kept or handed on.
    if (t->borne) {
        if (total > *t->borne - t->corps_recu) {
            depasser_borne(*t);
            return CURL_WRITEFUNC_ERROR;
        }
        t->corps_recu += total;
    }
    if (t->requete->recevoir) {
        if (t->requete->recevoir(std::string_view(donnees, total)) == Poursuite::Arreter) {
            t->arret_par_nous = true;
            return CURL_WRITEFUNC_ERROR;
        }
        return total;
    }
    t->reponse->corps.append(donnees, total);
    return total;
}

std::size_t recevoir_en_tete(char* donnees, std::size_t taille, std::size_t nombre, void* utilisateur) {
    auto* t = static_cast<Transfert*>(utilisateur);
    std::size_t total = taille * nombre;
    std::string_view ligne(donnees, total);
    // A status line starts each response (redirects, 100 Continue): keep the last one's headers.
    if (ligne.starts_with("HTTP/")) {
        t->reponse_vue = true;
        t->reponse->en_tetes.liste.clear();
        // A 1xx is followed by the real answer; any other status line starts it.
        auto espace = ligne.find(' ');
        t->entetes_finis = false;
        t->statut = 0;
        if (espace != std::string_view::npos && espace + 1 < ligne.size() && ligne[espace + 1] != '1')
            t->entetes_finis = true;  // settled at the blank line below
        if (espace != std::string_view::npos) {
            auto code = ligne.substr(espace + 1, 3);
            std::from_chars(code.data(), code.data() + code.size(), t->statut);
        }
        return total;
    }
    auto deux_points = ligne.find(':');
    if (deux_points == std::string_view::npos) {
        if (t->entetes_finis) {
            // The blank line ending the headers of the final answer: a body
            // announced above the bound is refused before any byte of it is
            // read, and the body's own deadline starts.
            if (annonce_au_dela(*t)) {
                depasser_borne(*t);
                return 0;  // curl stops with CURLE_WRITE_ERROR
            }
            if (t->delai_reponse.count() > 0)
                t->echeance = std::chrono::steady_clock::now() + t->delai_reponse;
        }
        return total;
    }
    std::string_view nom = sans_blancs(ligne.substr(0, deux_points));
    std::string_view valeur = sans_blancs(ligne.substr(deux_points + 1));
    if (!nom.empty())
        t->reponse->en_tetes.ajouter(std::string(nom), std::string(valeur));
    return total;
}

std::size_t fournir(char* tampon, std::size_t taille, std::size_t nombre, void* utilisateur) {
    auto* t = static_cast<Transfert*>(utilisateur);
    if (t->requete->abandon != nullptr && t->requete->abandon->load()) {
        t->arret_par_nous = true;
        return CURL_READFUNC_ABORT;
    }
    auto ecrits = t->requete->fournir_corps(std::span<char>(tampon, taille * nombre));
    if (!ecrits) {
        t->arret_par_nous = true;
        return CURL_READFUNC_ABORT;
    }
    return std::min(*ecrits, taille * nombre);
}

// An in-memory body, handed to curl piece by piece.
std::size_t fournir_memoire(char* tampon, std::size_t taille, std::size_t nombre, void* utilisateur) {
    auto* t = static_cast<Transfert*>(utilisateur);
    const std::string& corps = t->requete->corps;
    const std::size_t n = std::min(taille * nombre, corps.size() - t->corps_envoye);
    std::memcpy(tampon, corps.data() + t->corps_envoye, n);
    t->corps_envoye += n;
    return n;
}

// curl rewinds a body to send the request again: after an answer (a redirect
// that keeps the method) that is the request asked for; with no answer at all
// it is curl resending on its own a request whose connection dropped, which
// the server may already have taken: refused, the failure is reported instead.
int rembobiner_memoire(void* utilisateur, curl_off_t position, int origine) {
    auto* t = static_cast<Transfert*>(utilisateur);
    if (!t->reponse_vue || origine != SEEK_SET || position < 0 ||
        static_cast<std::uint64_t>(position) > t->requete->corps.size())
        return CURL_SEEKFUNC_FAIL;
    t->corps_envoye = static_cast<std::size_t>(position);
    return CURL_SEEKFUNC_OK;
}

int suivre_progression(void* utilisateur, curl_off_t a_recevoir, curl_off_t recu, curl_off_t a_envoyer,
                       curl_off_t envoye) {
    auto* t = static_cast<Transfert*>(utilisateur);
    if (echeance_passee(*t))
        return 1;
    if (t->requete->abandon != nullptr && t->requete->abandon->load()) {
        t->arret_par_nous = true;
        return 1;
    }
    if (t->requete->progression) {
        Progression p{static_cast<std::uint64_t>(recu), static_cast<std::uint64_t>(a_recevoir),
                      static_cast<std::uint64_t>(envoye), static_cast<std::uint64_t>(a_envoyer)};
        if (t->requete->progression(p) == Poursuite::Arreter) {
            t->arret_par_nous = true;
            return 1;
        }
    }
    return 0;
}

} // namespace

struct ClientHttp::Interne {
    ReglagesClient reglages;
    CURLSH* partage = nullptr;
    std::atomic<std::uint64_t> connexions{0};
    std::mutex verrous[CURL_LOCK_DATA_LAST];

    ~Interne() {
        if (partage != nullptr)
            curl_share_cleanup(partage);
    }

    static void verrouiller(CURL*, curl_lock_data donnee, curl_lock_access, void* utilisateur) {
        static_cast<Interne*>(utilisateur)->verrous[donnee].lock();
    }
    static void deverrouiller(CURL*, curl_lock_data donnee, void* utilisateur) {
        static_cast<Interne*>(utilisateur)->verrous[donnee].unlock();
    }
};

std::expected<ClientHttp, ErreurHttp> ClientHttp::creer(ReglagesClient reglages) {
    initialiser_curl();
    auto interne = std::make_shared<Interne>();
    interne->reglages = std::move(reglages);
    interne->partage = curl_share_init();
    if (interne->partage == nullptr)
        return std::unexpected(erreur_locale(GenreErreurHttp::Interne, "curl_share_init"));
    // Connections, DNS answers and TLS sessions are shared by the client's transfers.
    curl_share_setopt(interne->partage, CURLSHOPT_LOCKFUNC, &Interne::verrouiller);
    curl_share_setopt(interne->partage, CURLSHOPT_UNLOCKFUNC, &Interne::deverrouiller);
    curl_share_setopt(interne->partage, CURLSHOPT_USERDATA, interne.get());
    curl_share_setopt(interne->partage, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(interne->partage, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(interne->partage, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    // The cookie store lives in the client's own share: another client never sees it.
    if (interne->reglages.cookies)
        curl_share_setopt(interne->partage, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    return ClientHttp(std::move(interne));
}

const ReglagesClient& ClientHttp::reglages() const noexcept {
    return interne_->reglages;
}

std::uint64_t ClientHttp::connexions_ouvertes() const noexcept {
    return interne_->connexions.load();
}

std::expected<Reponse, ErreurHttp> ClientHttp::executer(const Requete& requete) const {
    const ReglagesClient& reglages = interne_->reglages;

    // 1. The URL: absolute http(s), never with credentials in it.
    auto url = analyser_url(requete.url);
    if (!url || url->hote.empty())
        return std::unexpected(erreur_locale(GenreErreurHttp::UrlInvalide, requete.url));
    if (url->schema != "http" && url->schema != "https")
        return std::unexpected(erreur_locale(GenreErreurHttp::UrlInvalide, "schéma " + url->schema + " refusé"));
    if (url->identifiants)
        return std::unexpected(erreur_locale(GenreErreurHttp::IdentifiantsDansUrl, {}));
    if (requete.methode.empty() ||
        std::any_of(requete.methode.begin(), requete.methode.end(),
                    [](char c) { return c <= ' ' || c >= 0x7f || c == ':' || c == '/'; }))
        return std::unexpected(erreur_locale(GenreErreurHttp::Interne, "méthode invalide"));

    std::unique_ptr<CURL, LibererEasy> poignee(curl_easy_init());
    if (!poignee)
        return std::unexpected(erreur_locale(GenreErreurHttp::Interne, "curl_easy_init"));
    CURL* c = poignee.get();

    Reponse reponse;
    Transfert transfert{&requete, &reponse, false};
    transfert.borne = requete.taille_max_reponse;
    transfert.suivre = requete.redirections.value_or(reglages.redirections) == Redirections::Suivre;
    char tampon_erreur[CURL_ERROR_SIZE] = {};

    // 2. Transport settings.
    curl_easy_setopt(c, CURLOPT_SHARE, interne_->partage);
    // Idle connections kept in the shared cache: enough for every thread of
    // the pools sending at once to find its own on the next request.
    curl_easy_setopt(c, CURLOPT_MAXCONNECTS, 32L);
    curl_easy_setopt(c, CURLOPT_URL, requete.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, tampon_erreur);
    curl_easy_setopt(c, CURLOPT_USERAGENT, reglages.agent_utilisateur.c_str());
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!reglages.autorites.empty())
        curl_easy_setopt(c, CURLOPT_CAINFO, reglages.autorites.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(requete.delai_connexion.value_or(reglages.delai_connexion).count()));
    const auto delai_reponse = requete.delai_reponse.value_or(reglages.delai_reponse);
    if (delai_reponse.count() > 0) {
        // Counted by the progress callback; libcurl's own limit only backs it up.
        transfert.delai_reponse = delai_reponse;
        transfert.echeance = std::chrono::steady_clock::now() + delai_reponse;
        const auto secours = 2 * delai_reponse + std::chrono::seconds(5) +
                             requete.delai_connexion.value_or(reglages.delai_connexion);
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(secours.count()));
    } else {
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS,
                         static_cast<long>(requete.delai_total.value_or(reglages.delai_total).count()));
    }
    if (reglages.cookies)
        curl_easy_setopt(c, CURLOPT_COOKIEFILE, "");  // the engine on, nothing read from disk
    if (transfert.suivre) {
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    } else {
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    }

    if (requete.authentification) {
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(c, CURLOPT_USERNAME, requete.authentification->utilisateur.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, requete.authentification->mot_de_passe.c_str());
    }

    // 3. Method and body.
    const std::string& methode = requete.methode;
    const bool flux = static_cast<bool>(requete.fournir_corps);
    if (methode == "GET" && requete.corps.empty() && !flux) {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (methode == "HEAD" && requete.corps.empty() && !flux) {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else if (flux) {
        curl_easy_setopt(c, CURLOPT_READFUNCTION, &fournir);
        curl_easy_setopt(c, CURLOPT_READDATA, &transfert);
        if (methode == "POST") {
            curl_easy_setopt(c, CURLOPT_POST, 1L);
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                             requete.taille_corps ? static_cast<curl_off_t>(*requete.taille_corps) : curl_off_t(-1));
        } else {
            curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE,
                             requete.taille_corps ? static_cast<curl_off_t>(*requete.taille_corps) : curl_off_t(-1));
            if (methode != "PUT")
                curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, methode.c_str());
        }
    } else if (!requete.corps.empty() || methode == "POST" || methode == "PUT" || methode == "PATCH") {
        // curl resends by itself a request whose reused connection dropped
        // before any answer. A request with a body is never resent so: the
        // body is read through callbacks whose rewind refuses that resend
        // (a stream has no rewind at all); a POST or PATCH without body,
        // which has nothing to rewind, takes a fresh connection.
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(requete.corps.size()));
        if (requete.corps.empty()) {
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
            if (methode == "POST" || methode == "PATCH")
                curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
        } else {
            curl_easy_setopt(c, CURLOPT_READFUNCTION, &fournir_memoire);
            curl_easy_setopt(c, CURLOPT_READDATA, &transfert);
            curl_easy_setopt(c, CURLOPT_SEEKFUNCTION, &rembobiner_memoire);
            curl_easy_setopt(c, CURLOPT_SEEKDATA, &transfert);
        }
        if (methode != "POST")
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, methode.c_str());
    } else {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, methode.c_str());
    }

    // 4. Headers: the client's, then the request's (which win); curl adds
    //    neither a form Content-Type nor "Expect: 100-continue".
    EnTetes en_tetes;
    for (const auto& e : reglages.en_tetes.liste) {
        if (!requete.en_tetes.contient(e.nom))
            en_tetes.liste.push_back(e);
    }
    for (const auto& e : requete.en_tetes.liste)
        en_tetes.liste.push_back(e);
    if (!en_tetes.contient("Content-Type"))
        en_tetes.ajouter("Content-Type", "");
    if (!en_tetes.contient("Expect"))
        en_tetes.ajouter("Expect", "");
    std::unique_ptr<curl_slist, LibererListe> liste;
    for (const auto& e : en_tetes.liste) {
        if (e.nom.find_first_of(":\r\n") != std::string::npos || e.valeur.find_first_of("\r\n") != std::string::npos)
            return std::unexpected(erreur_locale(GenreErreurHttp::Interne, "en-tête invalide : " + e.nom));
        // "Nom:" removes a header curl would add; "Nom;" sends it empty.
        std::string ligne = e.valeur.empty() && (e.nom == "Content-Type" || e.nom == "Expect")
                                ? e.nom + ":"
                                : (e.valeur.empty() ? e.nom + ";" : e.nom + ": " + e.valeur);
        curl_slist* suite = curl_slist_append(liste.get(), ligne.c_str());
        if (suite == nullptr)
            return std::unexpected(erreur_locale(GenreErreurHttp::Interne, "curl_slist_append"));
        liste.release();
        liste.reset(suite);
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, liste.get());

    // 5. Callbacks.
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &recevoir_corps);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfert);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &recevoir_en_tete);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfert);
    if (requete.progression || requete.abandon != nullptr || transfert.delai_reponse.count() > 0) {
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &suivre_progression);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfert);
    }

    // 6. The transfer.
    CURLcode code = curl_easy_perform(c);
    long nouvelles = 0;
    if (curl_easy_getinfo(c, CURLINFO_NUM_CONNECTS, &nouvelles) == CURLE_OK && nouvelles > 0)
        interne_->connexions.fetch_add(static_cast<std::uint64_t>(nouvelles));
    if (code != CURLE_OK && transfert.trop_volumineux) {
        // The peer answered: its body passed the bound, or was announced above it.
        ErreurHttp erreur;
        erreur.genre = GenreErreurHttp::TropVolumineux;
        erreur.detail = texte_borne_passee(*transfert.borne);
        erreur.connexion_etablie = true;
        erreur.limite = *transfert.borne;
        return std::unexpected(std::move(erreur));
    }
    if (code != CURLE_OK) {
        ErreurHttp erreur;
        erreur.code_curl = static_cast<int>(code);
        erreur.genre = transfert.arret_par_nous ? GenreErreurHttp::Abandon : genre_de(code);
        erreur.detail = curl_easy_strerror(code);
        if (transfert.delai_depasse) {
            erreur.genre = GenreErreurHttp::DelaiDepasse;
            erreur.detail = std::string(transfert.entetes_finis ? "corps non reçu" : "aucune réponse") + " en " +
                            std::to_string(delai_reponse.count()) + " ms";
        } else if (tampon_erreur[0] != '\0') {
            erreur.detail += ": ";
            erreur.detail += tampon_erreur;
        }
        curl_off_t avant_transfert = 0;
        curl_off_t taille_requete = 0;
        curl_easy_getinfo(c, CURLINFO_PRETRANSFER_TIME_T, &avant_transfert);
        curl_easy_getinfo(c, CURLINFO_REQUEST_SIZE, &taille_requete);
        erreur.connexion_etablie = !avant_connexion(code) && (avant_transfert > 0 || taille_requete > 0);
        return std::unexpected(std::move(erreur));
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reponse.statut);
    char* url_finale = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &url_finale) == CURLE_OK && url_finale != nullptr)
        reponse.url_finale = url_finale;
    return reponse;
}

} // namespace foliens::commun
