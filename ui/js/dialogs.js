// Dialogs: the page's own confirmations and the program's messages. One at a time
// on top; Esc closes (when allowed), Enter presses the default button, focus stays
// inside a modal dialog.
import {h, afterPaint} from './dom.js';
import {t, wire} from './i18n.js';
import {trace, rectOf} from './trace.js';

const stack = [];

export function openCount() { return stack.length; }

function layer() { return document.getElementById('dialogs'); }

function close(entry) {
  const i = stack.indexOf(entry);
  if (i < 0) return;
  stack.splice(i, 1);
  entry.root.remove();
  document.body.classList.toggle('dialog-open', stack.length > 0);
  if (entry.returnFocus && document.contains(entry.returnFocus)) entry.returnFocus.focus();
}

function show({name, title, text, buttons, defaultIndex = 0, modal = true, canClose = true, check, traceAs}) {
  const entry = {returnFocus: document.activeElement, canClose};
  let box = null;
  if (check) {
    box = h('input', {type: 'checkbox', id: 'dlg-check-' + stack.length});
    box.checked = !!check.Default;
  }
  const btnEls = buttons.map((b, i) => h('button', {
    class: 'btn ' + (i === defaultIndex ? 'btn-primary' : 'btn-ghost'),
    'data-dlg': b.act || String(i),
    onclick: () => { close(entry); b.run(box ? box.checked : false); }
  }, b.caption));
  const panel = h('div', {class: 'dialog', role: modal ? 'alertdialog' : 'dialog', 'aria-modal': modal ? 'true' : 'false'},
    title ? h('h2', {class: 'dialog-title'}, title) : null,
    text ? h('p', {class: 'dialog-text'}, text) : null,
    box ? h('label', {class: 'dialog-check', for: box.id}, box, h('span', {}, check.Caption)) : null,
    h('div', {class: 'dialog-buttons'}, btnEls),
    canClose ? h('button', {class: 'dialog-x', 'aria-label': t('dialog.close'), title: t('dialog.close'),
      onclick: () => close(entry)}, '×') : null);
  entry.root = h('div', {class: 'dialog-layer' + (modal ? ' modal' : ' modeless')}, panel);
  entry.buttons = btnEls;
  entry.defaultIndex = defaultIndex;
  entry.modal = modal;
  stack.push(entry);
  layer().append(entry.root);
  document.body.classList.add('dialog-open');
  (btnEls[defaultIndex] || btnEls[0] || panel).focus();
  afterPaint(() => {
    if (traceAs === 'message') {
      trace({ev: 'message', title: title || '', text: text || '',
        buttons: buttons.map((b, i) => ({caption: b.caption, rect: rectOf(btnEls[i])})), modal});
    } else {
      trace({ev: 'dialog', name, buttons: buttons.map((b, i) => ({caption: b.caption, act: b.act, rect: rectOf(btnEls[i])}))});
    }
  });
  return entry;
}

// A yes/no question of the page itself; `onOk` runs on confirmation only.
export function confirm(name, text, onOk) {
  return show({name, title: t('dialog.confirm'), text, defaultIndex: 1, traceAs: 'dialog', buttons: [
    {caption: t('dialog.cancel'), act: 'cancel', run: () => {}},
    {caption: t('dialog.ok'), act: 'ok', run: () => onOk()}
  ]});
}

// A message record from the program: its button scripts come from the program
// itself and run in the page as they are.
export function message(m) {
  m = m || {};
  const buttons = (Array.isArray(m.Buttons) ? m.Buttons : []).map((b) => ({
    caption: wire(String(b.Caption || '')),
    run: (checked) => {
      const script = checked && b.OnClickWithChecked ? b.OnClickWithChecked : b.OnClick;
      if (script) (0, eval)(String(script));
    }
  }));
  if (buttons.length === 0) buttons.push({caption: t('dialog.ok'), run: () => {}});
  const check = m.CheckBox && m.CheckBox.ID ? m.CheckBox : null;
  return show({name: 'message', title: wire(String(m.Title || '')), text: wire(String(m.Text || '')), buttons,
    defaultIndex: Math.min(Math.max(0, m.DefaultButton | 0), buttons.length - 1),
    modal: m.IsModal !== false, canClose: m.CanClose === true, check, traceAs: 'message'});
}

// Keys while a dialog is open: Esc closes it (when it may), Enter presses the
// focused or the default button, Tab stays inside a modal one.
export function handleKey(e) {
  const top = stack[stack.length - 1];
  if (!top) return false;
  if (e.key === 'Escape') {
    if (top.canClose) close(top);
    return true;
  }
  if (e.key === 'Enter') {
    const focused = top.buttons.includes(document.activeElement) ? document.activeElement : top.buttons[top.defaultIndex];
    if (document.activeElement && document.activeElement.type === 'checkbox') return false;
    if (focused) { e.preventDefault(); focused.click(); }
    return true;
  }
  if (e.key === 'Tab' && top.modal) {
    const items = Array.from(top.root.querySelectorAll('button, input'));
    if (!items.length) return true;
    const i = items.indexOf(document.activeElement);
    const next = e.shiftKey ? (i <= 0 ? items.length - 1 : i - 1) : (i + 1) % items.length;
    e.preventDefault();
    items[next].focus();
    return true;
  }
  return top.modal;
}
