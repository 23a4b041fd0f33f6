// Overview: the VPN server's name, whether it answers, and its counters,
// refreshed every 10 seconds while the page is visible.

import { api } from '../api.js';
import * as url from '../endpoints.js';
import { h, icon, fill } from '../dom.js';
import { badge, button, card, pageHeader, loading, alertBox, timeNow } from '../ui.js';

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
        draw(status);
        stamp.textContent = `Обновлено в ${timeNow()}`;
      },
    );

  // `status` null: no answer at all.
  const draw = (status) => {
    const known = status !== null;
    const running = known && status.running === true;
    // A server that does not answer has no counters, whatever the answer holds.
    const stats = running ? status.stats || {} : {};
    fill(
      body,
      card(
        null,
        h(
          'div',
          { class: 'server-summary' },
          h('div', { class: 'server-icon', 'aria-hidden': 'true' }, icon('server')),
          h(
            'div',
            {},
            h('p', { class: 'muted small' }, 'VPN-сервер'),
            h(
              'p',
              { class: 'server-name', 'data-test': 'server-name' },
              (running && status.server_name) || '—',
            ),
          ),
          h(
            'div',
            { class: 'server-state' },
            running ? badge('Работает', 'ok') : badge(known ? 'Не отвечает' : 'Нет данных', 'err'),
          ),
        ),
        { cls: 'card-hero' },
      ),
      running || !known
        ? null
        : h(
            'p',
            { class: 'alert alert-warn' },
            'Панель не получила ответа от VPN-сервера. Проверьте, что служба VPN-сервера запущена и адрес управления указан верно.',
          ),
      h(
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
      ),
      h(
        'p',
        { class: 'muted small stats-note' },
        'Счётчики — по всему VPN-серверу. «Сеансы» здесь — сеансы сервера в целом; в списке хабов каждый хаб считает свои сеансы вместе с сеансами каскадных соединений и локальных мостов, поэтому их сумма может быть больше.',
      ),
    );
  };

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
