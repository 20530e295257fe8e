// The staff views: identifiers, names, short labels, and the lists built on
// them.

export type Vue =
  | 'aujourdhui'
  | 'messages'
  | 'agenda'
  | 'taches'
  | 'griefs'
  | 'mesures'
  | 'depenses'
  | 'evenements'
  | 'documents'
  | 'foliens'
  | 'enregistrements'
  | 'convention'
  | 'reglages';

export interface DefinitionVue {
  id: Vue;
  nom: string;
  court?: string;
  module?: string;
}

export const VUES: DefinitionVue[] = [
  { id: 'aujourdhui', nom: 'À venir' },
  { id: 'messages', nom: 'Messages' },
  { id: 'agenda', nom: 'Agenda' },
  { id: 'taches', nom: 'Tâches' },
  { id: 'griefs', nom: 'Griefs' },
  { id: 'mesures', nom: 'Mesures', court: 'Mesures' },
  { id: 'depenses', nom: 'Dépenses', module: 'depenses' },
  { id: 'evenements', nom: 'Événements' },
  { id: 'documents', nom: 'Documents' },
  { id: 'foliens', nom: 'Foliens' },
  { id: 'enregistrements', nom: 'Enregistrements', court: 'Enregistrer' },
  { id: 'convention', nom: 'Convention' },
];

export const VUES_PRINCIPALES: Vue[] = ['aujourdhui', 'messages', 'agenda', 'griefs'];

/** The main button a view lights, if any: a session's page stands under the agenda. */
export function principaleDe(vue: Vue): Vue | undefined {
  const v = vue === 'evenements' ? 'agenda' : vue;
  return VUES_PRINCIPALES.includes(v) ? v : undefined;
}

export const VUES_AVEC_PORTEE: Vue[] = [
  'aujourdhui',
  'agenda',
  'taches',
  'griefs',
  'mesures',
  'depenses',
  'evenements',
  'enregistrements',
  'convention',
];

export const VUES_GARDEES: Vue[] = [
  'aujourdhui',
  'agenda',
  'enregistrements',
  'evenements',
  'griefs',
  'mesures',
  'depenses',
  'taches',
  'convention',
];

export type EntreePlus = Vue | 'numeriser' | 'retroaction';

export const GROUPES_PLUS: { nom: string; entrees: EntreePlus[] }[] = [
  { nom: 'Défense', entrees: ['taches', 'mesures'] },
  { nom: 'Vie quorvane', entrees: ['depenses', 'enregistrements'] },
  { nom: 'Documents', entrees: ['documents', 'foliens', 'convention', 'numeriser'] },
  { nom: 'Moi', entrees: ['reglages', 'retroaction'] },
];

export function definition(id: string): DefinitionVue | undefined {
  return VUES.find((v) => v.id === id);
}

export function titreDe(vue: string): string {
  if (vue === 'reglages') return 'Réglages';
  if (vue === 'evenements') return 'Séance';
  return definition(vue)?.nom ?? '';
}

/** A view is offered when it needs no module or the rights store has it. */
export function disponible(vue: string, modules: readonly string[]): boolean {
  const d = definition(vue);
  if (!d) return vue === 'reglages';
  return !d.module || modules.includes(d.module);
}
