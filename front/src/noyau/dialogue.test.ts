import { afterEach, describe, expect, it, vi } from 'vitest';
import { dialogue } from './dialogue';

function bouton(texte: string, parent: HTMLElement): HTMLButtonElement {
  const b = document.createElement('button');
  b.textContent = texte;
  parent.append(b);
  return b;
}

function touche(key: string, shiftKey = false) {
  const e = new KeyboardEvent('keydown', { key, shiftKey, bubbles: true, cancelable: true });
  (document.activeElement ?? document.body).dispatchEvent(e);
  return e;
}

afterEach(() => document.body.replaceChildren());

describe('dialogue', () => {
  it('prend_le_focus_le_garde_au_tab_ferme_sur_echap_et_le_rend', () => {
    const ouvreur = bouton('Ouvrir', document.body);
    ouvreur.focus();
    const boite = document.createElement('div');
    const premier = bouton('Premier', boite);
    const cache = document.createElement('div');
    cache.hidden = true;
    bouton('Caché', cache);
    boite.append(cache);
    const dernier = bouton('Dernier', boite);
    document.body.append(boite);
    const fermer = vi.fn();
    const action = dialogue(boite, { fermer });

    expect(document.activeElement).toBe(premier);
    expect(touche('Tab', true).defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(dernier);
    expect(touche('Tab').defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(premier);
    // Between the first and the last, the browser's own Tab moves on.
    expect(touche('Tab').defaultPrevented).toBe(false);

    // Focus lost to the page behind: Tab brings it back inside.
    ouvreur.focus();
    touche('Tab');
    expect(document.activeElement).toBe(premier);

    touche('Escape');
    expect(fermer).toHaveBeenCalledOnce();
    boite.remove();
    action.destroy();
    expect(document.activeElement).toBe(ouvreur);
  });

  it('seul_le_dialogue_du_dessus_repond_et_autofocus_passe_en_premier', () => {
    const dessous = document.createElement('div');
    bouton('Dessous', dessous);
    document.body.append(dessous);
    const fermerDessous = vi.fn();
    const a = dialogue(dessous, { fermer: fermerDessous });

    const dessus = document.createElement('div');
    bouton('Annuler', dessus);
    const champ = document.createElement('input');
    champ.setAttribute('autofocus', '');
    dessus.append(champ);
    document.body.append(dessus);
    const fermerDessus = vi.fn();
    const b = dialogue(dessus, { fermer: fermerDessus });
    expect(document.activeElement).toBe(champ);

    touche('Escape');
    expect(fermerDessus).toHaveBeenCalledOnce();
    expect(fermerDessous).not.toHaveBeenCalled();
    b.destroy();
    dessus.remove();
    touche('Escape');
    expect(fermerDessous).toHaveBeenCalledOnce();
    a.destroy();
  });

  it('sans_controle_le_focus_reste_sur_la_boite', () => {
    const boite = document.createElement('div');
    boite.textContent = 'Rien à choisir';
    document.body.append(boite);
    const a = dialogue(boite);
    expect(document.activeElement).toBe(boite);
    expect(touche('Tab').defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(boite);
    // No closing given: Escape goes on to the page.
    expect(touche('Escape').defaultPrevented).toBe(false);
    a.destroy();
  });
});
