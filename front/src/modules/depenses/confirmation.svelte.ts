// The abandon confirmation of a form, asked by the form's own "Annuler" or
// by its screen before it closes the form for something else (a tab, a new
// form, a navigation target, another view): the answer says whether the
// typed input may go.

export class ConfirmationAbandon {
  ouverte = $state(false);
  #attente: ((oui: boolean) => void) | null = null;

  /** True at once when nothing would be lost; else shows the confirmation and waits for its answer. */
  demander(saisi: boolean, occupe: boolean): Promise<boolean> {
    if (!saisi) return Promise.resolve(true);
    if (occupe) return Promise.resolve(false);
    this.#repondre(false);
    this.ouverte = true;
    return new Promise((r) => (this.#attente = r));
  }

  /** A form's back step: closes the confirmation when it is shown, else cancels. */
  retour(annuler: () => void): void {
    if (this.ouverte) this.continuer();
    else annuler();
  }

  continuer(): void {
    this.ouverte = false;
    this.#repondre(false);
  }

  abandonner(): void {
    this.ouverte = false;
    this.#repondre(true);
  }

  #repondre(oui: boolean): void {
    const r = this.#attente;
    this.#attente = null;
    r?.(oui);
  }
}
