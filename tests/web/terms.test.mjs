// The tool's printed values as the pages show them (web/js/terms.js) and the
// one form of a byte count (web/js/download.js).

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
