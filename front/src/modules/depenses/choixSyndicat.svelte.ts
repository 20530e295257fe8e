// The union of an expense form and that union's expense form: the current
// union kept while the user deposits there, the form cached first then
// fresh, answers for a union no longer chosen ignored.

import { droits } from '../../noyau/droits.svelte';
import { formulairesDepenses } from '../../noyau/api/depenses';
import type { Objet } from '../../noyau/lecteurs';
import { syndicatRetenu } from './regles';
import { texteRejet } from '../../noyau/erreurs';

export class ChoixSyndicat {
  syndicat = $state('');
  formulaire = $state.raw<Objet | null>(null);
  /** The read's failure, while no form is known. */
  erreur = $state<string | null>(null);
  offerts = $derived(droits.pourDepenses.map((a) => String(a.id)));

  /** Built while a component starts: its effects live with it. */
  constructor(prefere: string | null) {
    this.syndicat = prefere ?? '';
    $effect(() => {
      const retenu = syndicatRetenu(this.offerts, this.syndicat, droits.portee);
      if (retenu !== this.syndicat) this.syndicat = retenu;
    });
    $effect(() => {
      const pour = this.syndicat;
      this.formulaire = formulairesDepenses.garde(pour) ?? null;
      this.erreur = null;
      if (pour === '') return;
      formulairesDepenses
        .demander(pour, (f) => {
          if (this.syndicat !== pour) return;
          this.formulaire = f;
          this.erreur = null;
        })
        .catch((e) => {
          if (this.syndicat === pour && this.formulaire === null) this.erreur = texteRejet(e, 'donnees');
        });
    });
  }
}
