import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { compteConnecte, erreurDorsale, laisserFiler, lecture, messageTalk, pont } from '../../essais/pontFactice';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

const { default: VerserAuDossier } = await import('./VerserAuDossier.svelte');
const { estSansRoute, fusionnerMembres, filtrerGriefs, lireGriefsOuverts } = await import('./verser');
const { appli } = await import('../../noyau/appli.svelte');
const { droits } = await import('../../noyau/droits.svelte');

const GRIEFS = [
  { id: 7, numero: 'G-2026-007', objet: 'Heures supplémentaires', membre: { nom: 'Édith Côté' } },
  { id: 8, numero: null, objet: 'Congé refusé', membre: null },
];
const FICHIER = { type: 'file', id: '991', name: 'preuve.pdf', path: 'Talk/preuve.pdf' };
const introuvable = (code: string) => ({ code, genre: 'serveur', message: `Introuvable (${code}, 404)`, passagere: false });

function chemins(nom = 'app_ecrire') {
  return pont.appelsDe(nom).map((a) => a.args.chemin);
}

async function ouvrir(message = messageTalk(5, { token: 'salle1', actorDisplayName: 'Ana', message: 'Le contremaître a refusé.' })) {
  const fin = vi.fn();
  render(VerserAuDossier, { message, onfin: fin });
  await laisserFiler();
  return fin;
}

const bouton = (nom: string) => screen.getByRole('button', { name: nom }) as HTMLButtonElement;
const champ = () => screen.getByRole('searchbox', { name: 'Rechercher' }) as HTMLInputElement;

beforeEach(() => {
  vi.useFakeTimers();
  pont.reinitialiser();
  appli.compte = compteConnecte() as any;
  appli.message = null;
  droits.liste = [{ id: 'A' }, { id: 'B' }] as any;
  droits.chargee = true;
  pont.repondre('app_lire', ({ chemin }: { chemin: string }) =>
    chemin.startsWith('griefs') ? lecture({ griefs: GRIEFS }) : lecture({ membres: [] }),
  );
  pont.repondre('app_ecrire', {});
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('verser au dossier', () => {
  it.each([
    ['un 404 sans code', erreurDorsale('commande_page_html'), true],
    ['un 404 NOT_FOUND', introuvable('NOT_FOUND'), true],
    ['un 404 MODIFIE_AILLEURS', introuvable('MODIFIE_AILLEURS'), false],
    ['un refus 403', erreurDorsale('commande_refus'), false],
    ['hors ligne', erreurDorsale('commande_hors_ligne'), false],
  ])('%s prend la voie des pièces : %s', (_nom, erreur, attendu) => {
    expect(estSansRoute(erreur)).toBe(attendu);
  });

  it('cherche sans accents dans le numéro, l’objet et le membre', () => {
    expect(filtrerGriefs(GRIEFS, 'cote').map((g) => g.id)).toEqual([7]);
    expect(filtrerGriefs(GRIEFS, 'CONGE').map((g) => g.id)).toEqual([8]);
  });

  it('fusionne les membres de deux accréditations par id, échoue seulement si toutes échouent', () => {
    const a = { status: 'fulfilled', value: lecture({ membres: [{ id: 1, nom: 'Ana' }, { id: 2, nom: 'Bo' }] }) } as const;
    const b = { status: 'fulfilled', value: lecture({ membres: [{ id: 2, nom: 'Bo' }] }) } as const;
    const ko = { status: 'rejected', reason: erreurDorsale('commande_refus') } as const;
    expect(fusionnerMembres([a, b]).map((m) => m.id)).toEqual([1, 2]);
    expect(fusionnerMembres([ko, b]).map((m) => m.id)).toEqual([2]);
    expect(() => fusionnerMembres([ko, ko])).toThrow();
  });

  it('sans QuorvaneWeb, dit pourquoi et ferme', async () => {
    appli.compte = compteConnecte({ syndicat: false }) as any;
    const fin = await ouvrir();
    expect(appli.message).toBe('Connectez-vous à QuorvaneWeb pour verser au dossier.');
    expect(fin).toHaveBeenCalled();
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('verse le texte comme note citée, avec sa clé, puis ferme', async () => {
    const fin = await ouvrir();
    expect(screen.getByText('Le texte devient une note du dossier, avec son auteur·rice et sa date.')).toBeTruthy();
    expect(bouton('Verser').disabled).toBe(true);
    await fireEvent.click(screen.getByRole('option', { name: /G-2026-007/ }));
    await fireEvent.click(screen.getByRole('checkbox', { name: 'Exécutif seulement' }));
    await fireEvent.click(bouton('Verser'));
    await laisserFiler();
    const [ecrit] = pont.appelsDe('app_ecrire');
    expect(ecrit.args.chemin).toBe('notes');
    const corps = ecrit.args.corps as Record<string, unknown>;
    expect(corps.cible).toEqual({ type: 'grief', id: 7 });
    expect(corps.titre).toBe('Message de Ana');
    expect(String(corps.corps)).toMatch(/^Le contremaître a refusé\.\n\n— Ana, .+, depuis Messages$/);
    expect(corps.confidentielle).toBe(true);
    expect(corps.source).toEqual({ type: 'talk', jeton: 'salle1', message_id: 5 });
    expect(ecrit.args.cle).toMatch(/^[0-9a-f-]{36}$/);
    expect(appli.message).toBe('Versé au dossier : G-2026-007.');
    expect(fin).toHaveBeenCalled();
  });

  it('un fichier sans route directe passe par la copie locale et une pièce ; une reprise garde la clé et le téléversement', async () => {
    pont.repondre('talk_fichier', '/cache/preuve.pdf');
    pont.repondre('app_televerser', { id: 'tv-1' });
    let piecesVues = 0;
    pont.repondre('app_ecrire', ({ chemin }: { chemin: string }) => {
      if (chemin === 'messagerie/verser-fichier') throw erreurDorsale('commande_page_html');
      if (++piecesVues === 1) throw erreurDorsale('commande_hors_ligne');
      return {};
    });
    const fin = await ouvrir(messageTalk(6, { token: 's', message: '{file}', messageParameters: { file: FICHIER } }));
    expect(screen.getByText('Le fichier est déposé comme pièce du dossier choisi.')).toBeTruthy();
    await fireEvent.click(screen.getByRole('option', { name: /Congé refusé/ }));
    await fireEvent.click(bouton('Verser'));
    await laisserFiler();
    expect(appli.message).toBe('Hors ligne : ce geste sera possible au retour du réseau.');
    expect(fin).not.toHaveBeenCalled();
    expect(screen.getByRole('option', { name: /Congé refusé/ }).getAttribute('aria-selected')).toBe('true');
    await fireEvent.click(bouton('Verser'));
    await laisserFiler();
    expect(chemins()).toEqual(['messagerie/verser-fichier', 'pieces', 'messagerie/verser-fichier', 'pieces']);
    const [, p1, , p2] = pont.appelsDe('app_ecrire');
    expect(p2.args.corps).toEqual({ cible: { type: 'grief', id: 8 }, televersement: { id: 'tv-1' }, titre: 'preuve.pdf', confidentiel: false });
    expect(p2.args.cle).toBe(p1.args.cle);
    expect(pont.appelsDe('talk_fichier')).toHaveLength(1);
    expect(pont.appelsDe('app_televerser')).toHaveLength(1);
    expect(appli.message).toBe('Versé au dossier : Congé refusé.');
  });

  it('un 404 MODIFIE_AILLEURS ne prend pas la voie des pièces et garde les choix', async () => {
    pont.echouer('app_ecrire', introuvable('MODIFIE_AILLEURS'));
    const fin = await ouvrir();
    await fireEvent.click(screen.getByRole('option', { name: /G-2026-007/ }));
    await fireEvent.click(bouton('Verser'));
    await laisserFiler();
    expect(chemins()).toEqual(['notes']);
    expect(appli.message).toBe('Introuvable');
    expect(fin).not.toHaveBeenCalled();
    expect(bouton('Verser').disabled).toBe(false);
  });

  it('les membres : une lettre ne cherche rien, trois lettres vites une recherche 300 ms après, le changement d’onglet retire le choix', async () => {
    pont.repondre('app_lire', ({ chemin }: { chemin: string }) => {
      if (chemin.startsWith('griefs')) return lecture({ griefs: GRIEFS });
      return lecture({ membres: [{ id: 3, nom: 'Édith Côté' }] });
    });
    await ouvrir();
    await fireEvent.click(screen.getByRole('option', { name: /G-2026-007/ }));
    await fireEvent.click(screen.getByRole('tab', { name: 'Membre' }));
    expect(bouton('Verser').disabled).toBe(true);
    expect(champ().placeholder).toBe('Nom du membre (2 lettres ou plus)');
    const membres = () => pont.appelsDe('app_lire').filter((a) => String(a.args.chemin).startsWith('membres'));
    await fireEvent.input(champ(), { target: { value: 'É' } });
    await vi.advanceTimersByTimeAsync(400);
    expect(membres()).toHaveLength(0);
    for (const t of ['Éd', 'Édi', 'Édit & co']) {
      await fireEvent.input(champ(), { target: { value: t } });
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(membres()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(300);
    expect(membres().map((a) => [a.args.chemin, a.args.garder])).toEqual([
      ['membres?accreditation=A&q=%C3%89dit+%26+co', false],
      ['membres?accreditation=B&q=%C3%89dit+%26+co', false],
    ]);
    await laisserFiler();
    expect(screen.getAllByRole('option', { name: 'Édith Côté' })).toHaveLength(1);
  });
});

describe('lecture des griefs ouverts', () => {
  it.each([
    ['liste bien formée', { griefs: GRIEFS }, [GRIEFS[0], { ...GRIEFS[1], numero: '' }]],
    ['élément sans id ou qui n’est pas une fiche écarté', { griefs: [null, 7, { numero: 'G-1' }, { id: {}, numero: 'G-2' }] }, []],
    ['champ mal typé lu vide', { griefs: [{ id: 'g', numero: ['x'], objet: 12, membre: 'Ana' }] }, [{ id: 'g', numero: '', objet: '12', membre: null }]],
    ['pas de liste', { griefs: 'x' }, []],
  ])('%s', (_, donnees, attendu) => expect(lireGriefsOuverts(donnees)).toEqual(attendu));
});
