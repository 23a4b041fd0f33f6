// Pieces shared by the pages about the people on the VPN: numbers, times and
// sizes as the server gives them, the kinds of sessions, and the session
// detail and disconnect used by the sessions tab and the user page.

import { api } from '../api.js';
import * as url from '../endpoints.js';
import { h } from '../dom.js';
import { formatBytes } from '../download.js';
import { term } from '../terms.js';
import { badge, busy, button, detailList, dialog, loading, toast } from '../ui.js';

const NUMBER = new Intl.NumberFormat('ru-RU');

// The size in bytes the way people read it ("1,5 МБ"); the exact count goes
// to the title. null or undefined gives "—".
export function bytes(value) {
  if (value === null || value === undefined) return '—';
  return h('span', { title: `${NUMBER.format(value)} байт` }, formatBytes(Number(value)));
}

export function count(value) {
  return value === null || value === undefined ? '—' : NUMBER.format(value);
}

// An ISO time from the server, shown in the browser's zone; null gives
// `none` ("—" unless told).
export function when(iso, none = '—') {
  if (!iso) return none;
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return iso;
  return h('time', { datetime: iso, title: iso }, date.toLocaleString('ru-RU'));
}

// "+03:00" as minutes east of UTC, or null.
export function offsetMinutes(text) {
  const m = /^([+-])(\d{2}):(\d{2})$/.exec(text || '');
  if (!m) return null;
  return (m[1] === '-' ? -1 : 1) * (Number(m[2]) * 60 + Number(m[3]));
}

// The browser's own UTC offset now, as "+03:00".
export function browserOffset(date = new Date()) {
  const minutes = -date.getTimezoneOffset();
  const sign = minutes < 0 ? '-' : '+';
  const abs = Math.abs(minutes);
  return `${sign}${String(Math.floor(abs / 60)).padStart(2, '0')}:${String(abs % 60).padStart(2, '0')}`;
}

// The value of an <input type="datetime-local"> (the browser's zone) as an
// ISO time in UTC with seconds, the form the server takes; null when empty
// or not a time.
export function localInputToIso(value) {
  if (!value) return null;
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return null;
  return date.toISOString().replace(/\.\d{3}Z$/, 'Z');
}

// An ISO time as the value of an <input type="datetime-local">, in the
// browser's zone.
export function isoToLocalInput(iso) {
  if (!iso) return '';
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return '';
  const pad = (n) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}T${pad(
    date.getHours(),
  )}:${pad(date.getMinutes())}`;
}

// The same moment on the server's clock ("31.12.2026, 23:59"), given the
// server's UTC offset; null when the offset is unknown.
export function serverClock(iso, serverOffset) {
  const minutes = offsetMinutes(serverOffset);
  if (!iso || minutes === null) return null;
  const shifted = new Date(new Date(iso).getTime() + minutes * 60000);
  return shifted.toLocaleString('ru-RU', {
    timeZone: 'UTC',
    year: 'numeric',
    month: '2-digit',
    day: '2-digit',
    hour: '2-digit',
    minute: '2-digit',
  });
}

// A time as the server keeps it: on the server's clock and labelled with its
// zone when the zone is known, else on the browser's clock and labelled with
// the browser's offset, so that the label always names the clock shown.
// {text, label}; null for no time.
export function zonedTime(iso, zone) {
  if (!iso) return null;
  const server = zone ? serverClock(iso, zone.utc_offset) : null;
  if (server) return { text: server, label: zoneText(zone) };
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return { text: iso, label: '' };
  return { text: date.toLocaleString('ru-RU'), label: `UTC${browserOffset(date)}` };
}

export function zoneText(zone) {
  if (!zone) return 'часовой пояс сервера неизвестен';
  return `${zone.name ? `${zone.name}, ` : ''}UTC${zone.utc_offset}`;
}

// ---- sessions -------------------------------------------------------------------

// Sessions the server opens itself, by their names, and cascades (known from
// the session's detail).
const KIND_LABELS = {
  securenat: 'Сеанс SecureNAT',
  bridge: 'Сеанс локального моста',
  cascade: 'Каскадное соединение',
  l3switch: 'Сеанс L3-коммутатора',
};

// Why disconnecting a session of each kind deserves a second thought.
const KIND_WARNINGS = {
  securenat:
    'Это сеанс SecureNAT: пока он отключён, клиенты хаба не получают адресов от виртуального DHCP и не выходят в сеть через виртуальный NAT.',
  bridge:
    'Это сеанс локального моста: пока он отключён, хаб не связан с сетевым устройством сервера.',
  cascade:
    'Это сеанс каскадного соединения: связь между хабами прервётся, пока каскад не подключится снова.',
  l3switch: 'Это сеанс L3-коммутатора: маршрутизация между хабами прервётся.',
};

export function kindFromName(name) {
  if (/^SID-SECURENAT-/.test(name)) return 'securenat';
  if (/^SID-LOCALBRIDGE-/.test(name)) return 'bridge';
  if (/^SID-LINK-/.test(name)) return 'cascade';
  if (/^SID-L3-/.test(name)) return 'l3switch';
  return 'user';
}

export function kindBadge(kind) {
  return KIND_LABELS[kind] ? badge(KIND_LABELS[kind], 'warn') : null;
}

// Rows of a session's detail: [label, value] with the server's values.
function sessionRows(s) {
  return [
    ['Сеанс', h('span', { class: 'mono' }, s.session_name)],
    ['Вид', KIND_LABELS[s.kind] || 'Сеанс пользователя'],
    ['Пользователь', s.username || '—'],
    ['Адрес клиента', s.client_ip || '—'],
    ['Имя узла клиента', s.client_host || '—'],
    ['Программа клиента', s.client_product || '—'],
    ['Версия клиента', s.client_version || '—'],
    ['ОС клиента', s.client_os || '—'],
    ['Протокол', s.protocol ? term(s.protocol) : '—'],
    ['Шифрование', s.encryption ? term(s.encryption) : '—'],
    ['Сжатие', s.compression ? term(s.compression) : '—'],
    ['Подключён с', when(s.connected_since)],
    ['Сеанс установлен с', when(s.established_since)],
    ['TCP-соединений', count(s.tcp_connections)],
    ['Отправлено', bytes(s.outgoing_bytes)],
    ['Получено', bytes(s.incoming_bytes)],
    ['UDP-ускорение', s.udp_acceleration ? term(s.udp_acceleration) : '—'],
    ['Режим моста или маршрутизатора', s.bridge_mode ? term(s.bridge_mode) : '—'],
  ];
}

// Opens the detail of one session, read from the server.
export function showSession(hub, name) {
  const body = h('div', {}, loading('Загрузка сведений о сеансе…'));
  const shown = dialog({
    title: `Сеанс ${name}`,
    content: [body],
    actionLabel: 'Закрыть',
    cancelLabel: null,
    action: async () => true,
  });
  api('GET', url.hubSession(hub, name)).then(
    (answer) => body.replaceChildren(detailList(sessionRows(answer.session || {}))),
    (error) =>
      body.replaceChildren(
        h('p', { class: 'alert alert-err' }, (error.lines || [String(error)]).join(' ')),
      ),
  );
  return shown;
}

// Disconnects a session; a session the server runs itself (SecureNAT, a
// bridge, a cascade) is disconnected only after the administrator agrees.
// Resolves to true when the session was disconnected.
export async function disconnectSession(hub, name, trigger) {
  let kind = kindFromName(name);
  if (kind === 'user') {
    try {
      const answer = await busy(trigger, () => api('GET', url.hubSession(hub, name)));
      kind = (answer && answer.session && answer.session.kind) || kind;
    } catch {
      // The detail is only asked for the warning; the disconnect says the rest.
    }
  }
  if (KIND_LABELS[kind]) {
    const done = await dialog({
      title: `Отключить сеанс ${name}?`,
      content: [h('p', {}, KIND_WARNINGS[kind])],
      actionLabel: 'Отключить сеанс',
      actionIcon: 'stop',
      tone: 'danger',
      action: () => api('DELETE', url.hubSession(hub, name)),
    });
    if (done) toast(done.message);
    return Boolean(done);
  }
  const answer = await busy(trigger, () => api('DELETE', url.hubSession(hub, name))).catch(
    (error) => {
      toast(error.lines || [String(error)], 'err');
      return null;
    },
  );
  if (answer) toast(answer.message);
  return Boolean(answer);
}

// A session row's name cell: the name and the badge of its kind.
export function sessionCell(session) {
  return [
    h('span', { class: 'strong mono' }, session.session_name),
    ' ',
    kindBadge(kindFromName(session.session_name)),
  ];
}

// A session row's buttons: its detail, and its disconnect, after which
// `reload` draws the list again.
export function sessionActions(hub, session, reload) {
  const more = button('Подробнее', {
    small: true,
    'aria-label': `Подробнее о сеансе ${session.session_name}`,
    onclick: () => showSession(hub, session.session_name),
  });
  const cut = button('Отключить', {
    icon: 'stop',
    small: true,
    tone: 'danger-ghost',
    'aria-label': `Отключить сеанс ${session.session_name}`,
  });
  cut.addEventListener('click', async () => {
    if (await disconnectSession(hub, session.session_name, cut)) await reload();
  });
  return h('div', { class: 'row-actions' }, more, cut);
}
