import { beforeEach, describe, expect, it, vi } from 'vitest';
import { render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { pont } from '../../essais/pontFactice';
import type { Message } from '../../noyau/api';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

const { blocsDuMessage, lienValide, mentionneMoi, texteAplati } = await import('./texteRiche');
const { default: TexteRiche } = await import('./TexteRiche.svelte');
const { appli } = await import('../../noyau/appli.svelte');

const parametres = {
  ana: { type: 'user', id: 'ana', name: 'Ana' },
  ben: { type: 'user', id: 'ben', name: 'Ben' },
  tous: { type: 'call', id: 'r', name: 'Bureau' },
  doc: { type: 'file', id: '7', name: 'plan.pdf', link: 'https://nuage.exemple.ca/f/7' },
  sans: { id: 'x', name: 'sans type' },
};

const m = (message: string, champs: Partial<Message> = {}): Partial<Message> => ({
  id: 1,
  message,
  messageParameters: parametres,
  ...champs,
});

/** The blocks in a short written form, to compare tables of cases. */
function ecrire(message: Partial<Message>): string {
  const enLigne = (pieces: any[]): string =>
    pieces
      .map((p) => {
        switch (p.type) {
          case 'texte':
            return p.v;
          case 'saut':
            return '⏎';
          case 'code':
            return `code(${p.v})`;
          case 'lien':
            return `lien(${p.url}|${enLigne(p.enfants)})`;
          case 'mention':
            return `@(${p.nom}${p.moi ? ',moi' : ''})`;
          case 'objet':
            return `objet(${p.parametre.name})`;
          default:
            return `${p.type}(${enLigne(p.enfants)})`;
        }
      })
      .join('');
  return blocsDuMessage(message, 'ana')
    .map((b: any) => {
      switch (b.type) {
        case 'code':
          return `[code]${b.v}`;
        case 'liste':
          return `[${b.ordonnee ? `ol ${b.debut}` : 'ul'}]${b.items.map(enLigne).join(' | ')}`;
        case 'titre':
          return `[h${b.niveau}]${enLigne(b.contenu)}`;
        default:
          return `[${b.type}]${enLigne(b.contenu)}`;
      }
    })
    .join(' / ');
}

beforeEach(() => {
  pont.reinitialiser();
  appli.message = null;
});

describe('texte des messages', () => {
  it.each([
    ['lien nu à parenthèses équilibrées', 'voir https://w.ca/a_(b)).', '[paragraphe]voir lien(https://w.ca/a_(b)|https://w.ca/a_(b))).'],
    ['__ collé aux lettres reste tel quel', 'snake__case__word', '[paragraphe]snake__case__word'],
    ['** collé aux lettres fait du gras', 'a**b**c', '[paragraphe]agras(b)c'],
    ['astérisques échappés', '\\*pas italique\\*', '[paragraphe]*pas italique*'],
    ['markdown éteint', '**gras** {ana} https://x.ca', '[paragraphe]**gras** @(Ana,moi) lien(https://x.ca|https://x.ca)', false],
    ['lien entre crochets d\'un autre schéma', '[clic](javascript:alert(1))', '[paragraphe][clic](javascript:alert(1))'],
    ['lien entre crochets', '[le **plan**](https://x.ca/p)', '[paragraphe]lien(https://x.ca/p|le gras(plan))'],
    ['bloc de code jamais fermé', 'avant\n```js\nun\n\ndeux', '[paragraphe]avant / [code]un\n\ndeux'],
    ['paramètre absent', 'voir {absent} et {sans}', '[paragraphe]voir {absent} et {sans}'],
    ['mentions et objets', '{ben} {tous} {doc}', '[paragraphe]@(Ben) @(Bureau,moi) objet(plan.pdf)'],
    ['titre, citation, listes', '## Ordre ##\n> un\n> deux\n3) trois\n4. quatre\n- a\n* b', '[h2]Ordre / [citation]un⏎deux / [ol 3]trois | quatre / [ul]a | b'],
    ['paragraphe sur deux lignes', 'un\ndeux\n\ntrois', '[paragraphe]un⏎deux / [paragraphe]trois'],
    ['code en ligne, barré, italique', '`a*b*` ~~x~~ *i* _j_', '[paragraphe]code(a*b*) barre(x) italique(i) italique(j)'],
    ['balisage tel quel', '<img src=x onerror=alert(1)><script>', '[paragraphe]<img src=x onerror=alert(1)><script>'],
    ['fins de ligne CR LF', 'a\r\nb\rc', '[paragraphe]a⏎b⏎c'],
    ['sans le champ markdown', '**g**', '[paragraphe]gras(g)', undefined],
    ['lien nu collé à un mot', 'xhttps://a.ca Mailto:moi@a.ca', '[paragraphe]xhttps://a.ca lien(Mailto:moi@a.ca|Mailto:moi@a.ca)'],
    ['lien nu en gras', '**https://a.ca/x**', '[paragraphe]gras(lien(https://a.ca/x|https://a.ca/x))'],
  ])('%s', (_nom, texte, attendu, markdown?: boolean) =>
    expect(ecrire(m(texte, markdown === undefined ? {} : { markdown }))).toBe(attendu),
  );

  it.each([
    ['https://a.ca/x', true],
    ['HTTP://A.CA', true],
    ['mailto:a@b.ca', true],
    ['https://', false],
    ['https://a.ca/"x', false],
    ['https://a.ca/<x>', false],
    ['https://a.ca/`x', false],
    ['https://a.ca/\u0007', false],
    ['https://a.ca/\u007f', false],
    ['javascript:alert(1)', false],
    ['ftp://a.ca', false],
    [' https://a.ca', false],
  ])('lienValide(%j) = %s', (texte, attendu) => expect(lienValide(texte)).toBe(attendu));

  it('mentionneMoi', () => {
    expect(mentionneMoi(m('', { messageParameters: { a: parametres.ana } }), 'ana')).toBe(true);
    expect(mentionneMoi(m('', { messageParameters: { a: parametres.ben } }), 'ana')).toBe(false);
    expect(mentionneMoi(m('', { messageParameters: { a: parametres.tous } }), 'ana')).toBe(true);
    expect(mentionneMoi(m('', { messageParameters: null }), 'ana')).toBe(false);
  });

  it('les_marques_non_fermees_restent_du_texte', () => {
    // Each kind of opening left unclosed, many times over (the parser's speed
    // on them is measured in bench/): the text comes back whole, as typed.
    for (const motif of ['*a ', '**a ', '_a ', '__a ', '~~a ', '[a', '[a](', '{a', '**', '__a', '[[']) {
      const texte = motif.repeat(Math.ceil(32000 / motif.length));
      expect(ecrire(m(texte))).toBe(`[paragraphe]${texte}`);
    }
    expect(ecrire(m('******'))).toBe('[paragraphe]******');
    expect(ecrire(m('***x***'))).toBe('[paragraphe]gras(italique(x))');
  });
});

describe('TexteRiche', () => {
  // The drawn nodes, without the framework's anchors and scoping classes.
  const balisage = (container: HTMLElement) =>
    container
      .querySelector('.texte-riche')!
      .innerHTML.replace(/<!--.*?-->/g, '')
      .replace(/ ?svelte-[a-z0-9]+/g, '')
      .replace(/ class=""/g, '');

  it.each([
    ['## Titre **gras**', '<p class="titre" role="heading" aria-level="2">Titre <strong>gras</strong></p>'],
    ['> cité *ici*\n\nsuite ~~non~~', '<blockquote>cité <em>ici</em></blockquote><p>suite <s>non</s></p>'],
    ['```\na < b\n```', '<pre><code>a &lt; b</code></pre>'],
    ['3. un\n4. `deux`', '<ol start="3"><li>un</li><li><code>deux</code></li></ol>'],
    ['- a\n- b', '<ul><li>a</li><li>b</li></ul>'],
    ['l1\nl2', '<p>l1<br>l2</p>'],
    [
      '{tous} {ben} {doc} {sans}',
      '<p><span class="mention moi" title="Tout le monde">@Bureau</span> <span class="mention">@Ben</span> ' +
        '<span class="lien" role="link" tabindex="0" title="https://nuage.exemple.ca/f/7">plan.pdf</span> {sans}</p>',
    ],
    ['voir https://x.ca/p.', '<p>voir <span class="lien" role="link" tabindex="0" title="https://x.ca/p">https://x.ca/p</span>.</p>'],
  ])('%j se dessine en %s', (texte, attendu) => {
    const { container } = render(TexteRiche, { message: m(texte), uid: 'ana' });
    expect(balisage(container)).toBe(attendu);
  });

  it('un_message_modifie_redessine_son_texte', async () => {
    const { container, rerender } = render(TexteRiche, { message: m('**avant**'), uid: null });
    expect(balisage(container)).toBe('<p><strong>avant</strong></p>');
    await rerender({ message: m('après [lien](https://x.ca)'), uid: null });
    expect(balisage(container)).toBe('<p>après <span class="lien" role="link" tabindex="0" title="https://x.ca">lien</span></p>');
  });

  it('dessine_le_balisage_comme_du_texte', () => {
    const { container } = render(TexteRiche, {
      message: m('<img src=x onerror=alert(1)> <script>alert(1)</script> {doc}', {
        messageParameters: { doc: { type: 'file', name: '<b>x</b>', link: 'javascript:alert(1)' } },
      }),
      uid: 'ana',
    });
    expect(container.querySelector('img, script, b, a')).toBeNull();
    expect(container.textContent).toContain('<img src=x onerror=alert(1)> <script>alert(1)</script> <b>x</b>');
    // An object whose link is not an address is no link.
    expect(screen.queryByRole('link')).toBeNull();
  });

  it('un_clic_sur_un_lien_ouvre_par_le_programme_sans_naviguer', async () => {
    pont.repondre('ouvrir_lien', null);
    render(TexteRiche, { message: m('[plan](https://x.ca/p) et {doc} {ana}'), uid: 'ana' });
    const [lien, objet] = screen.getAllByRole('link');
    expect(lien.getAttribute('href')).toBeNull();
    const clic = new MouseEvent('click', { bubbles: true, cancelable: true, ctrlKey: true });
    lien.dispatchEvent(clic);
    expect(clic.defaultPrevented).toBe(true);
    const milieu = new MouseEvent('auxclick', { bubbles: true, cancelable: true, button: 1 });
    objet.dispatchEvent(milieu);
    expect(milieu.defaultPrevented).toBe(true);
    lien.focus();
    await userEvent.keyboard('{Enter}');
    expect(pont.appelsDe('ouvrir_lien').map((a) => a.args.url)).toEqual([
      'https://x.ca/p',
      'https://nuage.exemple.ca/f/7',
      'https://x.ca/p',
    ]);
    expect(screen.getByText('@Ana').className).toContain('moi');
  });

  it('un_lien_refuse_montre_son_erreur_dans_le_bandeau', async () => {
    pont.echouer('ouvrir_lien', 'Lien non ouvert : https://x.ca');
    render(TexteRiche, { message: m('https://x.ca'), uid: null });
    screen.getByRole('link').click();
    await vi.waitFor(() => expect(appli.message).toBe('Lien non ouvert : https://x.ca'));
  });
});

describe('le texte aplati d’un message, pour une citation ou un aperçu', () => {
  it.each([
    ['**Assemblée** jeudi, `ordre du jour` sur https://exemple.ca', true, 'Assemblée jeudi, ordre du jour sur https://exemple.ca'],
    ['# Ordre\n\n- budget\n- *griefs*\n\n> cité', true, 'Ordre budget griefs cité'],
    ['voir {doc} avec {ana}', true, 'voir plan.pdf avec @Ana'],
    ['**pas du Markdown**', false, '**pas du Markdown**'],
  ])('%j (Markdown %s) : %j', (texte, markdown, attendu) => {
    expect(texteAplati({ message: texte, markdown, messageParameters: parametres } as Partial<Message>)).toBe(attendu);
  });
});
