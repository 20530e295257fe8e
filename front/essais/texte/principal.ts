// A page that holds only the message-text parser and, as its floor,
// markdown-it's parse of the same texts: `window.__texte` times both.
import MarkdownIt from 'markdown-it';
import { blocsDuMessage } from '../../src/modules/messages/texteRiche';

const md = new MarkdownIt();
const parametres = {
  ana: { type: 'user', id: 'ana', name: 'Ana' },
  doc: { type: 'file', id: '7', name: 'plan.pdf', link: 'https://nuage.exemple.ca/f/7' },
};

/** Median times (ms) per text of `n` reads of the whole list, after one read to warm up. */
function mesurer(textes: string[], n: number): { texte: number; plancher: number } {
  const temps: number[] = [];
  const plancher: number[] = [];
  for (let i = 0; i <= n; i++) {
    const t0 = performance.now();
    for (const t of textes)
      if (blocsDuMessage({ id: 1, message: t, messageParameters: parametres }, 'ana').length === 0)
        throw new Error('aucun bloc');
    const t1 = performance.now();
    for (const t of textes) md.parse(t, {});
    const t2 = performance.now();
    if (i > 0) {
      temps.push((t1 - t0) / textes.length);
      plancher.push((t2 - t1) / textes.length);
    }
  }
  const mediane = (v: number[]) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
  return { texte: mediane(temps), plancher: mediane(plancher) };
}

(window as any).__texte = { mesurer };
