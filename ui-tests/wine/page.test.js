// A smoke test of the page on the Windows build's program under Wine, in
// Debian's Chromium: the page loads and shows the program's state, signs in
// to the fake accounting server, and its exit ends the program.
//
// ZOVA_WINDOWS_BUILD: the Windows build folder, configured with ZOVA_ORIGIN
// https://localhost:47843 and its own ZOVA_CA_FILE; WINEPREFIX: a prepared
// Wine prefix, copied for the run.
'use strict';
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { currentPeriod } = require('../../ui/app/20-dates.js');
const { FakeAccountingServer, RealProgram, sampleFixture } = require('../lib/real-program.js');
const { openBrowser, newTab } = require('../lib/browser.js');
const { textOf, waitText, waitUntil } = require('../lib/page-helpers.js');

const BUILD = process.env.ZOVA_WINDOWS_BUILD;
const PREFIX = process.env.WINEPREFIX;

const skipReason = !BUILD || !PREFIX ? 'ZOVA_WINDOWS_BUILD and WINEPREFIX are not set'
  : !fs.existsSync(path.join(BUILD, 'zova-hoadon.exe')) ? 'no zova-hoadon.exe in ' + BUILD : false;

describe('the page on the Windows program under Wine', { skip: skipReason }, () => {
  let server;
  let program;
  let browser;
  let page;

  before(async () => {
    server = await FakeAccountingServer.start({
      fixture: sampleFixture(currentPeriod(new Date()).to, 20), certs: path.join(BUILD, 'testcerts'),
    });
    program = await RealProgram.startUnderWine(BUILD);
    browser = await openBrowser();
    page = await newTab(browser);
  });

  after(async () => {
    if (browser) await browser.close();
    if (program) program.stop();
    if (server) server.stop();
  });

  test('the page loads and shows the state of a first start', async () => {
    await page.goto(program.url);
    await waitUntil(page, () => document.getElementById('auth').open, null, 'sign-in dialog');
    assert.equal(page.url(), program.origin + '/');
    assert.equal(await textOf(page, '#connection'), 'Chưa đăng nhập');
    assert.match(await textOf(page, '#appVersion'), /^Hóa Đơn · \d+\.\d+\.\d+$/);
  });

  test('sign-in reaches the fake server through the program', async () => {
    await page.fill('#authForm [name=username]', 'demo');
    await page.fill('#authForm [name=password]', 'demo');
    await page.click('#authForm button[type=submit]');
    await waitUntil(page, () => !document.getElementById('auth').open, null, 'dialog closed');
    await waitText(page, '#identity', 'Nguyễn Văn Demo');
    assert.equal(await textOf(page, '#connection'), 'Đã kết nối ZOVA');
  });

  test('exit ends the program with status 0', async () => {
    await page.click('#exit');
    await waitText(page, 'body', 'Đã thoát ZOVA Hóa Đơn. Anh/chị có thể đóng cửa sổ này.');
    assert.equal(await program.waitForExit(30000), 0, program.stderr);
    assert.deepEqual(page.problems, []);
  });
});
