// The administrator's password, where the VPN server takes management from,
// and the factory reset of the VPN server.

import { api, dropToken } from '../api.js';
import * as url from '../endpoints.js';
import { fill, h } from '../dom.js';
import {
  alertBox,
  badge,
  busy,
  button,
  card,
  dialog,
  field,
  form,
  pageHeader,
  showError,
  toast,
} from '../ui.js';

const RESET_WORD = 'СБРОС';

export function renderAdmin(ctx) {
  const current = field('Текущий пароль', {
    type: 'password',
    name: 'current_password',
    required: true,
    autocomplete: 'current-password',
  });
  const next = field('Новый пароль', {
    type: 'password',
    name: 'new_password',
    required: true,
    minlength: 8,
    autocomplete: 'new-password',
    hint: 'Не менее 8 символов, без пробелов и кавычек.',
  });
  const repeat = field('Повторите новый пароль', {
    type: 'password',
    name: 'repeat',
    required: true,
    autocomplete: 'new-password',
  });
  const passwordForm = form({
    fields: [current, next, repeat],
    submitLabel: 'Сменить пароль',
    submitIcon: 'key',
    cls: 'form-narrow',
    check: (v) => {
      if ([...v.new_password].length < 8) return 'Новый пароль должен быть не менее 8 символов.';
      if (v.new_password !== v.repeat) return 'Новые пароли не совпадают.';
      return null;
    },
    onSubmit: async (v) => {
      const answer = await api('POST', url.changePassword(), {
        current_password: v.current_password,
        new_password: v.new_password,
      });
      return answer.message;
    },
  });

  const resetBtn = button('Сбросить к заводским настройкам…', {
    icon: 'trash',
    tone: 'danger',
    onclick: () => askReset(ctx),
  });

  ctx.main.append(
    pageHeader('Администратор', {
      subtitle: 'Пароль администратора — это пароль VPN-сервера; он же служит для входа в панель.',
    }),
    card('Смена пароля', [
      h(
        'p',
        { class: 'muted' },
        'Пароль меняется на VPN-сервере и в панели одновременно. Остальные открытые сеансы панели завершатся, этот останется.',
      ),
      passwordForm,
    ]),
    adminIpCard(),
    card(
      'Сброс к заводским настройкам',
      [
        h(
          'p',
          {},
          'Служба VPN-сервера будет остановлена, её конфигурация удалена — со всеми хабами, пользователями, каскадами и мостами, — сохранённый пароль панели стёрт, после чего служба запустится с чистой конфигурацией.',
        ),
        h(
          'p',
          { class: 'muted' },
          'Все сеансы панели завершатся; затем нужно будет заново задать пароль администратора.',
        ),
        h('div', { class: 'form-actions' }, resetBtn),
      ],
      { cls: 'card-danger' },
    ),
  );
}

// The VPN server's own management port answers on every address it listens
// on and has no lockout of its own; its adminip.txt can limit it to this
// machine.
function adminIpCard() {
  const state = h('p', {}, 'Загрузка…');
  const alert = alertBox();
  const toggle = button('Разрешить управление только с этой машины', {
    icon: 'key',
    disabled: true,
    role: 'switch',
    'aria-checked': 'false',
  });
  let localOnly = false;
  const show = (s) => {
    localOnly = s.local_only === true;
    const custom = s.exists && !localOnly;
    toggle.disabled = !s.available || custom;
    toggle.setAttribute('aria-checked', String(localOnly));
    toggle.querySelector('.btn-label').textContent = localOnly
      ? 'Разрешить управление с любого адреса'
      : 'Разрешить управление только с этой машины';
    let text;
    if (!s.available)
      text = `Каталог настроек VPN-сервера не найден (${s.path}); переключатель недоступен.`;
    else if (custom)
      text = `В файле ${s.path} уже есть свои правила (${(s.rules || []).join(', ') || 'пусто'}); панель их не меняет.`;
    else if (localOnly) text = `Файл ${s.path} разрешает управление только с 127.0.0.1 и ::1.`;
    else text = 'Управление принимается с любого адреса, на котором слушает VPN-сервер.';
    fill(
      state,
      localOnly
        ? badge('Только с этой машины', 'ok')
        : badge(custom ? 'Свои правила' : 'С любого адреса', 'warn'),
      ' ',
      text,
    );
  };
  toggle.addEventListener('click', async () => {
    alert.hide();
    try {
      const answer = await busy(toggle, () =>
        api('PUT', url.adminIp(), { local_only: !localOnly }),
      );
      show(answer);
      toast(answer.message);
    } catch (error) {
      showError(error, alert);
    }
  });
  api('GET', url.adminIp()).then(show, (error) => {
    fill(state, '');
    showError(error, alert);
  });
  return card('Доступ к управлению VPN-сервером', [
    h(
      'p',
      { class: 'muted' },
      'Порт управления VPN-сервера отвечает на всех его адресах и не ограничивает попытки подобрать пароль. Если панель работает на той же машине, разрешите управление только с неё.',
    ),
    alert,
    state,
    h('div', { class: 'form-actions' }, toggle),
  ]);
}

async function askReset(ctx) {
  const word = field(`Для подтверждения введите слово ${RESET_WORD}`, {
    name: 'word',
    required: true,
    autocomplete: 'off',
    spellcheck: 'false',
  });
  const answer = await dialog({
    title: 'Сбросить сервер к заводским настройкам?',
    content: [
      h(
        'p',
        {},
        'Будут удалены конфигурация VPN-сервера (хабы, пользователи, каскады, сертификат) и пароль администратора панели. Действие займёт до полуминуты.',
      ),
      h(
        'p',
        {},
        'Сохранятся: снимок текущей конфигурации (из него её можно восстановить на странице «История конфигурации»), список адресов управления adminip.txt и публичный адрес для профилей подключения.',
      ),
    ],
    fields: [word],
    actionLabel: 'Сбросить сервер',
    actionIcon: 'trash',
    tone: 'danger',
    ready: (v) => v.word.trim() === RESET_WORD,
    action: () => api('POST', url.resetSettings()),
  });
  if (!answer) return;
  // The server has ended every session, this one included.
  dropToken();
  const steps = answer.steps || [];
  const errors = answer.errors || [];
  await dialog({
    title: answer.message || 'Сброс выполнен',
    content: [
      steps.length
        ? h(
            'ul',
            { class: 'steps' },
            steps.map((s) => h('li', { class: 'step-ok' }, s)),
          )
        : null,
      errors.length
        ? [
            h('p', { class: 'strong' }, 'Не удалось:'),
            h(
              'ul',
              { class: 'steps' },
              errors.map((s) => h('li', { class: 'step-err' }, s)),
            ),
          ]
        : null,
      h('p', { class: 'muted' }, 'Теперь задайте пароль администратора заново.'),
    ],
    actionLabel: 'Продолжить',
    actionIcon: 'check',
    cancelLabel: null,
    action: async () => true,
  });
  // A clean server starts over on the overview.
  history.replaceState(null, '', '#/');
  ctx.restart({ afterReset: true, note: 'Сервер сброшен к заводским настройкам.' });
}
