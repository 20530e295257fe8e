import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import type { Message, Salle } from '../../noyau/api';
import {
  citationMessage,
  estDiscussion,
  estIntrouvable,
  estVisible,
  filtrerSalles,
  fusionnerRecus,
  grouperCanaux,
  heureMessage,
  lireCanaux,
  initialesDe,
  libelleJour,
  libelleQuand,
  nomFichier,
  peutEcrire,
  resumeAppel,
  resumesAppels,
  texteMessage,
  type Canal,
} from './regles';
import { texteRejet } from '../../noyau/erreurs';
import { lirePoste, lirePostes } from './conseillers';

const message = (champs: Partial<Message> = {}): Message => ({
  id: 1,
  actorType: 'users',
  actorId: 'ana',
  actorDisplayName: 'Ana',
  timestamp: 0,
  message: '',
  messageParameters: {},
  systemMessage: '',
  messageType: 'comment',
  ...champs,
});

const salle = (token: string, champs: Partial<Salle> = {}): Salle => ({ token, type: 2, displayName: token, ...champs });

describe('règles d\'affichage des messages', () => {
  // The back end gives 0 for a room whose answer had no permissions.
  it.each([
    [{}, null, true],
    [{ permissions: 0 }, null, true],
    [{ permissions: 254 }, null, true],
    [{ permissions: 126 }, null, false],
    [{ readOnly: 1, permissions: 254 }, null, false],
    [{ permissions: 0 }, { puis_ecrire: false }, false],
  ])('peutEcrire(%j, %j) = %s', (champs, canal, attendu) => {
    expect(peutEcrire(salle('s', champs as Partial<Salle>), canal)).toBe(attendu);
  });

  it.each([
    ['a1b2c3d-rapport.pdf', 'rapport.pdf'],
    ['abcdefg-rapport.pdf', 'abcdefg-rapport.pdf'],
    ['1234567-rapport.pdf', '1234567-rapport.pdf'],
    ['a1b2c3d4e5-rapport.pdf', 'a1b2c3d4e5-rapport.pdf'],
    ['rapport.pdf', 'rapport.pdf'],
  ])('nomFichier(%s) = %s', (nom, attendu) => expect(nomFichier(nom)).toBe(attendu));

  const parametres = {
    actor: { type: 'user', id: 'ben', name: 'Ben' },
    file: { type: 'file', id: '9', name: 'x9y8z7w-plan.pdf' },
    'call-1': { type: 'call', id: 'r', name: 'Bureau' },
  };
  it.each([
    ['un message nomme la personne avec @', message({ message: '{actor} : {file}', messageParameters: parametres }), '@Ben : plan.pdf'],
    [
      'un message système la nomme sans @',
      message({ message: '{actor} a rejoint {call-1}', messageParameters: parametres, systemMessage: 'user_added' }),
      'Ben a rejoint Bureau',
    ],
    ['un paramètre absent reste tel quel', message({ message: 'voir {absent} et {constructor}' }), 'voir {absent} et {constructor}'],
  ])('texteMessage : %s', (_nom, m, attendu) => expect(texteMessage(m)).toBe(attendu));

  it('les_lignes_d_appel_ne_montrent_que_la_fin_avec_sa_duree', () => {
    const appel = (id: number, systemMessage: string, texte = '') => message({ id, systemMessage, message: texte });
    const lignes = resumesAppels([
      appel(1, 'call_started'),
      appel(2, 'call_ended', 'Appel terminé (3:05)'),
      appel(3, 'call_started'),
      appel(4, 'call_started'),
      appel(5, 'call_ended_everyone', 'Fin 1:02:09'),
      appel(6, 'call_ended', '2:00'),
      appel(7, 'call_ended', '0:45 '),
      appel(8, 'call_missed'),
      appel(9, 'call_tried'),
      appel(10, 'call_joined'),
      appel(11, 'call_ended', 'Appel terminé'),
      appel(12, 'call_started'),
      message({ id: 13, message: 'bonjour' }),
    ]);
    expect(Object.fromEntries(lignes)).toEqual({
      1: null,
      2: { texte: 'Appel · 3 min 05', manque: false },
      3: null,
      4: null,
      5: { texte: 'Appel · 1 h 02', manque: false },
      6: { texte: 'Appel · 2 min', manque: false },
      7: { texte: 'Appel · 45 s', manque: false },
      8: { texte: 'Appel manqué', manque: true },
      9: { texte: 'Appel sans réponse', manque: true },
      10: null,
      11: { texte: 'Appel', manque: false },
      12: { texte: 'Appel en cours', manque: false },
    });
    expect(resumeAppel(appel(1, 'call_started'), true)).toBe('Appel en cours');
    expect(resumeAppel(appel(1, 'call_joined'), false)).toBe('Appel');
    expect(resumeAppel(appel(1, 'call_ended', '3:05'), false)).toBe('Appel · 3 min 05');
    expect(resumeAppel(message({ message: 'x' }), true)).toBeNull();
  });

  it.each([
    ['un groupe', salle('a'), true],
    ['une salle gérée par le syndicat', salle('gere'), false],
    ['une salle liée à un objet, même non lue', salle('b', { objectType: 'file', unreadMessages: 3 }), false],
    ['les notes à soi', salle('c', { type: 6, unreadMessages: 1 }), false],
    ['le journal des changements', salle('d', { type: 4 }), false],
    ['un tête-à-tête', salle('e', { type: 1 }), true],
  ])('estDiscussion : %s', (_nom, s, attendu) => expect(estDiscussion(s, new Set(['gere']))).toBe(attendu));

  it.each([
    ['message_edited', false],
    ['reaction', false],
    ['reaction_revoked', false],
    ['poll_voted', false],
    ['message_pinned', true],
    ['', true],
  ])('estVisible(%s) = %s', (systemMessage, attendu) => expect(estVisible(message({ systemMessage }))).toBe(attendu));

  it('le_pont_ne_montre_pas_ses_messages_systeme', () => {
    expect(estVisible(message({ systemMessage: 'user_added', actorId: 'brimsal-bridge' }))).toBe(false);
    expect(estVisible(message({ actorId: 'brimsal-bridge' }))).toBe(true);
  });

  it('fusionnerRecus_superpose_le_parent_et_trie_par_id', () => {
    const liste = [message({ id: 1, message: 'a' }), message({ id: 3, message: 'c', reactions: {} })];
    const recus = [
      message({ id: 5, systemMessage: 'reaction', parent: { id: 3, message: 'c', reactions: { '👍': 1 } } }),
      message({ id: 2, message: 'b' }),
      message({ id: 6, systemMessage: 'reaction', parent: { id: 4, message: 'd' } }),
      message({ id: 7, systemMessage: 'message_deleted', parent: { id: 1 } }),
      { pas: 'un message' },
    ];
    const fusion = fusionnerRecus(liste, recus);
    expect(fusion.map((m) => m.id)).toEqual([1, 2, 3, 4, 5, 6, 7]);
    expect(fusion[2].reactions).toEqual({ '👍': 1 });
    expect(fusion[2].actorDisplayName).toBe('Ana');
    // A parent absent from the list is added as a message.
    expect(fusion[3].message).toBe('d');
    // A parent without a message text changes nothing.
    expect(fusion[0].message).toBe('a');
    expect(liste[1].reactions).toEqual({});
  });

  it('filtrerSalles_garde_l_ordre_de_la_reponse_entre_egales', () => {
    const salles = [
      salle('a', { lastActivity: 10 }),
      salle('b', { lastActivity: 20, type: 1, displayName: 'Éloïse' }),
      salle('c', { lastActivity: 10 }),
      salle('d', { lastActivity: 5, isFavorite: true, unreadMessages: 2 }),
      salle('e', { lastActivity: 10, lastMessage: message({ message: 'Réunion du CA' }) }),
    ];
    expect(filtrerSalles(salles, 'tout', '').map((s) => s.token)).toEqual(['d', 'b', 'a', 'c', 'e']);
    expect(filtrerSalles(salles, 'non_lus', '').map((s) => s.token)).toEqual(['d']);
    expect(filtrerSalles(salles, 'personnes', '').map((s) => s.token)).toEqual(['b']);
    expect(filtrerSalles(salles, 'groupes', ' ').map((s) => s.token)).toEqual(['d', 'a', 'c', 'e']);
    expect(filtrerSalles(salles, 'tout', ' eloise ').map((s) => s.token)).toEqual(['b']);
    expect(filtrerSalles(salles, 'tout', 'reunion').map((s) => s.token)).toEqual(['e']);
  });

  it.each([
    [{ genre: 'autre', message: 'Réponse HTTP 404' }, true],
    [{ genre: 'autre', message: 'introuvable (404)' }, true],
    [{ message: 'erreur 4040' }, false],
    [{ message: 'x404' }, false],
    [{ code: 'NOT_FOUND', message: 'x' }, true],
    [{ code: 'INTROUVABLE' }, true],
    ['404', false],
  ])('estIntrouvable(%j) = %s', (erreur, attendu) => expect(estIntrouvable(erreur)).toBe(attendu));

  it('texteErreurTalk_montre_le_message_du_service_tel_quel', () => {
    expect(texteRejet({ genre: 'hors_ligne', message: 'La messagerie ne répond pas : vous êtes hors ligne.' }, 'talk')).toBe(
      'La messagerie ne répond pas : vous êtes hors ligne.',
    );
    expect(texteRejet('', 'talk')).toBe('Une erreur est survenue. Réessayez.');
  });

  it('initialesDe', () => {
    expect(initialesDe('Marie-Ève Tremblay')).toBe('MÈ');
    expect(initialesDe('  ana  — 2  ')).toBe('A');
  });

  it('grouperCanaux_par_syndicat_dans_l_ordre_des_droits', () => {
    const canal = (id: string, accreditation: string | undefined, nom: string, champs: Partial<Canal> = {}): Canal => ({
      id,
      nom,
      accreditation,
      ...champs,
    });
    const groupes = grouperCanaux(
      [
        canal('1', 'B', 'Zèbre'),
        canal('2', 'A', 'élan', { couleur: '#111' }),
        canal('3', undefined, 'Libre'),
        canal('4', 'B', 'Archivé', { archive: true, couleur: '#222' }),
        canal('5', 'B', 'Abeille', { couleur: '' }),
        canal('6', 'C', 'Autre'),
      ],
      ['A', 'B'],
    );
    expect(groupes.map((g) => [g.accreditation, g.couleur, g.canaux.map((c) => c.id)])).toEqual([
      ['A', '#111', ['2']],
      ['B', '#222', ['5', '1', '4']],
      ['', null, ['3']],
      ['C', null, ['6']],
    ]);
  });
});

describe('jours et heures dans le fuseau de l\'ordinateur', () => {
  let avant: string | undefined;
  beforeAll(() => {
    avant = process.env.TZ;
    process.env.TZ = 'Asia/Tokyo';
  });
  afterAll(() => {
    if (avant === undefined) delete process.env.TZ;
    else process.env.TZ = avant;
  });

  it('libelleJour_compte_les_jours_a_tokyo', () => {
    // 11 March 2026, 11:00 in Tokyo (02:00 UTC).
    const maintenant = new Date(Date.UTC(2026, 2, 11, 2, 0));
    const s = (iso: string) => Date.parse(iso) / 1000;
    // 01:00 in Tokyo on the same day, still the 10th in UTC.
    expect(libelleJour(s('2026-03-10T16:00:00Z'), maintenant)).toBe("Aujourd'hui");
    expect(libelleJour(s('2026-03-10T14:00:00Z'), maintenant)).toBe('Hier');
    expect(libelleJour(s('2026-03-08T03:00:00Z'), maintenant)).toBe('dimanche 8 mars');
    expect(libelleJour(s('2025-12-31T03:00:00Z'), maintenant)).toBe('mercredi 31 décembre 2025');
    expect(libelleQuand(s('2026-03-10T16:05:00Z'), maintenant)).toBe('01:05');
    expect(libelleQuand(s('2026-03-10T14:00:00Z'), maintenant)).toBe('Hier');
    expect(libelleQuand(0, maintenant)).toBe('');
  });

  it('un_horodatage_qu_aucune_date_ne_tient_n_a_pas_de_libelle', () => {
    for (const s of [9223372036854775807, -9223372036854775807, 1e300]) {
      expect(libelleJour(s)).toBe('');
      expect(heureMessage(s)).toBe('');
      expect(libelleQuand(s)).toBe('');
      expect(citationMessage(message({ message: 'Bonjour', timestamp: s }))).toBe('Bonjour\n\n— Ana, depuis Messages');
    }
  });

  it('libelleJour_d_une_longue_salle_construit_un_format_par_jour', () => {
    const Original = Intl.DateTimeFormat;
    let construits = 0;
    const espion = vi.spyOn(Intl, 'DateTimeFormat').mockImplementation(((...a: ConstructorParameters<typeof Original>) => {
      construits++;
      return new Original(...a);
    }) as any);
    try {
      const maintenant = new Date(Date.UTC(2026, 2, 11, 2, 0));
      // 2,000 messages a minute apart on 2 March 2026, then on the 3rd.
      const debut = Date.UTC(2026, 2, 1, 16, 0) / 1000;
      const libelles = new Set<string>();
      for (let i = 0; i < 2000; i++) libelles.add(libelleJour(debut + i * 60, maintenant));
      expect([...libelles]).toEqual(['lundi 2 mars', 'mardi 3 mars']);
      expect(construits).toBeLessThanOrEqual(2);
    } finally {
      espion.mockRestore();
    }
  });
});

describe('lecture des canaux et des postes de conseiller', () => {
  it('lireCanaux_ecarte_ce_qui_n_est_pas_une_fiche_et_lit_un_champ_mal_type_comme_absent', () => {
    const lus = lireCanaux([
      null,
      'sst',
      { id: 'sst', nom: 'SST', membre: 'oui', demandes_en_attente: '2', accreditation: 4, instance: { type: 3 }, propre: 1 },
      { id: 'rh', nom: 'RH', membre: true, accreditation: null, membres: [null, { id: 'ana', nom: 'Ana', moderateur: 1 }] },
    ]);
    expect(lus).toStrictEqual([
      { id: 'sst', nom: 'SST', instance: {}, propre: 1 },
      { id: 'rh', nom: 'RH', membre: true, accreditation: null, membres: [{ id: 'ana', nom: 'Ana' }] },
    ]);
    expect(lireCanaux({ canaux: [] })).toEqual([]);
  });

  it.each([
    ['fiche complète', { id: 'k', titre: 'Conseiller', acces: { tous: true, canaux: ['c1', 2, null] } }, { id: 'k', titre: 'Conseiller', acces: { tous: true, canaux: ['c1', '2'] } }],
    ['titre mal typé laissé de côté', { id: 'k', titre: 5, accreditation: {} }, { id: 'k' }],
    ['pas une fiche', ['k'], null],
  ])('lirePoste : %s', (_, v, attendu) => expect(lirePoste(v)).toStrictEqual(attendu));

  it('lirePostes_ecarte_ce_qui_n_est_pas_une_fiche', () => {
    expect(lirePostes([null, 'k', { id: 'k', titre: 'T' }])).toEqual([{ id: 'k', titre: 'T' }]);
  });
});
