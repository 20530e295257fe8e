// Paths of the union server that several screens ask for: query values go
// through URLSearchParams and ids through encodeURIComponent, so nothing typed
// or answered changes what a path asks.

/** The members of a union whose name matches a search. */
export const cheminMembres = (accreditation: string, q: string) => `membres?${new URLSearchParams({ accreditation, q })}`;

/** The open grievances, of one union or, without it, of every union the user sees. */
export function cheminGriefsOuverts(accreditation?: string): string {
  const q = new URLSearchParams({ statut: 'ouverts' });
  if (accreditation !== undefined) q.set('accreditation', accreditation);
  return `griefs?${q}`;
}

/** The file of an attachment (of a grievance, a meeting, any record). */
export const cheminFichierPiece = (id: string) => `pieces/${encodeURIComponent(id)}/fichier`;

/** The new-grievance form of one union (read ahead at start, then by the form). */
export const cheminFormulaireGrief = (accreditation: string) => `griefs/formulaire?${new URLSearchParams({ accreditation })}`;

/** The classifications of the files of one cloud folder. */
export const cheminClassesDocuments = (chemin: string) => `documents/classes?chemin=${encodeURIComponent(chemin)}`;

/** The tasks of a period (`quand`) and a carrier (`qui`), of one union or, with 'tous', of every union. */
export function cheminTaches(quand: string, qui: string, portee: string): string {
  const q = new URLSearchParams({ quand, qui });
  if (portee !== 'tous') q.set('accreditation', portee);
  return `taches?${q}`;
}

/** The dated deadlines, of one union or, with 'tous', of every union. */
export const cheminEcheances = (portee: string) => `echeances${parametreAccreditation(portee, true)}`;

/** The expenses of one union waiting for the user's approval. */
export const cheminAApprouver = (accreditation: string) => `depenses/a-approuver?${new URLSearchParams({ accreditation })}`;

/** One task. */
export const cheminTache = (id: string) => `taches/${encodeURIComponent(id)}`;

/** The `accreditation` query piece of one union (`&…`, or `?…` when first); none for every union. */
export function parametreAccreditation(id: string, premier = false): string {
  if (id === 'tous') return '';
  return `${premier ? '?' : '&'}accreditation=${encodeURIComponent(id)}`;
}
