// The guest page: pair with the code on the program's screen, then search the
// catalogue, add songs under one's name, and follow the queue live. Everything
// shown is set as text, never as markup: names and titles come from other people.
const TEXT = {
  'zh-CN': {
    'pair.title': '和 Korvela 配对', 'pair.hint': '输入电视或电脑屏幕上显示的 6 位配对码。',
    'pair.code': '配对码', 'pair.name': '你的名字（点的歌记在这个名字下）', 'pair.go': '配对',
    'pair.wrong': '配对码不对，请再看一下屏幕。', 'pair.locked': '错误次数太多，请 {s} 秒后再试。',
    'pair.bad': '请输入 6 位数字的配对码和你的名字。', 'pair.removed': '主人已将这部手机移出，请重新配对。',
    'now.playing': '正在播放', 'now.none': '暂无歌曲', 'now.next': '下一首：{song}', 'now.nextFor': '下一首：{song}，{name} 唱',
    'tab.search': '点歌', 'tab.queue': '已点', 'search.go': '搜索', 'search.ph': '歌名、歌手或首字母',
    'search.loading': '正在搜索…', 'search.none': '没有找到歌曲', 'search.failed': '歌曲库暂时无法访问',
    'search.total': '共 {n} 首', 'page.prev': '上一页', 'page.next': '下一页', 'page.text': '第 {p} 页',
    'add': '点歌', 'top': '优先', 'remove': '删除', 'added': '已点',
    'toast.added': '已点：{song}', 'toast.removed': '已删除：{song}', 'toast.full': '你最多可以同时点 {n} 首歌',
    'toast.failed': '没有成功，请再试一次', 'queue.empty': '还没有人点歌', 'queue.mine': '你点了 {n} 首（最多 {max} 首）',
    'live': '正在播放', 'for': '{name} 唱', 'me': '我是 {name}', 'offline': '连接断开，正在重连…'
  },
  en: {
    'pair.title': 'Pair with Korvela', 'pair.hint': 'Enter the 6-digit code shown on the TV or the computer.',
    'pair.code': 'Pairing code', 'pair.name': 'Your name (your songs are added for it)', 'pair.go': 'Pair',
    'pair.wrong': 'That code is not right; have another look at the screen.', 'pair.locked': 'Too many wrong codes; try again in {s} s.',
    'pair.bad': 'Enter the 6-digit code and your name.', 'pair.removed': 'The host removed this phone; pair again.',
    'now.playing': 'Now playing', 'now.none': 'Nothing playing', 'now.next': 'Next: {song}', 'now.nextFor': 'Next: {song}, for {name}',
    'tab.search': 'Songs', 'tab.queue': 'Queue', 'search.go': 'Search', 'search.ph': 'Title, singer or initials',
    'search.loading': 'Searching…', 'search.none': 'No songs found', 'search.failed': 'The song catalogue cannot be reached',
    'search.total': '{n} songs', 'page.prev': 'Previous', 'page.next': 'Next', 'page.text': 'Page {p}',
    'add': 'Add', 'top': 'Next', 'remove': 'Remove', 'added': 'Added',
    'toast.added': 'Added: {song}', 'toast.removed': 'Removed: {song}', 'toast.full': 'You can have {n} songs in the queue at once',
    'toast.failed': 'That did not work; please try again', 'queue.empty': 'No songs yet', 'queue.mine': 'Yours: {n} (at most {max})',
    'live': 'Playing', 'for': 'for {name}', 'me': 'I am {name}', 'offline': 'Connection lost, reconnecting…'
  }
};

let lang = (localStorage.getItem('lang') || navigator.language || '').toLowerCase().startsWith('zh') ? 'zh-CN' : 'en';
let state = null;          // the program's last word: queue, now, next, me
let results = {q: '', page: 1, total: 0, songs: []};
let events = null;
let toastTimer = 0;

const $ = (id) => document.getElementById(id);
const t = (key, vars) => String(TEXT[lang][key] || TEXT['zh-CN'][key] || key)
  .replace(/\{(\w+)\}/g, (m, k) => (vars && vars[k] !== undefined ? String(vars[k]) : ''));

function el(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
}

function button(text, onclick, cls) {
  const b = el('button', cls || '', text);
  b.type = 'button';
  b.addEventListener('click', onclick);
  return b;
}

function toast(text) {
  const box = $('toast');
  box.textContent = text;
  box.classList.add('show');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => box.classList.remove('show'), 2200);
}

async function api(method, path, body) {
  const init = {method, credentials: 'same-origin', headers: {}};
  if (body !== undefined) {
    init.headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  const response = await fetch(path, init);
  const answer = await response.json().catch(() => ({}));
  return {status: response.status, answer, retryAfter: Number(response.headers.get('Retry-After')) || 0};
}

function applyLanguage() {
  document.documentElement.lang = lang;
  for (const e of document.querySelectorAll('[data-t]')) e.textContent = t(e.dataset.t);
  $('q').placeholder = t('search.ph');
  $('lang').textContent = lang === 'en' ? '中文' : 'EN';
  render();
  renderResults();
}

function songText(o) { return o.name + (o.singer ? ' – ' + o.singer : ''); }

function render() {
  if (!state) return;
  $('me').textContent = t('me', {name: state.me.name});
  $('now-song').textContent = state.now ? songText(state.now) : t('now.none');
  const n = state.next;
  $('now-next').textContent = !n ? '' : n.performer ? t('now.nextFor', {song: songText(n), name: n.performer}) : t('now.next', {song: songText(n)});
  $('queue-count').textContent = String(state.orders.length);
  $('mine-text').textContent = state.orders.length ? t('queue.mine', {n: state.mine, max: state.maxOrders}) : t('queue.empty');
  $('queue').replaceChildren(...state.orders.map((o, i) => {
    const mine = o.guest === state.me.id;
    const row = el('li', 'row' + (o.playing ? ' playing' : '') + (mine ? ' mine' : ''));
    row.dataset.id = String(o.id);
    const info = el('div', 'info');
    const name = el('div', 'name', o.name);
    if (o.playing) name.append(el('span', 'tag live', t('live')));
    if (o.performer) name.append(el('span', 'tag for', t('for', {name: o.performer})));
    info.append(name, el('div', 'sub', o.singer));
    row.append(el('span', 'pos', String(i + 1)), info);
    if (mine) row.append(button(t('remove'), () => remove(o), 'remove'));
    return row;
  }));
  renderResults();
}

function queued(no) { return !!state && state.orders.some((o) => o.no === no && o.guest === state.me.id); }

function renderResults() {
  const full = !!state && state.mine >= state.maxOrders;
  $('results').replaceChildren(...results.songs.map((s) => {
    const row = el('li', 'row');
    row.dataset.no = s.no;
    const info = el('div', 'info');
    const name = el('div', 'name', s.name);
    if (queued(s.no)) name.append(el('span', 'tag added', t('added')));
    info.append(name, el('div', 'sub', s.singer));
    row.append(info);
    if (state && state.topAllowed) {
      const top = button(t('top'), () => add(s, true), 'top');
      top.disabled = full;
      row.append(top);
    }
    const plus = button(t('add'), () => add(s, false), 'primary add');
    plus.disabled = full;
    row.append(plus);
    return row;
  }));
  $('page-text').textContent = results.total ? t('page.text', {p: results.page}) + ' · ' + t('search.total', {n: results.total}) : '';
  $('prev').disabled = results.page <= 1;
  $('more').disabled = results.page * 20 >= results.total;
}

async function search(page) {
  const q = $('q').value.trim();
  $('search-status').textContent = t('search.loading');
  const params = new URLSearchParams({q, by: 'all', page: String(page)});
  try {
    const r = await api('GET', '/api/search?' + params);
    if (r.status === 401) return showPair('');
    if (r.status !== 200) throw new Error(String(r.status));
    results = {q, page: r.answer.page || page, total: r.answer.total || 0, songs: r.answer.songs || []};
    $('search-status').textContent = results.songs.length ? '' : t('search.none');
  } catch (e) {
    results = {q, page: 1, total: 0, songs: []};
    $('search-status').textContent = t('search.failed');
  }
  renderResults();
}

async function add(song, top) {
  const r = await api('POST', '/api/orders', {song: song.no, top}).catch(() => ({status: 0}));
  if (r.status === 201) toast(t('toast.added', {song: song.name}));
  else if (r.status === 429) toast(t('toast.full', {n: state ? state.maxOrders : 20}));
  else if (r.status === 401) showPair('');
  else toast(t('toast.failed'));
}

async function remove(order) {
  const r = await api('DELETE', '/api/orders/' + order.id).catch(() => ({status: 0}));
  if (r.status === 200) toast(t('toast.removed', {song: order.name}));
  else if (r.status === 401) showPair('');
  else toast(t('toast.failed'));
}

function listen() {
  if (events) events.close();
  events = new EventSource('/api/events');
  events.addEventListener('state', (e) => {
    state = JSON.parse(e.data);
    render();
  });
  events.addEventListener('removed', () => showPair(t('pair.removed')));
  events.onerror = async () => {
    // A refused stream (the phone was removed, or the program restarted) never comes back by itself.
    const r = await api('GET', '/api/state').catch(() => ({status: 0}));
    if (r.status === 401) showPair(t('pair.removed'));
    else if (r.status === 0) toast(t('offline'));
  };
}

function showApp() {
  $('pair').hidden = true;
  $('app').hidden = false;
  listen();
  if (!results.songs.length) search(1);
}

function showPair(message) {
  if (events) { events.close(); events = null; }
  state = null;
  $('me').textContent = '';
  $('app').hidden = true;
  $('pair').hidden = false;
  $('pair-error').textContent = message || '';
  $('name').value = localStorage.getItem('name') || $('name').value;
  $('code').focus();
}

function showTab(queue) {
  $('tab-search').classList.toggle('active', !queue);
  $('tab-queue').classList.toggle('active', queue);
  $('search-view').hidden = queue;
  $('queue-view').hidden = !queue;
}

async function pair(e) {
  e.preventDefault();
  const code = $('code').value.trim();
  const name = $('name').value.trim();
  if (!/^[0-9]{6}$/.test(code) || !name) { $('pair-error').textContent = t('pair.bad'); return; }
  const r = await api('POST', '/api/pair', {code, name}).catch(() => ({status: 0}));
  if (r.status === 200) {
    localStorage.setItem('name', name);
    $('code').value = '';
    showApp();
  } else if (r.status === 429) {
    $('pair-error').textContent = t('pair.locked', {s: r.retryAfter || 60});
  } else if (r.status === 403) {
    $('pair-error').textContent = t('pair.wrong');
  } else {
    $('pair-error').textContent = t('toast.failed');
  }
}

async function start() {
  $('pair-form').addEventListener('submit', pair);
  $('search-form').addEventListener('submit', (e) => { e.preventDefault(); $('q').blur(); search(1); });
  $('prev').addEventListener('click', () => search(results.page - 1));
  $('more').addEventListener('click', () => search(results.page + 1));
  $('tab-search').addEventListener('click', () => showTab(false));
  $('tab-queue').addEventListener('click', () => showTab(true));
  $('lang').addEventListener('click', () => {
    lang = lang === 'en' ? 'zh-CN' : 'en';
    localStorage.setItem('lang', lang);
    applyLanguage();
  });
  applyLanguage();
  const r = await api('GET', '/api/state').catch(() => ({status: 0}));
  if (r.status === 200) { state = r.answer; render(); showApp(); } else showPair('');
}

start();
