import { availableParallelism } from 'node:os';
import { defineConfig } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { svelteTesting } from '@testing-library/svelte/vite';

// Development: `foliens --servir PORT` runs the back end; `FOLIENS_SERVIR=PORT
// npm run dev` serves the page with hot reload and passes the bridge's paths
// on to it, as the page's own origin (the program refuses other origins).
const port = process.env.FOLIENS_SERVIR;
const cible = port ? `http://127.0.0.1:${port}` : null;
const relais = cible
  ? Object.fromEntries(
      ['/ipc', '/evenements', '/fichier'].map((chemin) => [
        chemin,
        {
          target: cible,
          changeOrigin: true,
          configure: (proxy) =>
            proxy.on('proxyReq', (requete) => {
              if (requete.getHeader('origin')) requete.setHeader('origin', cible);
            }),
        },
      ]),
    )
  : undefined;

// The build settings the back end has too (CMake passes them): the union
// server's address, against which relative links are read, and the domains
// whose links map to the interface's views.
const configuration = {
  serveur: process.env.FOLIENS_SERVEUR_DEFAUT || 'https://quorvane.ca',
  domaine: process.env.FOLIENS_DOMAINE || 'quorvane.ca',
  passerelle: process.env.FOLIENS_DOMAINE_PASSERELLE || '',
};

// The interface chunk, which the entry loads once it has sent the start-up's
// commands, is asked for by the page itself (with its style sheet), so that it
// is fetched and compiled while the entry is still in flight rather than after;
// so are the Latin faces of the text and heading fonts (theme.css), which the
// first layout would otherwise only discover, drawing in a fallback face and
// laying the page out again once they come.
const POLICES_DU_PREMIER_ECRAN = [/^assets\/atkinson-hyperlegible-next-latin-wght-normal-.*\.woff2$/, /^assets\/bricolage-grotesque-latin-wght-normal-.*\.woff2$/];
const prechargerInterface = {
  name: 'foliens-precharger-interface',
  apply: 'build',
  transformIndexHtml: {
    order: 'post',
    handler(_html, { bundle }) {
      const morceau = Object.values(bundle ?? {}).find(
        (m) => m.type === 'chunk' && m.isDynamicEntry && m.moduleIds.some((id) => id.endsWith('/src/monter.ts')),
      );
      if (!morceau) throw new Error("morceau de l'interface (src/monter.ts) introuvable");
      const feuilles = [...(morceau.viteMetadata?.importedCss ?? [])];
      const polices = POLICES_DU_PREMIER_ECRAN.map((motif) => {
        const police = Object.keys(bundle).find((nom) => motif.test(nom));
        if (!police) throw new Error(`police du premier écran introuvable : ${motif}`);
        return police;
      });
      return [
        { tag: 'link', attrs: { rel: 'modulepreload', crossorigin: '', href: `/${morceau.fileName}` }, injectTo: 'head' },
        ...feuilles.map((f) => ({ tag: 'link', attrs: { rel: 'preload', as: 'style', crossorigin: '', href: `/${f}` }, injectTo: 'head' })),
        ...polices.map((f) => ({
          tag: 'link',
          attrs: { rel: 'preload', as: 'font', type: 'font/woff2', crossorigin: '', href: `/${f}` },
          injectTo: 'head',
        })),
      ];
    },
  },
};

// The unit-test files that run each in a process of its own (see `projects`).
const FICHIERS_EN_PROCESSUS = [
  'src/noyau/Coquille.test.ts',
  'src/noyau/dates.test.ts',
  'src/noyau/erreurs.test.ts',
  'src/noyau/api/depart.test.ts',
  'src/modules/foliens/EcranFoliens.test.ts',
  'src/modules/messages/regles.test.ts',
  'src/modules/membre/dateVote.test.ts',
];

// The built folder becomes the asset table compiled into the program: no
// inline script (the policy only admits the digests of the script files).
export default defineConfig({
  define: { __FOLIENS_CONFIGURATION__: JSON.stringify(configuration) },
  plugins: [svelte(), prechargerInterface, ...(process.env.VITEST ? [svelteTesting()] : [])],
  build: {
    outDir: 'dist',
    assetsDir: 'assets',
    modulePreload: { polyfill: false },
    target: 'es2022',
  },
  server: { port: 5173, strictPort: true, proxy: relais },
  test: {
    environment: 'happy-dom',
    // A few cases import the whole window afresh (7 s alone here); the test
    // runner runs them beside the browser tests, which can slow them fourfold.
    testTimeout: 60000,
    // Every core: the default leaves one idle, a single worker on two cores.
    maxWorkers: availableParallelism(),
    minWorkers: 1,
    // Each file in a fresh context of a kept worker thread: the page's
    // environment and the shared modules are set up once per worker rather
    // than once per file (a third less processor time for the whole run). The files
    // that set the time zone of their process, compare an error's class with
    // the worker's own or look the window's globals over need a process each.
    projects: [
      { extends: true, test: { name: 'contextes', pool: 'vmThreads', include: ['src/**/*.test.{js,ts}'], exclude: FICHIERS_EN_PROCESSUS } },
      { extends: true, test: { name: 'processus', pool: 'forks', include: FICHIERS_EN_PROCESSUS } },
    ],
  },
});
