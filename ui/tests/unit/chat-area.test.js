// The chat area owns the open conversation: what a load may draw depends on who opened it and on whether the
// friends panel covers the area when the answer comes.
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

vi.mock('../../src/social/social-api.js', () => ({ getChannelMessages: vi.fn(), getPrivateMessages: vi.fn() }));
vi.mock('../../src/social/realtime.js', async (importOriginal) => ({
  ...(await importOriginal()),
  subscribeToMessages: vi.fn(),
  conversationStreamReady: vi.fn(async () => {}),
}));

const api = await import('../../src/social/social-api.js');
const chat = await import('../../src/social/chat-area.js');
const { resetSocialState, getCurrentChannelId } = await import('../../src/social/selection.js');
const { isContinuation } = await import('../../src/social/social-rules.js');

const message = (id, channel) => ({ id, content: `m${id} of ${channel}`, author: { id: 7, username: 'bob' }, createdAt: '2026-01-01T10:00:00Z' });

// Each channel's history answers only when the test says so.
let pending;
function answerLater() {
  pending = new Map();
  api.getChannelMessages.mockImplementation((channelId) => new Promise((resolve) => pending.set(channelId, resolve)));
}
async function answer(channelId) {
  // The history is asked for once the stream is ready, a few steps after the conversation opened.
  await vi.waitFor(() => expect(pending.has(channelId)).toBe(true));
  pending.get(channelId)([message(channelId * 10, channelId)]);
  await new Promise((resolve) => setTimeout(resolve, 0));
}

/** No conversation open, history answers held, and the area with its title and composer on an empty page. */
function freshScreen() {
  resetSocialState();
  answerLater();
  document.body.innerHTML = `
    <div id="current-channel-name">Waiting_For_Input</div>
    <textarea id="chat-input"></textarea>
    <div id="message-container"></div>`;
}

const area = () => document.getElementById('message-container');
const title = () => document.getElementById('current-channel-name').textContent;
const panelShown = () => Boolean(document.getElementById('friends-content'));
function drawPanel() {
  area().innerHTML = '<div id="friends-panel"><div id="friends-content"></div></div>';
}

describe('chat area', () => {
  beforeEach(freshScreen);

  test('a channel the user chooses takes the area at once, over the friends panel', async () => {
    drawPanel();
    chat.openChannelConversation(1, 'general');
    expect(panelShown()).toBe(false);
    expect(title()).toBe('general');
    await answer(1);
    expect(area().querySelectorAll('.message-row')).toHaveLength(1);
  });

  test('a channel chosen for the user leaves the panel; its messages are kept and its title follows them', async () => {
    drawPanel();
    chat.followChannel(2, 'annonces');
    expect(panelShown()).toBe(true);
    expect(title()).toBe('Waiting_For_Input');
    await answer(2);
    expect(panelShown()).toBe(true);
    expect(window.currentMessages.map((m) => m.id)).toEqual([20]);
    chat.renderMessages(window.currentMessages);
    expect(title()).toBe('annonces');
    expect(area().querySelectorAll('.message-row')).toHaveLength(1);
  });

  test('a panel drawn while the user\'s channel loads is not drawn over by its answer', async () => {
    chat.openChannelConversation(3, 'jeux');
    drawPanel();
    await answer(3);
    expect(panelShown()).toBe(true);
    expect(window.currentMessages.map((m) => m.id)).toEqual([30]);
  });

  test('without the panel a channel chosen for the user is drawn like any other', async () => {
    chat.followChannel(4, 'aide');
    expect(title()).toBe('aide');
    await answer(4);
    expect(area().querySelectorAll('.message-row')).toHaveLength(1);
  });

  test('the answer of a conversation left meanwhile is dropped', async () => {
    chat.openChannelConversation(5, 'a');
    await vi.waitFor(() => expect(pending.has(5)).toBe(true));
    chat.openChannelConversation(6, 'b');
    await answer(5);
    expect(window.currentMessages).toEqual([]);
    await answer(6);
    expect(window.currentMessages.map((m) => m.id)).toEqual([60]);
    expect(area().textContent).not.toContain('of 5');
    expect(getCurrentChannelId()).toBe(6);
  });

  test('closing the conversation behind the panel leaves the panel and the title alone', () => {
    chat.openChannelConversation(7, 'x');
    drawPanel();
    document.getElementById('current-channel-name').textContent = 'Amis & Social';
    chat.closeConversation();
    expect(getCurrentChannelId()).toBe(null);
    expect(panelShown()).toBe(true);
    expect(title()).toBe('Amis & Social');
  });
});

// Live messages and merges change only what differs: the rows already on screen stay the same nodes, untouched.
describe('chat area: rows added, not drawn again', () => {
  const T0 = Date.parse('2026-01-01T10:00:00Z');
  const at = (minutes) => new Date(T0 + minutes * 60_000).toISOString();
  const msg = (id, author, minutes) => ({ id, content: `m${id}`, author: { id: author, username: `u${author}` }, createdAt: at(minutes) });
  // Oldest first here; the service answers newest first. Authors 1 1 2 2 1 1: three groups of two.
  const HISTORY = [msg(1, 1, 1), msg(2, 1, 2), msg(3, 2, 3), msg(4, 2, 4), msg(5, 1, 5), msg(6, 1, 6)].reverse();

  const rows = () => Array.from(area().children);
  const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

  // The area as the user sees it must be what drawing the whole list afresh would give: one row per message,
  // newest first, each grouped with the one above by the same rule.
  function expectRowsOf(list) {
    expect(rows().map((r) => r.dataset.messageId)).toEqual(list.map((m) => String(m.id)));
    expect(rows().map((r) => r.classList.contains('message-continuation')))
      .toEqual(list.map((_, i) => isContinuation(list, i)));
    expect(window.currentMessages).toEqual(list);
  }

  /** Watches the area; `changes()` lists what happened to it, split into rows added, rows removed, and edits inside rows. */
  function watch() {
    const records = [];
    const observer = new MutationObserver((list) => records.push(...list));
    observer.observe(area(), { childList: true, subtree: true, attributes: true, characterData: true });
    return async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
      records.push(...observer.takeRecords());
      observer.disconnect();
      const own = records.filter((r) => r.target === area() && r.type === 'childList');
      return {
        added: own.flatMap((r) => Array.from(r.addedNodes)).map((n) => n.dataset.messageId),
        removed: own.flatMap((r) => Array.from(r.removedNodes)).map((n) => n.dataset.messageId),
        inside: records.length - own.length,
      };
    };
  }

  beforeEach(async () => {
    freshScreen();
    chat.openChannelConversation(1, 'general');
    await vi.waitFor(() => expect(pending.has(1)).toBe(true));
    pending.get(1)(HISTORY);
    await vi.waitFor(() => expect(rows()).toHaveLength(6));
  });

  test.each([
    ['a newer message by another author', [msg(7, 2, 7)], [7, 6, 5, 4, 3, 2, 1], [], ['7']],
    ['the same author a minute later, drawn as a continuation', [msg(7, 1, 7)], [7, 6, 5, 4, 3, 2, 1], [], ['7']],
    ['an older message between two rows: the row below it is mended', [msg(7, 2, 5.5)], [6, 7, 5, 4, 3, 2, 1], ['6'], ['7', '6']],
    ['three messages within one frame', [msg(7, 2, 7), msg(8, 2, 8), msg(9, 1, 9)], [9, 8, 7, 6, 5, 4, 3, 2, 1], [], ['7', '8', '9']],
    ['a message already shown', [msg(6, 1, 6)], [6, 5, 4, 3, 2, 1], [], []],
    ['one message twice in one frame', [msg(7, 2, 7), msg(7, 2, 7)], [7, 6, 5, 4, 3, 2, 1], [], ['7']],
  ])('%s', async (_, incoming, order, mended, added) => {
    const before = new Map(rows().map((r) => [r.dataset.messageId, r]));
    const changes = watch();
    for (const message of incoming) chat.handleIncomingMessage(message, 'c:1');
    expect(rows()).toHaveLength(6); // nothing before the frame
    await nextFrame();
    const byId = new Map([...HISTORY, ...incoming].map((m) => [m.id, m]));
    expectRowsOf(order.map((id) => byId.get(id)));
    expect(await changes()).toEqual({ added, removed: mended, inside: 0 });
    // Every row that was shown and not mended is the very same node.
    for (const row of rows()) {
      const id = row.dataset.messageId;
      if (before.has(id) && !mended.includes(id)) expect(row).toBe(before.get(id));
    }
  });

  test('a message of a conversation left before the frame is not drawn into the next one', async () => {
    chat.handleIncomingMessage(msg(7, 2, 7), 'c:1');
    chat.openChannelConversation(2, 'annonces');
    await nextFrame();
    await answer(2);
    expect(rows().map((r) => r.dataset.messageId)).toEqual(['20']);
    expect(window.currentMessages.map((m) => m.id)).toEqual([20]);
  });

  /**
   * Frames the test runs itself, and a clock 5 ms later at every look: a frame's 8 ms take two rows. Returns
   * `frame()`, which runs the callbacks asked for so far (those asked meanwhile wait for the next frame).
   */
  let clockSpy = null;
  afterEach(() => {
    clockSpy?.mockRestore();
    clockSpy = null;
    vi.unstubAllGlobals();
  });
  function slowClockAndOwnFrames() {
    let clock = 0;
    let asked = [];
    clockSpy = vi.spyOn(performance, 'now').mockImplementation(() => (clock += 5));
    vi.stubGlobal('requestAnimationFrame', (callback) => asked.push(callback));
    return () => {
      const due = asked;
      asked = [];
      for (const callback of due) callback(clock);
    };
  }

  test('a burst bigger than a frame can take goes on in the next frames, in order and never drawn twice', () => {
    const frame = slowClockAndOwnFrames();
    const burst = [msg(7, 2, 7), msg(8, 2, 8), msg(9, 1, 9), msg(10, 1, 10), msg(11, 2, 11)];
    for (const message of burst) chat.handleIncomingMessage(message, 'c:1');
    const shownAfterEachFrame = [];
    const firstRows = new Map();
    for (let n = 0; n < 4; n++) {
      frame();
      if (n === 0) chat.handleIncomingMessage(msg(9, 1, 9), 'c:1'); // an echo while the burst is under way
      shownAfterEachFrame.push(rows().length);
      for (const row of rows()) if (!firstRows.has(row.dataset.messageId)) firstRows.set(row.dataset.messageId, row);
    }
    expect(shownAfterEachFrame).toEqual([8, 10, 11, 11]);
    expectRowsOf([...burst].reverse().concat(HISTORY));
    // A row added in an earlier frame is the very same node at the end, its grouping included.
    for (const row of rows()) expect(row).toBe(firstRows.get(row.dataset.messageId));
  });

  test('what is left of a burst is dropped when its conversation is left', async () => {
    const frame = slowClockAndOwnFrames();
    for (const message of [msg(7, 2, 7), msg(8, 2, 8), msg(9, 1, 9)]) chat.handleIncomingMessage(message, 'c:1');
    frame();
    expect(rows().map((r) => r.dataset.messageId).slice(0, 2)).toEqual(['8', '7']);
    chat.openChannelConversation(2, 'annonces');
    await answer(2);
    frame();
    expect(rows().map((r) => r.dataset.messageId)).toEqual(['20']);
    expect(window.currentMessages.map((m) => m.id)).toEqual([20]);
  });

  test('a history fetched again adds only the missing rows, and changes nothing when nothing differs', async () => {
    const before = rows();
    api.getChannelMessages.mockResolvedValue([msg(8, 2, 8), ...HISTORY.slice(0, 2), msg(7, 2, 4.5), ...HISTORY.slice(2)]
      .map((m) => ({ ...m, author: { ...m.author } }))); // the same messages as new objects, as a fetch gives them
    let changes = watch();
    await chat.catchUpConversation('c:1');
    expect(await changes()).toEqual({ added: ['8', '7'], removed: [], inside: 0 });
    expect(rows().filter((r) => before.includes(r))).toHaveLength(6);
    expectRowsOf([msg(8, 2, 8), ...HISTORY.slice(0, 2), msg(7, 2, 4.5), ...HISTORY.slice(2)]);

    changes = watch();
    await chat.catchUpConversation('c:1');
    expect(await changes()).toEqual({ added: [], removed: [], inside: 0 });

    // A message whose text changed on the service is drawn again, alone.
    api.getChannelMessages.mockResolvedValue(window.currentMessages.map((m) => (m.id === 3 ? { ...m, content: 'edited' } : m)));
    changes = watch();
    await chat.catchUpConversation('c:1');
    expect(await changes()).toEqual({ added: ['3'], removed: ['3'], inside: 0 });
    expect(area().querySelector('[data-message-id="3"] .msg-content').textContent).toBe('edited');
  });
});
