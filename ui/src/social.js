// Social view. For now the frame only: it takes the whole window, has its back button and the avatar that
// opens the profile menu; guilds, channels and messages come with the social work.
import { byId, html, setHtml } from './dom.js';
import { avatarMarkup } from './profile.js';
import { renderMainInterface, restoreShellLayout, toggleProfileMenu } from './shell.js';
import { state } from './state.js';

export function renderSocialView() {
  const content = byId('content');
  if (!content) return;
  document.querySelector('#app > aside')?.classList.add('hidden');
  const main = content.parentElement;
  main.classList.remove('p-10');
  main.classList.add('p-0', 'overflow-hidden', 'h-screen');

  const user = state.currentUser ?? {};
  const initial = (user.username?.[0] || user.email?.[0] || 'U').toUpperCase();
  setHtml(content, html`
    <div class="h-full flex flex-col bg-[#030303]">
      <header class="flex items-center justify-between px-6 py-4 border-b border-white/5">
        <button type="button" id="social-back-btn" class="flex items-center gap-2 text-xs font-bold uppercase tracking-widest text-white/40 hover:text-vh-cyan">
          <span>←</span><span>System.Exit</span>
        </button>
        <div class="flex items-center gap-2">
          <span class="w-2 h-2 rounded-full bg-vh-cyan animate-ping"></span>
          <span class="font-black tracking-tighter">VARNHOLT_SOCIAL</span>
        </div>
        <button type="button" id="header-avatar-container" data-profile-menu-opener class="w-10 h-10 rounded-full bg-vh-cyan/20 border border-vh-cyan/30 text-vh-cyan font-bold flex items-center justify-center overflow-hidden">${avatarMarkup(user.avatar, initial)}</button>
      </header>
      <div id="social-placeholder" class="flex-1"></div>
    </div>`);

  byId('social-back-btn').addEventListener('click', () => {
    state.currentView = 'library';
    restoreShellLayout();
    renderMainInterface();
  });
  byId('header-avatar-container').addEventListener('click', () => toggleProfileMenu());
}
