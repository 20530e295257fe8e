// The computer is west of Greenwich: a vote's date alone keeps its day. The
// module is loaded once the zone is set, as its formats take the zone then.
process.env.TZ = 'America/Montreal';

import { expect, it } from 'vitest';

it.each([
  ['2026-12-20', '20 déc. 2026'],
  ['2026-01-01', '1 janv. 2026'],
  ['2026-12-20T22:00:00Z', /^20 déc\. 2026,\s17\sh\s00$/],
])('une_date_seule_garde_son_jour %s', async (texte, attendu) => {
  const { dateVote } = await import('./vote');
  expect(dateVote(texte)).toMatch(attendu);
});
