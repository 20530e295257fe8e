import { mount } from 'svelte';
import './theme/theme.css';
import Coquille from './noyau/Coquille.svelte';
import { bloquerDepotsNavigateur } from './noyau/depots';

const cible = document.getElementById('app');
if (!cible) throw new Error('#app introuvable');
bloquerDepotsNavigateur();
mount(Coquille, { target: cible });
