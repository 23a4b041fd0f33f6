// The connection pack of one user: for every protocol the server has on, the
// settings a client needs, a QR code of them, and the OpenVPN profile to
// download.

import { api, seg } from '../api.js';
import * as url from '../endpoints.js';
import { h, fill } from '../dom.js';
import { button, busy, detailList, toast } from '../ui.js';

const SVG_NS = 'http://www.w3.org/2000/svg';
// What a QR code drawn by the server may hold: nothing that runs or links.
const QR_ELEMENTS = new Set(['svg', 'rect', 'path']);
const QR_ATTRIBUTES = new Set([
  'xmlns',
  'viewBox',
  'shape-rendering',
  'width',
  'height',
  'fill',
  'd',
]);

// The server's SVG text as a node of this document, or null when it holds
// anything but the plain shapes of a QR code.
export function qrNode(svgText, label) {
  if (!svgText) return null;
  const parsed = new DOMParser().parseFromString(svgText, 'image/svg+xml');
  const root = parsed.documentElement;
  if (!root || root.namespaceURI !== SVG_NS || root.localName !== 'svg') return null;
  for (const el of [root, ...root.querySelectorAll('*')]) {
    if (el.namespaceURI !== SVG_NS || !QR_ELEMENTS.has(el.localName)) return null;
    for (const attr of el.attributes) if (!QR_ATTRIBUTES.has(attr.name)) return null;
  }
  const node = document.importNode(root, true);
  node.setAttribute('class', 'qr-code');
  node.setAttribute('role', 'img');
  node.setAttribute('aria-label', label);
  return node;
}

function section(title, rows, extra = []) {
  return h(
    'div',
    { class: 'pack-part' },
    h('h3', { class: 'subhead' }, title),
    detailList(rows),
    extra,
  );
}

function off(title) {
  return h(
    'div',
    { class: 'pack-part' },
    h('h3', { class: 'subhead' }, title),
    h('p', { class: 'muted' }, 'Выключено на сервере.'),
  );
}

function secret(value) {
  if (!value) return '—';
  const text = h('code', { class: 'mono' }, '••••••••');
  let shown = false;
  const toggle = button('Показать', { small: true, tone: 'ghost' });
  toggle.addEventListener('click', () => {
    shown = !shown;
    text.textContent = shown ? value : '••••••••';
    toggle.querySelector('.btn-label').textContent = shown ? 'Скрыть' : 'Показать';
  });
  return h('span', { class: 'secret' }, text, ' ', toggle);
}

function download(filename, content) {
  const blob = new Blob([content], { type: 'application/x-openvpn-profile' });
  const link = h('a', { href: URL.createObjectURL(blob), download: filename, hidden: true });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}

// Draws the pack of `username` into `box`.
export function renderConnectionPack(ctx, hub, username, box) {
  function draw(pack) {
    const host = pack.public_host;
    const parts = [];
    if (!host)
      parts.push(
        h(
          'p',
          { class: 'alert alert-warn' },
          'Публичный адрес сервера не известен: задайте его в ',
          h('a', { href: '#/network' }, 'настройках подключения'),
          ' или включите динамический DNS.',
        ),
      );
    else if (pack.public_host_source === 'ddns')
      parts.push(h('p', { class: 'muted small' }, `Адрес взят из динамического DNS: ${host}.`));
    // OpenVPN and L2TP clients take their address from DHCP in the hub.
    if (pack.dhcp?.warning)
      parts.push(
        h(
          'p',
          { class: 'alert alert-warn', 'data-pack-warning': 'dhcp' },
          pack.dhcp.warning,
          ' ',
          h('a', { href: `#/hubs/${seg(hub)}/securenat` }, 'Открыть SecureNAT хаба'),
        ),
      );

    const se = pack.softether || {};
    if (se.enabled) {
      const qr = qrNode(se.qr_svg, 'QR-код настроек клиента SoftEther VPN');
      parts.push(
        section(
          'Клиент SoftEther VPN',
          [
            ['Сервер', se.host || '—'],
            ['Порт', String(se.port ?? '—')],
            ['Виртуальный хаб', se.hub],
            ['Пользователь', se.username],
          ],
          qr ? h('figure', { class: 'qr' }, qr) : null,
        ),
      );
    } else parts.push(off('Клиент SoftEther VPN'));

    const ov = pack.openvpn || {};
    if (ov.enabled) {
      const get = button('Скачать профиль .ovpn', { icon: 'plus', small: true, disabled: !host });
      get.addEventListener('click', () =>
        busy(get, async () => {
          try {
            const answer = await api('GET', url.hubUserOpenvpnProfile(hub, username));
            download(answer.filename || ov.filename || 'profile.ovpn', answer.content || '');
          } catch (error) {
            toast(error.lines || [String(error)], 'err');
          }
        }),
      );
      const qr = qrNode(ov.qr_svg, 'QR-код профиля OpenVPN');
      parts.push(
        section(
          'OpenVPN',
          [
            ['Сервер', ov.host || '—'],
            ['Порт и протокол', `${ov.port ?? '—'} / ${(ov.proto || '—').toUpperCase()}`],
            ['Имя для входа', ov.username],
          ],
          [
            ov.warning
              ? h(
                  'p',
                  { class: 'alert alert-warn' },
                  ov.warning,
                  ' ',
                  h('a', { href: '#/server' }, 'Сертификат сервера'),
                )
              : null,
            h('div', { class: 'form-actions' }, get),
            qr ? h('figure', { class: 'qr' }, qr) : null,
          ],
        ),
      );
    } else parts.push(off('OpenVPN'));

    const l2 = pack.l2tp || {};
    if (l2.enabled)
      parts.push(
        section('L2TP/IPsec', [
          ['Сервер', l2.host || '—'],
          ['Общий ключ (PSK)', secret(l2.psk)],
          ['Имя для входа', l2.username],
        ]),
      );
    else parts.push(off('L2TP/IPsec'));

    const ss = pack.sstp || {};
    if (ss.enabled)
      parts.push(
        section(
          'SSTP',
          [
            ['Имя узла', ss.host || '—'],
            ['Порт', String(ss.port ?? '—')],
            ['Имя для входа', ss.username],
          ],
          ss.warning ? h('p', { class: 'hint' }, ss.warning) : null,
        ),
      );
    else parts.push(off('SSTP'));
    fill(box, h('div', { class: 'pack' }, parts));
  }

  return ctx
    .load(
      null,
      () => api('GET', url.hubUserConnectionPack(hub, username)),
      (answer) => draw(answer.pack || {}),
    )
    .then(() => {
      if (ctx.alive && box.querySelector('.loading'))
        fill(box, h('p', { class: 'empty' }, 'Настройки подключения не получены.'));
    });
}
