// How long typing in the search box takes to redraw the list in Chromium:
// from the input event to a laid-out page (script, style and layout), as the
// renderer's CPU time and as wall time, with
// 50,000 rows in the list answer, beside the same keystrokes over 40 rows
// (the fixed cost of drawing one page of the table) and the 60 Hz frame budget.
//
//   node bench/ui/search_bench.js [rows=50000] [rounds=3]
'use strict';
const path = require('node:path');
const tests = path.join(__dirname, '..', '..', 'ui-tests');
const { MockProgram } = require(path.join(tests, 'lib', 'mock-program.js'));
const { openBrowser, newTab } = require(path.join(tests, 'lib', 'browser.js'));
const { ACCOUNTS, makeRows } = require(path.join(tests, 'lib', 'fixtures.js'));
const { waitText } = require(path.join(tests, 'lib', 'page-helpers.js'));
const { summary, printSummaries, searchTyper, typeRounds } = require('./page_measures.js');

const ROWS = Number(process.argv[2] || 50000);
const ROUNDS = Number(process.argv[3] || 2);
const FRAME_MS = 1000 / 60;

// Keystrokes: a partner name typed and erased, then a few other searches.
function keystrokes() {
  const texts = [];
  for (const word of ['công ty đông á', '0000123', 'k25tbb', 'sao mai', '03100']) {
    for (let i = 1; i <= word.length; i++) texts.push(word.slice(0, i));
    for (let i = word.length - 1; i >= 0; i--) texts.push(word.slice(0, i));
  }
  return texts;
}

// A mix of currencies, missing amounts and a few amounts too long for an
// exact double, so that totals take every path.
function benchRows(n) {
  const rows = makeRows(n);
  rows.forEach((row, i) => {
    if (i % 7 === 0) row.Currency = 'USD';
    if (i % 997 === 0) row.Total = String(i) + '1234567890123456789.123456';
    if (i % 13 === 0) row.Tax = '';
  });
  return rows;
}

async function measure(browser, rowCount) {
  const mock = await new MockProgram().start();
  mock.signIn('Bench', ACCOUNTS);
  mock.lists['kho-11'] = benchRows(rowCount);
  const page = await newTab(browser);
  await page.goto(mock.url());
  await waitText(page, '#matches', new Intl.NumberFormat('vi-VN').format(rowCount) + ' hóa đơn', 60000);
  const type = await searchTyper(browser, page);
  const result = await typeRounds(type, keystrokes(), ROUNDS, rowCount);
  await page.close();
  await mock.close();
  return result;
}

async function main() {
  const browser = await openBrowser();
  try {
    const big = await measure(browser, ROWS);
    const small = await measure(browser, 40);
    const rows = [
      summary(`search_redraw_cpu/${ROWS}_rows`, big.cpu),
      summary('search_redraw_cpu/40_rows (reference)', small.cpu),
      summary(`search_redraw_wall/${ROWS}_rows`, big.wall),
      summary('search_redraw_wall/40_rows (reference)', small.wall),
    ];
    console.log(`Chromium, ${keystrokes().length * ROUNDS} keystrokes per list after one warm-up round`);
    printSummaries(rows);
    console.log(`first keystroke after the list arrived, cpu/wall ms: ${big.first.cpu.toFixed(2)}/${big.first.wall.toFixed(2)} ` +
      `(${ROWS} rows), ${small.first.cpu.toFixed(2)}/${small.first.wall.toFixed(2)} (40 rows)`);
    console.log(`cpu p95 ${rows[0].p95 <= FRAME_MS ? 'within' : 'OVER'} one frame (${FRAME_MS.toFixed(1)} ms)`);
  } finally {
    await browser.close();
  }
}

main().catch((error) => { console.error(error); process.exit(1); });
