// One virtual hub: its users, its VPN sessions and its cascade connections,
// one tab each.

import { api, pageSeg } from '../api.js';
import * as url from '../endpoints.js';
import { h, fill, icon } from '../dom.js';
import {
  alertBox,
  busy,
  button,
  card,
  field,
  form,
  loading,
  noData,
  pageHeader,
  refreshButton,
  shortLinkName,
  table,
  timeNow,
  toast,
} from '../ui.js';
import { term } from '../terms.js';
import { askHubPassword, deleteHub, hubBadge, hubOnline, switchHub } from './hubs.js';
import { renderCascadeTab } from './cascades.js';
import { renderHubHistory } from './logs.js';
import { renderGroups } from './groups.js';
import { renderHubSettings } from './hub-settings.js';
import { renderSecureNat } from './securenat.js';
import { bytes, localInputToIso, sessionActions, sessionCell } from './people.js';
import { askUserPassword, deleteUser, quotaCell, userStateBadge } from './user.js';

// [key, label, short label for phones, icon]
const TABS = [
  ['users', 'Пользователи', 'Пользователи', 'users'],
  ['sessions', 'VPN-сеансы', 'Сеансы', 'session'],
  ['cascades', 'Каскадные соединения', 'Каскады', 'link'],
  ['history', 'История подключений', 'История', 'refresh'],
  ['groups', 'Группы', 'Группы', 'users'],
  ['settings', 'Настройки и трафик', 'Настройки', 'server'],
  ['securenat', 'SecureNAT', 'SecureNAT', 'socket'],
];

export function renderHub(ctx, tab) {
  const { hub } = ctx.params;
  const base = `#/hubs/${pageSeg(hub)}`;
  const state = h('span', { class: 'hub-state' });
  const toggle = button('…', { icon: 'power', small: true, disabled: true });
  const pass = button('Пароль хаба', {
    icon: 'key',
    small: true,
    onclick: () => askHubPassword(hub),
  });
  const remove = button('Удалить хаб', { icon: 'trash', small: true, tone: 'danger-ghost' });
  let online = null;

  const header = pageHeader(h('span', {}, 'Хаб ', h('span', { class: 'accent' }, hub)), {
    crumbs: [['Виртуальные хабы', '#/hubs']],
    actions: [state, toggle, pass, remove],
  });
  const tabs = h(
    'nav',
    { class: 'tabs', 'aria-label': 'Разделы хаба' },
    TABS.map(([key, label, short, iconName]) =>
      h(
        'a',
        {
          href: `${base}/${key}`,
          class: 'tab',
          'aria-current': key === tab ? 'page' : null,
          'aria-label': shortLinkName(label, short),
        },
        icon(iconName),
        h('span', { class: 'nav-full' }, label),
        h('span', { class: 'nav-short', 'aria-hidden': 'true' }, short),
      ),
    ),
  );
  const panel = h('div', { class: 'tab-panel' });
  ctx.main.append(header, tabs, panel);

  // The hub's own state, from the list of hubs; a failure goes to a notice.
  function loadState() {
    return ctx.load(
      null,
      () => api('GET', url.hubs(), undefined, { quiet: true }),
      (answer) => {
        const found = (answer.hubs || []).find((x) => x.name === hub);
        fill(
          state,
          found ? hubBadge(found) : h('span', { class: 'badge badge-warn' }, 'Хаб не найден'),
        );
        online = found ? hubOnline(found) : null;
        toggle.querySelector('.btn-label').textContent = online ? 'Выключить' : 'Включить';
        toggle.disabled = online === null;
      },
    );
  }
  toggle.addEventListener('click', () =>
    busy(toggle, async () => {
      if (await switchHub(hub, !online)) await loadState();
    }),
  );
  remove.addEventListener('click', async () => {
    if (await deleteHub(hub)) location.hash = '#/hubs';
  });
  loadState();

  if (tab === 'users') renderUsers(ctx, hub, panel);
  else if (tab === 'sessions') renderSessions(ctx, hub, panel);
  else if (tab === 'history') renderHubHistory(ctx, hub, panel);
  else if (tab === 'groups') renderGroups(ctx, hub, panel);
  else if (tab === 'settings') renderHubSettings(ctx, hub, panel);
  else if (tab === 'securenat') renderSecureNat(ctx, hub, panel);
  else renderCascadeTab(ctx, hub, panel);
}

function renderUsers(ctx, hub, panel) {
  const listBox = h('div', {}, loading('Загрузка пользователей…'));
  const listAlert = alertBox();
  const refresh = refreshButton(() => load());
  const createCard = card('Новый пользователь', newUserForm(hub, load));
  panel.append(card('Пользователи хаба', [listAlert, listBox], { actions: [refresh] }), createCard);

  function load() {
    return ctx.load(
      listAlert,
      () => api('GET', url.hubUserStates(hub)),
      (answer) => fill(listBox, usersTable(hub, answer.users || [], load)),
      {
        // A hub that does not exist has no users to list and none to add.
        failed: (error) => {
          fill(listBox, noData());
          createCard.hidden = error.status === 404;
        },
      },
    );
  }

  load();
}

// The form that creates a user, its group chosen from the hub's groups;
// `reload()` reads the list again after a creation.
function newUserForm(hub, reload) {
  const username = field('Имя пользователя', {
    name: 'username',
    required: true,
    autocomplete: 'off',
    spellcheck: 'false',
    hint: 'Без пробелов.',
  });
  const password = field('Пароль', {
    type: 'password',
    name: 'password',
    required: true,
    autocomplete: 'new-password',
  });
  const realname = field('Полное имя', { name: 'realname', maxlength: 255 });
  const note = field('Описание', { name: 'note', maxlength: 255 });
  const group = field('Группа', {
    type: 'select',
    name: 'group',
    options: [['', 'Без группы']],
  });
  const expires = field('Срок действия', {
    type: 'datetime-local',
    name: 'expires',
    hint: 'Время вашего браузера; пусто — без ограничения. Сервер пересчитает его в свой часовой пояс.',
  });
  const createForm = form({
    fields: [username, password, realname, note, group, expires],
    submitLabel: 'Создать пользователя',
    submitIcon: 'plus',
    check: (v) =>
      v.expires && !localInputToIso(v.expires) ? 'Срок действия: неверная дата.' : null,
    onSubmit: async (v) => {
      const body = { username: v.username.trim(), password: v.password };
      if (v.realname) body.realname = v.realname;
      if (v.note) body.note = v.note;
      if (v.group) body.group = v.group;
      if (v.expires) body.expires = localInputToIso(v.expires);
      const answer = await api('POST', url.hubUsers(hub), body);
      if (answer.warning) toast(answer.warning, 'info');
      await reload();
      return answer.message;
    },
  });
  api('GET', url.hubGroups(hub), undefined, { quiet: true }).then(
    (answer) => {
      for (const g of answer.groups || [])
        group.input.append(h('option', { value: g.name }, g.name));
    },
    () => {},
  );
  return createForm;
}

function usersTable(hub, users, reload) {
  return table({
    caption: 'Пользователи хаба',
    empty: 'В хабе нет пользователей.',
    rows: users,
    columns: [
      {
        label: 'Пользователь',
        cell: (u) =>
          h(
            'a',
            { class: 'strong wrap', href: `#/hubs/${pageSeg(hub)}/users/${pageSeg(u.username)}` },
            u.username,
          ),
      },
      { label: 'Полное имя', cell: (u) => u.realname || '—' },
      { label: 'Состояние', cell: (u) => userStateBadge(u) },
      { label: 'Квота', cell: (u) => quotaCell(u.quota) },
      { label: 'Входов', cls: 'num', cell: (u) => u.num_logins ?? '—' },
      { label: 'Действия', cls: 'actions', cell: (u) => userActions(hub, u, reload) },
    ],
  });
}

function userActions(hub, user, reload) {
  const pass = button('Сменить пароль', {
    icon: 'key',
    small: true,
    'aria-label': `Сменить пароль пользователя ${user.username}`,
  });
  const remove = button('Удалить', {
    icon: 'trash',
    small: true,
    tone: 'danger-ghost',
    'aria-label': `Удалить пользователя ${user.username}`,
  });
  pass.addEventListener('click', () => askUserPassword(hub, user.username));
  remove.addEventListener('click', async () => {
    if (await deleteUser(hub, user.username)) await reload();
  });
  return h('div', { class: 'row-actions' }, pass, remove);
}

function renderSessions(ctx, hub, panel) {
  const listBox = h('div', {}, loading('Загрузка сеансов…'));
  const listAlert = alertBox();
  const count = h('span', { class: 'count-pill', 'aria-live': 'polite' });
  const stamp = h('span', { class: 'muted small' });
  const refresh = refreshButton(() => load(false));
  panel.append(
    card(
      [h('span', {}, 'VPN-сеансы '), count],
      [
        h('p', { class: 'muted small' }, 'Список обновляется каждые 10 секунд. ', stamp),
        listAlert,
        listBox,
      ],
      { actions: [refresh] },
    ),
  );

  function load(quiet) {
    return ctx.load(
      listAlert,
      () => api('GET', url.hubSessionsDetail(hub), undefined, { quiet }),
      (answer) => {
        const sessions = answer.sessions || [];
        count.textContent = String(answer.total_count ?? sessions.length);
        count.setAttribute('aria-label', `Всего сеансов: ${count.textContent}`);
        stamp.textContent = `Обновлено в ${timeNow()}.`;
        fill(
          listBox,
          table({
            caption: 'VPN-сеансы хаба',
            empty: 'Сейчас к хабу никто не подключён.',
            rows: sessions,
            columns: [
              {
                label: 'Сеанс',
                cell: sessionCell,
              },
              { label: 'Пользователь', cell: (s) => (s.username ? term(s.username) : '—') },
              { label: 'Откуда', cell: (s) => (s.source_host ? term(s.source_host) : '—') },
              { label: 'Расположение', cell: (s) => (s.location ? term(s.location) : '—') },
              { label: 'Передано', cls: 'num', cell: (s) => bytes(s.transfer_bytes) },
              {
                label: 'Действия',
                cls: 'actions',
                cell: (s) => sessionActions(hub, s, () => load(false)),
              },
            ],
          }),
        );
      },
      {
        failed: () => {
          count.textContent = '—';
          count.setAttribute('aria-label', 'Число сеансов неизвестно');
          fill(listBox, noData());
        },
      },
    );
  }

  load(false);
  ctx.every(10000, () => load(true));
}
