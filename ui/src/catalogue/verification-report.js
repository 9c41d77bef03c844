// What a check of a game's files found, in words: all intact, or which files are missing and which are damaged,
// each group with its count and a short list of names (the host names them relative to the game folder).

/** How many names of each group the card lists; the rest is counted. */
export const LISTED_NAMES = 5;

export const INTACT_TEXT = 'Tous les fichiers sont intacts.';

const names = (value) => (Array.isArray(value) ? value.filter((name) => typeof name === 'string' && name !== '') : []);

/** "1 fichier manquant", "3 fichiers endommagés". */
function countText(count, adjective) {
  const plural = count > 1 ? 's' : '';
  return `${count} fichier${plural} ${adjective}${plural}`;
}

function group(list, adjective) {
  if (list.length === 0) return null;
  const rest = list.length - LISTED_NAMES;
  return {
    heading: countText(list.length, adjective),
    names: list.slice(0, LISTED_NAMES),
    more: rest > 0 ? `… et ${rest} autre${rest > 1 ? 's' : ''}` : '',
  };
}

/**
 * The report of a `verify_game_files` answer ({ checked, missing: [names], damaged: [names] }):
 * { intact: true, text } when nothing is missing or damaged, else { intact: false, groups: [{ heading, names,
 * more }] } with the missing files first, then the damaged ones.
 */
export function verificationReport(result) {
  const missing = names(result?.missing);
  const damaged = names(result?.damaged);
  if (missing.length === 0 && damaged.length === 0) return { intact: true, text: INTACT_TEXT, groups: [] };
  return { intact: false, groups: [group(missing, 'manquant'), group(damaged, 'endommagé')].filter(Boolean) };
}

/** The report in one sentence, for what a screen reader is told: "1 fichier manquant, 2 fichiers endommagés." */
export function reportSummary(report) {
  if (report.intact) return report.text;
  return `${report.groups.map((found) => found.heading).join(', ')}.`;
}
