// Small waits and reads on the page, with failures that show what was there.
'use strict';
const assert = require('node:assert/strict');

const WAIT_MS = Number(process.env.ZOVA_UI_WAIT_MS || 8000);

async function textOf(page, selector) {
  return page.$eval(selector, (node) => node.textContent);
}

// Waits until the element's text equals `expected` (or matches it when it
// is a RegExp); on time-out, fails with the text it last had.
async function waitText(page, selector, expected, timeout = WAIT_MS) {
  const ok = await page.waitForFunction(([sel, text, isPattern]) => {
    const node = document.querySelector(sel);
    if (node === null) return false;
    return isPattern ? new RegExp(text, 'u').test(node.textContent) : node.textContent === text;
  }, [selector, expected instanceof RegExp ? expected.source : expected, expected instanceof RegExp],
  { timeout }).then(() => true, () => false);
  if (!ok) {
    const actual = await page.$eval(selector, (node) => node.textContent).catch(() => '(no element)');
    if (expected instanceof RegExp) assert.match(actual, expected, selector);
    else assert.equal(actual, expected, selector);
  }
}

async function waitUntil(page, predicate, arg, what, timeout = WAIT_MS) {
  const ok = await page.waitForFunction(predicate, arg, { timeout }).then(() => true, () => false);
  assert.ok(ok, 'timed out waiting: ' + what);
}

// Waits on the test's side until `check` returns true.
async function eventually(check, what, timeout = WAIT_MS) {
  const end = Date.now() + timeout;
  while (!check()) {
    assert.ok(Date.now() < end, 'timed out waiting: ' + what);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

async function isHidden(page, selector) {
  return page.$eval(selector, (node) => node.hidden || getComputedStyle(node).display === 'none');
}

async function isDisabled(page, selector) {
  return page.$eval(selector, (node) => node.disabled);
}

async function dialogOpen(page, id) {
  return page.$eval('#' + id, (node) => node.open);
}

// The cells of the table body, row by row.
async function tableCells(page, selector = '#rows') {
  return page.$$eval(selector + ' tr', (rows) =>
    rows.map((row) => [...row.cells].map((cell) => cell.textContent)));
}

module.exports = { textOf, waitText, waitUntil, eventually, isHidden, isDisabled, dialogOpen, tableCells };
