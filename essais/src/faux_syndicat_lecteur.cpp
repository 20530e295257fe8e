/*
 * Adds two write routes to the fake union server, one that files a question and one that attaches
 * an explanation to an article of a convention. Both change JSON held in faux.donnees() once
 * faux.controler has let the request through. They share one EtatLecteur, whose mutex covers the
 * whole read, change and deposit, so two simultaneous posts can't overwrite each other's addition.
 */
#include "foliens/essais/faux_syndicat_lecteur.hpp"

#include "foliens/essais/faux_syndicat.hpp"
#include "foliens/essais/faux_syndicat_donnees.hpp"

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <mutex>

namespace foliens::essais {

namespace {

using nlohmann::json;

constexpr const char* date_fixe = "2026-12-01T15:00:00Z";

struct EtatLecteur {
    std::mutex verrou;
    std::map<std::string, std::string> reponses;  // Idempotency-Key -> answer
};

ReponseFactice poser_question(FauxSyndicat& faux, EtatLecteur& etat, const RequeteRecue& r) {
    auto corps = json::parse(r.corps, nullptr, false);
    if (!corps.is_object() || !corps.contains("question") || !corps["question"].is_string() ||
        corps["question"].get<std::string>().find_first_not_of(" \t\r\n") == std::string::npos)
        return refus_syndicat(400, "CORPS_INVALIDE", "Question vide.");
    // Held from the key lookup to the storing of the answer, so two simultaneous posts with the
    // same key create one question.
    std::lock_guard garde(etat.verrou);
    auto cle = r.en_tete("Idempotency-Key");
    // A repeated key gets the first answer back with 200 instead of 201, and the new body isn't
    // compared with the first.
    if (cle)
        if (auto deja = etat.reponses.find(*cle); deja != etat.reponses.end()) return ReponseFactice::json(200, deja->second);
    json tenue = faux.donnees().donnees("questions").value_or(json::object());
    if (!tenue.is_object() || !tenue.contains("questions") || !tenue["questions"].is_array()) tenue = {{"questions", json::array()}};
    // With two questions held, the new one is "q-3".
    json question = {{"id", "q-" + std::to_string(tenue["questions"].size() + 1)},
                     {"question", corps["question"]},
                     {"statut", "nouvelle"},
                     {"posee_le", date_fixe},
                     {"accreditation", corps.value("accreditation", json())}};
    // Newest first.
    tenue["questions"].insert(tenue["questions"].begin(), question);
    faux.donnees().deposer("questions", tenue);
    if (cle) etat.reponses[*cle] = question.dump();
    return ReponseFactice::json(201, question.dump());
}

ReponseFactice ecrire_explication(FauxSyndicat& faux, EtatLecteur& etat, const RequeteRecue& r) {
    auto corps = json::parse(r.corps, nullptr, false);
    auto accreditation = r.parametre("accreditation");
    if (!accreditation || !corps.is_object() || !corps.contains("article") || !corps.contains("texte"))
        return refus_syndicat(400, "CORPS_INVALIDE", "Explication invalide.");
    std::lock_guard garde(etat.verrou);
    // The query string is part of the data key, so a package held under the same parameters in
    // another order isn't found and gives a 404.
    const std::string requete = "?" + r.requete;
    auto paquet = faux.donnees().donnees("convention/paquet" + requete);
    if (!paquet || !paquet->is_object()) return refus_syndicat(404, "INTROUVABLE", "Aucune convention.");
    json explication = {{"article", corps["article"]}, {"texte", corps["texte"]}, {"validee_le", date_fixe}};
    json liste = json::array();
    // One explanation per article: the earlier one for this article is dropped and the new one
    // goes to the end.
    if (paquet->contains("explications") && (*paquet)["explications"].is_array())
        for (const auto& e : (*paquet)["explications"])
            if (!e.is_object() || e.value("article", json()) != corps["article"]) liste.push_back(e);
    liste.push_back(explication);
    (*paquet)["explications"] = liste;
    // Each write lengthens the tag ("v", "v+", "v++"), so a reader holding the old tag sees a
    // change.
    const std::string etag = paquet->value("etag", std::string("v")) + "+";
    (*paquet)["etag"] = etag;
    faux.donnees().deposer("convention/paquet" + requete, *paquet);
    // Both entries must carry the same tag.
    faux.donnees().deposer("convention" + requete, {{"etag", etag}});
    return ReponseFactice::json(200, explication.dump());
}

}  // namespace

void installer_lecteur(FauxSyndicat& faux) {
    // The two handlers co-own the state, which therefore outlives this function; faux is held by
    // reference and must outlive them.
    auto etat = std::make_shared<EtatLecteur>();
    faux.gerer("POST", "/api/v1/app/questions", [&faux, etat](const RequeteRecue& r) {
        if (auto refus = faux.controler(r)) return *refus;
        return poser_question(faux, *etat, r);
    });
    faux.gerer("POST", "/api/v1/app/convention/explications", [&faux, etat](const RequeteRecue& r) {
        if (auto refus = faux.controler(r)) return *refus;
        return ecrire_explication(faux, *etat, r);
    });
}

}  // namespace foliens::essais
