// Which installed titles have an update waiting. The host answers each question (`check_game_update`) by asking
// the service about the title's download, so the questions go out a few at a time, each title once: the answer
// is kept for the page's life (a reload asks again), and asked again only when a job changed the title's files.
// A failed question is logged and counts as answered with nothing to offer. Nothing is asked while the service
// cannot be reached.

/** How many titles are asked about at once. */
export const UPDATE_CHECK_LIMIT = 4;

/** What an answer offers: an update and the bytes it downloads, or nothing. */
function offerFrom(answer) {
  const update = answer !== null && typeof answer === 'object' && answer.update === true;
  const size = update ? Number(answer.downloadSize) : 0;
  return { update, downloadSize: Number.isFinite(size) && size > 0 ? size : 0 };
}

/**
 * The scheduler of the questions.
 *   ask(title, address)   the host question; resolves with its answer, rejects with its failure
 *   allowed()             whether questions may go out now (false offline); asked when one is added and when it
 *                         would start, so a title in line when the service is lost is left unasked
 *   onAnswer(title, offer) after each answer that still holds (offer: { update, downloadSize }, or null when the
 *                         question failed)
 *   onFailure(title, failure)
 */
export function createUpdateChecks({
  ask, allowed = () => true, onAnswer = () => {}, onFailure = () => {}, limit = UPDATE_CHECK_LIMIT,
}) {
  const answers = new Map(); // title -> offer, or null after a failure
  const line = []; // { title, address } in the order they came
  const asking = new Map(); // title -> { stale, again: address | undefined }

  const inLine = (title) => line.some((entry) => entry.title === title);

  function pump() {
    while (asking.size < limit && line.length > 0) {
      const { title, address } = line.shift();
      if (allowed()) run(title, address);
    }
  }

  async function run(title, address) {
    const question = { stale: false, again: undefined };
    asking.set(title, question);
    let offer = null;
    try {
      offer = offerFrom(await ask(title, address));
    } catch (failure) {
      if (!question.stale) onFailure(title, failure);
    }
    asking.delete(title);
    if (question.again !== undefined) {
      line.push({ title, address: question.again });
    } else if (!question.stale) {
      answers.set(title, offer);
      onAnswer(title, offer);
    }
    pump();
  }

  return {
    /** Asks about a title unless it was answered, is being asked or waits in line. */
    request(title, address) {
      if (!allowed() || answers.has(title) || asking.has(title) || inLine(title)) return;
      line.push({ title, address });
      pump();
    },
    /** Drops what is known of the title and asks again (its files changed); a question under way is asked anew. */
    askAgain(title, address) {
      answers.delete(title);
      const question = asking.get(title);
      if (question) {
        question.stale = true;
        question.again = address;
        return;
      }
      this.request(title, address);
    },
    /** Drops what is known of the title and any question about it (it was uninstalled). */
    forget(title) {
      answers.delete(title);
      const question = asking.get(title);
      if (question) {
        question.stale = true;
        question.again = undefined;
      }
      const at = line.findIndex((entry) => entry.title === title);
      if (at !== -1) line.splice(at, 1);
    },
    /** The update offered for the title ({ update, downloadSize }), or null when none is known. */
    offerOf(title) {
      return answers.get(title) ?? null;
    },
  };
}
