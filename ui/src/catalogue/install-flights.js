// Installs in flight, one per game title, kept apart from any render of the library: the host runs an install
// to its end whatever the page shows, so the page remembers it too. A card drawn while its title is in flight
// shows the progress box of that install (fed by the same host events), and a second install of the title is
// never started. Leaving the library and coming back therefore finds the install where it is.
import { createProgressDisplay } from './install-progress.js';

const flights = new Map(); // title -> flight
let runs = 0;

/** The install in flight for a title, or null. */
export function flightOf(title) {
  return flights.get(title) ?? null;
}

/** Titles in flight (tests and diagnostics). */
export function titlesInFlight() {
  return [...flights.keys()];
}

/**
 * Starts the record of an install for a title; null when one is already in flight (the caller then attaches
 * to it instead of starting another). `createDisplay` is the progress display factory (tests pass their own).
 */
export function beginFlight(title, createDisplay = createProgressDisplay) {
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
    /** Binds a drawn progress box ({ label, text, bar }) to this install and shows the latest values. */
    attach(parts) {
      const display = createDisplay(parts);
      for (const [kind, payload] of recent) display[kind](payload);
      boxes = boxes.filter((box) => box.bar.isConnected);
      boxes.push({ display, bar: parts.bar });
      return display;
    },
    /** A `download-progress` payload. */
    progress: (payload) => deliver('progress', payload),
    /** An `install-status` payload. */
    status: (payload) => deliver('status', payload),
    /** A `download-retry` payload: the host waits before trying a dropped download again. */
    retry: (payload) => deliver('retry', payload),
    /** The user asked the host to take this install back. */
    cancelAsked: false,
    /** An installer runs: nothing can be taken back any more. */
    installerRunning: false,
    /** The host answered: the title may be installed again later. */
    end() {
      if (flights.get(title) === flight) flights.delete(title);
    },
  };
  flights.set(title, flight);
  return flight;
}
