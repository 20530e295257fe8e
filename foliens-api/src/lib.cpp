// The union server client: construction, URL builders, tokens and the
// authenticated request pipeline.

#include "interne.hpp"

#include <foliens/commun/essayer.hpp>
#include <foliens/commun/horloge.hpp>
#include <foliens/commun/texte.hpp>
#include <foliens/commun/url.hpp>

#include <limits>
#include <utility>

namespace foliens::api {

using nlohmann::json;

// ---- Addresses ----

namespace {

// The URL written again from its parts (no credentials: they are refused before).
std::string ecrire_adresse(const commun::Url& url) {
    std::string texte = url.schema + "://" + url.hote;
    if (url.port) texte += ":" + std::to_string(*url.port);
    texte += url.chemin;
    if (url.requete) texte += "?" + *url.requete;
    if (url.fragment) texte += "#" + *url.fragment;
    return texte;
}

}  // namespace

// NB: the address goes through commun's parser (libcurl's URL API), the one
// that admits it (`commun::adresse_sure`) and the one the transfer reads the
// request's URL with: a string cannot name one host here and another there.
Resultat<AdresseServeur> lire_adresse_serveur(std::string_view texte) {
    auto refus = [](std::string raison) { return std::unexpected(ErreurApi::connexion(std::move(raison))); };
    // Resolved against nothing: libcurl's own form, its "." and ".." segments removed.
    auto normale = commun::resoudre_url(texte, "");
    if (!normale) return refus(std::string(commun::afficher(normale.error())));
    auto url = commun::analyser_url(*normale);
    if (!url) return refus(std::string(commun::afficher(url.error())));
    // Written again from its parts below: credentials would be lost, so they are refused.
    if (url->identifiants) return refus("identifiants refusés dans l'adresse");
    if (!url->chemin.ends_with("/")) url->chemin += "/";
    return AdresseServeur{ecrire_adresse(*url), url->hote};
}

AdresseServeur adresse_depuis_environnement(const char* valeur) {
    if (valeur && commun::est_utf8_valide(valeur))
        if (auto adresse = lire_adresse_serveur(valeur)) return *adresse;
    return *lire_adresse_serveur(ADRESSE_PAR_DEFAUT);
}

std::string hote_serveur(const AdresseServeur& adresse) {
    if (!adresse.hote.empty()) return adresse.hote;
    return lire_adresse_serveur(ADRESSE_PAR_DEFAUT)->hote;
}

std::shared_ptr<commun::Horloge> horloge_client(const ClientApi& c) {
    const auto& horloge = c.etat->parametres.horloge;
    return horloge ? horloge : commun::horloge_courante();
}

void pause_client(const ClientApi& c, commun::Duree duree) { horloge_client(c)->dormir(duree); }

// ---- Construction ----

Resultat<ClientApi> creer_client_api(const AdresseServeur& adresse, std::shared_ptr<CoffreJetons> coffre,
                                     ParametresClient parametres) {
    auto base = commun::analyser_url(adresse.url);
    if (!base) return std::unexpected(ErreurApi::connexion(std::string(commun::afficher(base.error()))));
    if (!coffre) return std::unexpected(ErreurApi::coffre("aucun coffre"));
    auto jetons = ESSAYER(coffre->charger());
    auto etat = std::make_shared<EtatClient>();
    etat->base = adresse.url;
    etat->base_lue = std::move(*base);
    if (auto sure = commun::adresse_sure(etat->base); !sure) etat->base_refusee = std::move(sure).error();
    etat->origine_base = etat->base_lue.origine();
    etat->parametres = std::move(parametres);
    etat->coffre = std::move(coffre);
    etat->jetons = std::move(jetons);
    ClientApi client{std::move(etat)};
    regler_familles(client);
    return client;
}

void definir_appareil(const ClientApi& c, std::optional<std::string> identifiant) {
    std::lock_guard garde(c.etat->verrou_appareil);
    c.etat->appareil = std::move(identifiant);
}

std::optional<std::string> appareil_courant(const ClientApi& c) {
    std::lock_guard garde(c.etat->verrou_appareil);
    return c.etat->appareil;
}

std::uint64_t maintenant_s(const ClientApi& c) {
    const std::int64_t ms = horloge_client(c)->maintenant_ms();
    return ms < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(ms / 1000);
}
const ParametresClient& parametres_client(const ClientApi& c) { return c.etat->parametres; }
std::shared_ptr<CoffreJetons> coffre_client(const ClientApi& c) { return c.etat->coffre; }

// ---- URL builders ----

namespace {

constexpr std::string_view prefixe(Famille f) {
    switch (f) {
        case Famille::App: return "api/v1/app/";
        case Famille::Ostrel: return "api/v1/ostrel/";
        case Famille::Syndicat: return "api/v1/syndicat/";
    }
    return "";
}

// Percent-encodes what the URL standard encodes in a path or a query.
std::string encoder_partie(std::string_view texte, bool requete) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string s;
    for (unsigned char c : texte) {
        bool encoder = c >= 0x80 || c == ' ' || c == '"' || c == '<' || c == '>' ||
                       (!requete && (c == '`' || c == '{' || c == '}' || c == '^' || c == '|'));
        if (encoder) {
            s += '%';
            s += hex[c >> 4];
            s += hex[c & 15];
        } else {
            s += static_cast<char>(c);
        }
    }
    return s;
}


// A path from the interface or the server, checked before it goes into a URL.
Resultat<std::string> verifier_chemin(std::string_view chemin) {
    auto refus = [](std::string raison) {
        return std::unexpected(ErreurApi::connexion("chemin refusé : " + raison));
    };
    // Only letters, digits, "-._~" and "/" (segments neither empty but the
    // last, "." nor ".."): nothing below refuses or encodes any of it.
    if (commun::segments_simples(chemin)) return std::string(chemin);
    for (unsigned char c : chemin)
        if (c < 0x20 || c == 0x7F) return refus("caractère de contrôle");
    if (chemin.find('\\') != std::string_view::npos) return refus("barre oblique inverse");
    if (chemin.find('#') != std::string_view::npos) return refus("fragment");
    std::string_view partie = chemin.substr(0, chemin.find('?'));
    std::string_view requete =
        partie.size() < chemin.size() ? chemin.substr(partie.size() + 1) : std::string_view{};
    if (partie.empty()) return refus("chemin vide");
    std::size_t debut = 0;
    while (true) {
        std::size_t fin = partie.find('/', debut);
        std::string_view segment = partie.substr(debut, fin == std::string_view::npos ? fin : fin - debut);
        bool dernier = fin == std::string_view::npos;
        // A trailing "/" is allowed (an empty last segment); any other empty
        // segment is not.
        if (segment.empty() && !(dernier && debut > 0)) return refus("segment vide");
        std::string brut = commun::minuscules_ascii(segment);
        if (brut.find("%2f") != std::string::npos || brut.find("%5c") != std::string::npos)
            return refus("barre oblique encodée");
        std::string decode = commun::decoder_pourcentage(segment);
        if (decode == "." || decode == "..") return refus("segment « " + decode + " »");
        for (unsigned char c : decode)
            if (c < 0x20 || c == 0x7F) return refus("caractère de contrôle");
        if (dernier) break;
        debut = fin + 1;
    }
    std::string sortie = encoder_partie(partie, false);
    if (!requete.empty() || chemin.find('?') != std::string_view::npos)
        sortie += "?" + encoder_partie(requete, true);
    return sortie;
}

// A URL as sent, and its parts as the transfer reads them.
struct UrlJointe {
    std::string texte;
    commun::Url parties;
};

// A relative reference resolved under the base by commun's parser. The base
// must be one the bearer token may go to (https, or http to this machine); the
// result keeps the base's scheme, host and port.
Resultat<UrlJointe> joindre(const ClientApi& c, std::string_view reference) {
    auto refus = [](std::string raison) { return std::unexpected(ErreurApi::connexion(std::move(raison))); };
    if (c.etat->base_refusee) return refus(*c.etat->base_refusee);
    if (reference.starts_with("/") || reference.find(':') < reference.find('/'))
        return refus("référence non relative");
    auto texte = commun::resoudre_url(c.etat->base, reference);
    if (!texte) return refus(std::string(commun::afficher(texte.error())));
    auto url = commun::analyser_url(*texte);
    if (!url) return refus(std::string(commun::afficher(url.error())));
    const commun::Url& base = c.etat->base_lue;
    if (url->identifiants || url->schema != base.schema || url->origine() != c.etat->origine_base)
        return refus("chemin refusé : hors de la base");
    return UrlJointe{std::move(*texte), std::move(*url)};
}

}  // namespace

Resultat<std::string> url_autorisation(const ClientApi& c) { return ESSAYER(joindre(c, "oauth/authorize/")).texte; }
Resultat<std::string> url_jeton(const ClientApi& c) { return ESSAYER(joindre(c, "oauth/token/")).texte; }
Resultat<std::string> url_revocation(const ClientApi& c) { return ESSAYER(joindre(c, "oauth/revoke_token/")).texte; }

namespace {

// `reference` (the family's prefix, then a checked path) resolved under the
// base, which must keep it under the base and its family.
Resultat<UrlJointe> sous_la_famille(const ClientApi& c, Famille famille, std::string_view reference) {
    auto url = ESSAYER(joindre(c, reference));
    const std::string& chemin_base = c.etat->base_lue.chemin;
    std::string attendu = chemin_base.substr(0, chemin_base.rfind('/') + 1) + std::string(prefixe(famille));
    if (!url.parties.chemin.starts_with(attendu))
        return std::unexpected(ErreurApi::connexion("chemin refusé : hors de la famille"));
    return url;
}

}  // namespace

void regler_familles(const ClientApi& c) {
    for (Famille famille : {Famille::App, Famille::Ostrel, Famille::Syndicat})
        if (auto url = sous_la_famille(c, famille, prefixe(famille)))
            c.etat->familles[static_cast<std::size_t>(famille)] =
                EtatClient::PrefixeFamille{std::move(url->texte), std::move(url->parties)};
}

Resultat<std::string> url_famille(const ClientApi& c, Famille famille, std::string_view chemin) {
    // Plain segments after the prefix settled with the base: the URL that the
    // checks below would give and pass, whatever the segments are.
    if (const auto& regle = c.etat->familles[static_cast<std::size_t>(famille)]; regle && !c.etat->base_refusee)
        if (auto url = commun::joindre_simple(regle->texte, regle->parties, chemin)) return std::move(*url);
    auto verifie = ESSAYER(verifier_chemin(chemin));
    return ESSAYER(sous_la_famille(c, famille, std::string(prefixe(famille)) + verifie)).texte;
}

// ---- Revocation ----

void definir_sur_revocation(const ClientApi& c, std::function<void()> effacer) {
    std::lock_guard garde(c.etat->verrou_revocation);
    c.etat->sur_revocation = std::move(effacer);
}

bool prendre_revocation(const ClientApi& c) {
    std::lock_guard garde(c.etat->verrou_revocation);
    return std::exchange(c.etat->revocation_en_attente, false);
}

namespace {

void noter_revocation(const ClientApi& c) {
    std::lock_guard garde(c.etat->verrou_revocation);
    c.etat->revocation_en_attente = true;
}

// Hands the revocation just noted to the client's wipe, which takes it
// (`prendre_revocation`); never under the token lock, since the wipe revokes
// the tokens itself.
void lancer_effacement(const ClientApi& c) {
    std::function<void()> effacer;
    {
        std::lock_guard garde(c.etat->verrou_revocation);
        effacer = c.etat->sur_revocation;
    }
    if (effacer) effacer();
}

}  // namespace

// ---- Tokens ----

Resultat<void> conserver_jetons(const ClientApi& c, const Jetons& jetons) {
    if (auto r = c.etat->coffre->ranger(jetons); !r) return r;
    {
        std::lock_guard garde(c.etat->verrou_jetons);
        c.etat->jetons = jetons;
    }
    rouvrir_session(c);
    return {};
}

// ---- Sign-in sessions ----

namespace {

void changer_session(const ClientApi& c, bool ouverte) {
    std::lock_guard garde(c.etat->verrou_session);
    ++c.etat->session;
    c.etat->session_ouverte = ouverte;
}

}  // namespace

std::uint64_t session_courante(const ClientApi& c) {
    std::lock_guard garde(c.etat->verrou_session);
    return c.etat->session;
}

void fermer_session(const ClientApi& c) { changer_session(c, false); }
void rouvrir_session(const ClientApi& c) { changer_session(c, true); }

bool ecrire_dans_la_session(const ClientApi& c, std::uint64_t session, const std::function<void()>& ecrire) {
    std::lock_guard garde(c.etat->verrou_session);
    if (!c.etat->session_ouverte || c.etat->session != session) return false;
    ecrire();
    return true;
}

bool est_connecte(const ClientApi& c) {
    std::lock_guard garde(c.etat->verrou_jetons);
    return c.etat->jetons.has_value();
}

std::optional<Jetons> jetons_courants(const ClientApi& c) {
    std::lock_guard garde(c.etat->verrou_jetons);
    return c.etat->jetons;
}

bool a_portee_client(const ClientApi& c, std::string_view portee) {
    std::lock_guard garde(c.etat->verrou_jetons);
    return a_portee(c.etat->jetons, portee);
}

Resultat<json> lire_reponse_json(const commun::Reponse& reponse) {
    std::string corps = ESSAYER(corps_ou_erreur(reponse.statut, reponse.corps));
    auto valeur = outils::lire_json(corps);
    if (!valeur)
        return std::unexpected(
            ErreurApi::reponse(valeur.error() + " : " + commun::premiers_caracteres(corps, 200)));
    return std::move(*valeur);
}

namespace {

std::string client_ou_defaut(const Jetons& j) {
    return j.client.value_or(std::string(CLIENT_PAR_DEFAUT));
}

// The form POST to "oauth/token/" for a refresh; answers the decoded answer.
// NB: a token answer that does not decode gets a fixed text: its body holds
// tokens, and error texts travel to the interface.
Resultat<ReponseJeton> demander_rafraichissement(const ClientApi& c, const Jetons& jetons) {
    commun::Requete requete;
    requete.methode = "POST";
    requete.url = ESSAYER(url_jeton(c));
    requete.corps = commun::corps_formulaire({{"grant_type", "refresh_token"},
                                              {"refresh_token", jetons.rafraichissement->reveler()},
                                              {"client_id", client_ou_defaut(jetons)}});
    requete.en_tetes.ajouter("Content-Type", "application/x-www-form-urlencoded");
    auto reponse = ESSAYER(envoyer(c, std::move(requete)));
    std::string corps = ESSAYER(corps_ou_erreur(reponse.statut, reponse.corps));
    auto decode = lire_reponse_jeton(corps);
    if (!decode) return std::unexpected(ErreurApi::reponse(decode.error()));
    return *decode;
}

// After a refused refresh: was the device revoked? GET app "moi" with the old
// access token.
bool sonde_revocation(const ClientApi& c, const commun::Secret& ancien_acces) {
    auto appareil = appareil_courant(c);
    if (!appareil) return false;
    auto url = url_app(c, "moi");
    if (!url) return false;
    commun::Requete requete;
    requete.url = std::move(*url);
    requete.en_tetes.ajouter("Authorization", "Bearer " + ancien_acces.reveler());
    requete.en_tetes.ajouter("X-Quorvane-App", std::string(VERSION_APP));
    requete.en_tetes.ajouter("X-Quorvane-Appareil", *appareil);
    auto reponse = envoyer(c, std::move(requete));
    return reponse && reponse->statut == 401 && contient_appareil_revoque(commun::decoder_utf8_avec_pertes(reponse->corps));
}

// The vault's tokens when they are no longer the ones the cache holds: another
// instance of the program on this profile refreshed (or signed in) since they
// were read.
std::optional<Jetons> jetons_d_une_autre_instance(const EtatClient& etat) {
    auto charges = etat.coffre->charger();
    if (!charges || !*charges || **charges == *etat.jetons) return std::nullopt;
    return std::move(**charges);
}

}  // namespace

namespace {

// `refuse`: the token a request just had refused; a refresh is forced unless
// the cache holds another one.
Resultat<commun::Secret> fournir_jeton(const ClientApi& c, Forcer forcer, const commun::Secret* refuse) {
    auto& etat = *c.etat;
    std::lock_guard garde(etat.verrou_jetons);
    if (refuse && etat.jetons && etat.jetons->acces != *refuse) forcer = Forcer::Non;
    for (bool relu = false;; relu = true) {
        if (!etat.jetons) return std::unexpected(ErreurApi::non_connecte());
        std::uint64_t maintenant = maintenant_s(c);
        if (forcer == Forcer::Non && etat.jetons->expire_a > ajouter_sature(maintenant, 60))
            return etat.jetons->acces;
        if (!etat.jetons->rafraichissement) return std::unexpected(ErreurApi::non_connecte());

        auto reponse = demander_rafraichissement(c, *etat.jetons);
        if (!reponse) {
            const ErreurApi& e = reponse.error();
            if (e.genre == GenreErreurApi::Serveur && (e.statut == 400 || e.statut == 401)) {
                // NB: a server that rotates refresh tokens retires the one held
                // here as soon as another instance on this profile refreshes; its
                // successor is in the vault. Those tokens are taken (once) rather
                // than forgetting the sign-in of every instance.
                if (!relu) {
                    if (auto autres = jetons_d_une_autre_instance(etat)) {
                        etat.jetons = std::move(*autres);
                        forcer = Forcer::Non;
                        continue;
                    }
                }
                commun::Secret ancien = etat.jetons->acces;
                etat.jetons.reset();
                ESSAYER(etat.coffre->effacer());
                if (sonde_revocation(c, ancien)) {
                    noter_revocation(c);
                    return std::unexpected(ErreurApi::appareil_revoque());
                }
                return std::unexpected(ErreurApi::non_connecte());
            }
            return std::unexpected(e);
        }
        Jetons nouveaux = jetons_depuis_reponse(*reponse, maintenant);
        if (!nouveaux.rafraichissement) nouveaux.rafraichissement = etat.jetons->rafraichissement;
        if (!nouveaux.portees) nouveaux.portees = etat.jetons->portees;
        nouveaux.client = client_ou_defaut(*etat.jetons);
        // NB: the new tokens are kept in memory even when the vault refuses them:
        // the server may have rotated the refresh token, and the old one no longer
        // works. The vault's error is still reported.
        auto range = etat.coffre->ranger(nouveaux);
        etat.jetons = nouveaux;
        ESSAYER(std::move(range));
        return nouveaux.acces;
    }
}

}  // namespace

Resultat<commun::Secret> jeton_valide(const ClientApi& c, Forcer forcer) { return fournir_jeton(c, forcer, nullptr); }

Resultat<commun::Secret> jeton_au_lieu_de(const ClientApi& c, const commun::Secret& refuse) {
    return fournir_jeton(c, Forcer::Oui, &refuse);
}

Resultat<void> revoquer_jetons(const ClientApi& c) {
    std::optional<Jetons> jetons;
    {
        std::lock_guard garde(c.etat->verrou_jetons);
        jetons = std::move(c.etat->jetons);
        c.etat->jetons.reset();
    }
    // Tokens left in the vault but not in memory are revoked as well.
    if (!jetons)
        if (auto charges = c.etat->coffre->charger()) jetons = std::move(*charges);
    auto efface = c.etat->coffre->effacer();
    // NB: the revocation request leaves even when the vault fails: the tokens
    // must stop working on the server whatever the local store does.
    if (jetons) {
        if (auto url = url_revocation(c)) {
            commun::Requete requete;
            requete.methode = "POST";
            requete.url = std::move(*url);
            requete.corps = commun::corps_formulaire(
                {{"token", jetons->rafraichissement.value_or(jetons->acces).reveler()},
                 {"client_id", client_ou_defaut(*jetons)}});
            requete.en_tetes.ajouter("Content-Type", "application/x-www-form-urlencoded");
            (void)envoyer(c, std::move(requete));
        }
    }
    ESSAYER(std::move(efface));
    return {};
}

// ---- Authenticated pipeline ----

namespace {

// The exchange on a request holding the demand's method, URL, headers and body:
// the token's header is placed first, the request kept for a second try.
Resultat<commun::Reponse> echanger_requete(const ClientApi& c, commun::Requete& requete, const DemandeBrute& d) {
    std::optional<commun::Secret> refuse;
    for (int essai = 0;; ++essai) {
        auto jeton = refuse ? jeton_au_lieu_de(c, *refuse) : jeton_valide(c, Forcer::Non);
        if (!jeton) {
            if (jeton.error().genre == GenreErreurApi::AppareilRevoque) lancer_effacement(c);
            return std::unexpected(std::move(jeton).error());
        }
        requete.en_tetes.liste.front().valeur = "Bearer " + jeton->reveler();
        auto reponse = ESSAYER(envoyer_en_place(c, requete, {d.limite, d.recepteur}));
        if (reponse.statut == 401) {
            std::string corps = commun::decoder_utf8_avec_pertes(reponse.corps);
            if (contient_appareil_revoque(corps)) {
                bool tenus = false;
                {
                    std::lock_guard garde(c.etat->verrou_jetons);
                    tenus = c.etat->jetons.has_value();
                    c.etat->jetons.reset();
                }
                // NB: the wipe runs even when the vault fails to forget the
                // tokens: a revoked device must keep nothing readable.
                if (tenus) noter_revocation(c);
                auto efface = c.etat->coffre->effacer();
                if (tenus) lancer_effacement(c);
                ESSAYER(std::move(efface));
                return std::unexpected(ErreurApi::appareil_revoque());
            }
            if (essai > 0) return std::unexpected(classer_erreur_http(401, corps));
            refuse = std::move(*jeton);
            continue;
        }
        if (reponse.statut == 426) return std::unexpected(ErreurApi::app_perimee());
        return reponse;
    }
}

// Fills `requete` from a demand, its body `corps`; the token's header is left empty.
// `entetes`: the demand's extra headers, copied or taken.
Resultat<void> preparer_requete(const ClientApi& c, const DemandeBrute& d, std::string corps, Entetes entetes,
                                commun::Requete& requete) {
    requete.methode = d.methode;
    requete.url = ESSAYER(url_famille(c, d.famille, d.chemin));
    requete.corps = std::move(corps);
    requete.en_tetes.liste.reserve(entetes.size() + 3);
    requete.en_tetes.ajouter("Authorization", "");
    for (auto& [nom, valeur] : entetes) requete.en_tetes.ajouter(std::move(nom), std::move(valeur));
    requete.en_tetes.ajouter("X-Quorvane-App", std::string(VERSION_APP));
    if (auto appareil = appareil_courant(c)) requete.en_tetes.ajouter("X-Quorvane-Appareil", std::move(*appareil));
    return {};
}

}  // namespace

Resultat<commun::Reponse> echanger_authentifie(const ClientApi& c, const DemandeBrute& d) {
    commun::Requete requete;
    ESSAYER(preparer_requete(c, d, d.corps.value_or(std::string()), d.entetes, requete));
    return echanger_requete(c, requete, d);
}

Resultat<commun::Reponse> echanger_authentifie(const ClientApi& c, DemandeBrute&& d) {
    commun::Requete requete;
    ESSAYER(preparer_requete(c, d, d.corps ? std::move(*d.corps) : std::string(), std::move(d.entetes), requete));
    return echanger_requete(c, requete, d);
}

namespace {

Resultat<json> requete_json(const ClientApi& c, Famille famille, std::string_view methode,
                            std::string_view chemin, const std::optional<json>& corps, Entetes entetes) {
    DemandeBrute d{famille, std::string(methode), std::string(chemin), std::move(entetes), std::nullopt};
    if (corps) {
        d.entetes.emplace_back("Content-Type", "application/json");
        d.corps = outils::ecrire_json(*corps);
    }
    auto reponse = ESSAYER(echanger_authentifie(c, std::move(d)));
    return lire_reponse_json(reponse);
}

}  // namespace

Resultat<json> requete_app(const ClientApi& c, const DemandeApp& d) {
    Entetes entetes;
    if (d.cle) entetes.emplace_back("Idempotency-Key", *d.cle);
    if (d.revision) entetes.emplace_back("If-Match", *d.revision);
    return requete_json(c, Famille::App, d.methode, d.chemin, d.corps, std::move(entetes));
}

Resultat<json> envoyer_app(const ClientApi& c, const DemandeApp& d) {
    bool repetable = d.methode == "GET" || d.cle.has_value();
    auto resultat = requete_app(c, d);
    if (!resultat && repetable && resultat.error().genre == GenreErreurApi::Serveur &&
        resultat.error().statut >= 502 && resultat.error().statut <= 504) {
        pause_client(c, std::chrono::seconds(3));
        return requete_app(c, d);
    }
    return resultat;
}

Resultat<json> requete_ostrel(const ClientApi& c, std::string_view methode, std::string_view chemin,
                              const std::optional<json>& corps) {
    return requete_json(c, Famille::Ostrel, methode, chemin, corps, {});
}

Resultat<json> requete_syndicat(const ClientApi& c, std::string_view methode, std::string_view chemin,
                                const std::optional<json>& corps) {
    auto valeur = ESSAYER(requete_json(c, Famille::Syndicat, methode, chemin, corps, {}));
    if (valeur.is_object()) {
        auto succes = valeur.find("success");
        if (succes != valeur.end() && succes->is_boolean() && !succes->get<bool>()) {
            std::string code, message = "erreur";
            if (auto e = valeur.find("error"); e != valeur.end() && e->is_object()) {
                if (auto k = e->find("code"); k != e->end() && k->is_string()) code = k->get<std::string>();
                if (auto m = e->find("message"); m != e->end() && m->is_string())
                    message = m->get<std::string>();
            }
            return std::unexpected(ErreurApi::serveur(200, code, message));
        }
        valeur.erase("success");
    }
    return valeur;
}

}  // namespace foliens::api
