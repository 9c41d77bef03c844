// How a card shows the check of its game's files: while it runs, a box with "Vérification… N %", its bar and
// "Annuler"; once it ended, a note under "Lancer" with what it found ("Réparer" when files are missing or damaged)
// or the host's message. The element ids carry the item id; the library binds the buttons.
import { progressPercent } from './catalog-rules.js';
import { html } from '../core/dom.js';

const QUIET_BUTTON = 'text-white/50 hover:text-red-500 font-bold uppercase tracking-widest transition-colors disabled:cursor-not-allowed';

/** The line of a running check: "Vérification… 42 %". */
export function verificationProgressText(done, total) {
  return `Vérification… ${progressPercent(done, total) ?? 0} %`;
}

/** The box of a running check. */
export function verificationBoxMarkup(id, check) {
  const percent = progressPercent(check.done, check.total) ?? 0;
  return html`
    <div class="w-full bg-white/5 p-4 rounded-xl border border-white/5">
      <p id="verify-text-${id}" class="text-[10px] font-bold uppercase tracking-widest text-vh-cyan mb-3">${verificationProgressText(check.done, check.total)}</p>
      <div role="progressbar" aria-label="Vérification des fichiers" aria-valuemin="0" aria-valuemax="100" aria-valuenow="${percent}" class="w-full h-1.5 bg-black/40 rounded-full overflow-hidden">
        <div id="verify-bar-${id}" class="h-full bg-vh-cyan" style="width: ${percent}%"></div>
      </div>
      <div class="flex justify-end mt-3 text-[10px]">
        ${check.cancelAsked
          ? html`<button type="button" id="btn-verify-cancel-${id}" disabled class="${QUIET_BUTTON}">Annulation...</button>`
          : html`<button type="button" id="btn-verify-cancel-${id}" class="${QUIET_BUTTON}">Annuler</button>`}
      </div>
    </div>`;
}

/** Writes a running check's figures into its box, when the block shows it; only what changed is written. */
export function showVerificationProgress(block, id, check) {
  const text = block.querySelector(`#verify-text-${id}`);
  const bar = block.querySelector(`#verify-bar-${id}`);
  if (!text || !bar) return;
  const line = verificationProgressText(check.done, check.total);
  if (text.textContent === line) return;
  const percent = progressPercent(check.done, check.total) ?? 0;
  text.textContent = line;
  bar.style.width = `${percent}%`;
  bar.parentElement.setAttribute('aria-valuenow', String(percent));
}

function groupMarkup({ heading, names, more }) {
  return html`
    <p class="font-bold uppercase tracking-widest text-red-400">${heading}</p>
    <ul class="mb-2 text-white/70 break-all">
      ${names.map((name) => html`
        <li>${name}</li>`)}
      ${more ? html`<li class="text-white/60">${more}</li>` : ''}
    </ul>`;
}

/**
 * What an ended check leaves under "Lancer": `outcome` is { report } or { failure } (verification.js); nothing
 * without one.
 */
export function verificationNoteMarkup(id, outcome) {
  if (!outcome) return '';
  if (outcome.failure !== undefined) {
    return html`<p id="verify-note-${id}" class="text-[10px] text-red-400">${outcome.failure}</p>`;
  }
  const { report } = outcome;
  if (report.intact) {
    return html`<p id="verify-note-${id}" class="text-[10px] text-green-400 text-center">${report.text}</p>`;
  }
  return html`
    <div id="verify-note-${id}" class="bg-red-500/10 border border-red-500/20 p-3 rounded-xl text-[10px]">
      ${report.groups.map(groupMarkup)}
      <button type="button" id="btn-repair-${id}" class="text-vh-cyan font-bold uppercase tracking-widest hover:underline">Réparer</button>
    </div>`;
}
