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

function summary(name, samples) {
  const sorted = [...samples].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  const mean = samples.reduce((a, b) => a + b, 0) / samples.length;
  return { name, n: samples.length, mean, median: at(0.5), p95: at(0.95), max: sorted.at(-1) };
}

async function measure(browser, rowCount) {
  const mock = await new MockProgram().start();
  mock.signIn('Bench', ACCOUNTS);
  mock.lists['kho-11'] = benchRows(rowCount);
  const page = await newTab(browser);
  await page.goto(mock.url());
  await waitText(page, '#matches', new Intl.NumberFormat('vi-VN').format(rowCount) + ' hóa đơn', 60000);
  // Renderer main-thread CPU time per keystroke (script, style and layout),
  // from Chromium's own counters in thread time: what the redraw costs on an
  // idle machine, whatever else this machine is running meanwhile.
  const cdp = await browser.context.newCDPSession(page);
  await cdp.send('Performance.enable', { timeDomain: 'threadTicks' });
  // Script, style and layout time of the renderer's main thread, in ms.
  const workMs = async () => {
    const { metrics } = await cdp.send('Performance.getMetrics');
    const value = (name) => metrics.find((metric) => metric.name === name).value;
    if (process.env.ZOVA_BENCH_VERBOSE) workMs.parts = ['ScriptDuration', 'RecalcStyleDuration', 'LayoutDuration'].map(value);
    return (value('ScriptDuration') + value('RecalcStyleDuration') + value('LayoutDuration')) * 1000;
  };
  await page.evaluate(() => {
    const search = document.getElementById('search');
    window.typeInSearch = (text) => {
      const start = performance.now();
      search.value = text;
      search.dispatchEvent(new Event('input', { bubbles: true }));
      void document.body.offsetHeight; // style and layout of the redrawn page
      return performance.now() - start;
    };
  });
  const result = { wall: [], cpu: [] };
  const texts = keystrokes();
  for (let round = 0; round < ROUNDS + 1; round++) {
    for (const text of texts) {
      const before = await workMs();
      const partsBefore = workMs.parts;
      const wall = await page.evaluate((t) => window.typeInSearch(t), text);
      const cpu = await workMs() - before;
      if (round === 0 && result.first === undefined) result.first = { wall, cpu };
      if (round > 0) { // the first round warms the JIT up
        result.wall.push(wall);
        result.cpu.push(cpu);
        if (process.env.ZOVA_BENCH_VERBOSE) console.log(rowCount, JSON.stringify(text), cpu.toFixed(2), wall.toFixed(2),
          workMs.parts.map((v, k) => ((v - partsBefore[k]) * 1000).toFixed(2)).join(' '));
      }
    }
  }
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
    console.log('name'.padEnd(40) + ['n', 'mean ms', 'median ms', 'p95 ms', 'max ms'].map((h) => h.padStart(11)).join(''));
    for (const r of rows) {
      console.log(r.name.padEnd(40) + [r.n, r.mean, r.median, r.p95, r.max]
        .map((v, i) => (i === 0 ? String(v) : v.toFixed(2)).padStart(11)).join(''));
    }
    console.log(`first keystroke after the list arrived, cpu/wall ms: ${big.first.cpu.toFixed(2)}/${big.first.wall.toFixed(2)} ` +
      `(${ROWS} rows), ${small.first.cpu.toFixed(2)}/${small.first.wall.toFixed(2)} (40 rows)`);
    console.log(`cpu p95 ${rows[0].p95 <= FRAME_MS ? 'within' : 'OVER'} one frame (${FRAME_MS.toFixed(1)} ms)`);
  } finally {
    await browser.close();
  }
}

main().catch((error) => { console.error(error); process.exit(1); });
