// The French labels of the codes the union server sends, one table per kind;
// an unknown code is shown as it came.

export const GENRES_TACHE: [string, string][] = [
  ['suivi', 'Suivi'],
  ['verification', 'Vérification'],
  ['temoin', 'Témoin'],
];

export function libelleDe(table: [string, string][], code: unknown): string {
  if (code == null) return '';
  const texte = String(code);
  return table.find(([c]) => c === texte)?.[1] ?? texte;
}

export const TYPES_MESURE: [string, string][] = [
  ['avis_verbal', 'Avis verbal'],
  ['avis_ecrit', 'Avis écrit'],
  ['suspension', 'Suspension'],
  ['congediement', 'Congédiement'],
  ['autre', 'Autre'],
];

export const STATUTS_MESURE: [string, string][] = [
  ['non_contestee', 'Non contestée'],
  ['contestee', 'Contestée par grief'],
  ['caduque', 'Caduque'],
];
