// Builds the stored page: index.html, one script module and one style sheet under fixed names,
// so the host's asset table keys never change between builds.
import { defineConfig } from 'vite';
import tailwindcss from '@tailwindcss/vite';

// Build-time settings of the page: the platform's web service and the prefix of its Mercure topics.
const siteOrigin = process.env.VH_SITE_ORIGIN ?? 'https://127.0.0.1:8443';
const topicBase = process.env.VH_TOPIC_BASE ?? 'https://varnholt.test/topics';

export default defineConfig({
  plugins: [tailwindcss()],
  define: {
    __VH_SITE_ORIGIN__: JSON.stringify(siteOrigin.replace(/\/+$/, '')),
    __VH_TOPIC_BASE__: JSON.stringify(topicBase.replace(/\/+$/, '')),
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    modulePreload: false,
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    rollupOptions: {
      output: {
        entryFileNames: 'assets/index--0b-AwR0.js',
        assetFileNames: (info) =>
          (info.names ?? [info.name]).some((n) => n && n.endsWith('.css'))
            ? 'assets/index-C9omkZKj.css'
            : 'assets/[name][extname]',
      },
    },
  },
  test: {
    environment: 'happy-dom',
    include: ['tests/unit/**/*.test.js'],
    globals: false,
  },
});
