// The interface itself, a chunk of its own (the page asks for it at once):
// the page's entry sends the start-up's first commands, then loads this. Its
// first mount holds the main thread for a long while: it waits for the
// offline copies of the reads sent with the account (the rights, the home
// page's items), so that it draws the page with them in one pass while the
// servers' answers travel, and for 250 ms at most, so that a slow account
// does not hold it.
import { mount } from 'svelte';
import Coquille from './noyau/Coquille.svelte';
import { envoyerDepart } from './noyau/api/depart';
import { bloquerDepotsNavigateur } from './noyau/depots';

const ATTENTE_MAX_MS = 250;

const cible = document.getElementById('app');
if (!cible) throw new Error('#app introuvable');
bloquerDepotsNavigateur();
void Promise.race([envoyerDepart(), new Promise((r) => setTimeout(r, ATTENTE_MAX_MS))]).then(() =>
  mount(Coquille, { target: cible }),
);
