// The page's one line-per-event record: the program copies page console lines to
// its output when asked, and the end-to-end tests read them from there.
export function trace(obj) {
  console.info('KORVELA-UI ' + JSON.stringify(obj));
}

// [x, y, width, height] of an element in CSS pixels of the viewport.
export function rectOf(el) {
  if (!el) return [0, 0, 0, 0];
  const r = el.getBoundingClientRect();
  return [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)];
}

function visible(el) {
  const r = el.getBoundingClientRect();
  if (!(r.width > 0 && r.height > 0)) return false;
  if (getComputedStyle(el).visibility !== 'visible') return false;
  // Scrolled out of its box, off the window or under a dialog: not there to press.
  const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
  return !!hit && (hit === el || el.contains(hit) || hit.contains(el));
}

// The rect of a control that can be pressed now; [0, 0, 0, 0] when it cannot.
export function pressableRect(el) {
  return el && visible(el) ? rectOf(el) : [0, 0, 0, 0];
}

// Rects of every visible control named by data-act that is not part of a list row.
export function actRects(root = document) {
  const rects = {};
  for (const el of root.querySelectorAll('[data-act]')) {
    if (el.closest('[data-row]') || !visible(el)) continue;
    rects[el.dataset.act] = rectOf(el);
  }
  return rects;
}

// Errors that happened before this module ran were kept by the page's first script.
export function installErrorTrace() {
  const early = window.__korvelaErrors || [];
  window.__korvelaErrors = null;
  for (const message of early) trace({ev: 'error', message});
  window.addEventListener('error', (e) => trace({ev: 'error', message: String(e.message || e.error || 'error')}));
  window.addEventListener('unhandledrejection', (e) => {
    const r = e.reason;
    trace({ev: 'error', message: String((r && r.message) || r)});
  });
}
