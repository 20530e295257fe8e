#pragma once

// The writes of the fake union server that the member's questions and the
// agreement reader make, on the data its store holds:
// - POST "api/v1/app/questions" {question, accreditation?} (bearer token)
//   appends {id, question, statut "nouvelle", posee_le, accreditation} to the
//   held "questions" list and answers it (201); a repeated Idempotency-Key
//   answers the first answer and adds nothing; a blank question is refused.
// - POST "api/v1/app/convention/explications?accreditation=ID" {article,
//   texte} sets that explanation in the held package
//   "convention/paquet?accreditation=ID", gives the package and the small
//   read "convention?accreditation=ID" a new `etag`, and answers {article,
//   texte, validee_le}.

namespace foliens::essais {

class FauxSyndicat;

/// Installs the routes on the fake (before its data store's routes).
void installer_lecteur(FauxSyndicat& faux);

}  // namespace foliens::essais
