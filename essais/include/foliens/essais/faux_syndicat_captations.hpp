#pragma once

// The recordings of the fake union server.
// - The deposit: POST "api/v1/app/captations" (bearer token, Idempotency-Key
//   required) keeps each body by its key and answers 201 {"id": "cap-N"}; a
//   key seen before answers 200 with the same id.
// - To classify: the records of the collection "captations" of the record
//   store (DossiersSyndicatFaux). GET "captations?etat=a_classer" lists those
//   not yet classified ("accreditation=*" or none: every union)
//   as {"captations": [...]} with their revisions; GET "captations/{id}" is
//   the store's; PATCH "captations/{id}/voix" {ancien, nouveau} renames a
//   speaker in `voix` and `segments`; POST "captations/{id}/classer" keeps the
//   body as the record's `classement`. Both check If-Match against the
//   record's revision through the store (409 MODIFIE_AILLEURS). A
//   classification with `ouvrir_grief` adds a draft grievance and answers
//   {"grief": {id, numero, objet}} (no filing deadline).
// - The union's recordings: the collection "enregistrements" of the store,
//   GET "api/v1/syndicat/enregistrements/?accreditation=X" lists them (the
//   union-data envelope, `data`), GET "…/enregistrements/{id}/" answers
//   {"data": {transcription, texte}}.
// Everything else beneath a recording (its audio file) goes to the store and
// its union-data routes.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace foliens::essais {

class FauxSyndicat;

/// One deposit as received.
struct DepotCaptation {
    std::string cle;    // Idempotency-Key
    std::string corps;  // the body's bytes
    std::string id;     // the id answered
};

class CaptationsFaux {
public:
    [[nodiscard]] std::vector<DepotCaptation> depots() const;

private:
    friend std::shared_ptr<CaptationsFaux> installer_captations(FauxSyndicat& faux);
    mutable std::mutex verrou_;
    std::vector<DepotCaptation> depots_;
    std::map<std::string, std::string> ids_;  // key -> id
};

/// Installs the routes on the fake (before its union-data and catch-all routes).
std::shared_ptr<CaptationsFaux> installer_captations(FauxSyndicat& faux);

}  // namespace foliens::essais
