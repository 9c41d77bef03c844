// Installs the page follows, one per game title, kept apart from any render of the library: the host runs every
// install as a job of its queue (waiting, downloading, paused, unpacking, installing) whatever the page shows,
// so the page remembers it too. Updates and repairs are jobs of the same queue and are followed the same way
// (`kind` tells them apart). A card drawn while its title has a job shows that job (fed by the same host
// events), and a second job of the title is never started. Leaving the library, coming back or reloading
// the page (the host lists its jobs) therefore finds every job where it is.
//
// The host events of all installs go through one router, subscribed once: each event names its title and goes
// to that title's flight alone, so two downloads at once never mix their numbers.
import { createProgressDisplay } from './install-progress.js';
import { jobKind } from './job-kinds.js';

/** States of a job the host still holds. */
export const JOB_STATES = new Set(['waiting', 'downloading', 'extracting', 'installing', 'paused']);
/** States that end a job; only events carry them. */
export const JOB_ENDINGS = new Set(['done', 'failed', 'cancelled']);

const flights = new Map(); // title -> flight
let runs = 0;

// Every `install-job` event is numbered, and the last number about each title kept, so that a job list asked
// before an event and answered after it never takes the page back to an older state.
let jobEvents = 0;
const lastJobEventOf = new Map(); // title -> number of its last install-job event
// A host that sends `install-job` (or lists its jobs) names the phases itself; only an older one needs the
// title-less `install-status`.
let hostHasJobs = false;

// What the library does when a flight changes: { changed(flight), found(flight), ended(flight, outcome) }.
let observer = null;
let following = false;

/** The install followed for a title, or null. */
export function flightOf(title) {
  return flights.get(title) ?? null;
}

/** Titles followed (tests and diagnostics). */
export function titlesInFlight() {
  return [...flights.keys()];
}

/**
 * Starts the record of a job for a title (an install, an update or a repair: `kind`); null when one is already
 * followed (the caller then attaches to it instead of starting another). `createDisplay` is the progress display
 * factory (tests pass their own).
 */
export function beginFlight(title, createDisplay = createProgressDisplay, kind = 'install') {
  if (flights.has(title)) return null;
  let boxes = []; // { display, bar }
  // The last payload of each kind, in arrival order (a Map keeps the order of insertion), so a box drawn later
  // starts from what is known.
  const recent = new Map();

  // Once per host event: nothing here may cost more than a few steps.
  const deliver = (kind, payload) => {
    recent.delete(kind);
    recent.set(kind, payload);
    for (const box of boxes) if (box.bar.isConnected) box.display[kind](payload);
  };

  const flight = {
    title,
    /** Marks the status blocks that show this install (their checks must not replace the box). */
    run: String(++runs),
    /** 'install', 'update' or 'repair': the host's job events say it, an older host's are installs. */
    kind: jobKind(kind),
    /** The job as the host last told it: { state, place, progress, total, held }, null until it does. */
    job: null,
    /** Binds a drawn progress box ({ label, text, bar, rate }) to this install and shows the latest values. */
    attach(parts) {
      const display = createDisplay(parts);
      for (const [kind, payload] of recent) display[kind](payload);
      boxes = boxes.filter((box) => box.bar.isConnected);
      boxes.push({ display, bar: parts.bar });
      return display;
    },
    /** A `download-progress` payload. */
    progress: (payload) => deliver('progress', payload),
    /** A phase: an `install-status` text of an older host, or the job states "extracting" and "installing". */
    status: (payload) => deliver('status', payload),
    /** A `download-retry` payload: the host waits before trying a dropped download again. */
    retry: (payload) => deliver('retry', payload),
    /**
     * A job state from the host (an `install-job` payload or an entry of its list). An ending ends the flight;
     * any other state is kept and shown.
     */
    applyJob(job) {
      if (flight.ended) return;
      if (JOB_ENDINGS.has(job.state)) {
        flight.end({ state: job.state, error: job.error });
        return;
      }
      if (job.kind !== undefined) flight.kind = jobKind(job.kind);
      const progress = Number(job.progress) || 0;
      const total = Number(job.total) || 0;
      flight.job = { state: job.state, place: Number(job.place) || 0, progress, total, held: job.held === true };
      // The bytes the job holds, so that a box drawn for it (after a pause, after a reload) starts from them.
      if (progress > 0 || total > 0) deliver('progress', { progress, total });
      if (job.state === 'extracting' || job.state === 'installing') {
        deliver('status', job.state);
      } else {
        // Back to a download (resumed, or still in line): an earlier phase or retry wait no longer holds.
        recent.delete('status');
        recent.delete('retry');
      }
      if (job.state === 'installing') flight.installerRunning = true;
      observer?.changed?.(flight);
    },
    /** The user asked the host to take this install back. */
    cancelAsked: false,
    /** An installer runs: nothing can be taken back any more. */
    installerRunning: false,
    /** Whether the install is over; `outcome` then says how: { state: 'done' | 'failed' | 'cancelled', error? }. */
    ended: false,
    outcome: null,
    /**
     * Ends the flight, at the first of the job's ending event and the command's answer; later calls do nothing.
     * The title may be installed again afterwards. Returns whether this call ended it.
     */
    end(outcome = { state: 'done' }) {
      if (flight.ended) return false;
      flight.ended = true;
      flight.outcome = outcome;
      if (flights.get(title) === flight) flights.delete(title);
      observer?.ended?.(flight, outcome);
      return true;
    },
  };
  flights.set(title, flight);
  return flight;
}

/** The flight an event without a title belongs to: the only one followed, else none (an older host). */
function flightOfEvent(payload) {
  const title = payload !== null && typeof payload === 'object' ? payload.gameName : undefined;
  if (typeof title === 'string') return flights.get(title) ?? null;
  if (flights.size !== 1) return null;
  return flights.values().next().value;
}

/** Applies a job state to its title's flight; a job the page did not know yet gets a flight of its own. */
function followJob(job) {
  const flight = flights.get(job.gameName);
  if (flight) {
    flight.applyJob(job);
    return;
  }
  if (!JOB_STATES.has(job.state)) return; // an ending of a job the page never followed
  const found = beginFlight(job.gameName);
  // Its state is known before the library is told, so that whatever draws it draws this state.
  found.applyJob(job);
  observer?.found?.(found);
}

const isJob = (job) => job !== null && typeof job === 'object' && typeof job.gameName === 'string'
  && (JOB_STATES.has(job.state) || JOB_ENDINGS.has(job.state));

/** Sends one host event of an install to its title's flight. */
export function routeInstallEvent(name, payload) {
  if (name === 'install-job') {
    if (!isJob(payload)) return;
    hostHasJobs = true;
    lastJobEventOf.set(payload.gameName, ++jobEvents);
    followJob(payload);
    return;
  }
  const flight = flightOfEvent(payload);
  if (!flight) return;
  if (name === 'download-progress') flight.progress(payload);
  else if (name === 'download-retry') flight.retry(payload);
  else if (name === 'install-status' && !hostHasJobs) {
    flight.status(payload);
    if (payload === 'Installing...' && !flight.installerRunning) {
      flight.installerRunning = true;
      observer?.changed?.(flight);
    }
  }
}

/** The number to hand to `restoreJobs` for a job list asked now. */
export function jobEventMark() {
  return jobEvents;
}

/**
 * Follows the jobs the host listed (`list_install_jobs`), asked when `jobEventMark()` gave `mark`: a title
 * whose job sent an event since then keeps what that event said.
 */
export function restoreJobs(jobs, mark) {
  if (!Array.isArray(jobs)) return;
  hostHasJobs = true;
  for (const job of jobs) {
    if (!isJob(job) || !JOB_STATES.has(job.state)) continue;
    if ((lastJobEventOf.get(job.gameName) ?? 0) > mark) continue;
    followJob(job);
  }
}

const INSTALL_EVENTS = ['download-progress', 'download-retry', 'install-job', 'install-status'];

/**
 * Subscribes the router to the install events through `listen` (the bridge's listenHostEvent), once for the
 * page's life, and sets what the library does when a flight changes, is found on the host, or ends.
 */
export function followInstallEvents(listen, flightObserver) {
  observer = flightObserver;
  if (following) return;
  following = true;
  for (const name of INSTALL_EVENTS) listen(name, (event) => routeInstallEvent(name, event.payload));
}
