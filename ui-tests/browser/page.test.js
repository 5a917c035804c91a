// The page in Chromium against a stand-in of the program's front door.
'use strict';
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { MockProgram } = require('../lib/mock-program.js');
const { openBrowser, newTab, SIZES } = require('../lib/browser.js');
const { ACCOUNTS, makeRows } = require('../lib/fixtures.js');
const {
  textOf, waitText, waitUntil, eventually, isHidden, isDisabled, dialogOpen, tableCells,
} = require('../lib/page-helpers.js');

let browser;
before(async () => { browser = await openBrowser(); });
after(async () => { await browser.close(); });

// A mock program, closed when the test ends, whatever its outcome.
async function startMock(t) {
  const mock = await new MockProgram().start();
  t.after(() => mock.close());
  return mock;
}

// A signed-in mock with both accounts and `rows` in the first one.
async function signedInMock(t, rows = makeRows(41)) {
  const mock = await startMock(t);
  mock.signIn('Nguyễn Văn A', ACCOUNTS);
  mock.lists['kho-11'] = rows;
  mock.updated = '2025-03-01T17:30:00Z';
  return mock;
}

async function tab(t, size) {
  const page = await newTab(browser, size);
  t.after(() => page.close());
  return page;
}

async function openPage(t, mock, size) {
  const page = await tab(t, size);
  await page.goto(mock.url());
  return page;
}

function noProblems(page) {
  assert.deepEqual(page.problems, [], 'page errors or policy violations');
}

describe('start', () => {
  test('the markup has every element in order and nothing inline', () => {
    const html = fs.readFileSync(require.resolve('../../ui/index.html'), 'utf8');
    assert.doesNotMatch(html, /\sstyle=|\son[a-z]+=|<style|<script>(?!<)/i);
    assert.match(html, /<html lang="vi">/);
    assert.match(html, /<link rel="stylesheet" href="\/style.css">\s*<\/head>/);
    assert.match(html, /<script src="\/app.js"><\/script>\s*<\/body>/);
  });

  test('first start without a user: token taken, address cleaned, sign-in dialog open', async (t) => {
    const mock = await startMock(t);
    const page = await openPage(t, mock);
    await waitUntil(page, () => document.getElementById('auth').open, null, 'auth dialog');
    assert.equal(page.url(), mock.origin + '/');
    assert.equal(await page.title(), 'ZOVA Hóa Đơn');
    assert.equal(await page.evaluate(() => sessionStorage.getItem('appSession')), mock.token);
    const ids = await page.$$eval('[id]', (nodes) => nodes.map((node) => node.id));
    const expected = ['appVersion', 'identity', 'connection', 'signin', 'logout', 'exit', 'business',
      'accounts', 'connect', 'from', 'to', 'refresh', 'source', 'retry', 'notice', 'job', 'stage',
      'counts', 'cancel', 'failures', 'overview', 'count', 'saved', 'showMissing', 'purchases', 'sales',
      'updated', 'listTitle', 'export', 'search', 'availability', 'rows', 'matches', 'prev', 'page',
      'next', 'totals', 'auth', 'authForm', 'authError', 'setup', 'setupForm', 'setupError', 'detail',
      'detailTitle', 'facts', 'lines', 'detailNote', 'original'];
    assert.deepEqual(ids, expected);
    assert.equal(await textOf(page, '#accounts'), 'Chưa có doanh nghiệp');
    assert.equal(await textOf(page, '#connection'), 'Chưa đăng nhập');
    assert.equal(await textOf(page, '#appVersion'), 'Hóa Đơn · 3.0.2');
    assert.equal(await textOf(page, '#rows'), 'Đăng nhập ZOVA để mở kho hóa đơn.');
    for (const id of ['refresh', 'retry', 'connect', 'export', 'accounts']) {
      assert.ok(await isDisabled(page, '#' + id), id + ' disabled');
    }
    assert.ok(await isHidden(page, '#logout'));
    assert.ok(await isHidden(page, '#job'));
    assert.ok(await isHidden(page, '#notice'));
    // The period runs from the first of this month to today, in Vietnam.
    const [from, to] = await page.$$eval('#from, #to', (nodes) => nodes.map((node) => node.value));
    assert.match(to, /^\d{4}-\d{2}-\d{2}$/);
    assert.equal(from, to.slice(0, 8) + '01');
    // Every request carried the token.
    assert.ok(mock.requests.length > 0);
    for (const request of mock.requests) assert.equal(request.headers['x-zova-app'], mock.token);
    // A reload in the same window finds the token in session storage.
    const before = mock.requests.length;
    await page.goto(mock.url(false));
    await waitUntil(page, () => document.getElementById('auth').open, null, 'auth dialog after reload');
    assert.ok(mock.requests.length > before);
    for (const request of mock.requests) assert.equal(request.headers['x-zova-app'], mock.token);
    assert.ok(await isHidden(page, '#notice'));
    noProblems(page);
  });

  test('a refused token shows the program\'s message and starts no polling', async (t) => {
    const mock = await startMock(t);
    const page = await tab(t);
    await page.goto(mock.url(false));
    await waitText(page, '#notice', 'Phiên ứng dụng không hợp lệ');
    assert.equal(await isHidden(page, '#notice'), false);
    assert.equal(await dialogOpen(page, 'auth'), false);
    await page.waitForTimeout(1200);
    assert.deepEqual(mock.requests, [], 'refused requests are not commands');
    noProblems(page);
  });
});

describe('sign-in and accounts', () => {
  test('wrong then right password, then the accounts selector', async (t) => {
    const mock = await startMock(t);
    mock.on('login', (body) => {
      if (body.Password !== 'dung') return { status: 400, text: 'Sai tài khoản hoặc mật khẩu ZOVA.' };
      mock.signIn('Nguyễn Văn A', ACCOUNTS);
      return true;
    });
    const page = await openPage(t, mock);
    await waitUntil(page, () => document.getElementById('auth').open, null, 'auth dialog');
    await page.fill('#authForm [name=username]', 'an');
    await page.fill('#authForm [name=password]', 'sai');
    await page.click('#authForm button[type=submit]');
    await waitText(page, '#authError', 'Sai tài khoản hoặc mật khẩu ZOVA.');
    assert.ok(await dialogOpen(page, 'auth'));
    assert.equal(await isDisabled(page, '#authForm button[type=submit]'), false);

    await page.fill('#authForm [name=password]', 'dung');
    await page.click('#authForm button[type=submit]');
    await waitUntil(page, () => !document.getElementById('auth').open, null, 'auth dialog closed');
    assert.deepEqual(mock.requests.filter((r) => r.command === 'login').map((r) => r.body),
      [{ Username: 'an', Password: 'sai' }, { Username: 'an', Password: 'dung' }]);
    await waitText(page, '#identity', 'Nguyễn Văn A');
    assert.equal(await textOf(page, '#connection'), 'Đã kết nối ZOVA');
    assert.equal(await textOf(page, '#authError'), '');
    assert.equal(await page.inputValue('#authForm [name=password]'), '');
    assert.ok(await isHidden(page, '#signin'));
    assert.equal(await isHidden(page, '#logout'), false);
    const options = await page.$$eval('#accounts option', (nodes) => nodes.map((n) => [n.value, n.textContent]));
    assert.deepEqual(options, [
      ['kho-11', 'Công ty An Phát · 0101234567 · Kho tải'],
      ['zova-5', 'Bình Minh JSC · 0309876543-001 · ZOVA'],
    ]);
    assert.equal(await textOf(page, '#business'), 'MST 0101234567');
    // A download account offers the tax-portal refresh, a company account does not.
    assert.equal(await isHidden(page, '#source'), false);
    await page.selectOption('#accounts', 'zova-5');
    await waitText(page, '#business', 'MST 0309876543-001');
    assert.ok(await isHidden(page, '#source'));
    await eventually(() => mock.last('list').body.Account === 'zova-5', 'list of zova-5');
    noProblems(page);
  });

  test('closing a dialog by Escape or its button empties its passwords', async (t) => {
    const mock = await startMock(t);
    const page = await openPage(t, mock);
    await waitUntil(page, () => document.getElementById('auth').open, null, 'auth dialog');
    await page.fill('#authForm [name=username]', 'an');
    await page.fill('#authForm [name=password]', 'bi-mat');
    await page.keyboard.press('Escape');
    await waitUntil(page, () => !document.getElementById('auth').open, null, 'closed by Escape');
    assert.equal(await page.inputValue('#authForm [name=password]'), '');
    assert.equal(await page.inputValue('#authForm [name=username]'), 'an');
    await page.click('#signin');
    await page.fill('#authForm [name=password]', 'bi-mat');
    await page.click('#auth [data-close]');
    assert.equal(await dialogOpen(page, 'auth'), false);
    assert.equal(await page.inputValue('#authForm [name=password]'), '');
  });

  test('signed in without accounts: nothing to sync, the table says how to start', async (t) => {
    const mock = await startMock(t);
    mock.signIn('Trần B', null);
    const page = await openPage(t, mock);
    await waitText(page, '#rows', 'Chọn doanh nghiệp hoặc kết nối MST để bắt đầu.');
    assert.equal(await textOf(page, '#accounts'), 'Chưa có doanh nghiệp');
    for (const id of ['refresh', 'retry', 'export']) assert.ok(await isDisabled(page, '#' + id), id);
    assert.equal(await isDisabled(page, '#connect'), false);
    assert.equal(await dialogOpen(page, 'auth'), false);
  });

  test('connect registers an account and selects it', async (t) => {
    const mock = await signedInMock(t);
    const added = { Key: 'kho-99', Name: 'Mới Tinh', Tax: '0100000099', Source: 'kho', ID: 99 };
    mock.on('connect', (body) => {
      if (body.Password === '') return { status: 400, text: 'Nhập tên, MST và mật khẩu cổng Thuế.' };
      mock.state.identity.Accounts = [...ACCOUNTS, added];
      return added.Key;
    });
    const page = await openPage(t, mock);
    await waitText(page, '#business', 'MST 0101234567');
    await page.click('#connect');
    assert.ok(await dialogOpen(page, 'setup'));
    await page.fill('#setupForm [name=name]', 'Mới Tinh');
    await page.fill('#setupForm [name=tax]', '0100000099');
    await page.fill('#setupForm [name=password]', 'cong-thue');
    await page.click('#setupForm button[type=submit]');
    await waitText(page, '#business', 'MST 0100000099');
    assert.equal(await page.inputValue('#accounts'), 'kho-99');
    assert.equal(await dialogOpen(page, 'setup'), false);
    assert.deepEqual(mock.requests.find((r) => r.command === 'connect').body,
      { Name: 'Mới Tinh', Tax: '0100000099', Password: 'cong-thue' });
    await eventually(() => mock.last('list').body.Account === 'kho-99', 'list of kho-99');
    noProblems(page);
  });

  test('a state answer older than the connect does not undo its selection', async (t) => {
    const mock = await signedInMock(t);
    const added = { Key: 'kho-99', Name: 'Mới Tinh', Tax: '0100000099', Source: 'kho', ID: 99 };
    // The first poll (the second state question) is answered late, with the
    // state as it was when it was asked: before the new account.
    let release;
    const late = new Promise((resolve) => { release = resolve; });
    let asked = 0;
    let lateAsked;
    const lateArrived = new Promise((resolve) => { lateAsked = resolve; });
    let lateAnswered = false;
    mock.on('state', async () => {
      const snapshot = structuredClone(mock.state);
      if (++asked === 2) {
        lateAsked();
        await late;
        lateAnswered = true;
      }
      return snapshot;
    });
    mock.on('connect', () => {
      mock.state.identity.Accounts = [...ACCOUNTS, added];
      return added.Key;
    });
    const page = await openPage(t, mock);
    await waitText(page, '#business', 'MST 0101234567');
    await lateArrived;
    await page.click('#connect');
    await page.fill('#setupForm [name=name]', 'Mới Tinh');
    await page.fill('#setupForm [name=tax]', '0100000099');
    await page.fill('#setupForm [name=password]', 'cong-thue');
    await page.click('#setupForm button[type=submit]');
    await waitText(page, '#business', 'MST 0100000099');
    release();
    await eventually(() => lateAnswered, 'the late answer sent');
    // Room for the page to take the late answer in, as it would at once.
    await page.waitForTimeout(500);
    assert.equal(await page.inputValue('#accounts'), 'kho-99');
    assert.match(await textOf(page, '#business'), /MST 0100000099/);
    assert.equal(await page.locator('#accounts option[value="kho-99"]').count(), 1);
    noProblems(page);
  });
});

describe('list', () => {
  test('41 rows give 2 pages; search and the XML filter send no request', async (t) => {
    const mock = await signedInMock(t);
    const page = await openPage(t, mock);
    await waitText(page, '#matches', '41 hóa đơn');
    assert.equal(await textOf(page, '#page'), '1 / 2');
    assert.equal((await tableCells(page)).length, 40);
    assert.ok(await isDisabled(page, '#prev'));
    assert.equal(await textOf(page, '#count'), '41');
    assert.equal(await textOf(page, '#saved'), '13');
    assert.equal(await textOf(page, '#showMissing'), '28');
    assert.equal(await textOf(page, '#updated'), 'Cập nhật danh sách gần nhất 02/03/2025 00:30:00');
    const commands = mock.requests.length;

    await page.click('#next');
    assert.equal(await textOf(page, '#page'), '2 / 2');
    assert.ok(await isDisabled(page, '#next'));
    assert.deepEqual(await tableCells(page), [[
      '02/03/2025', 'Bán ra', 'K25TBB / 0000001', 'Cửa hàng Hòa Bình0310000001', 'Hóa đơn mới',
      '1,000.5đ', '80.04đ', '1,080.54đ', 'Còn thiếu',
    ]]);
    // Typing a search that leaves 3 rows while on page 2 shows page 1 of 1.
    await page.fill('#search', 'Sách PHƯƠNG');
    await waitText(page, '#page', '1 / 1');
    assert.equal(await textOf(page, '#matches'), '10 hóa đơn');
    await page.fill('#search', '  000004');
    await waitText(page, '#matches', '3 hóa đơn');
    assert.equal(await textOf(page, '#page'), '1 / 1');
    assert.equal(await textOf(page, '#totals'),
      'Chưa thuế: 85,001.5đ    ·    VAT: 6,800.12đ    ·    Tổng thanh toán: 91,801.62đ');
    // Metrics stay over every row of the answer.
    assert.equal(await textOf(page, '#count'), '41');

    await page.fill('#search', '');
    await page.selectOption('#availability', 'saved');
    await waitText(page, '#matches', '13 hóa đơn');
    const tags = (await tableCells(page)).map((cells) => cells[8]);
    assert.ok(tags.every((tag) => tag === 'Đã lưu'));
    assert.equal(await page.$$eval('#rows .tag.ok', (nodes) => nodes.length), 13);

    await page.selectOption('#availability', '');
    await page.click('#next');
    await page.click('#showMissing');
    await waitText(page, '#matches', '28 hóa đơn');
    assert.equal(await page.inputValue('#availability'), 'missing');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'availability');
    assert.equal(await textOf(page, '#page'), '1 / 1');
    // The rows drawn before (all stored) now show missing originals.
    assert.ok((await tableCells(page)).every((cells) => cells[8] === 'Còn thiếu'));
    assert.equal(await page.$$eval('#rows .tag.ok', (nodes) => nodes.length), 0);

    await page.fill('#search', 'không có');
    await waitText(page, '#rows', 'Chưa có hóa đơn khớp kỳ và bộ lọc.');
    assert.equal(await page.$eval('#rows td', (td) => [td.colSpan, td.className].join()), '9,empty');
    assert.equal(await textOf(page, '#totals'), 'Chưa thuế: —    ·    VAT: —    ·    Tổng thanh toán: —');
    assert.equal(mock.requests.slice(commands).filter((r) => r.command !== 'state').length, 0,
      'no request while filtering and paging');
    noProblems(page);
  });

  test('money and totals per currency in the table and the overview', async (t) => {
    const rows = [
      { ID: 3, Kind: 'purchase', Date: '2025-03-03', Series: 'C25TAA', Number: '3', Currency: 'USD',
        Before: '-1000', Tax: '1.2e-2', Total: '1e3', HasXML: true },
      { ID: 2, Kind: 'purchase', Date: '2025-03-02', Series: 'C25TAA', Number: '2', Currency: 'VND',
        Before: '0.1', Tax: '', Total: '1234567.5', PartyTax: '0101', Partner: '' },
      { ID: 1, Kind: 'sold', Date: '', Series: 'K25TBB', Number: '1', Currency: '',
        Before: '0.2', Tax: '12.50', Total: '7' },
    ];
    const mock = await signedInMock(t, rows);
    mock.updated = '';
    const page = await openPage(t, mock);
    await waitText(page, '#matches', '3 hóa đơn');
    assert.deepEqual((await tableCells(page)).map((cells) => cells.slice(0, 8)), [
      ['03/03/2025', 'Mua vào', 'C25TAA / 3', '—', '—', '−1.000 USD', '0,012 USD', '1.000 USD'],
      ['02/03/2025', 'Mua vào', 'C25TAA / 2', '—0101', '—', '0.1đ', '—', '1,234,567.5đ'],
      ['—', 'Bán ra', 'K25TBB / 1', '—', '—', '0,2', '12,5', '7'],
    ]);
    assert.equal(await textOf(page, '#purchases'), '1.000 USD + 1,234,567.5đ');
    assert.equal(await textOf(page, '#sales'), '1 hóa đơn thiếu số liệu');
    assert.equal(await textOf(page, '#totals'),
      'Chưa thuế: −1.000 USD + 0.1đ + 1 hóa đơn thiếu số liệu    ·    ' +
      'VAT: 0,012 USD + 2 hóa đơn thiếu số liệu    ·    ' +
      'Tổng thanh toán: 1.000 USD + 1,234,567.5đ + 1 hóa đơn thiếu số liệu');
    assert.equal(await textOf(page, '#updated'), 'Chưa đồng bộ danh sách trên máy này.');
  });

  test('views change the heading, the list title and the kind asked for', async (t) => {
    const mock = await signedInMock(t);
    const page = await openPage(t, mock);
    await waitText(page, '#matches', '41 hóa đơn');
    const views = [
      ['purchase', 'Hóa đơn đầu vào', 'Bảng kê hóa đơn', true, '20 hóa đơn'],
      ['sold', 'Hóa đơn đầu ra', 'Bảng kê hóa đơn', true, '21 hóa đơn'],
      ['all', 'Tổng quan', 'Danh sách hóa đơn', false, '41 hóa đơn'],
    ];
    for (const [view, heading, title, overviewHidden, matches] of views) {
      await page.click(`nav [data-view=${view}]`);
      await waitText(page, '#matches', matches);
      assert.equal(await textOf(page, 'h1'), heading);
      assert.equal(await textOf(page, '#listTitle'), title);
      assert.equal(await isHidden(page, '#overview'), overviewHidden, view);
      assert.equal(mock.last('list').body.Kind, view === 'all' ? '' : view);
      const selected = await page.$$eval('nav .selected', (nodes) => nodes.map((n) => n.dataset.view));
      assert.deepEqual(selected, [view]);
    }
  });

  test('an answer overtaken by a newer request is dropped', async (t) => {
    const mock = await signedInMock(t);
    const page = await openPage(t, mock);
    await waitText(page, '#matches', '41 hóa đơn');
    const plainList = mock.handlers.list;
    mock.on('list', async (body) => {
      if (body.Kind === 'purchase') await new Promise((resolve) => setTimeout(resolve, 700));
      return plainList(body);
    });
    await page.click('nav [data-view=purchase]');
    await page.click('nav [data-view=sold]');
    await waitText(page, '#matches', '21 hóa đơn');
    await page.waitForTimeout(1000);
    assert.equal(await textOf(page, '#matches'), '21 hóa đơn');
    assert.equal(await textOf(page, 'h1'), 'Hóa đơn đầu ra');
  });

  test('a period with From after To asks to check the dates', async (t) => {
    const mock = await signedInMock(t);
    const page = await openPage(t, mock);
    await waitText(page, '#matches', '41 hóa đơn');
    const lists = mock.commands().filter((c) => c === 'list').length;
    await page.fill('#to', '2025-03-01');
    await waitText(page, '#notice', 'Kiểm tra lại khoảng ngày.');
    await page.fill('#from', '2025-03-31');
    await waitText(page, '#notice', 'Kiểm tra lại khoảng ngày.');
    assert.equal(await textOf(page, '#matches'), '0 hóa đơn');
    assert.equal(await textOf(page, '#rows'), 'Chưa có hóa đơn khớp kỳ và bộ lọc.');
    assert.equal(await textOf(page, '#updated'), 'Cập nhật danh sách gần nhất 02/03/2025 00:30:00');
    assert.equal(mock.commands().filter((c) => c === 'list').length, lists);
    await page.fill('#to', '2025-04-30');
    await waitText(page, '#matches', '41 hóa đơn');
    assert.ok(await isHidden(page, '#notice'));
    const last = mock.last('list');
    assert.deepEqual(last.body, { Account: 'kho-11', Kind: '', From: '2025-03-31', To: '2025-04-30' });
  });
});

describe('detail and files', () => {
  test('the detail dialog, the original and the statement as downloads', async (t) => {
    const mock = await signedInMock(t);
    mock.on('detail', (body) => {
      const invoice = mock.lists['kho-11'].find((row) => row.ID === body.ID);
      const lines = invoice.HasXML ? [
        { Name: 'Giấy A4', Unit: 'ram', Qty: '10', Price: '65000', Amount: '650000', Rate: '8%' },
        { Name: 'Bút bi <b>', Unit: '', Qty: '2.50', Price: '1e3', Amount: '', Rate: 'KCT' },
      ] : [];
      return { invoice, lines };
    });
    mock.on('original', (body) => ({
      file: Buffer.from('<HDon/>'), name: `hoa-don-${body.ID}.xml`, type: 'application/xml',
    }));
    mock.on('export', (body) => ({
      file: Buffer.from('PK'), name: `bang-ke-${body.From}-${body.To}.xlsx`,
      type: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
    }));
    const page = await openPage(t, mock);
    await waitText(page, '#matches', '41 hóa đơn');
    // Row 39 has its original stored.
    await page.click('#rows button.link >> text="K25TBB / 0000039"');
    await waitUntil(page, () => document.getElementById('detail').open, null, 'detail open');
    assert.equal(await textOf(page, '#detailTitle'), 'Hóa đơn K25TBB / 0000039');
    const facts = await page.$$eval('#facts > *', (nodes) => nodes.map((n) =>
      [n.querySelector('.sub').textContent, n.lastElementChild.textContent]));
    assert.deepEqual(facts, [
      ['Đối tác', 'Vận tải Sao Mai'], ['MST đối tác', '0310000039'], ['Ngày lập', '12/03/2025'],
      ['Mã cơ quan thuế', 'M1-25-00039'], ['Trạng thái', 'Hóa đơn mới'], ['Tổng gồm VAT', '42,120.54đ'],
    ]);
    assert.deepEqual(await tableCells(page, '#lines'), [
      ['Giấy A4', 'ram', '10', '65000', '650000', '8%'],
      ['Bút bi <b>', '—', '2.50', '1e3', '—', 'KCT'],
    ]);
    assert.equal(await textOf(page, '#detailNote'), 'Dòng hàng lấy từ XML gốc lưu trên máy.');
    assert.equal(await isDisabled(page, '#original'), false);

    const [original] = await Promise.all([page.waitForEvent('download'), page.click('#original')]);
    assert.equal(original.suggestedFilename(), 'hoa-don-39.xml');
    assert.equal(fs.readFileSync(await original.path(), 'utf8'), '<HDon/>');
    assert.equal(mock.last('original').body.ID, 39);
    await page.click('#detail [data-close]');

    await page.click('#rows button.link >> text="C25TAA / 0000038"');
    await waitText(page, '#detailTitle', 'Hóa đơn C25TAA / 0000038');
    assert.equal(await textOf(page, '#detailNote'), 'Tải bù XML để xem các dòng hàng và mở tệp ngoại tuyến.');
    assert.ok(await isDisabled(page, '#original'));
    assert.deepEqual(await tableCells(page, '#lines'), []);
    await page.keyboard.press('Escape');

    // A row's number opens the invoice the row shows now, after a redraw.
    const firstNumber = await page.$eval('#rows button.link', (button) => button.textContent);
    await page.fill('#search', '0000039');
    await waitText(page, '#matches', '1 hóa đơn');
    assert.notEqual(firstNumber, 'K25TBB / 0000039');
    await page.click('#rows button.link >> nth=0');
    await waitText(page, '#detailTitle', 'Hóa đơn K25TBB / 0000039');
    await page.keyboard.press('Escape');

    await page.fill('#search', 'Đông ');
    await page.selectOption('#availability', 'missing');
    const [statement] = await Promise.all([page.waitForEvent('download'), page.click('#export')]);
    const { From, To } = mock.last('export').body;
    assert.equal(statement.suggestedFilename(), `bang-ke-${From}-${To}.xlsx`);
    assert.deepEqual(mock.last('export').body,
      { Account: 'kho-11', Kind: '', From, To, Query: 'Đông ', Availability: 'missing' });
    noProblems(page);
  });

  test('a failure without a body shows the general error', async (t) => {
    const mock = await signedInMock(t);
    mock.on('export', () => ({ status: 500, text: '' }));
    const page = await openPage(t, mock);
    await waitText(page, '#matches', '41 hóa đơn');
    await page.click('#export');
    await waitText(page, '#notice', 'Lỗi ứng dụng');
  });

  test('a detail answer is read as UTF-8 bytes; one that is not JSON shows the general error', async (t) => {
    const mock = await signedInMock(t);
    const invoice = { ...mock.lists['kho-11'][0], Partner: 'Công ty Đông Á' };
    const json = Buffer.from(JSON.stringify({ invoice, lines: [] }), 'utf8');
    const answers = [
      ['UTF-8 with a byte order mark', Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), json]), 'Công ty Đông Á'],
      ['cut inside a letter', json.subarray(0, json.indexOf(Buffer.from('ô')) + 1), null],
      ['not JSON', Buffer.from('<html>'), null],
    ];
    let answer;
    mock.on('detail', () => ({ file: answer, name: 'x.json', type: 'application/json' }));
    const page = await openPage(t, mock);
    await waitText(page, '#matches', '41 hóa đơn');
    for (const [name, bytes, partner] of answers) {
      answer = bytes;
      await page.click('#rows button.link >> nth=0');
      if (partner === null) {
        await waitText(page, '#notice', 'Lỗi ứng dụng');
        assert.equal(await page.$eval('#detail', (d) => d.open), false, name);
        continue;
      }
      await waitUntil(page, () => document.getElementById('detail').open, null, name);
      const facts = await page.$$eval('#facts > *', (nodes) => nodes.map((n) => n.lastElementChild.textContent));
      assert.equal(facts[0], partner, name);
      await page.keyboard.press('Escape');
    }
  });
});

describe('sync job', () => {
  test('live progress, cancel shown, controls locked, list reloaded when the job ends', async (t) => {
    const rows = makeRows(6);
    const mock = await signedInMock(t, rows);
    const stages = [
      ['Đang đối chiếu danh sách trên ZOVA', 0, 0, 0, null],
      ['Đang tải XML · C25TAA / 0000006', 6, 0, 0, null],
      ['Đang tải XML · K25TBB / 0000005', 6, 1, 0, null],
      ['Đang tải XML · C25TAA / 0000004', 6, 2, 1, ['K25TBB/0000005 · Không khớp']],
    ];
    let started = 0;
    mock.on('sync', (body) => {
      assert.equal(body.Mode, 'sync');
      started = Date.now();
      return true;
    });
    mock.on('state', () => {
      if (started === 0) return mock.state;
      const step = Math.floor((Date.now() - started) / 1000);
      if (step < stages.length) {
        const [Stage, Found, Saved, Failed, Errors] = stages[step];
        return { ...mock.state, progress: { Running: true, Stage, Found, Saved, Failed, Errors } };
      }
      for (const row of rows) row.HasXML = true;
      return { ...mock.state, progress: {
        Running: false, Stage: 'Hoàn tất một phần', Found: 6, Saved: 4, Failed: 1, Errors: ['K25TBB/0000005 · Không khớp'],
      } };
    });
    const page = await openPage(t, mock);
    await waitText(page, '#matches', '6 hóa đơn');
    assert.equal(await textOf(page, '#saved'), '2');
    await page.click('#refresh');
    await waitText(page, '#stage', 'Đang đối chiếu danh sách trên ZOVA', 3000);
    assert.equal(await isHidden(page, '#job'), false);
    assert.equal(await isHidden(page, '#cancel'), false);
    for (const id of ['refresh', 'retry', 'source', 'accounts', 'from', 'to', 'signin', 'logout', 'connect']) {
      assert.ok(await isDisabled(page, '#' + id), id + ' disabled while running');
    }
    // The list stays usable while the job runs.
    assert.equal(await isDisabled(page, '#export'), false);
    await page.fill('#search', '0000006');
    await waitText(page, '#matches', '1 hóa đơn');
    await page.fill('#search', '');
    await waitText(page, '#stage', 'Đang tải XML · K25TBB / 0000005', 4000);
    await waitText(page, '#counts', 'Đã đối chiếu 6 hóa đơn · Lưu thêm 1 tệp · 0 lỗi', 2000);
    await waitText(page, '#failures', 'K25TBB/0000005 · Không khớp', 3000);
    // The end: the job panel keeps the outcome, the list reloads by itself.
    await waitText(page, '#stage', 'Hoàn tất một phần', 4000);
    await waitText(page, '#saved', '6', 3000);
    assert.ok(await isHidden(page, '#cancel'));
    assert.equal(await textOf(page, '#counts'), 'Đã đối chiếu 6 hóa đơn · Lưu thêm 4 tệp · 1 lỗi');
    const tags = (await tableCells(page)).map((cells) => cells[8]);
    assert.deepEqual(tags, Array(6).fill('Đã lưu'));
    assert.equal(await isDisabled(page, '#refresh'), false);
    noProblems(page);
  });

  test('a failing poll shows its message and the polling goes on', async (t) => {
    const mock = await signedInMock(t, makeRows(2));
    mock.state.progress = { Running: true, Stage: 'Đang bắt đầu', Found: 0, Saved: 0, Failed: 0, Errors: null };
    const page = await openPage(t, mock);
    await waitText(page, '#stage', 'Đang bắt đầu');
    const plainState = mock.handlers.state;
    let failures = 1;
    mock.on('state', () => (failures-- > 0 ? { status: 400, text: 'Kho đang bận.' } : plainState()));
    await waitText(page, '#notice', 'Kho đang bận.', 3000);
    mock.state.progress = { ...mock.state.progress, Stage: 'Đang đối chiếu danh sách trên ZOVA' };
    await waitText(page, '#stage', 'Đang đối chiếu danh sách trên ZOVA', 3000);
  });

  test('cancel asks the program to stop the job', async (t) => {
    const mock = await signedInMock(t, makeRows(2));
    mock.state.progress = { Running: true, Stage: 'Đang bắt đầu', Found: 0, Saved: 0, Failed: 0, Errors: null };
    mock.on('cancel', () => {
      mock.state.progress = { ...mock.state.progress, Running: false, Stage: 'Đã dừng. Các tệp đã lưu vẫn có trong kho.' };
      return true;
    });
    const page = await openPage(t, mock);
    await waitText(page, '#stage', 'Đang bắt đầu');
    await page.click('#cancel');
    await waitText(page, '#stage', 'Đã dừng. Các tệp đã lưu vẫn có trong kho.', 3000);
    assert.ok(await isHidden(page, '#cancel'));
    assert.ok(mock.commands().includes('cancel'));
  });
});

describe('leaving', () => {
  test('logout, then exit leaves only the farewell line', async (t) => {
    const mock = await signedInMock(t);
    mock.on('logout', () => {
      mock.state.identity = { UID: 0, Name: '', Accounts: null };
      mock.state.online = false;
      return true;
    });
    const page = await openPage(t, mock);
    await waitText(page, '#matches', '41 hóa đơn');
    await page.click('#logout');
    await waitText(page, '#rows', 'Đăng nhập ZOVA để mở kho hóa đơn.');
    assert.equal(await textOf(page, '#connection'), 'Chưa đăng nhập');
    assert.equal(await textOf(page, '#accounts'), 'Chưa có doanh nghiệp');
    assert.equal(await textOf(page, '#matches'), '0 hóa đơn');

    await page.click('#exit');
    await waitText(page, 'body', 'Đã thoát ZOVA Hóa Đơn. Anh/chị có thể đóng cửa sổ này.');
    assert.equal(await page.$$eval('body > *', (nodes) => nodes.length), 1);
    const count = mock.requests.length;
    await page.waitForTimeout(1500);
    assert.equal(mock.requests.length, count, 'nothing sent after exit');
  });
});
