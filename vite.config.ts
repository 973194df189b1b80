import { defineConfig } from 'vite';

// The native side embeds everything in dist/ and serves it from one host, so the page is one
// script (with its source map beside it) and one stylesheet under /assets/.
export default defineConfig({
  build: {
    outDir: 'dist',
    assetsDir: 'assets',
    emptyOutDir: true,
    sourcemap: true,
    // A single module has nothing to preload; the polyfill would only add bytes.
    modulePreload: { polyfill: false },
  },
});
