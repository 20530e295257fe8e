import { beforeEach, describe, expect, it, vi } from 'vitest';
import { compteConnecte, erreurDorsale, laisserFiler, lecture, pont } from '../../essais/pontFactice';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

const { agenda } = await import('./agenda.svelte');
const { appli } = await import('../../noyau/appli.svelte');
const { appareil } = await import('../../noyau/appareil.svelte');
const { droits } = await import('../../noyau/droits.svelte');
const { dateDuJour } = await import('../../noyau/dates');
const { blocDe, bornesBloc } = await import('../../noyau/lectures');

const AUJ = dateDuJour();
const BLOC = blocDe(AUJ);
const DU_BLOC = `agenda?du=${bornesBloc(BLOC).du}&`;
const occ = (id: string, nature: string, debut: string, champs: Record<string, unknown> = {}) => ({
  id,
  nature,
  identifiant: `r-${id.toLowerCase()}`,
  titre: id,
  debut,
  accreditation: 'a1',
  ...champs,
});
const CONSEIL = occ('Conseil', 'seance', `${AUJ}T14:00`, { fin: `${AUJ}T15:00` });

let occurrences: unknown[] = [];
const lus: Record<string, unknown> = {};
const blocsLus = () => pont.appelsDe('app_lire').filter((a) => String(a.args.chemin).startsWith(DU_BLOC)).length;
const ecritures = () => pont.appelsDe('app_ecrire').map((a) => a.args);
const tenue = (id: string) => [...agenda.jours.values()].flat().find((o) => o.id === id)!;

async function charger() {
  agenda.charger([BLOC]);
  await laisserFiler(60);
}

beforeEach(() => {
  pont.reinitialiser();
  appli.compte = compteConnecte({ portee_depenses: true }) as any;
  appareil.etroit = false;
  droits.portee = 'tous';
  droits.liste = [{ id: 'a1', nom: 'SdS', capacites: { manage_events: true, create_items: true }, livre: { deposer: true } }] as any;
  occurrences = [CONSEIL, occ('Congres', 'liberation', `${AUJ}T09:00`, { fin: `${AUJ}T12:00` })];
  for (const k of Object.keys(lus)) delete lus[k];
  pont.repondre('app_lire', ({ chemin }: { chemin: string }) =>
    lecture(chemin.startsWith('agenda?') ? { occurrences } : chemin in lus ? lus[chemin] : {}),
  );
  pont.repondre('app_ecrire', {});
  agenda.ouvrir();
});

describe('la mémoire de l’agenda', () => {
  it('un bloc n’est jamais lu deux fois à la fois, et sa réponse arrivée après un changement de clé est jetée', async () => {
    const attentes: ((v: unknown) => void)[] = [];
    pont.repondre('app_lire', ({ chemin }: { chemin: string }) =>
      chemin.startsWith(DU_BLOC) ? new Promise((r) => attentes.push(r)) : lecture({}),
    );
    agenda.charger([BLOC]);
    agenda.charger([BLOC]);
    await laisserFiler();
    expect(attentes).toHaveLength(1);
    agenda.tachesSyndicat = true;
    agenda.charger([BLOC]);
    await laisserFiler();
    expect(attentes).toHaveLength(2);
    const tenues = () => [...agenda.jours.values()].flat().map((o) => o.id);
    attentes[0](lecture({ occurrences: [occ('Ancienne', 'tache', AUJ)] }));
    await laisserFiler(60);
    expect(tenues()).toEqual([]);
    agenda.charger([BLOC]);
    await laisserFiler();
    expect(attentes).toHaveLength(2);
    attentes[1](lecture({ occurrences: [occ('Nouvelle', 'tache', AUJ)] }));
    await laisserFiler(60);
    expect(tenues()).toEqual(['Nouvelle']);
  });

  it('une séance se déplace avec la révision lue et sans clé d’envoi ; une libération reprise par un rapport ne s’écrit pas', async () => {
    lus['seances/r-conseil'] = { seance: { id: 'r-conseil', revision: '7' } };
    lus['liberations/r-congres'] = { liberation: { id: 'r-congres', modifiable: false } };
    await charger();
    await agenda.deplacer(tenue('Conseil'), `${AUJ}T16:00`, `${AUJ}T17:30`);
    expect(pont.appelsDe('app_lire').find((a) => a.args.chemin === 'seances/r-conseil')!.args.garder).toBe(false);
    expect(ecritures()).toEqual([
      { methode: 'POST', chemin: 'seances/r-conseil', corps: { geste: 'modifier', debut: `${AUJ}T16:00`, fin: `${AUJ}T17:30` }, revision: '7', cle: null },
    ]);
    await agenda.deplacer(tenue('Congres'), `${AUJ}T10:00`, `${AUJ}T13:00`);
    expect(agenda.avis?.texte).toBe('Un rapport de dépenses a repris cette libération : elle ne se déplace plus.');
    expect(ecritures()).toHaveLength(1);
  });

  it('un déplacement fait pendant que son bloc se lit reste : la réponse de cette lecture, d’avant le déplacement, ne le défait pas', async () => {
    let repondre = () => {};
    const retenue = new Promise<void>((r) => (repondre = r));
    const deplace = occ('Conseil', 'seance', `${AUJ}T16:00`, { fin: `${AUJ}T17:00` });
    let lectures = 0;
    lus['seances/r-conseil'] = { seance: { id: 'r-conseil', revision: '7' } };
    pont.repondre('app_relire', ({ chemin }: { chemin: string }) => (chemin.startsWith(DU_BLOC) ? lecture({ occurrences: [CONSEIL] }) : null));
    pont.repondre('app_lire', async ({ chemin }: { chemin: string }) => {
      if (!chemin.startsWith('agenda?')) return lecture(lus[chemin] ?? {});
      if (!chemin.startsWith(DU_BLOC)) return lecture({ occurrences: [] });
      // The block's first read is held back; the one after the move answers at once.
      if (++lectures === 1) {
        await retenue;
        return lecture({ occurrences: [CONSEIL] });
      }
      return lecture({ occurrences: [deplace] });
    });
    await charger();
    await agenda.deplacer(tenue('Conseil'), `${AUJ}T16:00`, `${AUJ}T17:00`);
    expect(tenue('Conseil').debut).toBe(`${AUJ}T16:00`);
    repondre();
    await laisserFiler(60);
    expect(tenue('Conseil').debut).toBe(`${AUJ}T16:00`);
  });

  it.each([
    ['hors ligne', erreurDorsale('commande_hors_ligne'), 'QuorvaneWeb ne répond pas : vous êtes hors ligne.'],
    ['modifié ailleurs', erreurDorsale('commande_conflit'), 'Le grief a changé'],
    ['refusé', { genre: 'serveur', code: 'REFUS', message: 'Refusé. (REFUS, 400)' }, 'Refusé.'],
  ])('un déplacement %s : l’agenda est relu, le texte est l’avis, le panneau reste', async (_, erreur, texte) => {
    await charger();
    agenda.panneau = { sorte: 'heure', o: tenue('Conseil') };
    pont.echouer('app_ecrire', erreur);
    const avant = blocsLus();
    await agenda.deplacer(tenue('Conseil'), `${AUJ}T16:00`, null);
    expect(agenda.avis).toEqual({ texte, annuler: null });
    expect(agenda.panneau?.sorte).toBe('heure');
    expect(blocsLus()).toBeGreaterThan(avant);
  });

  it('un passage de fond sur ses genres et les envois partis relisent les blocs ; les autres genres non', async () => {
    await charger();
    const arreter = agenda.ecouterRelectures();
    await laisserFiler();
    const relus = async (emettre: () => void) => {
      const avant = blocsLus();
      emettre();
      await laisserFiler(60);
      return blocsLus() - avant;
    };
    expect(await relus(() => pont.emettre('synchro-app', { types: ['documents'] }))).toBe(0);
    expect(await relus(() => pont.emettre('synchro-app', { types: ['taches'] }))).toBe(1);
    expect(await relus(() => pont.emettre('envois', null))).toBe(1);
    arreter();
    await laisserFiler();
    expect(await relus(() => pont.emettre('envois', null))).toBe(0);
  });

  it('les comptes d’une année quittée en route ne s’affichent pas', async () => {
    const annee = agenda.annee;
    const attentes = new Map<string, (v: unknown) => void>();
    pont.repondre('app_lire', ({ chemin }: { chemin: string }) => new Promise((r) => attentes.set(chemin.slice(10, 14), r)));
    agenda.lireComptes();
    agenda.changerAnnee(annee + 1);
    await laisserFiler();
    attentes.get(String(annee))!(lecture({ occurrences: [occ('Vieille', 'tache', `${annee}-03-02`)] }));
    await laisserFiler(60);
    expect(agenda.comptes).toBeNull();
    attentes.get(String(annee + 1))!(lecture({ occurrences: [occ('Neuve', 'tache', `${annee + 1}-02-02`)] }));
    await laisserFiler(60);
    expect(agenda.comptes?.[1]).toBe(1);
  });
});
