// Building markup safely: every value put into a markup string is escaped unless it is markup made here.

const ENTITIES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;', '`': '&#96;' };

/** Markup that this module built (or a constant that a view declared trusted with `raw`). */
class SafeHtml {
  constructor(text) {
    this.text = text;
  }
  toString() {
    return this.text;
  }
}

/** Escapes a value for use as text or as a quoted attribute value inside markup. */
export function escapeHtml(value) {
  return String(value ?? '').replace(/[&<>"'`]/g, (c) => ENTITIES[c]);
}

function render(value) {
  if (value instanceof SafeHtml) return value.text;
  if (Array.isArray(value)) return value.map(render).join('');
  if (value === null || value === undefined || value === false) return '';
  return escapeHtml(value);
}

/**
 * Tagged template for markup: html`<p title="${name}">${name}</p>` escapes every interpolated value;
 * nested html`` results and arrays of them are inserted as they are. null, undefined and false insert nothing.
 */
export function html(strings, ...values) {
  let out = strings[0];
  for (let i = 0; i < values.length; i++) out += render(values[i]) + strings[i + 1];
  return new SafeHtml(out);
}

/** Declares a constant markup text trusted. Never pass data from the service or the user. */
export function raw(text) {
  return new SafeHtml(String(text));
}

/** Replaces an element's content with markup built by `html`; refuses plain strings. */
export function setHtml(element, markup) {
  if (!(markup instanceof SafeHtml)) throw new TypeError('setHtml expects markup built with html``');
  element.innerHTML = markup.text;
  return element;
}

/** A new element from markup built by `html` (its first element). */
export function fromHtml(markup) {
  const template = document.createElement('template');
  setHtml(template, markup);
  return template.content.firstElementChild;
}

export const byId = (id) => document.getElementById(id);

/** Binds a click handler to the element with that id, when present. */
export function onClick(id, handler) {
  const element = byId(id);
  if (element) element.addEventListener('click', handler);
  return element;
}

/** Marks an element that opens the profile menu: a press on it is left to it (it toggles the menu itself). */
export const PROFILE_MENU_OPENER = 'data-profile-menu-opener';
