// Local bridges: which hub is joined to which network adapter of the VPN
// server's machine; creation from the adapters the server offers, deletion.

import { api, pageSeg } from '../api.js';
import * as url from '../endpoints.js';
import { h, fill } from '../dom.js';
import { translate } from '../terms.js';
import {
  alertBox,
  badge,
  button,
  card,
  confirmDanger,
  field,
  form,
  loading,
  noData,
  pageHeader,
  refreshButton,
  table,
  toast,
} from '../ui.js';

// Badge tones of the statuses the server prints for a bridge.
const BRIDGE_TONES = { Operating: 'ok', Error: 'err', Offline: 'off' };

export function renderBridges(ctx) {
  const listBox = h('div', {}, loading('Загрузка мостов…'));
  const listAlert = alertBox();
  const creation = newBridge(ctx, load);
  const refresh = refreshButton(() => Promise.all([load(), creation.loadChoices()]));

  ctx.main.append(
    pageHeader('Локальные мосты', {
      subtitle:
        'Локальный мост соединяет виртуальный хаб с физическим сетевым адаптером сервера: устройства VPN попадают в его локальную сеть.',
    }),
    card('Мосты', [listAlert, listBox], { actions: [refresh] }),
    creation.card,
  );

  function load() {
    return ctx.load(
      listAlert,
      () => api('GET', url.bridges()),
      (answer) => fill(listBox, bridgesTable(answer.bridges || [], load)),
      { failed: () => fill(listBox, noData()) },
    );
  }

  load();
  creation.loadChoices();
}

function bridgesTable(bridges, reload) {
  return table({
    caption: 'Локальные мосты',
    empty: 'Локальных мостов нет.',
    rows: bridges,
    columns: [
      {
        label: 'Хаб',
        cell: (b) => h('a', { href: `#/hubs/${pageSeg(b.hub)}`, class: 'strong wrap' }, b.hub),
      },
      {
        label: 'Сетевое устройство',
        cell: (b) => h('span', { class: 'mono wrap' }, b.interface),
      },
      {
        // As the server prints it: a bridge on a missing device is
        // an "Error".
        label: 'Состояние',
        cell: (b) => [
          b.status
            ? badge(translate(b.status), BRIDGE_TONES[b.status] || 'off', b.status)
            : h('span', { class: 'muted' }, '—'),
          b.warning ? h('p', { class: 'hint', 'data-bridge-warning': '' }, b.warning) : null,
        ],
      },
      { label: 'Действия', cls: 'actions', cell: (b) => bridgeActions(b, reload) },
    ],
  });
}

function bridgeActions(b, reload) {
  const remove = button('Удалить', {
    icon: 'trash',
    small: true,
    tone: 'danger-ghost',
    'aria-label': `Удалить мост ${b.hub} — ${b.interface}`,
  });
  remove.addEventListener('click', async () => {
    const done = await confirmDanger({
      title: 'Удалить мост?',
      text: `Хаб ${b.hub} будет отключён от устройства ${b.interface}.`,
      actionLabel: 'Удалить мост',
      action: () => api('DELETE', url.bridge(b.hub, b.interface)),
    });
    if (done) {
      toast(done.message);
      await reload();
    }
  });
  return h('div', { class: 'row-actions' }, remove);
}

// The card that creates a bridge, and `loadChoices()`, which offers the hubs
// and devices the server has. `reload()` reads the list after a creation.
function newBridge(ctx, reload) {
  const hub = field('Виртуальный хаб', {
    type: 'select',
    name: 'hub',
    required: true,
    options: [['', 'Загрузка…']],
  });
  const device = field('Сетевое устройство', {
    type: 'select',
    name: 'interface',
    required: true,
    options: [['', 'Загрузка…']],
    hint: 'Устройства, которые VPN-сервер может подключить к мосту.',
  });
  const createForm = form({
    fields: [hub, device],
    submitLabel: 'Создать мост',
    submitIcon: 'plus',
    reset: false,
    onSubmit: async (v) => {
      const answer = await api('POST', url.bridges(), { hub: v.hub, interface: v.interface });
      await reload();
      return answer.message;
    },
  });
  const choicesNote = h('p', { class: 'muted small', hidden: true });

  // Failures go to the creation form, whose own submit clears them; without
  // the choices there is nothing to create.
  const loadChoices = () =>
    ctx.load(
      createForm.alert,
      () =>
        Promise.all([api('GET', url.hubs()), api('GET', url.bridgeDevices())]).catch((error) => {
          if (ctx.alive) createForm.submitButton.disabled = true;
          throw error;
        }),
      ([hubs, devices]) => {
        const hubNames = (hubs.hubs || []).map((x) => x.name);
        const deviceNames = devices.devices || [];
        fillSelect(hub.input, hubNames, 'Нет хабов');
        fillSelect(device.input, deviceNames, 'Нет доступных устройств');
        const missing = [];
        if (!hubNames.length) missing.push('на сервере нет виртуальных хабов');
        if (!deviceNames.length)
          missing.push('VPN-сервер не сообщил ни одного сетевого устройства');
        choicesNote.textContent = missing.length
          ? `Создать мост сейчас нельзя: ${missing.join(', ')}.`
          : '';
        choicesNote.hidden = !missing.length;
        createForm.submitButton.disabled = missing.length > 0;
      },
      { keepAlert: true },
    );
  return { card: card('Новый мост', [choicesNote, createForm]), loadChoices };
}

// Offers `values` in `select`, keeping the choice made when it is still
// there; with none, `emptyText` stands and the select is disabled.
function fillSelect(select, values, emptyText) {
  const keep = select.value;
  fill(
    select,
    values.length ? h('option', { value: '' }, 'Выберите…') : h('option', { value: '' }, emptyText),
    values.map((v) => h('option', { value: v }, v)),
  );
  if (values.includes(keep)) select.value = keep;
  select.disabled = !values.length;
}
