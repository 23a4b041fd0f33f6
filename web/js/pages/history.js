// Configuration history: snapshots of the VPN server's configuration, their
// differences, download and restore.

import { api } from '../api.js';
import * as url from '../endpoints.js';
import { h, fill } from '../dom.js';
import { saveText, formatBytes } from '../download.js';
import {
  act,
  alertBox,
  button,
  card,
  confirmDanger,
  dialog,
  field,
  form,
  loading,
  pageHeader,
  table,
  toast,
} from '../ui.js';

const RESTORE_WORD = 'ВОССТАНОВИТЬ';

export function renderHistory(ctx) {
  const listAlert = alertBox();
  const listBox = h('div', {}, loading('Загрузка снимков…'));
  const diffBox = h('div', { 'aria-live': 'polite' });

  ctx.main.append(
    pageHeader('История конфигурации', {
      subtitle:
        'Снимок сохраняется сам перед сбросом к заводским настройкам, восстановлением, заменой сертификата и изменением протоколов. Снимки содержат закрытый ключ и хеши паролей.',
    }),
    card('Снимки', [listAlert, listBox]),
    card('Новый снимок', snapshotForm(load)),
    card('Различия', diffBox),
  );

  const showDiff = (from, to) => drawDiff(ctx, diffBox, from, to);
  function load() {
    return ctx.load(
      listAlert,
      () => api('GET', url.snapshots()),
      (answer) =>
        fill(
          listBox,
          h(
            'p',
            { class: 'muted small' },
            `Автоматических снимков хранится не больше ${answer.keep}; снимки, сделанные вручную, хранятся, пока их не удалят.`,
          ),
          table({
            caption: 'Снимки конфигурации',
            empty: 'Снимков пока нет.',
            rows: answer.snapshots || [],
            columns: [
              { label: 'Время', cell: (s) => new Date(s.time).toLocaleString('ru-RU') },
              { label: 'Причина', cell: (s) => s.reason || '—' },
              { label: 'Вид', cell: (s) => (s.manual ? 'вручную' : 'автоматический') },
              { label: 'Размер', cls: 'num', cell: (s) => formatBytes(s.size) },
              {
                label: 'Действия',
                cls: 'actions',
                cell: (s) => actions(s, answer.snapshots, showDiff, load),
              },
            ],
          }),
        ),
    );
  }

  load();
}

// `reload()` reads the list again after a snapshot was taken.
function snapshotForm(reload) {
  const reason = field('Причина', { name: 'reason', maxlength: 200 });
  return form({
    fields: [reason],
    submitLabel: 'Сделать снимок',
    submitIcon: 'plus',
    onSubmit: async (v) => {
      const done = await api('POST', url.snapshots(), { reason: v.reason.trim() });
      await reload();
      return done.message;
    },
  });
}

// The comparisons, download and restore of `snap`, one of `all` (newest
// first). `showDiff(from, to)` shows a comparison; `reload()` reads the list
// again after a restore.
function actions(snap, all, showDiff, reload) {
  const label = new Date(snap.time).toLocaleString('ru-RU');
  const diff = button('С текущей', {
    small: true,
    'aria-label': `Сравнить снимок ${label} с текущей конфигурацией`,
  });
  diff.addEventListener('click', () => act(diff, () => showDiff(snap.id, 'current')));
  const older = all[all.indexOf(snap) + 1];
  const prev = older
    ? button('С предыдущим', {
        small: true,
        'aria-label': `Сравнить снимок ${label} с предыдущим`,
      })
    : null;
  if (prev) prev.addEventListener('click', () => act(prev, () => showDiff(older.id, snap.id)));
  const save = button('Скачать', { small: true, 'aria-label': `Скачать снимок ${label}` });
  save.addEventListener('click', () =>
    act(save, async () => {
      const answer = await api('GET', url.snapshot(snap.id));
      saveText(answer.file_name, answer.content);
    }),
  );
  const restore = button('Восстановить', {
    small: true,
    tone: 'danger-ghost',
    'aria-label': `Восстановить снимок ${label}`,
  });
  restore.addEventListener('click', () => askRestore(snap, label, reload));
  const remove = button('Удалить', {
    small: true,
    tone: 'danger-ghost',
    'aria-label': `Удалить снимок ${label}`,
  });
  remove.addEventListener('click', async () => {
    const done = await confirmDanger({
      title: `Удалить снимок от ${label}?`,
      text: 'Восстановить из него конфигурацию будет уже нельзя.',
      actionLabel: 'Удалить снимок',
      action: () => api('DELETE', url.snapshot(snap.id)),
    });
    if (done) {
      toast(done.message);
      await reload();
    }
  });
  return [diff, ' ', prev, prev ? ' ' : null, save, ' ', restore, ' ', remove];
}

// The differences from snapshot `from` to `to` (a snapshot, or "current")
// into `box`.
async function drawDiff(ctx, box, from, to) {
  fill(box, loading('Сравнение…'));
  try {
    const answer = await api('GET', url.snapshotDiff(from, to));
    if (!ctx.alive) return;
    fill(box, diffView(answer, to));
  } catch (error) {
    fill(box, h('p', { class: 'alert alert-err' }, (error.lines || [String(error)]).join(' ')));
  }
}

// The changes of counter lines (traffic, logins, ConfigRevision) are left out
// unless asked for: they change on their own and hide what was changed.
function diffView(answer, to) {
  const box = h('div', {});
  const draw = (all) => fill(box, diffLines(all ? answer.all_lines : answer.lines || []));
  draw(false);
  let toggle = null;
  if (answer.counters > 0) {
    toggle = h('input', { type: 'checkbox' });
    toggle.addEventListener('change', () => draw(toggle.checked));
  }
  return [
    h(
      'p',
      {},
      `Добавлено строк: ${answer.added}, удалено: ${answer.removed}` +
        (to === 'current' ? ' (сравнение с работающей конфигурацией).' : '.'),
    ),
    toggle
      ? h('label', { class: 'check' }, [
          toggle,
          ` Показать изменения счётчиков и ConfigRevision (строк: ${answer.counters})`,
        ])
      : null,
    box,
  ];
}

function diffLines(lines) {
  return lines.length
    ? h(
        'pre',
        { class: 'diff', tabindex: '0', 'aria-label': 'Различия конфигураций' },
        lines.map((l) =>
          l.op === '@'
            ? h('span', { class: 'diff-gap' }, `… без изменений строк: ${l.text}\n`)
            : h(
                'span',
                { class: l.op === '+' ? 'diff-add' : l.op === '-' ? 'diff-del' : null },
                `${l.op === '=' ? ' ' : l.op} ${l.text}\n`,
              ),
        ),
      )
    : h('p', { class: 'muted' }, 'Конфигурации совпадают.');
}

async function askRestore(snap, label, reload) {
  const confirmField = field(`Введите ${RESTORE_WORD} для подтверждения`, {
    name: 'confirm',
    required: true,
    autocomplete: 'off',
  });
  const done = await dialog({
    title: `Восстановить снимок от ${label}?`,
    content: [
      h(
        'p',
        {},
        'VPN-сервер загрузит эту конфигурацию и перезапустится: все VPN-сеансы будут разорваны. Перед этим текущая конфигурация сохранится отдельным снимком. Пароль администратора останется прежним.',
      ),
    ],
    fields: [confirmField],
    actionLabel: 'Восстановить',
    actionIcon: 'refresh',
    tone: 'danger',
    ready: (v) => v.confirm === RESTORE_WORD,
    action: (v) => api('POST', url.snapshotRestore(snap.id), { confirm: v.confirm }),
  });
  if (done) toast(done.message);
  // A restore that failed after its start has still kept the running
  // configuration as a snapshot of its own: the list shows it either way.
  await reload();
}
