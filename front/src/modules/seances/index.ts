// What the other screens take from the meetings module.
export { default as NouvelleSeance } from './NouvelleSeance.svelte';
export { default as EcranSeances } from './EcranSeances.svelte';
