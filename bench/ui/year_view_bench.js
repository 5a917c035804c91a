// The page on the real program over a store of 50,000 invoices of one year
// (the store of bench/app's app_list_bench, written once into its cache), in
// Chromium:
//   - switching to the year: from the period's change (or the view's click)
//     to the first 40 rows laid out and the totals shown, through the
//     request, the answer's parsing and the page's preparation of it; beside
//     the same request fetched by the same page without reading it (the
//     program and the transport alone); the switch is broken down into the
//     request to its first byte, the transfer, the answer's decoding and
//     parsing, its preparation and the drawing (resource timing and the
//     page's own marks);
//   - a search key stroke's cost over the year's 50,000 rows, beside the same
//     key strokes over 40 of those rows (the fixed cost of drawing one page
//     of the table), from Chromium's own counters in thread time.
// Goals: the switch at most 300 ms; the key stroke's 95th percentile at most
// 1.1 times the 40 rows' and under one 60 Hz frame.
//
//   node bench/ui/year_view_bench.js [zova-hoadon] [app_list_bench] [rounds=5]
'use strict';
const { execFileSync } = require('node:child_process');
const path = require('node:path');
const tests = path.join(__dirname, '..', '..', 'ui-tests');
const { RealProgram } = require(path.join(tests, 'lib', 'real-program.js'));
const { MockProgram } = require(path.join(tests, 'lib', 'mock-program.js'));
const { openBrowser, newTab } = require(path.join(tests, 'lib', 'browser.js'));
const { waitText } = require(path.join(tests, 'lib', 'page-helpers.js'));
const { summary, printSummaries, searchTyper, typeRounds } = require('./page_measures.js');

const BUILD = path.join(__dirname, '..', '..', 'build');
const PROGRAM = process.argv[2] || path.join(BUILD, 'zova-hoadon');
const LIST_BENCH = process.argv[3] || path.join(BUILD, 'bench', 'app', 'app_list_bench');
const ROUNDS = Number(process.argv[4] || 5);
const FRAME_MS = 1000 / 60;
const SWITCH_GOAL_MS = 300;
const SEARCH_GOAL_RATIO = 1.1;

// The store's only account, its year and one month of it.
const ACCOUNT = 'kho-12';
const YEAR = { from: '2025-01-01', to: '2025-12-31', rows: 50000 };
const MARCH = { from: '2025-03-01', to: '2025-03-31', rows: 4167 };
const YEAR_PURCHASES = 25000;

const count = (n) => new Intl.NumberFormat('vi-VN').format(n) + ' hóa đơn';

// Key strokes over the store's rows: a partner's name, invoice numbers, a
// series, a tax code, a status every row has, and a text no row has.
function keystrokes() {
  const texts = [];
  for (const word of ['dịch vụ số 42', '12345', 'c25taa', '0309876543-001', 'hóa đơn mới', 'zz9']) {
    for (let i = 1; i <= word.length; i++) texts.push(word.slice(0, i));
    for (let i = word.length - 1; i >= 0; i--) texts.push(word.slice(0, i));
  }
  return texts;
}

// Starts `change` in the page and waits for the table to show `matches`
// with the totals drawn. Times, in ms from the start: the list request's
// first and last byte (from the page's resource timing), the drawn page
// (rows and totals laid out) and the next animation frame after it.
async function timeSwitch(page, change, matches) {
  return page.evaluate(([what, expected]) => new Promise((resolve, reject) => {
    const matchesNode = document.getElementById('matches');
    const totals = document.getElementById('totals');
    const begin = performance.now();
    performance.clearResourceTimings();
    performance.clearMarks();
    const observer = new MutationObserver(() => {
      if (matchesNode.textContent !== expected || totals.textContent === '') return;
      observer.disconnect();
      void document.body.offsetHeight; // the rows' and totals' layout
      const drawn = performance.now() - begin;
      requestAnimationFrame(() => {
        const frame = performance.now() - begin;
        const list = performance.getEntriesByType('resource').filter((e) => e.name.endsWith('/api/list')).at(-1);
        const mark = (name) => {
          const entry = performance.getEntriesByName(name, 'mark').at(-1);
          return entry ? entry.startTime - begin : NaN;
        };
        resolve({
          firstByte: list ? list.responseStart - begin : NaN,
          lastByte: list ? list.responseEnd - begin : NaN,
          read: mark('zova-list-read'),
          prepared: mark('zova-list-prepared'),
          drawn,
          frame,
        });
      });
    });
    observer.observe(totals, { childList: true, characterData: true, subtree: true });
    setTimeout(() => reject(new Error('the page did not show ' + expected)), 120000);
    if (what.click) {
      document.querySelector(`nav [data-view="${what.click}"]`).click();
    } else {
      const from = document.getElementById('from');
      const to = document.getElementById('to');
      from.value = what.from;
      to.value = what.to;
      to.dispatchEvent(new Event('change', { bubbles: true }));
    }
  }), [change, matches]);
}

// The same request as the page's, fetched and read to its last byte by the
// page without parsing it: the program's and the transport's share.
async function timeFetchOnly(page, token, body) {
  return page.evaluate(async ([t, input]) => {
    const begin = performance.now();
    const response = await fetch('/api/list', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-ZOVA-App': t },
      body: JSON.stringify(input),
    });
    const bytes = await response.arrayBuffer();
    return { ms: performance.now() - begin, bytes: bytes.byteLength };
  }, [token, body]);
}

async function measureSwitches(page, token) {
  const year = [];
  const purchases = [];
  const fetchOnly = [];
  const purchasesFetchOnly = [];
  let bytes = 0;
  for (let round = 0; round < ROUNDS + 1; round++) {
    await timeSwitch(page, MARCH, count(MARCH.rows));
    const y = await timeSwitch(page, YEAR, count(YEAR.rows));
    const p = await timeSwitch(page, { click: 'purchase' }, count(YEAR_PURCHASES));
    await timeSwitch(page, { click: 'all' }, count(YEAR.rows));
    const f = await timeFetchOnly(page, token, { Account: ACCOUNT, Kind: '', From: YEAR.from, To: YEAR.to });
    const fp = await timeFetchOnly(page, token, { Account: ACCOUNT, Kind: 'purchase', From: YEAR.from, To: YEAR.to });
    bytes = f.bytes;
    if (round === 0) continue; // warm-up: caches, JIT
    year.push(y);
    purchases.push(p);
    fetchOnly.push(f.ms);
    purchasesFetchOnly.push(fp.ms);
    if (process.env.ZOVA_BENCH_VERBOSE) console.log('year', JSON.stringify(y), 'purchases', JSON.stringify(p), f.ms, fp.ms);
  }
  return { year, purchases, fetchOnly, purchasesFetchOnly, bytes };
}

// The page's search over 40 of the year's rows, served by the stand-in
// program with the same page script.
async function measureSmallSearch(browser, rows) {
  const mock = await new MockProgram().start();
  mock.signIn('Bench', [{ ID: 12, Key: ACCOUNT, Name: 'Bench', Source: 'kho', Tax: '0101234567' }]);
  mock.lists[ACCOUNT] = rows;
  const page = await newTab(browser);
  await page.goto(mock.url());
  await waitText(page, '#matches', count(rows.length), 60000);
  const type = await searchTyper(browser, page);
  const result = await typeRounds(type, keystrokes(), 2, 40);
  await page.close();
  await mock.close();
  return result;
}

function median(values) {
  return summary('', values).median;
}

async function main() {
  const store = execFileSync(LIST_BENCH, ['--prepare-store'], { encoding: 'utf8' }).trim();
  const program = await RealProgram.start(PROGRAM, { store });
  const browser = await openBrowser();
  try {
    const page = await newTab(browser);
    await page.goto(program.url);
    await page.waitForFunction((key) => document.getElementById('accounts').value === key, ACCOUNT, { timeout: 60000 });
    const switches = await measureSwitches(page, program.token);

    // Search over the year's rows, and over 40 of them.
    await timeSwitch(page, { click: 'all' }, count(YEAR.rows)).catch(() => null);
    const type = await searchTyper(browser, page);
    const big = await typeRounds(type, keystrokes(), 2, YEAR.rows);
    const first40 = await page.evaluate(async ([t, input]) => {
      const response = await fetch('/api/list', {
        method: 'POST', headers: { 'Content-Type': 'application/json', 'X-ZOVA-App': t }, body: JSON.stringify(input),
      });
      return (await response.json()).rows.slice(0, 40);
    }, [program.token, { Account: ACCOUNT, Kind: '', From: YEAR.from, To: YEAR.to }]);
    await page.close();
    const small = await measureSmallSearch(browser, first40);

    console.log(`Chromium on the real program, ${YEAR.rows} rows of one year (${(switches.bytes / 1e6).toFixed(1)} MB ` +
      `answer), ${ROUNDS} switches after one warm-up, ${keystrokes().length * 2} key strokes per list`);
    printSummaries([
      summary('year_view/drawn (period set to the year)', switches.year.map((t) => t.drawn)),
      summary('year_view/next_frame', switches.year.map((t) => t.frame)),
      summary('year_view/first_byte', switches.year.map((t) => t.firstByte)),
      summary('year_view/last_byte', switches.year.map((t) => t.lastByte)),
      summary('year_view/transfer (last - first byte)', switches.year.map((t) => t.lastByte - t.firstByte)),
      summary('year_view/decode_parse (read - last byte)', switches.year.map((t) => t.read - t.lastByte)),
      summary('year_view/prepare (prepared - read)', switches.year.map((t) => t.prepared - t.read)),
      summary('year_view/draw (drawn - prepared)', switches.year.map((t) => t.drawn - t.prepared)),
      summary('year_view/fetch_only (reference)', switches.fetchOnly),
      summary('purchase_view/drawn (25,000 rows)', switches.purchases.map((t) => t.drawn)),
      summary('purchase_view/last_byte', switches.purchases.map((t) => t.lastByte)),
      summary('purchase_view/fetch_only (reference)', switches.purchasesFetchOnly),
      summary(`search_cpu/${YEAR.rows}_rows`, big.cpu),
      summary('search_cpu/40_rows (reference)', small.cpu),
      summary(`search_wall/${YEAR.rows}_rows`, big.wall),
      summary('search_wall/40_rows (reference)', small.wall),
    ]);
    const yearMs = median(switches.year.map((t) => t.drawn));
    const fetchMs = median(switches.fetchOnly);
    const pageMs = median(switches.year.map((t) => t.drawn - t.lastByte));
    const bigP95 = summary('', big.cpu).p95;
    const smallP95 = summary('', small.cpu).p95;
    console.log(`year view: ${yearMs.toFixed(1)} ms median, of which the page's own work after the last byte ` +
      `${pageMs.toFixed(1)} ms; fetching alone ${fetchMs.toFixed(1)} ms (ratio ${(yearMs / fetchMs).toFixed(2)})`);
    console.log(`goal: year view at most ${SWITCH_GOAL_MS} ms: ${yearMs <= SWITCH_GOAL_MS ? 'met' : 'NOT met'} ` +
      `(${yearMs.toFixed(1)} ms)`);
    console.log(`goal: key stroke p95 at most ${SEARCH_GOAL_RATIO}x the 40 rows': ` +
      `${bigP95 <= SEARCH_GOAL_RATIO * smallP95 ? 'met' : 'NOT met'} (${bigP95.toFixed(2)} ms against ` +
      `${smallP95.toFixed(2)} ms, ${(bigP95 / smallP95).toFixed(2)}x)`);
    console.log(`goal: key stroke p95 under one frame (${FRAME_MS.toFixed(1)} ms): ` +
      `${bigP95 < FRAME_MS ? 'met' : 'NOT met'} (${bigP95.toFixed(2)} ms)`);
  } finally {
    await browser.close();
    program.stop();
  }
}

main().catch((error) => { console.error(error); process.exit(1); });
