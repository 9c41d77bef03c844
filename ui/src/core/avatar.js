// Pictures of people and guilds: the address of an avatar or icon, and the tile that shows it or a letter.
import { SITE_ORIGIN } from './config.js';
import { html } from './dom.js';
import { imageAddress } from './service-data.js';

/**
 * An avatar, icon or attachment as an address: absolute ones unchanged, clean site paths after the site
 * origin, anything else (a path that could name another host) no picture.
 */
export function resolveAvatarUrl(avatar) {
  return imageAddress(SITE_ORIGIN, avatar);
}

/** The content of an avatar tile: the picture covering it, or else the initial. */
export function avatarMarkup(avatar, initial) {
  const url = resolveAvatarUrl(avatar);
  return url ? html`<img src="${url}" alt="" class="w-full h-full object-cover">` : html`${initial}`;
}

/** A tile (a span with the given classes) holding the picture, or the initial when there is none. */
export function avatarTile(avatar, initial, classes) {
  return html`<span class="${classes}">${avatarMarkup(avatar, initial)}</span>`;
}
