// The back end's events by name, with the payload each carries. A payload
// that its listeners check field by field is `unknown` here.

import { ecouter, type Evenement } from '../../lib/pont';
import type { EnAttente, MessagesRecus } from './index';

export interface Evenements {
  'annonces': unknown;
  'appareil-revoque': unknown;
  'back-button': unknown;
  'captations': unknown;
  'documents-envoi': unknown;
  'envois': unknown;
  'envois-illisibles': unknown;
  'envois-partis': unknown;
  'invitation-membre': unknown;
  'synchro': unknown;
  'synchro-app': unknown;
  'synchro-progres': unknown;
  'talk-envoi': EnAttente[];
  'talk-messages': MessagesRecus;
  'talk-salle-close': { token: string };
}

export type NomEvenement = keyof Evenements;

/** Listens to a named event of the back end; resolves to the unsubscribe function. */
export function ecouterEvenement<N extends NomEvenement>(
  nom: N,
  rappel: (e: Evenement<Evenements[N]>) => void,
): Promise<() => void> {
  return ecouter<Evenements[N]>(nom, rappel);
}
