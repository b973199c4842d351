// Log-in and the account: user, membership, new mail and the service status.
import {$, afterPaint} from './dom.js';
import {t, wire, onLang} from './i18n.js';
import {trace} from './trace.js';
import {call} from './native.js';
import {store} from './store.js';

let telnet = '';
let vip = null;
let mail = 0;
let failure = '';
let busy = false;

export function init() {
  $('#login-form').addEventListener('submit', (e) => {
    e.preventDefault();
    const user = $('#login-user').value.trim();
    const pass = $('#login-pass').value;
    if (!user) { $('#login-user').focus(); return; }
    busy = true;
    failure = '';
    call('Application', 'StartLogin', user, pass);
    render();
  });
  $('#logout').addEventListener('click', () => {
    call('Application', 'StartLogout');
    store.user = null;
    vip = null;
    mail = 0;
    render();
    afterPaint(() => trace({ev: 'login', user: ''}));
  });
  onLang(render);
  render();
}

export const handlers = {
  UpdateLogin(r) {
    r = r || {};
    busy = false;
    if (Number(r.Code) > 0) {
      const account = r.AccountInfo || {};
      const info = r.UserInfo || {};
      store.user = {name: String(account.UserName || info.NickName || ''), nick: String(info.NickName || ''), id: Number(info.UserId) || 0};
      vip = info.Vip || null;
      failure = '';
      $('#login-pass').value = '';
    } else {
      store.user = null;
      failure = String(r.Reason || '') || String(r.Code);
    }
    render();
    afterPaint(() => trace({ev: 'login', user: store.user ? store.user.name : ''}));
  },
  UpdateVip(v) { vip = v || null; render(); },
  UpdateMail(n) { mail = Number(n) || 0; render(); },
  ShowTelnet(text) {
    telnet = String(text || '');
    render();
    afterPaint(() => trace({ev: 'telnet', text: wire(telnet)}));
  }
};

function vipText() {
  if (!vip || !(Number(vip.VipId) > 0)) return t('account.noVip');
  let text = t('account.vip', {name: vip.VipName || ''});
  if (vip.EndDate) text += ' · ' + t('account.vipUntil', {date: String(vip.EndDate).split(' ')[0], days: vip.RemainDays});
  return text;
}

export function render() {
  const shown = wire(telnet);
  $('#telnet').textContent = shown;
  $('#telnet').title = shown;
  $('#account-telnet').textContent = shown || '—';
  $('#telnet').classList.toggle('ok', telnet === '通讯正常.');
  const user = store.user;
  $('#user-chip-label').textContent = user ? (user.nick || user.name) : t('account.guest');
  $('#mail-badge').hidden = !(user && mail > 0);
  $('#mail-badge').textContent = String(mail);
  $('#login-form').hidden = !!user;
  $('#account-info').hidden = !user;
  if (user) {
    $('#account-hello').textContent = t('account.hello', {name: user.nick || user.name});
    $('#account-vip').textContent = vipText();
    $('#account-mail').textContent = t('account.mail', {n: mail});
  }
  $('#login').disabled = busy;
  $('#login-note').textContent = busy ? t('account.loggingIn') : (failure ? t('account.failed', {reason: failure}) : '');
  $('#login-note').classList.toggle('note-error', !!failure && !busy);
}
