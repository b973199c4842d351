// The recordings view: the songs sung here and recorded, newest first, each to
// play with a seek bar, show in its folder or delete. The program keeps the list
// (RecordingsUI.Update) and says which one plays (RecordingsUI.SetPlaying); play,
// pause and seeking go through the player, which also reports their time.
import {h, $, clock, afterPaint, icon} from './dom.js';
import {t} from './i18n.js';
import {trace, rectOf} from './trace.js';
import {store, on} from './store.js';
import {confirm} from './dialogs.js';
import {call, json} from './native.js';

let list;
let items = [];     // {file, title, singer, performer, date, length}
let playing = '';   // the file name of the one that plays
let seeking = false;
let seekedTo = -1;  // where the last move of the seek bar asked to go, until the player is there
let loaded = false;

function read(value) {
  return (Array.isArray(value) ? value : []).map((r) => ({
    file: String((r && r.file) || ''), title: String((r && r.title) || ''), singer: String((r && r.singer) || ''),
    performer: String((r && r.performer) || ''), date: String((r && r.date) || ''), length: Number(r && r.length) || 0,
    recording: !!(r && r.recording)
  })).filter((r) => r.file);
}

// "2027-01-05T20:14:03" as "2027-01-05 20:14": the time the song was sung, as written.
function when(date) {
  const m = /^(\d{4}-\d{2}-\d{2})T(\d{2}:\d{2})/.exec(date);
  return m ? m[1] + ' ' + m[2] : date;
}

function note(text) { $('#recordings-note').textContent = text || ''; }

function play(r) {
  note('');
  if (r.file === playing) { call('Player', 'TurnPlay'); return; }
  if (call('Player', 'PlayRecording', r.file) !== true) note(t('recordings.playFailed', {title: r.title}));
}

function remove(r) {
  confirm('confirm-delete-recording', t('recordings.deleteConfirm', {title: r.title}), () => {
    if (call('Player', 'DeleteRecording', r.file) !== true) note(t('recordings.deleteFailed', {title: r.title}));
  });
}

function reveal(r) {
  if (call('Player', 'RevealRecording', r.file) !== true) note(t('recordings.revealFailed'));
}

export const RecordingsUI = {
  Update(text) {
    let value = null;
    try { value = JSON.parse(String(text)); } catch (e) { value = null; }
    if (!Array.isArray(value)) return;
    items = read(value);
    loaded = true;
    render();
  },
  SetPlaying(file) {
    playing = String(file || '');
    render();
  }
};

export function init() {
  list = $('#recordings-list');
  on('player-time', renderTime);
}

// Read when first shown: the program tells of changes after that.
export function shown() {
  if (!loaded) {
    const value = json('Player', 'GetRecordings');
    if (Array.isArray(value)) { items = read(value); loaded = true; }
  }
  render();
}

// A labelled action: its icon, and its words beside it.
function action(name, cls, label, onclick) {
  return h('button', {class: 'btn btn-ghost ' + cls, title: label, onclick}, icon(name), h('span', {}, label));
}

function row(r) {
  const isPlaying = r.file === playing;
  const paused = isPlaying && store.player.state === 2;
  const playLabel = isPlaying && !paused ? t('recordings.pause') : t('recordings.play');
  const playBtn = h('button', {class: 'btn btn-primary rec-play', title: playLabel, 'aria-label': playLabel,
    onclick: () => play(r)}, icon(isPlaying && !paused ? 'pause' : 'play'));
  // Being sung now: it plays once its song is over.
  if (r.recording) playBtn.disabled = true;
  const meta = [r.performer ? t('recordings.by', {name: r.performer}) : '', r.singer, when(r.date)].filter(Boolean);
  const children = [
    playBtn,
    h('div', {class: 'song'},
      h('div', {class: 'song-name'}, r.title || r.file,
        isPlaying ? h('span', {class: 'tag tag-live'}, paused ? t('recordings.paused') : t('recordings.playing')) : null,
        r.recording ? h('span', {class: 'tag tag-rec'}, t('recordings.beingRecorded')) : null),
      h('div', {class: 'song-meta'}, meta.join(' · '))),
    h('span', {class: 'rec-length'}, r.length > 0 ? clock(r.length) : '–'),
    h('div', {class: 'row-actions'},
      isPlaying ? action('stop', 'rec-stop', t('recordings.stop'), () => call('Player', 'CloseRecording')) : null,
      action('folder', 'rec-reveal', t('recordings.reveal'), () => reveal(r)),
      action('trash', 'rec-delete', t('recordings.delete'), () => remove(r)))
  ];
  const li = h('li', {class: 'row rec-row' + (isPlaying ? ' playing' : ''), tabindex: '0', 'data-row': '',
    dataset: {file: r.file}}, h('div', {class: 'rec-main'}, ...children));
  if (isPlaying) {
    const seek = h('input', {type: 'range', class: 'rec-seek', min: '0', max: '0', step: '100', value: '0',
      'aria-label': t('recordings.seek')});
    seek.addEventListener('input', () => { seeking = true; renderTime(); });
    seek.addEventListener('change', () => {
      seeking = false;
      seekedTo = Number(seek.value) | 0;
      call('Player', 'SetProgress', seekedTo);
    });
    li.append(h('div', {class: 'rec-bar'}, h('span', {class: 'rec-pos'}, ''), h('div', {class: 'rec-track'}, seek),
      h('span', {class: 'rec-dur'}, '')));
  }
  li.addEventListener('keydown', (e) => {
    if (e.target !== li) return;
    if (e.key === 'Enter' || e.key === ' ') { play(r); e.preventDefault(); }
    if (e.key === 'Delete') { remove(r); e.preventDefault(); }
  });
  return li;
}

function renderTime() {
  if (!list) return;
  const bar = list.querySelector('.rec-bar');
  if (!bar) return;
  const p = store.player;
  const seek = bar.querySelector('.rec-seek');
  const r = items.find((x) => x.file === playing);
  const duration = p.duration > 0 ? p.duration : (r ? r.length : 0);
  seek.max = String(duration);
  if (!seeking) seek.value = String(Math.min(p.progress, duration));
  bar.querySelector('.rec-pos').textContent = clock(seeking ? Number(seek.value) : p.progress);
  bar.querySelector('.rec-dur').textContent = clock(duration);
  bar.querySelector('.rec-track').style.setProperty('--done', duration > 0 ? (Number(seek.value) / duration * 100) + '%' : '0%');
  // The player's position has come to where the bar was moved.
  if (seekedTo >= 0 && Math.abs(p.progress - seekedTo) < 2000) {
    trace({ev: 'recordings-seek', to: seekedTo, position: p.progress, duration});
    seekedTo = -1;
  }
}

let lastState = -99;
on('player-time', () => {
  // Play and pause change the row's button; the time alone only moves the bar.
  if (store.player.state !== lastState && playing) { lastState = store.player.state; render(); }
});

export function render() {
  if (!list) return;
  list.replaceChildren(...items.map(row));
  $('#recordings-empty').hidden = items.length > 0;
  list.hidden = items.length === 0;
  $('#recordings-count').textContent = items.length
    ? t(items.length === 1 ? 'recordings.countOne' : 'recordings.count', {n: items.length}) : '';
  renderTime();
  if (store.view === 'recordings') afterPaint(report);
}

export function report() {
  const rows = list ? Array.from(list.querySelectorAll('[data-row]')) : [];
  trace({ev: 'recordings', count: items.length, playing, empty: !$('#recordings-empty').hidden,
    items: items.map((r, i) => ({file: r.file, title: r.title, performer: r.performer, rect: rectOf(rows[i]),
      play: rectOf(rows[i] && rows[i].querySelector('.rec-play')),
      reveal: rectOf(rows[i] && rows[i].querySelector('.rec-reveal')),
      del: rectOf(rows[i] && rows[i].querySelector('.rec-delete')),
      seek: rectOf(rows[i] && rows[i].querySelector('.rec-seek'))}))});
}
