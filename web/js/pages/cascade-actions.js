// What the list of a hub's cascade connections and the page of one connection
// share: the status badge, the editor, deletion, start and stop.

import { api } from '../api.js';
import * as url from '../endpoints.js';
import { busy, colorBadge, confirmDanger, dialog, field, showError, toast } from '../ui.js';
import { translate } from '../terms.js';

export function cascadeBadge(conn) {
  if (!conn.status_text) return colorBadge('Неизвестно', '#6b7280');
  // The server's error texts come in English; the printed status is the tooltip.
  return colorBadge(translate(conn.status_text), conn.status_color, conn.raw_status);
}

// Fields shared by creation and editing; `values` prefills them.
export function connectionFields(values = {}, { withName }) {
  const fields = [];
  if (withName) {
    fields.push(
      field('Имя соединения', {
        name: 'name',
        required: true,
        autocomplete: 'off',
        spellcheck: 'false',
        hint: 'Без пробелов.',
      }),
    );
  }
  fields.push(
    field('Сервер назначения', {
      name: 'host',
      required: true,
      value: values.host,
      autocomplete: 'off',
      spellcheck: 'false',
      placeholder: 'vpn.example.org или 203.0.113.5',
    }),
    field('Порт', {
      name: 'port',
      type: 'number',
      required: true,
      min: 1,
      max: 65535,
      value: values.port ?? 443,
      inputmode: 'numeric',
    }),
    field('Хаб назначения', {
      name: 'destination_hub',
      required: true,
      value: values.destination_hub,
      autocomplete: 'off',
      spellcheck: 'false',
    }),
    field('Пользователь на сервере назначения', {
      name: 'username',
      required: true,
      value: values.username,
      autocomplete: 'off',
      spellcheck: 'false',
    }),
    field('Пароль на сервере назначения', {
      name: 'password',
      type: 'password',
      required: true,
      autocomplete: 'new-password',
      hint: withName ? null : 'Введите пароль заново: сервер не сообщает сохранённый пароль.',
    }),
  );
  return fields;
}

export function bodyOf(v, hub, name) {
  return {
    name,
    host: v.host.trim(),
    port: Number(v.port),
    username: v.username.trim(),
    password: v.password,
    hub,
    destination_hub: v.destination_hub.trim(),
  };
}

// Opens the editor for one connection, prefilled from its settings, which
// are read with progress on `opener`. Resolves to the server's answer, or
// null when cancelled.
export async function editConnection(hub, name, known, opener) {
  if (opener.classList.contains('is-busy')) return null;
  let values = {
    host: known.destination_host || known.destination_server,
    destination_hub: known.destination_hub,
    username: known.username,
  };
  try {
    const answer = await busy(opener, () => api('GET', url.cascade(hub, name)));
    const d = answer.details || {};
    values = {
      host: d['Destination VPN Server Host Name'] ?? values.host,
      port: d['Destination VPN Server Port Number'] ?? values.port,
      destination_hub: d['Destination VPN Server Virtual Hub Name'] ?? values.destination_hub,
      username: d['User Name'] ?? values.username,
    };
  } catch (error) {
    if (error.handled) return null;
  }
  return dialog({
    title: `Изменить соединение ${name}`,
    fields: connectionFields(values, { withName: false }),
    actionLabel: 'Сохранить',
    actionIcon: 'check',
    action: async (v) => {
      const answer = await api('PUT', url.cascade(hub, name), bodyOf(v, hub, name));
      toast(answer.message);
      return answer;
    },
  });
}

export function deleteConnection(hub, name) {
  return confirmDanger({
    title: `Удалить соединение ${name}?`,
    text: `Каскадное соединение будет удалено из хаба ${hub}; если оно подключено, связь прервётся.`,
    actionLabel: 'Удалить соединение',
    action: () => api('DELETE', url.cascade(hub, name)),
  });
}

// Start or stop; gives the server's answer, or null after a failure shown.
export async function switchConnection(hub, name, on) {
  try {
    const answer = await api('POST', on ? url.cascadeStart(hub, name) : url.cascadeStop(hub, name));
    toast(answer.message);
    return answer;
  } catch (error) {
    showError(error);
    return null;
  }
}
