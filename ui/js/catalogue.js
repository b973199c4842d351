// The online song catalogue. Its address comes from the program once the service
// connection is prepared; until then the page waits for it.
import {json} from './native.js';
import {store, emit} from './store.js';

export function discover() {
  const urls = json('Application', 'GetAppUrls');
  const address = urls && typeof urls.Catalogue === 'string' ? urls.Catalogue.replace(/\/+$/, '') : '';
  if (address && address !== store.catalogue) {
    store.catalogue = address;
    emit('catalogue');
  }
  return store.catalogue;
}

async function get(path, params) {
  if (!store.catalogue) throw new Error('no catalogue');
  const query = new URLSearchParams();
  for (const [k, v] of Object.entries(params || {})) if (v !== undefined && v !== null) query.set(k, String(v));
  const qs = query.toString();
  const response = await fetch(store.catalogue + path + (qs ? '?' + qs : ''));
  const body = await response.json().catch(() => ({}));
  if (!response.ok) throw new Error(body.Error || ('HTTP ' + response.status));
  return body;
}

export function songs(p) {
  return get('', {q: p.q || '', by: p.by || 'all', lang: p.lang || '', singer: p.singer || '',
    sort: p.sort || 'popular', page: p.page || 1, size: p.size || 20});
}
export function singers(p) { return get('/singers', {lang: p.lang || '', q: p.q || ''}); }
export function languages() { return get('/languages'); }
