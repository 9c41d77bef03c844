// The kinds of job the host's download queue runs for a title: a first install, an update, or a repair (only the
// files a check found missing or damaged are fetched again). All three go through the same queue, events and
// box; what differs is the command that starts them and the words the page uses for them.

/** By kind: the host command that starts the job, the box's caption, and the console lines of its steps. */
export const JOB_KINDS = Object.freeze({
  install: Object.freeze({
    command: 'download_and_install_game',
    caption: '',
    starting: 'Installation de',
    done: 'Installation terminée:',
    cancelled: 'Installation annulée:',
    failed: 'Erreur installation:',
    failedText: "L'installation a échoué.",
  }),
  update: Object.freeze({
    command: 'update_game',
    caption: 'Mise à jour',
    starting: 'Mise à jour de',
    done: 'Mise à jour terminée:',
    cancelled: 'Mise à jour annulée:',
    failed: 'Erreur mise à jour:',
    failedText: 'La mise à jour a échoué.',
  }),
  repair: Object.freeze({
    command: 'repair_game',
    caption: 'Réparation',
    starting: 'Réparation de',
    done: 'Réparation terminée:',
    cancelled: 'Réparation annulée:',
    failed: 'Erreur réparation:',
    failedText: 'La réparation a échoué.',
  }),
});

/** The kind a host value names; anything else (an older host names none) is an install. */
export function jobKind(value) {
  return value === 'update' || value === 'repair' ? value : 'install';
}
