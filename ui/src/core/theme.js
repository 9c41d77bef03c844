// The page's recurring compositions as class lists, so every view draws panels, fields and buttons alike.
import { html } from './dom.js';

export const PANEL = 'glass rounded-2xl border border-white/10 shadow-2xl relative overflow-hidden';
/** The blurred accent circle behind a panel's top-right corner; put it first inside the panel. */
export const panelGlow = () =>
  html`<div class="absolute -top-24 -right-24 w-48 h-48 rounded-full bg-vh-cyan/5 blur-[64px] pointer-events-none" aria-hidden="true"></div>`;
export const OVERLAY = 'fixed inset-0 bg-black/80 backdrop-blur-sm p-6 flex items-center justify-center';
export const FIELD =
  'w-full bg-white/5 border border-white/10 rounded-xl p-4 outline-none text-sm font-medium text-white placeholder-white/20 focus:border-vh-cyan/50 focus:bg-vh-cyan/5 transition-colors';
export const LABEL = 'block text-[10px] font-bold uppercase tracking-widest text-white/50 mb-2';
export const PRIMARY_BUTTON = 'btn-neon rounded-xl font-black uppercase tracking-widest active:scale-95';
export const QUIET_BUTTON = 'text-[10px] font-bold uppercase tracking-widest text-white/50 hover:text-white transition-colors';
export const DIALOG_TITLE = 'text-xl font-black tracking-tighter uppercase italic text-white';
