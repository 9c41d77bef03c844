// A received request (a friend request, a guild invitation): its picture and lines, then the buttons that
// accept or decline it.
import { fromHtml, html } from '../core/dom.js';

const DECLINE_BUTTON = 'px-4 py-2 rounded-lg bg-white/5 text-[10px] font-black uppercase tracking-widest text-white/50 hover:text-red-500 transition-colors';

/** `kind` is the card's own class; `tile`, `title` and `subtitle` are markup; the accept button's look varies by kind. */
export function answerCard({ kind, tile, title, subtitle, acceptLabel, acceptLook, onAccept, onDecline }) {
  const card = fromHtml(html`
    <div class="${kind} flex items-center gap-4 p-4 rounded-2xl border border-white/5 bg-white/[0.02]">
      ${tile}
      <span class="flex-1 flex flex-col min-w-0">
        ${title}
        ${subtitle}
      </span>
      <button type="button" data-role="accept" class="px-4 py-2 rounded-lg bg-vh-cyan text-black text-[10px] font-black uppercase tracking-widest ${acceptLook} transition-all">${acceptLabel}</button>
      <button type="button" data-role="decline" class="${DECLINE_BUTTON}">Refuser</button>
    </div>`);
  card.querySelector('[data-role="accept"]').addEventListener('click', onAccept);
  card.querySelector('[data-role="decline"]').addEventListener('click', onDecline);
  return card;
}
