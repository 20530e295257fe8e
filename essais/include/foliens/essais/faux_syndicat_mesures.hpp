#pragma once

// The disciplinary-measure routes of the fake union server, on the records of
// its defence store (collections "mesures", "pieces", "griefs" and
// "membres"):
// - GET "mesures?etat=&type=&q=&accreditation=" answers {"mesures", "comptes"}:
//   each measure with its labels, its expiry and whether it lapsed;
// - GET "mesures/{id}" answers the whole record with its pieces (the pieces
//   whose `cible` names it, each named after its upload);
// - POST "mesures" turns a held member's id into the member and goes on to
//   the store (so a repeated Idempotency-Key creates nothing);
// - GET "membres?accreditation=&q=" answers {"membres"}: that union's members
//   whose name holds `q`, ignoring case.
// Edits (PATCH) go to the store unchanged.

namespace foliens::essais {

class FauxSyndicat;

/// Installs the routes on the fake (before its defence-record routes).
void installer_mesures(FauxSyndicat& faux);

}  // namespace foliens::essais
