// The cleaning of news bodies: kept, dropped and unwrapped elements, the
// attributes kept, and hostile bodies.
import { describe, expect, it } from 'vitest';
import { nettoyerHtml } from './nettoyerHtml';

describe('le nettoyage du HTML des nouvelles', () => {
  it.each([
    ['un script, un gestionnaire et un lien javascript', '<p onclick="x()">Avant<script>alert(1)</script> <a href="javascript:alert(1)">lien</a> après</p>', '<p>Avant <a rel="noopener noreferrer">lien</a> après</p>'],
    ['JaVaScRiPt: et des espaces', '<a href="  JaVaScRiPt:alert(1)" title="t">x</a>', '<a title="t" rel="noopener noreferrer">x</a>'],
    ['un lien https rogné et un mailto', '<a href=" https://x.ca/a " class="c">a</a><a href="MAILTO:a@b.ca">b</a>', '<a href="https://x.ca/a" rel="noopener noreferrer">a</a><a href="MAILTO:a@b.ca" rel="noopener noreferrer">b</a>'],
    ['une adresse http', '<a href="http://x.ca">x</a>', '<a rel="noopener noreferrer">x</a>'],
    ['image SVG en ligne', '<img src="data:image/svg+xml;base64,PHN2Zz4=" alt="a">', '<img alt="a">'],
    ['image PNG en ligne', '<img src="data:image/png;base64,iVBO" alt="a">', '<img src="data:image/png;base64,iVBO" alt="a">'],
    ['onerror sur une image', '<img src="https://x.ca/i.png" onerror="alert(1)" width="640" height="100%">', '<img src="https://x.ca/i.png" width="640">'],
    ['un élément inconnu déballé', '<font color="red">rouge <b style="x">gras</b></font>', 'rouge <b>gras</b>'],
    ['noscript et son contenu', '<noscript><img src=x onerror=alert(1)>texte</noscript>fin', 'fin'],
    ['math, iframe, object, embed, template', '<math><mi>x</mi></math><iframe srcdoc="x"></iframe><object>o</object><embed src="e"><template><b>t</b></template>reste', 'reste'],
    ['cellules et abréviations', '<table><tr><td colspan="2" rowspan="12345" style="x">a</td><th colspan="3">b</th></tr></table><abbr title="Convention" id="i">CC</abbr>', '<table><tbody><tr><td colspan="2">a</td><th colspan="3">b</th></tr></tbody></table><abbr title="Convention">CC</abbr>'],
    ['commentaires et formulaires', '<!-- c --><form action="https://x.ca"><input value="v"><button>ok</button></form><p>p</p>', 'ok<p>p</p>'],
    ['texte avec chevrons', '<p>1 &lt; 2 &amp; &lt;script&gt;</p>', '<p>1 &lt; 2 &amp; &lt;script&gt;</p>'],
  ])('%s', (_nom, entree, attendu) => {
    expect(nettoyerHtml(entree)).toBe(attendu);
  });

  // How a parser reads a style inside svg varies; nothing of either is kept.
  it('style_dans_svg', () => {
    const sortie = nettoyerHtml('<svg><style>@import url(https://x.ca/s.css)</style><a href="https://x.ca">s</a></svg>');
    expect(sortie).not.toMatch(/style|import|svg|<a/);
  });

  it('une_entree_qui_n_est_pas_un_texte_donne_un_texte_vide', () => {
    expect(nettoyerHtml(null as unknown as string)).toBe('');
  });
});
