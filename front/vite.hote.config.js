import { defineConfig } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';

// The test host's page (essais/hote): built into its own asset table, used
// only by the platform layer's tests.
export default defineConfig({
  root: 'essais/hote',
  plugins: [svelte()],
  build: {
    assetsDir: 'assets',
    modulePreload: { polyfill: false },
    target: 'es2022',
  },
});
