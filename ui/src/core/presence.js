// The look of the user's own presence: what is shown before any switch, and the classes of its marks.

/** The presence shown for a user before any switch: what the service reports, "online" when it says nothing else. */
export function presenceOf(user) {
  return user?.status === 'offline' ? 'offline' : 'online';
}

const PRESENCE_LOOK = {
  online: 'bg-green-500 shadow-[0_0_10px_rgba(34,197,94,0.5)]',
  offline: 'bg-gray-500',
};

/** Classes of a presence mark: "dot" (0.5rem, in the sidebar) or "badge" (1rem, on the menu's avatar corner). */
export function presenceClasses(presence, shape) {
  const look = PRESENCE_LOOK[presence] ?? PRESENCE_LOOK.offline;
  return shape === 'badge'
    ? `absolute -bottom-1 -right-1 w-4 h-4 rounded-full border-4 border-[#080808] ${look}`
    : `block w-2 h-2 rounded-full ${look}`;
}

