// Entry point: decides between first setup, sign-in and the signed-in panel,
// and routes the panel's pages by the address's #fragment.

import { api, configure, getToken, dropToken, isDotSegment, logout } from './api.js';
import * as url from './endpoints.js';
import { h, icon, fill, clear, brandMark } from './dom.js';
import { button, shortLinkName, showError, STALE_EVENT } from './ui.js';
import { renderSetup, renderLogin } from './pages/auth.js';
import { renderDashboard } from './pages/dashboard.js';
import { renderHubs } from './pages/hubs.js';
import { renderHub } from './pages/hub.js';
import { renderCascade } from './pages/cascade.js';
import { renderUser } from './pages/user.js';
import { renderBridges } from './pages/bridges.js';
import { renderNetwork } from './pages/network.js';
import { renderAdmin } from './pages/admin.js';
import { renderServer } from './pages/server.js';
import { renderHistory } from './pages/history.js';
import { renderLogs } from './pages/logs.js';

const app = document.getElementById('app');
const progress = document.getElementById('progress');

// Pages of the panel: [pattern, render, nav entry]. A pattern segment ":x"
// takes one path segment.
const ROUTES = [
  ['', renderDashboard, 'dashboard'],
  ['hubs', renderHubs, 'hubs'],
  ['hubs/:hub', (ctx) => renderHub(ctx, 'users'), 'hubs'],
  ['hubs/:hub/users', (ctx) => renderHub(ctx, 'users'), 'hubs'],
  ['hubs/:hub/sessions', (ctx) => renderHub(ctx, 'sessions'), 'hubs'],
  ['hubs/:hub/cascades', (ctx) => renderHub(ctx, 'cascades'), 'hubs'],
  ['hubs/:hub/cascades/:conn', renderCascade, 'hubs'],
  ['hubs/:hub/history', (ctx) => renderHub(ctx, 'history'), 'hubs'],
  ['hubs/:hub/users/:user', renderUser, 'hubs'],
  ['hubs/:hub/groups', (ctx) => renderHub(ctx, 'groups'), 'hubs'],
  ['hubs/:hub/settings', (ctx) => renderHub(ctx, 'settings'), 'hubs'],
  ['hubs/:hub/securenat', (ctx) => renderHub(ctx, 'securenat'), 'hubs'],
  ['bridges', renderBridges, 'bridges'],
  ['network', renderNetwork, 'network'],
  ['admin', renderAdmin, 'admin'],
  ['server', renderServer, 'server'],
  ['history', renderHistory, 'history'],
  ['logs', renderLogs, 'logs'],
];

// [key, address, label, short label for phones, icon]
const NAV = [
  ['dashboard', '#/', 'Обзор', 'Обзор', 'dashboard'],
  ['hubs', '#/hubs', 'Виртуальные хабы', 'Хабы', 'hubs'],
  ['bridges', '#/bridges', 'Локальные мосты', 'Мосты', 'bridge'],
  ['network', '#/network', 'VPN Azure и DDNS', 'Azure', 'cloud'],
  ['admin', '#/admin', 'Администратор', 'Админ', 'shield'],
  ['server', '#/server', 'Сервер', 'Сервер', 'server'],
  ['history', '#/history', 'История конфигурации', 'История', 'refresh'],
  ['logs', '#/logs', 'Журналы', 'Журналы', 'session'],
];

configure({
  activity: (count) => {
    progress.hidden = count === 0;
    document.body.toggleAttribute('data-busy', count > 0);
  },
  // Several requests may be refused at once; the first one leads away.
  unauthorized: () => {
    if (!getToken()) return;
    dropToken();
    start({ note: 'Сеанс завершён или недействителен. Войдите снова.' });
  },
});

let shell = null; // {main, links} while the panel is shown
let current = null; // context of the page on screen

// The page of `path` (the address after "#/") with its decoded names, or null
// for none. A path with a segment that is not well encoded or decodes to "."
// or ".." has no page: such a name cannot go into an API address (the
// browser would resolve it there), so no page ever asks the server with it.
function match(path) {
  const parts = [];
  for (const part of path.split('/').filter(Boolean)) {
    let name;
    try {
      name = decodeURIComponent(part);
    } catch {
      return null;
    }
    if (isDotSegment(name)) return null;
    parts.push(name);
  }
  for (const [pattern, render, nav] of ROUTES) {
    const want = pattern.split('/').filter(Boolean);
    if (want.length !== parts.length) continue;
    const params = {};
    const fits = want.every((seg, i) => {
      if (seg.startsWith(':')) params[seg.slice(1)] = parts[i];
      else if (seg !== parts[i]) return false;
      return true;
    });
    if (fits) return { render, nav, params };
  }
  return null;
}

// Per-page context: timers and handlers that end when the page is left.
function pageContext(main, params) {
  const cleanups = [];
  const ctx = {
    main,
    params,
    alive: true,
    // Back to the start: setup or sign-in as the server says.
    restart: (options) => start(options),
    onLeave: (fn) => cleanups.push(fn),
    // Runs `request()` and, while the page is still shown, hides `alert` and
    // gives the answer to `draw`; a failure goes to `alert` (a notice when
    // null). `keepAlert` leaves an earlier failure in `alert` standing where
    // several loads share it. `failed()` then replaces what was drawn, so a
    // page without data shows none rather than an old or empty list. Never
    // rejects.
    load: async (alert, request, draw, { keepAlert = false, failed } = {}) => {
      try {
        const answer = await request();
        if (!ctx.alive) return;
        if (alert && !keepAlert) alert.hide();
        draw(answer);
      } catch (error) {
        if (!ctx.alive) return;
        if (failed) failed(error);
        showError(error, alert);
      }
    },
    // Runs `fn` every `ms` while the page is shown and the tab is visible,
    // never twice at once, and at once when the tab becomes visible again.
    every: (ms, fn) => {
      let running = false;
      const tick = async () => {
        if (!ctx.alive || document.hidden || running) return;
        running = true;
        try {
          await fn();
        } finally {
          running = false;
        }
      };
      const timer = setInterval(tick, ms);
      const onVisible = () => {
        if (!document.hidden) tick();
      };
      document.addEventListener('visibilitychange', onVisible);
      cleanups.push(() => {
        clearInterval(timer);
        document.removeEventListener('visibilitychange', onVisible);
      });
    },
    leave: () => {
      ctx.alive = false;
      cleanups.splice(0).forEach((fn) => fn());
    },
  };
  return ctx;
}

function leavePage() {
  if (current) current.leave();
  current = null;
  // A dialog belongs to the page it was opened on.
  document.querySelectorAll('dialog[open]').forEach((d) => d.close());
}

function buildShell() {
  leavePage();
  const links = {};
  const nav = h(
    'nav',
    { class: 'sidebar', 'aria-label': 'Разделы' },
    h(
      'ul',
      {},
      NAV.map(([key, href, label, short, iconName]) => {
        links[key] = h(
          'a',
          { href, class: 'nav-link', 'aria-label': shortLinkName(label, short) },
          icon(iconName),
          h('span', { class: 'nav-full' }, label),
          h('span', { class: 'nav-short', 'aria-hidden': 'true' }, short),
        );
        return h('li', {}, links[key]);
      }),
    ),
  );
  const signOut = button('Выйти', {
    icon: 'logout',
    tone: 'ghost',
    small: true,
    onclick: () => signOutNow(),
  });
  const main = h('main', { id: 'main', class: 'main', tabindex: '-1' });
  fill(
    app,
    h(
      'a',
      {
        class: 'skip-link',
        href: '#main',
        onclick: (e) => {
          e.preventDefault();
          main.focus();
        },
      },
      'Перейти к содержимому',
    ),
    h(
      'header',
      { class: 'topbar' },
      h(
        'a',
        { class: 'brand', href: '#/' },
        brandMark(),
        h('span', { class: 'brand-text' }, 'Tarnwick', h('small', {}, 'Server Admin')),
      ),
      h('div', { class: 'topbar-actions' }, signOut),
    ),
    h('div', { class: 'layout' }, nav, main),
  );
  shell = { main, links };
}

function route({ focus = true } = {}) {
  if (!getToken()) return start();
  if (!shell) buildShell();
  leavePage();
  const path = location.hash.replace(/^#\/?/, '');
  const found = match(path);
  for (const [key, link] of Object.entries(shell.links)) {
    if (found && key === found.nav) link.setAttribute('aria-current', 'page');
    else link.removeAttribute('aria-current');
  }
  clear(shell.main);
  if (!found) {
    shell.main.append(
      h(
        'div',
        { class: 'card' },
        h('h1', { tabindex: '-1', class: 'page-title' }, 'Страница не найдена'),
        h('p', {}, h('a', { href: '#/' }, 'На главную')),
      ),
    );
    nameThePage(shell.main);
    return;
  }
  current = pageContext(shell.main, found.params);
  found.render(current);
  nameThePage(shell.main);
  if (focus) {
    const heading = shell.main.querySelector('h1');
    if (heading) heading.focus({ preventScroll: true });
    window.scrollTo(0, 0);
  }
}

// The tab's title after the page's heading, so that tabs and history tell the
// pages apart.
function nameThePage(root, fallback = '') {
  const heading = root.querySelector('h1');
  const name = (heading && heading.textContent.trim()) || fallback;
  document.title = name ? `${name} — Tarnwick Server Admin` : 'Tarnwick Server Admin';
}

function showAuth(render, note, options = {}) {
  leavePage();
  shell = null;
  clear(app);
  render(app, { note, done: () => route(), ...options });
  nameThePage(app, render === renderSetup ? 'Первая настройка' : 'Вход');
}

async function signOutNow() {
  // The server ends the session; the tab forgets it whatever the answer.
  await logout(url.logout());
  dropToken();
  showAuth(renderLogin, 'Вы вышли из панели.');
}

// Without a token: ask the server whether first setup is pending.
// `afterReset` waits while the VPN server restarts and may not answer yet.
export async function start({ note, afterReset = false } = {}) {
  leavePage();
  shell = null;
  if (getToken()) return route();
  fill(
    app,
    h('div', { class: 'auth-wrap' }, h('div', { class: 'auth-card' }, loadingNote(afterReset))),
  );
  const deadline = Date.now() + (afterReset ? 40000 : 0);
  let status = null;
  for (;;) {
    try {
      status = await api('GET', url.setupStatus(), undefined, { signedIn: false });
    } catch (error) {
      status = { error };
    }
    if (!afterReset || status.needs_password_setup || Date.now() > deadline) break;
    await new Promise((r) => setTimeout(r, 2000));
  }
  if (status.error) {
    showAuth(renderLogin, note || status.error.lines.join(' '));
  } else if (status.needs_password_setup) {
    showAuth(renderSetup, note, { setupCode: status.setup_code_required === true });
  } else {
    showAuth(renderLogin, note, { setupCode: status.setup_code_required === true });
  }
}

function loadingNote(afterReset) {
  return h(
    'p',
    { class: 'loading', role: 'status' },
    h('span', { class: 'spinner spinner-inline', 'aria-hidden': 'true' }),
    afterReset ? 'Ожидание перезапуска VPN-сервера…' : 'Подключение к панели…',
  );
}

window.addEventListener('hashchange', () => {
  if (getToken()) route();
});
// An action found its object gone: the page reads what there is now.
document.addEventListener(STALE_EVENT, () => {
  if (getToken()) route({ focus: false });
});

start();
