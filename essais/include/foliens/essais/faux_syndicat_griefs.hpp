#pragma once

// The grievance routes of the fake union server, beside its record store:
// the new grievance's form data ("griefs/formulaire"), a created grievance
// given its file's fields (members are searched on the measures' route), the actions
// ("griefs/{id}/geste", checked against the record's revision), the
// electronic filing, the generated form ("formulaire.pdf") and the signed
// form, and the file read with its notes and documents from "pieces".

#include <memory>

namespace foliens::essais {

class FauxSyndicat;

/// Installs the routes (before the record store's, which they hand on to).
void installer_griefs(FauxSyndicat& faux);

}  // namespace foliens::essais
