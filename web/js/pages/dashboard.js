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
      () => api('GET', url.statusInfo(), undefined, { quiet }),
      (status) => {
        draw(status);
        stamp.textContent = `Обновлено в ${timeNow()}`;
      },
    );

  const draw = (status) => {
    const stats = status.stats || {};
    const running = status.running === true;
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
            h('p', { class: 'server-name', 'data-test': 'server-name' }, status.server_name || '—'),
          ),
          h(
            'div',
            { class: 'server-state' },
            running ? badge('Работает', 'ok') : badge('Не отвечает', 'err'),
          ),
        ),
        { cls: 'card-hero' },
      ),
      running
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
