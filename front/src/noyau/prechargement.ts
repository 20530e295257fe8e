// Reads that the shell starts after the rights load so that the agenda and
// the grievance form are in the offline cache.

import { donneesApp } from './api';
import { appli } from './appli.svelte';
import { dateDuJour } from './dates';
import { droits } from './droits.svelte';
import { blocDe } from './lectures';
import { lireBloc } from './synchro';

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
      .map((a) => donneesApp.lire(`griefs/formulaire?accreditation=${encodeURIComponent(String(a.id))}`)),
  );
}
