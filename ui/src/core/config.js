// Build-time settings of the page (see vite.config.js): where the platform's web service lives.
/* global __VH_SITE_ORIGIN__, __VH_TOPIC_BASE__ */
export const SITE_ORIGIN = typeof __VH_SITE_ORIGIN__ === 'string' ? __VH_SITE_ORIGIN__ : 'https://127.0.0.1:8443';
export const TOPIC_BASE = typeof __VH_TOPIC_BASE__ === 'string' ? __VH_TOPIC_BASE__ : 'https://varnholt.test/topics';
