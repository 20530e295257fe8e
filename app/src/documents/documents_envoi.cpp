// The sender of opened documents: every 8 s, each copy saved since its last
// download or send goes back to the cloud over the version it was based on
// (If-Match); a version changed meanwhile keeps the user's one beside it as a
// dated copy. Each attempt is told to the page as "documents-envoi".

#include <foliens/app/documents.hpp>

#include <chrono>
#include <cstdio>

#include <nlohmann/json.hpp>

#include <foliens/app/familles.hpp>
#include <foliens/app/rulva.hpp>
#include <foliens/commun/confine.hpp>
#include <foliens/commun/horloge.hpp>

namespace foliens::app {

using rulva::ErreurRulva;

std::string nom_copie_conflit_document(std::string_view nom, std::int64_t maintenant_ms) {
    // 1. Stem and suffix: the extension stays last (`nom_marque`).
    // 2. The UTC minute (a clock before 1970 counts as its first minute).
    using namespace std::chrono;
    const sys_seconds secondes{seconds(maintenant_ms < 0 ? 0 : maintenant_ms / 1000)};
    const auto jour = floor<days>(secondes);
    const year_month_day date{jour};
    const hh_mm_ss heure{secondes - jour};
    char texte[64];
    std::snprintf(texte, sizeof texte, "%d-%02u-%02u %02ld h %02ld UTC", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<long>(heure.hours().count()), static_cast<long>(heure.minutes().count()));
    // 3. NB: within the 255 bytes of a name, so that the copy can also come
    // down to a synchronised folder on this computer.
    return rulva::nom_marque(nom, std::string(" (copie du poste ") + texte + ")");
}

void noter_envoi_document(Ouverts& ouverts, std::string_view chemin, std::optional<std::string> etag,
                          std::uint64_t modifie_ms) {
    std::lock_guard verrou(ouverts.mutex);
    for (auto& o : ouverts.liste) {
        if (o.chemin != chemin) continue;
        o.envoye_ms = modifie_ms;
        if (etag) {
            o.etag = std::move(*etag);
            const auto maintenant = commun::maintenant_ms();
            o.envoye_le_ms = maintenant < 0 ? 0 : static_cast<std::uint64_t>(maintenant);
        }
        return;
    }
}

namespace {

void emettre_envoi(Application& app, const std::string& chemin, std::string_view etat, std::string message) {
    nlohmann::ordered_json e;
    e["chemin"] = chemin;
    e["etat"] = std::string(etat);
    e["message"] = std::move(message);
    const auto maintenant = commun::maintenant_ms();
    e["quand_ms"] = maintenant < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(maintenant);
    app.emettre("documents-envoi", e.dump());
}

}  // namespace

void envoyer_documents_ouverts(Application& app) {
    auto etat = app.etats().trouver<Etat>();
    auto ouverts = app.etats().trouver<Ouverts>();
    if (!etat || !ouverts) return;
    // 1.
    auto identifiants = identifiants_rulva(*etat);
    if (!identifiants) return;
    const CompteDocument compte = compte_document(*identifiants);
    // 2. NB: only the documents opened from the connected account go to it.
    std::vector<Ouvert> a_envoyer;
    {
        std::lock_guard verrou(ouverts->mutex);
        for (const auto& o : ouverts->liste) {
            auto origine = ouverts->comptes.find(o.chemin);
            if (origine == ouverts->comptes.end() || origine->second != compte) continue;
            if (modifie_depuis_envoi(o)) a_envoyer.push_back(o);
        }
    }
    if (a_envoyer.empty()) return;
    // 3.
    auto client = rulva::client_webdav(std::move(*identifiants), "");
    if (!client) return;
    // 4.
    for (const auto& o : a_envoyer) {
        const std::string nom(dernier_segment(o.chemin));
        // 4.1–4.2. The time before the content: a later save counts at the next pass.
        const std::uint64_t modifie = date_modification_ms(o.local);
        auto contenu = commun::lire_fichier_ordinaire(o.local, taille_max_document);
        if (!contenu || contenu->empty()) continue;
        // 4.3–4.4.
        emettre_envoi(app, o.chemin, "envoi", "");
        auto envoi = rulva::envoyer(*client, o.chemin, *contenu, std::string_view(o.etag));
        // NB: a reply without an entity tag (Apache's PUT) is followed by a
        // PROPFIND of the file, so the next send does not meet a false conflict.
        auto envoye = [&](std::string etag) {
            if (etag.empty())
                if (auto lu = etag_distant(*client, o.chemin)) etag = std::move(*lu);
            noter_envoi_document(*ouverts, o.chemin, std::move(etag), modifie);
            emettre_envoi(app, o.chemin, "envoye", "« " + nom + " » est à jour sur QuorvaneWeb.");
        };
        // 4.5.
        if (envoi) {
            envoye(std::move(envoi->etag));
            continue;
        }
        const ErreurRulva& erreur = envoi.error();
        // 4.6.
        if (rulva::est_passagere(erreur)) continue;
        // 4.7.
        if (erreur.genre == ErreurRulva::Genre::ModifieAilleurs) {
            // NB: an earlier send whose answer was lost (a time-out, a 5xx
            // after the write) moved the cloud's tag on with these very bytes:
            // nobody changed the file elsewhere, and no copy goes beside it.
            if (auto etag = deja_envoye(*client, o.chemin, *contenu)) {
                envoye(std::move(*etag));
                continue;
            }
            const std::string copie = nom_copie_conflit_document(nom, commun::maintenant_ms());
            auto stocke = televerser_document(*client, parent_de(o.chemin), copie, *contenu);
            if (stocke) {
                {
                    std::lock_guard verrou(ouverts->mutex);
                    std::erase_if(ouverts->liste, [&](const Ouvert& x) { return x.chemin == o.chemin; });
                    ouverts->comptes.erase(o.chemin);
                }
                emettre_envoi(app, o.chemin, "conflit",
                              "« " + nom +
                                  " » a été modifié ailleurs pendant que vous travailliez. Votre version est "
                                  "enregistrée à côté : « " +
                                  *stocke + " ».");
            } else {
                // The record stays as it is: its copy holds the only saved form of
                // the user's version, and the next pass tries again.
                emettre_envoi(app, o.chemin, "erreur",
                              "« " + nom + " » a changé ailleurs et votre version n'a pas pu être envoyée à côté : " +
                                  stocke.error());
            }
            continue;
        }
        // 4.8.
        emettre_envoi(app, o.chemin, "erreur",
                      "« " + nom + " » n'a pas été enregistré sur QuorvaneWeb : " + rulva::afficher(erreur));
    }
    // 5.
    enregistrer_ouverts(*ouverts, app);
}

void tache_documents(Application& app) {
    for (;;) {
        // 1. Each wait begins when the previous pass ended.
        commun::dormir(std::chrono::seconds(8));
        // 2. A pass that fails to run or ends abnormally is ignored.
        (void)executer_bloquant(app, [&app] {
            envoyer_documents_ouverts(app);
            return true;
        }, limite_documents);
    }
}

}  // namespace foliens::app
