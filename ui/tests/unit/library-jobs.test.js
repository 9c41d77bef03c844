// A library card follows its title's install job: the box each job state draws, and the jobs the host lists
// found again by a new render (after a reload), before any check could offer "Lancer".
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { jobBoxMarkup } from '../../src/catalogue/install-markup.js';
import { setHtml } from '../../src/core/dom.js';

const folded = (element) => element.textContent.replace(/\s+/g, ' ').trim();

describe('the box of each job state', () => {
  const job = (state, fields = {}) => ({ state, place: 0, progress: 0, total: 0, held: false, ...fields });
  // [job, flags, text shown, buttons offered]
  const cases = [
    [null, {}, 'Téléchargement... 0% Annuler', ['btn-cancel-7']],
    [job('waiting', { place: 1 }), {}, 'En attente Position 1 dans la file Annuler', ['btn-cancel-7']],
    [job('waiting', { place: 3 }), {}, 'En attente Position 3 dans la file Passer en premier Annuler', ['btn-front-7', 'btn-cancel-7']],
    [job('downloading', { progress: 1, total: 4 }), {}, 'Téléchargement... 25% Pause Annuler', ['btn-pause-7', 'btn-cancel-7']],
    [job('downloading', { progress: 12897485 }), {}, 'Téléchargement... 12.3 Mo Pause Annuler', ['btn-pause-7', 'btn-cancel-7']],
    [job('paused', { progress: 3, total: 10 }), {}, 'En pause 30% Reprendre Annuler', ['btn-resume-7', 'btn-cancel-7']],
    [job('paused', { held: true }), {}, 'En attente Reprendre Annuler', ['btn-resume-7', 'btn-cancel-7']],
    [job('extracting', { progress: 4, total: 4 }), {}, 'Extraction... Patientez Annuler', ['btn-cancel-7']],
    [job('installing', { progress: 4, total: 4 }), {}, 'Installation... Patientez', []],
    // An older host says nothing of jobs; its "Installing..." still takes "Annuler" away.
    [null, { installerRunning: true }, 'Téléchargement... 0%', []],
    [job('paused', { progress: 1, total: 2 }), { cancelAsked: true }, 'En pause 50% Reprendre Annulation...', ['btn-resume-7']],
    // An update or a repair says which it is; an install (or a kind the page does not know) says nothing more.
    [job('downloading', { progress: 1, total: 4 }), { kind: 'update' }, 'Mise à jour Téléchargement... 25% Pause Annuler', ['btn-pause-7', 'btn-cancel-7']],
    [job('waiting', { place: 2 }), { kind: 'repair' }, 'Réparation En attente Position 2 dans la file Passer en premier Annuler', ['btn-front-7', 'btn-cancel-7']],
    [job('paused', { progress: 1, total: 4 }), { kind: 'update' }, 'Mise à jour En pause 25% Reprendre Annuler', ['btn-resume-7', 'btn-cancel-7']],
    [job('extracting', { progress: 4, total: 4 }), { kind: 'install' }, 'Extraction... Patientez Annuler', ['btn-cancel-7']],
    [job('installing', { progress: 4, total: 4 }), { kind: 'reinstall' }, 'Installation... Patientez', []],
  ];

  it.each(cases)('%o %o reads "%s"', (state, flags, text, buttons) => {
    const block = setHtml(document.createElement('div'), jobBoxMarkup(7, state, flags));
    expect(folded(block)).toBe(text);
    expect([...block.querySelectorAll('button:not([disabled])')].map((button) => button.id)).toEqual(buttons);
    expect(block.querySelectorAll('button[type="button"]').length).toBe(block.querySelectorAll('button').length);
  });

  it('draws the bar of a paused job where it stopped', () => {
    const block = setHtml(document.createElement('div'), jobBoxMarkup(7, job('paused', { progress: 3, total: 4 })));
    expect(block.querySelector('#progress-bar-7').style.width).toBe('75%');
    expect(block.querySelector('[role="progressbar"]').getAttribute('aria-valuenow')).toBe('75');
  });
});

vi.mock('../../src/core/service-client.js', async (importOriginal) => ({
  ...(await importOriginal()),
  getLibrary: vi.fn(async () => [
    { id: 1, title: 'Nebula Drift', category: 'game', genre: 'Course' },
    { id: 2, title: 'Iron Hollow', category: 'game', genre: 'Action' },
    { id: 3, title: 'Void Courier', category: 'game', genre: 'Aventure' },
    { id: 4, title: 'Pixel Forge', category: 'app', genre: 'Outil' },
  ]),
}));
const host = vi.hoisted(() => ({ answers: {}, calls: [], handlers: new Map() }));
vi.mock('../../src/core/host-bridge.js', () => ({
  invokeCommand: vi.fn(async (command, args = {}) => {
    host.calls.push([command, args]);
    const answer = host.answers[command];
    if (answer === undefined) throw `Commande inconnue : ${command}`;
    return typeof answer === 'function' ? answer(args) : answer;
  }),
  listenHostEvent: vi.fn(async (name, handler) => {
    host.handlers.set(name, handler);
    return () => {};
  }),
}));

const { renderLibrary } = await import('../../src/catalogue/library-view.js');
const { state } = await import('../../src/core/page-state.js');

describe('jobs found again by a library render', () => {
  beforeEach(() => {
    state.currentFilter = 'all';
    document.body.innerHTML = '<main><div id="content"></div></main>';
    window.showNotification = vi.fn();
    host.calls.length = 0;
  });

  it('shows the listed jobs on their cards and checks only the other titles', async () => {
    host.answers = {
      list_install_jobs: [
        { gameName: 'Iron Hollow', state: 'downloading', place: 0, progress: 1, total: 4, held: false },
        { gameName: 'Void Courier', state: 'waiting', place: 2, progress: 0, total: 0, held: false },
        { gameName: 'Nebula Drift', state: 'paused', place: 0, progress: 3, total: 10, held: false },
      ],
      // Whatever the machine holds of a title with a job, its card shows the job.
      check_game_installed: true,
      get_unfinished_work: null,
    };
    await renderLibrary();
    const status = (id) => folded(document.getElementById(`game-status-container-${id}`));
    await vi.waitFor(() => expect(status(4)).toBe('Lancer Désinstaller'));
    expect([1, 2, 3].map(status)).toEqual([
      'En pause 30% Reprendre Annuler',
      'Téléchargement... 25% Pause Annuler',
      'En attente Position 2 dans la file Passer en premier Annuler',
    ]);
    const checked = host.calls.filter(([command]) => command === 'check_game_installed').map(([, args]) => args.gameName);
    expect(checked).toEqual(['Pixel Forge']);

    // The job's next events move its card; its end checks the title.
    const send = (payload) => host.handlers.get('install-job')({ payload });
    send({ gameName: 'Nebula Drift', state: 'waiting', place: 1, progress: 3, total: 10, held: false });
    expect(status(1)).toBe('En attente Position 1 dans la file Annuler');
    send({ gameName: 'Nebula Drift', state: 'done', place: 0, progress: 10, total: 10, held: false });
    await vi.waitFor(() => expect(status(1)).toBe('Lancer Désinstaller'));
  });

  it('a paused job is resumed through the host, and a refusal frees the button', async () => {
    host.answers = {
      list_install_jobs: [{ gameName: 'Iron Hollow', state: 'paused', place: 0, progress: 0, total: 0, held: true }],
      check_game_installed: false,
      get_unfinished_work: null,
      resume_install: false,
    };
    await renderLibrary();
    await vi.waitFor(() => expect(document.getElementById('btn-resume-2')).not.toBeNull());
    document.getElementById('btn-resume-2').click();
    expect(document.getElementById('btn-resume-2').disabled).toBe(true);
    await vi.waitFor(() => expect(document.getElementById('btn-resume-2').disabled).toBe(false));
    expect(host.calls.filter(([command]) => command === 'resume_install')).toEqual([['resume_install', { gameName: 'Iron Hollow' }]]);
  });
});
