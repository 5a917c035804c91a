// The page's look at the three window sizes, with screenshots for a person
// to compare (kept in $ZOVA_UI_SHOTS, the build folder when run by CTest).
'use strict';
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { MockProgram } = require('../lib/mock-program.js');
const { openBrowser, newTab, screenshot, SIZES } = require('../lib/browser.js');
const { ACCOUNTS, makeRows } = require('../lib/fixtures.js');
const { waitText, waitUntil } = require('../lib/page-helpers.js');

let browser;
let mock;
before(async () => {
  browser = await openBrowser();
  mock = await new MockProgram().start();
  mock.signIn('Nguyễn Văn A', ACCOUNTS);
  mock.lists['kho-11'] = makeRows(41);
  mock.updated = '2025-03-01T17:30:00Z';
  mock.on('detail', (body) => ({
    invoice: mock.lists['kho-11'].find((row) => row.ID === body.ID),
    lines: [{ Name: 'Giấy in A4 Double A 80gsm', Unit: 'ram', Qty: '10', Price: '65000', Amount: '650000', Rate: '8%' }],
  }));
});
after(async () => {
  await browser.close();
  await mock.close();
});

// Boxes of elements, in CSS pixels relative to the page.
function boxes(page, selectors) {
  return page.evaluate((list) => Object.fromEntries(list.map((selector) => {
    const node = document.querySelector(selector);
    const r = node.getBoundingClientRect();
    return [selector, { top: r.top + scrollY, bottom: r.bottom + scrollY, left: r.left, right: r.right, width: r.width, height: r.height }];
  })), selectors);
}

function style(page, selector, properties) {
  return page.$eval(selector, (node, list) => {
    const computed = getComputedStyle(node);
    return Object.fromEntries(list.map((name) => [name, computed.getPropertyValue(name)]));
  }, properties);
}

async function openList(t, size) {
  const page = await newTab(browser, size);
  t.after(() => page.close());
  await page.goto(mock.url());
  await waitText(page, '#matches', '41 hóa đơn');
  return page;
}

describe('layout', () => {
  test('wide window: sidebar, colours, type and sticky parts', async (t) => {
    const page = await openList(t, SIZES.wide);
    await screenshot(page, 'wide-overview');
    const b = await boxes(page, ['aside', 'main', '.brand', '.toolbar', '#overview', '.metrics', '.values']);
    assert.equal(b.aside.width, 202);
    assert.equal(b.aside.height, SIZES.wide.height);
    assert.equal(b.main.left, 202);
    // Hidden notice and job panel leave no gap: the overview follows the toolbar's 19 px.
    assert.equal(Math.round(b['#overview'].top - b['.toolbar'].bottom), 19);
    assert.deepEqual(await style(page, 'body', ['font-family', 'font-size', 'line-height', 'background-color', 'color']), {
      'font-family': 'Inter, "Segoe UI", Arial, sans-serif', 'font-size': '14px', 'line-height': '21px',
      'background-color': 'rgb(244, 247, 246)', color: 'rgb(23, 51, 51)',
    });
    assert.deepEqual(await style(page, 'aside', ['background-color', 'position']),
      { 'background-color': 'rgb(18, 59, 64)', position: 'sticky' });
    assert.deepEqual(await style(page, '#refresh', ['background-color', 'color', 'border-radius']),
      { 'background-color': 'rgb(10, 98, 93)', color: 'rgb(255, 255, 255)', 'border-radius': '7px' });
    assert.equal((await style(page, '#prev', ['opacity'])).opacity, '0.45');
    assert.equal((await style(page, 'nav .selected', ['background-color']))['background-color'], 'rgb(40, 87, 91)');
    assert.equal((await style(page, '.card.missing', ['background-color']))['background-color'], 'rgb(255, 251, 242)');
    assert.equal((await style(page, '#rows td.right', ['text-align']))['text-align'], 'right');
    // Three metric cards in one row, the two value cards in another.
    const cards = await page.$$eval('.metrics .card, .values .card', (nodes) => nodes.map((n) => Math.round(n.getBoundingClientRect().top)));
    assert.equal(new Set(cards.slice(0, 3)).size, 1);
    assert.equal(new Set(cards.slice(3)).size, 1);

    // Keyboard focus draws the ring 2 px away from the field.
    await page.focus('#search');
    assert.deepEqual(await style(page, '#search', ['outline-style', 'outline-width', 'outline-color', 'outline-offset']), {
      'outline-style': 'solid', 'outline-width': '3px', 'outline-color': 'rgb(49, 150, 154)', 'outline-offset': '2px',
    });

    // The sidebar stays put while the page scrolls.
    await page.mouse.wheel(0, 600);
    await waitUntil(page, () => scrollY > 0, null, 'page scrolled');
    assert.ok(Math.abs(await page.$eval('aside', (node) => node.getBoundingClientRect().top)) < 1);

    // A long table scrolls inside its box while the column heads stay in view.
    const box = await boxes(page, ['.list .scroll']);
    assert.ok(box['.list .scroll'].height <= SIZES.wide.height * 0.54 + 1);
    await page.$eval('.list .scroll', (node) => { node.scrollTop = 400; });
    const heads = await page.$eval('.list .scroll', (node) =>
      [node.getBoundingClientRect().top, node.querySelector('th').getBoundingClientRect().top, node.scrollTop]);
    assert.ok(heads[2] > 0, 'the box scrolled');
    assert.ok(Math.abs(heads[0] - heads[1]) <= 1, 'the heads stay at the top of the box');
    assert.deepEqual(page.problems, []);
  });

  test('dialogs and the job panel', async (t) => {
    mock.state.progress = {
      Running: true, Stage: 'Đang tải XML · K25TBB / 0000039', Found: 41, Saved: 12, Failed: 2,
      Errors: ['C25TAA/0000040 · Hóa đơn không khớp tệp XML.', 'K25TBB/0000037 · Máy chủ trả lỗi 500.'],
    };
    t.after(() => { mock.state.progress = { Running: false, Stage: '', Found: 0, Saved: 0, Failed: 0, Errors: null }; });
    const page = await openList(t, SIZES.wide);
    await waitText(page, '#stage', 'Đang tải XML · K25TBB / 0000039');
    const b = await boxes(page, ['#job', '#stage', '#counts', '#cancel']);
    assert.ok(b['#cancel'].left > b['#counts'].right, 'cancel at the right');
    assert.ok(b['#counts'].top >= b['#stage'].bottom, 'stage above counts');
    await screenshot(page, 'wide-job');

    await page.click('#rows button.link >> text="K25TBB / 0000039"');
    await waitUntil(page, () => document.getElementById('detail').open, null, 'detail open');
    const dialog = await boxes(page, ['#detail']);
    assert.equal(dialog['#detail'].width, 900);
    await screenshot(page, 'wide-detail');
    await page.keyboard.press('Escape');

    // The job ends; its outcome stays and the account form can open.
    mock.state.progress = { ...mock.state.progress, Running: false, Stage: 'Hoàn tất một phần' };
    await waitText(page, '#stage', 'Hoàn tất một phần', 3000);
    await page.click('#connect');
    const setup = await boxes(page, ['#setup']);
    assert.equal(setup['#setup'].width, 460);
    await page.click('#setupForm button[type=submit]');
    await screenshot(page, 'wide-setup');
  });

  test('800 px: the narrower sidebar', async (t) => {
    const page = await openList(t, SIZES.medium);
    await screenshot(page, 'medium-overview');
    const b = await boxes(page, ['aside', 'main', '.brand']);
    assert.equal(b.aside.width, 155);
    assert.equal(b.main.left, 155);
    assert.ok(b['.brand'].height > 0);
    assert.equal((await style(page, '.metrics', ['column-gap']))['column-gap'], '7px');
    assert.equal((await style(page, 'main', ['padding-left']))['padding-left'], '15px');
  });

  test('600 px: one column, no brand, value cards stacked', async (t) => {
    const page = await openList(t, SIZES.narrow);
    await screenshot(page, 'narrow-overview');
    const b = await boxes(page, ['aside', 'main']);
    assert.ok(b.aside.bottom <= b.main.top, 'sidebar above the main area');
    assert.equal(b.aside.width, SIZES.narrow.width);
    assert.equal(await page.$eval('.brand', (node) => getComputedStyle(node).display), 'none');
    assert.equal((await style(page, 'aside', ['position'])).position, 'static');
    const values = await page.$$eval('.values .card', (nodes) => nodes.map((n) => n.getBoundingClientRect()).map((r) => [r.top, r.bottom]));
    assert.ok(values[1][0] >= values[0][1], 'value cards stacked');
    const metrics = await page.$$eval('.metrics .card', (nodes) => nodes.map((n) => Math.round(n.getBoundingClientRect().top)));
    assert.equal(new Set(metrics).size, 1, 'metric cards stay in one row');
    const nav = await page.$$eval('nav button', (nodes) => nodes.map((n) => Math.round(n.getBoundingClientRect().top)));
    assert.equal(nav[0], nav[1], 'navigation is a row');
    assert.ok((await boxes(page, ['#from']))['#from'].width <= 145);
    // Nothing sticks out sideways.
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth));
    await page.click('#rows button.link >> text="K25TBB / 0000039"');
    await waitUntil(page, () => document.getElementById('detail').open, null, 'detail open');
    assert.equal((await boxes(page, ['#detail']))['#detail'].width, 564);
    await screenshot(page, 'narrow-detail');
  });
});
