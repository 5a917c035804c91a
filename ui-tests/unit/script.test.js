// The served script: the files of ui/app/ joined in name order must make one
// strict classic script in which every file means what it means alone.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { PARTS, partNames, appScript } = require('../lib/app-script.js');

const script = appScript().toString('utf8');

test('every part ends in a line break, so no line runs into the next part', () => {
  for (const name of partNames()) {
    assert.ok(fs.readFileSync(path.join(PARTS, name), 'utf8').endsWith('\n'), name);
  }
});

test('the joined parts compile as one strict script', () => {
  // Compiling fails when two files declare the same const, let or class.
  new vm.Script(script, { filename: 'app.js' });
  // A with statement is only refused in strict code: the first file's
  // 'use strict' must cover the whole script.
  assert.doesNotThrow(() => new vm.Script('with ({}) {}'));
  assert.throws(() => new vm.Script(script + 'with ({}) {}\n'), SyntaxError);
});

test('without a document the joined script only defines, and defines what each part exports', () => {
  const context = vm.createContext({});
  vm.runInContext(script, context, { filename: 'app.js' });
  assert.equal(vm.runInContext('el', context), null);
  // A later file declaring a function of the same name would silently replace
  // the earlier one in the joined script, though each file alone is right.
  const pure = partNames().filter((name) => fs.readFileSync(path.join(PARTS, name), 'utf8').includes('module.exports'));
  assert.ok(pure.length > 0);
  for (const name of pure) {
    for (const [key, value] of Object.entries(require(path.join(PARTS, name)))) {
      const joined = vm.runInContext(key, context);
      if (typeof value === 'function') assert.equal(String(joined), String(value), `${name}: ${key}`);
      else assert.deepEqual(joined, value, `${name}: ${key}`);
    }
  }
  assert.equal(vm.runInContext("totalsText([{ Total: '0.1', Currency: 'VND' }, { Total: '0.2', Currency: 'VND' }], 'Total')", context), '0.3đ');
});
