// The program's page objects. Outside the program they are missing; every use
// goes through here so a missing object reads as "no answer".
function target(name) { return window[name]; }

export function has(name) { return typeof target(name) === 'object' && target(name) !== null; }

export function call(name, method, ...args) {
  const obj = target(name);
  if (!obj || typeof obj[method] !== 'function') return undefined;
  return obj[method](...args);
}

export function json(name, method, ...args) {
  const text = call(name, method, ...args);
  if (typeof text !== 'string' || text === '') return null;
  try { return JSON.parse(text); } catch (e) { return null; }
}

// Settings: ask with defaults, get the stored values of the same kinds back.
export function getSettings(defaults) {
  const read = json('Application', 'GetSettings', JSON.stringify(defaults));
  return Object.assign({}, defaults, read || {});
}

export function setSettings(values) {
  return call('Application', 'SetSettings', JSON.stringify(values)) === true;
}

// A page of a list (orders, histories, downloads): every item up to `limit`.
export function listAll(name, limit = 1000) {
  const page = json(name, 'GetData', limit, 1);
  return page && Array.isArray(page.List) ? page.List : [];
}

// Lines for the second-screen page; arguments go as JSON so any text is safe.
export function slave(method, ...args) {
  const line = 'window.VideoUI&&VideoUI.' + method + '(' + args.map((a) => JSON.stringify(a)).join(',') + ')';
  call('Window', 'ExcuteJsAtSlave', line);
}
