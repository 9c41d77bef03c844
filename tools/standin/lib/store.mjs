// The stand-in's data: users, catalogue, ownership. In memory; reset() brings back the demo data.
import crypto from 'node:crypto';

/** A salted scrypt hash; the salt is drawn per user at every reset. */
function hashPassword(password, salt = crypto.randomBytes(16)) {
  return { salt, hash: crypto.scryptSync(String(password), salt, 32) };
}

/** The demo accounts (also printed by scripts/run.sh and listed in docs/standin.md). */
export const DEMO_ACCOUNTS = [
  { email: 'alice@varnholt.test', password: 'alice-demo' },
  { email: 'bob@varnholt.test', password: 'bob-demo' },
  { email: 'carol@varnholt.test', password: 'carol-demo' },
];

function demoUsers() {
  return [
    {
      id: 1, email: 'alice@varnholt.test', username: 'Alice', avatar: '/uploads/avatars/alice.png',
      bio: 'Pilote d\'essai du launcher.', showOnlineStatus: true, allowFriendRequests: true,
      notificationSettings: { email: true, push: false, desktop: true }, status: 'online', currentActivity: null,
    },
    {
      id: 2, email: 'bob@varnholt.test', username: 'Bob', avatar: null, bio: null,
      status: 'offline', currentActivity: null,
    },
    {
      id: 3, email: 'carol@varnholt.test', username: '', avatar: null, bio: '',
      showOnlineStatus: false, allowFriendRequests: true, status: 'offline', currentActivity: null,
    },
  ].map((user) => ({ ...user, passwordHash: hashPassword(DEMO_ACCOUNTS.find((a) => a.email === user.email).password) }));
}

function demoGames() {
  return [
    { id: 1, title: 'Nebula Drift', genre: 'Course spatiale', description: 'Pilotez entre les anneaux d\'une nébuleuse instable.', image: '/uploads/covers/nebula-drift.png', category: 'game', isFree: false, displayPrice: '14,99 €', price: 14.99, isAvailable: true, exeFile: '/downloads/nebula-drift.zip' },
    { id: 2, title: 'Iron Hollow', genre: 'Exploration', description: 'Une mine abandonnée, un installeur à l\'ancienne.', image: '/uploads/covers/iron-hollow.png', category: 'game', isFree: true, displayPrice: '', price: 0, isAvailable: true, exeFile: '/downloads/iron-hollow-setup.exe' },
    { id: 3, title: 'Pixel Forge', genre: 'Outil graphique', description: 'Un petit éditeur de sprites.', image: '/uploads/covers/pixel-forge.png', category: 'app', isFree: true, displayPrice: '', price: 0, isAvailable: true, exeFile: '/downloads/pixel-forge.zip' },
    { id: 4, title: 'Starlight Tactics', genre: 'Stratégie', description: 'Des batailles au tour par tour sous les étoiles.', image: '/uploads/covers/starlight-tactics.png', category: 'game', isFree: false, displayPrice: '', price: 20, isAvailable: true, exeFile: '/downloads/starlight-tactics.zip' },
    { id: 5, title: 'Echo Chamber', genre: 'Audio', description: 'Un studio de son, bientôt disponible.', image: '', category: 'app', isFree: false, displayPrice: '9,99 €', price: 9.99, isAvailable: false },
    { id: 6, title: 'Rune & <Rust>', genre: '<i>Rogue-like</i>', description: 'Un titre qui contient des <b>balises</b> et doit rester du texte.', image: '/uploads/covers/rune-rust.png', category: 'game', isFree: true, displayPrice: '', price: 0, isAvailable: true },
    { id: 7, title: 'Void Courier', genre: 'Livraison', description: 'Un jeu sans fichier téléchargeable.', image: '/uploads/covers/void-courier.png', category: 'game', isFree: true, displayPrice: '', price: 0, isAvailable: true },
    // Its archive has two versions, switched by the test control (lib/update-demo.mjs).
    { id: 8, title: 'Frostline Relay', genre: 'Course', description: 'Un relais de course dans le givre, mis à jour par le service.', image: '/uploads/covers/frostline-relay.png', category: 'game', isFree: true, displayPrice: '', price: 0, isAvailable: true, exeFile: '/downloads/frostline-relay.zip' },
  ];
}

/** Which demo user owns which item at start. */
const DEMO_OWNERSHIP = { 1: [1, 2, 7, 8], 2: [1], 3: [] };

export class Store {
  constructor() {
    this.reset();
  }

  reset() {
    this.users = demoUsers();
    this.games = demoGames();
    this.ownership = new Map(Object.entries(DEMO_OWNERSHIP).map(([user, games]) => [Number(user), new Set(games)]));
    this.counters = new Map();
  }

  /** The next id of a kind of record ("user", "guild", ...), above every id in use at start. */
  nextId(kind, start = 100) {
    const next = (this.counters.get(kind) ?? start) + 1;
    this.counters.set(kind, next);
    return next;
  }

  userById(id) {
    return this.users.find((user) => user.id === id) ?? null;
  }

  /** The user whose e-mail and password match, compared in constant time; null otherwise. */
  authenticate(email, password) {
    const user = this.users.find((u) => u.email.toLowerCase() === String(email ?? '').trim().toLowerCase());
    // An unknown address costs the same work as a wrong password.
    const stored = user?.passwordHash ?? hashPassword(crypto.randomUUID());
    const given = hashPassword(password ?? '', stored.salt).hash;
    return crypto.timingSafeEqual(given, stored.hash) && user ? user : null;
  }

  /** The user as the service shows it: everything but the secret. */
  publicUser(user) {
    if (!user) return null;
    const { passwordHash, ...shown } = user;
    return shown;
  }

  owns(userId, gameId) {
    return this.ownership.get(userId)?.has(gameId) ?? false;
  }

  grant(userId, gameId) {
    if (!this.ownership.has(userId)) this.ownership.set(userId, new Set());
    this.ownership.get(userId).add(gameId);
  }

  gameById(id) {
    return this.games.find((game) => game.id === Number(id)) ?? null;
  }

  /** The catalogue as a store shows it to `userId` (null when nobody is signed in). */
  catalogue(userId) {
    return this.games.map(({ exeFile, ...game }) => ({ ...game, isOwned: userId != null && this.owns(userId, game.id) }));
  }

  /** The user's library, in catalogue order. */
  library(userId) {
    return this.games
      .filter((game) => this.owns(userId, game.id))
      .map(({ id, title, genre, image, category, exeFile }) => ({ id, title, genre, image, category, ...(exeFile ? { exeFile } : {}) }));
  }
}
