// Library view: owned items as cards tied to the local machine (installed or not), with install, launch and uninstall.
import { getLibrary } from '../core/service-client.js';
import { invokeCommand, listenHostEvent } from '../core/host-bridge.js';
import { coverMarkup, placeholderOnFailedCovers } from './catalog-markup.js';
import { downloadAddress, failureText, keepInstalled, libraryNeedsSignIn } from './catalog-rules.js';
import { renderCatalogView } from './view-frame.js';
import { SITE_ORIGIN } from '../core/config.js';
import { html, setHtml } from '../core/dom.js';
import { beginFlight, flightOf } from './install-flights.js';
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

const CHECKING_MARKUP = html`<button type="button" disabled class="w-full py-3 rounded-xl bg-white/5 text-white/20 font-bold uppercase tracking-widest text-xs animate-pulse">Vérification...</button>`;

function installedMarkup(id) {
  return html`
    <div class="flex flex-col gap-3">
      <button type="button" id="btn-launch-${id}" class="btn-neon w-full py-3 rounded-xl font-bold uppercase tracking-widest text-sm shadow-lg shadow-vh-cyan/10">Lancer</button>
      <button type="button" id="btn-uninstall-${id}" class="py-1 text-[10px] text-white/50 hover:text-red-500 uppercase font-bold tracking-widest transition-colors">Désinstaller</button>
    </div>`;
}

function notInstalledMarkup(id) {
  return html`<button type="button" id="btn-install-${id}" class="btn-neon w-full py-3 rounded-xl font-bold uppercase tracking-widest text-sm">Installer</button>`;
}

// Offline, a title found not installed (just uninstalled) cannot be installed: the download needs the service.
const INSTALL_NEEDS_SERVICE_MARKUP = html`
  <div class="flex flex-col gap-2">
    <button type="button" disabled class="w-full py-3 rounded-xl bg-white/5 text-white/20 font-bold uppercase tracking-widest text-sm cursor-not-allowed">Installer</button>
    <p class="text-[10px] text-white/50 text-center">L'installation a besoin du service.</p>
  </div>`;

/**
 * A title whose install or uninstall was cut short (the launcher was killed): its folder may hold any part of the
 * game. Installing again finishes the install, uninstalling again finishes the removal; there is nothing to launch.
 */
function unfinishedMarkup(id, work) {
  const label = work === 'install' ? "Reprendre l'installation" : 'Installer';
  return html`
    <div class="flex flex-col gap-3">
      <button type="button" id="btn-install-${id}" class="btn-neon w-full py-3 rounded-xl font-bold uppercase tracking-widest text-sm">${label}</button>
      <button type="button" id="btn-uninstall-${id}" class="py-1 text-[10px] text-white/50 hover:text-red-500 uppercase font-bold tracking-widest transition-colors">Désinstaller</button>
    </div>`;
}

function checkFailedMarkup(text) {
  return html`<p class="text-red-500 text-[10px]">Erreur système: ${text}</p>`;
}

function progressMarkup(id) {
  return html`
    <div class="w-full bg-white/5 p-4 rounded-xl border border-white/5">
      <div class="flex justify-between text-[10px] font-bold uppercase tracking-widest mb-3">
        <span data-role="phase" aria-live="polite" class="text-vh-cyan">Téléchargement...</span>
        <span id="progress-text-${id}" class="text-white/60">0%</span>
      </div>
      <div role="progressbar" aria-label="Progression" aria-valuemin="0" aria-valuemax="100" aria-valuenow="0" class="w-full h-1.5 bg-black/40 rounded-full overflow-hidden">
        <div id="progress-bar-${id}" class="h-full bg-vh-cyan shadow-[0_0_10px_rgba(0,255,242,0.5)]" style="width: 0%"></div>
      </div>
      <div class="flex justify-between items-center gap-2 mt-3 text-[10px]">
        <span id="progress-rate-${id}" class="text-white/50 tabular-nums"></span>
        <button type="button" id="btn-cancel-${id}" class="text-white/50 hover:text-red-500 font-bold uppercase tracking-widest transition-colors">Annuler</button>
      </div>
    </div>`;
}

function installFailedMarkup(id, text) {
  return html`
    <div class="bg-red-500/10 border border-red-500/20 p-3 rounded-xl">
      <p class="text-red-500 text-[10px] font-bold uppercase mb-2">Erreur</p>
      <p class="text-white/60 text-[10px]">${text}</p>
      <button type="button" id="btn-retry-${id}" class="mt-2 text-vh-cyan text-[10px] font-bold uppercase hover:underline">Réessayer</button>
    </div>`;
}

function cardMarkup(item) {
  const id = item.id;
  return html`
    <div class="group glass rounded-2xl overflow-hidden border border-white/5 hover:border-vh-cyan/30 transition-all duration-500 flex flex-col">
      ${coverMarkup(item, { veil: 'bg-linear-to-t from-black/90 via-black/20 to-transparent' })}
      <div class="p-6 flex flex-col flex-1">
        <h2 class="text-xl font-bold transition-colors group-hover:text-vh-cyan">${item.title}</h2>
        <p class="text-xs text-white/50 font-medium uppercase tracking-wider mb-6">${item.genre}</p>
        <div id="game-status-container-${id}" class="mt-auto">${CHECKING_MARKUP}</div>
      </div>
    </div>`;
}

const EMPTY_MARKUP = html`
  <div class="col-span-full glass rounded-2xl border border-white/5 py-20 flex flex-col items-center gap-4">
    <div class="text-6xl opacity-20" aria-hidden="true">📦</div>
    <p class="text-white/50 font-medium">Aucun élément trouvé dans cette catégorie.</p>
    <button type="button" id="go-to-store" class="text-vh-cyan hover:underline text-sm font-bold uppercase tracking-widest">Visiter la boutique</button>
  </div>`;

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
      checkGameStatus(item);
    },
  );
}

function drawCheckResult(block, item, installed, unfinished) {
  const id = item.id;
  if (!installed && unfinished) {
    drawStatus(block, unfinishedMarkup(id, unfinished));
    block.querySelector('[id^="btn-install-"]').addEventListener('click', () => installGame(item));
    block.querySelector('[id^="btn-uninstall-"]').addEventListener('click', () => confirmUninstall(item));
  } else if (installed) {
    drawStatus(block, installedMarkup(id));
    block.querySelector('[id^="btn-launch-"]').addEventListener('click', () => launch(item));
    block.querySelector('[id^="btn-uninstall-"]').addEventListener('click', () => confirmUninstall(item));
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

// The cards (by item id) each install in flight was shown on: all of them get the checks or the error at the end.
const cardsOfRun = new Map(); // run -> Map(item id -> item)

/** Draws the progress box of an install in flight into a status block and feeds it from that install. */
function drawProgressBox(block, item, flight) {
  setHtml(block, progressMarkup(item.id));
  block.dataset.installRun = flight.run;
  if (!cardsOfRun.has(flight.run)) cardsOfRun.set(flight.run, new Map());
  cardsOfRun.get(flight.run).set(String(item.id), item);
  flight.attach({
    label: block.querySelector('[data-role="phase"]'),
    text: block.querySelector('[id^="progress-text-"]'),
    bar: block.querySelector('[id^="progress-bar-"]'),
    rate: block.querySelector('[id^="progress-rate-"]'),
  });
  bindCancelButton(block, item, flight);
}

/**
 * The box's "Annuler" button asks the host to take the install back. Its state lives on the flight, so a box
 * drawn again (another card, a later render) shows the same: asked already, or gone once an installer runs.
 */
function bindCancelButton(block, item, flight) {
  const cancelButton = block.querySelector('[id^="btn-cancel-"]');
  if (!cancelButton) return;
  const showAsked = () => {
    cancelButton.disabled = true;
    cancelButton.textContent = 'Annulation...';
  };
  if (flight.installerRunning) cancelButton.hidden = true;
  if (flight.cancelAsked) showAsked();
  cancelButton.addEventListener('click', () => {
    if (flight.cancelAsked) return;
    flight.cancelAsked = true;
    showAsked();
    console.log(`Annulation de ${item.title}...`);
    invokeCommand('cancel_install', { gameName: item.title }).catch((caught) => {
      console.error('Erreur annulation:', caught);
    });
  });
}

/** Hides "Annuler" wherever this install is shown: an installer that runs cannot be taken back. */
function hideCancelButtons(run) {
  for (const card of cardsOfRun.get(run)?.values() ?? []) {
    const shown = statusBlock(card.id);
    if (!shown || shown.dataset.installRun !== run) continue;
    const button = shown.querySelector('[id^="btn-cancel-"]');
    if (button) button.hidden = true;
  }
}

/**
 * Downloads and installs the item with live progress, then checks it three times. While the title is in
 * flight (a second click, another card of the same title, a card drawn by a later render) the block only
 * shows that install's progress: the host is never asked twice.
 */
export async function installGame(item) {
  const block = statusBlock(item.id);
  if (!block) return;
  const running = flightOf(item.title);
  if (running) {
    drawProgressBox(block, item, running);
    return;
  }
  const flight = beginFlight(item.title);
  const { run } = flight;
  drawProgressBox(block, item, flight);
  const onStatus = (payload) => {
    flight.status(payload);
    if (payload === 'Installing...') {
      flight.installerRunning = true;
      hideCancelButtons(run);
    }
  };

  const unsubscribes = [];
  let failed = false;
  let failure;
  try {
    // Events sent before a subscription exists are lost, so all are in place before the host starts.
    unsubscribes.push(await listenHostEvent('download-progress', (event) => flight.progress(event.payload)));
    unsubscribes.push(await listenHostEvent('install-status', (event) => onStatus(event.payload)));
    unsubscribes.push(await listenHostEvent('download-retry', (event) => flight.retry(event.payload)));
    const address = downloadAddress(item, SITE_ORIGIN);
    if (!address) throw new Error('Fichier non disponible.');
    console.log(`Installation de ${item.title}...`);
    await invokeCommand('download_and_install_game', { gameName: item.title, downloadUrl: address });
  } catch (caught) {
    failed = true;
    failure = caught;
  } finally {
    for (const unsubscribe of unsubscribes) unsubscribe();
    flight.end();
  }

  const cards = [...(cardsOfRun.get(run)?.values() ?? [])];
  cardsOfRun.delete(run);
  if (!failed) {
    console.log(`Installation terminée: ${item.title}`);
    for (const card of cards) {
      for (const delay of POST_INSTALL_CHECK_DELAYS_MS) {
        if (delay === 0) checkGameStatus(card, { installRun: run });
        else setTimeout(() => checkGameStatus(card, { installRun: run }), delay);
      }
    }
    return;
  }
  if (flight.cancelAsked) {
    // The host took back what it wrote: each card goes back to what the machine holds, its install button.
    console.log(`Installation annulée: ${item.title}`);
    for (const card of cards) checkGameStatus(card, { installRun: run });
    return;
  }
  console.error('Erreur installation:', failure);
  // Wherever this install is still shown (the card may have been drawn again by a later render).
  for (const card of cards) {
    const shown = statusBlock(card.id);
    if (!shown || shown.dataset.installRun !== run) continue;
    drawStatus(shown, installFailedMarkup(card.id, failureText(failure)));
    shown.querySelector('[id^="btn-retry-"]').addEventListener('click', () => installGame(card));
  }
}

const OFFLINE_EMPTY_MARKUP = html`
  <div class="col-span-full glass rounded-2xl border border-white/5 py-20 flex flex-col items-center gap-4 text-center">
    <div class="text-6xl opacity-20">📦</div>
    <p class="text-white/50 font-medium">Aucun jeu installé de votre bibliothèque à afficher hors ligne.</p>
  </div>`;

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
  return renderCatalogView({
    renderLog: 'Rendu de la bibliothèque',
    errorLog: 'Erreur chargement bibliothèque:',
    header: { title: 'Ma Bibliothèque', subtitle: 'Vos jeux et applications installés', idPrefix: 'filter-' },
    gridId: 'library-grid',
    waiting: ['Chargement de votre collection...'],
    load: loadAndKeepLibrary,
    needsSignIn: libraryNeedsSignIn,
    emptyMarkup: EMPTY_MARKUP,
    onEmpty(grid) {
      grid.querySelector('#go-to-store').addEventListener('click', () => goTo('store'));
    },
    cardMarkup,
    // Every check starts at once; none is waited for. A title in flight shows its install instead.
    onItems(items, render) {
      for (const item of items) {
        const flight = flightOf(item.title);
        const block = flight && statusBlock(item.id);
        if (block) drawProgressBox(block, item, flight);
        else checkGameStatus(item, { render });
      }
    },
    errorPane: { retryId: 'library-retry', textClasses: 'font-black tracking-widest' },
    rerender: renderLibrary,
  });
}
