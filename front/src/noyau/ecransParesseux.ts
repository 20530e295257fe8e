// The screens' code, each a chunk of its own fetched the first time its screen
// opens (the editors, the agenda, the records, the chat, the call, the filing
// dialog, the feedback form, the member sign-in; the calls, chat and alerts
// the shell mounts after its first frame), so that the first screen after
// sign-in does not wait for the others' code.
export const ECRANS = {
  membre: () => import('../modules/membre/CoquilleMembre.svelte'),
  foliens: () => import('../modules/foliens/EcranFoliens.svelte'),
  messages: () => import('../modules/messages/EcranMessages.svelte'),
  documents: () => import('../modules/documents/EcranDocuments.svelte'),
  reglages: () => import('../modules/reglages/EcranReglages.svelte'),
  agenda: () => import('../modules/agenda/EcranAgenda.svelte'),
  taches: () => import('../modules/taches/EcranTaches.svelte'),
  seances: () => import('../modules/seances/EcranSeances.svelte'),
  mesures: () => import('../modules/mesures/EcranMesures.svelte'),
  griefs: () => import('../modules/griefs/TableauGriefs.svelte'),
  convention: () => import('../modules/convention/Convention.svelte'),
  depenses: () => import('../modules/depenses/EcranDepenses.svelte'),
  enregistrements: () => import('../modules/enregistrements/EcranEnregistrements.svelte'),
  enregistreur: () => import('../modules/enregistrements/PanneauEnregistrement.svelte'),
  appel: () => import('../modules/appels/EcranAppel.svelte'),
  verser: () => import('../modules/numerisation/DialogueVerser.svelte'),
  veille: () => import('./apresPremierEcran').then((m) => ({ default: m.Veille })),
  bandeauAppel: () => import('./apresPremierEcran').then((m) => ({ default: m.BandeauAppelEntrant })),
  bandeauArrivee: () => import('./apresPremierEcran').then((m) => ({ default: m.BandeauArrivee })),
  retroaction: () => import('../modules/retroaction/FormulaireRetroaction.svelte'),
  connexionMembre: () => import('../modules/membre/ConnexionMembre.svelte'),
};
