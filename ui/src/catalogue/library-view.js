// Library view: owned items as cards tied to the local machine (installed or not), with install, launch and
// uninstall, and for installed titles the update the host offers and the card's menu (check the files, run the
// installer again).
import { getLibrary } from '../core/service-client.js';
import { invokeCommand, listenHostEvent } from '../core/host-bridge.js';
import { cardMenuEntries, toggleCardMenu } from './card-menu.js';
import { placeholderOnFailedCovers } from './catalog-markup.js';
import { downloadAddress, failureText, keepInstalled, libraryNeedsSignIn } from './catalog-rules.js';
import { renderCatalogView } from './view-frame.js';
import { SITE_ORIGIN } from '../core/config.js';
import { setHtml } from '../core/dom.js';
import {
  beginFlight, flightOf, followInstallEvents, jobEventMark, restoreJobs,
} from './install-flights.js';
import { INSTALL_LIMIT_MARKUP, showInstallLimit } from './install-limit.js';
import { jobBoxKind, jobBoxMarkup } from './install-markup.js';
import {
  EMPTY_MARKUP, INSTALL_NEEDS_SERVICE_MARKUP, OFFLINE_EMPTY_MARKUP, cardMarkup, checkFailedMarkup, installFailedMarkup,
  notInstalledMarkup, unfinishedMarkup,
} from './library-markup.js';
import { bindInstalledCard, installedCardMarkup, showUpdateOffer } from './installed-card.js';
import { JOB_KINDS } from './job-kinds.js';
import { createUpdateChecks } from './update-checks.js';
import {
  cancelVerification, followVerifications, forgetEndedVerifications, forgetVerification, verificationOf, verifyFiles,
} from './verification.js';
import { showVerificationProgress, verificationBoxMarkup } from './verification-markup.js';
import { goTo } from '../core/navigation.js';
import { isOffline } from '../core/offline-mode.js';
import { keepLibrary, keptLibrary } from '../core/offline-store.js';
import { state } from '../core/page-state.js';
import './catalog.css';

/** Delays of the installation checks after a successful install: the host may still be settling files. */
export const POST_INSTALL_CHECK_DELAYS_MS = [0, 1500, 4000];

function statusBlock(id) {
  return document.getElementById(`game-status-container-${id}`);
}

/** Replaces a status block's content; any install box it held is no longer shown. */
function drawStatus(block, markup) {
  delete block.dataset.installRun;
  setHtml(block, markup);
}

/**
 * Draws a block again with `draw()`; a keyboard user's focus stays in it, on the same control when it is still
 * there and usable, else on its first usable button.
 */
function redrawKeepingFocus(block, draw) {
  const focused = block.contains(document.activeElement) ? document.activeElement.id : null;
  draw();
  if (focused === null) return;
  const same = focused && document.getElementById(focused);
  const target = same && block.contains(same) && !same.disabled ? same : block.querySelector('button:not([disabled])');
  target?.focus();
}

function launch(item) {
  // The host minimizes the window on success; a refusal (no executable found) is worth telling the user.
  invokeCommand('launch_game', { gameName: item.title }).catch((failure) => {
    console.error('Erreur lancement:', failure);
    window.showNotification(failureText(failure), 'error');
  });
}

function confirmUninstall(item) {
  window.showConfirmModal(
    'Désinstallation',
    `Voulez-vous vraiment désinstaller ${item.title} de votre ordinateur ?`,
    async () => {
      try {
        await invokeCommand('uninstall_game', { gameName: item.title });
      } catch (failure) {
        console.error('Erreur désinstallation:', failure);
        return;
      }
      updateChecks.forget(item.title);
      forgetVerification(item.title);
      checkGameStatus(item);
    },
  );
}

// Whether an installed title has an update waiting, asked of the host a few titles at a time (online only).
const updateChecks = createUpdateChecks({
  ask: (title, address) => invokeCommand('check_game_update', { gameName: title, downloadUrl: address }),
  allowed: () => !isOffline(),
  onAnswer(title, offer) {
    if (isOffline()) return;
    for (const item of shownCards.get(title) ?? []) {
      const block = statusBlock(item.id);
      if (block) showUpdateOffer(block, item, offer, () => startJob(item, 'update'));
    }
  },
  onFailure: (title, failure) => console.error('Erreur vérification de mise à jour:', title, failureText(failure)),
});

/** The box of a running check of the item's files, with its "Annuler". */
function drawVerification(block, item, check) {
  redrawKeepingFocus(block, () => drawStatus(block, verificationBoxMarkup(item.id, check)));
  block.querySelector('[id^="btn-verify-cancel-"]')?.addEventListener('click', () => cancelVerification(item.title, invokeCommand));
}

function chooseFromMenu(item, action) {
  if (action === 'verify') {
    followVerifications(listenHostEvent, verificationView);
    verifyFiles(item.title, invokeCommand);
  } else if (action === 'reinstall') {
    startJob(item, 'install');
  }
}

/**
 * An installed title: "Lancer", its menu, the update offered and what the last check of its files found (all
 * online: offline there is no download address, and "Mettre à jour" or "Réparer" could not run), "Désinstaller";
 * or the check of its files while one runs. The update question goes out from here, once per title.
 */
function drawInstalled(block, item) {
  const check = verificationOf(item.title);
  if (check?.running) {
    drawVerification(block, item, check);
    return;
  }
  const address = isOffline() ? null : downloadAddress(item, SITE_ORIGIN);
  const entries = cardMenuEntries(address);
  redrawKeepingFocus(block, () => drawStatus(block, installedCardMarkup(item, {
    menu: entries.length > 0,
    offer: address ? updateChecks.offerOf(item.title) : null,
    note: address ? (check?.outcome ?? null) : null,
  })));
  bindInstalledCard(block, {
    launch: () => launch(item),
    uninstall: () => confirmUninstall(item),
    openMenu: (button) => toggleCardMenu(button, { title: item.title, entries, choose: (action) => chooseFromMenu(item, action) }),
    update: () => startJob(item, 'update'),
    repair: () => startJob(item, 'repair'),
  });
  if (address) updateChecks.request(item.title, address);
}

function drawCheckResult(block, item, installed, unfinished) {
  const id = item.id;
  if (!installed && unfinished) {
    drawStatus(block, unfinishedMarkup(id, unfinished));
    block.querySelector('[id^="btn-install-"]').addEventListener('click', () => installGame(item));
    block.querySelector('[id^="btn-uninstall-"]').addEventListener('click', () => confirmUninstall(item));
  } else if (installed) {
    drawInstalled(block, item);
  } else if (isOffline()) {
    drawStatus(block, INSTALL_NEEDS_SERVICE_MARKUP);
  } else {
    drawStatus(block, notInstalledMarkup(id));
    block.querySelector('[id^="btn-install-"]').addEventListener('click', () => installGame(item));
  }
}

/**
 * The install or uninstall of the item that a crash cut short: 'install', 'uninstall' or null. A host that
 * cannot tell (an older one) counts as none: the card then shows "Installer", never "Lancer".
 */
async function unfinishedWork(item) {
  try {
    const work = await invokeCommand('get_unfinished_work', { gameName: item.title });
    return work === 'install' || work === 'uninstall' ? work : null;
  } catch {
    return null;
  }
}

/**
 * Asks the host whether the item is installed and draws the answer into its status block.
 * A check made for a render (`render`) draws only into that render's block while the render is current. Any
 * other check (after an install or an uninstall) looks the block up by id when the answer comes, so it updates
 * whichever library render is shown then; it never replaces the progress box of another running install.
 */
export async function checkGameStatus(item, { render = null, installRun = null } = {}) {
  const startBlock = statusBlock(item.id);
  if (!startBlock) return;
  let installed;
  let unfinished = null;
  let failed = false;
  let failure;
  try {
    installed = await invokeCommand('check_game_installed', { gameName: item.title });
  } catch (caught) {
    failed = true;
    failure = caught;
  }
  if (!failed && installed !== true) unfinished = await unfinishedWork(item);
  let block;
  if (render) {
    if (!render.isCurrent() || !startBlock.isConnected) return;
    block = startBlock;
  } else {
    block = statusBlock(item.id);
    if (!block) return;
  }
  const runningInstall = block.dataset.installRun;
  if (runningInstall && runningInstall !== installRun) return;
  if (failed) {
    drawStatus(block, checkFailedMarkup(failureText(failure)));
  } else {
    drawCheckResult(block, item, installed === true, unfinished);
  }
}

// The cards (by item id) each install was shown on: all of them follow its job, and get the checks or the
// error at its end.
const cardsOfRun = new Map(); // run -> Map(item id -> item)
// The cards of the library drawn last, by title: a job the host tells of for the first time is shown on them.
let shownCards = new Map(); // title -> [item, ...]

/** The status blocks that show this install now, with their items. */
function* shownBoxesOf(flight) {
  for (const card of cardsOfRun.get(flight.run)?.values() ?? []) {
    const block = statusBlock(card.id);
    if (block && block.dataset.installRun === flight.run) yield [block, card];
  }
}

/**
 * Draws the box of an install into a status block, as its job stands (in line, paused or running), and binds
 * its buttons. Drawn again at every state the host tells; a keyboard user's focus stays in the box.
 */
function drawJobBox(block, item, flight) {
  redrawKeepingFocus(block, () => {
    setHtml(block, jobBoxMarkup(item.id, flight.job, flight));
    bindJobBox(block, item, flight);
  });
}

function bindJobBox(block, item, flight) {
  block.dataset.installRun = flight.run;
  if (!cardsOfRun.has(flight.run)) cardsOfRun.set(flight.run, new Map());
  cardsOfRun.get(flight.run).set(String(item.id), item);
  if (jobBoxKind(flight.job) === 'progress') {
    flight.attach({
      label: block.querySelector('[data-role="phase"]'),
      text: block.querySelector('[id^="progress-text-"]'),
      bar: block.querySelector('[id^="progress-bar-"]'),
      rate: block.querySelector('[id^="progress-rate-"]'),
    });
  }
  bindCancelButton(block, item, flight);
  bindJobCommand(block.querySelector('[id^="btn-pause-"]'), 'pause_install', item);
  bindJobCommand(block.querySelector('[id^="btn-resume-"]'), 'resume_install', item);
  bindJobCommand(block.querySelector('[id^="btn-front-"]'), 'move_install_to_front', item);
}

/** Shows on every box of the install whether its "Annuler" was asked already. */
function showCancelAsked(flight) {
  for (const [block] of shownBoxesOf(flight)) {
    const button = block.querySelector('[id^="btn-cancel-"]');
    if (!button) continue;
    button.disabled = flight.cancelAsked;
    button.textContent = flight.cancelAsked ? 'Annulation...' : 'Annuler';
  }
}

/**
 * The box's "Annuler" button asks the host to take the install back. Its state lives on the flight, so a box
 * drawn again (another card, a later render, a new job state) shows the same: asked already, or gone once an
 * installer runs. A host that finds nothing to take back lets it be asked again.
 */
function bindCancelButton(block, item, flight) {
  const cancelButton = block.querySelector('[id^="btn-cancel-"]');
  if (!cancelButton) return;
  cancelButton.addEventListener('click', () => {
    if (flight.cancelAsked) return;
    flight.cancelAsked = true;
    showCancelAsked(flight);
    console.log(`Annulation de ${item.title}...`);
    invokeCommand('cancel_install', { gameName: item.title }).then((taken) => {
      if (taken !== false || flight.ended) return;
      flight.cancelAsked = false;
      showCancelAsked(flight);
    }, (caught) => {
      console.error('Erreur annulation:', caught);
    });
  });
}

const JOB_COMMAND_ERRORS = {
  pause_install: 'Erreur pause:',
  resume_install: 'Erreur reprise:',
  move_install_to_front: 'Erreur file d\'attente:',
};

/**
 * A button that asks the host to move the job (pause, resume, first in line). The host tells the new state by
 * an event, which draws the box again; until then the button stays pressed, and a refusal frees it.
 */
function bindJobCommand(button, command, item) {
  if (!button) return;
  button.addEventListener('click', async () => {
    if (button.disabled) return;
    button.disabled = true;
    let moved = false;
    try {
      moved = (await invokeCommand(command, { gameName: item.title })) === true;
    } catch (caught) {
      console.error(JOB_COMMAND_ERRORS[command], caught);
      window.showNotification(failureText(caught), 'error');
    }
    if (!moved) button.disabled = false;
  });
}

/** After a job changed the title's files, the host is asked again whether an update waits for it. */
function askUpdateAgain(title, item) {
  const address = item ? downloadAddress(item, SITE_ORIGIN) : null;
  if (address) updateChecks.askAgain(title, address);
  else updateChecks.forget(title);
}

/**
 * What the end of a job (install, update, repair) leaves on the cards that showed it: the checks, or the error
 * with "Réessayer" (which starts the same kind of job again).
 */
function concludeInstall(flight, outcome) {
  const { run, title, kind } = flight;
  const words = JOB_KINDS[kind];
  const cards = [...(cardsOfRun.get(run)?.values() ?? [])];
  cardsOfRun.delete(run);
  if (kind !== 'install' || outcome.state === 'done') askUpdateAgain(title, cards[0] ?? shownCards.get(title)?.[0]);
  if (outcome.state === 'done') {
    console.log(`${words.done} ${title}`);
    for (const card of cards) {
      for (const delay of POST_INSTALL_CHECK_DELAYS_MS) {
        if (delay === 0) checkGameStatus(card, { installRun: run });
        else setTimeout(() => checkGameStatus(card, { installRun: run }), delay);
      }
    }
    return;
  }
  if (outcome.state === 'cancelled') {
    // The host took back what it wrote: each card goes back to what the machine holds (its install button after
    // a first install, "Lancer" after an update or a repair).
    console.log(`${words.cancelled} ${title}`);
    for (const card of cards) checkGameStatus(card, { installRun: run });
    return;
  }
  const text = outcome.error === undefined || outcome.error === null ? words.failedText : failureText(outcome.error);
  console.error(words.failed, text);
  // Wherever this install is still shown (the card may have been drawn again by a later render).
  for (const card of cards) {
    const shown = statusBlock(card.id);
    if (!shown || shown.dataset.installRun !== run) continue;
    drawStatus(shown, installFailedMarkup(card.id, text));
    shown.querySelector('[id^="btn-retry-"]').addEventListener('click', () => startJob(card, kind));
  }
}

const flightView = {
  changed(flight) {
    for (const [block, card] of shownBoxesOf(flight)) drawJobBox(block, card, flight);
  },
  // A job this page did not follow (found after a reload, or started elsewhere): its cards show it at once.
  found(flight) {
    for (const item of shownCards.get(flight.title) ?? []) {
      const block = statusBlock(item.id);
      if (block) drawJobBox(block, item, flight);
    }
  },
  ended: concludeInstall,
};

/** The install events go to their titles' flights from the first library render or install on. */
function followInstallJobs() {
  followInstallEvents(listenHostEvent, flightView);
}

/** How long the checks of a render wait for the host's job list before they go ahead without it. */
const JOB_LIST_WAIT_MS = 2000;

/**
 * Asks the host for its jobs and follows those the page did not know; resolves once they are drawn, or after
 * JOB_LIST_WAIT_MS (a list that comes later is still followed). An older host lists none.
 */
function followHostJobs() {
  const mark = jobEventMark();
  const listed = invokeCommand('list_install_jobs').then((jobs) => restoreJobs(jobs, mark), () => {});
  return Promise.race([listed, new Promise((resolve) => { setTimeout(resolve, JOB_LIST_WAIT_MS); })]);
}

/**
 * Starts a job of the host's queue for the item: 'install' (download and install, also to run an installer
 * again), 'update' or 'repair'. The host answers at the job's end (a pause leaves the answer pending). The card
 * follows the job's events, then checks the game three times. While the title has a job (a second click,
 * another card of the same title, a card drawn by a later render) the block only shows that job: the host is
 * never asked twice.
 */
async function startJob(item, kind) {
  const block = statusBlock(item.id);
  if (!block) return;
  followInstallJobs();
  const running = flightOf(item.title);
  if (running) {
    drawJobBox(block, item, running);
    return;
  }
  // The flight exists before the command goes out: the router finds it for the job's very first event.
  const flight = beginFlight(item.title, undefined, kind);
  forgetVerification(item.title);
  drawJobBox(block, item, flight);
  const address = downloadAddress(item, SITE_ORIGIN);
  if (!address) {
    flight.end({ state: 'failed', error: 'Fichier non disponible.' });
    return;
  }
  const words = JOB_KINDS[flight.kind];
  console.log(`${words.starting} ${item.title}...`);
  try {
    await invokeCommand(words.command, { gameName: item.title, downloadUrl: address });
    flight.end({ state: 'done' });
  } catch (failure) {
    // Ended already when the job's ending event came first; otherwise a refusal, or an older host's answer.
    flight.end(flight.cancelAsked ? { state: 'cancelled' } : { state: 'failed', error: failure });
  }
}

/** Downloads and installs the item (see startJob). */
export function installGame(item) {
  return startJob(item, 'install');
}

// A check of a title's files moves its cards: the box while it runs, then the installed card with what it found.
const verificationView = {
  changed(check) {
    for (const item of shownCards.get(check.title) ?? []) {
      const block = statusBlock(item.id);
      if (block && !block.dataset.installRun) drawInstalled(block, item);
    }
  },
  progressed(check) {
    for (const item of shownCards.get(check.title) ?? []) {
      const block = statusBlock(item.id);
      if (block) showVerificationProgress(block, item.id, check);
    }
  },
};

/**
 * The library while the service cannot be reached: the last list the service sent for this account, reduced to
 * the titles the host finds installed, each with "Lancer" and "Désinstaller" working through the host.
 */
function renderOfflineLibrary() {
  return renderCatalogView({
    renderLog: 'Rendu de la bibliothèque hors ligne',
    errorLog: 'Erreur bibliothèque hors ligne:',
    header: { title: 'Ma Bibliothèque', subtitle: 'Vos jeux installés, hors ligne', idPrefix: 'filter-' },
    gridId: 'library-grid',
    waiting: ['Recherche de vos jeux installés...'],
    load: () => keepInstalled(keptLibrary(state.currentUser), (title) => invokeCommand('check_game_installed', { gameName: title })),
    needsSignIn: () => false,
    emptyMarkup: OFFLINE_EMPTY_MARKUP,
    cardMarkup,
    onItems(items) {
      placeholderOnFailedCovers(document.getElementById('library-grid'));
      for (const item of items) {
        const block = statusBlock(item.id);
        if (block) drawCheckResult(block, item, true);
      }
    },
    errorPane: { retryId: 'library-retry', textClasses: 'font-black tracking-widest' },
    rerender: renderLibrary,
  });
}

/** The list the service sent, kept on this machine for the offline library before the view filters it. */
async function loadAndKeepLibrary() {
  const items = await getLibrary();
  keepLibrary(state.currentUser, items);
  return items;
}

/**
 * Draws the library into the content element; the per-item checks go on after it returns. Offline, the
 * library comes from what this machine kept.
 */
export function renderLibrary() {
  if (isOffline()) return renderOfflineLibrary();
  followInstallJobs();
  followVerifications(listenHostEvent, verificationView);
  forgetEndedVerifications();
  return renderCatalogView({
    renderLog: 'Rendu de la bibliothèque',
    errorLog: 'Erreur chargement bibliothèque:',
    header: {
      title: 'Ma Bibliothèque', subtitle: 'Vos jeux et applications installés', idPrefix: 'filter-', extra: INSTALL_LIMIT_MARKUP,
    },
    onHeader: showInstallLimit,
    gridId: 'library-grid',
    waiting: ['Chargement de votre collection...'],
    load: loadAndKeepLibrary,
    needsSignIn: libraryNeedsSignIn,
    emptyMarkup: EMPTY_MARKUP,
    onEmpty(grid) {
      grid.querySelector('#go-to-store').addEventListener('click', () => goTo('store'));
    },
    cardMarkup,
    // A title with a job shows it. The checks of the others go out once the host listed its jobs (or did not
    // answer in time), so that a card of a title in line or paused after a reload never offers "Lancer".
    onItems(items, render) {
      shownCards = new Map();
      for (const item of items) {
        if (!shownCards.has(item.title)) shownCards.set(item.title, []);
        shownCards.get(item.title).push(item);
      }
      const unfollowed = [];
      for (const item of items) {
        const flight = flightOf(item.title);
        const block = flight && statusBlock(item.id);
        if (block) drawJobBox(block, item, flight);
        else unfollowed.push(item);
      }
      followHostJobs().then(() => {
        for (const item of unfollowed) if (!flightOf(item.title)) checkGameStatus(item, { render });
      });
    },
    errorPane: { retryId: 'library-retry', textClasses: 'font-black tracking-widest' },
    rerender: renderLibrary,
  });
}
