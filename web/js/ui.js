// Shared pieces of the pages: notices, progress on buttons, dialogs, form
// fields and tables.

import { h, icon, nextId, clear } from './dom.js';

// ---- notices ----------------------------------------------------------------

const TOAST_MS = { ok: 5000, err: 12000, info: 6000 };

// The tool's own text behind "Подробнее", for those who want to see it.
function moreDetails(text) {
  return text
    ? h(
        'details',
        { class: 'more' },
        h('summary', {}, 'Подробнее'),
        h('pre', { class: 'tool-output' }, text),
      )
    : null;
}

// True when a failure notice with exactly `lines` is shown now.
function standingFailure(lines) {
  const host = document.getElementById('toasts-alert');
  if (!host) return false;
  const text = lines.join('\n');
  return [...host.querySelectorAll('.toast-text')].some(
    (item) =>
      [...item.children]
        .filter((p) => p.tagName === 'P')
        .map((p) => p.textContent)
        .join('\n') === text,
  );
}

// Shows a notice in the corner for a while. It goes into one of the two live
// regions of index.html, which stand in the page from its start: screen
// readers announce what is added to a region they already know, not a region
// that arrives with its text. Failures go to the assertive one.
export function toast(lines, tone = 'ok', details = '') {
  const list = Array.isArray(lines) ? lines : [lines];
  const host = document.getElementById(tone === 'err' ? 'toasts-alert' : 'toasts-status');
  const close = h(
    'button',
    { type: 'button', class: 'toast-close', 'aria-label': 'Закрыть уведомление' },
    icon('cross'),
  );
  const item = h(
    'div',
    { class: `toast toast-${tone}` },
    h('span', { class: 'toast-icon' }, icon(tone === 'err' ? 'cross' : 'check')),
    h(
      'div',
      { class: 'toast-text' },
      list.map((line) => h('p', {}, line)),
      moreDetails(details),
    ),
    close,
  );
  const remove = () => item.remove();
  close.addEventListener('click', remove);
  host.append(item);
  setTimeout(remove, TOAST_MS[tone] || 6000);
}

// An inline notice area for one form or card; hidden until shown.
export function alertBox() {
  const box = h('div', { class: 'alert', hidden: true, role: 'alert' });
  box.show = (lines, tone = 'err', details = '') => {
    const list = Array.isArray(lines) ? lines : [lines];
    box.className = `alert alert-${tone}`;
    clear(box);
    if (list.length > 1)
      box.append(
        h(
          'ul',
          {},
          list.map((line) => h('li', {}, line)),
        ),
      );
    else box.append(h('p', {}, list[0]));
    const more = moreDetails(details);
    if (more) box.append(more);
    box.hidden = false;
  };
  box.hide = () => {
    box.hidden = true;
    clear(box);
  };
  return box;
}

// Shows a failure where the user is looking: in `box` when given, otherwise
// as a notice. Failures that already led to the sign-in page stay silent.
// A failure already standing as a notice is not shown a second time: a
// dialog that found its object gone says so, and the page it reloads finds
// the same.
export function showError(error, box) {
  if (error && error.handled) return;
  const lines =
    error && error.lines ? error.lines : [String(error && error.message ? error.message : error)];
  const details = (error && error.toolOutput) || '';
  if (standingFailure(lines)) return;
  if (box) box.show(lines, 'err', details);
  else toast(lines, 'err', details);
}

// ---- progress ---------------------------------------------------------------

// Runs `work` with `button` showing a spinner and every control in `controls`
// disabled; gives back what `work` gives. A second press while it runs does
// nothing.
export async function busy(button, work, controls = []) {
  if (button && button.classList.contains('is-busy')) return undefined;
  const all = [button, ...controls].filter(Boolean);
  const wasDisabled = all.map((el) => el.disabled);
  all.forEach((el) => {
    el.disabled = true;
  });
  if (button) {
    button.classList.add('is-busy');
    button.setAttribute('aria-busy', 'true');
  }
  try {
    return await work();
  } finally {
    all.forEach((el, i) => {
      el.disabled = wasDisabled[i];
    });
    if (button) {
      button.classList.remove('is-busy');
      button.removeAttribute('aria-busy');
    }
  }
}

// Runs `work` for `button` as busy does and shows its failure as showError
// does (in `box` when given, else as a notice): the way a button runs its
// request, so that none fails in silence. Gives what `work` gives, undefined
// when it failed.
export async function act(button, work, { box, controls = [] } = {}) {
  try {
    return await busy(button, work, controls);
  } catch (error) {
    showError(error, box);
    return undefined;
  }
}

// The accessible name of a link that shows `short` on phones and `label`
// elsewhere: it must hold the shown text as a word of its own, or speech input
// cannot find the link by what it shows.
export function shortLinkName(label, short) {
  const words = label.toLowerCase().split(/[\s-]+/);
  return words.includes(short.toLowerCase()) ? label : `${short} — ${label.toLowerCase()}`;
}

// ---- buttons, badges, headings ------------------------------------------------

// button('Текст', {icon: 'plus', tone: 'primary'|'danger'|'ghost', onclick})
// `iconic` shows only the icon on wide screens (the label stays for screen
// readers and as the tooltip) where a table row has little room.
export function button(
  label,
  {
    icon: iconName,
    tone = 'secondary',
    small = false,
    iconic = false,
    type = 'button',
    ...rest
  } = {},
) {
  return h(
    'button',
    {
      type,
      class: ['btn', `btn-${tone}`, small && 'btn-sm', iconic && 'btn-iconic'],
      title: iconic ? label : null,
      ...rest,
    },
    h('span', { class: 'spinner', 'aria-hidden': 'true' }),
    iconName ? icon(iconName) : null,
    h('span', { class: 'btn-label' }, label),
  );
}

// The small "Обновить" button of a list: runs `reload` while it shows itself
// busy, and ignores clicks until it is done.
export function refreshButton(reload) {
  const refresh = button('Обновить', {
    icon: 'refresh',
    small: true,
    onclick: () => busy(refresh, reload),
  });
  return refresh;
}

export function badge(text, tone = 'off', title) {
  return h(
    'span',
    { class: `badge badge-${tone}`, title },
    h('span', { class: 'dot', 'aria-hidden': 'true' }),
    text,
  );
}

// A badge in the colour the server chose for a status.
export function colorBadge(text, color, title) {
  const safe = /^#[0-9a-fA-F]{6}$/.test(color || '') ? color : '#6b7280';
  return h(
    'span',
    { class: 'badge badge-color', style: { '--badge': safe }, title },
    h('span', { class: 'dot', 'aria-hidden': 'true' }),
    text,
  );
}

export function pageHeader(title, { crumbs = [], actions = [], subtitle } = {}) {
  return h(
    'div',
    { class: 'page-header' },
    crumbs.length
      ? h(
          'nav',
          { class: 'crumbs', 'aria-label': 'Путь' },
          crumbs.map(([label, href]) => [
            h('a', { href }, label),
            h('span', { 'aria-hidden': 'true' }, ' / '),
          ]),
        )
      : null,
    h(
      'div',
      { class: 'page-title-row' },
      h(
        'div',
        {},
        h('h1', { tabindex: '-1', class: 'page-title' }, title),
        subtitle ? h('p', { class: 'muted' }, subtitle) : null,
      ),
      actions.length ? h('div', { class: 'page-actions' }, actions) : null,
    ),
  );
}

export function card(title, children, { actions = [], cls } = {}) {
  const headingId = nextId('card');
  return h(
    'section',
    { class: ['card', cls], 'aria-labelledby': title ? headingId : null },
    title || actions.length
      ? h(
          'div',
          { class: 'card-head' },
          title ? h('h2', { id: headingId }, title) : h('span'),
          actions.length ? h('div', { class: 'card-actions' }, actions) : null,
        )
      : null,
    children,
  );
}

// ---- forms --------------------------------------------------------------------

// One labelled field. Options: type ('text', 'password', 'number', 'select'),
// name, value, required, autocomplete, hint, placeholder, options (for
// select: [value, label] pairs), and any further input attributes.
export function field(
  label,
  { type = 'text', name, value, hint, options, full = false, ...attrs } = {},
) {
  const id = nextId(name || 'field');
  const hintId = hint ? `${id}-hint` : null;
  let input;
  if (type === 'select') {
    input = h(
      'select',
      { id, name, 'aria-describedby': hintId, ...attrs },
      (options || []).map(([v, text]) => h('option', { value: v }, text)),
    );
    if (value !== undefined) input.value = value;
  } else {
    input = h('input', { id, name, type, 'aria-describedby': hintId, ...attrs });
    // The default too, so that a form's reset brings the value back.
    if (value !== undefined && value !== null) input.defaultValue = input.value = value;
  }
  input.addEventListener('input', () => input.removeAttribute('aria-invalid'));
  const wrap = h(
    'div',
    { class: ['field', full && 'field-full'] },
    h(
      'label',
      { for: id },
      label,
      attrs.required ? null : h('span', { class: 'optional' }, ' (необязательно)'),
    ),
    input,
    hint ? h('p', { class: 'hint', id: hintId }, hint) : null,
  );
  wrap.input = input;
  return wrap;
}

// A form whose submit runs `onSubmit(values)` with progress on its button,
// every control disabled meanwhile and failures shown inside the form.
// `onSubmit` may give back a message to show as a notice. `check(values)` may
// give back a text that stops the submit before anything is sent.
export function form({
  fields,
  submitLabel,
  submitIcon,
  tone = 'primary',
  onSubmit,
  check,
  extra = [],
  reset = true,
  cls,
}) {
  const alert = alertBox();
  const submit = button(submitLabel, { type: 'submit', tone, icon: submitIcon });
  const fieldset = h('fieldset', { class: 'form-grid' }, fields);
  const el = h(
    'form',
    { class: ['form', cls], novalidate: true },
    alert,
    fieldset,
    h('div', { class: 'form-actions' }, submit, extra),
  );
  el.alert = alert;
  el.submitButton = submit;
  el.values = () =>
    Object.fromEntries(fields.filter((f) => f.input).map((f) => [f.input.name, f.input.value]));
  el.addEventListener('submit', async (event) => {
    event.preventDefault();
    alert.hide();
    if (!el.checkValidity()) {
      flagInvalid(el, alert);
      return;
    }
    const values = el.values();
    const problem = check ? check(values) : null;
    if (problem) {
      alert.show(problem);
      return;
    }
    try {
      const message = await busy(submit, () => onSubmit(values, el), [fieldset, ...extra]);
      if (message) toast(message, 'ok');
      if (reset) el.reset();
    } catch (error) {
      showError(error, alert);
    }
  });
  return el;
}

function labelOf(input) {
  const label = input.id ? document.querySelector(`label[for="${input.id}"]`) : null;
  return label ? label.firstChild.textContent.trim() : 'Поле';
}

// A number as Russian writes it: a decimal comma ("0,001").
function russianNumber(text) {
  return String(text).replace('.', ',');
}

// The numbers `input` takes: "число от 1 до 100", or only the bound it has.
function rangeText(input) {
  const whole = input.step === '1' ? 'целое ' : '';
  if (input.min && input.max)
    return `${whole}число от ${russianNumber(input.min)} до ${russianNumber(input.max)}`;
  if (input.min) return `${whole}число не меньше ${russianNumber(input.min)}`;
  if (input.max) return `${whole}число не больше ${russianNumber(input.max)}`;
  return `${whole}число`;
}

// What is wrong with `input`, in the page's own words.
function problemOf(input) {
  const v = input.validity;
  if (v.valueMissing) return input.tagName === 'SELECT' ? 'выберите значение' : 'заполните поле';
  if (v.tooShort) return `не короче ${input.minLength} символов (сейчас ${input.value.length})`;
  if (v.tooLong) return `не длиннее ${input.maxLength} символов`;
  if (v.rangeUnderflow || v.rangeOverflow || v.stepMismatch) return rangeText(input);
  if (v.badInput || v.typeMismatch) return 'недопустимое значение';
  if (v.patternMismatch) return input.title || 'недопустимое значение';
  return input.validationMessage || 'недопустимое значение';
}

// Names the first invalid field of `formEl` in `alert`, marks every invalid
// one with aria-invalid and moves the focus to the first.
function flagInvalid(formEl, alert) {
  const invalid = [...formEl.querySelectorAll('input, select, textarea')].filter(
    (el) => !el.checkValidity(),
  );
  invalid.forEach((el) => el.setAttribute('aria-invalid', 'true'));
  const bad = invalid[0];
  if (!bad) {
    alert.show('Проверьте заполнение полей.');
    return;
  }
  alert.show(`${labelOf(bad)}: ${problemOf(bad)}`);
  bad.focus();
}

// ---- dialogs ------------------------------------------------------------------

// Sent on document when an action found its object gone: the shown page is
// then read again.
export const STALE_EVENT = 'panel-stale';

// Opens a modal dialog. `content` goes above the buttons; `fields` become a
// form. Pressing the main button runs `action(values)`: the dialog stays open
// with progress until it ends, shows its failure inside, and closes on
// success; a 404 (the object is gone) closes it with the failure as a notice
// and sends STALE_EVENT. Resolves to what `action` gave, or null when cancelled.
// `ready(values)` decides whether the main button is enabled.
export function dialog({
  title,
  content = [],
  fields = [],
  actionLabel,
  actionIcon,
  tone = 'primary',
  action,
  ready,
  cancelLabel = 'Отмена',
}) {
  return new Promise((resolve) => {
    const previous = document.activeElement;
    const alert = alertBox();
    const titleId = nextId('dlg');
    const ok = button(actionLabel, { type: 'submit', tone, icon: actionIcon });
    const cancel = cancelLabel ? button(cancelLabel, { tone: 'ghost' }) : null;
    const fieldset = h('fieldset', { class: 'form-grid form-grid-single' }, fields);
    const formEl = h(
      'form',
      { class: 'dialog-form', novalidate: true },
      h('h2', { id: titleId, class: 'dialog-title' }, title),
      h('div', { class: 'dialog-body' }, content),
      alert,
      fields.length ? fieldset : null,
      h('div', { class: 'dialog-actions' }, cancel, ok),
    );
    const dlg = h('dialog', { class: 'dialog', 'aria-labelledby': titleId }, formEl);
    let result = null;
    let running = false;
    const values = () =>
      Object.fromEntries(fields.filter((f) => f.input).map((f) => [f.input.name, f.input.value]));
    const refreshReady = () => {
      if (ready && !running) ok.disabled = !ready(values());
    };
    formEl.addEventListener('input', refreshReady);
    refreshReady();
    if (cancel) cancel.addEventListener('click', () => dlg.close());
    dlg.addEventListener('cancel', (event) => {
      if (running) event.preventDefault();
    });
    dlg.addEventListener('close', () => {
      dlg.remove();
      if (previous && previous.isConnected && typeof previous.focus === 'function')
        previous.focus();
      resolve(result);
    });
    formEl.addEventListener('submit', async (event) => {
      event.preventDefault();
      alert.hide();
      if (!formEl.checkValidity()) {
        flagInvalid(formEl, alert);
        return;
      }
      if (ready && !ready(values())) return;
      running = true;
      try {
        result =
          (await busy(ok, () => action(values()), [cancel, fieldset].filter(Boolean))) ?? true;
        running = false;
        dlg.close();
      } catch (error) {
        running = false;
        refreshReady();
        if (error && error.handled) {
          dlg.close();
          return;
        }
        if (error && error.status === 404) {
          // What the dialog acts on is gone, removed from another tab: the
          // dialog has nothing left to do, and the page, read again, shows
          // what there is now.
          dlg.close();
          showError(error);
          document.dispatchEvent(new CustomEvent(STALE_EVENT));
          return;
        }
        showError(error, alert);
      }
    });
    document.body.append(dlg);
    dlg.showModal();
    const first = fields.length ? fields[0].input : cancel || ok;
    first.focus();
  });
}

// Asks before a change that cannot be undone and runs it from the dialog.
export function confirmDanger({ title, text, actionLabel, action }) {
  return dialog({
    title,
    content: [h('p', {}, text)],
    actionLabel,
    actionIcon: 'trash',
    tone: 'danger',
    action,
  });
}

// ---- tables -------------------------------------------------------------------

// columns: [{label, cell: (row) => node|text, cls}]; on narrow screens every
// row becomes a card whose cells carry their column's label.
export function table({ columns, rows, empty, caption }) {
  if (!rows.length) return h('p', { class: 'empty' }, empty);
  return h(
    'div',
    { class: 'table-wrap' },
    h(
      'table',
      { class: 'data' },
      caption ? h('caption', { class: 'sr-only' }, caption) : null,
      h(
        'thead',
        {},
        h(
          'tr',
          {},
          columns.map((c) => h('th', { scope: 'col', class: c.cls }, c.label)),
        ),
      ),
      h(
        'tbody',
        {},
        rows.map((row) =>
          h(
            'tr',
            {},
            columns.map((c) => h('td', { class: c.cls, dataset: { label: c.label } }, c.cell(row))),
          ),
        ),
      ),
    ),
  );
}

// [label, value] pairs as a list of details, one row each.
export function detailList(rows) {
  return h(
    'dl',
    { class: 'details' },
    rows.map(([label, value]) =>
      h('div', { class: 'detail-row' }, h('dt', {}, label), h('dd', {}, value)),
    ),
  );
}

// Shown where a section has no data because its read failed (the failure
// itself is shown beside it): never an empty list or a zero.
export function noData() {
  return h('p', { class: 'empty no-data', 'data-test': 'no-data' }, '—');
}

// Shown while the first answer for a section is awaited.
export function loading(text = 'Загрузка…') {
  return h(
    'p',
    { class: 'loading', role: 'status' },
    h('span', { class: 'spinner spinner-inline', 'aria-hidden': 'true' }),
    text,
  );
}

export function timeNow() {
  return new Date().toLocaleTimeString('ru-RU');
}
