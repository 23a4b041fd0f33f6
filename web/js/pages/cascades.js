// Cascade connections of one hub, a tab of the hub's page: the list with the
// status the server classified, creation, editing, start, stop and deletion.

import { api, pageSeg } from '../api.js';
import * as url from '../endpoints.js';
import { h, fill } from '../dom.js';
import {
  alertBox,
  busy,
  button,
  card,
  form,
  loading,
  noData,
  refreshButton,
  table,
  timeNow,
  toast,
} from '../ui.js';
import {
  bodyOf,
  cascadeBadge,
  connectionFields,
  deleteConnection,
  editConnection,
  switchConnection,
} from './cascade-actions.js';

export function renderCascadeTab(ctx, hub, panel) {
  const listBox = h('div', {}, loading('Загрузка каскадных соединений…'));
  const listAlert = alertBox();
  const stamp = h('span', { class: 'muted small' });
  const refresh = refreshButton(() => load(false));
  let watchUntil = 0; // refresh faster for a while after a start
  const watch = () => {
    watchUntil = Date.now() + 30000;
  };

  panel.append(
    card(
      'Каскадные соединения',
      [
        h('p', { class: 'muted small' }, 'Состояние обновляется автоматически. ', stamp),
        listAlert,
        listBox,
      ],
      {
        actions: [refresh],
      },
    ),
    createCard(hub, () => load(false)),
  );

  function load(quiet) {
    return ctx.load(
      listAlert,
      () => api('GET', url.hubCascades(hub), undefined, { quiet }),
      (answer) => {
        stamp.textContent = `Обновлено в ${timeNow()}.`;
        drawList(listBox, hub, answer.connections || [], load, watch);
      },
      { failed: () => fill(listBox, noData()) },
    );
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

// `reload()` reads the list again after a connection was created.
function createCard(hub, reload) {
  return card('Новое каскадное соединение', [
    h(
      'p',
      { class: 'muted' },
      `Хаб ${hub} подключится к виртуальному хабу другого VPN-сервера и войдёт там под указанным пользователем.`,
    ),
    form({
      fields: connectionFields({}, { withName: true }),
      submitLabel: 'Создать соединение',
      submitIcon: 'plus',
      onSubmit: async (v) => {
        const answer = await api('POST', url.cascades(), bodyOf(v, hub, v.name.trim()));
        await reload();
        return answer.message;
      },
    }),
  ]);
}

// The table of `connections` into `box`, the focus kept on the control that
// had it. `reload(quiet)` reads the list again, `watch()` asks for faster
// refreshes while a started connection comes up.
function drawList(box, hub, connections, reload, watch) {
  const focusKey =
    document.activeElement && document.activeElement.dataset
      ? document.activeElement.dataset.focusKey
      : null;
  fill(
    box,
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
              {
                href: `#/hubs/${pageSeg(hub)}/cascades/${pageSeg(c.name)}`,
                class: 'strong wrap',
                title: c.name,
                dataset: { focusKey: `open:${c.name}` },
              },
              c.name,
            ),
        },
        { label: 'Состояние', cell: cascadeBadge },
        { label: 'Назначение', cell: destination },
        { label: 'Пользователь', cell: (c) => c.username || '—' },
        { label: 'Действия', cls: 'actions', cell: (c) => actions(hub, c, reload, watch) },
      ],
    }),
  );
  if (focusKey) {
    const again = [...box.querySelectorAll('[data-focus-key]')].find(
      (el) => el.dataset.focusKey === focusKey,
    );
    if (again) again.focus();
  }
}

function destination(conn) {
  const host = conn.destination_host || conn.destination_server;
  return h(
    'div',
    { class: 'stacked' },
    h('span', { class: 'mono' }, host || '—'),
    conn.destination_hub
      ? h('span', { class: 'muted small' }, `хаб ${conn.destination_hub}`)
      : null,
  );
}

// Start for a stopped connection, stop for a running one, both when the
// server reports an error (it may be retrying).
function actions(hub, conn, reload, watch) {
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
          watch();
          await reload(true);
        }
      },
      others(start),
    ),
  );
  stop.addEventListener('click', () =>
    busy(
      stop,
      async () => {
        if (await switchConnection(hub, conn.name, false)) await reload(true);
      },
      others(stop),
    ),
  );
  edit.addEventListener('click', async () => {
    if (await editConnection(hub, conn.name, conn, edit)) await reload(false);
  });
  remove.addEventListener('click', async () => {
    const done = await deleteConnection(hub, conn.name);
    if (done) {
      toast(done.message);
      await reload(false);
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
