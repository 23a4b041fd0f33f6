// One cascade connection of a hub: its state, every setting the server
// reports, and start, stop, editing and deletion.

import { api, pageSeg } from '../api.js';
import * as url from '../endpoints.js';
import { h, fill } from '../dom.js';
import { alertBox, button, busy, card, loading, noData, pageHeader, toast } from '../ui.js';
import { term } from '../terms.js';
import {
  cascadeBadge,
  deleteConnection,
  editConnection,
  switchConnection,
} from './cascade-actions.js';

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

// The rows of the live status of a connection that is online.
const LIVE_LABELS = {
  'VPN Connection Setting Name': 'Имя соединения',
  'Session Status': 'Состояние сеанса',
  'Server Name': 'Сервер',
  'Port Number': 'Порт',
  'Connection Started at': 'Подключение начато',
  'First Session has been Established since': 'Первый сеанс установлен',
  'Current Session has been Established since': 'Подключено с',
  'Number of Established Sessions': 'Число установленных сеансов',
  'Physical Underlying Protocol': 'Протокол',
  Encryption: 'Шифрование',
  'Use of Compression': 'Сжатие',
  'Outgoing Data Size': 'Отправлено',
  'Incoming Data Size': 'Получено',
};

// The tool's own heading key is left out of the view.
const HEADING_KEY = 'Item';

export function renderCascade(ctx) {
  const { hub, conn } = ctx.params;
  const hubHref = `#/hubs/${pageSeg(hub)}/cascades`;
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
        [`Хаб ${hub}`, `#/hubs/${pageSeg(hub)}`],
        ['Каскадные соединения', hubHref],
      ],
      actions: [state, start, stop, edit, remove],
    }),
    alert,
    card('Настройки соединения', body, { actions: [refresh] }),
  );
  let entry = {};

  // Both loads report to one alert and neither clears the other's failure.
  function loadState(quiet = true) {
    return ctx.load(
      alert,
      () => api('GET', url.hubCascades(hub), undefined, { quiet }),
      (answer) => {
        entry = (answer.connections || []).find((c) => c.name === conn) || {};
        fill(
          state,
          entry.name
            ? cascadeBadge(entry)
            : h('span', { class: 'badge badge-warn' }, 'Нет в списке'),
        );
        start.hidden = entry.status === 'online' || entry.status === 'connecting';
        stop.hidden = entry.status === 'offline';
      },
      { keepAlert: true },
    );
  }

  function loadDetails() {
    return ctx.load(
      alert,
      () => api('GET', url.cascade(hub, conn)),
      (answer) => fill(body, settingsView(answer)),
      { keepAlert: true, failed: () => fill(body, noData()) },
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
    if (await editConnection(hub, conn, entry, edit))
      await Promise.all([loadDetails(), loadState()]);
  });
  remove.addEventListener('click', async () => {
    const done = await deleteConnection(hub, conn);
    if (done) {
      toast(done.message);
      location.hash = hubHref;
    }
  });
  refresh.addEventListener('click', () =>
    busy(refresh, () => Promise.all([loadDetails(), loadState(false)])),
  );
  loadState();
  loadDetails();
  ctx.every(10000, () => loadState());
}

// One row of settings: the Russian label with the printed key beside it, the
// value in Russian with the printed one as tooltip.
function row(label, key, value) {
  return h(
    'div',
    { class: 'detail-row' },
    h('dt', {}, label || key, label ? h('span', { class: 'detail-key' }, key) : null),
    h('dd', {}, term(value)),
  );
}

// The connection's live status when it is online, its settings and its
// session policy, from the server's answer.
function settingsView(answer) {
  const details = answer.details || {};
  const labels = answer.policy_labels || {};
  const entries = Object.entries(details).filter(([key]) => key !== HEADING_KEY);
  const main = entries.filter(([key]) => !(key in labels));
  const policy = entries.filter(([key]) => key in labels);
  const live =
    answer.live && typeof answer.live === 'object'
      ? Object.entries(answer.live).filter(([key]) => key !== HEADING_KEY)
      : [];
  if (!entries.length)
    return h(
      'p',
      { class: 'empty' },
      'Сервер не сообщил настроек этого соединения. Возможно, оно удалено.',
    );
  return [
    live.length ? liveSection(live) : null,
    h(
      'dl',
      { class: 'details', 'data-test': 'settings' },
      main.map(([key, value]) => row(SETTING_LABELS[key], key, value)),
    ),
    policy.length
      ? h(
          'details',
          { class: 'policy' },
          h('summary', {}, `Политика безопасности сеанса (${policy.length})`),
          h(
            'dl',
            { class: 'details' },
            policy.map(([key, value]) => row(labels[key], key, value)),
          ),
        )
      : null,
  ];
}

// The live status: the rows that matter first, every row behind a summary.
function liveSection(live) {
  return h(
    'section',
    { class: 'live', 'aria-label': 'Текущее состояние соединения', 'data-test': 'live' },
    h('h3', { class: 'subhead' }, 'Текущее состояние'),
    h(
      'dl',
      { class: 'details' },
      live
        .filter(([key]) => key in LIVE_LABELS)
        .map(([key, value]) => row(LIVE_LABELS[key], key, value)),
    ),
    h(
      'details',
      { class: 'policy' },
      h('summary', {}, `Все показатели соединения (${live.length})`),
      h(
        'dl',
        { class: 'details' },
        live.map(([key, value]) => row(LIVE_LABELS[key], key, value)),
      ),
    ),
  );
}
