// Where focus goes when dialogs close: back to the opener, to the control drawn again in its place, and for
// a dialog opened from another dialog, back to what opened the first once both are closed.
import { beforeEach, expect, test, vi } from 'vitest';
import { showDialog } from '../../src/core/overlay.js';

function overlayWith(id, title = 'Titre') {
  const overlay = document.createElement('div');
  overlay.id = id;
  overlay.innerHTML = `<div><h2>${title}</h2><p data-dialog-description>Texte</p><button id="${id}-ok">OK</button></div>`;
  return overlay;
}

function openerButton(id) {
  const button = document.createElement('button');
  button.id = id;
  document.body.appendChild(button);
  button.focus();
  return button;
}

const escape = () => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));

beforeEach(() => {
  vi.useFakeTimers();
  document.body.replaceChildren();
});

test('the panel is a modal dialog named by its title and described by its text; focus moves in, and back on close', () => {
  const opener = openerButton('open-a');
  const overlay = overlayWith('a');
  const close = showDialog(overlay, { focus: overlay.querySelector('button') });
  const panel = overlay.firstElementChild;
  expect(panel.getAttribute('role')).toBe('dialog');
  expect(panel.getAttribute('aria-modal')).toBe('true');
  expect(document.getElementById(panel.getAttribute('aria-labelledby')).textContent).toBe('Titre');
  expect(document.getElementById(panel.getAttribute('aria-describedby')).textContent).toBe('Texte');
  expect(document.activeElement.id).toBe('a-ok');
  close();
  expect(document.activeElement).toBe(opener);
  vi.advanceTimersByTime(300);
  expect(document.getElementById('a')).toBeNull();
});

test('Escape closes the top dialog only, and not a dialog that is not dismissible', () => {
  openerButton('open-a');
  const busy = overlayWith('busy');
  showDialog(busy, { dismissible: false });
  escape();
  expect(busy.classList.contains('fade-out')).toBe(false);
  const dialog = overlayWith('b');
  showDialog(dialog, { focus: dialog.querySelector('button') });
  escape();
  expect(dialog.classList.contains('fade-out')).toBe(true);
  expect(busy.classList.contains('fade-out')).toBe(false);
});

test('an opener drawn again meanwhile is found by its id', () => {
  const opener = openerButton('btn-add');
  const overlay = overlayWith('a');
  const close = showDialog(overlay, { focus: overlay.querySelector('button') });
  opener.remove();
  const redrawn = openerButton('btn-add');
  overlay.querySelector('button').focus();
  close();
  expect(document.activeElement).toBe(redrawn);
});

test('a dialog opened from another: closing the first underneath, then the second, gives focus to the first opener', () => {
  const opener = openerButton('open-a');
  const first = overlayWith('a');
  const closeFirst = showDialog(first, { focus: first.querySelector('button') });
  // Its button opens a busy dialog, then the first closes while the busy one is on top.
  const busy = overlayWith('busy');
  const closeBusy = showDialog(busy, { dismissible: false });
  closeFirst();
  expect(document.activeElement).not.toBe(opener);
  closeBusy();
  expect(document.activeElement).toBe(opener);
});
