// The agenda's month stream on the fake bridge, timed in the browser:
// `window.__agenda.flux(semaines, occurrences, fois)`. The agenda screen is
// mounted in "Mois" and its stream scrolled to its end until it holds
// `semaines` weeks; each step (the end marker reached, 8 weeks added, their
// items by day drawn) is timed from the scroll to the end of the frame that
// draws them. The floor: the same rows without items, plain DOM, grown by 8
// at the same marker with the same observer. Medians of the last step.
import { mount, unmount, tick } from 'svelte';
import { compteConnecte, lecture, pont } from '../../front/src/essais/pontFactice';
import { appli } from '../../front/src/noyau/appli.svelte';
import { droits } from '../../front/src/noyau/droits.svelte';
import { navigation } from '../../front/src/noyau/navigation.svelte';
import { ajouterJours, dateDuJour, lundiDe } from '../../front/src/noyau/dates';
import EcranAgenda from '../../front/src/modules/agenda/EcranAgenda.svelte';
import { enAlternance, image, jusqua } from '../mesurePage';

const banc = document.getElementById('banc')!;
const NATURES = ['seance', 'tache', 'echeance', 'audience'];

// `n` occurrences over `semaines` weeks from four weeks before this one, a
// few a day at spread hours.
function occurrences(n: number, semaines: number) {
  const depart = ajouterJours(lundiDe(dateDuJour()), -28);
  return Array.from({ length: n }, (_, i) => {
    const jour = ajouterJours(depart, Math.floor((i * semaines * 7) / n));
    const h = 8 + (i % 10);
    const nature = NATURES[i % NATURES.length];
    return {
      id: `o${i}`,
      nature,
      identifiant: `r${i}`,
      titre: `${nature === 'seance' ? 'Séance' : 'Tâche'} — Point ${i}`,
      debut: nature === 'tache' ? jour : `${jour}T${String(h).padStart(2, '0')}:00`,
      fin: nature === 'tache' ? undefined : `${jour}T${String(h + 1).padStart(2, '0')}:00`,
      toute_la_journee: nature === 'tache',
      accreditation: 'a1',
    };
  });
}

function brancher(liste: ReturnType<typeof occurrences>) {
  pont.reinitialiser();
  appli.compte = compteConnecte() as never;
  droits.portee = 'tous';
  droits.liste = [{ id: 'a1', nom: 'SdS', capacites: { manage_events: true, create_items: true } }] as never;
  droits.modules = [];
  pont.repondre('app_lire', ({ chemin }: { chemin: string }) => {
    if (!chemin.startsWith('agenda?')) return lecture({});
    const q = new URLSearchParams(chemin.slice(7));
    const du = q.get('du') ?? '';
    const au = q.get('au') ?? '9999';
    return lecture({ occurrences: liste.filter((o) => o.debut.slice(0, 10) >= du && o.debut.slice(0, 10) <= au) });
  });
  navigation.aller('agenda');
}



/** Scrolls `conteneur` to its end until it holds `semaines` rows; answers each step's time. */
async function grandir(conteneur: () => HTMLElement, lignes: () => number, semaines: number) {
  const pas: number[] = [];
  while (lignes() < semaines) {
    const avant = lignes();
    await image();
    const t0 = performance.now();
    const c = conteneur();
    c.scrollTop = c.scrollHeight;
    await jusqua(() => lignes() > avant);
    await tick();
    await image();
    pas.push(performance.now() - t0);
  }
  return pas;
}

async function ecran(semaines: number, liste: ReturnType<typeof occurrences>) {
  brancher(liste);
  const composant = mount(EcranAgenda, { target: banc });
  await jusqua(() => !!banc.querySelector('[role="tab"]'));
  const mois = [...banc.querySelectorAll<HTMLElement>('[role="tab"]')].find((b) => b.textContent?.trim() === 'Mois')!;
  mois.click();
  await jusqua(() => banc.querySelectorAll('.semaine-ligne').length > 0);
  await image();
  const pas = await grandir(
    () => banc.querySelector<HTMLElement>('.flux-mois')!,
    () => banc.querySelectorAll('.semaine-ligne').length,
    semaines,
  );
  const puces = banc.querySelectorAll('.flux-mois .cellule button').length;
  await unmount(composant);
  return { pas, puces };
}

async function plancher(semaines: number) {
  const flux = document.createElement('div');
  flux.className = 'plancher';
  const haut = document.createElement('div');
  const bas = document.createElement('div');
  let premier = ajouterJours(lundiDe(dateDuJour()), -28);
  const ajouter = (n: number) => {
    for (let k = 0; k < n; k++) {
      const ligne = document.createElement('div');
      ligne.className = 'semaine';
      for (let i = 0; i < 7; i++) {
        const jour = document.createElement('div');
        jour.className = 'jour';
        jour.textContent = String(Number(ajouterJours(premier, i).slice(8)));
        ligne.append(jour);
      }
      bas.before(ligne);
      premier = ajouterJours(premier, 7);
    }
  };
  flux.append(haut, bas);
  banc.append(flux);
  ajouter(16);
  const observateur = new IntersectionObserver((e) => e.some((x) => x.isIntersecting && x.target === bas) && ajouter(8), {
    root: flux,
    rootMargin: '400px',
  });
  observateur.observe(bas);
  await image();
  const pas = await grandir(() => flux, () => flux.querySelectorAll('.semaine').length, semaines);
  observateur.disconnect();
  flux.remove();
  return pas;
}

async function fluxMois(semaines: number, n: number, fois: number) {
  const liste = occurrences(n, semaines);
  let puces = 0;
  let etapes = 0;
  const r = await enAlternance(
    fois,
    async () => {
      const e = await ecran(semaines, liste);
      puces = e.puces;
      etapes = e.pas.length;
      return { pas: e.pas[e.pas.length - 1] };
    },
    async () => {
      const p = await plancher(semaines);
      return { pas: p[p.length - 1] };
    },
  );
  return { ...r.pas, puces, etapes };
}

(window as unknown as { __agenda: unknown }).__agenda = { flux: fluxMois };
