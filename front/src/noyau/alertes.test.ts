import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { laisserFiler, pont } from '../essais/pontFactice';

vi.mock('../lib/pont', async () => (await import('../essais/pontFactice')).modulePont);

const { VeilleAlertes, raccourcir } = await import('./alertes.svelte');
const { cibleDepensesDuLien } = await import('./cibles');
const { navigation } = await import('./navigation.svelte');

// --- the window's state and its sound output ------------------------------------------

let visibilite: 'visible' | 'hidden' = 'hidden';
let focus = false;
Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => visibilite });
vi.spyOn(document, 'hasFocus').mockImplementation(() => focus);

const sons: { tons: number[]; fermes: number; ouverts: number } = { tons: [], fermes: 0, ouverts: 0 };
class FauxContexteAudio {
  currentTime = 0;
  destination = {};
  constructor() {
    sons.ouverts++;
  }
  createOscillator() {
    return { frequency: { value: 0 }, connect: (g: unknown) => g, start() {}, stop() {}, set onended(_f: unknown) {} };
  }
  createGain() {
    return { gain: { setValueAtTime() {}, exponentialRampToValueAtTime() {} }, connect: (d: unknown) => d };
  }
  async close() {
    sons.fermes++;
  }
}
// The tones played, read from the oscillators made.
const createOscillator = FauxContexteAudio.prototype.createOscillator;
FauxContexteAudio.prototype.createOscillator = function () {
  const o = createOscillator.call(this);
  const f = o.frequency;
  let v = 0;
  Object.defineProperty(f, 'value', { get: () => v, set: (x: number) => { v = x; sons.tons.push(x); } });
  return o;
};
(globalThis as any).AudioContext = FauxContexteAudio;

const chat = (id: number, champs: Record<string, unknown> = {}) => ({
  notification_id: id,
  app: 'spreed',
  object_type: 'chat',
  object_id: 'salle1/99',
  subject: 'Ben a écrit',
  message: `bonjour ${id}`,
  link: '',
  subjectRichParameters: { call: { id: 'salle1', name: 'Bureau', 'call-type': 'group' }, user: { name: 'Ben' } },
  ...champs,
});
const appelEntrant = (id: number, token = 'tete', type = 'one2one') => ({
  notification_id: id,
  app: 'spreed',
  object_type: 'call',
  object_id: token,
  subject: 'Appel',
  message: '',
  subjectRichParameters: { call: { id: token, name: 'Ben', 'call-type': type }, user: { name: 'Ben' } },
});

function alertes(liste: unknown[] | null, etag = 'e1') {
  pont.repondre('rulva_alertes', liste === null ? { etag } : { etag, liste });
}

const notifications = () =>
  pont.appelsDe('plugin:notification|notify').map((a) => {
    const o = a.args.options as any;
    return [o.title, o.body, o.extra.cible];
  });

let veille: InstanceType<typeof VeilleAlertes>;
let arret: () => void;

beforeEach(() => {
  vi.useFakeTimers();
  pont.reinitialiser();
  localStorage.clear();
  visibilite = 'hidden';
  focus = false;
  sons.tons = [];
  sons.fermes = 0;
  sons.ouverts = 0;
  veille = new VeilleAlertes();
});

afterEach(() => {
  arret?.();
  vi.clearAllTimers();
  vi.useRealTimers();
});

async function demarrer(uid = 'camille') {
  arret = veille.demarrer(uid);
  await laisserFiler(40);
}

async function poll() {
  await veille.lire();
  await laisserFiler(40);
}

describe('veille des alertes du nuage', () => {
  it('le_premier_sondage_n_annonce_rien_puis_chaque_message_ou_un_compte', async () => {
    alertes([chat(50), chat(57)]);
    await demarrer();
    expect(localStorage.getItem('quorvane.alertes.vu:camille')).toBe('57');
    expect(notifications()).toEqual([]);
    alertes([chat(57), chat(59), chat(58)]);
    await poll();
    expect(notifications()).toEqual([
      ['Ben · Bureau', 'bonjour 58', 'ouvrir:salle1'],
      ['Ben · Bureau', 'bonjour 59', 'ouvrir:salle1'],
    ]);
    expect(pont.appelsDe('rulva_alertes').map((a) => a.args.etag)).toEqual([null, 'e1']);
    alertes([60, 61, 62, 63, 64].map((n) => chat(n, { subject: 'Ben vous a mentionné' })));
    await poll();
    expect(notifications().slice(2)).toEqual([['Quorvane', '5 nouveaux messages', 'messages']]);
    expect(localStorage.getItem('quorvane.alertes.vu:camille')).toBe('64');
    // Nothing new: nothing shown.
    await poll();
    expect(notifications()).toHaveLength(3);
  });

  it('une_mention_en_tete_a_tete_et_une_alerte_du_livre_de_depenses', async () => {
    localStorage.setItem('quorvane.alertes.vu:camille', 'pas un nombre');
    const uuid = '0b1e6f4e-4a4e-4c55-9b3c-5a0e8d1f2a3b';
    alertes([
      chat(1, {
        subject: 'Ben vous a mentionné',
        message: '',
        subjectRichParameters: { call: { id: 't', name: 'Ben', 'call-type': 'one2one' }, user: { name: 'Ben' } },
      }),
      { notification_id: 2, app: 'rulva', object_type: 'livre_liberation_rappel', object_id: uuid, subject: '', message: 'Libération demain' },
      { notification_id: 3, app: 'rulva', object_type: 'livre_depense_approuvee', object_id: 'x', subject: 'Approuvée', message: 'ok', link: `/app/depenses/pieces/${uuid}` },
      { notification_id: 4, app: 'rulva', object_type: 'autre_chose', object_id: uuid, subject: 'x' },
    ]);
    await demarrer();
    expect(notifications()).toEqual([
      ['Quorvane', 'Libération demain', `depenses:liberation:${uuid}`],
      ['Approuvée', 'ok', `depenses:${uuid}`],
      ['Ben vous mentionne · Ben', 'Nouveau message', 'ouvrir:salle1'],
    ]);
  });

  it('au_premier_plan_le_dernier_message_va_au_bandeau_coupe_a_90_caracteres', async () => {
    alertes([]);
    await demarrer();
    visibilite = 'visible';
    focus = true;
    const long = `${'mot '.repeat(30)}  fin`;
    alertes([chat(1), chat(2, { message: long })]);
    await poll();
    expect(notifications()).toEqual([]);
    expect(veille.arrivee).toMatchObject({ token: 'salle1', de: 'Ben', salle: 'Bureau', groupe: true });
    expect(veille.arrivee!.texte).toBe(`${'mot '.repeat(22)}m…`);
    expect(Array.from(veille.arrivee!.texte)).toHaveLength(90);
    vi.advanceTimersByTime(5999);
    expect(veille.arrivee).not.toBeNull();
    vi.advanceTimersByTime(1);
    expect(veille.arrivee).toBeNull();
    veille.annoncer({ token: 'salle1', de: 'Ben', salle: 'Bureau', groupe: true, texte: 'x' });
    veille.fermerArrivee(true);
    expect([navigation.vue, navigation.cible, veille.arrivee]).toEqual(['messages', 'ouvrir:salle1', null]);
  });

  it('un_appel_entrant_sonne_et_s_arrete_quand_l_alerte_disparait_ou_apres_45_s', async () => {
    alertes([]);
    await demarrer();
    alertes([appelEntrant(5)]);
    await poll();
    expect(veille.entrant).toEqual({ id: 5, token: 'tete', titre: 'Ben', de: 'Ben', groupe: false });
    expect(notifications()).toEqual([['Appel entrant', 'Ben vous appelle', 'appel:tete']]);
    expect(pont.appelsDe('plugin:window|request_user_attention').map((a) => a.args.value)).toEqual([1]);
    expect(sons.tons).toEqual([880, 660]);
    vi.advanceTimersByTime(2000);
    expect(sons.tons).toEqual([880, 660, 880, 660]);
    // Answered elsewhere: gone from the next list.
    alertes([chat(4)]);
    await poll();
    expect([veille.entrant, sons.fermes]).toEqual([null, 1]);
    // Another call, left ringing: 45 s at most.
    alertes([appelEntrant(6, 'groupe1', 'group')]);
    await poll();
    expect(notifications()[1]).toEqual(['Appel entrant', 'Appel dans « Ben »', 'appel:groupe1']);
    vi.advanceTimersByTime(44_999);
    expect(veille.entrant).not.toBeNull();
    vi.advanceTimersByTime(1);
    expect([veille.entrant, sons.fermes, sons.ouverts]).toEqual([null, 2, 2]);
  });

  it('repondre_ouvre_l_appel_par_le_programme', async () => {
    pont.repondre('talk_appel', null);
    alertes([]);
    await demarrer();
    alertes([appelEntrant(5)]);
    await poll();
    veille.ouvrir('appel:tete');
    await laisserFiler();
    expect(pont.appelsDe('talk_appel').map((a) => a.args)).toEqual([{ token: 'tete' }]);
    expect(veille.entrant).toBeNull();
  });

  it('cadence_10_s_visible_30_s_cachee_un_seul_minuteur_et_reponse_d_un_ancien_compte_ignoree', async () => {
    alertes([]);
    await demarrer();
    const sondages = () => pont.appelsDe('rulva_alertes').length;
    expect(vi.getTimerCount()).toBe(1);
    vi.advanceTimersByTime(29_999);
    expect(sondages()).toBe(1);
    vi.advanceTimersByTime(1);
    await laisserFiler(40);
    expect(sondages()).toBe(2);
    visibilite = 'visible';
    window.dispatchEvent(new Event('focus'));
    await laisserFiler(40);
    expect([sondages(), vi.getTimerCount()]).toEqual([3, 1]);
    vi.advanceTimersByTime(10_000);
    await laisserFiler(40);
    expect(sondages()).toBe(4);
    // An answer that comes after the identity changed is dropped.
    const liberer = pont.suspendre('rulva_alertes', { etag: 'x', liste: [chat(99)] });
    const enCours = veille.lire();
    arret();
    arret = veille.demarrer('autre');
    liberer();
    await enCours;
    await laisserFiler(40);
    expect(localStorage.getItem('quorvane.alertes.vu:camille')).toBe('0');
    expect(vi.getTimerCount()).toBe(1);
  });

  it.each([
    ['tache:0B1E6F4E-4A4E-4C55-9B3C-5A0E8D1F2A3B', 'taches', '0b1e6f4e-4a4e-4c55-9b3c-5a0e8d1f2a3b'],
    ['liberation:0b1e6f4e-4a4e-4c55-9b3c-5a0e8d1f2a3b', 'depenses', 'liberation:0b1e6f4e-4a4e-4c55-9b3c-5a0e8d1f2a3b'],
    ['seance:0b1e6f4e-4a4e-4c55-9b3c-5a0e8d1f2a3b', 'evenements', '0b1e6f4e-4a4e-4c55-9b3c-5a0e8d1f2a3b'],
    ['depenses:', 'depenses', null],
    ['depenses:abc', 'depenses', 'abc'],
    ['appel:r1', 'messages', 'ouvrir:r1'],
    ['ouvrir:r2', 'messages', 'ouvrir:r2'],
    ['messages', 'messages', null],
  ])('ouvrir(%s)', (cible, vue, attendue) => {
    navigation.aller('aujourdhui');
    veille.ouvrir(cible);
    expect([navigation.vue, navigation.cible]).toEqual([vue, attendue]);
  });

  it('textes_et_liens', () => {
    expect(raccourcir('  a \n\t b  ')).toBe('a b');
    expect(raccourcir('é'.repeat(90))).toBe('é'.repeat(90));
    expect(raccourcir('😀'.repeat(91))).toBe(`${'😀'.repeat(89)}…`);
    const uuid = '0b1e6f4e-4a4e-4c55-9b3c-5a0e8d1f2a3b';
    expect(cibleDepensesDuLien(`https://x.ca/livre?liberation=${uuid}`)).toBe(`liberation:${uuid}`);
    expect(cibleDepensesDuLien(`/app/griefs/pieces/${uuid}`)).toBeNull();
    expect(cibleDepensesDuLien(`/app/griefs/pieces/${uuid}`, 'livre_x')).toBe(uuid);
    expect(cibleDepensesDuLien(`/depenses/pieces/${uuid}`, 'tache_confiee')).toBeNull();
  });
});
