import { describe, expect, it } from 'vitest';
import { PiedDeListe } from './conversation';

// A list's scroll box, 600 px shown of 3,000; its position held within its range as a browser does.
function liste() {
  let haut = 0;
  const l = {
    scrollHeight: 3000,
    clientHeight: 600,
    get scrollTop() {
      return haut;
    },
    set scrollTop(v: number) {
      haut = Math.max(0, Math.min(v, this.scrollHeight - this.clientHeight));
    },
  };
  return { l, el: l as unknown as HTMLElement };
}

type Pas = (l: ReturnType<typeof liste>['l']) => void;
const defiler = (de: number): Pas => (l) => (l.scrollTop += de);
// The window narrows: the rows grow taller and the browser's scroll anchoring
// moves the list mid-way, before the list is put back at its foot.
const rangeesPlusHautes: Pas = (l) => {
  l.scrollHeight += 1100;
  l.scrollTop += 600;
};
const barreDessous: Pas = (l) => (l.clientHeight -= 56);

describe('le pied de la liste des messages', () => {
  it.each([
    ['l’utilisateur remonte', [defiler(-300)], false],
    ['les rangées grandissent, la liste suit le pied', [rangeesPlusHautes], true],
    ['une barre apparaît dessous', [barreDessous], true],
    ['remontée puis rangées plus hautes : elle reste où l’utilisateur l’a mise', [defiler(-300), rangeesPlusHautes], false],
    ['remontée puis redescendue près du pied', [defiler(-300), defiler(250)], true],
  ] as const)('%s', (_nom, pas, auBas) => {
    const { l, el } = liste();
    const pied = new PiedDeListe();
    pied.descendre(el);
    for (const p of pas) {
      p(l);
      pied.defiler(el);
      pied.garder(el);
    }
    expect(pied.auBas).toBe(auBas);
    if (auBas) expect(l.scrollTop).toBe(l.scrollHeight - l.clientHeight);
  });
});
