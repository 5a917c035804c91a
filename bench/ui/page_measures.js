// Measures the page benchmarks share: statistics of samples, and the cost of
// one key stroke in the search box as the renderer's main-thread CPU time
// (script, style and layout, from Chromium's own counters in thread time)
// and as wall time.
'use strict';

function summary(name, samples) {
  const sorted = [...samples].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  const mean = samples.reduce((a, b) => a + b, 0) / samples.length;
  return { name, n: samples.length, mean, median: at(0.5), p95: at(0.95), max: sorted.at(-1) };
}

function printSummaries(rows) {
  console.log('name'.padEnd(44) + ['n', 'mean ms', 'median ms', 'p95 ms', 'max ms'].map((h) => h.padStart(11)).join(''));
  for (const r of rows) {
    console.log(r.name.padEnd(44) + [r.n, r.mean, r.median, r.p95, r.max]
      .map((v, i) => (i === 0 ? String(v) : v.toFixed(2)).padStart(11)).join(''));
  }
}

// Returns typeInSearch(text): sets the search box to `text` as a key stroke
// would, and gives { wall, cpu, parts } for the redraw up to a laid-out page.
async function searchTyper(browser, page) {
  const cdp = await browser.context.newCDPSession(page);
  await cdp.send('Performance.enable', { timeDomain: 'threadTicks' });
  const names = ['ScriptDuration', 'RecalcStyleDuration', 'LayoutDuration'];
  const counters = async () => {
    const { metrics } = await cdp.send('Performance.getMetrics');
    return names.map((name) => metrics.find((metric) => metric.name === name).value * 1000);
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
  return async (text) => {
    const before = await counters();
    const wall = await page.evaluate((t) => window.typeInSearch(t), text);
    const after = await counters();
    const parts = after.map((v, i) => v - before[i]);
    return { wall, cpu: parts.reduce((a, b) => a + b, 0), parts };
  };
}

// Types every text `rounds` times after one warm-up round (which warms the
// JIT up and is not counted); the CPU and wall samples, and the very first
// key stroke.
async function typeRounds(type, texts, rounds, label) {
  const result = { wall: [], cpu: [] };
  for (let round = 0; round < rounds + 1; round++) {
    for (const text of texts) {
      const { wall, cpu, parts } = await type(text);
      if (result.first === undefined) result.first = { wall, cpu };
      if (round === 0) continue;
      result.wall.push(wall);
      result.cpu.push(cpu);
      if (process.env.ZOVA_BENCH_VERBOSE) {
        console.log(label, JSON.stringify(text), cpu.toFixed(2), wall.toFixed(2), parts.map((v) => v.toFixed(2)).join(' '));
      }
    }
  }
  return result;
}

module.exports = { summary, printSummaries, searchTyper, typeRounds };
