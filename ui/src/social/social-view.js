// The social screen's frame: header (back, live marker, guild strip, the avatar that opens the profile menu), the
// sidebar holding the channel and member lists, the chat area and its composer. What fills them lives in
// guilds.js, channels.js, members.js, chat-area.js, composer.js and friends.js.
import { avatarMarkup } from '../core/avatar.js';
import { SITE_ORIGIN } from '../core/config.js';
import { PROFILE_MENU_OPENER, byId, html, setHtml } from '../core/dom.js';
import { goTo } from '../core/navigation.js';
import { state } from '../core/page-state.js';
import { userInitial } from '../core/people.js';
import { fitComposer, handleFileUpload, sendMessage, toggleEmojiPicker } from './composer.js';
import { showFriendsList } from './friends.js';
import { renderChannelHeaderActions, restoreGuildSelection } from './guilds.js';

let openProfileMenu = () => {};

/** Called once by the root: the header's avatar opens the shell's profile menu. */
export function configureSocialView({ toggleProfileMenu }) {
  openProfileMenu = toggleProfileMenu;
}

const SECTION_TITLE = 'text-[10px] font-black uppercase tracking-[0.3em] text-white/50';

/** Builds the social screen into the shell's content element and loads the guilds. */
export function renderSocialView() {
  const content = byId('content');
  if (!content) return;
  document.querySelector('#app > aside')?.classList.add('hidden');
  const main = content.parentElement;
  main.classList.remove('p-10');
  main.classList.add('p-0', 'overflow-hidden', 'h-screen');
  content.className = 'h-full';

  const user = window.user ?? state.currentUser ?? {};
  const initial = userInitial(user);
  setHtml(content, html`
    <div class="relative h-full flex flex-col bg-[#030303] text-white overflow-hidden">
      <div class="absolute inset-0 pointer-events-none" aria-hidden="true">
        <div class="absolute top-0 inset-x-0 h-px bg-linear-to-r from-transparent via-vh-cyan/40 to-transparent"></div>
        <div class="absolute bottom-0 inset-x-0 h-px bg-linear-to-r from-transparent via-vh-cyan/40 to-transparent"></div>
        <div class="absolute left-0 inset-y-0 w-px bg-linear-to-b from-transparent via-vh-cyan/40 to-transparent"></div>
        <div class="absolute right-0 inset-y-0 w-px bg-linear-to-b from-transparent via-vh-cyan/40 to-transparent"></div>
        <div class="social-backdrop absolute inset-0" style="--grid-image: url('${SITE_ORIGIN}/Images/grid.png');"></div>
      </div>

      <header class="relative z-10 flex items-center justify-between gap-6 px-6 py-4 border-b border-white/5">
        <div class="flex items-center gap-6 shrink-0">
          <button type="button" id="social-back-btn" aria-label="System.Exit : retour à la bibliothèque" class="flex items-center gap-2 px-3 py-2 rounded-lg text-[10px] font-black uppercase tracking-widest text-white/50 hover:text-vh-cyan hover:bg-vh-cyan/5 transition-colors">
            <span aria-hidden="true">←</span><span>System.Exit</span>
          </button>
          <div class="flex flex-col">
            <div class="flex items-center gap-2">
              <span class="live-marker relative flex w-2 h-2" aria-hidden="true"><span class="absolute inline-flex w-full h-full rounded-full bg-vh-cyan opacity-75 animate-ping"></span><span class="relative inline-flex w-2 h-2 rounded-full bg-vh-cyan"></span></span>
              <h1 class="text-lg font-black italic tracking-tighter">VARNHOLT_SOCIAL</h1>
            </div>
            <span class="text-[9px] font-bold uppercase tracking-widest text-white/50">Connection Secure // Node: VH-01</span>
          </div>
        </div>
        <div class="flex-1 flex justify-center min-w-0">
          <nav aria-label="Serveurs" class="px-4 py-3 rounded-3xl bg-white/[0.03] border border-white/10 shadow-2xl max-w-full">
            <div id="guild-list" class="flex items-start gap-3"></div>
          </nav>
        </div>
        <button type="button" id="header-avatar-container" ${PROFILE_MENU_OPENER} aria-label="Menu du profil" aria-haspopup="menu" aria-expanded="false" class="shrink-0 w-10 h-10 rounded-full bg-vh-cyan/20 border border-vh-cyan/30 text-vh-cyan font-bold flex items-center justify-center overflow-hidden hover:ring-2 hover:ring-vh-cyan/50 transition-all">${avatarMarkup(user.avatar, initial)}</button>
      </header>

      <div class="relative z-10 flex-1 flex min-h-0">
        <section id="social-sidebar" aria-label="Salons et membres" class="w-80 shrink-0 flex flex-col border-r border-white/5 bg-black/40">
          <div class="flex items-center justify-between px-6 pt-6 pb-3">
            <h2 class="${SECTION_TITLE}">Frequency.Ch</h2>
            <div id="channel-header-actions" class="flex items-center gap-2"></div>
          </div>
          <div class="px-4 pb-3">
            <button type="button" id="btn-friends-panel" class="w-full flex items-center gap-3 px-4 py-3 rounded-xl bg-white/5 border border-white/5 hover:border-vh-cyan/30 hover:bg-vh-cyan/5 text-sm font-bold transition-colors">
              <span aria-hidden="true">👥</span><span>Amis & Social</span>
            </button>
          </div>
          <nav id="channel-list" aria-label="Salons" class="px-4 flex flex-col gap-1 overflow-y-auto custom-scrollbar max-h-[40%]"></nav>
          <div class="px-6 pt-6 pb-3"><h2 class="${SECTION_TITLE}">Active.Users</h2></div>
          <div id="member-list" class="flex-1 px-4 flex flex-col gap-1 overflow-y-auto custom-scrollbar min-h-0"></div>
          <div class="flex items-center justify-between px-6 py-3 border-t border-white/5 text-[9px] font-bold uppercase tracking-widest text-white/50">
            <span>Latency: 24ms</span>
            <span id="member-count" class="text-vh-cyan">0 connected</span>
          </div>
        </section>

        <section aria-label="Conversation" class="flex-1 flex flex-col min-w-0">
          <div class="flex items-center justify-between px-8 py-4 border-b border-white/5">
            <h2 id="current-channel-name" class="text-sm font-black uppercase tracking-widest">Waiting_For_Input</h2>
            <span class="text-[9px] font-bold uppercase tracking-widest text-white/50">Channel_Status: Synchronized</span>
          </div>
          <div id="message-container" role="region" aria-label="Messages" tabindex="0" class="flex-1 flex flex-col-reverse overflow-y-auto custom-scrollbar px-8 py-6 min-h-0"></div>
          <div class="relative px-8 pb-6 pt-2">
            <div class="relative flex items-end gap-3 p-3 rounded-2xl bg-white/[0.03] border border-white/10 focus-within:border-vh-cyan/30 transition-colors overflow-hidden">
              <div id="upload-progress" aria-hidden="true" class="absolute top-0 left-0 h-0.5 bg-vh-cyan transition-all" style="width: 0%"></div>
              <label title="Envoyer un fichier" class="shrink-0 w-9 h-9 flex items-center justify-center rounded-lg text-xl text-white/50 hover:text-vh-cyan hover:bg-vh-cyan/10 cursor-pointer transition-colors focus-within:outline-2 focus-within:outline-offset-2 focus-within:outline-vh-cyan">
                <input type="file" id="file-upload" aria-label="Envoyer un fichier" class="sr-only"><span aria-hidden="true">+</span>
              </label>
              <textarea id="chat-input" rows="1" aria-label="Message" placeholder="ENTER_COMMAND_OR_MESSAGE..." class="composer-input flex-1 bg-transparent resize-none outline-none text-sm py-2 max-h-60 overflow-y-auto custom-scrollbar placeholder-white/20"></textarea>
              <button type="button" id="btn-emoji" title="Emoji" aria-label="Emoji" aria-haspopup="menu" aria-expanded="false" class="shrink-0 w-9 h-9 flex items-center justify-center rounded-lg text-xl text-white/50 hover:text-vh-cyan hover:bg-vh-cyan/10 transition-colors"><span aria-hidden="true">☺</span></button>
              <button type="button" id="btn-send-message" title="Envoyer" aria-label="Envoyer" class="shrink-0 w-9 h-9 flex items-center justify-center rounded-lg bg-vh-cyan text-black font-black hover:shadow-[0_0_15px_rgba(0,229,255,0.5)] transition-all"><span aria-hidden="true">➤</span></button>
            </div>
          </div>
        </section>
      </div>
    </div>`);

  byId('social-back-btn').addEventListener('click', () => goTo('library'));
  byId('header-avatar-container').addEventListener('click', () => openProfileMenu());
  byId('btn-friends-panel').addEventListener('click', () => showFriendsList());
  byId('btn-send-message').addEventListener('click', () => sendMessage());
  const input = byId('chat-input');
  input.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && !event.shiftKey && !event.isComposing) {
      event.preventDefault();
      sendMessage();
    }
  });
  input.addEventListener('keyup', () => fitComposer(input));
  input.addEventListener('input', () => fitComposer(input));
  // Its height is always set, never left to the content (see .composer-input): fit it to its empty line now.
  fitComposer(input);
  const fileInput = byId('file-upload');
  fileInput.addEventListener('change', () => handleFileUpload(fileInput));
  byId('btn-emoji').addEventListener('click', () => toggleEmojiPicker());

  renderChannelHeaderActions();
  // Coming back with a guild current selects it again, so its channels and members are on screen.
  restoreGuildSelection();
}
