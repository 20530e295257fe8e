// The command table: the shell's own commands, then every family's.

#include <foliens/app/commandes.hpp>
#include <foliens/app/familles.hpp>

namespace foliens::app {

// Fills one command table by passing it to each registrar in turn, then returns it as a pointer to
// const, so that no command can be added through that pointer once the dispatcher holds it.
std::shared_ptr<const Table> table_des_commandes() {
    auto table = std::make_shared<Table>();
    enregistrer_commandes_application(*table);
    // The braced list deduces a single element type, so each registrar named in it must share one
    // signature, taking a Table reference. A new family needs its registrar added here for this
    // loop to reach it.
    for (auto enregistrer : {
             enregistrer_commandes_notes,     enregistrer_commandes_structure,     enregistrer_commandes_compte,
             enregistrer_commandes_appareil,  enregistrer_commandes_envois,        enregistrer_commandes_annonces,
             enregistrer_commandes_rulva,     enregistrer_commandes_appel,         enregistrer_commandes_talk,
             enregistrer_commandes_membre,    enregistrer_commandes_syndicat,      enregistrer_commandes_synchro,
             enregistrer_commandes_pousse,    enregistrer_commandes_documents,     enregistrer_commandes_televersement,
             enregistrer_commandes_captations, enregistrer_commandes_numerisation,
         }) {
        enregistrer(*table);
    }
    enregistrer_commande_depart(*table);
    // Present in the test programs alone.
    if (enregistrer_commandes_essai != nullptr) enregistrer_commandes_essai(*table);
    return table;
}

}  // namespace foliens::app
