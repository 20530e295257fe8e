// The shared items of a room: each item's object, the sections in the order
// of the known kinds then any other kind, and the sizes as the panel writes them.

import type { Message, ParametreRiche } from '../../noyau/api';

/** The item's object: its file, else its object, else its first parameter not a person. */
export function objetPartage(m: Partial<Message>): ParametreRiche | null {
  const p = m.messageParameters;
  if (!p || typeof p !== 'object' || Array.isArray(p)) return null;
  // A parameter of the chat's rich text: any object, read through its own optional fields.
  const estParametre = (v: unknown): v is ParametreRiche => typeof v === 'object' && v !== null;
  if (estParametre(p.file)) return p.file;
  if (estParametre(p.object)) return p.object;
  for (const v of Object.values(p)) if (estParametre(v) && v.type !== 'user' && v.type !== 'guest') return v;
  return null;
}

export interface SectionPartages {
  sorte: string;
  titre: string;
  elements: Array<{ message: Message; objet: ParametreRiche }>;
}

export function sectionsPartages(
  parSorte: Record<string, unknown>,
  connues: ReadonlyArray<{ sorte: string; titre: string }>,
): SectionPartages[] {
  const section = (sorte: string, titre: string): SectionPartages | null => {
    const liste = parSorte[sorte];
    if (!Array.isArray(liste)) return null;
    const elements: SectionPartages['elements'] = [];
    for (const m of liste) {
      if (typeof m !== 'object' || m === null || typeof (m as Message).id !== 'number') continue;
      const objet = objetPartage(m as Message);
      if (objet) elements.push({ message: m as Message, objet });
    }
    return elements.length > 0 ? { sorte, titre, elements } : null;
  };
  const sections: SectionPartages[] = [];
  const vues = new Set<string>();
  for (const { sorte, titre } of connues) {
    vues.add(sorte);
    const s = section(sorte, titre);
    if (s) sections.push(s);
  }
  for (const sorte of Object.keys(parSorte)) {
    if (vues.has(sorte)) continue;
    const s = section(sorte, sorte);
    if (s) sections.push(s);
  }
  return sections;
}

/** "12 ko" (1024-byte units, at least 1) under 1 048 576 bytes, else "1,5 Mo"; nothing without a size. */
export function taillePartage(taille: unknown): string {
  const n = typeof taille === 'number' ? taille : typeof taille === 'string' && taille.trim() !== '' ? Number(taille) : NaN;
  if (!Number.isFinite(n) || n < 0) return '';
  if (n < 1_048_576) return `${Math.max(1, Math.round(n / 1024))} ko`;
  return `${(n / 1_048_576).toFixed(1).replace('.', ',')} Mo`;
}
