// The library header's choice of how many downloads the host runs at once (1 to 3), shown once the host tells its
// number (an older host does not).
import { failureText } from './catalog-rules.js';
import { html } from '../core/dom.js';
import { invokeCommand } from '../core/host-bridge.js';

const INSTALL_LIMITS = [1, 2, 3];

/** The control, hidden until the host tells its number. */
export const INSTALL_LIMIT_MARKUP = html`
  <div id="install-limit-field" hidden class="flex items-center gap-2">
    <label for="install-limit" class="text-[10px] font-bold uppercase tracking-widest text-white/60">Téléchargements simultanés</label>
    <select id="install-limit" class="appearance-none [color-scheme:dark] bg-vh-gray text-white text-xs font-bold rounded-lg border border-white/10 px-3 py-1.5 cursor-pointer">
      ${INSTALL_LIMITS.map((limit) => html`<option value="${limit}">${limit}</option>`)}
    </select>
  </div>`;

/** Fills the header's limit control from the host and sends every choice; the host's answer is what shows. */
export async function showInstallLimit(container) {
  const field = container.querySelector('#install-limit-field');
  const select = field?.querySelector('select');
  if (!select) return;
  let inForce;
  try {
    inForce = await invokeCommand('get_install_limit');
  } catch {
    return; // an older host: one download at a time, nothing to choose
  }
  if (!field.isConnected || !INSTALL_LIMITS.includes(inForce)) return;
  select.value = String(inForce);
  field.hidden = false;
  let asked = 0;
  select.addEventListener('change', async () => {
    const request = ++asked;
    try {
      const now = await invokeCommand('set_install_limit', { limit: Number(select.value) });
      if (INSTALL_LIMITS.includes(now)) inForce = now;
    } catch (failure) {
      console.error('Erreur limite de téléchargements:', failure);
      window.showNotification(failureText(failure), 'error');
    }
    // Only the answer to the last choice sets what shows.
    if (request === asked) select.value = String(inForce);
  });
}
