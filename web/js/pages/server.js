// The VPN server itself: its protocols (L2TP/IPsec, OpenVPN, SSTP), UDP ports,
// TCP listeners and its certificate.

import { api } from '../api.js';
import * as url from '../endpoints.js';
import { h, fill } from '../dom.js';
import {
  act,
  alertBox,
  badge,
  button,
  card,
  confirmDanger,
  detailList,
  dialog,
  field,
  form,
  loading,
  pageHeader,
  table,
  toast,
} from '../ui.js';
import { when } from './people.js';

export function renderServer(ctx) {
  ctx.main.append(
    pageHeader('Сервер', {
      subtitle:
        'Протоколы и порты определяют, какие клиенты вообще смогут подключиться. Перед каждым изменением протоколов и сертификата сохраняется снимок конфигурации.',
    }),
    protocolsCard(ctx),
    listenersCard(ctx),
    certificateCard(ctx),
    metricsCard(),
  );
}

// Where the Prometheus figures are served and how to turn them on; the token
// itself never reaches the page.
function metricsCard() {
  const address = `${location.origin}/metrics`;
  return card('Метрики Prometheus', [
    h('p', { class: 'muted' }, [
      'Счётчики сервера, хабов и пользователей доступны по адресу ',
      h('code', { class: 'wrap' }, address),
      ', когда в настройках службы задан параметр ',
      h('code', {}, 'METRICS_TOKEN'),
      ' — токен не короче 32 символов (например, вывод ',
      h('code', {}, 'openssl rand -hex 32'),
      '). После изменения перезапустите службу панели; сборщик передаёт токен в заголовке ',
      h('code', {}, 'Authorization: Bearer'),
      '. Без токена адрес отвечает 404.',
    ]),
  ]);
}

// A card whose content `draw(answer, reload)` makes from the answer of
// `request`; it loads at once, and `reload()` loads it again.
function loadedCard(ctx, title, waiting, request, draw) {
  const alert = alertBox();
  const box = h('div', {}, loading(waiting));
  const reload = () => ctx.load(alert, request, (answer) => fill(box, draw(answer, reload)));
  reload();
  return card(title, [alert, box]);
}

// ---- protocols -------------------------------------------------------------------

function protocolsCard(ctx) {
  return loadedCard(
    ctx,
    'Протоколы',
    'Запрос настроек протоколов…',
    () => api('GET', url.protocols()),
    protocolParts,
  );
}

function protocolParts(answer, reload) {
  const build = answer.build || {};
  const parts = [
    h(
      'p',
      { class: 'muted small' },
      `Сборка сервера: ${build.version || '—'}, build ${build.build || '—'}`,
    ),
  ];
  const ipsec = answer.ipsec || {};
  if (ipsec.supported) parts.push(ipsecForm(ipsec, reload));
  for (const [key, label] of [
    ['openvpn', 'OpenVPN'],
    ['sstp', 'MS-SSTP'],
  ]) {
    const p = answer[key] || {};
    if (p.supported) parts.push(protocolSwitch(key, label, p.enabled, reload));
  }
  if (Array.isArray(answer.udp_ports)) parts.push(udpForm(answer.udp_ports, reload));
  return parts;
}

// The protocol `key` with its state and the button that turns it on or off.
function protocolSwitch(key, label, enabled, reload) {
  const toggle = button(enabled ? `Выключить ${label}` : `Включить ${label}`, {
    icon: 'power',
    small: true,
  });
  toggle.addEventListener('click', () =>
    act(toggle, async () => {
      const done = await api('PUT', url.protocol(key), { enabled: !enabled });
      toast(done.message);
      await reload();
    }),
  );
  return h(
    'div',
    { class: 'protocol-switch' },
    h('h3', {}, label, ' ', enabled ? badge('Включён', 'ok') : badge('Выключен', 'off')),
    toggle,
  );
}

function ipsecForm(ipsec, reload) {
  const check = (name, label, on) => {
    const f = field(label, { type: 'checkbox', name });
    f.input.checked = on;
    return f;
  };
  const l2tp = check('l2tp', 'L2TP поверх IPsec', ipsec.l2tp);
  const raw = check('l2tp_raw', 'L2TP без шифрования', ipsec.l2tp_raw);
  const etherip = check('etherip', 'EtherIP / L2TPv3 поверх IPsec', ipsec.etherip);
  const psk = field('Общий ключ (PSK)', {
    type: 'password',
    name: 'psk',
    value: ipsec.psk,
    required: true,
    autocomplete: 'off',
    hint: 'Без пробелов. Клиенты Windows принимают не более 9 символов.',
  });
  const reveal = button('Показать ключ', { small: true, tone: 'ghost' });
  reveal.addEventListener('click', () => {
    const hidden = psk.input.type === 'password';
    psk.input.type = hidden ? 'text' : 'password';
    reveal.querySelector('.btn-label').textContent = hidden ? 'Скрыть ключ' : 'Показать ключ';
  });
  const hub = field('Хаб по умолчанию', {
    name: 'default_hub',
    value: ipsec.default_hub,
    required: true,
    spellcheck: 'false',
  });
  return h(
    'div',
    {},
    h('h3', { class: 'subhead' }, 'L2TP/IPsec'),
    form({
      fields: [l2tp, raw, etherip, psk, hub],
      submitLabel: 'Сохранить L2TP/IPsec',
      submitIcon: 'check',
      reset: false,
      extra: [reveal],
      onSubmit: async (v) => {
        const answer = await api('PUT', url.protocolIpsec(), {
          l2tp: l2tp.input.checked,
          l2tp_raw: raw.input.checked,
          etherip: etherip.input.checked,
          psk: v.psk,
          default_hub: v.default_hub.trim(),
        });
        if (answer.warning) toast(answer.warning, 'info');
        await reload();
        return answer.message;
      },
    }),
  );
}

function udpForm(ports, reload) {
  const list = field('Порты UDP', {
    name: 'ports',
    value: ports.join(', '),
    required: true,
    hint: 'Через запятую, от 1 до 65535.',
  });
  return h(
    'div',
    {},
    h('h3', { class: 'subhead' }, 'Порты UDP'),
    form({
      fields: [list],
      submitLabel: 'Сохранить порты UDP',
      submitIcon: 'check',
      reset: false,
      check: (v) =>
        v.ports.split(',').every((p) => /^\s*\d{1,5}\s*$/.test(p))
          ? null
          : 'Порты: целые числа через запятую.',
      onSubmit: async (v) => {
        const answer = await api('PUT', url.udpPorts(), {
          ports: v.ports.split(',').map((p) => Number(p.trim())),
        });
        await reload();
        return answer.message;
      },
    }),
  );
}

// ---- TCP listeners ---------------------------------------------------------------

function listenersCard(ctx) {
  return loadedCard(
    ctx,
    'TCP-порты',
    'Запрос списка портов…',
    () => api('GET', url.listeners()),
    listenerParts,
  );
}

function listenerParts(answer, reload) {
  const port = field('Новый порт TCP', {
    name: 'port',
    type: 'number',
    min: 1,
    max: 65535,
    required: true,
  });
  return [
    h('p', { class: 'alert alert-warn' }, answer.warning),
    table({
      caption: 'TCP-порты сервера',
      empty: 'Сервер не слушает ни одного TCP-порта.',
      rows: answer.listeners || [],
      columns: [
        { label: 'Порт', cls: 'num', cell: (l) => String(l.port) },
        {
          label: 'Состояние',
          cell: (l) => (l.enabled ? badge('Работает', 'ok') : badge('Остановлен', 'off')),
        },
        {
          label: 'Действия',
          cls: 'actions',
          cell: (l) =>
            l.panel
              ? h('span', { class: 'muted small' }, 'Через этот порт работает панель')
              : listenerActions(l, reload),
        },
      ],
    }),
    form({
      fields: [port],
      submitLabel: 'Добавить порт',
      submitIcon: 'plus',
      onSubmit: async (v) => {
        const done = await api('POST', url.listeners(), { port: Number(v.port) });
        await reload();
        return done.message;
      },
    }),
  ];
}

function listenerActions(l, reload) {
  const toggle = button(l.enabled ? 'Остановить' : 'Запустить', {
    icon: l.enabled ? 'stop' : 'play',
    small: true,
    'aria-label': `${l.enabled ? 'Остановить' : 'Запустить'} порт ${l.port}`,
  });
  toggle.addEventListener('click', () =>
    act(toggle, async () => {
      const path = l.enabled ? url.listenerDisable(l.port) : url.listenerEnable(l.port);
      toast((await api('POST', path)).message);
      await reload();
    }),
  );
  const remove = button('Удалить', {
    icon: 'trash',
    small: true,
    tone: 'danger-ghost',
    'aria-label': `Удалить порт ${l.port}`,
  });
  remove.addEventListener('click', async () => {
    const done = await confirmDanger({
      title: `Удалить порт ${l.port}?`,
      text: 'Клиенты, которые подключаются через этот порт, больше не смогут подключиться.',
      actionLabel: 'Удалить порт',
      action: () => api('DELETE', url.listener(l.port)),
    });
    if (done) {
      toast(done.message);
      await reload();
    }
  });
  return [toggle, ' ', remove];
}

// ---- certificate -----------------------------------------------------------------

function certificateCard(ctx) {
  return loadedCard(
    ctx,
    'Сертификат сервера',
    'Запрос сертификата…',
    () => api('GET', url.serverCert()),
    certificateParts,
  );
}

// How long the certificate `c` has left, or how long ago it expired.
export function expiryText(c) {
  if (!c.expired) return `истекает через ${c.days_left} дн.`;
  const days = -c.days_left;
  return days > 0 ? `истёк ${days} дн. назад` : 'истёк менее суток назад';
}

// Asks before the server's certificate is replaced: clients that trust the
// old one stop trusting the server. Resolves to true when the user agreed.
function confirmReplacement(title) {
  return dialog({
    title,
    content: [
      h(
        'p',
        {},
        'Клиенты, доверяющие нынешнему сертификату, перестанут доверять серверу: профили OpenVPN ' +
          '(в них вписан сертификат) и сертификат для клиентов SSTP придётся раздать заново.',
      ),
    ],
    actionLabel: 'Заменить сертификат',
    actionIcon: 'key',
    action: () => true,
  });
}

// The error a form's submission ends with when the user said no: the form
// shows nothing and keeps what was typed.
function cancelled() {
  return Object.assign(new Error('cancelled'), { handled: true });
}

function certificateParts(answer, reload) {
  const c = answer.certificate || {};
  const name = field('Общее имя (CN)', {
    name: 'common_name',
    required: true,
    spellcheck: 'false',
  });
  const certPem = textArea('Сертификат (PEM)', 'certificate');
  const keyPem = textArea('Закрытый ключ (PEM)', 'private_key');
  return [
    answer.expires_soon
      ? h(
          'p',
          { class: c.expired ? 'alert alert-err' : 'alert alert-warn' },
          `Сертификат ${expiryText(c)}`,
        )
      : null,
    detailList([
      ['Субъект', c.subject || '—'],
      ['Издатель', c.issuer || '—'],
      ['Действует с', when(c.not_before)],
      ['Действует до', when(c.not_after)],
      ['SHA-256', h('code', { class: 'wrap' }, c.sha256)],
    ]),
    h('h3', { class: 'subhead' }, 'Создать новый самоподписанный сертификат'),
    form({
      fields: [name],
      submitLabel: 'Создать сертификат',
      submitIcon: 'key',
      onSubmit: async (v) => {
        if (!(await confirmReplacement('Создать новый сертификат сервера?'))) throw cancelled();
        const done = await api('POST', url.serverCertRegenerate(), {
          common_name: v.common_name.trim(),
        });
        await reload();
        return done.message;
      },
    }),
    h('h3', { class: 'subhead' }, 'Загрузить свой сертификат'),
    h(
      'p',
      { class: 'hint' },
      'VPN-сервер принимает только сертификаты с ключом RSA (ECDSA не подойдёт). Сертификат, ' +
        'выпущенный центром сертификации, вставьте вместе с промежуточными и корневым (сертификат ' +
        'сервера первым): сервер их не хранит и клиентам не передаёт, а панель впишет их в профили ' +
        'OpenVPN.',
    ),
    form({
      fields: [certPem, keyPem],
      submitLabel: 'Загрузить сертификат',
      submitIcon: 'check',
      onSubmit: async (v) => {
        if (!(await confirmReplacement('Заменить сертификат сервера?'))) throw cancelled();
        const done = await api('POST', url.serverCert(), {
          certificate: v.certificate,
          private_key: v.private_key,
        });
        await reload();
        return done.message;
      },
    }),
  ];
}

// A multi-line field shaped like field()'s, for PEM text whose line breaks
// matter.
let areaCount = 0;
function textArea(label, name) {
  const id = `area-${name}-${++areaCount}`;
  const input = h('textarea', {
    id,
    name,
    required: true,
    rows: 6,
    spellcheck: 'false',
    autocomplete: 'off',
    class: 'mono',
  });
  const wrap = h('div', { class: 'field field-full' }, h('label', { for: id }, label), input);
  wrap.input = input;
  return wrap;
}
