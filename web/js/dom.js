// Builds DOM trees without HTML strings: every text from the server goes in
// as a text node, never as markup.

// h('button', {class: 'btn', onclick: fn, disabled: true}, 'Текст', child...)
// Props: `class`, `text`, `style` (object), `dataset` (object), on* handlers,
// boolean attributes (true sets, false/null omits), anything else as an
// attribute. Children: nodes, texts, numbers, arrays; null and false skipped.
export function h(tag, props = {}, ...children) {
  const el =
    tag === 'svg' || props.svg
      ? document.createElementNS('http://www.w3.org/2000/svg', tag)
      : document.createElement(tag);
  for (const [key, value] of Object.entries(props || {})) {
    if (value === null || value === undefined || value === false || key === 'svg') continue;
    if (key === 'class')
      el.setAttribute('class', Array.isArray(value) ? value.filter(Boolean).join(' ') : value);
    else if (key === 'text') el.textContent = value;
    else if (key === 'style')
      for (const [name, v] of Object.entries(value))
        el.style.setProperty(
          name.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`),
          v,
        );
    else if (key === 'dataset') Object.assign(el.dataset, value);
    else if (key.startsWith('on') && typeof value === 'function')
      el.addEventListener(key.slice(2), value);
    else if (value === true) el.setAttribute(key, '');
    else el.setAttribute(key, String(value));
  }
  append(el, children);
  return el;
}

export function append(el, children) {
  for (const child of children.flat(Infinity)) {
    if (child === null || child === undefined || child === false) continue;
    el.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return el;
}

export function clear(el) {
  el.replaceChildren();
  return el;
}

// Replaces the children of `el` (same child rules as h()).
export function fill(el, ...children) {
  el.replaceChildren();
  return append(el, children);
}

let uid = 0;
// A fresh id for tying a label to its field.
export const nextId = (prefix = 'f') => `${prefix}-${++uid}`;

// A small inline icon from a fixed set of paths (24x24 viewBox, stroked).
const ICONS = {
  dashboard: 'M3 13h8V3H3zM13 21h8V11h-8zM3 21h8v-6H3zM13 9h8V3h-8z',
  hubs: 'M12 2 3 7v10l9 5 9-5V7zM3 7l9 5 9-5M12 12v10',
  bridge: 'M2 18h20M5 18V9M19 18V9M5 9a7 7 0 0 1 14 0M9 18v-5M15 18v-5',
  cloud: 'M7 18h10a4 4 0 0 0 .5-7.97A6 6 0 0 0 6 9.5 4.25 4.25 0 0 0 7 18z',
  shield: 'M12 2 4 5v6c0 5 3.4 9.4 8 11 4.6-1.6 8-6 8-11V5z',
  logout: 'M15 4h4a1 1 0 0 1 1 1v14a1 1 0 0 1-1 1h-4M10 16l-4-4 4-4M6 12h10',
  refresh: 'M20 11A8 8 0 0 0 5.3 6.3L3 9M3 4v5h5M4 13a8 8 0 0 0 14.7 4.7L21 15M21 20v-5h-5',
  plus: 'M12 5v14M5 12h14',
  trash: 'M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13',
  key: 'M14 10a4 4 0 1 0-3.9 4H12v2h2v2h2v2h4v-4l-6.1-6.1',
  play: 'M7 4v16l13-8z',
  stop: 'M6 6h12v12H6z',
  power: 'M12 3v9M6.3 6.3a8 8 0 1 0 11.4 0',
  edit: 'M4 20h4L19 9l-4-4L4 16zM13 7l4 4',
  back: 'M15 18l-6-6 6-6',
  check: 'M5 12l5 5 9-10',
  cross: 'M6 6l12 12M18 6 6 18',
  server: 'M4 4h16v6H4zM4 14h16v6H4zM8 7h.01M8 17h.01',
  users:
    'M16 20v-2a4 4 0 0 0-4-4H6a4 4 0 0 0-4 4v2M9 10a4 4 0 1 0 0-8 4 4 0 0 0 0 8zM22 20v-2a4 4 0 0 0-3-3.9M16 2.1a4 4 0 0 1 0 7.8',
  link: 'M10 14a5 5 0 0 0 7 0l3-3a5 5 0 0 0-7-7l-1 1M14 10a5 5 0 0 0-7 0l-3 3a5 5 0 0 0 7 7l1-1',
  socket: 'M12 2v6M7 8h10v4a5 5 0 0 1-10 0zM12 17v5',
  session: 'M3 12h4l3-8 4 16 3-8h4',
};

export function icon(name) {
  const svg = h('svg', {
    class: 'icon',
    viewBox: '0 0 24 24',
    'aria-hidden': 'true',
    focusable: 'false',
  });
  svg.append(h('path', { svg: true, d: ICONS[name] }));
  return svg;
}

// The panel's mark, drawn inline.
export function brandMark() {
  const svg = h('svg', {
    class: 'brand-mark',
    viewBox: '0 0 32 32',
    'aria-hidden': 'true',
    focusable: 'false',
  });
  svg.append(
    h('rect', { svg: true, x: '2', y: '2', width: '28', height: '28', rx: '8', class: 'brand-bg' }),
    h('path', { svg: true, d: 'M9 11h14M16 11v12M11 19l5 4 5-4', class: 'brand-fg' }),
  );
  return svg;
}
