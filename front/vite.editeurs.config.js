import { defineConfig } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';

// The page of the editors alone (essais/editeurs): built by the browser test
// of the editors and by their benchmark, never part of the program.
export default defineConfig({
  root: 'essais/editeurs',
  plugins: [svelte()],
  logLevel: 'warn',
  build: {
    assetsDir: 'assets',
    modulePreload: { polyfill: false },
    target: 'es2022',
    emptyOutDir: true,
    chunkSizeWarningLimit: 4000,
  },
});
