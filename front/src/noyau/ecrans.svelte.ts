// Handles of mounted screens that the shell speaks to.

export interface EcranFoliens {
  etatSauvegarde(): string;
  rechargerNote(): void;
}

class Ecrans {
  foliens = $state<EcranFoliens | null>(null);
}

export const ecrans = new Ecrans();
