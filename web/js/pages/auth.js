// First setup of the administrator password, and sign-in.

import { api, setToken } from '../api.js';
import * as url from '../endpoints.js';
import { h, brandMark } from '../dom.js';
import { field, form, alertBox } from '../ui.js';

function authCard(title, intro, note, body) {
  const noteBox = alertBox();
  if (note) noteBox.show(note, 'info');
  return h(
    'div',
    { class: 'auth-wrap' },
    h(
      'main',
      { class: 'auth-card', id: 'main' },
      h(
        'div',
        { class: 'auth-brand' },
        brandMark(),
        h('span', {}, 'Tarnwick', h('small', {}, 'Server Admin')),
      ),
      h('h1', { class: 'auth-title', tabindex: '-1' }, title),
      h('p', { class: 'muted' }, intro),
      noteBox,
      body,
    ),
  );
}

export function renderSetup(root, { note, done }) {
  const password = field('Новый пароль администратора', {
    type: 'password',
    name: 'password',
    required: true,
    minlength: 3,
    autocomplete: 'new-password',
    hint: 'Не менее 3 символов, без пробелов и кавычек.',
  });
  const repeat = field('Повторите пароль', {
    type: 'password',
    name: 'repeat',
    required: true,
    autocomplete: 'new-password',
  });
  const setupForm = form({
    fields: [password, repeat],
    submitLabel: 'Задать пароль и войти',
    submitIcon: 'check',
    reset: false,
    cls: 'form-stack',
    check: (v) => {
      if (v.password !== v.password.trim())
        return 'Пароль не должен начинаться или заканчиваться пробелом.';
      if ([...v.password].length < 3) return 'Пароль должен быть не менее 3 символов.';
      if (v.password !== v.repeat) return 'Пароли не совпадают.';
      return null;
    },
    onSubmit: async (v) => {
      const answer = await api(
        'POST',
        url.setupInitialPassword(),
        { password: v.password },
        { signedIn: false },
      );
      setToken(answer.session);
      done();
    },
  });
  root.append(
    authCard(
      'Первоначальная настройка',
      'VPN-сервер ещё не защищён паролем. Задайте пароль администратора: он станет паролем VPN-сервера и паролем входа в эту панель.',
      note,
      setupForm,
    ),
  );
  root.querySelector('h1').focus();
  password.input.focus();
}

export function renderLogin(root, { note, done }) {
  const password = field('Пароль администратора', {
    type: 'password',
    name: 'password',
    required: true,
    autocomplete: 'current-password',
  });
  const loginForm = form({
    fields: [password],
    submitLabel: 'Войти',
    submitIcon: 'check',
    reset: false,
    cls: 'form-stack',
    onSubmit: async (v) => {
      const answer = await api('POST', url.login(), { password: v.password }, { signedIn: false });
      setToken(answer.session);
      done();
    },
  });
  root.append(
    authCard('Вход в панель', 'Введите пароль администратора VPN-сервера.', note, loginForm),
  );
  password.input.focus();
}
