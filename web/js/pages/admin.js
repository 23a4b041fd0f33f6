// The administrator's password, and the factory reset of the VPN server.

import { api, dropToken } from '../api.js';
import * as url from '../endpoints.js';
import { h } from '../dom.js';
import { button, card, dialog, field, form, pageHeader } from '../ui.js';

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
    minlength: 3,
    autocomplete: 'new-password',
    hint: 'Не менее 3 символов, без пробелов и кавычек.',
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
      if ([...v.new_password].length < 3) return 'Новый пароль должен быть не менее 3 символов.';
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
        'Пароль меняется на VPN-сервере и в панели одновременно. Открытые сеансы панели остаются действительными.',
      ),
      passwordForm,
    ]),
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
        'Вся конфигурация VPN-сервера будет удалена безвозвратно. Действие займёт до полуминуты.',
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
