// VPN Azure relay and the dynamic-DNS name of the VPN server.

import { api } from '../api.js';
import * as url from '../endpoints.js';
import { h, fill, clear } from '../dom.js';
import {
  act,
  alertBox,
  badge,
  button,
  busy,
  card,
  field,
  form,
  loading,
  pageHeader,
  showError,
  toast,
} from '../ui.js';

// The tool prints "(None)" where no name is assigned.
const shown = (value) => (!value || value === '(None)' || value === '-' ? null : value);

export function renderNetwork(ctx) {
  const azure = azureCard(ctx);
  ctx.main.append(
    pageHeader('VPN Azure и DDNS', {
      subtitle:
        'VPN Azure позволяет подключаться к серверу без открытых портов и публичного IP-адреса через облачный ретранслятор; динамический DNS даёт серверу постоянное имя.',
    }),
    azure.card,
    ddnsCard(ctx, azure.load),
  );
  renderConnectionSettings(ctx);
}

// One row of a details list; `test` names the value for the browser tests,
// `missing` stands where there is no value.
function row(label, value, test, missing = 'не назначено') {
  return h(
    'div',
    { class: 'detail-row' },
    h('dt', {}, label),
    h(
      'dd',
      { dataset: test ? { test } : undefined },
      value || h('span', { class: 'muted' }, missing),
    ),
  );
}

// ---- VPN Azure -------------------------------------------------------------------

// The VPN Azure card, loading at once; `load()` reads it again.
function azureCard(ctx) {
  const box = h('div', {}, loading('Запрос состояния VPN Azure…'));
  const alert = alertBox();
  const toggle = button('…', { icon: 'power', disabled: true });
  let enabled = null;

  function load() {
    return ctx.load(
      alert,
      () => api('GET', url.azure()),
      (a) => {
        enabled = a.enabled === true;
        fill(box, azureDetails(a, enabled));
        toggle.querySelector('.btn-label').textContent = enabled
          ? 'Выключить VPN Azure'
          : 'Включить VPN Azure';
        toggle.classList.toggle('btn-primary', !enabled);
        toggle.classList.toggle('btn-secondary', enabled);
        toggle.disabled = false;
      },
    );
  }
  toggle.addEventListener('click', () =>
    act(
      toggle,
      async () => {
        const answer = await api('POST', enabled ? url.azureDisable() : url.azureEnable());
        toast(answer.message);
        await load();
      },
      { box: alert },
    ),
  );
  load();
  return {
    card: card('VPN Azure', [alert, box, h('div', { class: 'form-actions' }, toggle)]),
    load,
  };
}

function azureDetails(a, enabled) {
  return [
    h(
      'dl',
      { class: 'details' },
      row(
        'Состояние',
        enabled ? badge('Включён', 'ok', a.status) : badge('Выключен', 'off', a.status),
        'azure-state',
      ),
      // What the server prints of its link to the relay.
      enabled
        ? row(
            'Связь с облаком VPN Azure',
            a.connected === true
              ? badge('Установлена', 'ok')
              : badge('Нет связи с сервером VPN Azure', 'warn'),
            'azure-connected',
          )
        : null,
      row(
        'Имя хоста ретранслятора',
        shown(a.full_hostname) && h('span', { class: 'mono' }, a.full_hostname),
        'azure-host',
      ),
    ),
    enabled
      ? null
      : h(
          'p',
          { class: 'muted small' },
          'Имя ретранслятора строится из имени динамического DNS и начинает работать после включения VPN Azure.',
        ),
  ];
}

// ---- dynamic DNS -----------------------------------------------------------------

// The dynamic-DNS card, loading at once; a new name also reloads VPN Azure
// (`loadAzure`), whose relay is named after it.
function ddnsCard(ctx, loadAzure) {
  const box = h('div', {}, loading('Запрос состояния DDNS…'));
  const alert = alertBox();
  const load = () =>
    ctx.load(
      alert,
      () => api('GET', url.ddns()),
      (d) => fill(box, ddnsDetails(d)),
    );
  const rename = hostnameForm(alert, () => Promise.all([load(), loadAzure()]));
  load();
  return card('Динамический DNS', [
    alert,
    box,
    h('h3', { class: 'subhead' }, 'Сменить имя хоста'),
    rename,
  ]);
}

function ddnsDetails(d) {
  return h(
    'dl',
    { class: 'details' },
    row(
      'Имя хоста',
      shown(d.hostname) && h('span', { class: 'mono' }, d.hostname),
      'ddns-hostname',
    ),
    row(
      'Полное имя',
      shown(d.full_hostname) && h('span', { class: 'mono' }, d.full_hostname),
      'ddns-full',
    ),
    row(
      'Глобальный IPv4-адрес',
      shown(d.ip_address) && h('span', { class: 'mono' }, d.ip_address),
      'ddns-ip',
      // The server's own reason when it could not learn the address.
      d.ip_error ? d.ip_error : 'не назначен',
    ),
  );
}

// A new name is checked first and can be applied only once the server found
// it free; a failed change goes to `alert`, and `applied()` runs once the
// server has taken the name.
function hostnameForm(alert, applied) {
  const hostname = field('Новое имя хоста', {
    name: 'hostname',
    required: true,
    minlength: 3,
    maxlength: 31,
    autocomplete: 'off',
    spellcheck: 'false',
    hint: 'От 3 до 31 символа: латинские буквы, цифры и дефис. Сначала проверьте, свободно ли имя.',
  });
  const checkResult = h('div', { class: 'check-result', 'aria-live': 'polite' });
  const checkBtn = button('Проверить доступность', { icon: 'check', type: 'submit' });
  const applyBtn = button('Применить имя', { icon: 'check', tone: 'primary', disabled: true });
  let checkedName = null; // the name last found available
  const ddnsForm = h(
    'form',
    { class: 'form', novalidate: true },
    h('fieldset', { class: 'form-grid' }, hostname),
    checkResult,
    h('div', { class: 'form-actions' }, checkBtn, applyBtn),
  );

  const showCheck = (text, tone) => {
    fill(checkResult, h('p', { class: `alert alert-${tone}` }, text));
  };
  hostname.input.addEventListener('input', () => {
    checkedName = null;
    applyBtn.disabled = true;
    clear(checkResult);
  });
  ddnsForm.addEventListener('submit', (event) => {
    event.preventDefault();
    const name = hostname.input.value.trim();
    const length = [...name].length;
    if (length < 3 || length > 31) {
      showCheck('Имя хоста должно содержать от 3 до 31 символа.', 'err');
      hostname.input.focus();
      return;
    }
    busy(checkBtn, async () => {
      try {
        const answer = await api('POST', url.ddnsCheckHostname(), {
          hostname: name,
          enabled: true,
        });
        const free = answer.success === true && answer.available === true;
        showCheck(answer.message, free ? 'ok' : 'err');
        checkedName = free ? name : null;
        applyBtn.disabled = !free;
      } catch (error) {
        // Beside the name: the server could not test it, which says nothing
        // of whether it is free.
        const box = alertBox();
        fill(checkResult, box);
        showError(error, box);
      }
    }, [hostname.input]);
  });
  applyBtn.addEventListener('click', async () => {
    if (!checkedName) return;
    const name = checkedName;
    await act(
      applyBtn,
      async () => {
        const answer = await api('POST', url.ddnsSetHostname(), { hostname: name, enabled: true });
        toast(answer.message);
        checkedName = null;
        hostname.input.value = '';
        clear(checkResult);
        await applied();
      },
      { box: alert, controls: [checkBtn, hostname.input] },
    );
    applyBtn.disabled = checkedName === null;
  });
  return ddnsForm;
}

// The public address the connection packs name when no dynamic DNS name is
// assigned.
function renderConnectionSettings(ctx) {
  const alert = alertBox();
  const box = h('div', {}, loading());
  ctx.main.append(
    card('Адрес для подключения клиентов', [
      h(
        'p',
        { class: 'muted small' },
        'Это имя или IPv4-адрес попадает в настройки подключения пользователей и в профили OpenVPN, когда у сервера нет имени динамического DNS.',
      ),
      alert,
      box,
    ]),
  );
  ctx
    .load(
      alert,
      () => api('GET', url.connectionSettings()),
      (answer) =>
        fill(
          box,
          form({
            fields: [
              field('Публичный адрес', {
                name: 'public_host',
                value: answer.public_host || '',
                maxlength: 253,
                autocomplete: 'off',
                spellcheck: 'false',
                hint: 'Например, vpn.example.org или 203.0.113.10. Пусто — не задан.',
              }),
            ],
            submitLabel: 'Сохранить адрес',
            submitIcon: 'check',
            reset: false,
            onSubmit: async (v) => {
              const saved = await api('PUT', url.connectionSettings(), {
                public_host: v.public_host.trim(),
              });
              return saved.message;
            },
          }),
        ),
    )
    .then(() => {
      if (ctx.alive && box.querySelector('.loading')) fill(box);
    });
}
