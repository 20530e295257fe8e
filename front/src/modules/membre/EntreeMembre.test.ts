// The member sign-in panel against the fake bridge: steps, texts, disabled
// states, the deep-link invitation, and one call per double click.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { erreurDorsale, erreurMembre, laisserFiler, pont } from '../../essais/pontFactice';
import { flushSync } from 'svelte';
import { erreursRecentes } from '../../noyau/erreurs';
import EntreeMembre from './EntreeMembre.svelte';

const LIEN = 'quorvane:/invitation?jeton=Jt0k3n-secret_abcdefghij';
// Fields of e-mail, phone and address kinds have no caret to place.
function taperDans(champ: HTMLInputElement, texte: string) {
  champ.value = texte;
  fireEvent.input(champ);
  flushSync();
}

const bouton = (nom: string) => screen.getByRole('button', { name: nom }) as HTMLButtonElement;

async function monter() {
  render(EntreeMembre);
  await laisserFiler();
}

async function versAdresse() {
  await monter();
  expect(screen.getByText("Membre d'un syndicat ? Lisez votre convention, les nouvelles et votez depuis l'app.")).toBeTruthy();
  await fireEvent.click(bouton('Je suis membre'));
  return screen.getByLabelText('Votre courriel') as HTMLInputElement;
}

async function versCode(adresse = 'camille@exemple.ca') {
  const champ = await versAdresse();
  taperDans(champ, adresse);
  await fireEvent.click(bouton('Recevoir un code'));
  return (await screen.findByLabelText('Code à 6 chiffres')) as HTMLInputElement;
}

beforeEach(() => {
  pont.reinitialiser();
  pont.repondre('membre_code', null);
  pont.repondre('membre_connexion', null);
  pont.repondre('membre_invitation', null);
});
afterEach(() => cleanup());

describe('les étapes', () => {
  it('fermé_puis_adresse_puis_code_avec_les_textes', async () => {
    const champ = await versAdresse();
    expect(screen.getByRole('heading', { name: 'Entrer comme membre' })).toBeTruthy();
    expect(screen.getByText("Un code à 6 chiffres vous sera envoyé à l'adresse inscrite au registre de votre syndicat.")).toBeTruthy();
    taperDans(champ, '  camille@exemple.ca ');
    await fireEvent.click(bouton('Recevoir un code'));
    await screen.findByLabelText('Code à 6 chiffres');
    expect(pont.appelsDe('membre_code')[0].args).toEqual({ courriel: 'camille@exemple.ca' });
    const p = screen.getByText(/Si cette adresse est au registre de votre syndicat/);
    expect(p.textContent).toBe(
      "Si cette adresse est au registre de votre syndicat, un code à 6 chiffres vient d'y partir : camille@exemple.ca. Il expire dans 15 minutes.",
    );
    expect(p.querySelector('strong')?.textContent).toBe('camille@exemple.ca');
  });

  it('le_telephone_vide_le_champ_et_change_le_texte', async () => {
    const champ = await versAdresse();
    taperDans(champ, 'x');
    await fireEvent.click(bouton('Utiliser mon numéro de téléphone'));
    const tel = screen.getByLabelText('Votre numéro de téléphone') as HTMLInputElement;
    expect(tel.value).toBe('');
    expect(tel.placeholder).toBe('514 555-0123');
    taperDans(tel, '514 555-0123');
    await fireEvent.click(bouton('Recevoir un code'));
    await screen.findByText(/Si ce numéro est au registre de votre syndicat/);
    expect(pont.appelsDe('membre_code')[0].args).toEqual({ telephone: '514 555-0123' });
  });

  it.each(['', '   '])('une_adresse_vide_n_envoie_rien %j', async (texte) => {
    const champ = await versAdresse();
    taperDans(champ, texte);
    expect(bouton('Recevoir un code').disabled).toBe(true);
    await fireEvent.keyDown(champ, { key: 'Enter' });
    await laisserFiler();
    expect(pont.appelsDe('membre_code')).toHaveLength(0);
  });

  it.each([
    ['12345', false, null],
    ['1234567', false, null],
    ['12a456', false, null],
    [' 123456 ', true, '123456'],
  ])('le_code %j', async (code, valide, envoye) => {
    const champ = await versCode();
    taperDans(champ, code);
    expect(bouton('Entrer').disabled).toBe(!valide);
    await fireEvent.keyDown(champ, { key: 'Enter' });
    await laisserFiler();
    expect(pont.appelsDe('membre_connexion').map((a) => a.args)).toEqual(
      envoye ? [{ courriel: 'camille@exemple.ca', code: envoye }] : [],
    );
    if (envoye) await waitFor(() => expect(pont.noms()).toContain('compte'));
  });

  it('un_renvoi_dit_nouveau_code_et_changer_d_adresse_l_efface', async () => {
    const champ = await versCode();
    taperDans(champ, '111');
    await fireEvent.click(bouton('Renvoyer un code'));
    expect(await screen.findByText('Nouveau code demandé.')).toBeTruthy();
    expect(pont.appelsDe('membre_code')).toHaveLength(2);
    await fireEvent.click(bouton("Changer d'adresse"));
    expect(screen.queryByText('Nouveau code demandé.')).toBeNull();
    expect((screen.getByLabelText('Votre courriel') as HTMLInputElement).value).toBe('camille@exemple.ca');
  });
});

describe('les échecs', () => {
  it('texto_indisponible_revient_au_courriel_en_gardant_le_texte', async () => {
    const champ = await versAdresse();
    await fireEvent.click(bouton('Utiliser mon numéro de téléphone'));
    taperDans(screen.getByLabelText('Votre numéro de téléphone') as HTMLInputElement, '514 555-0123');
    pont.echouer('membre_code', erreurDorsale('membre_texto_indisponible'));
    await fireEvent.click(bouton('Recevoir un code'));
    expect((await screen.findByRole('alert')).textContent).toBe('Les textos ne sont pas offerts par votre syndicat.');
    expect((screen.getByLabelText('Votre courriel') as HTMLInputElement).value).toBe('514 555-0123');
    expect(champ).toBeTruthy();
  });

  it('hors_ligne_reste_a_l_adresse', async () => {
    const champ = await versAdresse();
    taperDans(champ, 'camille@exemple.ca');
    pont.echouer('membre_code', erreurMembre('hors_ligne', 'QuorvaneWeb ne répond pas.'));
    await fireEvent.click(bouton('Recevoir un code'));
    expect((await screen.findByRole('alert')).textContent).toBe('QuorvaneWeb ne répond pas. Vérifiez votre connexion à Internet.');
    expect(screen.getByLabelText('Votre courriel')).toBeTruthy();
  });

  it('un_code_refuse_garde_l_etape_et_la_saisie', async () => {
    const champ = await versCode();
    pont.echouer('membre_connexion', erreurDorsale('membre_code_invalide'));
    taperDans(champ, '000000');
    await fireEvent.click(bouton('Entrer'));
    expect((await screen.findByRole('alert')).textContent).toBe('Code invalide.');
    expect((screen.getByLabelText('Code à 6 chiffres') as HTMLInputElement).value).toBe('000000');
    expect(pont.noms()).not.toContain('compte');
  });
});

describe('un double clic', () => {
  it.each([
    ['Recevoir un code', 'membre_code'],
    ['Entrer', 'membre_connexion'],
  ])('%s part une fois', async (nom, commande) => {
    if (commande === 'membre_code') {
      taperDans(await versAdresse(), 'camille@exemple.ca');
    } else {
      taperDans(await versCode(), '123456');
    }
    const liberer = pont.suspendre(commande, null);
    const b = bouton(nom);
    b.click();
    b.click();
    await laisserFiler();
    expect(screen.getAllByRole('button', { name: 'Un instant…' }).every((x) => (x as HTMLButtonElement).disabled)).toBe(true);
    liberer();
    await laisserFiler();
    expect(pont.appelsDe(commande)).toHaveLength(1);
  });
});

describe("l'invitation", () => {
  it('un_lien_recu_a_l_apparition_ouvre_l_invitation_et_ne_part_qu_au_clic', async () => {
    pont.repondre('membre_invitation_recue', LIEN);
    await monter();
    expect(await screen.findByText("Votre syndicat vous a invité dans l'app. Le lien ne sert qu'une fois.")).toBeTruthy();
    await laisserFiler();
    expect(pont.appelsDe('membre_invitation')).toHaveLength(0);
    const liberer = pont.suspendre('membre_invitation', null);
    const entrer = bouton("Entrer avec l'invitation");
    entrer.click();
    entrer.click();
    liberer();
    await waitFor(() => expect(pont.noms()).toContain('compte'));
    expect(pont.appelsDe('membre_invitation').map((a) => a.args)).toEqual([{ lien: LIEN }]);
  });

  it('un_lien_annonce_plus_tard_est_garde_jusqu_a_l_invitation', async () => {
    await monter();
    await fireEvent.click(bouton('Je suis membre'));
    await waitFor(() => expect(pont.ecoute('invitation-membre')).toBe(true));
    pont.repondre('membre_invitation_recue', LIEN);
    pont.emettre('invitation-membre', null);
    await laisserFiler();
    expect(screen.getByLabelText('Votre courriel')).toBeTruthy();
    await fireEvent.click(bouton("J'ai un lien d'invitation"));
    expect(bouton("Entrer avec l'invitation")).toBeTruthy();
    cleanup();
    expect(pont.ecoute('invitation-membre')).toBe(false);
  });

  it('le_jeton_n_atteint_ni_le_texte_d_erreur_ni_le_journal', async () => {
    pont.repondre('membre_invitation_recue', LIEN);
    pont.echouer('membre_invitation', `lien refusé : ${LIEN}`);
    await monter();
    await fireEvent.click(await screen.findByRole('button', { name: "Entrer avec l'invitation" }));
    const alerte = await screen.findByRole('alert');
    expect(alerte.textContent).toBe('Une erreur est survenue. Réessayez.');
    expect(document.body.innerHTML).not.toContain('Jt0k3n');
    expect(JSON.stringify(erreursRecentes())).not.toContain('Jt0k3n');
  });

  it('un_lien_tape_part_tel_quel_et_jamais_vide', async () => {
    await monter();
    await fireEvent.click(bouton('Je suis membre'));
    await fireEvent.click(bouton("J'ai un lien d'invitation"));
    const champ = screen.getByLabelText('Le lien reçu par courriel') as HTMLInputElement;
    expect(champ.placeholder).toBe('https://quorvane.ca/…');
    taperDans(champ, '   ');
    expect(bouton('Entrer').disabled).toBe(true);
    await fireEvent.keyDown(champ, { key: 'Enter' });
    pont.echouer('membre_invitation', erreurMembre('bulletin', 'Ce lien d\'invitation est incomplet. Copiez le lien entier reçu par courriel.'));
    taperDans(champ, 'https://quorvane.ca/i#j=court');
    await fireEvent.click(bouton('Entrer'));
    expect((await screen.findByRole('alert')).textContent).toBe("Ce lien d'invitation est incomplet. Copiez le lien entier reçu par courriel.");
    expect(pont.appelsDe('membre_invitation').map((a) => a.args)).toEqual([{ lien: 'https://quorvane.ca/i#j=court' }]);
    await fireEvent.click(bouton('Recevoir plutôt un code'));
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
