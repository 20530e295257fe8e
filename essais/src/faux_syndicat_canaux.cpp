/*
 * Serves the messaging channels and the advisers' access rights of the simulated union server from
 * two in-memory collections. installer_canaux registers two handlers that share one
 * CanauxSyndicatFaux; a test seeds it with fixer and fixer_conseillers, then reads the effect of
 * its requests back with canal and conseiller. A request passes faux.controler first, then its
 * path is cut into segments, and the method together with the number of segments picks the action,
 * which changes the held JSON in place. One mutex guards the collections. Channel requests get a
 * 404 until fixer has been called.
 */
#include "foliens/essais/faux_syndicat_canaux.hpp"

#include "foliens/essais/faux_syndicat.hpp"

#include <string_view>
#include <vector>

namespace foliens::essais {

namespace {

using nlohmann::json;

constexpr std::string_view prefixe_canaux = "/api/v1/app/messagerie/canaux";
constexpr std::string_view prefixe_conseillers = "/api/v1/app/messagerie/conseillers";

// The path's segments after the prefix ("/a/b" → {"a", "b"}).
std::vector<std::string> segments_canal(std::string_view reste) {
    std::vector<std::string> s;
    while (!reste.empty()) {
        // Slashes are dropped one at a time, so leading, doubled and trailing ones yield no empty
        // segment: "/a//b/" gives {"a", "b"} and "/" gives an empty list.
        if (reste.front() == '/') {
            reste.remove_prefix(1);
            continue;
        }
        auto fin = reste.find('/');
        s.emplace_back(reste.substr(0, fin));
        // The slash that was found stays at the front of the remainder and is dropped on the next
        // turn; without one, the remainder becomes empty and ends the loop.
        reste = fin == std::string_view::npos ? std::string_view() : reste.substr(fin);
    }
    return s;
}

ReponseFactice reponse_canal(const json& canal) {
    return ReponseFactice::json(200, json{{"canal", canal}, {"synchronise", true}}.dump());
}

// A missing key counts as false. A value of another type makes json::value throw, so seeded flags
// must be real booleans.
bool drapeau_canal(const json& c, const char* cle) { return c.value(cle, false); }

}  // namespace

// Replaces the whole collection. Entries that are not objects or have no id are skipped, an id
// must be a string because get throws otherwise, and of two entries with the same id the later one
// wins.
void CanauxSyndicatFaux::fixer(const json& canaux) {
    std::lock_guard garde(verrou_);
    // Set even for an empty list, so an empty seed lists zero channels with a 200 while an
    // unseeded fake answers 404.
    fixes_ = true;
    canaux_.clear();
    for (const auto& c : canaux)
        if (c.is_object() && c.contains("id")) canaux_[c["id"].get<std::string>()] = c;
}

void CanauxSyndicatFaux::fixer_conseillers(const json& conseillers) {
    std::lock_guard garde(verrou_);
    conseillers_.clear();
    for (const auto& c : conseillers)
        if (c.is_object() && c.contains("id")) conseillers_[c["id"].get<std::string>()] = c;
}

// Hands out a copy made under the lock, so the caller can examine it while handlers go on changing
// the held channel.
std::optional<json> CanauxSyndicatFaux::canal(const std::string& id) const {
    std::lock_guard garde(verrou_);
    auto it = canaux_.find(id);
    return it == canaux_.end() ? std::nullopt : std::optional<json>(it->second);
}

std::optional<json> CanauxSyndicatFaux::conseiller(const std::string& id) const {
    std::lock_guard garde(verrou_);
    auto it = conseillers_.find(id);
    return it == conseillers_.end() ? std::nullopt : std::optional<json>(it->second);
}

std::shared_ptr<CanauxSyndicatFaux> installer_canaux(FauxSyndicat& faux) {
    // Both handlers hold a copy of this shared pointer, so the state lives as long as they do even
    // if the caller drops the returned one. faux is captured by reference and must outlive them.
    auto etat = std::make_shared<CanauxSyndicatFaux>();
    auto canaux = [&faux, etat](const RequeteRecue& r) -> ReponseFactice {
        if (auto refus = faux.controler(r)) return *refus;
        const auto s = segments_canal(std::string_view(r.chemin).substr(prefixe_canaux.size()));
        // An absent body counts as an empty object, since joining or leaving needs no field. With
        // exceptions turned off, unparsable text yields a discarded value, which the is_object
        // test turns into a 400.
        json corps = r.corps.empty() ? json::object() : json::parse(r.corps, nullptr, false);
        if (!corps.is_object()) return refus_syndicat(400, "CORPS_INVALIDE", "Corps invalide.");
        // Held until the reply is built, so a lookup, its change and the JSON sent back describe
        // the same state.
        std::lock_guard garde(etat->verrou_);
        if (!etat->fixes_) return refus_syndicat(404, "NOT_FOUND", "Aucun canal.");
        if (s.empty() && r.methode == "GET") {
            json liste = json::array();
            const bool decouvrir = r.parametre("decouvrir").has_value();
            const bool gerer = r.parametre("gerer").has_value();
            for (const auto& [id, c] : etat->canaux_) {
                const std::string e = c.value("etat", "");
                // The query picks one of three lists, with decouvrir taking precedence over gerer.
                // A channel with membre false, archive false and etat "a_rejoindre" appears with
                // decouvrir. Without either parameter membre alone decides, so an archived channel
                // stays in that list.
                if (decouvrir ? !drapeau_canal(c, "membre") && !drapeau_canal(c, "archive") &&
                                    (e == "a_rejoindre" || e == "a_demander" || e == "demande_envoyee")
                              : gerer ? drapeau_canal(c, "puis_gerer") : drapeau_canal(c, "membre"))
                    liste.push_back(c);
            }
            return ReponseFactice::json(200, json{{"canaux", liste}}.dump());
        }
        if (s.empty() && r.methode == "POST") {
            const std::string id = "cree-" + std::to_string(++etat->crees_);
            json c = {{"id", id},
                      {"nom", corps.value("nom", "")},
                      {"accreditation", corps.value("accreditation", "")},
                      {"description", corps.value("description", "")},
                      {"visibilite", corps.value("visibilite", "publique")},
                      {"qui_ecrit", corps.value("qui_ecrit", "tous")},
                      {"sorte", "ouvert"},
                      {"instance", {{"type", "cree"}}},
                      {"membre", true},
                      {"etat", "membre"},
                      {"puis_gerer", true},
                      {"puis_quitter", true},
                      {"jeton_talk", nullptr},
                      {"archive", false},
                      {"demandes", json::array()},
                      {"membres", json::array()}};
            for (const auto& p : corps.value("membres", json::array()))
                c["membres"].push_back({{"id", p}, {"nom", p}});
            etat->canaux_[id] = c;
            return ReponseFactice::json(201, json{{"canal", c}, {"synchronise", true}}.dump());
        }
        // With no segment, a method other than GET or POST takes the end iterator and gets the
        // same 404 as an unknown id. Past this check s[0] exists and c refers to the stored
        // channel, so the edits below need no write-back.
        auto it = s.empty() ? etat->canaux_.end() : etat->canaux_.find(s[0]);
        if (it == etat->canaux_.end()) return refus_syndicat(404, "NOT_FOUND", "Canal introuvable.");
        json& c = it->second;
        if (s.size() == 1 && r.methode == "GET") return ReponseFactice::json(200, json{{"canal", c}}.dump());
        if (s.size() == 1 && r.methode == "PATCH") {
            // Other keys of the body are ignored, so a PATCH cannot alter the id, the membership
            // or the member list.
            for (const char* cle : {"nom", "description", "visibilite", "qui_ecrit", "archive"})
                if (corps.contains(cle)) c[cle] = corps[cle];
            return reponse_canal(c);
        }
        if (s.size() == 2 && s[1] == "rejoindre" && r.methode == "POST") {
            // etat and membre are set together because the discovery list reads both; a channel on
            // request records the demand without making the caller a member.
            if (c.value("visibilite", "") == "sur_demande") {
                c["etat"] = "demande_envoyee";
                c["membre"] = false;
            } else {
                c["etat"] = "membre";
                c["membre"] = true;
            }
            return reponse_canal(c);
        }
        if (s.size() == 2 && s[1] == "quitter" && r.methode == "POST") {
            // Leaving restores one of the states the discovery list accepts, so the channel can be
            // found and joined again.
            c["etat"] = c.value("visibilite", "") == "sur_demande" ? "a_demander" : "a_rejoindre";
            c["membre"] = false;
            return reponse_canal(c);
        }
        if (s.size() == 2 && s[1] == "membres" && r.methode == "POST") {
            const std::string personne = corps.value("personne", "");
            if (personne.empty()) return refus_syndicat(400, "PERSONNE_ABSENTE", "Personne absente.");
            c["membres"].push_back({{"id", personne}, {"nom", personne}});
            return reponse_canal(c);
        }
        if (s.size() == 3 && s[1] == "membres" && r.methode == "DELETE") {
            // Rebuilt without the person, so an id that is not a member leaves the list as it was
            // and still gets a 200.
            json garde_membres = json::array();
            for (const auto& m : c.value("membres", json::array()))
                if (m.value("id", "") != s[2]) garde_membres.push_back(m);
            c["membres"] = garde_membres;
            return reponse_canal(c);
        }
        if (s.size() == 3 && s[1] == "demandes" && r.methode == "POST") {
            // The request named by s[2] leaves the list whatever the decision, and "accepter" also
            // adds the person to membres. With requests a and b, refusing a keeps b and sets
            // demandes_en_attente to 1.
            json restantes = json::array();
            for (const auto& d : c.value("demandes", json::array())) {
                if (d.value("id", "") != s[2]) {
                    restantes.push_back(d);
                    continue;
                }
                if (corps.value("decision", "") == "accepter")
                    c["membres"].push_back({{"id", d.value("id", "")}, {"nom", d.value("nom", "")}});
            }
            c["demandes"] = restantes;
            c["demandes_en_attente"] = restantes.size();
            return reponse_canal(c);
        }
        return refus_syndicat(404, "NOT_FOUND", "Route inconnue.");
    };
    auto conseillers = [&faux, etat](const RequeteRecue& r) -> ReponseFactice {
        if (auto refus = faux.controler(r)) return *refus;
        const auto s = segments_canal(std::string_view(r.chemin).substr(prefixe_conseillers.size()));
        std::lock_guard garde(etat->verrou_);
        if (s.empty() && r.methode == "GET") {
            json liste = json::array();
            for (const auto& [id, c] : etat->conseillers_) liste.push_back(c);
            return ReponseFactice::json(200, json{{"conseillers", liste}}.dump());
        }
        if (s.size() == 1 && r.methode == "PUT") {
            auto it = etat->conseillers_.find(s[0]);
            // The post is looked up before the body is parsed, so an unknown id gives 404 even
            // with a bad body. Unlike for channels, an empty body is refused.
            if (it == etat->conseillers_.end()) return refus_syndicat(404, "NOT_FOUND", "Poste introuvable.");
            json corps = json::parse(r.corps, nullptr, false);
            if (!corps.is_object()) return refus_syndicat(400, "CORPS_INVALIDE", "Corps invalide.");
            // acces is replaced as a whole: a field left out of the body falls back to false or an
            // empty list instead of keeping its former value.
            it->second["acces"] = {{"tous", corps.value("tous", false)},
                                   {"defaut", corps.value("defaut", false)},
                                   {"canaux", corps.value("canaux", json::array())}};
            return ReponseFactice::json(200, json{{"conseiller", it->second}, {"synchronise", true}}.dump());
        }
        return refus_syndicat(404, "NOT_FOUND", "Route inconnue.");
    };
    // The handlers tell methods and paths apart themselves, so a combination they do not serve
    // ends in their own 404 answers.
    for (auto methode : {"GET", "POST", "PATCH", "PUT", "DELETE"}) {
        faux.gerer(methode, std::string(prefixe_canaux), canaux);
        faux.gerer(methode, std::string(prefixe_canaux) + "/*", canaux);
        faux.gerer(methode, std::string(prefixe_conseillers), conseillers);
        faux.gerer(methode, std::string(prefixe_conseillers) + "/*", conseillers);
    }
    return etat;
}

}  // namespace foliens::essais
