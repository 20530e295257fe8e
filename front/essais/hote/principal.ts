import { mount } from 'svelte';
import PageHote from './PageHote.svelte';

const cible = document.getElementById('app');
if (cible) mount(PageHote, { target: cible });
