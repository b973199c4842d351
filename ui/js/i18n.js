// One table of texts per language; the page switches without reloading.
import zhCN from '../i18n/zh-CN.js';
import en from '../i18n/en.js';

export const tables = {'zh-CN': zhCN, en};
export const languages = ['zh-CN', 'en'];
let current = 'zh-CN';
const listeners = [];

export function lang() { return current; }

export function setLang(code) {
  if (!tables[code]) code = 'zh-CN';
  current = code;
  document.documentElement.lang = code;
  apply(document);
  for (const fn of listeners) fn(code);
}

export function onLang(fn) { listeners.push(fn); }

export function t(key, vars) {
  let text = tables[current][key];
  if (text === undefined) text = tables['zh-CN'][key];
  if (text === undefined) return key;
  if (vars) text = text.replace(/\{(\w+)\}/g, (m, k) => (vars[k] === undefined ? '' : String(vars[k])));
  return text;
}

// Static texts carry their key in data-i18n (text), data-i18n-ph (placeholder) and
// data-i18n-title (tooltip and accessible name).
export function apply(root) {
  for (const el of root.querySelectorAll('[data-i18n]')) el.textContent = t(el.dataset.i18n);
  for (const el of root.querySelectorAll('[data-i18n-ph]')) el.placeholder = t(el.dataset.i18nPh);
  for (const el of root.querySelectorAll('[data-i18n-title]')) {
    el.title = t(el.dataset.i18nTitle);
    el.setAttribute('aria-label', el.title);
  }
}

// Texts the program sends keep their Chinese form on the wire; show the chosen
// language's version of the ones we know, anything else as it came.
const wireKeys = ['wire.ok', 'wire.noInternet', 'wire.clientFail', 'wire.routeFail', 'wire.serverFail',
  'wire.unknown', 'wire.checking', 'wire.preparing', 'wire.forcedOffline', 'wire.okButton',
  'wire.packageUpdates', 'wire.dataNotKept'];
export function wire(text) {
  for (const key of wireKeys) if (zhCN[key] === text) return t(key);
  return text;
}
