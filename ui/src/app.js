// The page's composition root: the only module that knows every area. It sets the start state, hands each
// view the operations it may start elsewhere, registers navigation and publishes the page-wide operations.
import { init, renderLogin, trySessionAgain } from './auth/sign-in.js';
import { configureSignOut, confirmSignOut, handleLogout } from './auth/sign-out.js';
import { renderLibrary } from './catalogue/library-view.js';
import { renderStore } from './catalogue/store-view.js';
import { prepareLiveRegions } from './core/announcer.js';
import { resolveAvatarUrl } from './core/avatar.js';
import { showConfirmModal, showLoadingModal, showNotification } from './core/dialogs.js';
import { registerNavigation } from './core/navigation.js';
import { configureOfflineMode } from './core/offline-mode.js';
import { setCurrentUser, state } from './core/page-state.js';
import { configureShell, renderMainInterface, restoreShellLayout, toggleProfileMenu } from './shell/main-shell.js';
import { configureChatArea, catchUpConversation, handleIncomingMessage, loadMessages, selectPrivateChat } from './social/chat-area.js';
import { selectChannel, loadChannels } from './social/channels.js';
import { handleFileUpload, insertEmoji, toggleEmojiPicker } from './social/composer.js';
import {
  handleAcceptFriend, handleDeclineFriend, renderFriendsTab, showAddFriendModal, showFriendMenu, showFriendsList,
} from './social/friends.js';
import { confirmDeleteGuild, loadGuilds, selectGuild, showCreateGuildModal } from './social/guilds.js';
import { configureInvitations, handleAcceptInvitation, handleDeclineInvitation, showInviteModal } from './social/invitations.js';
import { loadMembers, renderMembers } from './social/members.js';
import { showProfileEditModal, showProfileViewModal, toggleStatusMenu, updateUIProfileInfo } from './social/profile.js';
import {
  closeRealtimeStreams, setConversationCatchUp, setMembersReloader, setMembersRenderer, setMessageHandler,
} from './social/realtime.js';
import { getCurrentGuildId, resetSocialState } from './social/selection.js';
import { sameId } from './social/social-rules.js';
import { configureSocialView, renderSocialView } from './social/social-view.js';

/** Hands every view what it starts elsewhere; no view imports another. */
function wireViews() {
  registerNavigation({
    showView(view) {
      // The social view takes the sidebar and the main area's padding away; the others want them back.
      if (view !== 'social') restoreShellLayout();
      renderMainInterface();
    },
    showSignIn: renderLogin,
  });
  configureShell({
    views: { store: renderStore, library: renderLibrary, social: renderSocialView },
    signOut: confirmSignOut,
    editProfile: () => showProfileEditModal(),
    switchPresence: () => toggleStatusMenu(),
    showFriends: () => showFriendsList(),
  });
  configureOfflineMode({ tryService: trySessionAgain });
  configureSignOut({
    onSignedOut() {
      closeRealtimeStreams();
      resetSocialState();
    },
  });
  configureSocialView({ toggleProfileMenu });
  configureChatArea({ showFriendsList });
  configureInvitations({
    refreshInvitations: () => renderFriendsTab('invitations'),
    reloadGuilds: () => loadGuilds(),
  });
  setMessageHandler(handleIncomingMessage);
  setMembersRenderer(renderMembers);
  setConversationCatchUp(catchUpConversation);
  setMembersReloader((guildId) => {
    if (sameId(guildId, getCurrentGuildId())) loadMembers(guildId);
  });
}

/** Publishes the page-wide operations, so markup built by any view can reach them. */
function publishPageOperations() {
  Object.assign(window, {
    showNotification,
    showConfirmModal,
    showLoadingModal,
    renderStore,
    renderLibrary,
    toggleProfileMenu,
    handleLogout,
    updateUIProfileInfo,
    showProfileViewModal,
    showProfileEditModal,
    toggleStatusMenu,
    resolveAvatarUrl,
    loadGuilds,
    selectGuild,
    showCreateGuildModal,
    confirmDeleteGuild,
    loadChannels,
    selectChannel,
    loadMembers,
    selectPrivateChat,
    loadMessages,
    handleFileUpload,
    toggleEmojiPicker,
    insertEmoji,
    showFriendsList,
    renderFriendsTab,
    showAddFriendModal,
    showFriendMenu,
    handleAcceptFriend,
    handleDeclineFriend,
    showInviteModal,
    handleAcceptInvitation,
    handleDeclineInvitation,
  });
}

/** Module start: defaults, wiring, published operations, then the first screen. */
export function start() {
  state.currentView = 'library';
  state.currentFilter = 'all';
  setCurrentUser(null);
  resetSocialState();
  prepareLiveRegions();
  wireViews();
  publishPageOperations();
  return init();
}
