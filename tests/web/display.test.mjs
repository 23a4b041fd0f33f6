// How the pages show what the tool and the server give: its printed values
// (web/js/terms.js), byte counts (web/js/download.js) and times with their zone.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const { translate } = await import(path.join(root, 'web/js/terms.js'));
const { formatBytes } = await import(path.join(root, 'web/js/download.js'));

test('the tool values of session and cascade pages read in Russian', () => {
  for (const [printed, shown] of [
    ['Enabled (Algorithm: aes-128-cbc)', 'Включено (алгоритм: aes-128-cbc)'],
    ['No (No Compression)', 'Нет (без сжатия)'],
    ['Yes (Something New)', 'Да (Something New)'],
    ['3.94 KBytes', '3,94 КБ'],
    ['1,134 bytes', '1\u00a0134 байт'],
    ['Disabled', 'Выключено'],
    ['aes-128-cbc', 'aes-128-cbc'],
  ])
    assert.equal(translate(printed), shown, printed);
});

test('byte counts have one form, zero included', () => {
  assert.equal(formatBytes(0), '0 байт');
  assert.equal(formatBytes(1536), '1,5 КБ');
  assert.equal(formatBytes(undefined), '—');
});

test('an expiry is labelled with the zone of the clock it is shown on', async () => {
  const { zonedTime, browserOffset } = await import(path.join(root, 'web/js/pages/people.js'));
  const iso = '2026-12-31T20:59:00Z';
  assert.deepEqual(zonedTime(iso, { name: 'MSK', utc_offset: '+03:00' }), {
    text: '31.12.2026, 23:59',
    label: 'MSK, UTC+03:00',
  });
  // Without the server's zone the browser's clock is shown, and named.
  const date = new Date(iso);
  assert.deepEqual(zonedTime(iso, null), {
    text: date.toLocaleString('ru-RU'),
    label: `UTC${browserOffset(date)}`,
  });
  assert.equal(zonedTime(null, null), null);
});
