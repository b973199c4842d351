// The main page: installs what the program calls (ApplicationUI, PlayOrdersUI,
// PlayHistoriesUI, PlayerUI), reads the first data and switches the views.
import {$, $$, afterPaint} from './dom.js';
import {t, setLang, lang, onLang, apply} from './i18n.js';
import {trace, actRects, installErrorTrace} from './trace.js';
import {call, listAll} from './native.js';
import {store, on, emit, orderFromJson, historyFromJson} from './store.js';
import * as dialogs from './dialogs.js';
import {confirm} from './dialogs.js';
import * as songs from './songs.js';
import * as queue from './queue.js';
import * as history from './history.js';
import * as recordings from './recordings.js';
import * as player from './player.js';
import * as downloads from './downloads.js';
import * as settings from './settings.js';
import * as mic from './mic.js';
import * as account from './account.js';
import * as guests from './guests.js';
import * as catalogue from './catalogue.js';
import {placeAdded} from './orders.js';

installErrorTrace();

const VIEWS = ['songs', 'queue', 'history', 'downloads', 'settings', 'account', 'recordings'];

function traceView() {
  const line = {ev: 'view', name: store.view, lang: lang(), viewport: [innerWidth, innerHeight], rects: actRects()};
  if (store.view === 'settings') line.cards = settings.cardRects();
  trace(line);
}

export function showView(name, focus = false) {
  if (!VIEWS.includes(name)) return;
  store.view = name;
  for (const v of VIEWS) {
    $('#view-' + v).hidden = v !== name;
    const tab = $('[data-view="' + v + '"]');
    tab.setAttribute('aria-selected', v === name ? 'true' : 'false');
    tab.tabIndex = v === name ? 0 : -1;
  }
  downloads.shown(name === 'downloads');
  if (name === 'settings') settings.shown();
  if (name === 'recordings') recordings.shown();
  if (focus) $('[data-view="' + name + '"]').focus();
  afterPaint(() => {
    traceView();
    // The lists' rectangles only mean something while their view shows.
    if (name === 'queue') queue.report();
    if (name === 'history') history.report();
    if (name === 'songs') songs.report();
    if (name === 'recordings') recordings.report();
  });
}

// ---- What the program calls -------------------------------------------------

const ApplicationUI = {
  Initialize() {
    catalogue.discover();
  },
  UpdateLogin: account.handlers.UpdateLogin,
  UpdateVip: account.handlers.UpdateVip,
  UpdateMail: account.handlers.UpdateMail,
  ShowTelnet: account.handlers.ShowTelnet,
  ShowMessage(m) { dialogs.message(m); },
  UpdateGuests() { guests.refresh(); }
};

const PlayOrdersUI = {
  Add(orders) {
    const added = (Array.isArray(orders) ? orders : []).map(orderFromJson).filter((o) => o.id);
    for (const o of added) if (!store.orders.some((x) => x.id === o.id)) store.orders.push(o);
    queue.render();
    placeAdded(added);
  },
  // Either ids of removed orders (any number of them), or one played order's id
  // with its song number.
  Delete(...args) {
    const ids = typeof args[1] === 'string' ? [Number(args[0])] : args.map(Number);
    store.orders = store.orders.filter((o) => !ids.includes(o.id));
    if (ids.includes(store.doing)) store.doing = 0;
    queue.render();
  },
  Clear() {
    store.orders = [];
    store.doing = 0;
    queue.render();
  },
  Move(id, index) {
    const from = store.orders.findIndex((o) => o.id === Number(id));
    if (from < 0 || index < 0 || index >= store.orders.length) return;
    const [o] = store.orders.splice(from, 1);
    store.orders.splice(index, 0, o);
    queue.render();
  },
  SetDoing(id) {
    store.doing = Number(id) || 0;
    queue.render();
  }
};

const PlayHistoriesUI = {
  Add(items) {
    for (const x of (Array.isArray(items) ? items : []).map(historyFromJson)) {
      store.histories = store.histories.filter((y) => y.no !== x.no);
      store.histories.push(x);
    }
    history.render();
  },
  Clear() {
    store.histories = [];
    history.render();
  }
};

// The page's first script queued whatever the program said before this module ran.
function install() {
  const objects = {ApplicationUI, PlayOrdersUI, PlayHistoriesUI, PlayerUI: player.PlayerUI,
    RecordingsUI: recordings.RecordingsUI};
  for (const [name, impl] of Object.entries(objects)) {
    window[name] = Object.assign(window[name] || {}, impl);
  }
  const pending = window.__korvelaPending || [];
  window.__korvelaPending = null;
  for (const [name, method, args] of pending) {
    if (window[name] && typeof window[name][method] === 'function') window[name][method](...args);
  }
}

// ---- Keyboard ---------------------------------------------------------------

function inField(el) {
  return el && (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.tagName === 'SELECT' || el.isContentEditable);
}

function onKey(e) {
  if (dialogs.openCount()) { dialogs.handleKey(e); return; }
  if (store.player.viewer && e.key === 'Escape') { player.PlayerUI.SetViewer(0); e.preventDefault(); return; }
  if (e.altKey && !e.ctrlKey && !e.shiftKey && /^Digit[1-7]$/.test(e.code)) {
    showView(VIEWS[Number(e.code.slice(5)) - 1], true);
    e.preventDefault();
    return;
  }
  if ((e.key === '/' && !inField(e.target)) || (e.ctrlKey && !e.altKey && (e.key === 'f' || e.key === 'F'))) {
    showView('songs');
    songs.focusSearch();
    e.preventDefault();
    return;
  }
  if (e.key === 'Escape' && e.target && e.target.id === 'search') {
    e.target.blur();
    const first = document.querySelector('#song-list [data-row]');
    (first || $('[data-view="songs"]')).focus();
    e.preventDefault();
    return;
  }
  // Left/Right move between the tabs, as in any tab bar.
  if (e.target && e.target.matches && e.target.matches('[role="tab"]') && (e.key === 'ArrowLeft' || e.key === 'ArrowRight')) {
    const i = VIEWS.indexOf(e.target.dataset.view);
    const next = VIEWS[(i + (e.key === 'ArrowRight' ? 1 : VIEWS.length - 1)) % VIEWS.length];
    showView(next, true);
    e.preventDefault();
  }
}

// Keyboard users see a focus ring; a pointer tap does not leave one behind.
function trackInput() {
  document.addEventListener('keydown', () => document.body.classList.add('keys'), true);
  document.addEventListener('pointerdown', () => document.body.classList.remove('keys'), true);
}

// ---- The window: small or filling the screen, moved by its top bar, closed ----

let small = false;

function initWindow() {
  const size = $('#win-size');
  const label = () => {
    size.dataset.i18nTitle = small ? 'window.full' : 'window.small';
    size.title = t(size.dataset.i18nTitle);
    size.setAttribute('aria-label', size.title);
  };
  size.addEventListener('click', () => {
    small = !small;
    if (small) call('Window', 'SetSize', 1280, 720); else call('Window', 'SetSize', 0, 0);
    label();
  });
  $('#win-close').addEventListener('click', () => confirm('confirm-quit', t('window.closeConfirm'), () => call('Application', 'Close')));
  // Dragging the bar (not its buttons) moves a small window.
  $('.topbar').addEventListener('mousedown', (e) => {
    if (e.button === 0 && small && !e.target.closest('button')) call('Window', 'Move');
  });
  onLang(label);
  label();
}

// ---- Start ------------------------------------------------------------------

function start() {
  const saved = settings.load();
  setLang(saved.Language === 'en' ? 'en' : 'zh-CN');
  songs.init();
  queue.init();
  history.init();
  recordings.init();
  player.init();
  mic.init();
  downloads.init();
  settings.init();
  account.init();
  for (const tab of $$('[data-view]')) tab.addEventListener('click', () => showView(tab.dataset.view));
  $('#user-chip').addEventListener('click', () => showView('account'));
  initWindow();
  document.addEventListener('keydown', onKey);
  trackInput();

  // The first data: queue, history and what is queued.
  store.orders = listAll('PlayOrders').map(orderFromJson);
  store.histories = listAll('PlayHistories').map(historyFromJson);
  install();
  afterPaint(() => trace({ev: 'ready', lang: lang(), dpr: window.devicePixelRatio || 1, view: store.view}));
  queue.render();
  history.render();
  player.render();
  showView('songs');
  // The next-up mark follows the sequence, and when taking turns, the program's pick.
  on('player-order', () => queue.render());
  on('open-sound-setting', () => {
    showView('settings');
    afterPaint(() => $('#set-sound').focus());
  });
  onLang((code) => {
    afterPaint(() => {
      trace({ev: 'lang', lang: code, sample: t('tab.queue')});
      traceView();
    });
    queue.render();
    history.render();
    songs.render();
    recordings.render();
  });
  let resizing = 0;
  window.addEventListener('resize', () => {
    clearTimeout(resizing);
    resizing = setTimeout(() => afterPaint(traceView), 150);
  });
  document.addEventListener('korvela-layout', () => afterPaint(traceView));
  document.addEventListener('korvela-show-guests', () => {
    showView('settings');
    $('#guest-group').scrollIntoView({block: 'start'});
  });
  // A page loaded again after the service was prepared finds the catalogue at once.
  catalogue.discover();
  if (!store.catalogue) songs.load();
}

start();
