// Overview: the VPN server's name, whether it answers, its counters, version,
// uptime and traffic, refreshed every 10 seconds while the page is visible,
// with a chart drawn from these polls since the page was opened (an hour at
// most).

import { api } from '../api.js';
import * as url from '../endpoints.js';
import { h, icon, fill } from '../dom.js';
import { badge, button, card, detailList, pageHeader, loading, alertBox, timeNow } from '../ui.js';
import { formatBytes } from '../download.js';
import { expiryText } from './server.js';

// Polls of the last hour, kept while the panel is open: {t, sessions, bytes}.
const HOUR = 3600 * 1000;
const samples = [];

function remember(status) {
  const traffic = status.server && status.server.traffic;
  if (!status.running || !traffic) return;
  const now = Date.now();
  samples.push({
    t: now,
    sessions: Number((status.stats || {}).sessions) || 0,
    bytes: (traffic.in_bytes || 0) + (traffic.out_bytes || 0),
  });
  while (samples.length && samples[0].t < now - HOUR) samples.shift();
}

// A line chart of `values` (one per sample, taken at `times`) as inline SVG,
// with its scale beside it (0, half and the top, written by `format`; `top`
// rounds the highest value up so that half of it reads well) and the times
// of its first, middle and last sample below: a line without them says
// nothing about how much or when.
function chart(values, times, { caption, label, format, top }) {
  const width = 320;
  const height = 60;
  const max = top(Math.max(0, ...values));
  const step = values.length > 1 ? width / (values.length - 1) : width;
  const points = values
    .map((v, i) => `${(i * step).toFixed(1)},${(height - (v / max) * (height - 4) - 2).toFixed(1)}`)
    .join(' ');
  const svg = h('svg', {
    svg: true,
    class: 'sparkline',
    viewBox: `0 0 ${width} ${height}`,
    role: 'img',
    'aria-label': `${label}: от 0 до ${format(max)}, с ${clock(times[0])} до ${clock(times[times.length - 1])}`,
    preserveAspectRatio: 'none',
  });
  for (const y of [2, height / 2, height - 2]) {
    svg.append(
      h('line', {
        svg: true,
        class: 'chart-grid',
        x1: '0',
        x2: String(width),
        y1: String(y),
        y2: String(y),
        'vector-effect': 'non-scaling-stroke',
      }),
    );
  }
  svg.append(
    h('polyline', {
      svg: true,
      points,
      fill: 'none',
      'stroke-width': '2',
      'vector-effect': 'non-scaling-stroke',
    }),
  );
  const middle = times[Math.floor((times.length - 1) / 2)];
  return h(
    'figure',
    { class: 'chart' },
    h('figcaption', { class: 'muted small' }, caption),
    h(
      'div',
      { class: 'chart-y', 'aria-hidden': 'true' },
      h('span', {}, format(max)),
      h('span', {}, format(max / 2)),
      h('span', {}, format(0)),
    ),
    svg,
    h(
      'div',
      { class: 'chart-x', 'aria-hidden': 'true' },
      h('span', {}, clock(times[0])),
      h('span', {}, clock(middle)),
      h('span', {}, clock(times[times.length - 1])),
    ),
  );
}

function clock(t) {
  return new Date(t).toLocaleTimeString('ru-RU');
}

function uptimeText(seconds) {
  if (!Number.isFinite(seconds)) return '—';
  const days = Math.floor(seconds / 86400);
  const hours = Math.floor((seconds % 86400) / 3600);
  const minutes = Math.floor((seconds % 3600) / 60);
  return days ? `${days} д ${hours} ч` : hours ? `${hours} ч ${minutes} мин` : `${minutes} мин`;
}

// The panel keeps no history of its own: the chart starts when the page is
// opened, and says so.
function chartCard() {
  const title = 'С момента открытия страницы';
  if (samples.length < 2) {
    return card(
      title,
      h(
        'p',
        { class: 'muted' },
        'График появится после нескольких обновлений: панель собирает данные с момента открытия страницы, не дольше часа.',
      ),
    );
  }
  const rates = samples.slice(1).map((s, i) => {
    const prev = samples[i];
    const seconds = (s.t - prev.t) / 1000;
    return seconds > 0 && s.bytes >= prev.bytes ? (s.bytes - prev.bytes) / seconds : 0;
  });
  const count = (n) => String(Math.round(n));
  const rate = (n) => `${formatBytes(n)}/с`;
  return card(title, [
    chart(
      samples.map((s) => s.sessions),
      samples.map((s) => s.t),
      {
        caption: `Сеансы с момента открытия страницы, сейчас ${samples[samples.length - 1].sessions}`,
        label: 'График числа сеансов',
        format: count,
        top: (m) => Math.max(2, Math.ceil(m / 2) * 2),
      },
    ),
    chart(
      rates,
      samples.slice(1).map((s) => s.t),
      {
        caption: `Трафик с момента открытия страницы, сейчас ${rate(rates[rates.length - 1])}`,
        label: 'График трафика',
        format: rate,
        top: (m) => Math.max(1024, m),
      },
    ),
  ]);
}

function factsCard(status, cert) {
  const server = status.server || {};
  const traffic = server.traffic || {};
  return card('Сведения', [
    status.server_error
      ? h(
          'p',
          { class: 'alert alert-err' },
          `Сведения о сервере не получены: ${status.server_error.detail}`,
        )
      : null,
    cert && cert.expires_soon
      ? h(
          'p',
          { class: cert.certificate.expired ? 'alert alert-err' : 'alert alert-warn' },
          `Сертификат сервера ${expiryText(cert.certificate)} `,
          h('a', { href: '#/server' }, 'Заменить'),
        )
      : null,
    detailList([
      ['Версия', server.version || '—'],
      ['Сборка', server.build || '—'],
      ['Система', server.os || '—'],
      ['Работает', uptimeText(server.uptime_seconds)],
      ['Принято', formatBytes(traffic.in_bytes)],
      ['Отправлено', formatBytes(traffic.out_bytes)],
      ['Версия панели', (status.panel || {}).version || '—'],
      ['Адрес панели', location.host || '—'],
      [
        'Соединение с панелью',
        location.protocol === 'https:'
          ? badge('HTTPS', 'ok')
          : badge('Без шифрования (HTTP)', 'warn'),
      ],
    ]),
  ]);
}

const COUNTERS = [
  ['virtual_hubs', 'Виртуальные хабы', 'hubs', '#/hubs'],
  ['sessions', 'Сеансы', 'session', null],
  ['users', 'Пользователи', 'users', null],
  ['active_sockets', 'Активные сокеты', 'socket', null],
];

export function renderDashboard(ctx) {
  const refresh = button('Обновить', { icon: 'refresh', small: true });
  const stamp = h('span', { class: 'muted small', 'aria-live': 'off' });
  const alert = alertBox();
  const body = h('div', {}, loading('Запрос состояния сервера…'));
  ctx.main.append(
    pageHeader('Обзор', {
      subtitle: 'Состояние VPN-сервера обновляется каждые 10 секунд.',
      actions: [stamp, refresh],
    }),
    alert,
    body,
  );

  let cert = null;
  let certAsked = false;
  // The certificate is read once per visit, after the server has answered;
  // its expiry changes by the day.
  const askCert = () => {
    if (certAsked) return;
    certAsked = true;
    api('GET', url.serverCert(), undefined, { quiet: true })
      .then((answer) => {
        cert = answer;
        if (ctx.alive) load(true);
      })
      .catch(() => {});
  };

  const load = (quiet) =>
    ctx.load(
      alert,
      // Without an answer the counters show "—", never the last or a zero.
      () =>
        api('GET', url.statusInfo(), undefined, { quiet }).catch((error) => {
          if (ctx.alive) draw(null);
          throw error;
        }),
      (status) => {
        remember(status);
        draw(status);
        if (status.running) askCert();
        stamp.textContent = `Обновлено в ${timeNow()}`;
      },
    );

  const draw = (status) => fill(body, overview(status, cert));

  refresh.addEventListener('click', () => refreshNow());
  const refreshNow = async () => {
    refresh.disabled = true;
    refresh.classList.add('is-busy');
    try {
      await load(false);
    } finally {
      refresh.disabled = false;
      refresh.classList.remove('is-busy');
    }
  };
  refreshNow();
  ctx.every(10000, () => load(true));
}

// The page below its header for `status`, null when the server gave no
// answer at all; `cert` is the server certificate's answer, if read.
function overview(status, cert) {
  const known = status !== null;
  const running = known && status.running === true;
  // A server that does not answer has no counters, whatever the answer holds.
  const stats = running ? status.stats || {} : {};
  return [
    heroCard(running ? status.server_name : null, running, known),
    running || !known
      ? null
      : h(
          'p',
          { class: 'alert alert-warn' },
          'Панель не получила ответа от VPN-сервера. Проверьте, что служба VPN-сервера запущена и адрес управления указан верно.',
        ),
    counters(stats),
    h(
      'p',
      { class: 'muted small stats-note' },
      'Счётчики — по всему VPN-серверу. «Сеансы» здесь — сеансы сервера в целом; в списке хабов каждый хаб считает свои сеансы вместе с сеансами каскадных соединений и локальных мостов, поэтому их сумма может быть больше.',
    ),
    running ? factsCard(status, cert) : null,
    running ? chartCard() : null,
  ];
}

// The server's name and whether it answers.
function heroCard(name, running, known) {
  return card(
    null,
    h(
      'div',
      { class: 'server-summary' },
      h('div', { class: 'server-icon', 'aria-hidden': 'true' }, icon('server')),
      h(
        'div',
        {},
        h('p', { class: 'muted small' }, 'VPN-сервер'),
        h('p', { class: 'server-name', 'data-test': 'server-name' }, name || '—'),
      ),
      h(
        'div',
        { class: 'server-state' },
        running ? badge('Работает', 'ok') : badge(known ? 'Не отвечает' : 'Нет данных', 'err'),
      ),
    ),
    { cls: 'card-hero' },
  );
}

function counters(stats) {
  return h(
    'div',
    { class: 'stats' },
    COUNTERS.map(([key, label, iconName, href]) => {
      const value = Number.isInteger(stats[key]) ? String(stats[key]) : '—';
      const inner = [
        h('span', { class: 'stat-icon', 'aria-hidden': 'true' }, icon(iconName)),
        h('span', { class: 'stat-value', dataset: { stat: key } }, value),
        h('span', { class: 'stat-label' }, label),
      ];
      return href
        ? h('a', { class: 'stat stat-link', href }, inner)
        : h('div', { class: 'stat' }, inner);
    }),
  );
}
