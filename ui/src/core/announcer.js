// What a screen reader is told without moving focus: one polite live region for the page's own announcements
// (a new message), and the toast stack, which is a polite live region of its own. Both are put in place at
// start: a region that appears together with its text is not read out.

export const ANNOUNCER_ID = 'page-announcer';

const SR_ONLY = 'sr-only';

/** Creates the page's announcement region and the toast stack when they are missing. */
export function prepareLiveRegions() {
  if (!document.getElementById(ANNOUNCER_ID)) {
    const region = document.createElement('div');
    region.id = ANNOUNCER_ID;
    region.className = SR_ONLY;
    region.setAttribute('role', 'status');
    region.setAttribute('aria-live', 'polite');
    document.body.appendChild(region);
  }
  notificationStack();
}

/** The toast stack (created on first use): a polite live region, so each toast added is read out. */
export function notificationStack() {
  let stack = document.getElementById('notification-container');
  if (!stack) {
    stack = document.createElement('div');
    stack.id = 'notification-container';
    stack.className = 'fixed bottom-10 right-10 z-[200] flex flex-col items-end';
    stack.setAttribute('role', 'status');
    stack.setAttribute('aria-live', 'polite');
    document.body.appendChild(stack);
  }
  return stack;
}

/** Has the page's region read out `text` (the same text twice in a row is read twice). */
export function announce(text) {
  prepareLiveRegions();
  const region = document.getElementById(ANNOUNCER_ID);
  region.textContent = '';
  // A separate node each time: readers notice an added node more surely than a changed text.
  const line = document.createElement('p');
  line.textContent = text;
  region.appendChild(line);
}

/**
 * At most one announcement every `intervalMs`: the first of a burst is said at once (`first(item)`), the ones
 * that follow within the interval are counted and said together when it ends (`many(count)`).
 */
export function createThrottledAnnouncer({ intervalMs, first, many, say = announce, schedule = setTimeout }) {
  let held = 0;
  let timer = null;
  const endOfQuiet = () => {
    timer = null;
    if (held === 0) return;
    say(many(held));
    held = 0;
    timer = schedule(endOfQuiet, intervalMs);
  };
  return (item) => {
    if (timer !== null) {
      held += 1;
      return;
    }
    say(first(item));
    timer = schedule(endOfQuiet, intervalMs);
  };
}
