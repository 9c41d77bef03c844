// The Mercure streams of the social view: topics and their order, one stream of each kind, event handling,
// presence merging, and the shared selection state they read.
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { SITE_ORIGIN, TOPIC_BASE } from '../../src/core/config.js';
import * as rt from '../../src/social/realtime.js';
import * as social from '../../src/social/selection.js';

class FakeEventSource {
  static opened = [];
  constructor(url, options) {
    this.url = url;
    this.options = options;
    this.closed = false;
    FakeEventSource.opened.push(this);
  }
  close() {
    this.closed = true;
  }
  emit(data, lastEventId = '') {
    this.onmessage?.({ data: typeof data === 'string' ? data : JSON.stringify(data), lastEventId });
  }
}

const topicsOf = (source) => new URL(source.url).searchParams.getAll('topic');

beforeEach(() => {
  FakeEventSource.opened = [];
  vi.stubGlobal('EventSource', FakeEventSource);
  window.user = { id: 7, username: 'Alice' };
  window.showNotification = vi.fn();
  social.resetSocialState();
  rt.setMessageHandler(null);
  rt.setMembersRenderer(null);
});
afterEach(() => {
  rt.closeRealtimeStreams();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('hub address and topics', () => {
  test('each topic is one percent-encoded topic parameter, in the order given', () => {
    const address = rt.hubAddress(['https://t.test/a b', 'https://t.test/x?y=1&z']);
    expect(address).toBe(
      `${SITE_ORIGIN}/.well-known/mercure?topic=${encodeURIComponent('https://t.test/a b')}&topic=${encodeURIComponent('https://t.test/x?y=1&z')}`,
    );
    expect(address).not.toContain('topic=https://');
  });

  test('a channel conversation follows the channel, then the own notifications', () => {
    social.openChannel(5);
    const stream = rt.subscribeToMessages(5);
    expect(stream.url.startsWith(`${SITE_ORIGIN}/.well-known/mercure?`)).toBe(true);
    expect(topicsOf(stream)).toEqual([`${TOPIC_BASE}/chat/channel/5`, `${TOPIC_BASE}/user/7/notifications`]);
    expect(stream.source.url).toBe(stream.url);
    expect(stream.source.options).toEqual({ withCredentials: true });
  });

  test("a private conversation follows the signed-in user's own private topic, not the partner's", () => {
    social.openPrivateConversation(9);
    const stream = rt.subscribeToMessages(0);
    expect(topicsOf(stream)).toEqual([`${TOPIC_BASE}/chat/private/7`, `${TOPIC_BASE}/user/7/notifications`]);
  });

  test('a guild selection follows its status topic alone', () => {
    const stream = rt.subscribeToGuildStatus(12);
    expect(topicsOf(stream)).toEqual([`${TOPIC_BASE}/social/guild/12/status`]);
    expect(stream.source.options).toEqual({ withCredentials: true });
  });
});

describe('one stream of each kind', () => {
  test('selecting channel A then B (or the same again) leaves exactly one conversation stream', () => {
    const a = rt.subscribeToMessages(1);
    const b = rt.subscribeToMessages(2);
    const again = rt.subscribeToMessages(2);
    expect([a.closed, b.closed, again.closed]).toEqual([true, true, false]);
    expect(rt.getMessageStream()).toBe(again);
    expect(topicsOf(again)[0]).toBe(`${TOPIC_BASE}/chat/channel/2`);
  });

  test('the presence stream is replaced on every guild selection and leaves the conversation alone', () => {
    const conversation = rt.subscribeToMessages(1);
    const first = rt.subscribeToGuildStatus(1);
    const second = rt.subscribeToGuildStatus(2);
    expect([first.closed, second.closed, conversation.closed]).toEqual([true, false, false]);
  });

  test('closeRealtimeStreams (sign-out) closes both streams', () => {
    const conversation = rt.subscribeToMessages(1);
    const presence = rt.subscribeToGuildStatus(1);
    rt.closeRealtimeStreams();
    expect([conversation.closed, presence.closed]).toEqual([true, true]);
    expect([rt.getMessageStream(), rt.getGuildStatusStream()]).toEqual([null, null]);
  });
});

describe('conversation events', () => {
  test('routes messages to the registered handler and notices to toasts', () => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    const onMessage = vi.fn();
    rt.setMessageHandler(onMessage);
    const stream = rt.subscribeToMessages(1).source;
    const message = { id: 3, content: 'salut', author: { id: 2 } };

    stream.emit({ type: 'message', message });
    stream.emit({ type: 'invitation', inviter: 'Bob', guild: 'Atelier Pixel' });
    stream.emit({ type: 'friend_request', sender: 'Carol' });
    stream.emit({ type: 'something_else', x: 1 });

    // Each message comes with the conversation its stream was opened for.
    expect(onMessage.mock.calls).toEqual([[message, 'c:1']]);
    expect(window.showNotification.mock.calls).toEqual([
      ['Nouvelle invitation de Bob pour rejoindre Atelier Pixel', 'info'],
      ["Nouvelle demande d'ami de Carol", 'info'],
    ]);
    expect(log.mock.calls.map((c) => c[0])).toEqual(Array(4).fill('Mercure event received:'));
    expect(log.mock.calls[3][1]).toEqual({ type: 'something_else', x: 1 });
  });

  test('a bad event or a failing handler is logged and the stream stays open', () => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    rt.setMessageHandler(() => {
      throw new Error('no message area');
    });
    const stream = rt.subscribeToMessages(1);
    const source = stream.source;
    source.emit('not json');
    source.emit({ type: 'message', message: { id: 1 } });
    expect(error.mock.calls.map((c) => c[0])).toEqual(['Error parsing Mercure message:', 'Error parsing Mercure message:']);
    expect([stream.closed, source.closed]).toEqual([false, false]);
  });

  test('a stream fault is logged and the stream reopens after the last event seen, until sign-out', () => {
    vi.useFakeTimers();
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const stream = rt.subscribeToMessages(1);
    const first = stream.source;
    first.emit({ type: 'other' }, 'urn:evt:41');
    const fault = new Event('error');
    first.onerror(fault);
    expect(error.mock.calls.at(-1)).toEqual(['Mercure Error:', fault]);
    expect([stream.closed, first.closed]).toEqual([false, true]);
    vi.advanceTimersByTime(1300); // first back-off: 1 s ± 20 %
    const second = stream.source;
    expect(second).not.toBe(first);
    expect(new URL(second.url).searchParams.get('lastEventID')).toBe('urn:evt:41');
    expect(topicsOf(second)).toEqual(topicsOf(first));

    // Signed out: the next fault ends the stream instead of reopening it.
    window.user = null;
    second.onerror(new Event('error'));
    vi.advanceTimersByTime(60_000);
    expect(FakeEventSource.opened).toHaveLength(2);
    expect(stream.closed).toBe(true);
    vi.useRealTimers();
  });
});

describe('presence', () => {
  const members = () => [
    { role: 'ROLE_ADMIN', user: { id: 1, username: 'Alice', status: 'online', currentActivity: null, avatar: 'a.png' } },
    { role: 'ROLE_GUILD_MEMBER', user: { id: 2, username: 'Bob', status: 'online' } },
  ];

  test('applyMemberUpdate merges the changed fields into that member and redraws', () => {
    const render = vi.fn();
    rt.setMembersRenderer(render);
    social.setGuildMembers(members());
    rt.applyMemberUpdate({ id: 1, status: 'offline', currentActivity: 'Nebula Drift' });
    expect(social.getGuildMembers()).toEqual([
      { role: 'ROLE_ADMIN', user: { id: 1, username: 'Alice', status: 'offline', currentActivity: 'Nebula Drift', avatar: 'a.png' } },
      members()[1],
    ]);
    expect(render).toHaveBeenCalledTimes(1);
  });

  test('an update for someone who is not a member changes nothing', () => {
    const render = vi.fn();
    rt.setMembersRenderer(render);
    social.setGuildMembers(members());
    rt.applyMemberUpdate({ id: 99, status: 'offline' });
    expect(social.getGuildMembers()).toEqual(members());
    expect(render).not.toHaveBeenCalled();
  });

  test('presence events go through applyMemberUpdate; data that is not JSON is dropped', () => {
    const render = vi.fn();
    rt.setMembersRenderer(render);
    social.setGuildMembers(members());
    const stream = rt.subscribeToGuildStatus(1).source;
    stream.emit('{broken');
    stream.emit({ id: 2, status: 'dnd' });
    expect(social.getGuildMembers()[1].user.status).toBe('dnd');
    expect(render).toHaveBeenCalledTimes(1);
  });
});

describe('selection state', () => {
  test('every setter writes its window mirror in the same step', () => {
    social.setCurrentGuildId(4);
    expect(window.currentGuildId).toBe(4);
    social.openChannel(8);
    expect([window.currentChannelId, window.currentPrivateUserId]).toEqual([8, null]);
    social.openPrivateConversation(2);
    expect([window.currentChannelId, window.currentPrivateUserId]).toEqual([null, 2]);
    expect([social.getCurrentChannelId(), social.getCurrentPrivateUserId()]).toEqual([null, 2]);
    social.resetSocialState();
    expect([window.currentGuildId, window.currentChannelId, window.currentPrivateUserId]).toEqual([null, null, null]);
  });
});
