// The downloads view: waiting and running download orders with their progress,
// and the finished ones. Read again every 2 s while the view is shown.
import {h, $, sizeText, afterPaint} from './dom.js';
import {t} from './i18n.js';
import {call, listAll} from './native.js';
import {store} from './store.js';
import {trace} from './trace.js';

let timer = 0;

export function init() {
  $('#start-all').addEventListener('click', () => { call('DownOrders', 'StartAll'); refresh(); });
  $('#stop-all').addEventListener('click', () => { call('DownOrders', 'StopAll'); refresh(); });
}

export function shown(visible) {
  clearInterval(timer);
  timer = 0;
  if (visible) { refresh(); timer = setInterval(() => { if (store.view === 'downloads') refresh(); }, 2000); }
}

function taskRow(x, finished) {
  const size = Number(x.FileSize) || 0;
  const work = Number(x.WorkSize) || 0;
  const state = Number(x.State) || 0;
  const percent = size > 0 ? Math.min(100, Math.round((work / size) * 100)) : (state === 3 ? 100 : 0);
  return h('li', {class: 'row task state-' + state},
    h('div', {class: 'song'},
      h('div', {class: 'song-name'}, String(x.TaskName || x.TaskNumber || '')),
      h('div', {class: 'song-meta'}, [t('downloads.state' + state), size ? sizeText(work) + ' / ' + sizeText(size) : '',
        finished ? String(x.EndTime || '') : '', state === 4 ? String(x.ErrorText || '') : ''].filter(Boolean).join(' · ')),
      h('div', {class: 'meter', role: 'progressbar', 'aria-valuenow': String(percent), 'aria-valuemin': '0', 'aria-valuemax': '100'},
        h('span', {style: 'width:' + percent + '%'}))),
    h('span', {class: 'percent'}, percent + '%'),
    actions(x, finished));
}

// Stop or start one download, and take it off the list.
function actions(x, finished) {
  const state = Number(x.State) || 0;
  const no = String(x.TaskNumber || '');
  const act = (key, method) => h('button', {class: 'ctl task-' + key, 'data-task-act': key, title: t('downloads.' + key),
    'aria-label': t('downloads.' + key), onclick: () => { call('DownOrders', method, no); refresh(); }}, t('downloads.' + key));
  const buttons = [];
  if (!finished && state === 1) buttons.push(act('stop', 'StopOrder'));
  if (!finished && (state === 2 || state === 4 || state === 0)) buttons.push(act('start', 'StartOrder'));
  buttons.push(act('delete', 'DeleteOrder'));
  return h('div', {class: 'task-actions'}, buttons);
}

export function refresh() {
  const orders = listAll('DownOrders');
  const done = listAll('DownHistories');
  $('#down-list').replaceChildren(...orders.map((x) => taskRow(x, false)));
  $('#down-empty').hidden = orders.length > 0;
  $('#down-done').replaceChildren(...done.map((x) => taskRow(x, true)));
  $('#down-done-empty').hidden = done.length > 0;
  afterPaint(() => trace({ev: 'downloads', orders: orders.map((x) => ({no: String(x.TaskNumber || ''), state: Number(x.State) || 0})),
    done: done.map((x) => String(x.TaskNumber || ''))}));
}
