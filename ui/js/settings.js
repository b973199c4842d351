// The settings view. Every change is saved at once through the program's
// settings; the program applies the idle-viewer and shortcut keys at once, the
// start-up keys at the next start (the view says so).
import {h, $, $$, afterPaint} from './dom.js';
import {t, setLang, lang, onLang} from './i18n.js';
import {trace, rectOf} from './trace.js';
import {call, json, getSettings, setSettings} from './native.js';
import {store, on} from './store.js';
import {setScene} from './player.js';
import * as guests from './guests.js';
import * as mic from './mic.js';

export const SHORTCUTS = ['ShortcutPlay', 'ShortcutReplay', 'ShortcutPrevious', 'ShortcutNext', 'ShortcutVolumeAdd',
  'ShortcutVolumeDec', 'ShortcutVoice', 'ShortcutRecord', 'ShortcutLove', 'ShortcutKeyDown', 'ShortcutKeyUp',
  'ShortcutTempoDown', 'ShortcutTempoUp', 'ShortcutMic'];

// The keys this page reads, with the values a new settings file holds.
export const DEFAULTS = {Language: 'zh-CN', Scene: 1, StartOnRun: true, VolumeOnRun: 50, MuteOnRun: false,
  VoiceOnRun: true, VolumeAdjust: 10, VolumeMax: 100, FscEnter: 0, FscExit: 0, FscWait: 60, SoundCard: '',
  ShortcutPlay: 32, ShortcutReplay: 116, ShortcutPrevious: 4038, ShortcutNext: 4040, ShortcutVolumeAdd: 114,
  ShortcutVolumeDec: 115, ShortcutVoice: 111, ShortcutRecord: 106, ShortcutLove: 113,
  // Not in a new settings file: the program's defaults for keys it does not find.
  ShortcutKeyDown: 117, ShortcutKeyUp: 118, ShortcutTempoDown: 119, ShortcutTempoUp: 120, ShortcutMic: 121,
  ...guests.DEFAULTS};

const KEY_NAMES = {8: 'Backspace', 9: 'Tab', 13: 'Enter', 19: 'Pause', 27: 'Esc', 32: 'Space', 33: 'PgUp', 34: 'PgDn',
  35: 'End', 36: 'Home', 37: '←', 38: '↑', 39: '→', 40: '↓', 45: 'Insert', 46: 'Delete', 106: 'Num *', 107: 'Num +',
  109: 'Num -', 110: 'Num .', 111: 'Num /', 186: ';', 187: '=', 188: ',', 189: '-', 190: '.', 191: '/', 192: '`',
  219: '[', 220: '\\', 221: ']', 222: "'"};

export function keyName(code) {
  code = Number(code) || 0;
  const mods = Math.floor(code / 1000);
  const key = code % 1000;
  let name = KEY_NAMES[key];
  if (!name && key >= 48 && key <= 57) name = String.fromCharCode(key);
  if (!name && key >= 65 && key <= 90) name = String.fromCharCode(key);
  if (!name && key >= 96 && key <= 105) name = 'Num ' + (key - 96);
  if (!name && key >= 112 && key <= 135) name = 'F' + (key - 111);
  if (!name) name = '#' + key;
  return (mods & 4 ? 'Ctrl+' : '') + (mods & 2 ? 'Alt+' : '') + (mods & 1 ? 'Shift+' : '') + name;
}

let capturing = null;  // shortcut name waiting for a key
let conflict = null;   // {name, other}

export function load() {
  store.settings = getSettings(DEFAULTS);
  const s = store.settings;
  store.player.scene = Number(s.Scene) === 2 ? 2 : 1;
  if (s.SoundCard) call('Player', 'SetSoundCard', String(s.SoundCard));
  return s;
}

function save(values) {
  const ok = setSettings(values);
  if (ok) {
    Object.assign(store.settings, values);
    afterPaint(() => trace({ev: 'settings', saved: values}));
  }
  const note = $('#settings-note');
  note.textContent = ok ? t('settings.saved') : t('settings.notSaved');
  note.classList.toggle('note-error', !ok);
  clearTimeout(save.timer);
  save.timer = setTimeout(() => { note.textContent = ''; }, 2500);
  return ok;
}

export function chooseLanguage(code) {
  if (code === lang() && store.settings.Language === code) return;
  setLang(code);
  if (store.settings.Language !== code) save({Language: code});
}

export function init() {
  for (const b of $$('[data-lang]')) b.addEventListener('click', () => chooseLanguage(b.dataset.lang));
  const bindCheck = (id, key) => {
    const el = $(id);
    el.addEventListener('change', () => save({[key]: typeof DEFAULTS[key] === 'boolean' ? el.checked : (el.checked ? 1 : 0)}));
  };
  bindCheck('#set-mute', 'MuteOnRun');
  bindCheck('#set-voice', 'VoiceOnRun');
  bindCheck('#set-autoplay', 'StartOnRun');
  bindCheck('#set-fsc-enter', 'FscEnter');
  bindCheck('#set-fsc-exit', 'FscExit');
  const startVolume = $('#set-volume');
  startVolume.addEventListener('input', () => { $('#set-volume-value').textContent = startVolume.value; });
  startVolume.addEventListener('change', () => save({VolumeOnRun: Number(startVolume.value) | 0}));
  $('#set-steps').addEventListener('change', (e) => save({VolumeAdjust: Number(e.target.value) | 0}));
  $('#set-wait').addEventListener('change', (e) => {
    const v = Math.round(Number(e.target.value));
    if (v > 0 && v < 86400) save({FscWait: v}); else e.target.value = String(store.settings.FscWait);
  });
  for (const b of $$('[data-scene]')) b.addEventListener('click', () => {
    setScene(Number(b.dataset.scene));
  });
  // The scene is kept from wherever it was changed (here or on the player bar).
  on('scene', (scene) => {
    if (Number(store.settings.Scene) !== scene) save({Scene: scene});
    renderScene();
  });
  $('#set-sound').addEventListener('change', (e) => {
    call('Player', 'SetSoundCard', e.target.value);
    save({SoundCard: e.target.value});
  });
  document.addEventListener('keydown', captureKey, true);
  guests.init(save);
  onLang(render);
  render();
  guests.refresh();
}

export function shown() {
  renderSound();
  mic.renderSettings();
  guests.refresh();
  $('#set-cache').textContent = call('Player', 'GetCacheFolder') || '—';
}

// The view's cards with the boxes of the controls in each, also those scrolled out
// of sight (controls that are not shown are left out): the layout as laid out.
export function cardRects() {
  const shown = (el) => el.getClientRects().length > 0;
  const nameOf = (el) => el.dataset.act || el.id ||
    (el.closest('.field') && $('.field-label', el.closest('.field')) || el).textContent.trim();
  return $$('#view-settings > .group').filter(shown).map((card) => ({
    title: ($('h3', card) || card).textContent.trim(),
    rect: rectOf(card),
    controls: $$('input, select, button, output, code, textarea', card).filter(shown)
      .map((el) => ({name: nameOf(el), rect: rectOf(el)})),
  }));
}

function renderScene() {
  for (const b of $$('[data-scene]')) b.setAttribute('aria-pressed', Number(b.dataset.scene) === store.player.scene ? 'true' : 'false');
}

function renderSound() {
  const select = $('#set-sound');
  const devices = json('Player', 'GetSoundCard');
  const list = Array.isArray(devices) ? devices : [];
  const current = String(store.settings.SoundCard || '');
  const options = [h('option', {value: ''}, t('settings.soundDefault'))];
  for (const d of list) {
    const id = String(d.Id || '');
    if (!id || id === 'auto') continue;
    options.push(h('option', {value: id}, String(d.Name || id)));
  }
  select.replaceChildren(...options);
  select.value = current;
  if (select.value !== current) select.value = '';
}

function captureKey(e) {
  if (!capturing) return;
  if ([16, 17, 18, 91, 92].includes(e.keyCode)) return;
  e.preventDefault();
  e.stopPropagation();
  if (e.key === 'Escape') { capturing = null; conflict = null; renderShortcuts(); return; }
  const mods = (e.shiftKey ? 1 : 0) + (e.altKey ? 2 : 0) + (e.ctrlKey ? 4 : 0);
  const code = mods * 1000 + e.keyCode;
  const name = capturing;
  const other = SHORTCUTS.find((k) => k !== name && Number(store.settings[k]) === code);
  if (other) {
    // Two names on one code would break the program's shortcut table: refuse it.
    conflict = {name, other, code};
  } else {
    conflict = null;
    capturing = null;
    save({[name]: code});
  }
  renderShortcuts();
}

function renderShortcuts() {
  const box = $('#shortcut-list');
  box.replaceChildren(...SHORTCUTS.map((name) => {
    const waiting = capturing === name;
    const clash = conflict && conflict.name === name;
    return h('div', {class: 'field shortcut' + (clash ? ' conflict' : '')},
      h('span', {class: 'field-label'}, t('shortcut.' + name)),
      // While it waits for a key the box counts as a typing field, so the program
      // leaves plain keys to the page instead of acting on them as shortcuts.
      h('button', {class: 'btn btn-key' + (waiting ? ' waiting' : ''), 'aria-pressed': waiting ? 'true' : 'false',
        contenteditable: waiting ? 'true' : null,
        onclick: () => { capturing = waiting ? null : name; conflict = null; renderShortcuts(); if (capturing) box.querySelector('.waiting').focus(); }},
      waiting ? (clash ? keyName(conflict.code) : t('settings.press')) : keyName(store.settings[name])),
      clash ? h('span', {class: 'note-error'}, t('settings.conflict', {name: t('shortcut.' + conflict.other)})) : null);
  }));
}

export function render() {
  const s = store.settings;
  for (const b of $$('[data-lang]')) b.setAttribute('aria-pressed', b.dataset.lang === lang() ? 'true' : 'false');
  $('#set-mute').checked = !!s.MuteOnRun;
  $('#set-voice').checked = !!s.VoiceOnRun;
  $('#set-autoplay').checked = !!s.StartOnRun;
  $('#set-fsc-enter').checked = Number(s.FscEnter) !== 0;
  $('#set-fsc-exit').checked = Number(s.FscExit) !== 0;
  $('#set-volume').max = String(Number(s.VolumeMax) || 100);
  $('#set-volume').value = String(s.VolumeOnRun);
  $('#set-volume-value').textContent = String(s.VolumeOnRun);
  const steps = $('#set-steps');
  const values = [5, 10, 20, 25, 50];
  if (!values.includes(Number(s.VolumeAdjust))) values.push(Number(s.VolumeAdjust));
  steps.replaceChildren(...values.sort((a, b) => a - b).map((v) => h('option', {value: String(v)}, String(v))));
  steps.value = String(s.VolumeAdjust);
  $('#set-wait').value = String(s.FscWait);
  renderScene();
  renderShortcuts();
  renderSound();
}
