// The queue view: orders in play order, the playing one and the next one marked,
// reordering by drag, buttons and keys.
import {h, $, afterPaint, icon} from './dom.js';
import {t} from './i18n.js';
import {trace, rectOf} from './trace.js';
import {store, emit, doingIndex} from './store.js';
import * as orders from './orders.js';
import {confirm} from './dialogs.js';
import {listKey, rowsOf} from './lists.js';
import {langName} from './songs.js';

let list;

export function init() {
  list = $('#queue-list');
  $('#clear-queue').addEventListener('click', () => {
    if (!store.orders.length) return;
    confirm('confirm-clear', t('queue.clearConfirm', {n: store.orders.length}), () => orders.clear());
  });
  list.addEventListener('keydown', (e) => listKey(e, list, {
    enter: (row) => orders.play(Number(row.dataset.id)),
    shiftEnter: (row) => orders.toTop(Number(row.dataset.id)),
    del: (row) => orders.remove(Number(row.dataset.id))
  }));
}

function iconButton(cls, key, glyph, onclick, disabled) {
  return h('button', {class: 'icon-btn ' + cls, title: t(key), 'aria-label': t(key), onclick, disabled: disabled || null}, icon(glyph));
}

// Taking turns: the program names the next order in its announcement.
function announcedNext(doing) {
  const n = store.player.nowNext && store.player.nowNext.next;
  if (!n || !n.SongName) return -1;
  return store.orders.findIndex((o, i) => i !== doing && o.name === String(n.SongName) &&
    o.performer === String(n.Performer || ''));
}

function nextIndex() {
  const d = doingIndex();
  if (!store.orders.length) return -1;
  if (store.player.sequence === 3) return announcedNext(d);
  if (store.player.scene === 2) return d + 1 < store.orders.length ? d + 1 : -1;
  if (store.player.sequence === 1) return -1;
  if (store.player.sequence === 2) return d;
  return d + 1 < store.orders.length ? d + 1 : (d >= 0 ? 0 : 0);
}

export function nextOrder() {
  const i = nextIndex();
  return i >= 0 ? store.orders[i] : null;
}

function row(o, i, nextI) {
  const playing = o.id === store.doing;
  const tag = playing ? h('span', {class: 'tag tag-live'}, t('queue.playing'))
    : (i === nextI ? h('span', {class: 'tag tag-next'}, t('queue.nextUp')) : null);
  const handle = h('span', {class: 'drag', title: t('queue.drag'), 'aria-hidden': 'true'}, icon('drag'));
  const el = h('li', {class: 'row' + (playing ? ' playing' : ''), tabindex: '0', 'data-row': '', dataset: {id: String(o.id)}},
    handle,
    h('span', {class: 'pos'}, String(i + 1)),
    h('div', {class: 'song', ondblclick: () => orders.play(o.id)},
      h('div', {class: 'song-name'}, o.name || o.no, tag,
        o.performer ? h('span', {class: 'tag tag-for'}, t('queue.for', {name: o.performer})) : null),
      h('div', {class: 'song-meta'}, [o.singer, langName(o.lang)].filter(Boolean).join(' · '))),
    h('div', {class: 'row-actions'},
      iconButton('up', 'queue.up', 'up', () => orders.moveUp(o.id), i === 0),
      iconButton('down', 'queue.down', 'down', () => orders.moveDown(o.id), i === store.orders.length - 1),
      iconButton('totop', 'queue.totop', 'top', () => orders.toTop(o.id), playing),
      iconButton('del', 'queue.del', 'del', () => orders.remove(o.id))));
  handle.addEventListener('pointerdown', (e) => startDrag(e, el, o.id));
  return el;
}

export function render() {
  if (!list) return;
  const focusedId = document.activeElement && document.activeElement.closest && document.activeElement.closest('#queue-list [data-row]')
    ? document.activeElement.closest('[data-row]').dataset.id : null;
  const nextI = nextIndex();
  list.replaceChildren(...store.orders.map((o, i) => row(o, i, nextI)));
  $('#queue-empty').hidden = store.orders.length > 0;
  $('#queue-count').textContent = t(store.orders.length === 1 ? 'queue.countOne' : 'queue.count', {n: store.orders.length});
  $('#queue-badge').textContent = String(store.orders.length);
  $('#queue-badge').hidden = store.orders.length === 0;
  $('#clear-queue').disabled = store.orders.length === 0;
  if (focusedId) {
    const again = list.querySelector('[data-id="' + focusedId + '"]');
    if (again) again.focus({preventScroll: true});
  }
  renderUpcoming();
  emit('queue-rendered');
  afterPaint(report);
}

// The stage shows the few songs after the next one, so the room sees what is coming.
// Taking turns, the program picks only the next one: the rest follow in queue order.
function renderUpcoming() {
  const d = doingIndex();
  const next = nextIndex();
  const later = store.player.sequence === 3
    ? store.orders.map((o, i) => ({o, i})).filter(({i}) => i !== d && i !== next)
    : store.orders.slice(d + 2).map((o, i) => ({o, i: d + 2 + i}));
  $('#upcoming').replaceChildren(...later.slice(0, 4).map(({o, i}) => h('li', {},
    h('span', {class: 'up-pos'}, String(i + 1)), h('span', {class: 'up-name'}, o.name || o.no),
    h('span', {class: 'up-singer'}, o.performer ? t('queue.byFor', {singer: o.singer, name: o.performer}) : o.singer))));
}

export function report() {
  const rows = rowsOf(list);
  trace({ev: 'queue', count: store.orders.length, doing: store.doing || 0, orders: store.orders.map((o, i) => {
    const r = rows[i];
    return {id: o.id, no: o.no, performer: o.performer, rect: rectOf(r), drag: rectOf(r && r.querySelector('.drag')), up: rectOf(r && r.querySelector('.up')),
      down: rectOf(r && r.querySelector('.down')), totop: rectOf(r && r.querySelector('.totop')),
      del: rectOf(r && r.querySelector('.del'))};
  })});
}

// Dragging by the handle (mouse or touch): the row follows the pointer, and the
// drop asks the program to move the order to the slot it is over.
function startDrag(e, el, id) {
  e.preventDefault();
  const rows = rowsOf(list);
  const from = rows.indexOf(el);
  const startY = e.clientY;
  let to = from;
  el.classList.add('dragging');
  el.setPointerCapture(e.pointerId);
  const mids = rows.map((r) => { const b = r.getBoundingClientRect(); return b.top + b.height / 2; });
  const move = (ev) => {
    const dy = ev.clientY - startY;
    el.style.transform = 'translateY(' + dy + 'px)';
    const y = mids[from] + dy;
    to = 0;  // the new index: how many of the other rows end up above it
    for (let i = 0; i < mids.length; i++) if (i !== from && mids[i] < y) to++;
    rows.forEach((r, i) => r.classList.toggle('drop-before', i === to && to < from));
    rows.forEach((r, i) => r.classList.toggle('drop-after', i === to && to > from));
  };
  const up = () => {
    el.removeEventListener('pointermove', move);
    el.removeEventListener('pointerup', up);
    el.removeEventListener('pointercancel', up);
    el.classList.remove('dragging');
    el.style.transform = '';
    rows.forEach((r) => r.classList.remove('drop-before', 'drop-after'));
    if (to !== from) orders.jump(id, to);
  };
  el.addEventListener('pointermove', move);
  el.addEventListener('pointerup', up);
  el.addEventListener('pointercancel', up);
}
