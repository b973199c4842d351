// Song requests from phones: the settings that turn them on and shape them, and
// while they are on, what a guest needs to join (the address with its QR code and
// the pairing code, or word that wrong codes have stopped pairing until a new code)
// and the phones that joined, up to the cap, each removable.
import {h, $, afterPaint} from './dom.js';
import {t, onLang} from './i18n.js';
import {trace, rectOf} from './trace.js';
import {call, json, slave} from './native.js';
import {store, on} from './store.js';
import {qrSvg} from './qr.js';

export const DEFAULTS = {GuestRequests: false, GuestTopAllowed: false, GuestMaxOrders: 20, GuestPort: 8686};

let access = {running: false};

export function refresh() {
  access = json('Application', 'GetGuestAccess') || {running: false};
  render();
  tellTv();
}

// The TV shows how to join while it has no picture to show.
function tellTv() {
  const urls = Array.isArray(access.urls) ? access.urls : [];
  if (!access.running || !urls.length) slave('SetGuests', '', '', [], false);
  else slave('SetGuests', urls[0], String(access.code || ''), Array.isArray(access.qr) ? access.qr : [], !!access.guessed);
}

export function render() {
  const s = store.settings || {};
  $('#set-guests').checked = !!s.GuestRequests;
  $('#set-guest-top').checked = !!s.GuestTopAllowed;
  $('#set-guest-max').value = String(s.GuestMaxOrders || DEFAULTS.GuestMaxOrders);
  $('#set-guest-port').value = String(s.GuestPort || DEFAULTS.GuestPort);
  const on = !!access.running;
  $('#guest-join').hidden = !on;
  const error = s.GuestRequests && !on && access.error ? t('guests.failed', {why: access.error}) : '';
  $('#guest-error').textContent = error;
  $('#guest-error').hidden = !error;
  const chip = $('#guest-chip');
  chip.hidden = !on;
  const phones = Array.isArray(access.phones) ? access.phones : [];
  $('#guest-chip-count').textContent = String(phones.length);
  if (on) {
    const urls = Array.isArray(access.urls) ? access.urls : [];
    const qr = Array.isArray(access.qr) && access.qr.length ? access.qr : null;
    $('#guest-qr').replaceChildren(...(qr ? [qrSvg(qr)] : []));
    $('#guest-qr').hidden = !qr;
    // Without the final slash: shorter to read and type, and the same address.
    $('#guest-url').textContent = urls[0] ? urls[0].replace(/\/$/, '') : t('guests.noNetwork');
    $('#guest-code').textContent = String(access.code || '');
    // Made here once: beside the code and its "new code" button, and above the phones.
    const guessed = $('#guest-guessed') || $('#guest-renew').insertAdjacentElement('beforebegin',
      h('p', {id: 'guest-guessed', class: 'note note-error', role: 'status'}));
    guessed.textContent = t('guests.guessed');
    guessed.hidden = !access.guessed;
    const cap = $('#guest-phones-cap') || $('#guest-phones').insertAdjacentElement('beforebegin',
      h('span', {id: 'guest-phones-cap', class: 'hint'}));
    cap.textContent = t('guests.phonesCap', {n: phones.length, max: Number(access.maxPhones) || phones.length});
    $('#guest-phones').replaceChildren(...(phones.length ? phones.map((p) => h('li', {class: 'phone'},
      h('span', {class: 'phone-name'}, p.name),
      h('span', {class: 'phone-meta'}, t('guests.phoneMeta', {address: p.address, n: p.orders})),
      h('button', {class: 'btn btn-ghost', 'data-act': 'guest-remove-' + p.id, onclick: () => remove(p.id)}, t('guests.remove'))))
      : [h('li', {class: 'phone-none'}, t('guests.noPhones'))]));
  }
  afterPaint(() => trace({ev: 'guests', running: on, code: String(access.code || ''), urls: access.urls || [],
    guessed: !!access.guessed, maxPhones: Number(access.maxPhones) || 0,
    port: access.port || 0, qr: Array.isArray(access.qr) ? access.qr.length : 0,
    renew: rectOf(document.querySelector('#guest-renew')),
    phones: phones.map((p) => ({id: p.id, name: p.name, orders: p.orders, remove: rectOf(document.querySelector(`[data-act="guest-remove-${p.id}"]`))}))}));
}

function remove(id) {
  call('Application', 'RemoveGuest', Number(id));
  refresh();
}

// `save` writes settings the way the settings view does (and reports it).
export function init(save) {
  const bool = (id, key) => $(id).addEventListener('change', () => { save({[key]: $(id).checked}); refresh(); });
  bool('#set-guests', 'GuestRequests');
  bool('#set-guest-top', 'GuestTopAllowed');
  const number = (id, key, min, max) => $(id).addEventListener('change', () => {
    const v = Math.round(Number($(id).value));
    if (!(v >= min && v <= max)) { render(); return; }
    save({[key]: v});
    refresh();
  });
  number('#set-guest-max', 'GuestMaxOrders', 1, 100);
  number('#set-guest-port', 'GuestPort', 1024, 65535);
  $('#guest-renew').addEventListener('click', () => { call('Application', 'RenewGuestCode'); refresh(); });
  $('#guest-chip').addEventListener('click', () => document.dispatchEvent(new CustomEvent('korvela-show-guests')));
  onLang(render);
  on('tv-sync', tellTv);
  // Each phone's count of songs follows the queue.
  on('queue-rendered', () => { if (access.running) refresh(); });
}
