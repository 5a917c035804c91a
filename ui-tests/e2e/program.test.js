// The page served by the real program, signed in to the fake accounting
// server, driven in Chromium from first start to exit. The steps share one
// program run and follow each other.
//
// ZOVA_PROGRAM: the zova-hoadon binary, built with ZOVA_ORIGIN
// https://127.0.0.1:47843 and ZOVA_CA_FILE <build>/testcerts/ca.pem;
// ZOVA_TESTCERTS: that <build>/testcerts folder.
'use strict';
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { currentPeriod } = require('../../ui/app/20-dates.js');
const { FakeAccountingServer, RealProgram, sampleFixture } = require('../lib/real-program.js');
const { openBrowser, newTab, screenshot, SIZES } = require('../lib/browser.js');
const {
  textOf, waitText, waitUntil, isHidden, isDisabled, dialogOpen, tableCells,
} = require('../lib/page-helpers.js');

const PROGRAM = process.env.ZOVA_PROGRAM;
const CERTS = process.env.ZOVA_TESTCERTS;
const ROWS = 41;
const FINAL_STAGES = ['Đã hoàn tất', 'Hoàn tất một phần', 'Đồng bộ thất bại',
  'Đã dừng. Các tệp đã lưu vẫn có trong kho.'];

// Account 1 ("kho-1") gets exactly 41 invoices of this month, all listed
// without a tax-portal pull; the generator breaks about one original in eight.
function fixture() {
  const data = sampleFixture(currentPeriod(new Date()).to, 250);
  const mine = data.documents.filter((d) => d.account_id === 1).slice(0, ROWS);
  for (const document of mine) delete document.portal_only;
  data.documents = [...mine, ...data.documents.filter((d) => d.account_id !== 1)];
  return { data, mine };
}

const skipReason = !PROGRAM || !CERTS ? 'ZOVA_PROGRAM and ZOVA_TESTCERTS are not set'
  : !fs.existsSync(PROGRAM) ? PROGRAM + ' is not built' : false;

describe('the page on the real program', { skip: skipReason }, () => {
  let server;
  let program;
  let browser;
  let page;
  let documents;
  const commands = []; // every /api/ request of the page: [command, body]

  before(async () => {
    const { data, mine } = fixture();
    documents = mine;
    server = await FakeAccountingServer.start({ fixture: data, certs: CERTS });
    program = await RealProgram.start(PROGRAM);
    browser = await openBrowser();
    page = await newTab(browser);
    page.on('request', (request) => {
      const url = new URL(request.url());
      if (url.pathname.startsWith('/api/')) {
        commands.push([url.pathname.slice(5), JSON.parse(request.postData() || '{}')]);
      }
    });
  });

  after(async () => {
    if (browser) await browser.close();
    if (program) program.stop();
    if (server) server.stop();
  });

  const sent = (command) => commands.filter(([name]) => name === command);

  test('first start opens the sign-in dialog', async () => {
    await page.goto(program.url);
    await waitUntil(page, () => document.getElementById('auth').open, null, 'sign-in dialog');
    assert.equal(page.url(), program.origin + '/');
    assert.equal(await textOf(page, '#connection'), 'Chưa đăng nhập');
    assert.equal(await textOf(page, '#appVersion'), 'Hóa Đơn · 3.0.2');
    assert.equal(await textOf(page, '#rows'), 'Đăng nhập ZOVA để mở kho hóa đơn.');
  });

  test('sign-in with a wrong, then the right password', async () => {
    await page.fill('#authForm [name=username]', 'demo');
    await page.fill('#authForm [name=password]', 'sai-mat-khau');
    await page.click('#authForm button[type=submit]');
    await waitText(page, '#authError', /^ZOVA: /);
    assert.ok(await dialogOpen(page, 'auth'));

    await page.fill('#authForm [name=password]', 'demo');
    await page.click('#authForm button[type=submit]');
    await waitUntil(page, () => !document.getElementById('auth').open, null, 'dialog closed');
    await waitText(page, '#identity', 'Nguyễn Văn Demo');
    assert.equal(await textOf(page, '#connection'), 'Đã kết nối ZOVA');
    assert.equal(await page.inputValue('#authForm [name=password]'), '');
  });

  test('the accounts selector', async () => {
    const options = await page.$$eval('#accounts option', (nodes) => nodes.map((n) => [n.value, n.textContent]));
    assert.deepEqual(options, [
      ['kho-1', 'Công ty TNHH Thương mại Minh An · 0101234567 · Kho tải'],
      ['kho-2', 'Công ty CP Xây dựng Hòa Bình · 0309876543-001 · Kho tải'],
      ['zova-1', 'Công ty TNHH Thương mại Minh An · 0101234567 · ZOVA'],
      ['zova-2', 'Công ty TNHH Dịch vụ Sao Việt · 0312345678 · ZOVA'],
    ]);
    assert.equal(await textOf(page, '#business'), 'MST 0101234567');
    assert.equal(await isHidden(page, '#source'), false);
    await waitText(page, '#rows', 'Chưa có hóa đơn khớp kỳ và bộ lọc.');
    assert.equal(await textOf(page, '#updated'), 'Chưa đồng bộ danh sách trên máy này.');
  });

  test('a sync shows live progress and reloads the list when it ends', async () => {
    // Each download waits a little, so that the job lasts several polls.
    await server.queueFaults({ path: '/zantor/tai-du-lieu/file/', delay: 0.3, count: ROWS });
    await page.click('#refresh');
    await waitUntil(page, () => !document.getElementById('job').hidden, null, 'job panel');
    assert.deepEqual(sent('sync').at(-1)[1].Mode, 'sync');
    await waitText(page, '#stage', /^Đang tải XML · /);
    assert.equal(await isHidden(page, '#cancel'), false);
    for (const id of ['refresh', 'retry', 'source', 'accounts', 'from', 'to', 'logout']) {
      assert.ok(await isDisabled(page, '#' + id), id + ' disabled while the job runs');
    }
    const seen = new Set();
    const counts = new Set();
    const end = Date.now() + 60000;
    while (!FINAL_STAGES.includes(await textOf(page, '#stage'))) {
      assert.ok(Date.now() < end, 'the job did not end');
      seen.add(await textOf(page, '#stage'));
      counts.add(await textOf(page, '#counts'));
      await page.waitForTimeout(200);
    }
    assert.ok(seen.size >= 3, 'stages seen: ' + [...seen].join(' | '));
    assert.ok(counts.size >= 3, 'counts seen: ' + [...counts].join(' | '));
    assert.ok(await isHidden(page, '#cancel'));
    // The poll that saw the end reloaded the list by itself.
    await waitText(page, '#count', String(ROWS));
    await waitUntil(page, () => document.querySelector('#rows .tag.ok') !== null, null, '"Đã lưu" in the list');
    const saved = Number(await textOf(page, '#saved'));
    assert.ok(saved > 0 && saved <= ROWS, 'saved ' + saved);
    assert.match(await textOf(page, '#counts'), new RegExp(`^Đã đối chiếu ${ROWS} hóa đơn · Lưu thêm ${saved} tệp · \\d+ lỗi$`));
    assert.match(await textOf(page, '#updated'), /^Cập nhật danh sách gần nhất \d{2}\/\d{2}\/\d{4} \d{2}:\d{2}:\d{2}$/);
    assert.equal(await isDisabled(page, '#refresh'), false);
    for (const [name, size] of Object.entries(SIZES)) {
      await page.setViewportSize(size);
      await screenshot(page, 'program-' + name);
    }
    await page.setViewportSize(SIZES.wide);
  });

  test('views and their headings', async () => {
    const kinds = { purchase: documents.filter((d) => d.kind === 'purchase').length };
    kinds.sold = ROWS - kinds.purchase;
    for (const [view, heading, title, count] of [
      ['purchase', 'Hóa đơn đầu vào', 'Bảng kê hóa đơn', kinds.purchase],
      ['sold', 'Hóa đơn đầu ra', 'Bảng kê hóa đơn', kinds.sold],
      ['all', 'Tổng quan', 'Danh sách hóa đơn', ROWS],
    ]) {
      await page.click(`nav [data-view=${view}]`);
      await waitText(page, '#matches', `${count} hóa đơn`);
      assert.equal(await textOf(page, 'h1'), heading);
      assert.equal(await textOf(page, '#listTitle'), title);
      assert.equal(await isHidden(page, '#overview'), view !== 'all');
    }
  });

  test('41 rows give 2 pages; search and the XML filter send no request', async () => {
    await waitText(page, '#page', '1 / 2');
    assert.equal((await tableCells(page)).length, 40);
    const before = commands.filter(([name]) => name !== 'state').length;
    await page.click('#next');
    assert.equal(await textOf(page, '#page'), '2 / 2');
    assert.equal((await tableCells(page)).length, 1);
    // A partner's tax code, typed in capitals with blanks around it.
    const partner = documents[0].party_tax_code;
    const theirs = documents.filter((d) => d.party_tax_code === partner).length;
    await page.fill('#search', ` ${partner.toUpperCase()} `);
    await waitText(page, '#matches', `${theirs} hóa đơn`);
    assert.equal(await textOf(page, '#page'), '1 / 1');
    await page.fill('#search', '');
    await page.selectOption('#availability', 'saved');
    await waitText(page, '#matches', (await textOf(page, '#saved')) + ' hóa đơn');
    await page.selectOption('#availability', 'missing');
    await waitText(page, '#matches', (await textOf(page, '#showMissing')) + ' hóa đơn');
    await page.selectOption('#availability', '');
    assert.equal(commands.filter(([name]) => name !== 'state').length, before, 'no request but polls');
  });

  test('the detail dialog and the original as a download', async () => {
    const savedRow = page.locator('#rows tr', { has: page.locator('.tag.ok') }).first();
    await savedRow.locator('button.link').click();
    await waitUntil(page, () => document.getElementById('detail').open, null, 'detail open');
    const id = sent('detail').at(-1)[1].ID;
    const invoice = documents.find((d) => d.id === id);
    assert.ok(invoice, 'the detail of a known invoice');
    assert.equal(await textOf(page, '#detailTitle'), `Hóa đơn ${invoice.raw_data.khhdon} / ${invoice.raw_data.shdon}`);
    const lines = await tableCells(page, '#lines');
    assert.ok(lines.length >= 1, 'goods lines from the stored original');
    assert.equal(await textOf(page, '#detailNote'), 'Dòng hàng lấy từ XML gốc lưu trên máy.');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#original')]);
    const kind = typeof invoice.original === 'string' ? 'xml' : 'zip';
    assert.equal(download.suggestedFilename(), `hoa-don-${id}.${kind}`);
    assert.ok(fs.statSync(await download.path()).size > 0);
    await page.click('#detail [data-close]');
  });

  test('the statement as a download', async () => {
    const downloaded = page.waitForEvent('download', { timeout: 15000 }).catch(() => null);
    await page.click('#export');
    const download = await downloaded;
    assert.ok(download, 'a download; notice: ' + await textOf(page, '#notice'));
    const { From, To } = sent('export').at(-1)[1];
    assert.equal(download.suggestedFilename(), `bang-ke-${From}-${To}.xlsx`);
    const bytes = fs.readFileSync(await download.path());
    assert.equal(bytes.subarray(0, 2).toString(), 'PK');
  });

  test('connect selects the new account', async () => {
    await page.click('#connect');
    await page.fill('#setupForm [name=name]', 'Công ty Mới Thành Lập');
    await page.fill('#setupForm [name=tax]', '0109999999');
    await page.fill('#setupForm [name=password]', 'mat-khau-cong-thue');
    await page.click('#setupForm button[type=submit]');
    await waitText(page, '#business', 'MST 0109999999');
    const key = await page.inputValue('#accounts');
    assert.match(key, /^kho-\d+$/);
    const label = await page.$eval('#accounts', (select) => select.selectedOptions[0].textContent);
    assert.equal(label, 'Công ty Mới Thành Lập · 0109999999 · Kho tải');
    assert.equal(await dialogOpen(page, 'setup'), false);
    assert.equal(await page.inputValue('#setupForm [name=password]'), '');
    await waitText(page, '#rows', 'Chưa có hóa đơn khớp kỳ và bộ lọc.');
    await page.selectOption('#accounts', 'kho-1');
    await waitText(page, '#count', String(ROWS));
  });

  test('a period with From after To asks to check the dates', async () => {
    await page.fill('#from', '2025-03-31');
    await page.fill('#to', '2025-03-01');
    await waitText(page, '#notice', 'Kiểm tra lại khoảng ngày.');
    assert.equal(await textOf(page, '#rows'), 'Chưa có hóa đơn khớp kỳ và bộ lọc.');
    const period = currentPeriod(new Date());
    await page.fill('#from', period.from);
    await page.fill('#to', period.to);
    await waitText(page, '#count', String(ROWS));
  });

  test('a refused token shows the program\'s message', async () => {
    const stranger = await newTab(browser);
    await stranger.goto(program.origin + '/');
    await waitText(stranger, '#notice', 'Phiên ứng dụng không hợp lệ');
    assert.equal(await dialogOpen(stranger, 'auth'), false);
    await stranger.close();
  });

  test('exit shows the farewell line and the program ends', async () => {
    await page.click('#exit');
    await waitText(page, 'body', 'Đã thoát ZOVA Hóa Đơn. Anh/chị có thể đóng cửa sổ này.');
    assert.equal(await program.waitForExit(20000), 0, program.stderr);
    assert.deepEqual(page.problems, []);
  });
});
