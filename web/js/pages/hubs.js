// Virtual hubs: the list with status and counters, creation, switching on
// and off, the hub password and deletion.

import { api, pageSeg } from '../api.js';
import * as url from '../endpoints.js';
import { h, fill } from '../dom.js';
import {
  alertBox,
  badge,
  busy,
  button,
  card,
  confirmDanger,
  dialog,
  field,
  form,
  loading,
  noData,
  pageHeader,
  refreshButton,
  showError,
  table,
  toast,
} from '../ui.js';

export function hubOnline(hub) {
  return String(hub.status || '').toLowerCase() === 'online';
}

export function hubBadge(hub) {
  if (hubOnline(hub)) return badge('Включён', 'ok', hub.status);
  if (String(hub.status || '').toLowerCase() === 'offline')
    return badge('Выключен', 'off', hub.status);
  return badge(hub.status || '—', 'warn');
}

// Asks for a new hub password and sets it.
export function askHubPassword(name) {
  const password = field('Новый пароль хаба', {
    type: 'password',
    name: 'password',
    required: true,
    autocomplete: 'new-password',
  });
  return dialog({
    title: `Пароль хаба ${name}`,
    content: [
      h(
        'p',
        { class: 'muted' },
        'Пароль хаба нужен для управления только этим хабом. Пароль администратора сервера не меняется.',
      ),
    ],
    fields: [password],
    actionLabel: 'Сохранить пароль',
    actionIcon: 'key',
    action: async (v) => {
      const answer = await api('PUT', url.hubPassword(name), { password: v.password });
      toast(answer.message);
      if (answer.warning) toast(answer.warning, 'info');
      return answer;
    },
  });
}

// Switches the hub on (`on` true) or off; gives the server's answer, or null
// after a failure shown as a notice.
export async function switchHub(name, on) {
  try {
    const answer = await api('POST', on ? url.hubOnline(name) : url.hubOffline(name));
    toast(answer.message);
    return answer;
  } catch (error) {
    showError(error);
    return null;
  }
}

// Asks before deleting the hub and deletes it from the dialog; gives the
// server's answer, already shown, or null when cancelled.
export async function deleteHub(name) {
  const done = await confirmDanger({
    title: `Удалить хаб ${name}?`,
    text: 'Хаб будет удалён вместе со всеми его пользователями, каскадными соединениями и настройками. Активные сеансы хаба прервутся. Это действие нельзя отменить.',
    actionLabel: 'Удалить хаб',
    action: () => api('DELETE', url.hub(name)),
  });
  if (done) toast(done.message);
  return done;
}

export function renderHubs(ctx) {
  const listBox = h('div', {}, loading('Загрузка списка хабов…'));
  const listAlert = alertBox();
  const refresh = refreshButton(() => load());

  ctx.main.append(
    pageHeader('Виртуальные хабы', {
      subtitle:
        'Каждый хаб — отдельный виртуальный коммутатор со своими пользователями, сеансами и каскадами.',
    }),
    card('Хабы сервера', [listAlert, listBox], { actions: [refresh] }),
    card('Новый хаб', newHubForm(load)),
  );

  function load() {
    return ctx.load(
      listAlert,
      () => api('GET', url.hubs()),
      (answer) => fill(listBox, hubsTable(answer.hubs || [], load)),
      { failed: () => fill(listBox, noData()) },
    );
  }

  load();
}

// `reload()` reads the list again after a hub was created.
function newHubForm(reload) {
  const name = field('Имя хаба', {
    name: 'name',
    required: true,
    autocomplete: 'off',
    spellcheck: 'false',
    hint: 'Латинские буквы, цифры, дефис; без пробелов.',
  });
  const password = field('Пароль хаба', {
    type: 'password',
    name: 'password',
    autocomplete: 'new-password',
  });
  return form({
    fields: [name, password],
    submitLabel: 'Создать хаб',
    submitIcon: 'plus',
    onSubmit: async (v) => {
      const body = { name: v.name.trim() };
      if (v.password) body.password = v.password;
      const answer = await api('POST', url.hubs(), body);
      if (answer.warning) toast(answer.warning, 'info');
      await reload();
      return answer.message;
    },
  });
}

function hubsTable(hubs, reload) {
  return table({
    caption: 'Список виртуальных хабов',
    empty: 'На сервере пока нет виртуальных хабов. Создайте первый хаб формой ниже.',
    rows: hubs,
    columns: [
      {
        label: 'Хаб',
        // A long name wraps; the full name stays in the tooltip.
        cell: (hub) =>
          h(
            'a',
            { href: `#/hubs/${pageSeg(hub.name)}`, class: 'strong wrap', title: hub.name },
            hub.name,
          ),
      },
      { label: 'Состояние', cell: hubBadge },
      { label: 'Пользователи', cls: 'num', cell: (hub) => String(hub.users ?? 0) },
      { label: 'Сеансы', cls: 'num', cell: (hub) => String(hub.sessions ?? 0) },
      { label: 'Действия', cls: 'actions', cell: (hub) => hubActions(hub, reload) },
    ],
  });
}

function hubActions(hub, reload) {
  const online = hubOnline(hub);
  const toggle = button(online ? 'Выключить' : 'Включить', {
    icon: 'power',
    small: true,
    'aria-label': `${online ? 'Выключить' : 'Включить'} хаб ${hub.name}`,
  });
  const pass = button('Пароль', {
    icon: 'key',
    small: true,
    'aria-label': `Задать пароль хаба ${hub.name}`,
  });
  const remove = button('Удалить', {
    icon: 'trash',
    small: true,
    tone: 'danger-ghost',
    'aria-label': `Удалить хаб ${hub.name}`,
  });
  const all = [toggle, pass, remove];
  toggle.addEventListener('click', () =>
    busy(
      toggle,
      async () => {
        if (await switchHub(hub.name, !online)) await reload();
      },
      all.filter((b) => b !== toggle),
    ),
  );
  pass.addEventListener('click', () => askHubPassword(hub.name));
  remove.addEventListener('click', async () => {
    if (await deleteHub(hub.name)) await reload();
  });
  return h(
    'div',
    { class: 'row-actions' },
    h(
      'a',
      {
        class: 'btn btn-secondary btn-sm',
        href: `#/hubs/${pageSeg(hub.name)}`,
        'aria-label': `Открыть хаб ${hub.name}`,
      },
      h('span', { class: 'btn-label' }, 'Открыть'),
    ),
    all,
  );
}
