// Reads that the shell starts after the rights load so that the agenda, the
// grievance form and the collective agreements are in the offline cache.

import { cheminFormulaireGrief, donneesApp } from './api';
import { appli } from './appli.svelte';
import { dateDuJour } from './dates';
import { droits, installerPrechargement } from './droits.svelte';
import { blocDe } from './lectures';
import { lireBloc } from './synchro';
import { lireConvention } from '../modules/convention/lireConvention';

// The rights store's twice-daily agreement copy, through the reader's own read.
installerPrechargement(async (accreditation) => {
  await lireConvention(accreditation);
});

export function couchesParDefaut(): string[] {
  const liberations = appli.compte?.portee_depenses === true && droits.pourDepenses.length > 0;
  return ['seance', 'echeance', 'tache', 'audience', ...(liberations ? ['liberation'] : [])];
}

export async function prechargerAgenda(portee: string): Promise<void> {
  const n = blocDe(dateDuJour());
  await Promise.allSettled([n, n + 1].map((b) => lireBloc(b, portee, couchesParDefaut())));
}

export async function prechargerFormulaires(): Promise<void> {
  await Promise.allSettled(
    droits.liste
      .filter((a) => droits.peut(String(a.id), 'create_items'))
      .map((a) => donneesApp.lire(cheminFormulaireGrief(String(a.id)))),
  );
}
