// SecureNAT of a hub: on and off, its state, the virtual host, the virtual
// DHCP server with its leases, and the NAT table.

import { api } from '../api.js';
import * as url from '../endpoints.js';
import { h, fill } from '../dom.js';
import {
  act,
  alertBox,
  badge,
  button,
  card,
  detailList,
  field,
  form,
  loading,
  refreshButton,
  table,
  toast,
} from '../ui.js';
import { count } from './people.js';

// A dotted IPv4 address as a number, or null.
export function ipv4(text) {
  const parts = String(text || '')
    .trim()
    .split('.');
  if (parts.length !== 4) return null;
  let value = 0;
  for (const part of parts) {
    if (!/^(0|[1-9]\d{0,2})$/.test(part) || Number(part) > 255) return null;
    value = value * 256 + Number(part);
  }
  return value;
}

function isMask(value) {
  if (value === null || value === 0) return false;
  const inverted = ~value >>> 0;
  return (inverted & (inverted + 1)) >>> 0 === 0;
}

const and = (a, b) => (a & b) >>> 0;

// Why the DHCP form cannot be sent, or null: every address well formed and
// the range inside the virtual host's subnet.
export function dhcpProblem(values, host) {
  const start = ipv4(values.start);
  const end = ipv4(values.end);
  const mask = ipv4(values.mask);
  if (start === null) return 'Начало диапазона: ожидается IPv4-адрес вида 192.168.30.10.';
  if (end === null) return 'Конец диапазона: ожидается IPv4-адрес вида 192.168.30.200.';
  if (!isMask(mask)) return 'Маска подсети: ожидается маска вида 255.255.255.0.';
  if (start > end) return 'Диапазон: начало больше конца.';
  for (const [key, label] of [
    ['gateway', 'Шлюз'],
    ['dns', 'DNS-сервер'],
    ['dns2', 'Второй DNS-сервер'],
  ])
    if (values[key] && ipv4(values[key]) === null)
      return `${label}: ожидается IPv4-адрес или пустое поле.`;
  const hostIp = ipv4(host && host.ip);
  const hostMask = ipv4(host && host.mask);
  if (hostIp !== null && isMask(hostMask)) {
    const subnet = and(hostIp, hostMask);
    if (and(start, hostMask) !== subnet || and(end, hostMask) !== subnet)
      return `Диапазон должен лежать в подсети виртуального узла ${host.ip}/${host.mask}.`;
  }
  return null;
}

export function renderSecureNat(ctx, hub, panel) {
  const alert = alertBox();
  const stateBox = h('div', {}, loading('Загрузка состояния SecureNAT…'));
  const hostBox = h('div', {});
  const dhcpBox = h('div', {});
  const leasesBox = h('div', {});
  const natBox = h('div', {});
  const toggle = button('…', { icon: 'power', small: true, disabled: true });
  const refresh = refreshButton(() => load());
  panel.append(
    alert,
    card('SecureNAT', stateBox, { actions: [toggle, refresh] }),
    card('Виртуальный узел', hostBox),
    card('Виртуальный DHCP-сервер', dhcpBox),
    card('Выданные адреса DHCP', leasesBox),
    card('Таблица NAT', natBox),
  );
  let data = null;

  toggle.addEventListener('click', () =>
    act(toggle, () => switchSecureNat(hub, !(data && data.enabled), load)),
  );

  function load() {
    return ctx.load(
      alert,
      () => api('GET', url.hubSecureNat(hub)),
      (answer) => {
        data = answer.secure_nat || {};
        drawState(stateBox, toggle, data);
        fill(hostBox, hostPart(hub, data.host || {}, load));
        fill(dhcpBox, dhcpForm(hub, data.dhcp || {}, data.host, load));
        fill(
          leasesBox,
          rowsTable(data.leases || [], LEASE_COLUMNS, 'Выданные адреса DHCP', 'Адресов не выдано.'),
        );
        fill(
          natBox,
          rowsTable(data.nat_sessions || [], NAT_COLUMNS, 'Таблица NAT', 'Сеансов NAT нет.'),
        );
      },
    );
  }
  load().then(() => {
    if (ctx.alive && stateBox.querySelector('.loading'))
      fill(stateBox, h('p', { class: 'empty' }, 'Сервер не сообщил состояния SecureNAT.'));
  });
}

// Turns SecureNAT on (`on` true) or off and loads the page again; a failure
// rejects, for the caller's act to show.
async function switchSecureNat(hub, on, reload) {
  const answer = await api('POST', on ? url.hubSecureNatEnable(hub) : url.hubSecureNatDisable(hub));
  toast(answer.message);
  await reload();
}

// The state card of SecureNAT `s`, and its switch in the card's head.
function drawState(box, toggle, s) {
  const st = s.status || {};
  toggle.querySelector('.btn-label').textContent = s.enabled ? 'Выключить' : 'Включить';
  toggle.disabled = false;
  fill(
    box,
    s.local_bridge
      ? h(
          'p',
          { class: 'alert alert-warn' },
          'К хабу подключён локальный мост. SecureNAT вместе с мостом может раздавать адреса и в физическую сеть и конфликтовать с её DHCP-сервером.',
        )
      : null,
    detailList([
      ['SecureNAT', s.enabled ? badge('Включён', 'ok') : badge('Выключен', 'off')],
      ['Виртуальный NAT', s.nat && s.nat.enabled ? 'Включён' : 'Выключен'],
      ['Виртуальный DHCP', s.dhcp && s.dhcp.enabled ? 'Включён' : 'Выключен'],
      [
        'Сеансов TCP / UDP / ICMP / DNS',
        [
          count(st.tcp_sessions),
          ' / ',
          count(st.udp_sessions),
          ' / ',
          count(st.icmp_sessions),
          ' / ',
          count(st.dns_sessions),
        ],
      ],
      ['Клиентов DHCP', count(st.dhcp_clients)],
    ]),
  );
}

// The virtual host's MAC address and the form for its address and mask.
function hostPart(hub, host, reload) {
  return [
    h('p', { class: 'muted small' }, `MAC-адрес: ${host.mac || '—'}`),
    form({
      fields: [
        field('IP-адрес', { name: 'ip', required: true, value: host.ip, inputmode: 'decimal' }),
        field('Маска подсети', {
          name: 'mask',
          required: true,
          value: host.mask,
          inputmode: 'decimal',
        }),
      ],
      submitLabel: 'Сохранить узел',
      submitIcon: 'check',
      reset: false,
      check: (v) =>
        ipv4(v.ip) === null
          ? 'IP-адрес: ожидается IPv4-адрес вида 192.168.30.1.'
          : isMask(ipv4(v.mask))
            ? null
            : 'Маска подсети: ожидается маска вида 255.255.255.0.',
      onSubmit: async (v) => {
        const answer = await api('PUT', url.hubSecureNatHost(hub), {
          ip: v.ip.trim(),
          mask: v.mask.trim(),
        });
        await reload();
        return answer.message;
      },
    }),
  ];
}

// The virtual DHCP server's settings `d`; the range is checked against the
// virtual host's subnet `host` before sending.
function dhcpForm(hub, d, host, reload) {
  const ip = (name, label, value, required, hint) =>
    field(label, { name, required, value, inputmode: 'decimal', hint });
  const enabled = field('Виртуальный DHCP', {
    type: 'select',
    name: 'enabled',
    required: true,
    options: [
      ['yes', 'Включён'],
      ['no', 'Выключен'],
    ],
    value: d.enabled ? 'yes' : 'no',
  });
  return form({
    fields: [
      enabled,
      ip('start', 'Начало диапазона', d.start, true),
      ip('end', 'Конец диапазона', d.end, true),
      ip('mask', 'Маска подсети', d.mask, true),
      ip('gateway', 'Шлюз', d.gateway, false, 'Пусто — без шлюза.'),
      ip('dns', 'DNS-сервер', d.dns, false),
      ip('dns2', 'Второй DNS-сервер', d.dns2, false),
      field('Доменное имя', { name: 'domain', value: d.domain, maxlength: 64 }),
      field('Срок аренды, с', {
        type: 'number',
        name: 'lease_seconds',
        required: true,
        min: '60',
        max: '2147483647',
        step: '1',
        value: String(d.lease_seconds ?? 7200),
      }),
      field('Маршруты для клиентов', {
        name: 'push_routes',
        value: d.push_routes,
        full: true,
        maxlength: 4000,
        hint: 'Через запятую, каждая запись вида сеть/маска/шлюз: 192.168.50.0/255.255.255.0/192.168.30.1.',
      }),
    ],
    submitLabel: 'Сохранить DHCP',
    submitIcon: 'check',
    reset: false,
    check: (v) => dhcpProblem(v, host),
    onSubmit: async (v) => {
      const answer = await api('PUT', url.hubSecureNatDhcp(hub), {
        enabled: v.enabled === 'yes',
        start: v.start.trim(),
        end: v.end.trim(),
        mask: v.mask.trim(),
        gateway: v.gateway.trim(),
        dns: v.dns.trim(),
        dns2: v.dns2.trim(),
        domain: v.domain.trim(),
        lease_seconds: Number(v.lease_seconds),
        push_routes: v.push_routes.trim(),
      });
      await reload();
      return answer.message;
    },
  });
}

// The tool's own column names for the tables, in Russian.
const LEASE_COLUMNS = [
  ['id', 'Номер'],
  ['leased_at', 'Выдан'],
  ['expiration_date', 'Истекает'],
  ['mac_address', 'MAC-адрес'],
  ['allocated_ip', 'IP-адрес'],
  ['client_host_name', 'Имя узла'],
];
const NAT_COLUMNS = [
  ['id', 'Номер'],
  ['protocol', 'Протокол'],
  ['source_address', 'Источник'],
  ['source_host_name', 'Имя источника'],
  ['destination_address', 'Назначение'],
  ['destination_host_name', 'Имя назначения'],
  ['established_at', 'Установлено'],
  ['last_communication', 'Последний обмен'],
  ['transfer_bytes', 'Передано, байт'],
];

// A table of the tool's rows: the known columns first, in `columns`' order,
// then any others under the tool's own names.
function rowsTable(rows, columns, caption, empty) {
  const keys = new Set(rows.flatMap((r) => Object.keys(r)));
  const known = columns.filter(([key]) => keys.has(key));
  const others = [...keys].filter((k) => !columns.some(([key]) => key === k));
  return table({
    caption,
    empty,
    rows,
    columns: [...known, ...others.map((k) => [k, k])].map(([key, label]) => ({
      label,
      cell: (r) => r[key] || '—',
    })),
  });
}
