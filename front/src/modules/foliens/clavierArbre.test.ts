// The tree keyboard on a small tree: a folded group, two sections, a field.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { clavierArbre } from './clavierArbre';

function monter() {
  document.body.innerHTML = `
    <div role="tree">
      <div role="treeitem" aria-expanded="true" aria-selected="false" id="g"><button data-ouvrir id="bg">Comités</button><button class="plus">+</button></div>
      <div role="treeitem" aria-selected="false" id="a"><button data-ouvrir id="ba">Santé</button></div>
      <div role="treeitem" aria-selected="true" id="b"><button data-ouvrir id="bb">Notes</button><input id="champ" /></div>
    </div>`;
  const arbre = document.querySelector<HTMLElement>('[role="tree"]')!;
  const clics: string[] = [];
  for (const b of document.querySelectorAll('button')) b.addEventListener('click', () => clics.push(b.id));
  return { action: clavierArbre(arbre), clics, $: (id: string) => document.getElementById(id)! };
}

const presser = (el: HTMLElement, key: string) =>
  el.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));

afterEach(() => (document.body.innerHTML = ''));

describe('clavier des arbres', () => {
  it('un_seul_arret_de_tabulation_sur_la_ligne_choisie_et_ses_propres_boutons', () => {
    const { $ } = monter();
    expect(['g', 'a', 'b'].map((id) => $(id).tabIndex)).toEqual([-1, -1, 0]);
    expect(['bg', 'ba', 'bb'].map((id) => $(id).tabIndex)).toEqual([-1, -1, -1]);
    expect(document.querySelector<HTMLElement>('.plus')!.tabIndex).toBe(-1);
  });

  it('haut_bas_debut_fin_deplacent_le_focus_et_l_arret', () => {
    const { $ } = monter();
    $('b').focus();
    presser($('b'), 'ArrowUp');
    expect(document.activeElement).toBe($('a'));
    expect([$('a').tabIndex, $('b').tabIndex]).toEqual([0, -1]);
    presser($('a'), 'Home');
    expect(document.activeElement).toBe($('g'));
    // The current row's own buttons are reached by Tab.
    expect(document.querySelector<HTMLElement>('.plus')!.tabIndex).toBe(0);
    presser($('g'), 'End');
    expect(document.activeElement).toBe($('b'));
    presser($('b'), 'ArrowDown');
    expect(document.activeElement).toBe($('b'));
  });

  it('entree_ouvre_la_ligne_gauche_replie_un_groupe_et_un_champ_garde_ses_touches', () => {
    const { $, clics } = monter();
    presser($('a'), 'Enter');
    presser($('g'), 'ArrowLeft');
    // From the opening button itself (where a click leaves the focus).
    presser($('bb'), 'ArrowUp');
    expect(document.activeElement).toBe($('a'));
    const champ = $('champ') as HTMLInputElement;
    const ev = new KeyboardEvent('keydown', { key: 'ArrowUp', bubbles: true, cancelable: true });
    champ.dispatchEvent(ev);
    expect(ev.defaultPrevented).toBe(false);
    expect(clics).toEqual(['ba', 'bg']);
  });

  it('une_ligne_ajoutee_ou_retiree_garde_un_arret', async () => {
    const { $ } = monter();
    $('b').remove();
    await vi.waitFor(() => expect($('g').tabIndex).toBe(0));
  });
});
