// Times, sizes and durations as the page writes them, whatever area shows them.

/** Hour and minute of a message in local time, two digits each, in the runtime's own format. */
export function timeLabel(createdAt) {
  const date = new Date(createdAt);
  if (Number.isNaN(date.getTime())) return '';
  return date.toLocaleTimeString([], { hour: '2-digit', minute: '2-digit' });
}

const SIZE_UNITS = ['Ko', 'Mo', 'Go', 'To'];

/** Byte count in French binary units with one decimal ("512 o", "1.5 Ko", "12.3 Mo"). */
export function formatBytes(bytes) {
  let value = Number(bytes);
  if (!Number.isFinite(value) || value < 0) value = 0;
  if (value < 1024) return `${Math.floor(value)} o`;
  let unit = -1;
  while (value >= 1024 && unit < SIZE_UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  let shown = Math.round(value * 10) / 10;
  // 1023.96 Ko would read "1024.0 Ko": say "1.0 Mo" instead.
  if (shown >= 1024 && unit < SIZE_UNITS.length - 1) {
    value /= 1024;
    unit += 1;
    shown = Math.round(value * 10) / 10;
  }
  return `${shown.toFixed(1)} ${SIZE_UNITS[unit]}`;
}

/** A time left in French: "42 s", "3 min 05 s", "1 h 12 min"; whole seconds, never below 1 s. */
export function formatDuration(seconds) {
  let s = Math.round(Number(seconds));
  if (!Number.isFinite(s) || s < 1) s = 1;
  if (s < 60) return `${s} s`;
  if (s < 3600) return `${Math.floor(s / 60)} min ${String(s % 60).padStart(2, '0')} s`;
  const minutes = Math.floor(s / 60);
  return `${Math.floor(minutes / 60)} h ${String(minutes % 60).padStart(2, '0')} min`;
}
