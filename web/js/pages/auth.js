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

// The setup code, asked for while no password is stored and the browser is
// not on the panel's own machine: the service writes it to its log at start.
function setupCodeField() {
  return field('Код установки', {
    name: 'setup_code',
    required: true,
    autocomplete: 'off',
    spellcheck: 'false',
    hint: 'Служба записывает код в свой журнал при запуске (journalctl -u tarnwick-admin).',
  });
}

// The body with the setup code when the form has one.
function withCode(body, v) {
  return typeof v.setup_code === 'string' ? { ...body, setup_code: v.setup_code.trim() } : body;
}

export function renderSetup(root, { note, done, setupCode = false }) {
  const password = field('Новый пароль администратора', {
    type: 'password',
    name: 'password',
    required: true,
    minlength: 8,
    autocomplete: 'new-password',
    hint: 'Не менее 8 символов, без пробелов и кавычек.',
  });
  const repeat = field('Повторите пароль', {
    type: 'password',
    name: 'repeat',
    required: true,
    autocomplete: 'new-password',
  });
  const setupForm = form({
    fields: setupCode ? [setupCodeField(), password, repeat] : [password, repeat],
    submitLabel: 'Задать пароль и войти',
    submitIcon: 'check',
    reset: false,
    cls: 'form-stack',
    check: (v) => {
      if (v.password !== v.password.trim())
        return 'Пароль не должен начинаться или заканчиваться пробелом.';
      if ([...v.password].length < 8) return 'Пароль должен быть не менее 8 символов.';
      if (v.password !== v.repeat) return 'Пароли не совпадают.';
      return null;
    },
    onSubmit: async (v) => {
      const answer = await api(
        'POST',
        url.setupInitialPassword(),
        withCode({ password: v.password }, v),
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

export function renderLogin(root, { note, done, setupCode = false }) {
  const password = field('Пароль администратора', {
    type: 'password',
    name: 'password',
    required: true,
    autocomplete: 'current-password',
  });
  const loginForm = form({
    fields: setupCode ? [password, setupCodeField()] : [password],
    submitLabel: 'Войти',
    submitIcon: 'check',
    reset: false,
    cls: 'form-stack',
    onSubmit: async (v) => {
      const answer = await api('POST', url.login(), withCode({ password: v.password }, v), {
        signedIn: false,
      });
      setToken(answer.session);
      done();
    },
  });
  root.append(
    authCard('Вход в панель', 'Введите пароль администратора VPN-сервера.', note, loginForm),
  );
  password.input.focus();
}
