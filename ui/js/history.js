// The history view: sung songs, newest first, each can be sung again.
import {h, $, afterPaint} from './dom.js';
import {t} from './i18n.js';
import {trace, rectOf} from './trace.js';
import {store} from './store.js';
import {addSongs} from './orders.js';
import {confirm} from './dialogs.js';
import {call} from './native.js';
import {listKey, rowsOf} from './lists.js';
import {langName} from './songs.js';

let list;

function shown() { return store.histories.slice().reverse(); }

export function init() {
  list = $('#history-list');
  $('#clear-history').addEventListener('click', () => {
    if (!store.histories.length) return;
    confirm('confirm-clear-history', t('history.clearConfirm'), () => call('PlayHistories', 'Clear'));
  });
  list.addEventListener('keydown', (e) => listKey(e, list, {
    enter: (row) => again(row.dataset.no, false),
    shiftEnter: (row) => again(row.dataset.no, true)
  }));
}

function again(no, top) {
  const x = store.histories.find((s) => s.no === no);
  if (x) addSongs([x], top);
}

export function render() {
  if (!list) return;
  const items = shown();
  list.replaceChildren(...items.map((x) => h('li', {class: 'row', tabindex: '0', 'data-row': '', dataset: {no: x.no}},
    h('div', {class: 'song'},
      h('div', {class: 'song-name'}, x.name || x.no),
      h('div', {class: 'song-meta'}, [x.singer, langName(x.lang), x.start].filter(Boolean).join(' · '))),
    h('div', {class: 'row-actions'},
      h('button', {class: 'btn btn-primary again', onclick: () => again(x.no, false)}, t('history.again'))))));
  $('#history-empty').hidden = items.length > 0;
  $('#history-count').textContent = t(items.length === 1 ? 'queue.countOne' : 'queue.count', {n: items.length});
  $('#clear-history').disabled = items.length === 0;
  afterPaint(report);
}

export function report() {
  const rows = rowsOf(list);
  trace({ev: 'history', count: store.histories.length, songs: shown().map((x, i) => ({no: x.no, rect: rectOf(rows[i]),
    again: rectOf(rows[i] && rows[i].querySelector('.again'))}))});
}
