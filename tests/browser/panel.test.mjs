// The panel in a real browser: Debian's Chromium, driven by playwright-core,
// against the panel and a real VPN server in the test sandbox (run.sh).
// One administrator's day, in order: first setup, sign-out and sign-in,
// hubs, users, a cascade between two hubs coming online, its session, a local
// bridge, VPN Azure and dynamic DNS, the password change and the factory
// reset back to first setup. Screenshots of every main page, in both colour
// schemes and at a phone's width, go to ARTIFACT_DIR.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { chromium } from 'playwright-core';

// axe-core's browser build, run inside each page checked.
const AXE_SOURCE = fs.readFileSync(
  createRequire(import.meta.url).resolve('axe-core/axe.min.js'),
  'utf8',
);

const BASE = process.env.PANEL_URL || 'http://127.0.0.1:8080';
const ARTIFACTS = process.env.ARTIFACT_DIR || path.resolve('browser-artifacts');
const SYSTEMCTL_LOG = process.env.TARNWICK_SYSTEMCTL_LOG;
// The panel's base directory, where it keeps its snapshots.
const PANEL_DIR = process.env.PANEL_DIR;

// A tool run may take up to 15 s, some operations run it several times.
const ACTION_MS = 45000;

const FIRST_PASSWORD = 'first-Pass1';
const SECOND_PASSWORD = 'second-Pass2';
const HUB_A = 'OFFICE';
const HUB_B = 'BRANCH';
const CASCADE = 'to-office';
const LINK_USER = 'branch01';
const LINK_PASSWORD = 'link-pass';

const VARIANTS = [
  { name: 'light', colorScheme: 'light', viewport: { width: 1280, height: 860 } },
  { name: 'dark', colorScheme: 'dark', viewport: { width: 1280, height: 860 } },
  {
    name: 'phone',
    colorScheme: 'light',
    viewport: { width: 360, height: 780 },
    isMobile: true,
    hasTouch: true,
  },
];

function findChromium() {
  if (process.env.CHROMIUM_PATH) return process.env.CHROMIUM_PATH;
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch {
      // try the next name
    }
  }
  throw new Error("Chromium not found: install Debian's chromium or set CHROMIUM_PATH");
}

let browser;
const problems = []; // console errors and page errors not expected by a step
// [status, path part] of refusals a step provokes on purpose; the browser
// logs each failed request as a console error.
const expectedRefusals = [];

before(async () => {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  browser = await chromium.launch({
    executablePath: findChromium(),
    headless: true,
    // Chromium refuses its own sandbox as root; Playwright then adds
    // --no-sandbox itself.
    chromiumSandbox: process.getuid?.() !== 0,
    args: [
      '--disable-gpu',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
});

after(async () => {
  if (browser) await browser.close();
});

// A browser tab on its own context. `allow401` names API paths whose 401
// answer the step expects (Chromium logs every failed answer as a console
// error).
async function openTab(variant = VARIANTS[0], { token, allow401 = [] } = {}) {
  const context = await browser.newContext({
    colorScheme: variant.colorScheme,
    viewport: variant.viewport,
    isMobile: variant.isMobile || false,
    hasTouch: variant.hasTouch || false,
    locale: 'ru-RU',
  });
  if (token) {
    await context.addInitScript((t) => sessionStorage.setItem('tarnwick.session', t), token);
  }
  const page = await context.newPage();
  page.setDefaultTimeout(ACTION_MS);
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() !== 'error') return;
    const url = message.location().url || '';
    const expected =
      (message.text().includes('401') && allow401.some((p) => url.endsWith(p))) ||
      expectedRefusals.some(
        ([status, part]) => message.text().includes(String(status)) && url.includes(part),
      );
    if (!expected) problems.push(`console error: ${message.text()} (${url})`);
  });
  return { context, page };
}

// Waits until no section is loading and no request is under way.
async function settled(page) {
  await page.waitForFunction(
    () =>
      !document.querySelector('.loading') &&
      document.getElementById('progress').hidden &&
      !document.querySelector('.is-busy'),
    undefined,
    { timeout: ACTION_MS },
  );
}

// Until the fonts have loaded and every animation or transition that ends
// has ended (a toast's pop, a button's colour), so that a screenshot shows
// the page at rest; the endless ones (a spinner) are left running.
async function atRest(page) {
  await page.waitForFunction(
    () =>
      document.fonts.status === 'loaded' &&
      document
        .getAnimations()
        .every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity),
    undefined,
    { timeout: ACTION_MS },
  );
}

// Until the focus is on the element labelled `label`. A closed dialog is
// hidden (so no longer found) a moment before its close event hands the focus
// back to the button that opened it: a focus moved in between would be lost.
async function focusReturnsTo(page, label) {
  await page.waitForFunction(
    (want) => document.activeElement?.getAttribute('aria-label') === want,
    label,
    { timeout: ACTION_MS },
  );
}

async function toast(page, text) {
  await page
    .locator('.toast', { hasText: text })
    .first()
    .waitFor({ state: 'visible', timeout: ACTION_MS });
}

async function noErrorShown(page) {
  const shown = await page.locator('.alert-err:visible, .toast-err').allInnerTexts();
  assert.deepEqual(shown, [], `failures shown on the page: ${shown.join(' | ')}`);
}

async function go(page, hash) {
  await page.goto(`${BASE}/${hash}`);
  await settled(page);
}

// The table row whose first link or strong cell is exactly `name`.
function row(page, name) {
  return page
    .locator('table.data tbody tr')
    .filter({ has: page.locator('td:first-child', { hasText: new RegExp(`^${name}$`) }) });
}

async function shoot(page, name) {
  await page.screenshot({ path: path.join(ARTIFACTS, `${name}.png`), fullPage: true });
}

// The serious and critical accessibility violations axe-core finds on the
// page as shown, one line each.
async function axeViolations(page) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) {
    // Evaluated, not added as a script element: the page's policy forbids
    // inline scripts.
    await page.evaluate(AXE_SOURCE);
  }
  const violations = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    return result.violations.map((v) => ({
      id: v.id,
      impact: v.impact,
      nodes: v.nodes.map((n) => `${n.target.join(' ')}: ${n.failureSummary}`).slice(0, 3),
    }));
  });
  return violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.id} (${v.impact}): ${v.nodes.join(' | ')}`);
}

// True when nothing on the page is wider than the window.
async function fitsTheWidth(page) {
  return page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth);
}

// Screenshots of `pages` ([name, hash]) in every variant, signed in as `token`;
// each page, in each variant, must pass axe-core's serious and critical rules
// and, on the phone, fit its width.
async function shootAll(pages, token) {
  const faults = [];
  for (const variant of VARIANTS) {
    const { context, page } = await openTab(variant, { token });
    for (const [name, hash] of pages) {
      await go(page, hash);
      await atRest(page);
      await shoot(page, `${name}-${variant.name}`);
      for (const line of await axeViolations(page)) faults.push(`${name}-${variant.name}: ${line}`);
      if (variant.name === 'phone' && !(await fitsTheWidth(page)))
        faults.push(`${name}-${variant.name}: wider than the window`);
    }
    await context.close();
  }
  assert.deepEqual(faults, []);
}

// One API request from the test itself (not from a page) with the session
// `token`: {status, body}.
async function callApi(method, apiPath, body) {
  const headers = { Authorization: `Bearer ${token}` };
  if (body !== undefined) headers['Content-Type'] = 'application/json';
  const answer = await fetch(`${BASE}${apiPath}`, {
    method,
    headers,
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await answer.text();
  let data = null;
  try {
    data = JSON.parse(text);
  } catch {
    data = text;
  }
  return { status: answer.status, body: data };
}

// The password hashes of the running configuration (the administrator's and
// every hub's), through a snapshot of it.
async function passwordHashes() {
  const taken = await callApi('POST', '/api/softether/snapshots', { reason: 'проверка паролей' });
  assert.equal(taken.status, 200, JSON.stringify(taken.body));
  const read = await callApi('GET', `/api/softether/snapshots/${taken.body.snapshot.id}`);
  assert.equal(read.status, 200, JSON.stringify(read.body));
  const lines = read.body.content
    .split(/\r?\n/)
    .filter((l) => /byte (Hashed|Secure)Password /.test(l));
  assert.ok(lines.length >= 2, 'the configuration holds the password hashes');
  return lines;
}

let main; // the administrator's tab through the whole day
let token;
let failed = false;

// Runs the steps in order; after a failure the rest are skipped, since each
// builds on the one before.
function step(name, fn) {
  return test(name, async (t) => {
    if (failed) return t.skip('an earlier step failed');
    try {
      await fn();
    } catch (error) {
      failed = true;
      if (main)
        await shoot(main.page, `failure-${name.replace(/[^a-z0-9]+/gi, '-')}`).catch(() => {});
      throw error;
    }
  });
}

step('first setup sets the password and opens the dashboard', async () => {
  for (const variant of VARIANTS) {
    const { context, page } = await openTab(variant);
    await page.goto(`${BASE}/`);
    await page.getByRole('heading', { name: 'Первоначальная настройка' }).waitFor();
    await shoot(page, `setup-${variant.name}`);
    await context.close();
  }
  main = await openTab();
  const { page } = main;
  await page.goto(`${BASE}/`);
  await page.getByRole('heading', { name: 'Первоначальная настройка' }).waitFor();
  // The page's own checks come first: a mismatch is refused before sending.
  await page.getByLabel('Новый пароль администратора').fill(FIRST_PASSWORD);
  await page.getByLabel('Повторите пароль').fill('something-else');
  await page.getByRole('button', { name: 'Задать пароль и войти' }).click();
  await page.locator('.alert-err', { hasText: 'Пароли не совпадают' }).waitFor();
  await page.getByLabel('Повторите пароль').fill(FIRST_PASSWORD);
  await page.getByRole('button', { name: 'Задать пароль и войти' }).click();
  await page.getByRole('heading', { name: 'Обзор' }).waitFor();
  await settled(page);
  assert.equal(await page.locator('.server-state').innerText(), 'Работает');
  assert.notEqual((await page.locator('[data-test="server-name"]').innerText()).trim(), '');
  for (const key of ['virtual_hubs', 'sessions', 'users', 'active_sockets']) {
    assert.match(await page.locator(`[data-stat="${key}"]`).innerText(), /^\d+$/, key);
  }
  token = await page.evaluate(() => sessionStorage.getItem('tarnwick.session'));
  assert.equal(token.length, 43);
});

step(
  'sign-out drops the session; sign-in refuses a wrong password and accepts the right one',
  async () => {
    const { page } = main;
    await page.getByRole('button', { name: 'Выйти' }).click();
    await page.getByRole('heading', { name: 'Вход в панель' }).waitFor();
    await page.locator('.alert-info', { hasText: 'Вы вышли из панели.' }).waitFor();
    assert.equal(await page.evaluate(() => sessionStorage.getItem('tarnwick.session')), null);
    for (const variant of VARIANTS) {
      const { context, page: other } = await openTab(variant);
      await other.goto(`${BASE}/`);
      await other.getByRole('heading', { name: 'Вход в панель' }).waitFor();
      await shoot(other, `login-${variant.name}`);
      await context.close();
    }
    // A fresh tab for the wrong password, whose 401 Chromium reports.
    const wrong = await openTab(VARIANTS[0], { allow401: ['/api/login'] });
    await wrong.page.goto(`${BASE}/`);
    await wrong.page.getByLabel('Пароль администратора').fill('not-the-password');
    await wrong.page.getByRole('button', { name: 'Войти' }).click();
    await wrong.page.locator('.alert-err', { hasText: 'Неверный пароль администратора' }).waitFor();
    await wrong.context.close();
    // Keyboard only: the field has the focus, Enter submits.
    await page.keyboard.type(FIRST_PASSWORD);
    await page.keyboard.press('Enter');
    await page.getByRole('heading', { name: 'Обзор' }).waitFor();
    token = await page.evaluate(() => sessionStorage.getItem('tarnwick.session'));
  },
);

// The browser resolves a path segment "." or ".." (encoded or not) in the
// API address a page builds: the user page of ".." once set the hub's own
// password through "users/../password". No such path has a page, and no
// request leaves with it.
step('a dot segment in the address opens no page and reaches no API address', async () => {
  const before = await passwordHashes();
  const { context, page } = await openTab(VARIANTS[0], { token });
  const sent = [];
  page.on('request', (request) => {
    const { pathname } = new URL(request.url());
    if (pathname.startsWith('/api/')) sent.push(`${request.method()} ${pathname}`);
  });
  const notFound = [];
  const hashes = [
    ...['..', '.', '%2e%2e', '%2E%2e', '.%2E', '%2e'].map((dots) => `#/hubs/DEFAULT/users/${dots}`),
    '#/hubs/..',
    '#/hubs/%2E%2E/users',
    '#/hubs/DEFAULT/cascades/..',
  ];
  for (const hash of hashes) {
    // A page of its own for each: a fresh load, not only a change of the hash.
    await page.goto(`${BASE}/${hash}`);
    await page.reload();
    await page.locator('main h1').waitFor();
    if (await page.getByRole('heading', { name: 'Страница не найдена' }).count())
      notFound.push(hash);
    // What the attack did where the page opened: the user's password dialog.
    const change = page.getByRole('button', { name: 'Сменить пароль' });
    if (await change.count()) {
      await change.click();
      await page.getByRole('dialog').getByLabel('Новый пароль').fill('taken-Over-1');
      await Promise.all([
        page.waitForResponse((response) => response.request().method() === 'PUT'),
        page.getByRole('dialog').getByRole('button', { name: 'Сохранить пароль' }).click(),
      ]);
    }
  }
  await context.close();
  assert.deepEqual(await passwordHashes(), before, 'no password changed');
  assert.deepEqual(sent, []);
  assert.deepEqual(notFound, hashes);
});

step('hubs: create two, switch one off and on, cancel a deletion from the keyboard', async () => {
  const { page } = main;
  await page.getByRole('link', { name: 'Виртуальные хабы', exact: true }).click();
  await page.getByRole('heading', { name: 'Виртуальные хабы' }).waitFor();
  await settled(page);
  for (const [name, password] of [
    [HUB_A, 'hub-pass'],
    [HUB_B, ''],
  ]) {
    await page.getByLabel('Имя хаба').fill(name);
    await page.getByLabel('Пароль хаба (необязательно)', { exact: true }).fill(password);
    const create = page.getByRole('button', { name: 'Создать хаб' });
    await create.click();
    await toast(page, `Хаб ${name} создан`);
    await row(page, name).waitFor();
    assert.match(await row(page, name).innerText(), /Включён/);
  }
  await row(page, HUB_B)
    .getByRole('button', { name: `Выключить хаб ${HUB_B}` })
    .click();
  await toast(page, `Хаб ${HUB_B} выключен`);
  await row(page, HUB_B).getByText('Выключен').waitFor();
  await row(page, HUB_B)
    .getByRole('button', { name: `Включить хаб ${HUB_B}` })
    .click();
  await toast(page, `Хаб ${HUB_B} включён`);
  await row(page, HUB_B).getByText('Включён').waitFor();

  await row(page, HUB_A)
    .getByRole('button', { name: `Задать пароль хаба ${HUB_A}` })
    .click();
  const dialog = page.getByRole('dialog');
  await dialog.getByLabel('Новый пароль хаба').fill('hub-pass-2');
  await dialog.getByRole('button', { name: 'Сохранить пароль' }).click();
  await toast(page, `Пароль хаба ${HUB_A} изменён`);
  await dialog.waitFor({ state: 'detached' });
  await focusReturnsTo(page, `Задать пароль хаба ${HUB_A}`);

  const remove = row(page, HUB_A).getByRole('button', { name: `Удалить хаб ${HUB_A}` });
  await remove.focus();
  await page.keyboard.press('Enter');
  await page
    .getByRole('dialog')
    .getByRole('heading', { name: `Удалить хаб ${HUB_A}?` })
    .waitFor();
  await page.keyboard.press('Escape');
  await page.getByRole('dialog').waitFor({ state: 'detached' });
  await focusReturnsTo(page, `Удалить хаб ${HUB_A}`);
  const outline = await remove.evaluate((el) => getComputedStyle(el).outlineStyle);
  assert.notEqual(outline, 'none', 'keyboard focus is visible');
  await row(page, HUB_A).waitFor();
  await noErrorShown(page);
});

// Screen readers announce what is added to a live region they already know,
// not a region that arrives with its text: the notices' regions stand in the
// page from its start, ordinary notices go to the polite one, failures to the
// assertive one.
step('notices are announced: ordinary ones politely, failures at once', async () => {
  const missing = 'no-such-link';
  expectedRefusals.push([404, `/api/softether/cascade/${HUB_A}/${missing}`]);
  const { context, page } = await openTab(VARIANTS[0], { token });
  // The page of a connection that does not exist: its settings stay
  // unread (shown as no data, not as a read still waited for), and starting
  // it fails.
  await page.goto(`${BASE}/#/hubs/${HUB_A}/cascades/${missing}`);
  await page.getByText('Нет в списке').waitFor();
  await page.locator('[data-test="no-data"]').waitFor();
  assert.equal(await page.getByText('Загрузка настроек соединения…').count(), 0);
  const regions = () =>
    page.evaluate(() =>
      [...document.querySelectorAll('[aria-live]')]
        .filter((el) => el.closest('#toasts'))
        .map((el) => [el.getAttribute('role'), el.getAttribute('aria-live'), el.children.length]),
    );
  assert.deepEqual(await regions(), [
    ['status', 'polite', 0],
    ['alert', 'assertive', 0],
  ]);
  await page.getByRole('button', { name: 'Запустить' }).click();
  const failure = page.locator('[role="alert"][aria-live="assertive"] > .toast-err', {
    hasText: `Каскадное соединение ${missing} не найдено в хабе ${HUB_A}`,
  });
  await failure.waitFor();
  await go(page, `#/hubs/${HUB_A}`);
  await page.getByRole('button', { name: 'Пароль хаба' }).click();
  await page.getByRole('dialog').getByLabel('Новый пароль хаба').fill('hub-pass-2');
  await page.getByRole('dialog').getByRole('button', { name: 'Сохранить пароль' }).click();
  await page
    .locator('[role="status"][aria-live="polite"] > .toast-ok', {
      hasText: `Пароль хаба ${HUB_A} изменён`,
    })
    .waitFor();
  await context.close();
});

step('users: create, change the password, delete', async () => {
  const { page } = main;
  await row(page, HUB_A).getByRole('link', { name: HUB_A, exact: true }).click();
  await page.getByRole('heading', { name: `Хаб ${HUB_A}` }).waitFor();
  await settled(page);
  for (const name of [LINK_USER, 'temp']) {
    await page.getByLabel('Имя пользователя').fill(name);
    await page
      .getByLabel('Пароль', { exact: true })
      .fill(name === LINK_USER ? LINK_PASSWORD : 'temp-pass');
    await page.getByRole('button', { name: 'Создать пользователя' }).click();
    await toast(page, `Пользователь ${name} создан`);
    await row(page, name).waitFor();
  }
  // Again: the server's refusal as one Russian sentence, without the
  // password that was sent.
  expectedRefusals.push([409, `/api/softether/hubs/${HUB_A}/users`]);
  expectedRefusals.push([404, '/api/softether/hubs/NOPE/']);
  expectedRefusals.push([400, '/api/softether/bridge']);
  expectedRefusals.push([502, '/api/softether/ddns/check_hostname']);
  await page.getByLabel('Имя пользователя').fill('temp');
  await page.getByLabel('Пароль', { exact: true }).fill('Secret-dup-55');
  await page.getByRole('button', { name: 'Создать пользователя' }).click();
  const refusal = page.locator('.alert-err', {
    hasText: `Пользователь temp уже существует в хабе ${HUB_A}`,
  });
  await refusal.waitFor();
  assert.ok(!(await page.content()).includes('Secret-dup-55'), 'the password is shown nowhere');
  assert.ok(
    !(await refusal.locator('.tool-output').isVisible()),
    'the tool text waits behind a click',
  );
  await refusal.getByText('Подробнее').click();
  await refusal.locator('.tool-output').waitFor();
  // An empty field is named, marked and focused.
  await page.getByLabel('Имя пользователя').fill('');
  await page.getByRole('button', { name: 'Создать пользователя' }).click();
  await page.locator('.alert-err', { hasText: 'Имя пользователя: заполните поле' }).waitFor();
  assert.equal(await page.getByLabel('Имя пользователя').getAttribute('aria-invalid'), 'true');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('name')), 'username');
  await row(page, 'temp').getByRole('button', { name: 'Сменить пароль пользователя temp' }).click();
  await page.getByRole('dialog').getByLabel('Новый пароль').fill('temp-pass-2');
  await page.getByRole('dialog').getByRole('button', { name: 'Сохранить пароль' }).click();
  await toast(page, 'Пароль пользователя temp изменён');
  await row(page, 'temp').getByRole('button', { name: 'Удалить пользователя temp' }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'Удалить пользователя' }).click();
  await toast(page, 'Пользователь temp удалён');
  await row(page, 'temp').waitFor({ state: 'detached' });
  // Another tab deletes a user whose page is open here: the next action
  // closes its dialog, says so once, and the page offers nothing more.
  expectedRefusals.push([404, `/api/softether/hubs/${HUB_A}/users/stale`]);
  const made = await callApi('POST', `/api/softether/hubs/${HUB_A}/users`, {
    username: 'stale',
    password: 'Stale-pass-77',
  });
  assert.equal(made.status, 200, JSON.stringify(made.body));
  await go(page, `#/hubs/${HUB_A}/users/stale`);
  const changePassword = page.getByRole('button', { name: 'Сменить пароль' });
  await changePassword.click();
  assert.equal((await callApi('DELETE', `/api/softether/hubs/${HUB_A}/users/stale`)).status, 200);
  await page.getByRole('dialog').getByLabel('Новый пароль').fill('stale-pass-2');
  await page.getByRole('dialog').getByRole('button', { name: 'Сохранить пароль' }).click();
  await page.getByRole('dialog').waitFor({ state: 'detached' });
  await toast(page, 'Пользователь stale не найден');
  await settled(page);
  const said = page.locator('.alert-err:visible, .toast-err', {
    hasText: 'Пользователь stale не найден',
  });
  assert.equal(await said.count(), 1, 'the failure is shown once');
  await page.locator('.toast-err').getByRole('button', { name: 'Закрыть уведомление' }).click();
  assert.equal(await changePassword.isDisabled(), true);
  assert.equal(await page.getByRole('button', { name: 'Удалить', exact: true }).isDisabled(), true);
  await go(page, `#/hubs/${HUB_A}/users`);
  await page.getByLabel('Пароль', { exact: true }).fill('');
  await page.getByLabel('Имя пользователя').fill('');
  // A hub that does not exist: an error and no list, never "no users".
  await go(page, '#/hubs/NOPE/users');
  await page.locator('.alert-err', { hasText: 'Хаб NOPE не найден' }).waitFor();
  assert.equal(await page.getByText('В хабе нет пользователей.').count(), 0);
  assert.equal(await page.getByRole('button', { name: 'Создать пользователя' }).isVisible(), false);
  await go(page, `#/hubs/${HUB_A}/users`);
  await noErrorShown(page);
});

step('cascade: create one from the second hub to the first and watch it come online', async () => {
  const { page } = main;
  await go(page, `#/hubs/${HUB_B}/cascades`);
  await page.getByLabel('Имя соединения').fill(CASCADE);
  await page.getByLabel('Сервер назначения').fill('127.0.0.1');
  await page.getByLabel('Порт').fill('5555');
  await page.getByLabel('Хаб назначения').fill(HUB_A);
  await page.getByLabel('Пользователь на сервере назначения').fill(LINK_USER);
  await page.getByLabel('Пароль на сервере назначения').fill(LINK_PASSWORD);
  await page.getByRole('button', { name: 'Создать соединение' }).click();
  await toast(page, `Соединение ${CASCADE} создано`);
  // The form is ready for the next one, the port back at its default.
  assert.equal(await page.getByLabel('Порт').inputValue(), '443');
  await row(page, CASCADE).waitFor();
  await row(page, CASCADE)
    .getByRole('button', { name: `Запустить соединение ${CASCADE}` })
    .click();
  await toast(page, 'Соединение переведено в онлайн-режим');
  // The list refreshes itself; the status and its colour are the server's.
  await row(page, CASCADE).getByText('Онлайн (подключено)').waitFor({ timeout: 60000 });
  const color = await row(page, CASCADE)
    .locator('.badge-color')
    .evaluate((el) => el.style.getPropertyValue('--badge'));
  assert.equal(color, '#10b981');
  const text = await row(page, CASCADE).innerText();
  assert.match(text, /127\.0\.0\.1/);
  assert.match(text, new RegExp(`хаб ${HUB_A}`));
  assert.match(text, new RegExp(LINK_USER));
});

step('cascade: the detail page shows every setting; edit and stop', async () => {
  const { page } = main;
  await row(page, CASCADE).getByRole('link', { name: CASCADE }).click();
  await page.getByRole('heading', { name: `Соединение ${CASCADE}` }).waitFor();
  await settled(page);
  // Online: the live status first, with the session's state in Russian.
  await page
    .locator('[data-test="live"] .detail-row', { hasText: 'Состояние сеанса' })
    .getByText('Подключено (сеанс установлен)')
    .first()
    .waitFor();
  const details = page.locator('dl[data-test="settings"]');
  await details
    .locator('.detail-row', { hasText: 'Хаб назначения' })
    .getByText(HUB_A, { exact: true })
    .waitFor();
  await details
    .locator('.detail-row', { hasText: 'Порт сервера назначения' })
    .getByText('5555', { exact: true })
    .waitFor();
  await details
    .locator('.detail-row', { hasText: 'Пользователь' })
    .getByText(LINK_USER, { exact: true })
    .first()
    .waitFor();

  await page.getByRole('button', { name: 'Изменить', exact: true }).click();
  const dialog = page.getByRole('dialog');
  assert.equal(await dialog.getByLabel('Сервер назначения').inputValue(), '127.0.0.1');
  assert.equal(await dialog.getByLabel('Порт').inputValue(), '5555');
  assert.equal(await dialog.getByLabel('Хаб назначения').inputValue(), HUB_A);
  await dialog.getByLabel('Пароль на сервере назначения').fill(LINK_PASSWORD);
  await dialog.getByRole('button', { name: 'Сохранить' }).click();
  await toast(page, `Настройки ${CASCADE} обновлены`);
  await dialog.waitFor({ state: 'detached' });
  await noErrorShown(page);
});

step("sessions: the cascade's session is listed in the first hub", async () => {
  const { page } = main;
  await go(page, `#/hubs/${HUB_A}/sessions`);
  await row(page, '.+').filter({ hasText: LINK_USER }).first().waitFor({ timeout: 30000 });
  assert.ok(Number(await page.locator('.count-pill').innerText()) >= 1);
});

step("bridges: create one on the sandbox's adapter and delete it", async () => {
  const { page } = main;
  await go(page, '#/bridges');
  await page.getByLabel('Виртуальный хаб').selectOption(HUB_A);
  // No device chosen: the page names the field before anything is sent, and
  // the server refuses an empty device on its own too.
  await page.getByRole('button', { name: 'Создать мост' }).click();
  await page.locator('.alert-err', { hasText: 'Сетевое устройство: выберите значение' }).waitFor();
  assert.equal(await page.getByLabel('Сетевое устройство').getAttribute('aria-invalid'), 'true');
  const empty = await page.evaluate(
    async ([hub, t]) => {
      const answer = await fetch('/api/softether/bridge', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${t}` },
        body: JSON.stringify({ hub, interface: '' }),
      });
      return { status: answer.status, body: await answer.json() };
    },
    [HUB_A, token],
  );
  assert.equal(empty.status, 400);
  assert.equal(empty.body.detail, 'Поле «Сетевое устройство»: значение не может быть пустым');
  const options = await page.getByLabel('Сетевое устройство').locator('option').allInnerTexts();
  const device = options.find((o) => o.startsWith('tw-bridge'));
  assert.ok(device, `the sandbox's adapter is offered: ${options.join(', ')}`);
  await page.getByLabel('Сетевое устройство').selectOption(device);
  await page.getByRole('button', { name: 'Создать мост' }).click();
  await toast(page, `Мост создан: ${HUB_A} -> ${device}`);
  await row(page, HUB_A).waitFor();
  // The status as the server prints it, in Russian.
  await row(page, HUB_A).locator('.badge').waitFor();
  await shootAll([['bridges', '#/bridges']], token);
  await row(page, HUB_A)
    .getByRole('button', { name: `Удалить мост ${HUB_A} — ${device}` })
    .click();
  await page.getByRole('dialog').getByRole('button', { name: 'Удалить мост' }).click();
  await toast(page, 'Мост удалён');
  await row(page, HUB_A).waitFor({ state: 'detached' });
  await noErrorShown(page);
});

step('VPN Azure switches on and off; a dynamic-DNS name can be tested', async () => {
  const { page } = main;
  await go(page, '#/network');
  await page.getByRole('button', { name: 'Включить VPN Azure' }).click();
  await toast(page, 'VPN Azure включён');
  await page.locator('[data-test="azure-state"]', { hasText: 'Включён' }).waitFor();
  await page.getByRole('button', { name: 'Выключить VPN Azure' }).click();
  await toast(page, 'VPN Azure выключен');
  await page.locator('[data-test="azure-state"]', { hasText: 'Выключен' }).waitFor();

  // Too short: the page says so without asking the server.
  await page.getByLabel('Новое имя хоста').fill('ab');
  await page.getByRole('button', { name: 'Проверить доступность' }).click();
  await page.locator('.check-result', { hasText: 'от 3 до 31' }).waitFor();
  // The sandbox has no internet: the server cannot test the name and the page
  // says so, not that the name is taken; nothing can be applied.
  await page.getByLabel('Новое имя хоста').fill('tarnwick-sandbox');
  await page.getByRole('button', { name: 'Проверить доступность' }).click();
  await page.locator('.check-result .alert', { hasText: 'Нет связи с сервером DDNS' }).waitFor();
  assert.equal(await page.getByRole('button', { name: 'Применить имя' }).isEnabled(), false);
  await page.locator('[data-test="ddns-ip"]', { hasText: 'Нет связи с сервером DDNS' }).waitFor();
});

step("people: the cascade's session detail, a group, the user page with its quota", async () => {
  const { page } = main;
  await go(page, `#/hubs/${HUB_A}/sessions`);
  const session = row(page, '.+').filter({ hasText: LINK_USER }).first();
  await session.getByRole('button', { name: /^Подробнее о сеансе/ }).click();
  const detail = page.getByRole('dialog');
  await detail.getByText('Каскадное соединение').waitFor();
  await detail.getByText('127.0.0.1').first().waitFor();
  await detail.getByRole('button', { name: 'Закрыть' }).click();

  await go(page, `#/hubs/${HUB_A}/groups`);
  await page.getByLabel('Имя группы').fill('staff');
  await page.getByRole('button', { name: 'Создать группу' }).click();
  await toast(page, 'Группа staff создана');
  await row(page, 'staff').waitFor();

  await go(page, `#/hubs/${HUB_A}/users/${LINK_USER}`);
  await page.getByRole('heading', { name: `Пользователь ${LINK_USER}` }).waitFor();
  // The connection pack warns, with a link to the hub's SecureNAT tab,
  // exactly when the hub gives OpenVPN and L2TP clients no address.
  await page.locator('.pack').waitFor();
  const dhcp = await page.evaluate(
    async ([hub, user, t]) => {
      const answer = await fetch(`/api/softether/hubs/${hub}/users/${user}/connection-pack`, {
        headers: { Authorization: `Bearer ${t}` },
      });
      return (await answer.json()).pack.dhcp;
    },
    [HUB_A, LINK_USER, token],
  );
  const warning = page.locator('[data-pack-warning="dhcp"]');
  assert.equal(await warning.count(), dhcp.warning ? 1 : 0);
  if (dhcp.warning)
    assert.equal(
      await warning.getByRole('link', { name: 'Открыть SecureNAT хаба' }).getAttribute('href'),
      `#/hubs/${HUB_A}/securenat`,
    );
  await page.getByLabel('Лимит').fill('5');
  await page.getByRole('button', { name: 'Задать квоту' }).click();
  await toast(page, `Квота пользователя ${LINK_USER} сохранена`);
  await page.getByRole('button', { name: 'Снять квоту' }).waitFor();
  await page.getByRole('button', { name: 'Снять квоту' }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'Снять квоту' }).click();
  await toast(page, `Квота пользователя ${LINK_USER} снята`);
  await noErrorShown(page);
});

// The pages of the people on the VPN in every variant: no failure shown, no
// console error (collected for the last test), no serious or critical
// accessibility violation and nothing wider than the window.
step('people: every new page fits the window in light, dark and at 360 px', async () => {
  const pages = [
    ['user', `#/hubs/${HUB_A}/users/${LINK_USER}`],
    ['hub-groups', `#/hubs/${HUB_A}/groups`],
    ['hub-settings', `#/hubs/${HUB_A}/settings`],
    ['hub-securenat', `#/hubs/${HUB_A}/securenat`],
  ];
  const faults = [];
  for (const variant of VARIANTS) {
    const { context, page } = await openTab(variant, { token });
    for (const [name, hash] of pages) {
      await go(page, hash);
      if (name === 'user') {
        // Its connection history from the security log, too.
        await page.getByRole('region', { name: 'История подключений' }).waitFor();
      }
      await noErrorShown(page);
      for (const line of await axeViolations(page)) faults.push(`${name}-${variant.name}: ${line}`);
      const width = await page.evaluate(() => ({
        page: document.documentElement.scrollWidth,
        window: window.innerWidth,
      }));
      assert.ok(
        width.page <= width.window,
        `${name} (${variant.name}) is ${width.page} px wide in a ${width.window} px window`,
      );
      await shoot(page, `${name}-${variant.name}`);
    }
    await context.close();
  }
  assert.deepEqual(faults, []);
});

step('screenshots of every main page', async () => {
  await shootAll(
    [
      ['dashboard', '#/'],
      ['hubs', '#/hubs'],
      ['hub-users', `#/hubs/${HUB_A}/users`],
      ['hub-sessions', `#/hubs/${HUB_A}/sessions`],
      ['hub-cascades', `#/hubs/${HUB_B}/cascades`],
      ['cascade-detail', `#/hubs/${HUB_B}/cascades/${CASCADE}`],
      ['bridges', '#/bridges'],
      ['network', '#/network'],
      ['admin', '#/admin'],
      ['server', '#/server'],
      ['history', '#/history'],
      ['logs', '#/logs'],
      ['hub-history', `#/hubs/${HUB_A}/history`],
    ],
    token,
  );
});

// What a new administrator sees at 1280 px (in the dark scheme, where the
// PEM fields once kept a light background) and at a phone's 360 px, in one
// pass over the pages each, with a 255-character full name to wrap: nothing
// is wider than the window, no table is wider than its card (a scroll box
// of its own must fit the card), the open tab stands in view, check boxes
// are drawn as such, a table keeps its distance from what follows, and on
// the phone the sticky header stays small and leaves a scrolled-to card
// title visible. The overview's chart, seen twice, names its values and
// times.
step('layout: every page fits 1280 and 360 px, with long names, tabs and the chart', async () => {
  const LONG = 'Q'.repeat(255);
  const USER = 'long-name';
  const GROUP = 'long-group';
  for (const [apiPath, body] of [
    [
      `/api/softether/hubs/${HUB_A}/users`,
      { username: USER, password: 'x-Pass-1', realname: LONG },
    ],
    [`/api/softether/hubs/${HUB_A}/groups`, { name: GROUP, realname: LONG }],
  ]) {
    const answer = await callApi('POST', apiPath, body);
    assert.equal(answer.status, 200, `${apiPath}: ${JSON.stringify(answer.body)}`);
  }
  const pages = [
    ['dashboard', '#/'],
    ['hubs', '#/hubs'],
    ['hub-users', `#/hubs/${HUB_A}/users`],
    ['user', `#/hubs/${HUB_A}/users/${USER}`],
    ['hub-groups', `#/hubs/${HUB_A}/groups`],
    ['hub-sessions', `#/hubs/${HUB_A}/sessions`],
    ['hub-cascades', `#/hubs/${HUB_B}/cascades`],
    ['cascade-detail', `#/hubs/${HUB_B}/cascades/${CASCADE}`],
    ['hub-settings', `#/hubs/${HUB_A}/settings`],
    ['hub-securenat', `#/hubs/${HUB_A}/securenat`],
    ['hub-history', `#/hubs/${HUB_A}/history`],
    ['bridges', '#/bridges'],
    ['network', '#/network'],
    ['admin', '#/admin'],
    ['server', '#/server'],
    ['history', '#/history'],
    ['logs', '#/logs'],
    ['dashboard-again', '#/'],
  ];
  const faults = [];
  for (const variant of [VARIANTS[1], VARIANTS[2]]) {
    const { context, page } = await openTab(variant, { token });
    for (const [name, hash] of pages) {
      await go(page, hash);
      if (name === 'dashboard-again') {
        // Two polls make a chart; the page polls every 10 seconds.
        await page.locator('main svg[role="img"]').first().waitFor({ timeout: 30000 });
      }
      const where = `${name} at ${variant.viewport.width} px`;
      const found = await page.evaluate(() => {
        const out = [];
        const width = document.scrollingElement.scrollWidth;
        if (width > window.innerWidth) out.push(`the page is ${width} px wide`);
        const scrolls = (el) => ['auto', 'scroll'].includes(getComputedStyle(el).overflowX);
        for (const table of document.querySelectorAll('main table')) {
          const card = table.closest('.card');
          if (!card) continue;
          const box = card.getBoundingClientRect();
          let outer = table;
          for (let el = table.parentElement; el && el !== card; el = el.parentElement)
            if (scrolls(el)) outer = el;
          const r = outer.getBoundingClientRect();
          if (r.left < box.left - 1 || r.right > box.right + 1)
            out.push(
              `the table "${table.querySelector('caption')?.textContent || ''}" is ${Math.round(r.width)} px wide in a ${Math.round(box.width)} px card`,
            );
          // At a desktop's width a table shows all its columns at once: its
          // scroll box is there for narrower windows, not to hide a button.
          if (
            window.innerWidth >= 1280 &&
            outer !== table &&
            outer.scrollWidth > outer.clientWidth + 1
          )
            out.push(
              `the table "${table.querySelector('caption')?.textContent || ''}" scrolls sideways by ${outer.scrollWidth - outer.clientWidth} px`,
            );
        }
        // A short name in a table's first column stays on one line.
        for (const name of document.querySelectorAll('main table td:first-child a')) {
          if (name.textContent.length <= 16 && name.getClientRects().length > 1)
            out.push(`the name "${name.textContent}" is broken across lines`);
        }
        for (const wrap of document.querySelectorAll('main .table-wrap')) {
          const next = wrap.nextElementSibling;
          if (!next || !next.getClientRects().length) continue;
          const gap = next.getBoundingClientRect().top - wrap.getBoundingClientRect().bottom;
          if (gap < 8) out.push(`a table is ${Math.round(gap)} px from what follows it`);
        }
        const tabs = document.querySelector('main .tabs');
        const open = tabs?.querySelector('[aria-current="page"]');
        if (open) {
          const t = tabs.getBoundingClientRect();
          const r = open.getBoundingClientRect();
          if (
            r.left < Math.max(0, t.left) - 1 ||
            r.right > Math.min(window.innerWidth, t.right) + 1
          )
            out.push(`the open tab "${open.textContent}" is out of view`);
        }
        for (const box of document.querySelectorAll('main input[type="checkbox"]')) {
          const r = box.getBoundingClientRect();
          if (r.width > 28 || r.height > 28)
            out.push(`a check box is drawn ${Math.round(r.width)}×${Math.round(r.height)} px`);
        }
        // A button is as wide as its label, not a stretched box.
        if (window.innerWidth >= 1280)
          for (const button of document.querySelectorAll('main button')) {
            const drawn = button.getBoundingClientRect().width;
            const before = button.style.width;
            button.style.width = 'max-content';
            const natural = button.getBoundingClientRect().width;
            button.style.width = before;
            if (drawn > natural + 40)
              out.push(
                `the button "${button.textContent}" is drawn ${Math.round(drawn)} px wide for a ${Math.round(natural)} px label`,
              );
          }
        const surface = getComputedStyle(
          document.querySelector('main .card') || document.body,
        ).backgroundColor;
        for (const area of document.querySelectorAll('main textarea'))
          if (getComputedStyle(area).backgroundColor !== surface)
            out.push(`a text area has the background ${getComputedStyle(area).backgroundColor}`);
        return out;
      });
      for (const line of found) faults.push(`${where}: ${line}`);
      if (name === 'dashboard-again') {
        const chart = page.locator('main section', { has: page.locator('svg[role="img"]') });
        const text = await chart.first().innerText();
        if (!/с момента открытия страницы/.test(text))
          faults.push(`${where}: the chart does not say since when it counts`);
        if (!/\d{1,2}:\d\d:\d\d[\s\S]*\d{1,2}:\d\d:\d\d/.test(text))
          faults.push(`${where}: the chart shows no times`);
        if ((await chart.first().locator('.chart-y').count()) === 0)
          faults.push(`${where}: the chart shows no values on its axis`);
      }
      if (variant.name === 'phone' && name === 'server') {
        const cardTitle = page.locator('main .card h2').last();
        await cardTitle.evaluate((el) => el.scrollIntoView({ block: 'start' }));
        const seen = await page.evaluate(
          (title) => {
            const header = Math.max(
              ...[...document.querySelectorAll('.topbar, .sidebar')].map(
                (el) => el.getBoundingClientRect().bottom,
              ),
            );
            return { header, title: title.getBoundingClientRect().top };
          },
          await cardTitle.elementHandle(),
        );
        if (seen.header > 100)
          faults.push(`${where}: the header takes ${Math.round(seen.header)} px`);
        if (seen.title < seen.header)
          faults.push(`${where}: a scrolled-to card title is under the header`);
      }
      await shoot(page, `layout-${name}-${variant.name}`);
    }
    await context.close();
  }
  for (const apiPath of [
    `/api/softether/hubs/${HUB_A}/users/${USER}`,
    `/api/softether/hubs/${HUB_A}/groups/${GROUP}`,
  ]) {
    const answer = await callApi('DELETE', apiPath);
    assert.equal(answer.status, 200, `${apiPath}: ${JSON.stringify(answer.body)}`);
  }
  assert.deepEqual(faults, []);
});

step('the server pages load their parts', async () => {
  const { page } = main;
  await go(page, '#/server');
  await page.getByRole('heading', { name: 'L2TP/IPsec' }).waitFor();
  await page.getByRole('table', { name: 'TCP-порты сервера' }).waitFor();
  await page.getByText('SHA-256').waitFor();
  // The metrics address and how to turn it on, with no token shown.
  await page.getByText(/\/metrics$/).waitFor();
  await page.getByText('METRICS_TOKEN', { exact: true }).waitFor();
  await go(page, '#/history');
  await page.getByRole('button', { name: 'Сделать снимок' }).click();
  await page.getByRole('table', { name: 'Снимки конфигурации' }).waitFor();
  await go(page, '#/logs');
  await page.getByRole('table', { name: 'Файлы журналов' }).waitFor();
});

// A button whose request fails says so, and a section whose read fails
// stops waiting for it: nothing fails in silence or spins for ever.
step('a failed download is shown; a failed read ends its spinner', async () => {
  const { page } = main;
  expectedRefusals.push([404, '/api/softether/snapshots/']);
  await go(page, '#/history');
  await page.getByRole('button', { name: 'Сделать снимок' }).click();
  await toast(page, 'Снимок конфигурации сохранён');
  await settled(page);
  // The newest snapshot goes while the page still lists it first.
  const dir = path.join(PANEL_DIR, 'snapshots');
  const newest = fs
    .readdirSync(dir)
    .filter((name) => name.endsWith('.json'))
    .sort()
    .at(-1)
    .slice(0, -'.json'.length);
  for (const ext of ['.json', '.config']) fs.rmSync(path.join(dir, newest + ext));
  await page
    .getByRole('button', { name: /^Скачать снимок/ })
    .first()
    .click();
  await page.locator('.toast-err', { hasText: 'Снимок не найден' }).waitFor();

  const history = `/api/softether/hubs/${HUB_A}/users/${LINK_USER}/connections`;
  const down = 'Нет связи с VPN-сервером: проверьте, что служба запущена';
  expectedRefusals.push([502, history]);
  await page.route(`**${history}`, (route) =>
    route.fulfill({
      status: 502,
      contentType: 'application/json',
      body: JSON.stringify({ detail: down }),
    }),
  );
  try {
    await go(page, `#/hubs/${HUB_A}/users/${LINK_USER}`);
    await page.locator('.alert', { hasText: down }).waitFor();
  } finally {
    await page.unroute(`**${history}`);
  }
});

step('every page has a title of its own', async () => {
  const { page } = main;
  const titles = new Set();
  const hashes = ['#/', '#/hubs', `#/hubs/${HUB_A}/users`, '#/bridges', '#/network', '#/admin'];
  for (const hash of hashes) {
    await go(page, hash);
    titles.add(await page.title());
  }
  assert.equal(titles.size, hashes.length, [...titles].join(' | '));
});

step('cascade: stop and delete', async () => {
  const { page } = main;
  await go(page, `#/hubs/${HUB_B}/cascades`);
  await row(page, CASCADE)
    .getByRole('button', { name: `Остановить соединение ${CASCADE}` })
    .click();
  await toast(page, 'Соединение переведено в офлайн-режим');
  await row(page, CASCADE).getByText('Офлайн (остановлено)').waitFor({ timeout: 30000 });
  await row(page, CASCADE)
    .getByRole('button', { name: `Удалить соединение ${CASCADE}` })
    .click();
  await page.getByRole('dialog').getByRole('button', { name: 'Удалить соединение' }).click();
  await toast(page, `Соединение ${CASCADE} удалено`);
  await page.getByText('У хаба нет каскадных соединений.').waitFor();
});

// Every text the panel stores and shows again, holding markup, reaches the
// page as text: no element or handler of it appears, no script of it runs,
// no dialog opens. The page's policy forbids inline scripts, so a handler
// that ran would also be refused and reported as a violation: both count.
step('stored texts with markup are shown as text on every page', async () => {
  const mark = (n) => `window.__xss=${n}`;
  const IMG = `<img src=x onerror=${mark(1)};alert(1)>`;
  const SVG = `'><svg onload=${mark(2)}>`;
  const BARE = `<svg/onload=${mark(3)}>`; // for fields that take no space
  const LINK = `javascript:${mark(4)}`;
  const HOST = '<b>h'; // the tool takes no ":" in a host name
  const USER = 'xss-user';
  const GROUP = 'xss-group';
  // [what, request, cleanup, must the server take it]; the VPN server
  // takes no markup in the names of hubs and users (hub names include a
  // cascade's destination hub).
  const stored = [
    [
      'user',
      [
        'POST',
        `/api/softether/hubs/${HUB_A}/users`,
        { username: USER, password: 'x-Pass-1', realname: IMG, note: SVG },
      ],
      ['DELETE', `/api/softether/hubs/${HUB_A}/users/${USER}`],
      true,
    ],
    [
      'group',
      ['POST', `/api/softether/hubs/${HUB_A}/groups`, { name: GROUP, realname: SVG, note: IMG }],
      ['DELETE', `/api/softether/hubs/${HUB_A}/groups/${GROUP}`],
      true,
    ],
    [
      'cascade',
      [
        'POST',
        '/api/softether/cascade',
        {
          hub: HUB_A,
          name: BARE,
          host: HOST,
          port: 443,
          username: BARE,
          password: 'x',
          destination_hub: HUB_B,
        },
      ],
      ['DELETE', `/api/softether/cascade/${HUB_A}/${encodeURIComponent(BARE)}`],
      true,
    ],
    ['snapshot', ['POST', '/api/softether/snapshots', { reason: IMG }], null, true],
    ['snapshot', ['POST', '/api/softether/snapshots', { reason: LINK }], null, true],
    [
      'certificate',
      ['POST', '/api/softether/server-cert/regenerate', { common_name: BARE }],
      null,
      true,
    ],
    [
      'public address',
      ['PUT', '/api/softether/connection-settings', { public_host: BARE }],
      ['PUT', '/api/softether/connection-settings', { public_host: '' }],
      false,
    ],
    [
      'hub',
      ['POST', '/api/softether/hubs', { name: BARE }],
      ['DELETE', `/api/softether/hubs/${encodeURIComponent(BARE)}`],
      false,
    ],
  ];
  const cleanups = [];
  for (const [what, [method, apiPath, body], cleanup, must] of stored) {
    const answer = await callApi(method, apiPath, body);
    if (answer.status === 200) {
      if (cleanup) cleanups.push(cleanup);
    } else {
      assert.ok(!must, `${what}: ${answer.status} ${JSON.stringify(answer.body)}`);
    }
  }
  const cascadeHash = `#/hubs/${HUB_A}/cascades/${encodeURIComponent(BARE)}`;
  // [hash, the payloads it shows as text]
  const pages = [
    ['#/', []],
    ['#/hubs', []],
    [`#/hubs/${HUB_A}/users`, [IMG]],
    [`#/hubs/${HUB_A}/users/${USER}`, [IMG, SVG]],
    [`#/hubs/${HUB_A}/groups`, [SVG, IMG]],
    [`#/hubs/${HUB_A}/cascades`, [BARE, HOST]],
    [cascadeHash, [BARE, HOST]],
    [`#/hubs/${HUB_A}/settings`, []],
    [`#/hubs/${HUB_A}/securenat`, []],
    ['#/bridges', []],
    ['#/network', []],
    // The subject as RFC 2253 writes it, with "<" and ">" escaped.
    ['#/server', [`\\<${BARE.slice(1, -1)}\\>`]],
    ['#/history', [IMG, LINK]],
    ['#/logs', []],
  ];
  const { context, page } = await openTab(VARIANTS[0], { token });
  await context.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (e) => {
      window.__violation = `${e.violatedDirective} ${e.sample}`;
    });
  });
  const dialogs = [];
  page.on('dialog', async (d) => {
    dialogs.push(d.message());
    await d.dismiss();
  });
  const faults = [];
  for (const [hash, shown] of pages) {
    await go(page, hash);
    const seen = await page.evaluate(() => ({
      flag: window.__xss ?? null,
      violation: window.__violation ?? null,
      markup: [
        ...document.querySelectorAll(
          'img[src="x"], svg[onload], [onerror], [onload], a[href^="javascript:" i]',
        ),
      ].map((el) => el.outerHTML),
      text: document.getElementById('main').innerText,
    }));
    if (seen.flag !== null) faults.push(`${hash}: a script ran (${seen.flag})`);
    if (seen.violation) faults.push(`${hash}: the policy refused ${seen.violation}`);
    if (seen.markup.length) faults.push(`${hash}: markup made elements: ${seen.markup.join(' ')}`);
    for (const text of shown)
      if (!seen.text.includes(text)) faults.push(`${hash}: ${text} is not shown as text`);
  }
  await context.close();
  for (const [method, apiPath, body] of cleanups.reverse()) {
    const answer = await callApi(method, apiPath, body);
    assert.equal(answer.status, 200, `${method} ${apiPath}: ${JSON.stringify(answer.body)}`);
  }
  assert.deepEqual(dialogs, []);
  assert.deepEqual(faults, []);
});

step('management is limited to this machine and opened again', async () => {
  const { page } = main;
  await go(page, '#/admin');
  const toggle = page.getByRole('switch', { name: 'Разрешить управление только с этой машины' });
  await toggle.click();
  await toast(page, 'Управление VPN-сервером разрешено только с этой машины');
  await page.getByText('Только с этой машины', { exact: true }).waitFor();
  assert.equal(await page.getByRole('switch').getAttribute('aria-checked'), 'true');
  // The panel still manages the server through the limit.
  await go(page, '#/hubs');
  await row(page, HUB_A).waitFor();
  await go(page, '#/admin');
  await page.getByRole('switch', { name: 'Разрешить управление с любого адреса' }).click();
  await toast(page, 'Управление VPN-сервером разрешено с любого адреса');
  assert.equal(await page.getByRole('switch').getAttribute('aria-checked'), 'false');
});

step('the administrator password changes; the new one signs in', async () => {
  const { page } = main;
  await go(page, '#/admin');
  await page.getByLabel('Текущий пароль').fill(FIRST_PASSWORD);
  await page.getByLabel('Новый пароль', { exact: true }).fill(SECOND_PASSWORD);
  await page.getByLabel('Повторите новый пароль').fill(SECOND_PASSWORD);
  await page.getByRole('button', { name: 'Сменить пароль' }).click();
  await toast(page, 'Пароль сервера и веб-интерфейса успешно изменён');
  await page.getByRole('button', { name: 'Выйти' }).click();
  await page.getByLabel('Пароль администратора').fill(SECOND_PASSWORD);
  await page.getByRole('button', { name: 'Войти' }).click();
  // Signing in again returns to the page the administrator was on.
  await page.getByRole('heading', { name: 'Администратор' }).waitFor();
  token = await page.evaluate(() => sessionStorage.getItem('tarnwick.session'));
});

step('factory reset asks for the word, resets, and leads back to first setup', async () => {
  const { page } = main;
  await go(page, '#/admin');
  await page.getByRole('button', { name: 'Сбросить к заводским настройкам…' }).click();
  const dialog = page.getByRole('dialog');
  const confirm = dialog.getByRole('button', { name: 'Сбросить сервер' });
  // A snapshot, adminip.txt and the public address survive the reset.
  const warning = await dialog.textContent();
  assert.doesNotMatch(warning, /безвозвратно/);
  assert.match(warning, /снимок/);
  assert.match(warning, /adminip\.txt/);
  assert.equal(await confirm.isEnabled(), false);
  await dialog.getByLabel('Для подтверждения введите слово СБРОС').fill('сброс');
  assert.equal(await confirm.isEnabled(), false);
  await dialog.getByLabel('Для подтверждения введите слово СБРОС').fill('СБРОС');
  assert.equal(await confirm.isEnabled(), true);
  await shoot(page, 'reset-confirm-light');
  await confirm.click();
  const result = page
    .getByRole('dialog')
    .filter({ hasText: 'Сервер полностью сброшен к заводским настройкам' });
  await result.waitFor({ timeout: 60000 });
  await result.getByText('Служба SoftEther остановлена').waitFor();
  await result.getByText('Служба SoftEther перезапущена с чистой конфигурацией').waitFor();
  await shoot(page, 'reset-result-light');
  await result.getByRole('button', { name: 'Продолжить' }).click();
  await page.getByRole('heading', { name: 'Первоначальная настройка' }).waitFor({ timeout: 60000 });
  if (SYSTEMCTL_LOG) {
    const calls = fs.readFileSync(SYSTEMCTL_LOG, 'utf8');
    assert.match(calls, /stop softether-vpnserver/);
    assert.match(calls, /start softether-vpnserver/);
  }

  // The token from before the reset no longer admits: back to sign-in with a note.
  const stale = await openTab(VARIANTS[0], { token, allow401: ['/api/softether/status-info'] });
  await stale.page.goto(`${BASE}/`);
  await stale.page.locator('.alert-info', { hasText: 'Сеанс завершён' }).waitFor();
  await stale.context.close();

  // The clean server: set up again, and the hubs made earlier are gone.
  await page.getByLabel('Новый пароль администратора').fill(FIRST_PASSWORD);
  await page.getByLabel('Повторите пароль').fill(FIRST_PASSWORD);
  await page.getByRole('button', { name: 'Задать пароль и войти' }).click();
  await page.getByRole('heading', { name: 'Обзор' }).waitFor();
  await go(page, '#/hubs');
  assert.equal(await row(page, HUB_A).count(), 0);
  assert.equal(await row(page, HUB_B).count(), 0);
});

test('no console errors and no page errors', () => {
  assert.deepEqual(problems, []);
});
