// The chat area owns the open conversation: what a load may draw depends on who opened it and on whether the
// friends panel covers the area when the answer comes.
import { beforeEach, describe, expect, test, vi } from 'vitest';

vi.mock('../../src/social/social-api.js', () => ({ getChannelMessages: vi.fn(), getPrivateMessages: vi.fn() }));
vi.mock('../../src/social/realtime.js', async (importOriginal) => ({
  ...(await importOriginal()),
  subscribeToMessages: vi.fn(),
  conversationStreamReady: vi.fn(async () => {}),
}));

const api = await import('../../src/social/social-api.js');
const chat = await import('../../src/social/chat-area.js');
const { resetSocialState, getCurrentChannelId } = await import('../../src/social/selection.js');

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

const area = () => document.getElementById('message-container');
const title = () => document.getElementById('current-channel-name').textContent;
const panelShown = () => Boolean(document.getElementById('friends-content'));
function drawPanel() {
  area().innerHTML = '<div id="friends-panel"><div id="friends-content"></div></div>';
}

describe('chat area', () => {
  beforeEach(() => {
    resetSocialState();
    answerLater();
    document.body.innerHTML = `
      <div id="current-channel-name">Waiting_For_Input</div>
      <textarea id="chat-input"></textarea>
      <div id="message-container"></div>`;
  });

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
