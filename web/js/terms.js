// The VPN server's own words in the administrator's language. The tool prints
// its values in English; the page shows them in Russian and keeps the printed
// text in a tooltip for those who know the English names.

import { h } from './dom.js';

const VALUES = {
  // Sessions and their places.
  'Local Session': 'Локальный сеанс',
  'Cascade Connection': 'Каскадное соединение',
  'Local Bridge': 'Локальный мост',
  'Ethernet Bridge': 'Мост Ethernet',
  'SecureNAT Session': 'Сеанс SecureNAT',
  // Connections and authentication.
  'Direct TCP/IP Connection': 'Прямое подключение TCP/IP',
  'Standard Password Authentication': 'Стандартная аутентификация по паролю',
  'Password Authentication': 'Аутентификация по паролю',
  'Anonymous Authentication': 'Анонимный доступ',
  // Switches and states.
  Enable: 'Включено',
  Disable: 'Выключено',
  Enabled: 'Включено',
  Disabled: 'Выключено',
  Yes: 'Да',
  No: 'Нет',
  Infinite: 'Без ограничения',
  Online: 'Включён',
  Offline: 'Отключён',
  Operating: 'Работает',
  Error: 'Ошибка',
  Retrying: 'Повторная попытка',
  Connecting: 'Подключение',
  'Connection Completed (Session Established)': 'Подключено (сеанс установлен)',
  Standalone: 'Автономный',
  '(None)': 'нет',
};

// The error texts the server puts into a connection's status.
const ERRORS = {
  'User authentication failed.': 'Неверное имя пользователя или пароль.',
  'The specified Virtual Hub does not exist on the server.': 'На сервере нет такого хаба.',
  'Connection to the server failed. Check network connection and make sure that address and port number of destination server are correct.':
    'Не удалось подключиться к серверу: проверьте сеть, адрес и порт.',
  'Connection to the server failed.': 'Не удалось подключиться к серверу.',
  'Access has been denied.': 'В доступе отказано.',
};

// The words the tool puts in brackets after a switch ("No (No Compression)").
const QUALIFIERS = {
  'No Compression': 'без сжатия',
  'Compression Enabled': 'сжатие включено',
};

const SIZE_UNITS = { bytes: 'байт', KBytes: 'КБ', MBytes: 'МБ', GBytes: 'ГБ', TBytes: 'ТБ' };

// `value` in Russian, or as printed when it is not a known word.
export function translate(value) {
  if (typeof value !== 'string') return value;
  if (VALUES[value]) return VALUES[value];
  const cipher = /^Enabled \(Algorithm: (.+)\)$/.exec(value);
  if (cipher) return `Включено (алгоритм: ${cipher[1]})`;
  const qualified = /^(Yes|No) \((.+)\)$/.exec(value);
  if (qualified) return `${VALUES[qualified[1]]} (${QUALIFIERS[qualified[2]] || qualified[2]})`;
  // The tool writes "3.94 KBytes" with a point and thousands with commas.
  const size = /^([\d,]+)(?:\.(\d+))? (bytes|KBytes|MBytes|GBytes|TBytes)$/.exec(value);
  if (size) {
    const whole = size[1].replace(/,/g, '\u00a0');
    return `${whole}${size[2] ? `,${size[2]}` : ''} ${SIZE_UNITS[size[3]]}`;
  }
  const error = /^Error (\d+): (.*)$/.exec(value);
  if (error) return `Ошибка ${error[1]}: ${ERRORS[error[2]] || error[2]}`;
  return value;
}

// A text node for `value`: the Russian word with the printed one as its
// tooltip, or the printed value alone.
export function term(value, attrs = {}) {
  const shown = translate(value);
  return h('span', { ...attrs, title: shown !== value ? value : (attrs.title ?? null) }, shown);
}
