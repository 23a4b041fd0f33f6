// A hub's settings (the most sessions, showing the hub to anonymous users)
// and its state and traffic as the server counts them.

import { api } from '../api.js';
import * as url from '../endpoints.js';
import { h, fill } from '../dom.js';
import { alertBox, card, detailList, field, form, loading, refreshButton } from '../ui.js';
import { bytes, count, when } from './people.js';

const STATUS = { Online: 'Включён', Offline: 'Выключен' };
const TYPES = { Standalone: 'Автономный', Static: 'Статический', Dynamic: 'Динамический' };

export function renderHubSettings(ctx, hub, panel) {
  const alert = alertBox();
  const stateBox = h('div', {}, loading('Загрузка состояния хаба…'));
  const formBox = h('div', {}, loading());
  const refresh = refreshButton(() => load());
  panel.append(
    alert,
    card('Состояние и трафик', stateBox, { actions: [refresh] }),
    card('Настройки хаба', formBox),
  );

  function drawState(s) {
    const out = (s.traffic && s.traffic.outgoing) || {};
    const inc = (s.traffic && s.traffic.incoming) || {};
    fill(
      stateBox,
      detailList([
        ['Состояние', STATUS[s.status] || s.status || '—'],
        ['Тип', TYPES[s.type] || s.type || '—'],
        ['SecureNAT', s.secure_nat ? 'Включён' : 'Выключен'],
        ['Сеансов', count(s.sessions)],
        ['Пользователей', count(s.users)],
        ['Групп', count(s.groups)],
        ['Записей в таблице MAC', count(s.mac_tables)],
        ['Записей в таблице IP', count(s.ip_tables)],
        ['Входов', count(s.num_logins)],
        ['Последний вход', when(s.last_login)],
        ['Последний обмен данными', when(s.last_communication)],
        ['Создан', when(s.created)],
        [
          'Отправлено: одноадресно',
          [bytes(out.unicast_bytes), ` (${count(out.unicast_packets)} пакетов)`],
        ],
        [
          'Отправлено: широковещательно',
          [bytes(out.broadcast_bytes), ` (${count(out.broadcast_packets)} пакетов)`],
        ],
        [
          'Получено: одноадресно',
          [bytes(inc.unicast_bytes), ` (${count(inc.unicast_packets)} пакетов)`],
        ],
        [
          'Получено: широковещательно',
          [bytes(inc.broadcast_bytes), ` (${count(inc.broadcast_packets)} пакетов)`],
        ],
      ]),
    );
  }

  function drawForm(s) {
    const max = field('Максимум одновременных сеансов', {
      type: 'number',
      name: 'max_sessions',
      required: true,
      min: '0',
      max: '4294967295',
      step: '1',
      value: String(s.max_sessions ?? 0),
      hint: '0 — без ограничения.',
    });
    const enumerate = field('Показ хаба анонимным пользователям', {
      type: 'select',
      name: 'enum_allowed',
      required: true,
      options: [
        ['yes', 'Показывать в списке хабов'],
        ['no', 'Скрывать'],
      ],
      value: s.enum_allowed ? 'yes' : 'no',
    });
    fill(
      formBox,
      form({
        fields: [max, enumerate],
        submitLabel: 'Сохранить',
        submitIcon: 'check',
        reset: false,
        onSubmit: async (v) => {
          const answer = await api('PUT', url.hubSettings(hub), {
            max_sessions: Number(v.max_sessions),
            enum_allowed: v.enum_allowed === 'yes',
          });
          await load();
          return answer.message;
        },
      }),
    );
  }

  function load() {
    return ctx.load(
      alert,
      () => api('GET', url.hubSettings(hub)),
      (answer) => {
        drawState(answer.settings || {});
        drawForm(answer.settings || {});
      },
    );
  }
  load().then(() => {
    if (!ctx.alive || !stateBox.querySelector('.loading')) return;
    fill(stateBox, h('p', { class: 'empty' }, 'Сервер не сообщил состояния хаба.'));
    fill(formBox);
  });
}
