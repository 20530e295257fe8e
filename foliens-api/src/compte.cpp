// The account refresh, the sign-out and the wipe of a revoked device.

#include "foliens/api/compte.hpp"

#include "foliens/api/appareil.hpp"
#include "foliens/api/membre.hpp"
#include "outils.hpp"

#include <foliens/commun/essayer.hpp>
#include <foliens/commun/ids.hpp>
#include <foliens/commun/json.hpp>

namespace foliens::api {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr auto decrire_json(const Usager*) {
    using namespace commun;
    return enregistrement("Usager", membre("id", &Usager::id, Absent::Erreur),
                          membre("nom", &Usager::nom, Absent::Erreur),
                          membre("courriel", &Usager::courriel, Absent::Defaut));
}
constexpr auto decrire_json(const RulvaMoi*) {
    using namespace commun;
    // All four are required, so a decoded Moi always has a `uid` to compare, though it may be
    // empty.
    return enregistrement("RulvaMoi", membre("base", &RulvaMoi::base, Absent::Erreur),
                          membre("uid", &RulvaMoi::uid, Absent::Erreur),
                          membre("dossier_personnel", &RulvaMoi::dossier_personnel, Absent::Erreur),
                          membre("dossier_foliens", &RulvaMoi::dossier_foliens, Absent::Erreur));
}
constexpr auto decrire_json(const PartageRulva*) {
    using namespace commun;
    return enregistrement("PartageRulva", membre("chemin", &PartageRulva::chemin, Absent::Erreur),
                          membre("avec", &PartageRulva::avec, Absent::Defaut));
}
constexpr auto decrire_json(const Alertes*) {
    using namespace commun;
    return enregistrement("Alertes", membre("partages_rulva", &Alertes::partages_rulva, Absent::Defaut));
}
constexpr auto decrire_json(const Moi*) {
    using namespace commun;
    return enregistrement("Moi", membre("usager", &Moi::usager, Absent::Erreur),
                          membre("rulva", &Moi::rulva, Absent::Erreur), membre("api", &Moi::api, Absent::Erreur),
                          membre("alertes", &Moi::alertes, Absent::Defaut));
}

std::expected<Moi, std::string> lire_moi_json(const json& v) {
    auto moi = commun::depuis_valeur<Moi>(v);
    if (!moi) return std::unexpected(afficher(moi.error()));
    return std::move(*moi);
}

// Goes through text and back because ordered_json keeps the members in the order they were
// written, where plain json would sort them.
ordered_json ecrire_moi(const Moi& moi) { return ordered_json::parse(commun::ecrire_json(moi)); }

Resultat<Moi> lire_moi(const ClientApi& client) {
    json valeur = ESSAYER(requete_ostrel(client, "GET", "moi", std::nullopt));
    return outils::lire_reponse<Moi>(valeur);
}

// Works out the account state in stages: what the held tokens tell, then the server's "moi"
// answer, then device registration and the Rulva account. Failures do not leave as errors; they
// become fields of the returned state. The session is noted first so that the account file is
// written only on behalf of that session.
EtatCompte actualiser_compte(const ClientApi& client, Volatilite volatilite, const DossiersCompte& dossiers,
                             ServicesCompte& services) {
    EtatCompte compte;
    const std::uint64_t session = session_courante(client);
    // 1-5.
    compte.connecte = est_connecte(client);
    compte.coffre_volatil = volatilite == Volatilite::Volatil;
    // Union access needs both scopes; it also decides below whether the device is registered.
    compte.syndicat = a_portee_client(client, "mcp:write") && a_portee_client(client, "captations:deposer");
    compte.portee_rulva = a_portee_rulva(client);
    compte.portee_depenses = a_portee_client(client, "depenses");
    // 6.
    if (!compte.connecte) return compte;
    // 7.
    if (est_membre(client)) {
        // A member sign-in ends here: no "moi" request, no device registration and no Rulva step.
        compte.membre = true;
        return compte;
    }
    // 8.
    auto moi = lire_moi(client);
    // Only the revoked case returns from inside this chain. The others leave `moi` empty and stop
    // at step 10, and a passing error keeps `connecte` true, so being offline does not look like
    // being signed out.
    if (!moi) {
        const ErreurApi& e = moi.error();
        if (e.genre == GenreErreurApi::NonConnecte) {
            compte.connecte = false;
        } else if (e.genre == GenreErreurApi::AppareilRevoque) {
            traiter_revocation(client, dossiers, services);
            compte.connecte = false;
            compte.revoque = true;
            return compte;
        } else if (e.genre == GenreErreurApi::AppPerimee) {
            compte.perimee = true;
        } else if (erreur_passagere(e)) {
            compte.hors_ligne = true;
        } else {
            compte.erreur = afficher(e);
        }
    } else {
        // The same key goes into the account file and into the device record, as decimal text: id
        // 42 gives "42".
        std::string cle = std::to_string(moi->usager.id);
        // NB: another account's union data must not show under this one: the
        // synchronised copy and the union-data cache go before the new
        // identity is written and the sync task is woken.
        if (auto precedent = lire_fichier_usager(dossiers.donnees); precedent && *precedent != cle) {
            services.effacer_cache_synchro();
            services.vider_cache_syndicat();
        }
        (void)ecrire_dans_la_session(client, session, [&] { (void)ecrire_fichier_usager(dossiers.donnees, cle); });
        compte.moi = std::move(*moi);
        services.reveiller_synchro();
        // 9.
        if (compte.syndicat) {
            // Errors other than a revocation are dropped: the record is then not marked for this
            // account, so the next refresh tries again.
            auto inscrit = inscrire_appareil(dossiers.donnees, client, cle);
            if (!inscrit && inscrit.error().genre == GenreErreurApi::AppareilRevoque) {
                traiter_revocation(client, dossiers, services);
                compte.connecte = false;
                // The server had already answered for this account, so the identity must be taken
                // back for the state to read as signed out.
                compte.moi.reset();
                compte.revoque = true;
            }
        }
    }
    // 10.
    if (!compte.moi || compte.revoque) return compte;
    const std::string& uid = compte.moi->rulva.uid;
    // With no stored uid there is nothing to compare or remove: an account is requested if the
    // scope allows it, and its outcome does not change the state.
    auto stocke = services.uid_rulva();
    if (!stocke) {
        if (a_portee_rulva(client)) (void)services.obtenir_compte_rulva();
        return compte;
    }
    // The stored access belongs to another account, for instance stored "u1" against "u2" from the
    // server. Its conversations and access are removed before new access is requested. An empty
    // uid from the server proves no difference and skips this.
    if (!uid.empty() && *stocke != uid) {
        (void)services.vider_talk_au_depart();
        std::optional<std::string> note;
        // `d` may be a failure, a success without a note, or a success with one; only the last
        // adds to the message.
        if (auto d = services.deconnecter_rulva(false); d && *d) note = **d;
        auto obtenu = services.obtenir_compte_rulva();
        std::string message(obtenu.issue == ServicesCompte::IssueRulva::AvecCompte ? RULVA_RETIRES_CONNECTES
                                                                                   : RULVA_RETIRES_A_CONNECTER);
        compte.rulva_retire = note ? message + " " + *note : message;
        return compte;
    }
    // From here the uid matches or the server gave none. Access is requested only when it does not
    // go through the server, and the user is told only if it replaced another.
    if (services.rulva_par_serveur()) return compte;
    auto obtenu = services.obtenir_compte_rulva();
    if (obtenu.issue == ServicesCompte::IssueRulva::AvecCompte && obtenu.autre_remplace)
        compte.rulva_retire = std::string(RULVA_ANCIEN_ACCES);
    return compte;
}

namespace {

// Takes a file or a whole folder; a missing path is no error, and failures are dropped so that the
// caller's next steps still run.
void supprimer_tout(const std::filesystem::path& chemin) {
    if (chemin.empty()) return;
    std::error_code ignoree;
    std::filesystem::remove_all(chemin, ignoree);
}

// Zero and one both take the singular: "{n} document{s} n'{v} pas" gives "1 document n'a pas" for
// 1 and "3 documents n'ont pas" for 3.
std::string accorder(std::string_view modele, std::size_t n) {
    // Fills {n} {s} {v} {d} {p}.
    std::string sortie;
    for (std::size_t i = 0; i < modele.size(); ++i) {
        // The bound makes sure the closing brace exists before it is read; a brace that does not
        // open a one-letter mark is copied as it is.
        if (modele[i] == '{' && i + 2 < modele.size() && modele[i + 2] == '}') {
            switch (modele[i + 1]) {
                case 'n': sortie += std::to_string(n); break;
                case 's': sortie += n > 1 ? "s" : ""; break;
                case 'v': sortie += n > 1 ? "ont" : "a"; break;
                case 'd': sortie += n > 1 ? "les" : "la"; break;
                case 'p': sortie += n > 1 ? "nt" : ""; break;
                default: sortie += modele.substr(i, 3);
            }
            // With the loop's own step, this moves past the three characters of the mark.
            i += 2;
        } else {
            sortie += modele[i];
        }
    }
    return sortie;
}

}  // namespace

// `donnees` must not be empty, or the path would name "envois.json" in the current directory;
// effacer_appareil checks this before calling.
void ServicesCompte::effacer_boite_envois(const std::filesystem::path& donnees) {
    supprimer_tout(donnees / "envois.json");
}

// Wipes what the device holds once the server has revoked it. Results are ignored on purpose of
// completeness: a failed disconnection or token revocation must not keep the local data in place.
// The services are told last, when the files are gone and a new identity is drawn.
void effacer_appareil(const ClientApi& client, const DossiersCompte& dossiers, ServicesCompte& services) {
    fermer_session(client);
    (void)services.deconnecter_rulva(false);
    (void)revoquer_jetons(client);
    services.effacer_cache_synchro();
    services.effacer_caches_talk();
    supprimer_tout(dossiers.cache);
    // Without this test an empty folder would turn these into relative paths and delete from the
    // current directory.
    if (!dossiers.donnees.empty()) {
        supprimer_tout(dossiers.donnees / "captations");
        supprimer_tout(dossiers.donnees / "documents_ouverts.json");
        services.effacer_boite_envois(dossiers.donnees);
    }
    supprimer_fichier_usager(dossiers.donnees);
    (void)nouvel_identifiant_appareil(dossiers.donnees, client);
    services.appareil_revoque();
}

// actualiser_compte can get here from the "moi" request or from the registration; the wipe runs
// only when prendre_revocation answers true.
void traiter_revocation(const ClientApi& client, const DossiersCompte& dossiers, ServicesCompte& services) {
    if (prendre_revocation(client)) effacer_appareil(client, dossiers, services);
}

std::optional<std::string> note_deconnexion(std::size_t documents, std::size_t messages,
                                            const std::optional<std::string>& note_rulva) {
    std::optional<std::string> note = note_rulva;
    // Puts each phrase in front of the note so far, so the phrases are added in reverse: with
    // documents, messages and a Rulva note, the text reads documents, then messages, then the
    // note. With none of them the result stays empty.
    auto devant = [&](std::string phrase) { note = note ? phrase + " " + *note : phrase; };
    if (messages > 0)
        devant(accorder("{n} message{s} écrit{s} sans réseau n'{v} pas pu partir : effacé{s} avec les "
                        "conversations gardées sur l'appareil.",
                        messages));
    if (documents > 0)
        devant(accorder("{n} document{s} ouvert{s} sur ce poste n'{v} pas pu être renvoyé{s} : {d} copie{s} "
                        "reste{p} sur le poste.",
                        documents));
    return note;
}

// Answers a note for the user, or an error if the Rulva disconnection or the token revocation
// fails. The second failure returns before the caches and the account file are removed, so that
// file still names the account the copies belong to.
std::expected<std::optional<std::string>, std::string> deconnecter(const ClientApi& client,
                                                                   const DossiersCompte& dossiers,
                                                                   ServicesCompte& services, AbandonEnvois abandon) {
    fermer_session(client);
    // 1.
    if (abandon == AbandonEnvois::Oui) {
        services.abandonner_envois_du_compte();
        services.oublier_captations_compte();
    }
    // 2-5.
    bool par_serveur = services.rulva_par_serveur();
    // Sending comes before forgetting: the count taken next is what the note reports as not sent
    // back.
    services.envoyer_documents_ouverts();
    std::size_t documents = services.oublier_documents_ouverts();
    std::size_t messages = services.vider_talk_au_depart();
    // 6.
    auto rulva_deconnecte = services.deconnecter_rulva(par_serveur);
    // Checked before the device record and the tokens are touched, which is what lets the session
    // be reopened.
    if (!rulva_deconnecte) {
        // Still signed in: the session goes on.
        rouvrir_session(client);
        return std::unexpected(std::move(rulva_deconnecte).error());
    }
    auto rulva = std::move(*rulva_deconnecte);
    // 7-8.
    auto note = note_deconnexion(documents, messages, rulva);
    services.fermer_session_vote();
    // 9-10.
    if (est_membre(client)) (void)nouvel_identifiant_appareil(dossiers.donnees, client);
    // A member's record was just replaced by an unregistered one, so once that is saved no DELETE
    // is sent. For others the request has to go before step 11, which overwrites the registered
    // id, and before the tokens are revoked.
    Fiche fiche = lire_appareil(dossiers.donnees, &client);
    if (fiche.enregistre)
        (void)envoyer_app(client, DemandeApp{"DELETE", "appareils/" + fiche.id, std::nullopt, commun::nouvel_uuid(),
                                             std::nullopt});
    // 11.
    (void)nouvel_identifiant_appareil(dossiers.donnees, client);
    // 13.
    if (auto revoque = revoquer_jetons(client); !revoque) return std::unexpected(afficher(revoque.error()));
    // 14-15.
    services.effacer_cache_synchro();
    services.vider_cache_syndicat();
    // 12. NB: the account file goes after the copies it vouches for: a
    // sign-out cut short before they are gone leaves it naming their
    // account, so that another account's next sign-in wipes them.
    supprimer_fichier_usager(dossiers.donnees);
    return note;
}

}  // namespace foliens::api
