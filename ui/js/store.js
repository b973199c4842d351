// What the page knows about the program, kept in step with the program's calls.
const listeners = {};

export const store = {
  view: 'songs',
  orders: [],        // queue in play order: {id, ordNo, no, name, singer, lang, seconds}
  doing: 0,          // id of the playing order, 0 when none
  histories: [],     // sung songs, oldest first: {no, name, singer, lang, start}
  player: {state: 0, voice: 1, mute: 0, volume: 50, sequence: 0, scene: 1, title: '', singer: '',
    duration: 0, progress: 0, cached: 0, fileSize: 0, wait: null, viewer: 0, projection: 0,
    nowNext: null, error: 0, transpose: 0, tempo: 100},
  settings: {},
  performer: '',          // who sings the songs added next ("" for nobody named)
  recentPerformers: [],   // names used in this run, newest first
  catalogue: '',
  user: null
};

export function on(name, fn) { (listeners[name] = listeners[name] || []).push(fn); }
export function emit(name, ...args) { for (const fn of listeners[name] || []) fn(...args); }

export function orderFromJson(o) {
  const s = (o && o.Song) || {};
  return {id: Number(o.OrderId) || 0, ordNo: Number(o.OrdNo) || 0, no: String(s.SongNumber || ''),
    name: String(s.SongName || ''), singer: String(s.SingerName || ''), lang: String(s.LanguageName || ''),
    seconds: Number(s.Duration) || 0, performer: String(o.Performer || '')};
}

export function historyFromJson(x) {
  const s = (x && x.Song) || {};
  return {no: String(x.SongNumber || s.SongNumber || ''), name: String(s.SongName || ''),
    singer: String(s.SingerName || ''), lang: String(s.LanguageName || ''), start: String(x.StartTime || ''),
    seconds: Number(s.Duration) || 0};
}

export function queuedNumbers() { return new Set(store.orders.map((o) => o.no)); }

export function doingIndex() { return store.orders.findIndex((o) => o.id === store.doing); }

// Where "sing next" puts a song: right after the playing one, or first when none plays.
export function nextSlot() { return doingIndex() + 1; }
