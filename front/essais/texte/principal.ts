// A page that holds only the message-text parser and, as its floor,
// markdown-it's parse of the same texts: `window.__texte` times both.
import MarkdownIt from 'markdown-it';
import { blocsDuMessage } from '../../src/modules/messages/texteRiche';
import { enAlternance } from '../../../bench/mesurePage';

const md = new MarkdownIt();
const parametres = {
  ana: { type: 'user', id: 'ana', name: 'Ana' },
  doc: { type: 'file', id: '7', name: 'plan.pdf', link: 'https://nuage.exemple.ca/f/7' },
};

/**
 * Median times (ms) per text of `n` reads of the whole list by each, taken in
 * turns, the first switched every read, after one read to warm up; and the
 * median of the reads' ratios.
 */
async function mesurer(textes: string[], n: number) {
  const lire = (f: (t: string) => void) => async () => {
    const t0 = performance.now();
    for (const t of textes) f(t);
    return { temps: (performance.now() - t0) / textes.length };
  };
  const r = await enAlternance(
    n,
    lire((t) => {
      if (blocsDuMessage({ id: 1, message: t, messageParameters: parametres }, 'ana').length === 0) throw new Error('aucun bloc');
    }),
    lire((t) => md.parse(t, {})),
  );
  return { texte: r.temps.travail, plancher: r.temps.plancher, rapport: r.temps.rapport };
}

(window as any).__texte = { mesurer };
