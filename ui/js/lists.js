// Keyboard movement inside a list: Up/Down move the highlighted row, the row's
// own handler does Enter, Shift+Enter and Delete.
export function rowsOf(list) { return Array.from(list.querySelectorAll('[data-row]')); }

export function listKey(e, list, actions) {
  const rows = rowsOf(list);
  if (!rows.length) return false;
  const current = document.activeElement && document.activeElement.closest('[data-row]');
  const i = current ? rows.indexOf(current) : -1;
  if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
    if (e.ctrlKey || e.altKey) return false;  // the program's own shortcuts
    const next = e.key === 'ArrowDown' ? Math.min(rows.length - 1, i + 1) : Math.max(0, i - 1);
    rows[next].focus();
    rows[next].scrollIntoView({block: 'nearest'});
    e.preventDefault();
    return true;
  }
  if (i < 0 || !current || document.activeElement !== current) return false;
  if (e.key === 'Enter' && e.shiftKey && actions.shiftEnter) { actions.shiftEnter(current); e.preventDefault(); return true; }
  if (e.key === 'Enter' && !e.shiftKey && actions.enter) { actions.enter(current); e.preventDefault(); return true; }
  if (e.key === 'Delete' && actions.del) {
    actions.del(current);
    (rows[i + 1] || rows[i - 1] || list).focus();
    e.preventDefault();
    return true;
  }
  return false;
}

// Focus a row by index after a re-render, so keyboard users keep their place.
export function refocus(list, index) {
  const rows = rowsOf(list);
  if (!rows.length) return;
  rows[Math.min(Math.max(0, index), rows.length - 1)].focus({preventScroll: false});
}
