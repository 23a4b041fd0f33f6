// The front-end's API addresses (web/js/endpoints.js) against the server's
// route table (src/host/routes.cc): every path the server routes has exactly
// one address function, in the table's order, and no function names a path
// the server does not route.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const endpoints = await import(path.join(root, 'web/js/endpoints.js'));

// The table's paths, first appearance only, each {parameter} numbered in order.
function routedPaths() {
  const source = fs.readFileSync(path.join(root, 'src/host/routes.cc'), 'utf8');
  const paths = [...source.matchAll(/\{"[A-Z]+",\s*"(\/api\/[^"]*)"/g)].map((m) => {
    let n = 0;
    return m[1].replace(/\{[^}]+\}/g, () => `p${n++}`);
  });
  return [...new Set(paths)];
}

test('one address function per routed path, in the route table order', () => {
  const routed = routedPaths();
  assert.ok(routed.length > 20, 'the route table was not read');
  // A module's namespace lists its exports sorted by name; the file gives their order.
  const source = fs.readFileSync(path.join(root, 'web/js/endpoints.js'), 'utf8');
  const names = [...source.matchAll(/^export const (\w+)/gm)].map((m) => m[1]);
  assert.deepEqual([...names].sort(), Object.keys(endpoints).sort());
  const built = names.map((name) => {
    const fn = endpoints[name];
    return fn(...Array.from({ length: fn.length }, (_, i) => `p${i}`));
  });
  assert.deepEqual(built, routed);
});

test('names go in as single encoded path segments', () => {
  assert.equal(
    endpoints.hubUserPassword('a/b c', 'ü?#%'),
    '/api/softether/hubs/a%2Fb%20c/users/%C3%BC%3F%23%25/password',
  );
});

// The browser resolves a segment "." or ".." (encoded or not) before sending,
// so "users/../password" would reach the hub's password: every address
// function refuses such a name in every one of its parameters.
test('no address function takes a dot segment for a name', () => {
  for (const [name, fn] of Object.entries(endpoints)) {
    for (let at = 0; at < fn.length; at += 1) {
      for (const dots of ['.', '..']) {
        const args = Array.from({ length: fn.length }, (_, i) => (i === at ? dots : 'x'));
        assert.throws(() => fn(...args), { status: 0 }, `${name}(${args.join(', ')})`);
      }
    }
  }
  assert.equal(endpoints.hubUser('a', '...'), '/api/softether/hubs/a/users/...');
});
