// Cascade connections of one hub: the list with the status the server
// classified, creation, editing, start, stop, deletion, and a page with every
// setting of one connection.

import { api, seg } from '../api.js';
import { h, fill } from '../dom.js';
import {
  alertBox,
  button,
  busy,
  card,
  colorBadge,
  confirmDanger,
  dialog,
  field,
  form,
  loading,
  pageHeader,
  showError,
  table,
  toast,
  timeNow,
} from '../ui.js';

// Names the tool prints in a connection's settings, in the administrator's
// language; the printed name stays visible beside it.
const SETTING_LABELS = {
  'VPN Connection Setting Name': 'Имя соединения',
  'Destination VPN Server Host Name': 'Сервер назначения',
  'Destination VPN Server Port Number': 'Порт сервера назначения',
  'Destination VPN Server Virtual Hub Name': 'Хаб назначения',
  'Proxy Server Type': 'Тип прокси-сервера',
  'Proxy Server Host Name': 'Прокси-сервер',
  'Proxy Server Port Number': 'Порт прокси-сервера',
  'Proxy Server User Name': 'Пользователь прокси-сервера',
  'Verify Server Certificate': 'Проверка сертификата сервера',
  'Device Name Used for Connection': 'Устройство соединения',
  'Authentication Type': 'Тип аутентификации',
  'User Name': 'Пользователь',
  'Number of TCP Connections to Use in VPN Communication': 'Число TCP-соединений',
  'Interval between Establishing Each TCP Connection': 'Интервал между TCP-соединениями, с',
  'Connection Life of Each TCP Connection': 'Время жизни TCP-соединения',
  'Use Half Duplex Mode': 'Полудуплексный режим',
  'Encryption by SSL': 'Шифрование SSL',
  'Data Compression': 'Сжатие данных',
  'Connect by Bridge / Router Mode': 'Режим моста или маршрутизатора',
  'Connect by Monitoring Mode': 'Режим мониторинга',
  'No Adjustment for Routing Table': 'Не изменять таблицу маршрутов',
  'Do not Use QoS Control Function': 'Не использовать QoS',
};

// Switch values as the tool prints them.
const SETTING_VALUES = { Enable: 'Включено', Disable: 'Отключено', Infinite: 'Без ограничения' };

// The key that opens the security policy table in a connection's settings;
// the tool's own heading key is left out of the view.
const POLICY_KEY = 'Policy name';
const HEADING_KEY = 'Item';

const connPath = (hub, name) => `/api/softether/cascade/${seg(hub)}/${seg(name)}`;

export function cascadeBadge(conn) {
  if (!conn.status_text) return colorBadge('Неизвестно', '#6b7280');
  return colorBadge(conn.status_text, conn.status_color, conn.raw_status);
}

// Fields shared by creation and editing; `values` prefills them.
function connectionFields(values = {}, { withName }) {
  const fields = [];
  if (withName) {
    fields.push(field('Имя соединения', { name: 'name', required: true, autocomplete: 'off', spellcheck: 'false', hint: 'Без пробелов.' }));
  }
  fields.push(
    field('Сервер назначения', {
      name: 'host',
      required: true,
      value: values.host,
      autocomplete: 'off',
      spellcheck: 'false',
      placeholder: 'vpn.example.org или 203.0.113.5',
    }),
    field('Порт', { name: 'port', type: 'number', required: true, min: 1, max: 65535, value: values.port ?? 443, inputmode: 'numeric' }),
    field('Хаб назначения', {
      name: 'destination_hub',
      required: true,
      value: values.destination_hub,
      autocomplete: 'off',
      spellcheck: 'false',
    }),
    field('Пользователь на сервере назначения', {
      name: 'username',
      required: true,
      value: values.username,
      autocomplete: 'off',
      spellcheck: 'false',
    }),
    field('Пароль на сервере назначения', {
      name: 'password',
      type: 'password',
      required: true,
      autocomplete: 'new-password',
      hint: withName ? null : 'Введите пароль заново: сервер не сообщает сохранённый пароль.',
    }),
  );
  return fields;
}

function bodyOf(v, hub, name) {
  return {
    name,
    host: v.host.trim(),
    port: Number(v.port),
    username: v.username.trim(),
    password: v.password,
    hub,
    destination_hub: v.destination_hub.trim(),
  };
}

// Opens the editor for one connection, prefilled from its settings, which
// are read with progress on `opener`. Resolves to the server's answer, or
// null when cancelled.
export async function editConnection(hub, name, known, opener) {
  if (opener.classList.contains('is-busy')) return null;
  let values = {
    host: known.destination_host || known.destination_server,
    destination_hub: known.destination_hub,
    username: known.username,
  };
  try {
    const answer = await busy(opener, () => api('GET', connPath(hub, name)));
    const d = answer.details || {};
    values = {
      host: d['Destination VPN Server Host Name'] ?? values.host,
      port: d['Destination VPN Server Port Number'] ?? values.port,
      destination_hub: d['Destination VPN Server Virtual Hub Name'] ?? values.destination_hub,
      username: d['User Name'] ?? values.username,
    };
  } catch (error) {
    if (error.handled) return null;
  }
  return dialog({
    title: `Изменить соединение ${name}`,
    fields: connectionFields(values, { withName: false }),
    actionLabel: 'Сохранить',
    actionIcon: 'check',
    action: async (v) => {
      const answer = await api('PUT', connPath(hub, name), bodyOf(v, hub, name));
      toast(answer.message);
      return answer;
    },
  });
}

export function deleteConnection(hub, name) {
  return confirmDanger({
    title: `Удалить соединение ${name}?`,
    text: `Каскадное соединение будет удалено из хаба ${hub}; если оно подключено, связь прервётся.`,
    actionLabel: 'Удалить соединение',
    action: () => api('DELETE', connPath(hub, name)),
  });
}

// Start or stop; gives the server's answer, or null after a failure shown.
async function switchConnection(hub, name, on) {
  try {
    const answer = await api('POST', `${connPath(hub, name)}/${on ? 'start' : 'stop'}`);
    toast(answer.message);
    return answer;
  } catch (error) {
    showError(error);
    return null;
  }
}

export function renderCascadeTab(ctx, hub, panel) {
  const listBox = h('div', {}, loading('Загрузка каскадных соединений…'));
  const listAlert = alertBox();
  const stamp = h('span', { class: 'muted small' });
  const refresh = button('Обновить', { icon: 'refresh', small: true, onclick: () => busy(refresh, () => load(false)) });
  let watchUntil = 0; // refresh faster for a while after a start

  const createForm = form({
    fields: connectionFields({}, { withName: true }),
    submitLabel: 'Создать соединение',
    submitIcon: 'plus',
    onSubmit: async (v) => {
      const answer = await api('POST', '/api/softether/cascade', bodyOf(v, hub, v.name.trim()));
      await load(false);
      return answer.message;
    },
  });
  const createCard = card('Новое каскадное соединение', [
    h('p', { class: 'muted' }, `Хаб ${hub} подключится к виртуальному хабу другого VPN-сервера и войдёт там под указанным пользователем.`),
    createForm,
  ]);
  panel.append(
    card('Каскадные соединения', [h('p', { class: 'muted small' }, 'Состояние обновляется автоматически. ', stamp), listAlert, listBox], {
      actions: [refresh],
    }),
    createCard,
  );

  async function load(quiet) {
    try {
      const answer = await api('GET', `/api/softether/cascade/${seg(hub)}`, undefined, { quiet });
      if (!ctx.alive) return;
      listAlert.hide();
      stamp.textContent = `Обновлено в ${timeNow()}.`;
      draw(answer.connections || []);
    } catch (error) {
      if (ctx.alive) showError(error, listAlert);
    }
  }

  function draw(connections) {
    const focusKey = document.activeElement && document.activeElement.dataset ? document.activeElement.dataset.focusKey : null;
    fill(
      listBox,
      table({
        caption: 'Каскадные соединения хаба',
        empty: 'У хаба нет каскадных соединений.',
        rows: connections,
        columns: [
          {
            label: 'Соединение',
            cell: (c) =>
              h(
                'a',
                { href: `#/hubs/${seg(hub)}/cascades/${seg(c.name)}`, class: 'strong', dataset: { focusKey: `open:${c.name}` } },
                c.name,
              ),
          },
          { label: 'Состояние', cell: cascadeBadge },
          { label: 'Назначение', cell: destination },
          { label: 'Пользователь', cell: (c) => c.username || '—' },
          { label: 'Действия', cls: 'actions', cell: (c) => actions(c) },
        ],
      }),
    );
    if (focusKey) {
      const again = [...listBox.querySelectorAll('[data-focus-key]')].find((el) => el.dataset.focusKey === focusKey);
      if (again) again.focus();
    }
  }

  function destination(conn) {
    const host = conn.destination_host || conn.destination_server;
    return h(
      'div',
      { class: 'stacked' },
      h('span', { class: 'mono' }, host || '—'),
      conn.destination_hub ? h('span', { class: 'muted small' }, `хаб ${conn.destination_hub}`) : null,
    );
  }

  // Start for a stopped connection, stop for a running one, both when the
  // server reports an error (it may be retrying).
  function actions(conn) {
    const label = (verb) => `${verb} соединение ${conn.name}`;
    const start = button('Запустить', {
      icon: 'play',
      small: true,
      'aria-label': label('Запустить'),
      dataset: { focusKey: `start:${conn.name}` },
    });
    const stop = button('Остановить', {
      icon: 'stop',
      small: true,
      'aria-label': label('Остановить'),
      dataset: { focusKey: `stop:${conn.name}` },
    });
    const edit = button('Изменить', {
      icon: 'edit',
      small: true,
      iconic: true,
      'aria-label': label('Изменить'),
      dataset: { focusKey: `edit:${conn.name}` },
    });
    const remove = button('Удалить', {
      icon: 'trash',
      small: true,
      iconic: true,
      tone: 'danger-ghost',
      'aria-label': label('Удалить'),
      dataset: { focusKey: `del:${conn.name}` },
    });
    const all = [start, stop, edit, remove];
    const others = (b) => all.filter((x) => x !== b);
    start.addEventListener('click', () =>
      busy(
        start,
        async () => {
          if (await switchConnection(hub, conn.name, true)) {
            watchUntil = Date.now() + 30000;
            await load(true);
          }
        },
        others(start),
      ),
    );
    stop.addEventListener('click', () =>
      busy(
        stop,
        async () => {
          if (await switchConnection(hub, conn.name, false)) await load(true);
        },
        others(stop),
      ),
    );
    edit.addEventListener('click', async () => {
      if (await editConnection(hub, conn.name, conn, edit)) await load(false);
    });
    remove.addEventListener('click', async () => {
      const done = await deleteConnection(hub, conn.name);
      if (done) {
        toast(done.message);
        await load(false);
      }
    });
    const shownNow = [
      conn.status !== 'online' && conn.status !== 'connecting' ? start : null,
      conn.status !== 'offline' ? stop : null,
      edit,
      remove,
    ];
    return h('div', { class: 'row-actions' }, shownNow);
  }

  load(false);
  // Every 10 s, and every 2 s for half a minute after a start, so that the
  // administrator sees the connection come up.
  let last = Date.now();
  ctx.every(2000, async () => {
    const due = Date.now() < watchUntil ? 2000 : 10000;
    if (Date.now() - last < due - 100) return;
    last = Date.now();
    await load(true);
  });
}

export function renderCascade(ctx) {
  const { hub, conn } = ctx.params;
  const hubHref = `#/hubs/${seg(hub)}/cascades`;
  const state = h('span', {});
  const start = button('Запустить', { icon: 'play', small: true });
  const stop = button('Остановить', { icon: 'stop', small: true });
  const edit = button('Изменить', { icon: 'edit', small: true });
  const remove = button('Удалить', { icon: 'trash', small: true, tone: 'danger-ghost' });
  const refresh = button('Обновить', { icon: 'refresh', small: true });
  const alert = alertBox();
  const body = h('div', {}, loading('Загрузка настроек соединения…'));
  ctx.main.append(
    pageHeader(h('span', {}, 'Соединение ', h('span', { class: 'accent' }, conn)), {
      crumbs: [
        ['Виртуальные хабы', '#/hubs'],
        [`Хаб ${hub}`, `#/hubs/${seg(hub)}`],
        ['Каскадные соединения', hubHref],
      ],
      actions: [state, start, stop, edit, remove],
    }),
    alert,
    card('Настройки соединения', body, { actions: [refresh] }),
  );
  let entry = {};

  async function loadState(quiet = true) {
    try {
      const answer = await api('GET', `/api/softether/cascade/${seg(hub)}`, undefined, { quiet });
      if (!ctx.alive) return;
      entry = (answer.connections || []).find((c) => c.name === conn) || {};
      fill(state, entry.name ? cascadeBadge(entry) : h('span', { class: 'badge badge-warn' }, 'Нет в списке'));
      start.hidden = entry.status === 'online' || entry.status === 'connecting';
      stop.hidden = entry.status === 'offline';
    } catch (error) {
      if (ctx.alive) showError(error, alert);
    }
  }

  async function loadDetails() {
    try {
      const answer = await api('GET', connPath(hub, conn));
      if (!ctx.alive) return;
      drawDetails(answer.details || {});
    } catch (error) {
      if (ctx.alive) showError(error, alert);
    }
  }

  function drawDetails(details) {
    const entries = Object.entries(details).filter(([key]) => key !== HEADING_KEY);
    const cut = entries.findIndex(([key]) => key === POLICY_KEY);
    const main = cut < 0 ? entries : entries.slice(0, cut);
    const policy = cut < 0 ? [] : entries.slice(cut + 1);
    if (!entries.length) {
      fill(body, h('p', { class: 'empty' }, 'Сервер не сообщил настроек этого соединения. Возможно, оно удалено.'));
      return;
    }
    fill(
      body,
      h(
        'dl',
        { class: 'details' },
        main.map(([key, value]) =>
          h(
            'div',
            { class: 'detail-row' },
            h('dt', {}, SETTING_LABELS[key] || key, SETTING_LABELS[key] ? h('span', { class: 'detail-key' }, key) : null),
            h('dd', { title: SETTING_VALUES[value] ? value : null }, SETTING_VALUES[value] || value),
          ),
        ),
      ),
      policy.length
        ? h(
            'details',
            { class: 'policy' },
            h('summary', {}, `Политика безопасности сеанса (${policy.length})`),
            h(
              'dl',
              { class: 'details' },
              policy.map(([key, value]) => h('div', { class: 'detail-row' }, h('dt', { class: 'mono' }, key), h('dd', {}, value))),
            ),
          )
        : null,
    );
  }

  start.addEventListener('click', () =>
    busy(start, async () => {
      if (await switchConnection(hub, conn, true)) {
        for (let i = 0; i < 10 && ctx.alive; i++) {
          await loadState();
          if (entry.status === 'online') break;
          await new Promise((r) => setTimeout(r, 2000));
        }
      }
    }, [stop]),
  );
  stop.addEventListener('click', () =>
    busy(stop, async () => {
      if (await switchConnection(hub, conn, false)) await loadState();
    }, [start]),
  );
  edit.addEventListener('click', async () => {
    if (await editConnection(hub, conn, entry, edit)) await Promise.all([loadDetails(), loadState()]);
  });
  remove.addEventListener('click', async () => {
    const done = await deleteConnection(hub, conn);
    if (done) {
      toast(done.message);
      location.hash = hubHref;
    }
  });
  refresh.addEventListener('click', () => busy(refresh, () => Promise.all([loadDetails(), loadState(false)])));
  loadState();
  loadDetails();
  ctx.every(10000, () => loadState());
}
