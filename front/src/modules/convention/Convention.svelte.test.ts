// The agreement reader and the member's agreement tab against the fake bridge.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { erreurDorsale, lecture, pont } from '../../essais/pontFactice';
import { appareil } from '../../noyau/appareil.svelte';
import { appli } from '../../noyau/appli.svelte';
import { droits } from '../../noyau/droits.svelte';
import ConventionMembre from '../membre/ConventionMembre.svelte';
import { espaceMembre } from '../membre/espaceMembre.svelte';
import Convention from './Convention.svelte';

const PAQUET = {
  etag: 'v1',
  titre: 'Convention des soins',
  date_signature: '2024-05-02',
  duree_mois: 48,
  convention_plus_recente: true,
  articles: [
    { id: 'x1', numero: '12', titre: 'Ancienneté', texte: '**12** Le **salarié** cumule.', clauses: [{ numero: '12.01', texte: '**12.01** Les bottes fournies.' }] },
    { id: 'x2', numero: '14', titre: 'Congés', texte: '', clauses: [] },
  ],
  explications: [{ article: '12.01', texte: 'Des bottes pour tous.', validee_le: '2025-01-01' }],
  echelles: [
    { classification: 'Infirmière', echelon: '1', taux_horaire: 30.5, en_vigueur_le: '2025-04-01' },
    { classification: 'Préposée', echelon: '2', taux_horaire: 22, en_vigueur_le: '2025-04-01', projete: true, cnp: '33102' },
    { classification: 'Infirmière', echelon: '1', taux_horaire: 31, en_vigueur_le: '2026-04-01' },
  ],
  lettres: { lettres: [{ titre: 'CIUSSS', employeur_nom: 'CIUSSS', date_signature: '2025-03-04T10:00:00Z', fichier: 'l 1.pdf' }, { titre: 'Horaires', employeur_nom: 'CIUSSS' }] },
  questions_repondues: [{ sujet: 'Bottes ?', reponse: 'Oui.', sources: ['Art. 12', { titre: 'Lettre 3' }] }],
};

function serveur(paquets: Record<string, unknown>, moi: unknown = { accreditations: [] }) {
  pont.repondre('app_lire', ({ chemin }: Record<string, unknown>) => {
    const c = String(chemin);
    if (c === 'moi') return lecture(moi);
    const u = decodeURIComponent(c.split('accreditation=')[1] ?? '');
    const p = paquets[u] as Record<string, unknown> | undefined;
    if (!p) throw erreurDorsale('commande_refus');
    return lecture(c.startsWith('convention/paquet') ? p : { etag: p.etag });
  });
}

function unions(...liste: Record<string, unknown>[]) {
  droits.vider();
  droits.liste = liste as any;
  droits.chargee = true;
}

beforeEach(() => {
  pont.reinitialiser();
  localStorage.clear();
  appli.message = null;
  espaceMembre.oublier();
  unions({ id: 'a1', nom: 'Soins', convention: true }, { id: 'a2', nom: 'Cols', nom_court: 'SC', convention: true });
});
afterEach(() => cleanup());

const bouton = (nom: string | RegExp) => screen.getByRole('button', { name: nom }) as HTMLButtonElement;
const onglet = (nom: RegExp) => screen.getByRole('tab', { name: nom });

describe('le lecteur de convention', () => {
  it('en_tete_table_lecture_et_gras_sans_numero_repete', async () => {
    serveur({ a1: PAQUET });
    render(Convention, { accreditation: 'a1' });
    expect(await screen.findByRole('heading', { name: 'Convention des soins' })).toBeTruthy();
    expect(screen.getByText('Signée le 2 mai 2024')).toBeTruthy();
    expect(screen.getByText('Durée : 48 mois')).toBeTruthy();
    expect(screen.getByText('Une convention plus récente est disponible')).toBeTruthy();
    expect(screen.getByText('2 articles')).toBeTruthy();
    expect(onglet(/^Articles/).textContent).toContain('2');
    expect(onglet(/Lettres/).textContent).toContain('2');
    expect(screen.getByText('Choisissez un article dans la table des matières.')).toBeTruthy();
    await fireEvent.click(bouton(/Ancienneté/));
    expect(screen.getByRole('heading', { name: 'Article 12 Ancienneté' })).toBeTruthy();
    expect(screen.getByText('salarié').tagName).toBe('STRONG');
    const clause = document.getElementById('clause-12.01')!;
    expect(clause.textContent).toContain('12.01 Les bottes fournies.');
    expect(within(clause).getByText('Des bottes pour tous.')).toBeTruthy();
    expect(screen.queryByText('Ajouter une explication')).toBeNull();
    expect(screen.queryByText("Modifier l'explication")).toBeNull();
  });

  it('la_recherche_attend_deux_caracteres_et_surligne', async () => {
    serveur({ a1: PAQUET });
    render(Convention, { accreditation: 'a1' });
    const champ = await screen.findByRole('searchbox', { name: 'Chercher dans la convention' });
    await fireEvent.input(champ, { target: { value: 'b' } });
    await new Promise((r) => setTimeout(r, 250));
    expect(screen.getByText('2 articles')).toBeTruthy();
    await fireEvent.input(champ, { target: { value: 'BOTTES' } });
    await waitFor(() => expect(document.querySelectorAll('mark').length).toBeGreaterThan(0));
    expect([...document.querySelectorAll('nav mark')].map((m) => m.textContent)).toEqual(['bottes']);
    expect(onglet(/^Articles/).textContent).toContain('1');
    expect(onglet(/Questions/).textContent).toContain('1');
    await fireEvent.click(screen.getByRole('button', { name: /^12\.01/ }));
    expect(screen.getByRole('heading', { name: 'Article 12 Ancienneté' })).toBeTruthy();
    await fireEvent.input(champ, { target: { value: 'zz' } });
    expect(await screen.findByText('Aucun résultat pour « zz ».')).toBeTruthy();
    await fireEvent.click(onglet(/Questions/));
    expect(screen.getByText('Aucune question répondue pour « zz ».')).toBeTruthy();
  });

  it('sur_un_telephone_la_lecture_remplace_la_table', async () => {
    serveur({ a1: PAQUET });
    appareil.etroit = true;
    try {
      render(Convention, { accreditation: 'a1' });
      await fireEvent.click(await screen.findByRole('button', { name: /Ancienneté/ }));
      expect(screen.queryByRole('navigation', { name: 'Table des matières' })).toBeNull();
      await fireEvent.click(bouton('‹ Table des matières'));
      expect(screen.getByRole('navigation', { name: 'Table des matières' })).toBeTruthy();
      expect(screen.queryByRole('heading', { name: 'Article 12 Ancienneté' })).toBeNull();
    } finally {
      appareil.etroit = false;
    }
  });

  it('echelles_lettres_et_questions', async () => {
    serveur({ a1: PAQUET });
    pont.repondre('ouvrir_lien', null);
    render(Convention, { accreditation: 'a1' });
    await fireEvent.click(await screen.findByRole('tab', { name: /Échelles/ }));
    expect(screen.getByRole('columnheader', { name: 'CNP' })).toBeTruthy();
    expect(screen.getAllByRole('row')).toHaveLength(3);
    expect(screen.getByText('Projeté')).toBeTruthy();
    expect(screen.getByText(/^30,50\s\$$/)).toBeTruthy();
    await fireEvent.click(onglet(/Lettres/));
    expect(screen.getByText("2 lettres pour la convention en vigueur")).toBeTruthy();
    expect(screen.queryByText('CIUSSS')).toBeNull();
    expect(screen.getByText('date inconnue')).toBeTruthy();
    await fireEvent.click(bouton('PDF'));
    expect(pont.appelsDe('ouvrir_lien')[0].args.url).toBe('https://quorvane.ca/tramevis/agreements/pdf/l%201.pdf');
    await fireEvent.click(onglet(/Questions/));
    expect(screen.getByText('Sources : Art. 12 · Lettre 3')).toBeTruthy();
  });

  it('hors_ligne_la_copie_et_son_heure_sans_copie_l_erreur_et_reessayer', async () => {
    pont.repondre('app_relire', { donnees: PAQUET, hors_ligne: false, quand_ms: Date.UTC(2026, 2, 4, 15) });
    pont.echouer('app_lire', erreurDorsale('commande_hors_ligne'));
    render(Convention, { accreditation: 'a1' });
    expect(await screen.findByText('Hors ligne · copie lue le mer. 4 mars 2026')).toBeTruthy();
    cleanup();
    pont.repondre('app_relire', null);
    render(Convention, { accreditation: 'a1' });
    expect(await screen.findByText('QuorvaneWeb ne répond pas : vous êtes hors ligne.')).toBeTruthy();
    serveur({ a1: PAQUET });
    await fireEvent.click(bouton('Réessayer'));
    expect(await screen.findByRole('heading', { name: 'Convention des soins' })).toBeTruthy();
  });

  it('le_syndicat_choisi_est_garde_et_un_changement_repart_de_zero', async () => {
    serveur({ a1: PAQUET, a2: { ...PAQUET, titre: 'Convention des cols', articles: [PAQUET.articles[1]] } });
    localStorage.setItem('quorvane.convention', 'a2');
    render(Convention, {});
    expect(await screen.findByRole('heading', { name: 'Convention des cols' })).toBeTruthy();
    await fireEvent.click(bouton(/Congés/));
    const liste = screen.getByLabelText('Syndicat') as HTMLSelectElement;
    for (const o of liste.options) o.selected = o.value === 'a1';
    await fireEvent.change(liste);
    expect(await screen.findByRole('heading', { name: 'Convention des soins' })).toBeTruthy();
    expect(localStorage.getItem('quorvane.convention')).toBe('a1');
    expect(screen.getByText('Choisissez un article dans la table des matières.')).toBeTruthy();
  });

  it('une_explication_s_ecrit_avec_la_capacite_et_hors_ligne_le_formulaire_reste', async () => {
    serveur({ a1: PAQUET }, { accreditations: [{ id: 'a1', capacites: ['validate_answers'] }] });
    pont.repondre('app_ecrire', { article: '12', validee_le: '2026-01-02' });
    render(Convention, { accreditation: 'a1' });
    await fireEvent.click(await screen.findByRole('button', { name: /Ancienneté/ }));
    await fireEvent.click(await screen.findByRole('button', { name: 'Ajouter une explication' }));
    const zone = screen.getByLabelText('En clair — 12') as HTMLTextAreaElement;
    expect(document.activeElement).toBe(zone);
    expect(bouton('Enregistrer').disabled).toBe(true);
    await fireEvent.input(zone, { target: { value: '  Le temps compte.  ' } });
    pont.echouer('app_ecrire', erreurDorsale('commande_hors_ligne'));
    await fireEvent.click(bouton('Enregistrer'));
    await waitFor(() => expect(appli.message).toBe("Hors ligne : l'explication n'est pas enregistrée."));
    expect(screen.getByLabelText('En clair — 12')).toBeTruthy();
    pont.repondre('app_ecrire', { article: '12', validee_le: '2026-01-02' });
    await fireEvent.click(bouton('Enregistrer'));
    expect(await screen.findByText('Le temps compte.')).toBeTruthy();
    expect(pont.appelsDe('app_ecrire')[1].args).toMatchObject({
      methode: 'POST',
      chemin: 'convention/explications?accreditation=a1',
      corps: { article: '12', texte: 'Le temps compte.' },
    });
    expect(screen.getAllByText("Modifier l'explication")).toHaveLength(2);
  });
});

describe("l'onglet convention du membre", () => {
  const fiche = (accreditation: unknown) => ({ id: 1, nom: 'Camille', accreditation });
  it.each([
    [null, 'Chargement…'],
    [{ membre: [] }, "Aucune fiche de membre n'est reliée à ce compte."],
    [{ membre: [fiche({ id: 'a2', nom: 'Syndicat des cols', convention: false })] }, 'Aucune convention n\'est liée à Syndicat des cols dans QuorvaneWeb.'],
  ])('%j', async (moi, texte) => {
    espaceMembre.moi = moi as any;
    render(ConventionMembre);
    expect(await screen.findByText(texte)).toBeTruthy();
  });

  it('le_choix_du_syndicat_reconstruit_le_lecteur', async () => {
    serveur({ a1: PAQUET, a2: { ...PAQUET, titre: 'Convention des cols' } });
    espaceMembre.moi = { membre: [fiche({ id: 'a1', nom: 'Soins', convention: true }), fiche({ id: 'a2', nom: 'Cols', convention: true })] } as any;
    espaceMembre.accreditation = 'a1';
    render(ConventionMembre);
    expect(await screen.findByRole('heading', { name: 'Convention des soins' })).toBeTruthy();
    const liste = screen.getByLabelText('Syndicat') as HTMLSelectElement;
    for (const o of liste.options) o.selected = o.value === 'a2';
    await fireEvent.change(liste);
    expect(await screen.findByRole('heading', { name: 'Convention des cols' })).toBeTruthy();
    expect(espaceMembre.accreditation).toBe('a2');
    expect(pont.appelsDe('app_lire').some((a) => a.args.chemin === 'moi')).toBe(false);
  });
});
