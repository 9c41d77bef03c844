// The demo downloads: a ZIP game and a game installer, both plain shell scripts on Linux so they run anywhere.
//
// What they do when run (see docs/standin.md):
//   - NebulaDrift.exe (inside nebula-drift.zip) appends a line to $HOME/.local/state/varnholt-demo/runs.log;
//   - iron-hollow-setup.exe (an installer) creates $HOME/Games/Varnholt/Iron Hollow/ holding IronHollow.exe
//     (which logs like the first) and unins000.exe (which removes that folder again).
import { buildZip } from './zip.mjs';

/** A demo game executable: a shell script that only records that it ran. */
export const RUN_LOGGER = (title) => `#!/bin/sh
# Demo game "${title}" of the Varnholt stand-in: it only records that it ran.
state="$HOME/.local/state/varnholt-demo"
mkdir -p "$state"
printf '%s %s ran\\n' "$(date -u +%Y-%m-%dT%H:%M:%SZ)" '${title}' >>"$state/runs.log"
`;

// Removes the folder it lies in, but only when that folder is the demo game's (it holds NebulaDrift.exe).
const UNINSTALLER = `#!/bin/sh
# Demo uninstaller of "Nebula Drift" (Varnholt stand-in): removes the game folder it lies in.
dir="$(dirname -- "$(readlink -f -- "$0")")"
[ -f "$dir/NebulaDrift.exe" ] || exit 1
rm -rf -- "$dir"
`;

export function nebulaDriftZip() {
  return buildZip([
    { name: 'NebulaDrift.exe', data: RUN_LOGGER('Nebula Drift'), mode: 0o755, method: 'store' },
    { name: 'unins000.exe', data: UNINSTALLER, mode: 0o755, method: 'store' },
    { name: 'data/', mode: 0o755 },
    { name: 'data/levels.txt', data: 'orbit-1\norbit-2\nasteroid-belt\n'.repeat(64), method: 'deflate' },
    { name: 'README.txt', data: 'Nebula Drift: a demo archive served by the Varnholt service stand-in.\n', method: 'deflate' },
  ]);
}

export function ironHollowInstaller() {
  return Buffer.from(`#!/bin/sh
# Demo installer of "Iron Hollow" (Varnholt stand-in): puts the game where the launcher's discovery looks.
set -eu
dir="$HOME/Games/Varnholt/Iron Hollow"
mkdir -p "$dir"
cat >"$dir/IronHollow.exe" <<'GAME'
${RUN_LOGGER('Iron Hollow')}GAME
cat >"$dir/unins000.exe" <<'UNINSTALL'
#!/bin/sh
# Demo uninstaller of "Iron Hollow": removes the game folder.
rm -rf -- "$HOME/Games/Varnholt/Iron Hollow"
UNINSTALL
chmod 755 "$dir/IronHollow.exe" "$dir/unins000.exe"
`, 'utf8');
}

export function pixelForgeZip() {
  return buildZip([
    { name: 'PixelForge/', mode: 0o755 },
    { name: 'PixelForge/PixelForge.exe', data: RUN_LOGGER('Pixel Forge'), mode: 0o755, method: 'deflate' },
    { name: 'PixelForge/palette.txt', data: '#00e5ff\n#0a0a0a\n#1a1a1a\n', method: 'deflate' },
  ]);
}
