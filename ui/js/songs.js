// Finding songs: browse popular, new, A–Z, by singer and language; search by
// title, singer or initials (with an on-screen letter pad); paged results with
// "add" and "sing next" on every song.
import {h, $, $$, clock, afterPaint, icon} from './dom.js';
import {t} from './i18n.js';
import {trace, rectOf} from './trace.js';
import {store, on, queuedNumbers} from './store.js';
import * as catalogue from './catalogue.js';
import {addSongs, setPerformer} from './orders.js';
import {listKey, rowsOf} from './lists.js';

const PAGE = 20;
const query = {mode: 'songs', q: '', by: 'all', lang: '', singer: '', sort: 'popular', page: 1};
let result = {asked: {q: '', by: 'all', lang: ''}, total: 0, page: 1, songs: []};
let status = 'connecting';  // connecting | loading | ready | error
let singers = [];
let languages = [];
let seq = 0;
let typing = 0;

export function langName(code) {
  if (!code) return '';
  const text = t('lang.' + code);
  return text === 'lang.' + code ? code : text;
}

// The name songs are added for: taken when the field is left or Enter is pressed,
// and the recent names offered under it.
function initPerformer() {
  const field = $('#performer');
  const take = () => {
    setPerformer(field.value);
    field.value = store.performer;
    $('#performer-names').replaceChildren(...store.recentPerformers.map((n) => h('option', {value: n})));
    trace({ev: 'performer', name: store.performer, recent: store.recentPerformers});
  };
  field.addEventListener('change', take);
  field.addEventListener('keydown', (e) => { if (e.key === 'Enter') { e.preventDefault(); take(); field.blur(); } });
}

export function init() {
  initPerformer();
  const input = $('#search');
  input.addEventListener('input', () => {
    query.q = input.value.trim();
    clearTimeout(typing);
    typing = setTimeout(() => { query.page = 1; if (query.mode === 'singers' && query.by !== 'singer') query.mode = 'songs'; load(); }, 250);
  });
  input.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') { clearTimeout(typing); query.page = 1; load(); }
    else if (e.key === 'ArrowDown') { const first = rowsOf($('#song-list'))[0]; if (first) { first.focus(); e.preventDefault(); } }
  });
  $('#search-clear').addEventListener('click', () => { input.value = ''; query.q = ''; query.page = 1; load(); input.focus(); });
  for (const b of $$('[data-by]')) b.addEventListener('click', () => {
    query.by = b.dataset.by;
    query.page = 1;
    if (query.by === 'initials') showPad(true);
    if (query.mode === 'singers') query.mode = 'songs';
    load();
  });
  for (const b of $$('[data-browse]')) b.addEventListener('click', () => browse(b.dataset.browse));
  $('#pad-toggle').addEventListener('click', () => showPad($('#letter-pad').hidden));
  buildPad();
  $('#page-prev').addEventListener('click', () => { if (query.page > 1) { query.page--; load(); } });
  $('#page-next').addEventListener('click', () => { if (query.page < pages()) { query.page++; load(); } });
  $('#singer-back').addEventListener('click', () => browse('singers'));
  const list = $('#song-list');
  list.addEventListener('keydown', (e) => listKey(e, list, {
    enter: (row) => addByNo(row.dataset.no, false),
    shiftEnter: (row) => addByNo(row.dataset.no, true)
  }));
  on('catalogue', () => { loadLanguages(); load(); });
  on('queue-rendered', markQueued);
  render();
}

export function focusSearch() {
  const input = $('#search');
  input.focus();
  input.select();
}

function pages() { return Math.max(1, Math.ceil(result.total / PAGE)); }

function browse(kind) {
  query.singer = '';
  query.page = 1;
  if (kind === 'singers') query.mode = 'singers';
  else { query.mode = 'songs'; query.sort = kind; }
  load();
}

function showPad(show) {
  $('#letter-pad').hidden = !show;
  $('#pad-toggle').setAttribute('aria-pressed', show ? 'true' : 'false');
  afterPaint(() => document.dispatchEvent(new CustomEvent('korvela-layout')));
}

function buildPad() {
  const pad = $('#letter-pad');
  const type = (text) => {
    const input = $('#search');
    input.value = text;
    query.q = text.trim();
    if (query.by === 'all' || query.by === 'title') query.by = 'initials';
    if (query.mode === 'singers' && query.by !== 'singer') query.mode = 'songs';
    query.page = 1;
    clearTimeout(typing);
    typing = setTimeout(load, 150);
    render();
  };
  const keys = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ'.split('').map((c) =>
    h('button', {class: 'key', 'data-act': 'pad-' + c, onclick: () => type($('#search').value + c)}, c));
  keys.push(h('button', {class: 'key key-wide', 'data-act': 'pad-back', 'data-i18n': 'pad.back', onclick: () => type($('#search').value.slice(0, -1))}, t('pad.back')));
  keys.push(h('button', {class: 'key key-wide', 'data-act': 'pad-clear', 'data-i18n': 'pad.clear', onclick: () => type('')}, t('pad.clear')));
  pad.replaceChildren(...keys);
}

async function loadLanguages() {
  try {
    const answer = await catalogue.languages();
    languages = Array.isArray(answer.Languages) ? answer.Languages.map((l) => String(l.Code)) : [];
  } catch (e) {
    languages = [];
  }
  renderLanguages();
}

function renderLanguages() {
  const box = $('#lang-chips');
  const chip = (code, label) => h('button', {class: 'chip' + (query.lang === code ? ' on' : ''), 'aria-pressed': query.lang === code ? 'true' : 'false',
    onclick: () => { query.lang = code; query.page = 1; load(); }}, label);
  box.replaceChildren(chip('', t('lang.any')), ...languages.map((c) => chip(c, langName(c))));
}

export async function load() {
  if (!store.catalogue) catalogue.discover();
  if (!store.catalogue) { status = 'connecting'; render(); return; }
  const mine = ++seq;
  status = 'loading';
  renderChrome();
  try {
    if (query.mode === 'singers') {
      const answer = await catalogue.singers({lang: query.lang, q: query.by === 'singer' || query.by === 'initials' ? query.q : ''});
      if (mine !== seq) return;
      singers = Array.isArray(answer.Singers) ? answer.Singers : [];
    } else {
      // The result keeps the question it answers: the query may change while it is on its way.
      const asked = {q: query.q, by: query.by, lang: query.lang};
      const answer = await catalogue.songs({...asked, singer: query.singer, sort: query.sort, page: query.page, size: PAGE});
      if (mine !== seq) return;
      result = {asked, total: Number(answer.Total) || 0, page: Number(answer.Page) || query.page,
        songs: (Array.isArray(answer.Songs) ? answer.Songs : []).map((s) => ({no: String(s.SongNumber), name: String(s.SongName || ''),
          singer: String(s.Singer || ''), lang: String(s.Language || ''), seconds: Number(s.Seconds) || 0,
          initials: String(s.Initials || '')}))};
    }
    status = 'ready';
  } catch (e) {
    if (mine !== seq) return;
    status = 'error';
  }
  render();
}

function addByNo(no, top) {
  const song = result.songs.find((s) => s.no === no);
  if (song) addSongs([song], top);
}

function renderChrome() {
  for (const b of $$('[data-by]')) b.setAttribute('aria-pressed', b.dataset.by === query.by ? 'true' : 'false');
  for (const b of $$('[data-browse]')) {
    const on = b.dataset.browse === 'singers' ? query.mode === 'singers' : (query.mode === 'songs' && !query.singer && query.sort === b.dataset.browse);
    b.setAttribute('aria-pressed', on ? 'true' : 'false');
  }
  renderLanguages();
  const note = $('#songs-note');
  note.hidden = status === 'ready';
  note.className = 'note' + (status === 'error' ? ' note-error' : '');
  note.replaceChildren(status === 'connecting' ? t('songs.connecting') : status === 'loading' ? t('songs.loading') : t('songs.error'));
  if (status === 'error') note.append(' ', h('button', {class: 'btn btn-ghost', onclick: () => load()}, t('songs.retry')));
  $('#singer-head').hidden = !(query.mode === 'songs' && query.singer);
  $('#singer-title').textContent = t('songs.singerOf', {name: query.singer});
}

function songRow(s, queued) {
  return h('li', {class: 'row' + (queued.has(s.no) ? ' queued' : ''), tabindex: '0', 'data-row': '', dataset: {no: s.no}},
    h('div', {class: 'song'},
      h('div', {class: 'song-name'}, s.name, h('span', {class: 'tag tag-queued'}, icon('check'), t('songs.queued'))),
      h('div', {class: 'song-meta'},
        h('button', {class: 'link', onclick: () => { query.mode = 'songs'; query.singer = s.singer; query.page = 1; load(); }}, s.singer),
        [langName(s.lang), s.seconds ? clock(s.seconds * 1000) : ''].filter(Boolean).map((x) => ' · ' + x).join(''))),
    h('div', {class: 'row-actions'},
      h('button', {class: 'btn btn-ghost top', title: t('song.topHint'), onclick: () => addSongs([s], true)}, icon('top'), h('span', {}, t('song.top'))),
      h('button', {class: 'btn btn-primary add', title: t('song.addHint'), onclick: () => addSongs([s], false)}, icon('plus'), h('span', {}, t('song.add')))));
}

export function render() {
  renderChrome();
  const list = $('#song-list');
  const grid = $('#singer-grid');
  const paging = $('#paging');
  if (status !== 'ready') {
    if (status === 'connecting') { list.replaceChildren(); grid.replaceChildren(); paging.hidden = true; }
    return;
  }
  if (query.mode === 'singers') {
    list.hidden = true; paging.hidden = true; grid.hidden = false;
    grid.replaceChildren(...singers.map((s) => h('button', {class: 'singer-card', onclick: () => {
      query.mode = 'songs'; query.singer = String(s.Name); query.page = 1; load();
    }}, h('span', {class: 'singer-initial'}, String(s.Name || '?').slice(0, 1)), h('span', {class: 'singer-name'}, String(s.Name)),
      h('span', {class: 'singer-count'}, t(Number(s.Songs) === 1 ? 'singers.countOne' : 'singers.count', {n: s.Songs})))));
    $('#songs-empty').hidden = singers.length > 0;
    $('#songs-empty').textContent = t('singers.empty');
    return;
  }
  grid.hidden = true; list.hidden = false;
  const queued = queuedNumbers();
  list.replaceChildren(...result.songs.map((s) => songRow(s, queued)));
  list.scrollTop = 0;
  $('#songs-empty').hidden = result.songs.length > 0;
  $('#songs-empty').textContent = t('songs.empty');
  paging.hidden = result.total <= PAGE;
  $('#page-info').textContent = t('page.of', {p: result.page, n: pages()}) + ' · ' + t('songs.total', {n: result.total});
  $('#page-prev').disabled = result.page <= 1;
  $('#page-next').disabled = result.page >= pages();
  if (store.view === 'songs') afterPaint(report);
}

function markQueued() {
  const queued = queuedNumbers();
  let changed = false;
  for (const row of rowsOf($('#song-list'))) {
    const was = row.classList.contains('queued');
    const is = queued.has(row.dataset.no);
    if (was !== is) { row.classList.toggle('queued', is); changed = true; }
  }
  if (changed && store.view === 'songs') afterPaint(report);
}

export function report() {
  if (status !== 'ready' || query.mode !== 'songs') return;
  const rows = rowsOf($('#song-list'));
  const queued = queuedNumbers();
  trace({ev: 'results', q: result.asked.q, by: result.asked.by, lang: result.asked.lang, total: result.total, page: result.page,
    songs: result.songs.map((s, i) => ({no: s.no, name: s.name, queued: queued.has(s.no), rect: rectOf(rows[i]),
      add: rectOf(rows[i] && rows[i].querySelector('.add')), top: rectOf(rows[i] && rows[i].querySelector('.top'))}))});
}
