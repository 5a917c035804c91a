// Debian's Chromium driven by Playwright: no browser is ever downloaded.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

const CHROMIUM = process.env.ZOVA_CHROMIUM || '/usr/bin/chromium';
const ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];
const SIZES = { wide: { width: 1280, height: 800 }, medium: { width: 800, height: 700 }, narrow: { width: 600, height: 900 } };

// One browser with a fresh profile folder, removed again on close.
async function openBrowser() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zova-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: ARGS,
    acceptDownloads: true,
    viewport: SIZES.wide,
    locale: 'vi-VN',
  });
  for (const page of context.pages()) await page.close();
  return {
    context,
    async close() {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// A new tab (with its own session storage) that collects page errors and
// content-security-policy violations, so that tests can assert there are none.
async function newTab(browser, size = SIZES.wide) {
  const page = await browser.context.newPage();
  await page.setViewportSize(size);
  page.problems = [];
  page.on('pageerror', (error) => page.problems.push('page error: ' + error.message));
  page.on('console', (message) => {
    if (/Content Security Policy|Refused to/i.test(message.text())) page.problems.push(message.text());
  });
  return page;
}

function shotsFolder() {
  const folder = process.env.ZOVA_UI_SHOTS || path.join(os.tmpdir(), 'zova-ui-shots');
  fs.mkdirSync(folder, { recursive: true });
  return folder;
}

async function screenshot(page, name) {
  const file = path.join(shotsFolder(), name + '.png');
  await page.screenshot({ path: file });
  return file;
}

module.exports = { openBrowser, newTab, screenshot, SIZES };
