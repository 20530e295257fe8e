// The bell's store and panel, fetched once the first frame is drawn.
export { avis } from '../../noyau/avis.svelte';
export { default as PanneauAvis } from './PanneauAvis.svelte';
