// The groups of a hub: the list, creation, editing of the full name and
// description, deletion, and the members of each.

import { api, pageSeg } from '../api.js';
import * as url from '../endpoints.js';
import { h, fill } from '../dom.js';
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
  refreshButton,
  table,
  toast,
} from '../ui.js';

export function renderGroups(ctx, hub, panel) {
  const listBox = h('div', {}, loading('Загрузка групп…'));
  const listAlert = alertBox();
  const refresh = refreshButton(() => load());
  panel.append(
    card('Группы хаба', [listAlert, listBox], { actions: [refresh] }),
    card('Новая группа', newGroupForm(hub, load)),
  );

  function load() {
    return ctx.load(
      listAlert,
      () => api('GET', url.hubGroups(hub)),
      (answer) => fill(listBox, groupsTable(hub, answer.groups || [], load)),
    );
  }
  load();
}

// `reload()` reads the list again after a group was created.
function newGroupForm(hub, reload) {
  const name = field('Имя группы', {
    name: 'name',
    required: true,
    autocomplete: 'off',
    spellcheck: 'false',
    maxlength: 255,
    hint: 'Латинские буквы, цифры и знаки - _ .',
  });
  const realname = field('Полное имя', { name: 'realname', maxlength: 255 });
  const note = field('Описание', { name: 'note', maxlength: 255 });
  return form({
    fields: [name, realname, note],
    submitLabel: 'Создать группу',
    submitIcon: 'plus',
    onSubmit: async (v) => {
      const answer = await api('POST', url.hubGroups(hub), {
        name: v.name.trim(),
        realname: v.realname,
        note: v.note,
      });
      await reload();
      return answer.message;
    },
  });
}

function groupsTable(hub, groups, reload) {
  return table({
    caption: 'Группы хаба',
    empty: 'В хабе нет групп.',
    rows: groups,
    columns: [
      { label: 'Группа', cell: (g) => h('span', { class: 'strong' }, g.name) },
      { label: 'Полное имя', cell: (g) => g.realname || '—' },
      { label: 'Описание', cell: (g) => g.note || '—' },
      { label: 'Участников', cls: 'num', cell: (g) => g.num_users ?? '—' },
      { label: 'Действия', cls: 'actions', cell: (g) => groupActions(hub, g, reload) },
    ],
  });
}

// The members, editing and deletion of one group; `reload()` reads the list
// again after any of them.
function groupActions(hub, group, reload) {
  const members = button('Участники', {
    icon: 'users',
    small: true,
    'aria-label': `Участники группы ${group.name}`,
    onclick: () => showMembers(hub, group.name).then(reload),
  });
  const edit = button('Изменить', {
    icon: 'edit',
    small: true,
    'aria-label': `Изменить группу ${group.name}`,
  });
  const remove = button('Удалить', {
    icon: 'trash',
    small: true,
    tone: 'danger-ghost',
    'aria-label': `Удалить группу ${group.name}`,
  });
  edit.addEventListener('click', async () => {
    const done = await dialog({
      title: `Группа ${group.name}`,
      fields: [
        field('Полное имя', { name: 'realname', value: group.realname, maxlength: 255 }),
        field('Описание', { name: 'note', value: group.note, maxlength: 255 }),
      ],
      actionLabel: 'Сохранить',
      actionIcon: 'check',
      action: (v) => api('PUT', url.hubGroup(hub, group.name), v),
    });
    if (done) {
      toast(done.message);
      await reload();
    }
  });
  remove.addEventListener('click', async () => {
    const done = await confirmDanger({
      title: `Удалить группу ${group.name}?`,
      text: 'Пользователи группы останутся в хабе, но без группы.',
      actionLabel: 'Удалить группу',
      action: () => api('DELETE', url.hubGroup(hub, group.name)),
    });
    if (done) {
      toast(done.message);
      await reload();
    }
  });
  return h('div', { class: 'row-actions' }, members, edit, remove);
}

// The members of one group, with adding and removing; resolves when closed.
function showMembers(hub, groupName) {
  const box = h('div', {}, loading('Загрузка участников…'));
  const alert = alertBox();
  function draw() {
    return api('GET', url.hubGroup(hub, groupName)).then(
      (answer) => {
        alert.hide();
        const list = (answer.group && answer.group.members) || [];
        fill(
          box,
          list.length
            ? h(
                'ul',
                { class: 'member-list' },
                list.map((member) => memberItem(hub, groupName, member, alert, draw)),
              )
            : h('p', { class: 'empty' }, 'В группе нет пользователей.'),
        );
      },
      (error) => {
        fill(box);
        alert.show(error.lines || [String(error)]);
      },
    );
  }
  const add = memberAdder(hub, groupName, alert, draw);
  draw();
  return dialog({
    title: `Участники группы ${groupName}`,
    content: [alert, box, add],
    actionLabel: 'Закрыть',
    cancelLabel: null,
    action: async () => true,
  });
}

// One member, with the button that takes them out of the group; failures go
// to `alert`, and `redraw()` shows the members again after a change.
function memberItem(hub, groupName, member, alert, redraw) {
  const out = button('Исключить', {
    icon: 'cross',
    small: true,
    tone: 'danger-ghost',
    'aria-label': `Исключить ${member} из группы`,
  });
  out.addEventListener('click', () =>
    act(
      out,
      async () => {
        const done = await api('DELETE', url.hubGroupMember(hub, groupName, member));
        toast(done.message);
        await redraw();
      },
      { box: alert },
    ),
  );
  return h(
    'li',
    {},
    h('a', { href: `#/hubs/${pageSeg(hub)}/users/${pageSeg(member)}` }, member),
    out,
  );
}

// The field and button that add a user to the group.
function memberAdder(hub, groupName, alert, redraw) {
  const username = field('Пользователь', {
    name: 'member',
    autocomplete: 'off',
    spellcheck: 'false',
    maxlength: 255,
  });
  username.querySelector('.optional').remove();
  // The dialog is a form of its own: adding is a button, not a nested form.
  const addButton = button('Добавить в группу', { icon: 'plus', small: true });
  const addMember = () =>
    act(
      addButton,
      async () => {
        const name = username.input.value.trim();
        if (!name) {
          alert.show('Пользователь: обязательное поле');
          return;
        }
        const answer = await api('POST', url.hubGroupMembers(hub, groupName), {
          username: name,
        });
        toast(answer.message);
        username.input.value = '';
        await redraw();
      },
      { box: alert },
    );
  addButton.addEventListener('click', addMember);
  username.input.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    addMember();
  });
  return h('div', { class: 'member-add' }, username, addButton);
}
