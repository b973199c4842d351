// Changing the queue: every change goes to the program, and the view follows the
// program's answers (PlayOrdersUI calls), never its own guesses.
import {call} from './native.js';
import {store, nextSlot} from './store.js';

const pendingTop = new Map();  // song number -> how many "sing next" adds await their order id

function orderJson(song) {
  const order = {Source: 'catalogue', Song: {SongNumber: song.no, SongName: song.name, SingerName: song.singer,
    LanguageName: song.lang || '', Duration: Number(song.seconds) || 0, SongFile: {SongNumber: song.no}}};
  if (store.performer) order.Performer = store.performer;
  return order;
}

const RECENT_NAMES = 6;

// The name the next songs are added for; it joins the short list of recent names.
export function setPerformer(name) {
  store.performer = String(name || '').trim().slice(0, 24);
  if (!store.performer) return;
  store.recentPerformers = [store.performer, ...store.recentPerformers.filter((n) => n !== store.performer)]
    .slice(0, RECENT_NAMES);
}

export function addSongs(songs, top = false) {
  if (!songs.length) return;
  if (top) for (const s of songs) pendingTop.set(s.no, (pendingTop.get(s.no) || 0) + 1);
  call('PlayOrders', 'Add', JSON.stringify(songs.map(orderJson)));
}

// Called with the orders the program has just added: the ones asked for "next"
// jump right behind the playing order (or to the front when none plays), so the
// song that is playing keeps its place.
export function placeAdded(orders) {
  for (const o of orders) {
    const waiting = pendingTop.get(o.no) || 0;
    if (!waiting) continue;
    if (waiting === 1) pendingTop.delete(o.no); else pendingTop.set(o.no, waiting - 1);
    toTop(o.id);
  }
}

export function toTop(id) {
  const index = store.orders.findIndex((o) => o.id === id);
  let target = nextSlot();
  if (index < 0) return;
  if (index < target) target -= 1;  // it leaves its place before the slot
  if (target !== index) call('PlayOrders', 'Jump', id, target);
}

export function jump(id, index) {
  if (index < 0 || index >= store.orders.length) return;
  call('PlayOrders', 'Jump', id, index);
}

// Directions of the program's move: 0 first, 1 last, 2 up, 3 down.
export function moveUp(id) { call('PlayOrders', 'Move', id, 2); }
export function moveDown(id) { call('PlayOrders', 'Move', id, 3); }
export function remove(id) { call('PlayOrders', 'Delete', String(id)); }
export function clear() { call('PlayOrders', 'Clear'); }
export function play(id) { call('PlayOrders', 'Start', id); }
