// Pure rules of profiles and of safe markup: avatar addresses, the profile form, escaping.
import { describe, expect, test } from 'vitest';
import { SITE_ORIGIN } from '../../src/core/config.js';
import { escapeHtml, html, raw, setHtml } from '../../src/core/dom.js';
import { resolveAvatarUrl } from '../../src/core/avatar.js';
import { presenceOf } from '../../src/core/presence.js';
import { buildProfileForm } from '../../src/social/profile.js';

describe('resolveAvatarUrl', () => {
  test.each([
    [null, null],
    [undefined, null],
    ['', null],
    ['https://cdn.example/a.png', 'https://cdn.example/a.png'],
    ['http://cdn.example/a.png', 'http://cdn.example/a.png'],
    ['/uploads/avatars/1.png', `${SITE_ORIGIN}/uploads/avatars/1.png`],
    // The rule is a prefix test, as the service's absolute addresses are: a path that happens to start
    // with "http" is taken as an address.
    ['httpdocs/a.png', 'httpdocs/a.png'],
  ])('%s gives %s', (avatar, expected) => {
    expect(resolveAvatarUrl(avatar)).toBe(expected);
  });
});

test('presence before any switch follows the service, online unless it says offline', () => {
  expect(presenceOf({ status: 'offline' })).toBe('offline');
  expect(presenceOf({ status: 'online' })).toBe('online');
  expect(presenceOf({ status: 'dnd' })).toBe('online');
  expect(presenceOf({})).toBe('online');
});

describe('buildProfileForm', () => {
  const base = { username: 'Zoé', bio: 'b', showOnlineStatus: false, allowFriendRequests: true, notifications: { email: true, push: false, desktop: true } };

  test('fields in order, booleans as text, notification settings as JSON, no avatar unless chosen', () => {
    const form = buildProfileForm({ ...base, avatarFile: null });
    expect([...form.keys()]).toEqual(['username', 'bio', 'showOnlineStatus', 'allowFriendRequests', 'notificationSettings']);
    expect(form.get('showOnlineStatus')).toBe('false');
    expect(form.get('allowFriendRequests')).toBe('true');
    expect(form.get('notificationSettings')).toBe('{"email":true,"push":false,"desktop":true}');
  });

  test('a chosen picture goes first', () => {
    const file = new File([new Uint8Array([1, 2, 3])], 'me.png', { type: 'image/png' });
    const form = buildProfileForm({ ...base, avatarFile: file });
    expect([...form.keys()][0]).toBe('avatar');
    expect(form.get('avatar').name).toBe('me.png');
  });
});

describe('markup helpers', () => {
  test('escapeHtml covers text and quoted attributes', () => {
    expect(escapeHtml('<img src=x onerror="a(\'b\')">&`')).toBe('&lt;img src=x onerror=&quot;a(&#39;b&#39;)&quot;&gt;&amp;&#96;');
    expect(escapeHtml(null)).toBe('');
    expect(escapeHtml(0)).toBe('0');
  });

  test('html escapes every value, keeps nested markup and arrays, drops null and false', () => {
    const name = '<b>Eve</b>';
    const inner = html`<i>${name}</i>`;
    const out = html`<p title="${name}">${inner}${[html`<br>`, '&']}${null}${false}${0}</p>`;
    expect(String(out)).toBe('<p title="&lt;b&gt;Eve&lt;/b&gt;"><i>&lt;b&gt;Eve&lt;/b&gt;</i><br>&amp;0</p>');
  });

  test('setHtml refuses plain strings, so data cannot reach innerHTML by accident', () => {
    const element = document.createElement('div');
    expect(() => setHtml(element, '<b>x</b>')).toThrow(TypeError);
    setHtml(element, html`${'<b>x</b>'}${raw('<hr>')}`);
    expect(element.textContent).toBe('<b>x</b>');
    expect(element.querySelectorAll('b').length).toBe(0);
    expect(element.querySelectorAll('hr').length).toBe(1);
  });
});
