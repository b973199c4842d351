// The singer's microphone: the player bar's mic button with its level meter, the
// word when the mic cannot be used, and the microphone card of the settings.
import {h, $, $$, afterPaint} from './dom.js';
import {t, onLang} from './i18n.js';
import {trace, rectOf, pressableRect} from './trace.js';
import {call, json, slave} from './native.js';
import {on} from './store.js';

const ECHOES = ['off', 'room', 'hall', 'stage'];
const mic = {on: false, level: 0, settings: null, notice: '', record: false, recording: false};
let noticeTimer = 0;
let tracedBucket = -1;

function traceMic() {
  const echo = {};
  for (const b of $$('[data-echo]')) echo[b.dataset.echo] = pressableRect(b);
  trace({ev: 'mic', on: mic.on, level: mic.level, notice: mic.notice, button: rectOf($('#btn-mic')),
    record: mic.record, recording: mic.recording, recordButton: rectOf($('#btn-record')),
    recordDefault: pressableRect($('#set-record-default')),
    settings: mic.settings, echo, input: pressableRect($('#set-mic-input'))});
}

// What the program tells (PlayerUI.SetMic, SetMicLevel, SetMicNotice).
export const MicUI = {
  SetMic(on) {
    mic.on = !!Number(on);
    if (!mic.on) mic.level = 0;
    renderButton();
    afterPaint(traceMic);
  },
  SetMicLevel(level) {
    mic.level = Math.max(0, Math.min(100, Number(level) | 0));
    renderMeter();
    // A line for each clear change, not for every reading.
    const bucket = mic.level < 10 ? 0 : mic.level < 60 ? 1 : 2;
    if (bucket !== tracedBucket) { tracedBucket = bucket; traceMic(); }
  },
  // Recording on for this song, and whether a file is being written now.
  SetRecording(on, recording) {
    mic.record = !!Number(on);
    mic.recording = !!Number(recording);
    renderRecord();
    slave('SetRecording', mic.recording);
    afterPaint(traceMic);
  },
  SetMicNotice(kind, detail) {
    kind = String(kind || '');
    detail = String(detail || '');
    if (kind === 'inputDevicesChanged') { if (!$('#view-settings').hidden) renderSettings(); return; }
    if (kind === 'inputFellBack') showNotice(t('mic.fellBack', {name: detail}));
    else if (kind === 'micFailed') showNotice(t('mic.failed', {why: detail}));
    else if (kind === 'recordFailed') showNotice(t('mic.recordFailed', {why: detail}));
    else if (kind === 'recordingSaved') showNotice(t('mic.recordSaved', {name: detail}));
    renderSettings();
  }
};

function showNotice(text) {
  mic.notice = text;
  const box = $('#mic-notice');
  box.textContent = text;
  box.hidden = !text;
  clearTimeout(noticeTimer);
  noticeTimer = setTimeout(() => { box.hidden = true; mic.notice = ''; }, 10000);
  afterPaint(traceMic);
}

function renderMeter() {
  $('#btn-mic').style.setProperty('--mic-level', (mic.on ? mic.level : 0) + '%');
}

function renderButton() {
  const button = $('#btn-mic');
  button.setAttribute('aria-pressed', mic.on ? 'true' : 'false');
  button.title = mic.on ? t('mic.turnOff') : t('mic.turnOn');
  $('#mic-label').textContent = mic.on ? t('mic.on') : t('mic.off');
  renderMeter();
}

function renderRecord() {
  const button = $('#btn-record');
  button.setAttribute('aria-pressed', mic.record ? 'true' : 'false');
  button.classList.toggle('recording', mic.recording);
  button.title = mic.record ? t('mic.recordOff') : t('mic.recordOn');
  $('#record-label').textContent = mic.recording ? t('mic.recording') : t('mic.record');
}

function readSettings() {
  mic.settings = json('Player', 'GetMicSettings') || null;
  mic.on = !!(mic.settings && mic.settings.on);
}

export function renderSettings() {
  readSettings();
  const s = mic.settings || {volume: 80, echo: 'room', amount: 50, monitoring: true, device: '', available: false};
  const card = $('#set-mic-card');
  card.classList.toggle('unavailable', !s.available);
  const list = json('Player', 'GetInputDevices') || {devices: []};
  const select = $('#set-mic-input');
  const options = [h('option', {value: ''}, t('mic.inputDefault'))];
  for (const d of Array.isArray(list.devices) ? list.devices : []) {
    options.push(h('option', {value: String(d.id)}, String(d.name || d.id)));
  }
  // A remembered input that is not plugged in stays chosen, marked as missing.
  if (s.device && !options.some((o) => o.value === s.device)) {
    options.push(h('option', {value: s.device}, t('mic.inputMissing', {name: s.device})));
  }
  select.replaceChildren(...options);
  select.value = String(s.device || '');
  $('#set-mic-volume').value = String(s.volume);
  $('#set-mic-volume-value').textContent = String(s.volume);
  for (const b of $$('[data-echo]')) b.setAttribute('aria-pressed', b.dataset.echo === s.echo ? 'true' : 'false');
  $('#set-echo-amount').value = String(s.amount);
  $('#set-echo-amount-value').textContent = String(s.amount);
  $('#set-echo-amount').disabled = s.echo === 'off';
  $('#set-monitoring').checked = !!s.monitoring;
  $('#set-record-default').checked = !!s.record;
  renderButton();
}

function changed(ok) {
  if (!ok) showNotice(t('mic.notChanged'));
  renderSettings();
  afterPaint(traceMic);
}

export function init() {
  $('#btn-mic').addEventListener('click', () => {
    const want = !mic.on;
    // The program answers with PlayerUI.SetMic; a mic that cannot open says why.
    if (call('Player', 'SetMic', want) === true) { mic.on = want; renderButton(); }
    afterPaint(traceMic);
  });
  $('#set-mic-input').addEventListener('change', (e) => changed(call('Player', 'SetInputDevice', e.target.value) === true));
  const volume = $('#set-mic-volume');
  volume.addEventListener('input', () => {
    $('#set-mic-volume-value').textContent = volume.value;
    call('Player', 'SetMicVolume', Number(volume.value) | 0);
  });
  volume.addEventListener('change', () => changed(call('Player', 'SetMicVolume', Number(volume.value) | 0) === true));
  const amount = $('#set-echo-amount');
  const echoNow = () => (mic.settings && mic.settings.echo) || 'room';
  amount.addEventListener('input', () => {
    $('#set-echo-amount-value').textContent = amount.value;
    call('Player', 'SetEcho', echoNow(), Number(amount.value) | 0);
  });
  amount.addEventListener('change', () => changed(call('Player', 'SetEcho', echoNow(), Number(amount.value) | 0) === true));
  for (const b of $$('[data-echo]')) {
    b.addEventListener('click', () => changed(call('Player', 'SetEcho', b.dataset.echo, Number(amount.value) | 0) === true));
  }
  $('#set-monitoring').addEventListener('change', (e) => changed(call('Player', 'SetMonitoring', e.target.checked) === true));
  $('#set-record-default').addEventListener('change', (e) => changed(call('Player', 'SetRecordByDefault', e.target.checked) === true));
  $('#btn-record').addEventListener('click', () => {
    const want = !mic.record;
    // The program answers with PlayerUI.SetRecording once the file is open (or not).
    if (call('Player', 'SetRecord', want) === true) { mic.record = want; renderRecord(); }
    afterPaint(traceMic);
  });
  mic.record = call('Player', 'GetRecord') === 1;
  // A TV that opens while a song is recorded shows it at once.
  on('tv-sync', () => slave('SetRecording', mic.recording));
  // Where the card's controls are once the settings have been scrolled.
  let scrolled = 0;
  document.addEventListener('scroll', () => {
    clearTimeout(scrolled);
    scrolled = setTimeout(() => afterPaint(traceMic), 150);
  }, true);
  readSettings();
  onLang(() => { renderButton(); renderRecord(); renderSettings(); });
  renderButton();
  renderRecord();
}

export {ECHOES};
