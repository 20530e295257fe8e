// The cloud credentials in the credential store, the device name, and the
// cloud's login flow v2: open a pending login, poll it until the user
// approved the device, check the account, revoke an app password.

#include <foliens/rulva/connexion.hpp>

#include <cstdlib>

#include <foliens/commun/chemin_relatif.hpp>
#include <foliens/commun/essayer.hpp>
#include <foliens/commun/fichiers.hpp>
#include <foliens/commun/json.hpp>
#include <foliens/commun/texte.hpp>
#include <foliens/commun/url.hpp>
#include <foliens/plateforme/secrets.hpp>
#include <foliens/rulva/garde.hpp>
#include <foliens/rulva/talk.hpp>

namespace foliens::rulva {

// Turns a server address into checked credentials and keeps them in the credential store.
// `ouvrir_connexion` obtains an invitation, `attendre_connexion` polls it until a password arrives
// with a still empty uid, and `verifier_usager` fills that uid, so the record is then complete for
// `enregistrer_identifiants`. The caller keeps that order: none of these steps calls the next. An
// address is tested before a password is sent to it, and failures travel back as `ErreurRulva`
// values. The JSON descriptions serve both the stored record and the server's replies.
constexpr auto decrire_json(const Identifiants*) {
    using namespace foliens::commun;
    // These keys are the stored form. Renaming one makes records already in the store unreadable,
    // and `lire_identifiants` then answers "no credentials" rather than an error.
    return enregistrement("Identifiants", membre("serveur", &Identifiants::serveur, Absent::Erreur),
                          membre("login", &Identifiants::login, Absent::Erreur),
                          membre("mot_de_passe", &Identifiants::mot_de_passe, Absent::Erreur),
                          membre("uid", &Identifiants::uid, Absent::Erreur));
}

constexpr auto decrire_json(const Poll*) {
    using namespace foliens::commun;
    return enregistrement("Poll", membre("token", &Poll::token, Absent::Erreur),
                          membre("endpoint", &Poll::endpoint, Absent::Erreur));
}

// `adresse` is left out on purpose of the description: it is not part of the server's reply, and
// `ouvrir_connexion` sets it once the reply has passed its origin checks.
constexpr auto decrire_json(const ReponseInvitation*) {
    using namespace foliens::commun;
    return enregistrement("ReponseInvitation", membre("poll", &ReponseInvitation::poll, Absent::Erreur),
                          membre("login", &ReponseInvitation::login, Absent::Erreur));
}

// The keys keep the server's own spelling, capitals included. Each is required, so an approval
// lacking one ends the polling as `illisible` instead of yielding half a credential.
constexpr auto decrire_json(const ReponseAttente*) {
    using namespace foliens::commun;
    return enregistrement("ReponseAttente", membre("server", &ReponseAttente::server, Absent::Erreur),
                          membre("loginName", &ReponseAttente::loginName, Absent::Erreur),
                          membre("appPassword", &ReponseAttente::appPassword, Absent::Erreur));
}

namespace {

using commun::sans_barre_finale;

/// The first `nombre` characters (code points) of a reply, as valid UTF-8.
std::string debut(std::string_view corps, std::size_t nombre) {
    // A code point takes at most 4 bytes, so `nombre * 4` bytes hold at least `nombre` characters
    // when the reply is that long: 160 characters need no more than 640 bytes. A character cut at
    // that edge lies past the ones kept.
    const std::string texte = commun::decoder_utf8_avec_pertes(corps.substr(0, nombre * 4));
    std::size_t position = 0;
    for (std::size_t vus = 0; position < texte.size() && vus < nombre; ++vus) {
        const auto octet = static_cast<unsigned char>(texte[position]);
        // The lead byte gives the length of the sequence: 0x41 advances by 1, 0xC3 by 2, 0xE2 by
        // 3, 0xF0 by 4. This relies on the decoding above having left valid UTF-8.
        position += octet < 0x80 ? 1 : octet < 0xE0 ? 2 : octet < 0xF0 ? 3 : 4;
    }
    return texte.substr(0, std::min(position, texte.size()));
}

// Sends the password with the request, so callers test the address with `adresse_sure` beforehand;
// nothing is checked here.
commun::Requete requete_ocs(std::string methode, std::string url, const Identifiants& identifiants) {
    commun::Requete r;
    r.methode = std::move(methode);
    r.url = std::move(url);
    r.authentification = commun::AuthentificationBasique{identifiants.login, identifiants.mot_de_passe};
    // OCS endpoints expect this header from API clients and may refuse a call without it, even
    // with a good password.
    r.en_tetes.ajouter("OCS-APIRequest", "true");
    return r;
}

// Built from the shared constant because `est_adresse_non_admise` recognises this error by
// comparing its text.
ErreurRulva non_admise() { return ErreurRulva::connexion(std::string(texte_adresse_non_admise)); }

/// The same origin as `reference`, and one the password may travel to.
bool meme_origine_sure(std::string_view adresse, std::string_view reference) {
    // Only the origins are compared, so a different path on the same origin passes.
    return adresse_sure(adresse) && cle_origine(adresse) == cle_origine(reference);
}

}  // namespace

// ---- stored credentials -------------------------------------------------------------

std::string ecrire_identifiants(const Identifiants& identifiants) { return commun::ecrire_json(identifiants); }

// The reason of a parse failure is dropped: a damaged text and a text lacking a member both give
// none.
std::optional<Identifiants> lire_identifiants_texte(std::string_view texte) {
    auto lu = commun::lire_json<Identifiants>(texte);
    if (!lu) return std::nullopt;
    return std::move(*lu);
}

// One entry per host: for `hote` "h" the name asked for is "rulva:h". The service and user the
// store answers are kept as they are, and the functions below address the secret by that pair.
ResultatRulva<EntreeCoffre> entree_coffre_rulva(std::string_view hote) {
    auto entree = plateforme::ouvrir_entree_secret(FOLIENS_IDENTIFIANT, "rulva:" + std::string(hote));
    if (!entree) return std::unexpected(ErreurRulva::coffre(entree.error()));
    return EntreeCoffre(entree->service, entree->utilisateur);
}

// An error means the store itself failed. A missing, unreadable or refused record is a success
// holding none, which a caller can treat as "not logged in".
ResultatRulva<std::optional<Identifiants>> lire_identifiants(const EntreeCoffre& entree) {
    auto secret = plateforme::lire_secret({entree.service(), entree.utilisateur()});
    if (!secret) return std::unexpected(ErreurRulva::coffre(secret.error()));
    if (!*secret) return std::optional<Identifiants>{};
    auto identifiants = lire_identifiants_texte(**secret);
    // NB: a stored address in clear over a network would send the password
    // unprotected: such a record reads as no credentials.
    if (!identifiants || !adresse_sure(identifiants->serveur)) return std::optional<Identifiants>{};
    return identifiants;
}

ResultatRulva<void> enregistrer_identifiants(const EntreeCoffre& entree, const Identifiants& identifiants) {
    auto ecrit = plateforme::ecrire_secret({entree.service(), entree.utilisateur()},
                                           "Quorvane : " + entree.utilisateur(), ecrire_identifiants(identifiants));
    if (!ecrit) return std::unexpected(ErreurRulva::coffre(ecrit.error()));
    return {};
}

ResultatRulva<void> effacer_identifiants(const EntreeCoffre& entree) {
    auto efface = plateforme::effacer_secret({entree.service(), entree.utilisateur()});
    if (!efface) return std::unexpected(ErreurRulva::coffre(efface.error()));
    return {};
}

// ---- device name and client ----------------------------------------------------------

std::string nom_poste() {
    std::optional<std::string> source;
    // The first variable that is set to valid UTF-8 wins. One that is set but empty also counts as
    // found: the file is then not read and the name ends as "poste".
    for (const char* variable : {"COMPUTERNAME", "HOSTNAME"}) {
        const char* valeur = std::getenv(variable);
        if (valeur != nullptr && commun::est_utf8_valide(valeur)) {
            source = valeur;
            break;
        }
    }
    if (!source) {
        if (auto fichier = commun::lire_fichier("/etc/hostname")) source = commun::decoder_utf8_avec_pertes(*fichier);
    }
    std::string nom;
    if (source) {
        for (char c : commun::rogner(*source))
            if (c >= 0x20 && c <= 0x7E) nom += c;
    }
    return "Quorvane - " + (nom.empty() ? std::string("poste") : nom);
}

ResultatRulva<commun::ClientHttp> client_connexion() {
    commun::ReglagesClient reglages;
    // The device name goes out as the user agent, the one thing in these requests that tells the
    // server which machine is asking.
    reglages.agent_utilisateur = nom_poste();
    reglages.delai_connexion = std::chrono::seconds(10);
    // Bounds one whole request, so a single poll can hold `attendre_connexion` for up to 30
    // seconds.
    reglages.delai_total = std::chrono::seconds(30);
    auto client = commun::ClientHttp::creer(std::move(reglages));
    if (!client) return std::unexpected(ErreurRulva::injoignable(commun::afficher(client.error())));
    return std::move(*client);
}

// The kind alone is not enough: a refused status, an expired delay and a failed revocation are
// `Connexion` errors too.
bool est_adresse_non_admise(const ErreurRulva& erreur) noexcept {
    return erreur.genre == ErreurRulva::Genre::Connexion && erreur.texte == texte_adresse_non_admise;
}

// ---- login flow v2 --------------------------------------------------------------------

ResultatRulva<ReponseInvitation> ouvrir_connexion(std::string_view serveur_brut) {
    // 1. The address without trailing "/".
    const std::string serveur = sans_barre_finale(serveur_brut);
    // Tested before the client exists, so a refused address receives no request at all.
    if (!adresse_sure(serveur)) return std::unexpected(non_admise());
    auto client = ESSAYER(client_connexion());
    // 2. The pending login.
    commun::Requete r;
    r.methode = "POST";
    r.url = serveur + "/index.php/login/v2";
    auto reponse = client.executer(r);
    // 3–4. No answer, or a refusal.
    if (!reponse) return std::unexpected(ErreurRulva::injoignable(commun::afficher(reponse.error())));
    if (reponse->statut < 200 || reponse->statut > 299)
        return std::unexpected(ErreurRulva::connexion("QuorvaneWeb refuse d'ouvrir la connexion aux documents (" +
                                                      std::to_string(reponse->statut) + ")"));
    // 5. The invitation.
    auto invitation = commun::lire_json<ReponseInvitation>(reponse->corps);
    if (!invitation) return std::unexpected(ErreurRulva::illisible(commun::afficher(invitation.error())));
    // NB: the page the browser opens and the address polled must be the
    // cloud's own: another origin could harvest the token or the password.
    if (!meme_origine_sure(invitation->poll.endpoint, serveur) || !meme_origine_sure(invitation->login, serveur))
        return std::unexpected(non_admise());
    // Remembers the address the login was opened on; `attendre_connexion` compares the approved
    // server with it and sends any revocation there.
    invitation->adresse = serveur;
    return std::move(*invitation);
}

ResultatRulva<Identifiants> attendre_connexion(const ReponseInvitation& invitation, const OptionsAttente& options) {
    // 1. The client and the start.
    auto client = ESSAYER(client_connexion());
    // The caller may supply the clock, which then drives both the deadline and the pauses.
    const auto horloge = options.horloge ? options.horloge : commun::horloge_courante();
    const commun::Instant depart = horloge->instant();
    // An invitation without a remembered address falls back on the origin of its polling endpoint.
    const std::string adresse =
        invitation.adresse.empty() ? cle_origine(invitation.poll.endpoint) : invitation.adresse;
    while (true) {
        // 2. One poll.
        commun::Requete r;
        r.methode = "POST";
        r.url = invitation.poll.endpoint;
        r.en_tetes.ajouter("Content-Type", "application/x-www-form-urlencoded");
        r.corps = commun::corps_formulaire({{"token", invitation.poll.token}});
        auto reponse = client.executer(r);
        // 3. No answer: not an error while polling.
        if (reponse) {
            const long statut = reponse->statut;
            if (statut >= 200 && statut <= 299) {
                // 4. Approved.
                auto attente = commun::lire_json<ReponseAttente>(reponse->corps);
                if (!attente) return std::unexpected(ErreurRulva::illisible(commun::afficher(attente.error())));
                // The uid stays empty here: the approval gives a login name, and `verifier_usager`
                // asks the server for the account's id.
                Identifiants identifiants{sans_barre_finale(attente->server), std::move(attente->loginName),
                                          std::move(attente->appPassword), ""};
                // NB: the password was issued for the address the login was opened
                // on; a reply naming another cloud is refused and the password revoked.
                const bool admis = (!options.hote_admis || options.hote_admis(identifiants.serveur)) &&
                                   meme_origine_sure(identifiants.serveur, adresse);
                if (!admis) {
                    Identifiants ouvert = identifiants;
                    // The revocation goes to the address the login was opened on, never to the
                    // refused one, which would otherwise be handed the password.
                    ouvert.serveur = adresse;
                    (void)revoquer_mot_de_passe(ouvert);
                    return std::unexpected(non_admise());
                }
                return identifiants;
            }
            // 5. Not approved yet, or refused.
            if (statut != 404)
                return std::unexpected(ErreurRulva::connexion("connexion aux documents : " + std::to_string(statut)));
        }
        // 6. The deadline, then the pause.
        if (horloge->instant() - depart >= options.delai)
            return std::unexpected(ErreurRulva::connexion("délai dépassé, connexion abandonnée"));
        // Reached after a 404 or no answer, with the deadline tested just before. There is thus at
        // least one poll even with a zero delay, and the wait can overrun `options.delai` by about
        // one pause and one request.
        horloge->dormir(options.pause);
    }
}

// Writes `identifiants.uid` on success only; after any error the record is as the caller gave it.
// Without `attendu`, whichever account the password opens is accepted.
ResultatRulva<void> verifier_usager(Identifiants& identifiants, const std::optional<CompteAttendu>& attendu) {
    if (!adresse_sure(identifiants.serveur))
        return std::unexpected(ErreurRulva::injoignable("adresse non chiffrée refusée : " +
                                                        sans_barre_finale(identifiants.serveur)));
    auto client = ESSAYER(client_connexion());
    // 1. The user of the password.
    auto reponse = client.executer(
        requete_ocs("GET", identifiants.serveur + "/ocs/v2.php/cloud/user?format=json", identifiants));
    // 2–3.
    if (!reponse) return std::unexpected(ErreurRulva::injoignable(commun::afficher(reponse.error())));
    // Told apart before the body is read, so a rejected password is reported as such and not as an
    // unreadable reply.
    if (reponse->statut == 401) return std::unexpected(ErreurRulva::refuse());
    // 4. Only a success answer names the user.
    auto usager = lire_ocs_usager(reponse->corps);
    // The body is parsed whatever the status, so that the message below can give either the parse
    // error or the unexpected status: a 500 holding a valid user ends in "statut inattendu".
    const bool succes = reponse->statut >= 200 && reponse->statut <= 299;
    if (!usager || !succes) {
        // NB: an error page that happens to parse as a user is still an error.
        const std::string raison = !usager ? commun::afficher(usager.error()) : std::string("statut inattendu");
        return std::unexpected(ErreurRulva::illisible("compte des documents (" + std::to_string(reponse->statut) +
                                                      ") : " + raison + " \u2014 " + debut(reponse->corps, 160)));
    }
    // 5. The expected account, byte for byte.
    if (!attendu || usager->id == attendu->uid) {
        // The id may be moved out because this branch returns at once; the mismatch below still
        // needs it whole.
        identifiants.uid = std::move(usager->id);
        return {};
    }
    // 6. Another account.
    CompteRulva navigateur{usager->id, usager->displayname.value_or(usager->id)};
    // Carries both accounts, the one the password opened and the expected one. The display name
    // falls back on the id when the server gives none.
    return std::unexpected(ErreurRulva::autre_compte(std::move(navigateur), *attendu));
}

ResultatRulva<void> revoquer_mot_de_passe(const Identifiants& identifiants) {
    if (!adresse_sure(identifiants.serveur))
        return std::unexpected(ErreurRulva::injoignable("adresse non chiffrée refusée : " +
                                                        sans_barre_finale(identifiants.serveur)));
    auto client = ESSAYER(client_connexion());
    // 1. The app password revokes itself.
    auto reponse = client.executer(
        requete_ocs("DELETE", identifiants.serveur + "/ocs/v2.php/core/apppassword", identifiants));
    // 2–4.
    if (!reponse) return std::unexpected(ErreurRulva::injoignable(commun::afficher(reponse.error())));
    const long statut = reponse->statut;
    // A 401 or 403 counts as done: the server no longer takes this password here, so revoking
    // twice is not an error. Another status, such as 500, is reported because the password may
    // still work.
    if ((statut >= 200 && statut <= 299) || statut == 401 || statut == 403) return {};
    return std::unexpected(ErreurRulva::connexion("révocation : " + std::to_string(statut)));
}

}  // namespace foliens::rulva
