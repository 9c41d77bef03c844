// Rules of the social views: message formatting, grouping, names, member groups, menu placement, caret.
import { describe, expect, test } from 'vitest';
import {
  mergeMessages,
  authorName, formatMessageContent, friendMenuPosition, friendOf, groupMembers, insertAtSelection,
  isContinuation, newGuildName, panelErrorText, presenceDotClasses,
} from '../../src/social/social-rules.js';
import { timeLabel } from '../../src/core/format.js';
import { displayName, initialOf, userInitial } from '../../src/core/people.js';

/** The markup with attributes left out, so the table reads as structure. */
const shape = (markup) => markup.replace(/<(\w+)\s[^>]*>/g, '<$1>');

/** The formatted markup as the page would hold it. */
function parse(text) {
  const box = document.createElement('div');
  box.innerHTML = formatMessageContent(text);
  return box;
}

describe('formatMessageContent', () => {
  test.each([
    ['', ''],
    ['***x***', '<strong>x</strong>'],
    ['**a** *b*', '<strong>a</strong> <em>b</em>'],
    ['**a** et **b**', '<strong>a</strong> et <strong>b</strong>'],
    ['*a* b *c*', '<em>a</em> b <em>c</em>'],
    ['**a\nb**', '**a<br>b**'],
    ['*a\nb*', '*a<br>b*'],
    ['__u__ ~~s~~ `c`', '<span>u</span> <span>s</span> <code>c</code>'],
    ['`**x**`', '<code><strong>x</strong></code>'],
    ['> cité\nsuite', '<blockquote>cité</blockquote><br>suite'],
    ['x\n> y', 'x<br><blockquote>y</blockquote>'],
    ['a > b', 'a &gt; b'],
    ['>sans espace', '&gt;sans espace'],
    ['[site](https://x.test/p)', '<a>site</a>'],
    ['[site](http://x.test)', '<a>site</a>'],
    ['[**gras**](https://x.test)', '<a><strong>gras</strong></a>'],
    ['[x](javascript:alert(1))', '[x](javascript:alert(1))'],
    ['[x](ftp://x.test/f)', '[x](ftp://x.test/f)'],
    ['[x](//x.test)', '[x](//x.test)'],
    ['<b onclick="x">hi</b>', '&lt;b onclick=&quot;x&quot;&gt;hi&lt;/b&gt;'],
    ["l'été & co", 'l&#039;été &amp; co'],
    ['ligne 1\nligne 2', 'ligne 1<br>ligne 2'],
  ])('%j', (input, expected) => {
    expect(shape(formatMessageContent(input))).toBe(expected);
  });

  test('a missing text gives an empty result', () => {
    expect(formatMessageContent(null)).toBe('');
    expect(formatMessageContent(undefined)).toBe('');
  });

  test('***x*** is one strong italic span, not nested spans', () => {
    const box = parse('***x***');
    const strong = box.querySelectorAll('strong');
    expect(strong).toHaveLength(1);
    expect(box.querySelector('em')).toBeNull();
    expect(strong[0].className).toContain('italic');
    expect(strong[0].textContent).toBe('x');
  });

  test('links open in a new browsing context and keep the escaped target', () => {
    const link = parse('[doc](https://x.test/a?b=1&c=2)').querySelector('a');
    expect(link.getAttribute('href')).toBe('https://x.test/a?b=1&c=2');
    expect(link.getAttribute('target')).toBe('_blank');
  });

  test('markup typed by the user stays text, including inside links', () => {
    const box = parse('<img src=x onerror="alert(1)"> [a](https://x.test/"onmouseover="alert(1))');
    expect(box.querySelector('img')).toBeNull();
    expect(box.textContent).toContain('<img src=x onerror="alert(1)">');
    for (const element of box.querySelectorAll('*')) {
      expect(element.getAttributeNames().filter((n) => n.startsWith('on'))).toEqual([]);
    }
  });

  test('a target made into markup by an earlier rule is not a link', () => {
    const box = parse('[a](https://x.test/*b*)');
    expect(box.querySelector('a')).toBeNull();
  });
});

describe('message grouping', () => {
  const at = (ms) => new Date(Date.UTC(2026, 0, 1, 12, 0, 0) + ms).toISOString();
  const msg = (id, authorId, ms) => ({ id, author: { id: authorId }, createdAt: at(ms) });
  const MIN = 60_000;

  test.each([
    ['4:59 apart, same author', [msg(2, 1, 0), msg(1, 1, -(5 * MIN - 1000))], [true, false]],
    ['5:00 apart, same author', [msg(2, 1, 0), msg(1, 1, -5 * MIN)], [false, false]],
    ['out of order but close', [msg(2, 1, -MIN), msg(1, 1, 0)], [true, false]],
    ['another author between', [msg(3, 1, 0), msg(2, 2, -MIN), msg(1, 1, -2 * MIN)], [false, false, false]],
    ['ids as text and number', [msg(2, '1', 0), msg(1, 1, -MIN)], [true, false]],
  ])('%s', (_name, list, expected) => {
    expect(list.map((_m, i) => isContinuation(list, i))).toEqual(expected);
  });

  test('time labels are hour and minute in local time', () => {
    const date = new Date(2026, 0, 1, 9, 5);
    expect(timeLabel(date.toISOString())).toBe(date.toLocaleTimeString([], { hour: '2-digit', minute: '2-digit' }));
    expect(timeLabel('pas une date')).toBe('');
  });
});

describe('names', () => {
  test.each([
    [{ username: 'Alice', email: 'a@x.test' }, 'Inconnu', 'Alice'],
    [{ username: '', email: 'carol@x.test' }, 'Inconnu', 'carol'],
    [{ username: '', email: '' }, 'Inconnu', 'Inconnu'],
    [undefined, 'Inconnu', 'Inconnu'],
  ])('displayName(%j)', (user, fallback, expected) => {
    expect(displayName(user, fallback)).toBe(expected);
  });

  test('message authors never fall back to the e-mail', () => {
    expect(authorName({ username: '', email: 'carol@x.test' })).toBe('Utilisateur');
    expect(authorName({ username: 'Bob' })).toBe('Bob');
  });

  test('initials and guild names', () => {
    expect(initialOf('éric')).toBe('É');
    expect(initialOf('', 'U')).toBe('U');
    expect(newGuildName({ username: 'Alice' })).toBe('Serveur de Alice');
    expect(newGuildName({ username: '', email: 'carol@x.test' })).toBe('Serveur de carol');
  });

  // The sidebar and the profile dialogs take only the user name; the menu and the social header let the
  // e-mail stand in.
  test.each([
    [{ username: 'alice', email: 'z@x.test' }, true, 'A'],
    [{ username: '', email: 'carol@x.test' }, true, 'C'],
    [{ username: '', email: 'carol@x.test' }, false, 'U'],
    [{ email: '' }, true, 'U'],
    [null, true, 'U'],
    [{ username: '😀bob' }, false, '😀'],
  ])('userInitial(%j, orEmail %s) is %s', (user, orEmail, expected) => {
    expect(userInitial(user, { orEmail })).toBe(expected);
  });

  test('the friend of a friendship is the other party', () => {
    const friendship = { id: 9, sender: { id: 1 }, receiver: { id: 2 } };
    expect(friendOf(friendship, 1).id).toBe(2);
    expect(friendOf(friendship, 2).id).toBe(1);
  });

  test('invalid JSON answers get a readable text', () => {
    expect(panelErrorText('Unexpected token < in JSON')).toBe('Réponse invalide du serveur (JSON attendu)');
    expect(panelErrorText('Accès refusé')).toBe('Accès refusé');
  });
});

describe('members', () => {
  test('grouping keeps the service order; only "offline" is standby', () => {
    const members = ['online', undefined, 'offline', 'idle', 'dnd', 'offline'].map((status, i) => ({ user: { id: i + 1, status } }));
    const { active, offline } = groupMembers(members);
    expect(active.map((m) => m.user.id)).toEqual([1, 2, 4, 5]);
    expect(offline.map((m) => m.user.id)).toEqual([3, 6]);
  });

  test.each([
    ['online', false, 'bg-green-500'],
    ['idle', false, 'bg-yellow-500'],
    ['dnd', false, 'bg-red-500'],
    ['offline', true, 'bg-gray-500'],
    [undefined, false, 'bg-green-500'],
    ['away', true, 'bg-gray-500'],
  ])('dot of %s (offline group: %s)', (status, inOffline, expected) => {
    expect(presenceDotClasses(status, inOffline)).toContain(expected);
  });
});

describe('friend menu placement', () => {
  test.each([
    [[100, 120, 1280, 800], { left: 100, top: 120 }],
    [[1270, 790, 1280, 800], { left: 1010, top: 400 }],
  ])('%j', (args, expected) => {
    expect(friendMenuPosition(...args)).toEqual(expected);
  });
});

describe('caret placement', () => {
  test('"❤️" between two letters leaves the caret before the second letter', () => {
    const { value, caret } = insertAtSelection('ab', 1, 1, '❤️');
    expect(value).toBe('a❤️b');
    expect('❤️'.length).toBe(2);
    expect(caret).toBe(3);
    expect(value.slice(caret)).toBe('b');
  });

  test('a selection is replaced', () => {
    expect(insertAtSelection('hello', 1, 4, '😀')).toEqual({ value: 'h😀o', caret: 3 });
  });
});

describe('merging history and live messages', () => {
  const at = (minute) => `2026-03-01T10:${String(minute).padStart(2, '0')}:00Z`;
  const m = (id, minute) => ({ id, createdAt: at(minute), author: { id: 1 } });
  test.each([
    ['live message newer than the history', [[m(2, 2), m(1, 1)], [m(3, 3)]], [3, 2, 1]],
    ['message in both lists shows once', [[m(3, 3), m(2, 2)], [m(3, 3)]], [3, 2]],
    ['same id as text and number is one message', [[m(3, 3)], [{ ...m('3', 3) }]], [3]],
    ['live message published during the history fetch, older than its newest', [[m(4, 4), m(2, 2)], [m(3, 3)]], [4, 3, 2]],
    ['equal times keep list order', [[m(5, 1), m(6, 1)], [m(7, 1)]], [5, 6, 7]],
    ['unreadable times go last, in list order', [[{ id: 8, createdAt: 'x' }, m(1, 1)], [{ id: 9 }]], [1, 8, 9]],
    ['not lists', [null, undefined, [m(1, 1)]], [1]],
    ['nothing', [[], []], []],
  ])('%s', (_, lists, ids) => {
    expect(mergeMessages(...lists).map((message) => Number(message.id))).toEqual(ids);
  });
});
