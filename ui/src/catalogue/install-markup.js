// The box a library card shows while its title has an install job on the host, by the job's state: in line
// ("En attente", its place), paused ("En pause"), or running (the progress of the download, the unpacking or
// the installer). An update or a repair says so in a caption above; an install has none. The element ids carry
// the item id; the library binds the buttons.
import { installPhaseLabel, jobProgressText, progressPercent } from './catalog-rules.js';
import { JOB_KINDS, jobKind } from './job-kinds.js';
import { html } from '../core/dom.js';

const BOX_CLASSES = 'w-full bg-white/5 p-4 rounded-xl border border-white/5';
const HEAD_CLASSES = 'flex justify-between gap-2 text-[10px] font-bold uppercase tracking-widest mb-3';
const QUIET_BUTTON = 'text-white/50 hover:text-red-500 font-bold uppercase tracking-widest transition-colors disabled:cursor-not-allowed';
const BRIGHT_BUTTON = 'text-vh-cyan hover:underline font-bold uppercase tracking-widest disabled:opacity-60 disabled:cursor-not-allowed';

/** Which box a job is drawn in: 'queue' (waiting), 'paused', or 'progress' (running, or not told yet). */
export function jobBoxKind(job) {
  if (job?.state === 'waiting') return 'queue';
  if (job?.state === 'paused') return 'paused';
  return 'progress';
}

/** The label of a job that does not run: a held job never started, so it is still "in line" for the user. */
function restingLabel(job) {
  if (job.state === 'paused') return job.held ? 'En attente' : 'En pause';
  return 'En attente';
}

function cancelButton(id, cancelAsked) {
  return cancelAsked
    ? html`<button type="button" id="btn-cancel-${id}" disabled class="${QUIET_BUTTON}">Annulation...</button>`
    : html`<button type="button" id="btn-cancel-${id}" class="${QUIET_BUTTON}">Annuler</button>`;
}

function barMarkup(id, percent, extraClasses = '') {
  const width = percent ?? 0;
  return html`
    <div role="progressbar" aria-label="Progression" aria-valuemin="0" aria-valuemax="100" aria-valuenow="${width}" class="w-full h-1.5 bg-black/40 rounded-full overflow-hidden">
      <div id="progress-bar-${id}" class="h-full ${extraClasses}" style="width: ${width}%"></div>
    </div>`;
}

/** What kind of job the box shows, when it is not an install. */
function captionMarkup(kind) {
  const caption = JOB_KINDS[kind].caption;
  return caption ? html`<p data-role="job-kind" class="text-[10px] font-bold uppercase tracking-widest text-white/60 mb-2">${caption}</p>` : '';
}

function queueMarkup(id, job, { cancelAsked, kind }) {
  const place = job.place > 0 ? `Position ${job.place} dans la file` : '';
  return html`
    <div class="${BOX_CLASSES}">
      ${captionMarkup(kind)}
      <div class="${HEAD_CLASSES}">
        <span data-role="phase" aria-live="polite" class="text-vh-cyan">${restingLabel(job)}</span>
        <span id="install-place-${id}" class="text-white/60">${place}</span>
      </div>
      <div class="flex justify-end items-center gap-4 text-[10px]">
        ${job.place > 1 ? html`<button type="button" id="btn-front-${id}" class="${BRIGHT_BUTTON}">Passer en premier</button>` : ''}
        ${cancelButton(id, cancelAsked)}
      </div>
    </div>`;
}

function pausedMarkup(id, job, { cancelAsked, kind }) {
  return html`
    <div class="${BOX_CLASSES}">
      ${captionMarkup(kind)}
      <div class="${HEAD_CLASSES}">
        <span data-role="phase" aria-live="polite" class="text-white/60">${restingLabel(job)}</span>
        <span id="progress-text-${id}" class="text-white/60">${jobProgressText(job.progress, job.total)}</span>
      </div>
      ${barMarkup(id, progressPercent(job.progress, job.total), 'bg-white/40')}
      <div class="flex justify-end items-center gap-4 mt-3 text-[10px]">
        <button type="button" id="btn-resume-${id}" class="${BRIGHT_BUTTON}">Reprendre</button>
        ${cancelButton(id, cancelAsked)}
      </div>
    </div>`;
}

function progressBoxMarkup(id, job, { cancelAsked, installerRunning, kind }) {
  const state = job?.state;
  const unpacking = state === 'extracting' || state === 'installing';
  const label = unpacking ? installPhaseLabel(state) : 'Téléchargement...';
  const text = unpacking ? 'Patientez' : (job && jobProgressText(job.progress, job.total)) || '0%';
  return html`
    <div class="${BOX_CLASSES}">
      ${captionMarkup(kind)}
      <div class="${HEAD_CLASSES}">
        <span data-role="phase" aria-live="polite" class="text-vh-cyan">${label}</span>
        <span id="progress-text-${id}" class="text-white/60">${text}</span>
      </div>
      ${barMarkup(id, job ? progressPercent(job.progress, job.total) : 0, 'bg-vh-cyan shadow-[0_0_10px_rgba(0,255,242,0.5)]')}
      <div class="flex justify-between items-center gap-2 mt-3 text-[10px]">
        <span id="progress-rate-${id}" class="text-white/50 tabular-nums"></span>
        <span class="flex items-center gap-4">
          ${state === 'downloading' ? html`<button type="button" id="btn-pause-${id}" class="${BRIGHT_BUTTON}">Pause</button>` : ''}
          ${installerRunning ? '' : cancelButton(id, cancelAsked)}
        </span>
      </div>
    </div>`;
}

/**
 * The box of a job for the card of item `id`. `job` is the job as the host last told it (null before it said
 * anything: an older host never does); `cancelAsked`, `installerRunning` and `kind` ('install', 'update',
 * 'repair') come from the flight.
 */
export function jobBoxMarkup(id, job, { cancelAsked = false, installerRunning = false, kind = 'install' } = {}) {
  const flags = { cancelAsked, installerRunning: installerRunning || job?.state === 'installing', kind: jobKind(kind) };
  switch (jobBoxKind(job)) {
    case 'queue': return queueMarkup(id, job, flags);
    case 'paused': return pausedMarkup(id, job, flags);
    default: return progressBoxMarkup(id, job, flags);
  }
}
