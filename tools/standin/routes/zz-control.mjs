// Test control (only with --test-control): reset the data, script faults for the next requests, and switch the
// update demo's version.
import { HttpError } from '../lib/http.mjs';
import { UPDATE_DEMO_VERSIONS } from '../lib/update-demo.mjs';

export function register(router, services) {
  if (!services.config.testControl) return;

  router.post('/__standin/reset', () => {
    services.store.reset();
    services.sessions.clear();
    services.faults.length = 0;
    for (const hook of services.resetHooks) hook();
    return { reset: true };
  });

  /**
   * Adds a fault: { path (exact, or a prefix ending in "*"), method?, status?, contentType?, body?,
   * times? (default 1; 0 means until cleared), delayMs?, drop? (close the connection without a reply),
   * pass? (only wait delayMs, then answer as usual) }.
   */
  router.post('/__standin/faults', async (ctx) => {
    const fault = await ctx.json();
    if (typeof fault.path !== 'string' || !fault.path.startsWith('/')) throw new HttpError(400, 'path required');
    const times = fault.times ?? 1;
    services.faults.push({ ...fault, times: times > 0 ? times : undefined });
    return { faults: services.faults.length };
  });

  router.delete('/__standin/faults', () => {
    services.faults.length = 0;
    return { faults: 0 };
  });

  // Which archive the update demo's download serves: JSON { version: 1 | 2 } → { version, etag, size } (the
  // archive is written first when it is missing). The reset goes back to version 1.
  router.post('/__standin/update-demo', async (ctx) => {
    const { version } = await ctx.json();
    if (!UPDATE_DEMO_VERSIONS.includes(version)) throw new HttpError(400, `version must be one of ${UPDATE_DEMO_VERSIONS.join(', ')}`);
    return services.updateDemo.select(version);
  });

  // The real-time hub's faults: every open stream ends ("close", as when a connection is cut), and with
  // "restart" the hub also forgets the updates it kept, as a restarted hub does.
  router.post('/__standin/hub/:action', (ctx) => {
    const { hub } = services;
    if (!hub) throw new HttpError(404, 'no hub');
    const action = ctx.params.action;
    if (action !== 'close' && action !== 'restart') throw new HttpError(404, 'unknown hub action');
    const streams = hub.subscriberCount;
    hub.closeAll();
    if (action === 'restart') hub.clearHistory();
    return { closed: streams };
  });
}
