// The player bar and the video area: what the program reports through PlayerUI,
// and the controls that call the Player object.
import {$, clock, speedText, afterPaint} from './dom.js';
import {t, onLang, lang} from './i18n.js';
import {trace, rectOf} from './trace.js';
import {call, slave} from './native.js';
import {store, emit} from './store.js';
import {MicUI} from './mic.js';

// The program's codes for a song that could not start (PlayerUI.SetError).
const NO_SOUND_OUTPUT = -2;
const SONG_UNAVAILABLE = -3;

const p = store.player;
let seeking = false;
let caption = '';  // what the media host draws over the video now
let nextText = '';  // the "next up" line as shown

// The TV page only while it shows; it is brought up to date when it appears.
function toTv(method, ...args) {
  if (p.projection === 1) slave(method, ...args);
}

let lastPlayerLine = '';
function tracePlayer() {
  // Only a line that says something new: progress ticks re-render without changes.
  const line = JSON.stringify([p.state, p.voice, p.mute, p.volume, p.sequence, p.scene, p.title, p.singer, p.projection,
    p.transpose, p.tempo, nextText, caption, p.error]);
  if (line === lastPlayerLine) return;
  lastPlayerLine = line;
  trace({ev: 'player', state: p.state, voice: p.voice, mute: p.mute, volume: p.volume, sequence: p.sequence,
    scene: p.scene, title: p.title, singer: p.singer, projection: p.projection, transpose: p.transpose, tempo: p.tempo,
    next: nextText, caption, error: p.error, status: $('#now-state').textContent,
    soundSetting: rectOf($('#now-state [data-act="open-sound"]'))});
}

function changed() {
  render();
  afterPaint(tracePlayer);
}

export const PlayerUI = {
  SetState(state) {
    p.state = Number(state) | 0;
    if (p.state === 1) p.wait = null;
    if (p.state !== -1 && p.state !== 0) p.ready = null;
    toTv('SetState', p.state);
    changed();
    emit('player-time');
  },
  SetVolume(v) { p.volume = Number(v) | 0; changed(); },
  SetVoice(v) { p.voice = v ? 1 : 0; changed(); },
  SetMute(v) { p.mute = v ? 1 : 0; changed(); },
  SetSequency(v) { p.sequence = Number(v) | 0; emit('player-order'); changed(); },
  SetTitle(song, singer) {
    p.title = String(song || '');
    p.singer = String(singer || '');
    if (!p.title) { p.duration = 0; p.progress = 0; p.error = 0; }
    toTv('SetTitle', p.title, p.singer);
    changed();
  },
  SetDuration(ms) { p.duration = Number(ms) || 0; renderProgress(); afterPaint(tracePlayer); emit('player-time'); },
  SetProgress(ms) { p.progress = Number(ms) || 0; renderProgress(); emit('player-time'); },
  SetCache(cached, size) { p.cached = Number(cached) || 0; p.fileSize = Number(size) || 0; renderProgress(); },
  SetReady(percent, speed) { p.ready = {percent: Number(percent) || 0, speed: Number(speed) || 0}; renderStatus(); },
  SetWait(percent, speed) {
    p.wait = {percent: Number(percent) || 0, speed: Number(speed) || 0};
    toTv('SetWait', p.wait.percent, p.wait.speed);
    renderStatus();
  },
  SetError(code, text) { p.error = Number(code) || -1; p.errorText = String(text || ''); changed(); },
  SetViewer(full) { setViewer(!!Number(full)); afterPaint(tracePlayer); },
  SetTranspose(semitones) {
    p.transpose = Number(semitones) | 0;
    toTv('SetTranspose', p.transpose);
    renderKeyTempo();
    renderNext();
    afterPaint(tracePlayer);
  },
  SetTempo(percent) { p.tempo = Number(percent) || 100; renderKeyTempo(); afterPaint(tracePlayer); },
  SetProjection(status) { p.projection = Number(status) | 0; changed(); renderNext(); if (p.projection === 1) syncSlave(); },
  SetAD(url, second, position, size) { showAd(String(url || ''), Number(second) || 0, Number(position) || 0, String(size || '')); afterPaint(tracePlayer); },
  SetAnnouncement(now, next) {
    p.nowNext = {now: now || {}, next: next || {}};
    const n = p.nowNext.next;
    toTv('SetNext', String(n.SongName || ''), String(n.SingerName || ''), String(n.Performer || ''));
    renderNext();
    emit('player-order');
    afterPaint(tracePlayer);
  },
  ...MicUI
};

// The TV page starts empty: give it everything it shows.
function syncSlave() {
  slave('SetLanguage', lang());
  emit('tv-sync');
  slave('SetTitle', p.title, p.singer);
  const n = (p.nowNext && p.nowNext.next) || {};
  slave('SetNext', String(n.SongName || ''), String(n.SingerName || ''), String(n.Performer || ''));
  slave('SetState', p.state);
  slave('SetTranspose', p.transpose);
}

export function init() {
  const bind = (id, fn) => $(id).addEventListener('click', fn);
  bind('#btn-play', () => call('Player', 'TurnPlay'));
  bind('#btn-next', () => call('Player', 'PlayNext'));
  bind('#btn-previous', () => call('Player', 'PlayPrevious'));
  bind('#btn-replay', () => call('Player', 'Replay'));
  bind('#btn-voice', () => call('Player', 'TurnVoice'));
  bind('#btn-mute', () => call('Player', 'TurnMute'));
  bind('#btn-voldown', () => call('Player', 'VolumeDec'));
  bind('#btn-volup', () => call('Player', 'VolumeAdd'));
  // The program's own turn goes round the original three; taking turns is chosen by name.
  bind('#btn-sequence', () => {
    if (p.sequence === 2) call('PlayOrders', 'SetSequency', 3);
    else if (p.sequence === 3) call('PlayOrders', 'SetSequency', 0);
    else call('Player', 'TurnSequency');
  });
  bind('#btn-scene', () => setScene(p.scene === 2 ? 1 : 2));
  bind('#btn-tv', () => {
    if (p.projection === -1) return;
    const want = p.projection === 1 ? 0 : 1;
    const answer = call('Player', 'SetSubVideo', want);
    if (want === 1 && answer === 1) { p.projection = 1; syncSlave(); }
    if (want === 0) p.projection = 0;
    changed();
  });
  // The program answers each change with PlayerUI.SetTranspose / SetTempo; a step
  // past the end of the range is refused there.
  bind('#btn-keydown', () => call('Player', 'SetTranspose', p.transpose - 1));
  bind('#btn-keyup', () => call('Player', 'SetTranspose', p.transpose + 1));
  bind('#key-value', () => call('Player', 'SetTranspose', 0));
  bind('#btn-slower', () => call('Player', 'SetTempo', p.tempo - TEMPO_STEP));
  bind('#btn-faster', () => call('Player', 'SetTempo', p.tempo + TEMPO_STEP));
  bind('#tempo-value', () => call('Player', 'SetTempo', 100));
  bind('#btn-full', () => { call('Player', 'StartIdle'); setViewer(true); afterPaint(tracePlayer); });
  bind('#viewer-band', () => setViewer(false));
  // The band gives way to the caption over the video: the video itself is then what a click leaves by.
  bind('#screen', () => { if (p.viewer) setViewer(false); });
  const volume = $('#volume');
  volume.addEventListener('input', () => call('Player', 'SetVolume', Number(volume.value) | 0));
  const seek = $('#seek');
  seek.addEventListener('input', () => { seeking = true; $('#time-now').textContent = clock(Number(seek.value)); });
  seek.addEventListener('change', () => {
    seeking = false;
    if (p.duration > 0) call('Player', 'SetProgress', Number(seek.value) | 0);
  });
  seek.addEventListener('keydown', (e) => {
    // Arrow keys step 5 s; held Ctrl is the program's own previous/next.
    if ((e.key === 'ArrowLeft' || e.key === 'ArrowRight') && !e.ctrlKey && p.duration > 0) {
      e.preventDefault();
      const to = Math.min(p.duration, Math.max(0, p.progress + (e.key === 'ArrowRight' ? 5000 : -5000)));
      call('Player', 'SetProgress', to);
    }
  });
  p.transpose = Number(call('Player', 'GetTranspose')) | 0;
  p.tempo = Number(call('Player', 'GetTempo')) || 100;
  const monitors = call('Application', 'GetState', 'DISPLAY_COUNT');
  if (typeof monitors === 'number' && monitors > 0 && monitors < 2) p.projection = -1;
  onLang(() => { render(); toTv('SetLanguage', lang()); });
  render();
}

export function setScene(scene) {
  if (scene !== 1 && scene !== 2) return;
  call('Player', 'SetMode', scene);
  p.scene = scene;
  emit('scene', scene);
  changed();
}

function setViewer(full) {
  p.viewer = full ? 1 : 0;
  document.body.classList.toggle('viewer', full);
  renderNext();
}

function renderStatus() {
  const line = $('#now-state');
  let text = '';
  if (p.state === -1) text = t('player.fetching', {speed: p.ready ? speedText(p.ready.speed) : ''});
  else if (p.state === 2 && p.wait) text = t('player.waiting', {p: Math.round(p.wait.percent), speed: speedText(p.wait.speed)});
  else if (p.state === 2) text = t('player.paused');
  else if (p.error === NO_SOUND_OUTPUT && p.state !== 1) text = t('player.noSound');
  else if (p.error === SONG_UNAVAILABLE && p.state !== 1) text = t('player.unavailable');
  else if (p.error && p.state !== 1) text = t('player.error', {code: p.error});
  line.textContent = text;
  // Without a sound output the way out is the sound setting: one press away.
  if (text && p.error === NO_SOUND_OUTPUT && p.state !== 1) {
    const go = document.createElement('button');
    go.className = 'link-button';
    go.dataset.act = 'open-sound';
    go.textContent = t('player.openSound');
    go.addEventListener('click', () => emit('open-sound-setting'));
    line.append(' ', go);
  }
  line.hidden = !text;
  $('#stage').classList.toggle('fetching', p.state === -1);
  $('#viewer-state').textContent = text;
}

function renderProgress() {
  const seek = $('#seek');
  const dur = Math.max(0, p.duration);
  seek.max = String(dur || 1);
  seek.disabled = dur <= 0;
  if (!seeking) seek.value = String(Math.min(p.progress, dur));
  const played = dur > 0 ? Math.min(100, (p.progress / dur) * 100) : 0;
  const cached = p.fileSize > 0 ? Math.min(100, (p.cached / p.fileSize) * 100) : 0;
  const bar = $('#seek-wrap');
  bar.style.setProperty('--played', played + '%');
  bar.style.setProperty('--cached', cached + '%');
  if (!seeking) $('#time-now').textContent = clock(p.progress);
  $('#time-total').textContent = clock(dur);
}

function renderNext() {
  const n = p.nowNext && p.nowNext.next;
  const song = n && n.SongName ? n.SongName + (n.SingerName ? ' – ' + n.SingerName : '') : '';
  const text = !song ? t('player.nothingNext')
    : (n.Performer ? t('player.nextUpFor', {song, name: n.Performer}) : t('player.nextUp', {song}));
  nextText = text;
  $('#next-up').textContent = text;
  $('#viewer-next').textContent = text;
  renderCaption(text);
}

// The page cannot draw over the video window: in the viewer, and on the TV where the
// video fills the window, the media host draws the song and the next one over the
// picture instead; in the viewer the band beneath the video gives way to it while
// there is a picture to draw on.
function renderCaption(next) {
  const song = p.title ? p.title + (p.singer ? ' – ' + p.singer : '') + (p.transpose ? '  ' + keyText() : '') : '';
  const text = p.viewer || p.projection === 1 ? [song, next].filter(Boolean).join('\n') : '';
  $('#stage').classList.toggle('captioned', p.viewer && !!text && (p.state === 1 || p.state === 2));
  if (text === caption) return;
  caption = text;
  call('Player', 'SetCaption', text);
}

const TEMPO_STEP = 5;

// "+2", "−3".
function signed(n) { return (n > 0 ? '+' : '−') + Math.abs(n); }

// "+2 调", or the song's own key.
function keyText() {
  return p.transpose ? t('player.keyShift', {n: signed(p.transpose)}) : t('player.keyOwn');
}

function renderKeyTempo() {
  $('#key-text').textContent = p.transpose ? signed(p.transpose) : t('player.keyOwn');
  $('#key-value').classList.toggle('changed', p.transpose !== 0);
  $('#btn-keydown').disabled = p.transpose <= -6;
  $('#btn-keyup').disabled = p.transpose >= 6;
  $('#tempo-text').textContent = p.tempo + '%';
  $('#tempo-value').classList.toggle('changed', p.tempo !== 100);
  $('#btn-slower').disabled = p.tempo <= 70;
  $('#btn-faster').disabled = p.tempo >= 130;
}

function setPressed(el, on) { el.setAttribute('aria-pressed', on ? 'true' : 'false'); }

export function render() {
  const playing = p.state === 1;
  const play = $('#btn-play');
  play.classList.toggle('is-playing', playing);
  $('#play-label').textContent = playing ? t('player.pause') : t('player.play');
  play.title = $('#play-label').textContent;
  const voice = $('#btn-voice');
  $('#voice-label').textContent = p.voice ? t('player.voice') : t('player.accomp');
  setPressed(voice, !!p.voice);
  const mute = $('#btn-mute');
  mute.title = p.mute ? t('player.unmute') : t('player.mute');
  mute.setAttribute('aria-label', mute.title);
  setPressed(mute, !!p.mute);
  const volume = $('#volume');
  if (document.activeElement !== volume) volume.value = String(p.volume);
  $('#volume-value').textContent = String(p.volume);
  $('#volume-wrap').style.setProperty('--vol', Math.min(100, p.volume) + '%');
  $('#seq-label').textContent = t('player.seq' + (p.sequence in {0: 1, 1: 1, 2: 1, 3: 1} ? p.sequence : 0));
  $('#btn-sequence').dataset.seq = String([0, 1, 2, 3].includes(p.sequence) ? p.sequence : 0);
  $('#btn-scene').dataset.scene = String(p.scene === 2 ? 2 : 1);
  $('#scene-label').textContent = t('player.scene' + (p.scene === 2 ? 2 : 1));
  const tv = $('#btn-tv');
  tv.disabled = p.projection === -1;
  setPressed(tv, p.projection === 1);
  $('#tv-label').textContent = p.projection === 1 ? t('player.tvOn') : t('player.tv');
  tv.title = p.projection === -1 ? t('player.tvNone') : (p.projection === 1 ? t('player.tvOn') : t('player.tvOff'));
  $('#tv-hint').hidden = p.projection !== -1;
  $('#on-tv').hidden = p.projection !== 1;
  const title = p.title || t('player.idle');
  $('#now-title').textContent = title;
  $('#now-singer').textContent = p.singer;
  $('#viewer-title').textContent = p.title ? p.title + (p.singer ? ' – ' + p.singer : '') : '';
  renderKeyTempo();
  renderStatus();
  renderProgress();
  renderNext();
}

// An advertisement picture over the video area. The video window lies above the
// page, so the video is hidden while the picture shows and comes back after.
function showAd(url, second, position, size) {
  const ad = $('#ad');
  const img = $('#ad-img');
  toTv('SetAD', url, second, position, size);
  if (!url || url === '_blank' || second < 0) {
    ad.hidden = true;
    img.removeAttribute('src');
    $('#stage').classList.remove('ad-on');
    return;
  }
  img.src = url;
  const m = /^(\d+(?:\.\d+)?)(%|px)?\s*[x*,]\s*(\d+(?:\.\d+)?)(%|px)?$/i.exec(size.trim());
  ad.style.width = m ? m[1] + (m[2] === '%' ? '%' : 'px') : '40%';
  ad.style.height = m ? m[3] + (m[4] === '%' ? '%' : 'px') : 'auto';
  // Positions 0..8 read as a 3 × 3 grid from the top left; others are the bottom right.
  const cell = position >= 0 && position <= 8 ? position : 8;
  ad.dataset.acol = String(cell % 3);
  ad.dataset.arow = String(Math.floor(cell / 3));
  ad.hidden = false;
  $('#stage').classList.add('ad-on');
}
