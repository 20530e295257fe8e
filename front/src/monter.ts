// The interface itself, a chunk of its own: the page's entry sends the
// start-up's first commands, then loads this, so that the commands travel
// while this code is fetched and compiled.
import { mount } from 'svelte';
import Coquille from './noyau/Coquille.svelte';
import { bloquerDepotsNavigateur } from './noyau/depots';

const cible = document.getElementById('app');
if (!cible) throw new Error('#app introuvable');
bloquerDepotsNavigateur();
mount(Coquille, { target: cible });
