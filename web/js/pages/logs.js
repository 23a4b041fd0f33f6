// The VPN server's logs: its log files for download, the last lines of the
// server log with a filter, and a hub's security log as a connection history.

import { api } from '../api.js';
import * as url from '../endpoints.js';
import { h, fill } from '../dom.js';
import { saveText, formatBytes } from '../download.js';
import { bytes, when } from './people.js';
import { act, alertBox, button, card, field, loading, noData, pageHeader, table } from '../ui.js';

// A note when the server sends its logs to syslog and stops the local files.
export function syslogNote(syslog) {
  return syslog && syslog.enabled ? h('p', { class: 'alert alert-warn' }, syslog.message) : null;
}

// Lines with a filter box above them; the filter keeps lines holding its text.
function filteredLines(lines, caption) {
  const filter = field('Фильтр', { name: 'filter', type: 'search', autocomplete: 'off' });
  const pre = h('pre', { class: 'log-lines', tabindex: '0', 'aria-label': caption });
  const draw = () => {
    const text = filter.input.value.trim().toLowerCase();
    const shown = text ? lines.filter((l) => l.toLowerCase().includes(text)) : lines;
    pre.textContent = shown.length ? shown.join('\n') : 'Нет строк.';
  };
  filter.input.addEventListener('input', draw);
  draw();
  return h('div', {}, filter, pre);
}

export function connectionTable(rows, { withUser = true } = {}) {
  const columns = [];
  if (withUser) columns.push({ label: 'Пользователь', cell: (c) => c.user || '—' });
  columns.push(
    { label: 'Адрес клиента', cell: (c) => c.client_address || '—' },
    { label: 'Начало', cell: (c) => c.start || '—' },
    {
      label: 'Конец',
      cell: (c) => c.end || (c.interrupted ? 'прервано (перезапуск сервера)' : 'подключён'),
    },
    { label: 'Отправлено', cls: 'num', cell: (c) => formatBytes(c.bytes_out) },
    { label: 'Получено', cls: 'num', cell: (c) => formatBytes(c.bytes_in) },
  );
  return table({
    caption: 'История подключений',
    empty: 'В журнале нет подключений.',
    rows,
    columns,
  });
}

// A hub's connection history and the end of its security log, into `panel`.
export function renderHubHistory(ctx, hub, panel) {
  const alert = alertBox();
  const box = h('div', {}, loading('Чтение журнала безопасности…'));
  panel.append(card('История подключений', [alert, box]));
  ctx.load(
    alert,
    () => api('GET', url.hubSecurityLog(hub)),
    (answer) =>
      fill(
        box,
        syslogNote(answer.syslog),
        connectionTable(answer.connections || []),
        h(
          'h3',
          { class: 'subhead' },
          'Журнал безопасности',
          answer.file ? ` (${answer.file})` : '',
        ),
        filteredLines(answer.lines || [], 'Журнал безопасности хаба'),
      ),
    { failed: () => fill(box, noData()) },
  );
}

export function renderLogs(ctx) {
  const filesAlert = alertBox();
  const filesBox = h('div', {}, loading('Загрузка списка журналов…'));
  const serverAlert = alertBox();
  const serverBox = h('div', {}, loading('Чтение журнала сервера…'));
  ctx.main.append(
    pageHeader('Журналы', {
      subtitle: 'Журнал сервера, журналы безопасности хабов и их файлы.',
    }),
    card('Журнал сервера', [serverAlert, serverBox]),
    card('Файлы журналов', [filesAlert, filesBox]),
  );

  ctx.load(
    serverAlert,
    () => api('GET', url.serverLog()),
    (answer) =>
      fill(
        serverBox,
        syslogNote(answer.syslog),
        answer.file
          ? h('p', { class: 'muted small' }, `Последние строки файла ${answer.file}`)
          : null,
        filteredLines(answer.lines || [], 'Журнал сервера'),
      ),
    { failed: () => fill(serverBox, noData()) },
  );
  ctx.load(
    filesAlert,
    () => api('GET', url.logs()),
    (answer) =>
      fill(
        filesBox,
        syslogNote(answer.syslog),
        table({
          caption: 'Файлы журналов',
          empty: 'Файлов журналов нет.',
          rows: answer.files || [],
          columns: [
            { label: 'Файл', cell: (f) => h('code', {}, f.name) },
            { label: 'Размер', cls: 'num', cell: (f) => bytes(f.size) },
            { label: 'Изменён', cell: (f) => when(f.updated) },
            { label: 'Действия', cls: 'actions', cell: (f) => downloadButton(f.name) },
          ],
        }),
      ),
    { failed: () => fill(filesBox, noData()) },
  );
}

function downloadButton(name) {
  const save = button('Скачать', { small: true, 'aria-label': `Скачать ${name}` });
  save.addEventListener('click', () =>
    act(save, async () => {
      const text = await api('GET', url.logFile(name), undefined, { asText: true });
      saveText(name.slice(name.lastIndexOf('/') + 1), text);
    }),
  );
  return save;
}
