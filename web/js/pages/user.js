// One user of a hub: what the server knows about them, their details and
// expiry, password, turning them off and on, their sessions, their traffic
// quota, their connection history and the connection pack to hand them.

import { api, pageSeg } from '../api.js';
import * as url from '../endpoints.js';
import { h, fill } from '../dom.js';
import { connectionTable, syslogNote } from './logs.js';
import {
  act,
  alertBox,
  badge,
  button,
  card,
  confirmDanger,
  detailList,
  dialog,
  field,
  form,
  loading,
  noData,
  pageHeader,
  table,
  toast,
} from '../ui.js';
import {
  browserOffset,
  bytes,
  count,
  isoToLocalInput,
  localInputToIso,
  serverClock,
  sessionActions,
  sessionCell,
  when,
  zonedTime,
  zoneText,
} from './people.js';
import { renderConnectionPack } from './connection-pack.js';

const AUTH_TYPES = {
  'Password Authentication': 'Пароль',
  Password: 'Пароль',
  'Anonymous Authentication': 'Анонимный вход',
  Anonymous: 'Анонимный вход',
  'RADIUS Authentication': 'RADIUS',
  'NT Domain Authentication': 'Домен NT',
  'Individual Certificate Authentication': 'Сертификат пользователя',
  'Signed Certificate Authentication': 'Подписанный сертификат',
};

const PERIODS = [
  ['day', 'В сутки'],
  ['month', 'В месяц'],
  ['total', 'Всего'],
];
const PERIOD_NAMES = { day: 'в сутки', month: 'в месяц', total: 'всего' };

// Sizes the quota form offers, in bytes.
const SIZE_UNITS = [
  ['1048576', 'МБ'],
  ['1073741824', 'ГБ'],
];

// The user's state as the server holds it: a user whose quota is exhausted
// but who is on (turned on by other means) is shown on, never off.
export function userStateBadge(user) {
  if (user.enabled === false && user.quota && user.quota.exhausted)
    return badge('Отключён: квота исчерпана', 'err');
  if (user.enabled === false) return badge('Отключён', 'off');
  // The tool refuses such a user at sign-in though he stays on.
  if (user.expires && Date.parse(user.expires) <= Date.now()) return badge('Срок истёк', 'err');
  if (user.enabled === true) return badge('Включён', 'ok');
  return badge('Неизвестно', 'warn');
}

// The share of the quota used: "40 %", or "—" when the server could not tell.
function percentText(quota) {
  return quota.percent === null ? '—' : `${quota.percent} %`;
}

// The quota as one line of the user list: "40 % из 1 ГБ в месяц".
export function quotaCell(quota) {
  if (!quota) return '—';
  const text = [
    percentText(quota),
    ' из ',
    bytes(quota.limit_bytes),
    ` ${PERIOD_NAMES[quota.period] || ''}`,
  ];
  if (quota.exhausted) return h('span', {}, badge('Квота исчерпана', 'err'), ' ', text);
  if (quota.warning)
    return h('span', {}, badge(`Предупреждение: от ${quota.warn_percent} %`, 'warn'), ' ', text);
  return h('span', {}, text);
}

// Asks for a user's new password and sets it.
export function askUserPassword(hub, username) {
  const password = field('Новый пароль', {
    type: 'password',
    name: 'password',
    required: true,
    autocomplete: 'new-password',
  });
  return dialog({
    title: `Пароль пользователя ${username}`,
    fields: [password],
    actionLabel: 'Сохранить пароль',
    actionIcon: 'key',
    action: async (v) => {
      const answer = await api('PUT', url.hubUserPassword(hub, username), {
        password: v.password,
      });
      toast(answer.message);
      if (answer.warning) toast(answer.warning, 'info');
      return answer;
    },
  });
}

// Deletes a user once the administrator agrees. Resolves to true when it was
// deleted.
export async function deleteUser(hub, username) {
  const done = await confirmDanger({
    title: `Удалить пользователя ${username}?`,
    text: `Пользователь будет удалён из хаба ${hub} и больше не сможет подключаться.`,
    actionLabel: 'Удалить пользователя',
    action: () => api('DELETE', url.hubUser(hub, username)),
  });
  if (done) toast(done.message);
  return Boolean(done);
}

export function renderUser(ctx) {
  const { hub, user: username } = ctx.params;
  const hubHref = `#/hubs/${pageSeg(hub)}/users`;
  const state = h('span', {});
  const toggle = button('…', { icon: 'power', small: true, disabled: true });
  const pass = button('Сменить пароль', { icon: 'key', small: true, disabled: true });
  const remove = button('Удалить', {
    icon: 'trash',
    small: true,
    tone: 'danger-ghost',
    disabled: true,
  });
  const refresh = button('Обновить', { icon: 'refresh', small: true });
  const alert = alertBox();
  const detailsBox = h('div', {}, loading('Загрузка сведений о пользователе…'));
  const editBox = h('div', {}, loading());
  const sessionsAlert = alertBox();
  const sessionsBox = h('div', {}, loading('Загрузка сеансов…'));
  const quotaBox = h('div', {}, loading());
  const packBox = h('div', {}, loading('Загрузка настроек подключения…'));
  const historyAlert = alertBox();
  const historyBox = h('div', {}, loading('Чтение журнала безопасности…'));

  ctx.main.append(
    pageHeader(h('span', {}, 'Пользователь ', h('span', { class: 'accent' }, username)), {
      crumbs: [
        ['Виртуальные хабы', '#/hubs'],
        [`Хаб ${hub}`, `#/hubs/${pageSeg(hub)}`],
        ['Пользователи', hubHref],
      ],
      actions: [state, toggle, pass, remove],
    }),
    alert,
    card('Сведения', detailsBox, { actions: [refresh] }),
    card('Изменить данные', editBox),
    card('Сеансы пользователя', [sessionsAlert, sessionsBox]),
    card('Квота трафика', quotaBox),
    card('История подключений', [historyAlert, historyBox]),
    card('Подключение', packBox),
  );

  // What the server last said of the user; null until it has answered.
  let user = null;
  let zone = null;

  function load() {
    return ctx.load(
      alert,
      () => api('GET', url.hubUser(hub, username)),
      (answer) => {
        user = answer.user || {};
        zone = answer.server_time_zone || null;
        drawState(state, toggle, user);
        fill(detailsBox, userDetails(user, username, zone));
        fill(quotaBox, quotaPart(hub, username, user, load));
        pass.disabled = remove.disabled = false;
      },
      // A user that is gone (or unknown) offers nothing to do.
      { failed: () => (toggle.disabled = pass.disabled = remove.disabled = true) },
    );
  }
  const loadSessions = (quiet) =>
    loadUserSessions(ctx, hub, username, sessionsAlert, sessionsBox, quiet);
  const drawEdit = () =>
    drawEditForm(ctx, hub, username, editBox, user, zone, async () => {
      await load();
      await drawEdit();
    });

  toggle.addEventListener('click', async () => {
    if (user && (await switchUser(hub, username, user.enabled, toggle)))
      await Promise.all([load(), loadSessions(false)]);
  });
  pass.addEventListener('click', () => askUserPassword(hub, username));
  remove.addEventListener('click', async () => {
    if (await deleteUser(hub, username)) location.hash = hubHref;
  });
  refresh.addEventListener('click', () =>
    act(refresh, () => Promise.all([load(), loadSessions(false)])),
  );

  load().then(() => {
    if (!ctx.alive) return;
    if (user) drawEdit();
    else {
      const none = 'Сведения о пользователе не получены.';
      fill(detailsBox, h('p', { class: 'empty' }, none));
      fill(editBox, h('p', { class: 'empty' }, none));
      fill(quotaBox, h('p', { class: 'empty' }, none));
    }
  });
  loadSessions(false);
  loadUserHistory(ctx, hub, username, historyAlert, historyBox);
  renderConnectionPack(ctx, hub, username, packBox);
  ctx.every(15000, () => loadSessions(true));
}

// ---- the header ----------------------------------------------------------------

// The state badge and the switch button of the page's header, after `user`.
function drawState(state, toggle, user) {
  fill(state, userStateBadge(user));
  toggle.querySelector('.btn-label').textContent = user.enabled ? 'Отключить' : 'Включить';
  toggle.disabled = typeof user.enabled !== 'boolean';
}

// Turns the user off (after asking) when `enabled`, on otherwise, with
// progress on `toggle`. Resolves to true when the server did it.
async function switchUser(hub, username, enabled, toggle) {
  if (enabled) {
    const done = await dialog({
      title: `Отключить пользователя ${username}?`,
      content: [
        h(
          'p',
          {},
          'Пользователь не сможет подключаться, а его открытые сеансы будут разорваны. Включить его можно в любой момент.',
        ),
      ],
      actionLabel: 'Отключить',
      actionIcon: 'power',
      tone: 'danger',
      action: () => api('POST', url.hubUserDisable(hub, username)),
    });
    if (!done) return false;
    toast(done.message);
    return true;
  }
  const answer = await act(toggle, () => api('POST', url.hubUserEnable(hub, username)));
  if (!answer) return false;
  toast(answer.message);
  return true;
}

// ---- details ---------------------------------------------------------------------

function userDetails(user, username, zone) {
  const traffic = user.traffic || {};
  const out = traffic.outgoing || {};
  const inc = traffic.incoming || {};
  return detailList([
    ['Имя пользователя', h('span', { class: 'strong' }, user.username || username)],
    ['Полное имя', user.realname || '—'],
    ['Описание', user.note || '—'],
    ['Группа', user.group || 'Без группы'],
    ['Аутентификация', AUTH_TYPES[user.auth_type] || user.auth_type || '—'],
    ['Срок действия', user.expires ? expiryView(user.expires, zone) : 'Без ограничения'],
    ['Последний вход', when(user.last_login, 'Не входил')],
    ['Входов', count(user.num_logins)],
    ['Создан', when(user.created)],
    ['Изменён', when(user.updated)],
    ['Передано всего', bytes(user.transfer_bytes)],
    ['Пакетов всего', count(user.transfer_packets)],
    [
      'Отправлено (одноадресно / широковещательно)',
      [bytes(out.unicast_bytes), ' / ', bytes(out.broadcast_bytes)],
    ],
    [
      'Получено (одноадресно / широковещательно)',
      [bytes(inc.unicast_bytes), ' / ', bytes(inc.broadcast_bytes)],
    ],
  ]);
}

// ---- edit ------------------------------------------------------------------------

// The expiry with the zone of the clock it is shown on.
function expiryView(iso, zone) {
  const shown = zonedTime(iso, zone);
  return [
    h('time', { datetime: iso, title: iso }, shown.text),
    shown.label ? h('span', { class: 'muted small' }, ` (${shown.label})`) : null,
  ];
}

// The form for the user's full name, description, group and expiry, into
// `box`; `saved()` runs after the server took a change.
async function drawEditForm(ctx, hub, username, box, user, zone, saved) {
  let groups = [];
  try {
    groups = (await api('GET', url.hubGroups(hub), undefined, { quiet: true })).groups || [];
  } catch {
    // Without the list the current group stays the only choice.
  }
  if (!ctx.alive) return;
  const current = user.group || '';
  const options = [['', 'Без группы'], ...groups.map((g) => [g.name, g.name])];
  if (current && !groups.some((g) => g.name === current)) options.push([current, current]);
  const realname = field('Полное имя', { name: 'realname', value: user.realname, maxlength: 255 });
  const note = field('Описание', { name: 'note', value: user.note, maxlength: 255 });
  const group = field('Группа', { type: 'select', name: 'group', options, value: current });
  const initialExpiry = isoToLocalInput(user.expires);
  const expires = expiryField(initialExpiry, zone);
  fill(
    box,
    form({
      fields: [realname, note, group, expires],
      submitLabel: 'Сохранить',
      submitIcon: 'check',
      reset: false,
      check: (v) =>
        v.expires && !localInputToIso(v.expires) ? 'Срок действия: неверная дата.' : null,
      onSubmit: async (v) => {
        const body = { realname: v.realname, note: v.note, group: v.group };
        if (v.expires !== initialExpiry) body.expires = localInputToIso(v.expires) || '';
        const answer = await api('PUT', url.hubUser(hub, username), body);
        if (answer.warning) toast(answer.warning, 'info');
        await saved();
        return answer.message;
      },
    }),
  );
}

// The expiry in the browser's time, with a hint that names it on the server's
// clock as it is typed.
function expiryField(value, zone) {
  const hint = h('span', {});
  const expires = field('Срок действия', { type: 'datetime-local', name: 'expires', value, hint });
  const showHint = () => {
    const iso = localInputToIso(expires.input.value);
    const server = serverClock(iso, zone && zone.utc_offset);
    fill(
      hint,
      `Время вашего браузера (UTC${browserOffset()}). Пусто — без ограничения. `,
      iso && server
        ? `На часах сервера (${zoneText(zone)}) это ${server}.`
        : `Сервер хранит срок в своём поясе: ${zoneText(zone)}.`,
    );
  };
  expires.input.addEventListener('input', showHint);
  showHint();
  return expires;
}

// ---- sessions --------------------------------------------------------------------

// The hub's sessions of this user into `box`, failures into `alert`.
function loadUserSessions(ctx, hub, username, alert, box, quiet) {
  const reload = () => loadUserSessions(ctx, hub, username, alert, box, false);
  return ctx.load(
    alert,
    () => api('GET', url.hubSessionsDetail(hub), undefined, { quiet }),
    (answer) => {
      const mine = (answer.sessions || []).filter(
        (s) => (s.username || '').toLowerCase() === username.toLowerCase(),
      );
      fill(
        box,
        table({
          caption: 'Сеансы пользователя',
          empty: 'Сейчас пользователь не подключён.',
          rows: mine,
          columns: [
            {
              label: 'Сеанс',
              cell: sessionCell,
            },
            { label: 'Откуда', cell: (s) => s.source_host || '—' },
            { label: 'Передано', cls: 'num', cell: (s) => bytes(s.transfer_bytes) },
            {
              label: 'Действия',
              cls: 'actions',
              cell: (s) => sessionActions(hub, s, reload),
            },
          ],
        }),
      );
    },
    { failed: () => fill(box, noData()) },
  );
}

// ---- quota -----------------------------------------------------------------------

// What the quota card shows of `user`: the quota's state, the form that sets
// it and a note on how it is kept. `reload()` reads the user again after a
// change.
function quotaPart(hub, username, user, reload) {
  const quota = user.quota || null;
  return [
    quota
      ? quotaSummary(quota, user.enabled)
      : h('p', { class: 'muted' }, 'Квота не задана: трафик пользователя не ограничен.'),
    quotaForm(hub, username, quota, reload),
    h(
      'p',
      { class: 'hint' },
      'Панель проверяет квоты по счётчикам сервера примерно раз в минуту; на пределе пользователь отключается, а его сеансы разрываются.',
    ),
  ];
}

// The quota's use; `enabled` is the user's state on the server, which alone
// says whether an exhausted quota has cut the user off yet.
function quotaSummary(quota, enabled) {
  return h(
    'div',
    {},
    quota.exhausted
      ? h(
          'p',
          { class: 'alert alert-err' },
          enabled === true
            ? 'Квота исчерпана, но пользователь сейчас включён: панель отключит его и разорвёт его сеансы при следующей проверке.'
            : 'Квота исчерпана: пользователь отключён до начала следующего периода, сброса счётчика или увеличения лимита.',
        )
      : quota.warning
        ? h(
            'p',
            { class: 'alert alert-warn' },
            `Израсходовано больше ${quota.warn_percent} % квоты.`,
          )
        : null,
    detailList([
      ['Израсходовано', [bytes(quota.used_bytes), ' из ', bytes(quota.limit_bytes)]],
      ['Доля', percentText(quota)],
      ['Период', PERIOD_NAMES[quota.period] || quota.period],
      ['Период начат', quota.period_start || '—'],
    ]),
  );
}

// Sets the quota; with one set, also resets its counter or removes it.
function quotaForm(hub, username, quota, reload) {
  const limit = quota ? quota.limit_bytes : 1073741824;
  const unit = limit % 1073741824 === 0 ? '1073741824' : '1048576';
  const amount = field('Лимит', {
    type: 'number',
    name: 'amount',
    required: true,
    min: '0.001',
    step: 'any',
    value: String(limit / Number(unit)),
  });
  const unitField = field('Единица', {
    type: 'select',
    name: 'unit',
    options: SIZE_UNITS,
    value: unit,
    required: true,
  });
  const period = field('Период', {
    type: 'select',
    name: 'period',
    options: PERIODS,
    value: quota ? quota.period : 'month',
    required: true,
    hint: 'Суточная и месячная квоты начинаются заново с новыми сутками или месяцем по часам сервера.',
  });
  const warn = field('Предупреждать с, %', {
    type: 'number',
    name: 'warn_percent',
    required: true,
    min: '1',
    max: '100',
    step: '1',
    value: String(quota ? quota.warn_percent : 80),
  });
  return form({
    fields: [amount, unitField, period, warn],
    submitLabel: quota ? 'Сохранить квоту' : 'Задать квоту',
    submitIcon: 'check',
    reset: false,
    extra: quota ? quotaButtons(hub, username, reload) : [],
    check: (v) => {
      const total = Math.round(Number(v.amount) * Number(v.unit));
      return Number.isFinite(total) && total >= 1 ? null : 'Лимит: укажите положительное число.';
    },
    onSubmit: async (v) => {
      const answer = await api('PUT', url.hubUserQuota(hub, username), {
        limit_bytes: Math.round(Number(v.amount) * Number(v.unit)),
        period: v.period,
        warn_percent: Number(v.warn_percent),
      });
      await reload();
      return answer.message;
    },
  });
}

// "Сбросить счётчик" and "Снять квоту" of a quota that is set.
function quotaButtons(hub, username, reload) {
  const reset = button('Сбросить счётчик', { icon: 'refresh', small: true });
  const drop = button('Снять квоту', { icon: 'trash', small: true, tone: 'danger-ghost' });
  reset.addEventListener('click', () =>
    act(reset, async () => {
      const answer = await api('POST', url.hubUserQuotaReset(hub, username));
      toast(answer.message);
      await reload();
    }),
  );
  drop.addEventListener('click', async () => {
    const done = await confirmDanger({
      title: `Снять квоту пользователя ${username}?`,
      text: 'Трафик пользователя больше не будет ограничен. Если квота была исчерпана, пользователь будет включён.',
      actionLabel: 'Снять квоту',
      action: () => api('DELETE', url.hubUserQuota(hub, username)),
    });
    if (done) {
      toast(done.message);
      await reload();
    }
  });
  return [reset, drop];
}

// ---- history ---------------------------------------------------------------------

// The user's connections from the hub's security log into `box`.
function loadUserHistory(ctx, hub, username, alert, box) {
  return ctx.load(
    alert,
    () => api('GET', url.userConnections(hub, username)),
    (answer) =>
      fill(
        box,
        syslogNote(answer.syslog),
        connectionTable(answer.connections || [], { withUser: false }),
      ),
    { failed: () => fill(box, noData()) },
  );
}
