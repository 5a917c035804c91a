// ZOVA Hóa Đơn: the page's behaviour. Plain script, no library. Every text
// that comes from the program is set as text content, never parsed as markup.
'use strict';

const PAGE_SIZE = 40;
const SESSION_KEY = 'appSession';
const TIME_ZONE = 'Asia/Ho_Chi_Minh';
const DASH = '—';
const MINUS = '\u2212';
const APP_ERROR = 'Lỗi ứng dụng';
const BAD_PERIOD = 'Kiểm tra lại khoảng ngày.';
const FAREWELL = 'Đã thoát ZOVA Hóa Đơn. Anh/chị có thể đóng cửa sổ này.';
const HEADINGS = { '': 'Tổng quan', purchase: 'Hóa đơn đầu vào', sold: 'Hóa đơn đầu ra' };
const POLL_FIRST = 800;
const POLL_RUNNING = 900;
const POLL_IDLE = 10000;

// ---------------------------------------------------------------------------
// Exact decimals. An amount is an integer of any size (BigInt) and a scale,
// the number of decimal places. `small` repeats the integer as a Number when
// it is a safe integer, so that long sums can run on Numbers without losing
// a single digit.

const DECIMAL_FORM = /^(-?)(\d+)(?:\.(\d+))?(?:[eE]([+-]?\d+))?$/;
const MAX_SCALE = 60;

function decimal(int, scale) {
  const small = int >= -9007199254740991n && int <= 9007199254740991n ? Number(int) : null;
  return { int, scale, small };
}

// Reads a decimal text; null when the text is not a number.
function parseDecimal(text) {
  if (typeof text !== 'string') return null;
  const match = DECIMAL_FORM.exec(text);
  if (match === null) return null;
  const [, sign, whole, fraction = '', exponent = '0'] = match;
  const scale = fraction.length - Number(exponent);
  if (!Number.isFinite(scale) || Math.abs(scale) > MAX_SCALE) return null;
  let int = BigInt(whole + fraction);
  if (sign === '-') int = -int;
  if (scale < 0) return decimal(int * 10n ** BigInt(-scale), 0);
  return decimal(int, scale);
}

function rescale(value, scale) {
  return value.scale === scale ? value.int : value.int * 10n ** BigInt(scale - value.scale);
}

function addDecimals(a, b) {
  const scale = Math.max(a.scale, b.scale);
  return decimal(rescale(a, scale) + rescale(b, scale), scale);
}

function groupDigits(digits, separator) {
  let out = '';
  for (let end = digits.length; end > 0; end -= 3) {
    const part = digits.slice(Math.max(0, end - 3), end);
    out = out === '' ? part : part + separator + out;
  }
  return out;
}

// Money text of an exact decimal in a currency: VND groups with "," and
// ends in "đ"; other currencies group with "." and use "," for decimals.
function formatMoney(value, currency) {
  if (value === null || value === undefined) return DASH;
  const negative = value.int < 0n;
  const digits = (negative ? -value.int : value.int).toString().padStart(value.scale + 1, '0');
  const whole = digits.slice(0, digits.length - value.scale);
  const fraction = digits.slice(digits.length - value.scale).replace(/0+$/, '');
  const sign = negative ? MINUS : '';
  if (currency === 'VND') {
    return sign + groupDigits(whole, ',') + (fraction ? '.' + fraction : '') + 'đ';
  }
  const number = sign + groupDigits(whole, '.') + (fraction ? ',' + fraction : '');
  return currency ? number + ' ' + currency : number;
}

function moneyText(text, currency) {
  return formatMoney(parseDecimal(text), currency);
}

// ---------------------------------------------------------------------------
// Counts, dates and times.

const countFormat = new Intl.NumberFormat('vi-VN');

function formatCount(count) {
  return countFormat.format(count || 0);
}

const ISO_DATE = /^(\d{4})-(\d{2})-(\d{2})$/;

// A YYYY-MM-DD date as DD/MM/YYYY; "—" when empty. Other forms show as given.
function formatDate(text) {
  if (!text) return DASH;
  const match = ISO_DATE.exec(text);
  return match === null ? text : `${match[3]}/${match[2]}/${match[1]}`;
}

const stampFormat = new Intl.DateTimeFormat('en-GB', {
  timeZone: TIME_ZONE, hourCycle: 'h23',
  year: 'numeric', month: '2-digit', day: '2-digit',
  hour: '2-digit', minute: '2-digit', second: '2-digit',
});

function partsOf(format, date) {
  const parts = {};
  for (const { type, value } of format.formatToParts(date)) parts[type] = value;
  return parts;
}

// An RFC 3339 time as DD/MM/YYYY HH:MM:SS in Vietnam's time zone.
function formatTimestamp(text) {
  if (!text) return DASH;
  const date = new Date(text);
  if (Number.isNaN(date.getTime())) return text;
  const p = partsOf(stampFormat, date);
  return `${p.day}/${p.month}/${p.year} ${p.hour}:${p.minute}:${p.second}`;
}

const dayFormat = new Intl.DateTimeFormat('en-GB', {
  timeZone: TIME_ZONE, year: 'numeric', month: '2-digit', day: '2-digit',
});

// The default period: the first of the current month to today, in Vietnam.
function currentPeriod(now) {
  const p = partsOf(dayFormat, now);
  return { from: `${p.year}-${p.month}-01`, to: `${p.year}-${p.month}-${p.day}` };
}

// ---------------------------------------------------------------------------
// Rows: filtering and totals. Both run on every key stroke over the whole
// list, so each row's search text and amounts are worked out once and kept.

const rowCache = new WeakMap();

function cacheOf(row) {
  let cached = rowCache.get(row);
  if (cached === undefined) {
    cached = {};
    rowCache.set(row, cached);
  }
  return cached;
}

const SEARCH_FIELDS = ['Number', 'Series', 'Code', 'PartyTax', 'Partner', 'Status'];

function searchTextOf(row) {
  const cached = cacheOf(row);
  if (cached.search === undefined) {
    cached.search = SEARCH_FIELDS.map((field) => row[field] || '').join(' ').toLowerCase();
  }
  return cached.search;
}

function amountOf(row, field) {
  const cached = cacheOf(row);
  if (!(field in cached)) cached[field] = parseDecimal(row[field]);
  return cached[field];
}

function filterRows(rows, query, availability) {
  const needle = (query || '').trim().toLowerCase();
  const wanted = availability === 'saved' ? true : availability === 'missing' ? false : null;
  if (needle === '' && wanted === null) return rows;
  return rows.filter((row) =>
    (wanted === null || (row.HasXML === true) === wanted) &&
    (needle === '' || searchTextOf(row).includes(needle)));
}

// One currency's running sum: exact BigInt parts per scale, plus a Number
// part per scale that takes safe integers as long as the sum stays exact.
class CurrencySum {
  constructor() { this.byScale = new Map(); }

  add(value) {
    let part = this.byScale.get(value.scale);
    if (part === undefined) {
      part = { big: 0n, small: 0 };
      this.byScale.set(value.scale, part);
    }
    if (value.small !== null) {
      const next = part.small + value.small;
      if (Number.isSafeInteger(next)) {
        part.small = next;
        return;
      }
    }
    part.big += value.int;
  }

  total() {
    let sum = decimal(0n, 0);
    for (const [scale, part] of this.byScale) {
      sum = addDecimals(sum, decimal(part.big + BigInt(part.small), scale));
    }
    return sum;
  }
}

// Totals of an amount field: one exact sum per currency in order of first
// appearance, then the number of rows without a usable amount or currency.
function totalsText(rows, field) {
  const sums = new Map();
  let missing = 0;
  for (const row of rows) {
    const value = amountOf(row, field);
    const currency = row.Currency || '';
    if (value === null || currency === '') {
      missing += 1;
      continue;
    }
    let sum = sums.get(currency);
    if (sum === undefined) {
      sum = new CurrencySum();
      sums.set(currency, sum);
    }
    sum.add(value);
  }
  const parts = [];
  for (const [currency, sum] of sums) parts.push(formatMoney(sum.total(), currency));
  if (missing > 0) parts.push(formatCount(missing) + ' hóa đơn thiếu số liệu');
  return parts.length === 0 ? DASH : parts.join(' + ');
}

function pageCount(rowCount) {
  return Math.max(1, Math.ceil(rowCount / PAGE_SIZE));
}

// ---------------------------------------------------------------------------
// Answers of the program.

function accountsOf(state) {
  const accounts = state && state.identity && state.identity.Accounts;
  return Array.isArray(accounts) ? accounts : [];
}

function isRunning(state) {
  return Boolean(state && state.progress && state.progress.Running === true);
}

function isSignedIn(state) {
  return Boolean(state && state.identity && state.identity.UID > 0);
}

function accountLabel(account) {
  const where = account.Source === 'kho' ? 'Kho tải' : 'ZOVA';
  return [account.Name, account.Tax, where].join(' · ');
}

function countsText(progress) {
  const p = progress || {};
  return 'Đã đối chiếu ' + formatCount(p.Found) + ' hóa đơn · Lưu thêm ' +
    formatCount(p.Saved) + ' tệp · ' + formatCount(p.Failed) + ' lỗi';
}

// The file name in a Content-Disposition header: the quoted filename with
// its backslash escapes undone, or "hoa-don" when there is none.
function fileNameOf(disposition) {
  const match = /filename="((?:[^"\\]|\\.)*)"/i.exec(disposition || '');
  return match === null ? 'hoa-don' : match[1].replace(/\\(.)/g, '$1');
}

// ---------------------------------------------------------------------------
// The page itself. Only runs where there is a document.

function startPage() {
  const $ = (id) => document.getElementById(id);
  const el = {
    appVersion: $('appVersion'), identity: $('identity'), connection: $('connection'),
    signin: $('signin'), logout: $('logout'), exit: $('exit'),
    business: $('business'), heading: document.querySelector('main h1'),
    accounts: $('accounts'), connect: $('connect'), from: $('from'), to: $('to'),
    refresh: $('refresh'), source: $('source'), retry: $('retry'),
    notice: $('notice'), job: $('job'), stage: $('stage'), counts: $('counts'),
    cancel: $('cancel'), failures: $('failures'),
    overview: $('overview'), count: $('count'), saved: $('saved'), showMissing: $('showMissing'),
    purchases: $('purchases'), sales: $('sales'), updated: $('updated'),
    listTitle: $('listTitle'), exportButton: $('export'), search: $('search'),
    availability: $('availability'), rows: $('rows'), matches: $('matches'),
    prev: $('prev'), page: $('page'), next: $('next'), totals: $('totals'),
    auth: $('auth'), authForm: $('authForm'), authError: $('authError'),
    setup: $('setup'), setupForm: $('setupForm'), setupError: $('setupError'),
    detail: $('detail'), detailTitle: $('detailTitle'), facts: $('facts'),
    lines: $('lines'), detailNote: $('detailNote'), original: $('original'),
  };

  const page = {
    token: '', state: null, view: '', rows: [], page: 1, activeId: 0,
    requestNumber: 0, lastSync: '', waiting: false,
    accountsJSON: null, pollTimer: 0, pollDue: 0, polling: false, exited: false,
  };

  // ---- Requests ----

  async function send(command, body) {
    let response;
    try {
      response = await fetch('/api/' + command, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-ZOVA-App': page.token },
        body: JSON.stringify(body || {}),
      });
    } catch {
      throw new Error(APP_ERROR);
    }
    if (!response.ok) {
      let text = '';
      try { text = (await response.text()).trim(); } catch { text = ''; }
      throw new Error(text || APP_ERROR);
    }
    return response;
  }

  async function api(command, body) {
    const response = await send(command, body);
    try {
      return await response.json();
    } catch {
      throw new Error(APP_ERROR);
    }
  }

  async function download(command, body) {
    const response = await send(command, body);
    const blob = await response.blob();
    const url = URL.createObjectURL(blob);
    const link = document.createElement('a');
    link.href = url;
    link.download = fileNameOf(response.headers.get('Content-Disposition'));
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 5000);
  }

  function messageOf(error) {
    return (error && error.message) || APP_ERROR;
  }

  // ---- Small helpers ----

  function chosenAccount() {
    return accountsOf(page.state).find((account) => account.Key === el.accounts.value) || null;
  }

  function scope() {
    const account = chosenAccount();
    return { Account: account ? account.Key : '', Kind: page.view, From: el.from.value, To: el.to.value };
  }

  function showNotice(text) {
    el.notice.textContent = text;
    el.notice.hidden = false;
  }

  function clearNotice() {
    el.notice.textContent = '';
    el.notice.hidden = true;
  }

  function make(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function openDialog(dialog) {
    if (!dialog.open) dialog.showModal();
  }

  // ---- State ----

  function rebuildAccounts(accounts) {
    const options = accounts.map((account) => {
      const option = make('option', '', accountLabel(account));
      option.value = account.Key;
      return option;
    });
    if (options.length === 0) {
      const none = make('option', '', 'Chưa có doanh nghiệp');
      none.value = '';
      options.push(none);
    }
    el.accounts.replaceChildren(...options);
  }

  function showBusiness() {
    const account = chosenAccount();
    el.business.textContent = account ? 'MST ' + account.Tax : '';
  }

  function updateControls() {
    const state = page.state || {};
    const identity = state.identity || {};
    const progress = state.progress || {};
    const signedIn = isSignedIn(state);
    const online = state.online === true;
    const busy = progress.Running === true || page.waiting;
    const account = chosenAccount();
    const canSync = online && !busy && account !== null;

    if (page.state) el.appVersion.textContent = 'Hóa Đơn · ' + (state.version || '');
    el.identity.textContent = identity.Name || '';
    el.connection.textContent = online ? 'Đã kết nối ZOVA' : signedIn ? 'Kho ngoại tuyến' : 'Chưa đăng nhập';
    el.signin.hidden = online;
    el.signin.disabled = busy;
    el.logout.hidden = !signedIn;
    el.logout.disabled = busy;
    el.connect.disabled = !online || busy;
    el.refresh.disabled = !canSync;
    el.retry.disabled = !canSync;
    el.source.hidden = !(account && account.Source === 'kho');
    el.source.disabled = !canSync;
    el.accounts.disabled = busy || !signedIn;
    el.exportButton.disabled = account === null;
    el.from.disabled = busy;
    el.to.disabled = busy;

    el.job.hidden = !progress.Stage;
    el.stage.textContent = progress.Stage || '';
    el.cancel.hidden = progress.Running !== true;
    el.counts.textContent = countsText(progress);
    const errors = Array.isArray(progress.Errors) ? progress.Errors : [];
    el.failures.replaceChildren(...errors.map((line) => make('li', '', line)));
  }

  async function refreshState(preferredKey) {
    const rememberedKey = el.accounts.value;
    const wasRunning = isRunning(page.state);
    const state = await api('state');
    if (page.exited) return;
    page.state = state;

    const accounts = accountsOf(state);
    const accountsJSON = JSON.stringify(accounts);
    if (accountsJSON !== page.accountsJSON) {
      rebuildAccounts(accounts);
      page.accountsJSON = accountsJSON;
    }
    const key = typeof preferredKey === 'string' ? preferredKey : rememberedKey;
    if (accounts.some((account) => account.Key === key)) el.accounts.value = key;

    showBusiness();
    updateControls();
    hurryPollWhileRunning();
    if (wasRunning && !isRunning(state)) await loadList();
  }

  // ---- List ----

  async function loadList() {
    const number = ++page.requestNumber;
    if (chosenAccount() === null) {
      page.rows = [];
      page.lastSync = '';
      draw();
      return;
    }
    const request = scope();
    if (request.From === '' || request.To === '' || request.From > request.To) {
      page.rows = [];
      draw();
      showNotice(BAD_PERIOD);
      return;
    }
    let answer;
    try {
      answer = await api('list', request);
    } catch (error) {
      if (number !== page.requestNumber) return;
      throw error;
    }
    if (number !== page.requestNumber || page.exited) return;
    page.rows = Array.isArray(answer && answer.rows) ? answer.rows : [];
    page.lastSync = typeof (answer && answer.updated) === 'string' ? answer.updated : '';
    draw();
  }

  function tableRow(row) {
    const tr = document.createElement('tr');
    const number = make('button', 'link', (row.Series || '') + ' / ' + (row.Number || ''));
    number.type = 'button';
    number.addEventListener('click', action(() => openDetail(row)));
    const partner = make('td', '', row.Partner || DASH);
    partner.append(make('span', 'sub', row.PartyTax || ''));
    const tag = make('span', row.HasXML ? 'tag ok' : 'tag', row.HasXML ? 'Đã lưu' : 'Còn thiếu');
    const numberCell = make('td');
    numberCell.append(number);
    const tagCell = make('td');
    tagCell.append(tag);
    tr.append(
      make('td', '', formatDate(row.Date)),
      make('td', '', row.Kind === 'purchase' ? 'Mua vào' : 'Bán ra'),
      numberCell,
      partner,
      make('td', '', row.Status || DASH),
      make('td', 'right', moneyText(row.Before, row.Currency)),
      make('td', 'right', moneyText(row.Tax, row.Currency)),
      make('td', 'right', moneyText(row.Total, row.Currency)),
      tagCell,
    );
    return tr;
  }

  function emptyRow() {
    const text = chosenAccount() !== null ? 'Chưa có hóa đơn khớp kỳ và bộ lọc.'
      : isSignedIn(page.state) ? 'Chọn doanh nghiệp hoặc kết nối MST để bắt đầu.'
        : 'Đăng nhập ZOVA để mở kho hóa đơn.';
    const cell = make('td', 'empty', text);
    cell.colSpan = 9;
    const tr = document.createElement('tr');
    tr.append(cell);
    return tr;
  }

  function drawMetrics(rows) {
    const saved = rows.reduce((n, row) => n + (row.HasXML === true ? 1 : 0), 0);
    el.count.textContent = formatCount(rows.length);
    el.saved.textContent = formatCount(saved);
    el.showMissing.textContent = formatCount(rows.length - saved);
    el.purchases.textContent = totalsText(rows.filter((row) => row.Kind === 'purchase'), 'Total');
    el.sales.textContent = totalsText(rows.filter((row) => row.Kind === 'sold'), 'Total');
    el.updated.textContent = page.lastSync
      ? 'Cập nhật danh sách gần nhất ' + formatTimestamp(page.lastSync)
      : 'Chưa đồng bộ danh sách trên máy này.';
  }

  // Metrics only change with a new answer; search and paging skip them.
  const metricsDrawn = { rows: null, lastSync: null };

  function draw() {
    const inKindView = page.view !== '';
    el.overview.hidden = inKindView;
    el.heading.textContent = HEADINGS[page.view];
    el.listTitle.textContent = inKindView ? 'Bảng kê hóa đơn' : 'Danh sách hóa đơn';
    if (metricsDrawn.rows !== page.rows || metricsDrawn.lastSync !== page.lastSync) {
      drawMetrics(page.rows);
      metricsDrawn.rows = page.rows;
      metricsDrawn.lastSync = page.lastSync;
    }

    const filtered = filterRows(page.rows, el.search.value, el.availability.value);
    const pages = pageCount(filtered.length);
    page.page = Math.min(Math.max(1, page.page), pages);
    const first = (page.page - 1) * PAGE_SIZE;
    const shown = filtered.slice(first, first + PAGE_SIZE);
    el.rows.replaceChildren(...(shown.length > 0 ? shown.map(tableRow) : [emptyRow()]));

    el.matches.textContent = formatCount(filtered.length) + ' hóa đơn';
    el.page.textContent = page.page + ' / ' + pages;
    el.prev.disabled = page.page <= 1;
    el.next.disabled = page.page >= pages;
    el.totals.textContent = [
      'Chưa thuế: ' + totalsText(filtered, 'Before'),
      'VAT: ' + totalsText(filtered, 'Tax'),
      'Tổng thanh toán: ' + totalsText(filtered, 'Total'),
    ].join('    ·    ');
  }

  // ---- Detail ----

  async function openDetail(row) {
    const answer = await api('detail', { ...scope(), ID: row.ID });
    const invoice = (answer && answer.invoice) || row;
    const lines = Array.isArray(answer && answer.lines) ? answer.lines : [];
    page.activeId = row.ID;

    el.detailTitle.textContent = 'Hóa đơn ' + (invoice.Series || '') + ' / ' + (invoice.Number || '');
    const facts = [
      ['Đối tác', invoice.Partner],
      ['MST đối tác', invoice.PartyTax],
      ['Ngày lập', formatDate(invoice.Date)],
      ['Mã cơ quan thuế', invoice.Code],
      ['Trạng thái', invoice.Status],
      ['Tổng gồm VAT', moneyText(invoice.Total, invoice.Currency)],
    ];
    el.facts.replaceChildren(...facts.map(([label, value]) => {
      const fact = make('div', 'fact');
      fact.append(make('span', 'sub', label), make('span', '', value || DASH));
      return fact;
    }));
    el.lines.replaceChildren(...lines.map((line) => {
      const tr = document.createElement('tr');
      for (const field of ['Name', 'Unit', 'Qty', 'Price', 'Amount', 'Rate']) {
        tr.append(make('td', '', (line && line[field]) || DASH));
      }
      return tr;
    }));
    el.detailNote.textContent = invoice.HasXML
      ? (lines.length > 0 ? 'Dòng hàng lấy từ XML gốc lưu trên máy.'
        : 'XML đã lưu, chưa có dòng hàng trong cấu trúc đọc được.')
      : 'Tải bù XML để xem các dòng hàng và mở tệp ngoại tuyến.';
    el.original.disabled = invoice.HasXML !== true;
    openDialog(el.detail);
  }

  // ---- Polling ----

  function schedulePoll(delay) {
    clearTimeout(page.pollTimer);
    page.pollDue = Date.now() + delay;
    page.pollTimer = setTimeout(poll, delay);
  }

  // A job started between polls is followed at the running pace at once,
  // not only after the idle wait has run out.
  function hurryPollWhileRunning() {
    if (page.polling && page.pollTimer !== 0 && isRunning(page.state) &&
        page.pollDue - Date.now() > POLL_RUNNING) {
      schedulePoll(POLL_RUNNING);
    }
  }

  async function poll() {
    page.pollTimer = 0;
    if (page.exited) return;
    try {
      await refreshState();
    } catch (error) {
      if (!page.exited) showNotice(messageOf(error));
    }
    if (page.exited) return;
    schedulePoll(isRunning(page.state) ? POLL_RUNNING : POLL_IDLE);
  }

  // ---- Actions ----

  // Runs a handler as an action: the notice is cleared first and a failure
  // shows its message there.
  function action(handler) {
    return async (event) => {
      clearNotice();
      try {
        await handler(event);
      } catch (error) {
        if (!page.exited) showNotice(messageOf(error));
      }
    };
  }

  function chooseView(button) {
    page.view = button.dataset.view === 'all' ? '' : button.dataset.view;
    for (const other of document.querySelectorAll('nav [data-view]')) {
      other.classList.toggle('selected', other === button);
    }
    page.page = 1;
    return loadList();
  }

  function scopeChanged() {
    page.page = 1;
    showBusiness();
    updateControls();
    return loadList();
  }

  async function runSync(mode) {
    page.waiting = true;
    updateControls();
    try {
      await api('sync', { ...scope(), Mode: mode });
      await refreshState();
      await loadList();
    } finally {
      page.waiting = false;
      updateControls();
    }
  }

  async function logout() {
    await api('logout');
    await refreshState();
    await loadList();
  }

  async function exitApp() {
    await api('exit');
    page.exited = true;
    clearTimeout(page.pollTimer);
    page.pollTimer = 0;
    document.body.replaceChildren(make('p', 'farewell', FAREWELL));
    window.close();
  }

  function submitForm(form, errorLine, command, fieldsOf) {
    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      const button = form.querySelector('button[type="submit"]');
      button.disabled = true;
      errorLine.textContent = '';
      let answer;
      try {
        answer = await api(command, fieldsOf(form.elements));
      } catch (error) {
        errorLine.textContent = messageOf(error);
        button.disabled = false;
        return;
      }
      form.reset();
      form.closest('dialog').close();
      clearNotice();
      try {
        await refreshState(typeof answer === 'string' ? answer : undefined);
        page.page = 1;
        await loadList();
      } catch (error) {
        showNotice(messageOf(error));
      } finally {
        button.disabled = false;
      }
    });
  }

  function clearPasswords(dialog) {
    for (const input of dialog.querySelectorAll('input[type="password"]')) input.value = '';
  }

  function attachHandlers() {
    el.signin.addEventListener('click', action(() => openDialog(el.auth)));
    el.connect.addEventListener('click', action(() => openDialog(el.setup)));
    el.logout.addEventListener('click', action(logout));
    el.exit.addEventListener('click', action(exitApp));
    for (const button of document.querySelectorAll('nav [data-view]')) {
      button.addEventListener('click', action(() => chooseView(button)));
    }
    for (const control of [el.accounts, el.from, el.to]) {
      control.addEventListener('change', action(scopeChanged));
    }
    const refilter = action(() => { page.page = 1; draw(); });
    el.search.addEventListener('input', refilter);
    el.availability.addEventListener('change', refilter);
    el.showMissing.addEventListener('click', action(() => {
      el.availability.value = 'missing';
      page.page = 1;
      draw();
      el.availability.focus();
    }));
    el.prev.addEventListener('click', action(() => { page.page -= 1; draw(); }));
    el.next.addEventListener('click', action(() => { page.page += 1; draw(); }));
    el.exportButton.addEventListener('click', action(() => download('export', {
      ...scope(), Query: el.search.value, Availability: el.availability.value,
    })));
    el.original.addEventListener('click', action(() => download('original', {
      ...scope(), ID: page.activeId,
    })));
    el.refresh.addEventListener('click', action(() => runSync('sync')));
    el.retry.addEventListener('click', action(() => runSync('missing')));
    el.source.addEventListener('click', action(() => runSync('source')));
    el.cancel.addEventListener('click', action(() => api('cancel')));

    submitForm(el.authForm, el.authError, 'login', (fields) => ({
      Username: fields.namedItem('username').value,
      Password: fields.namedItem('password').value,
    }));
    submitForm(el.setupForm, el.setupError, 'connect', (fields) => ({
      Name: fields.namedItem('name').value,
      Tax: fields.namedItem('tax').value,
      Password: fields.namedItem('password').value,
    }));
    for (const dialog of [el.auth, el.setup, el.detail]) {
      dialog.addEventListener('close', () => clearPasswords(dialog));
      for (const button of dialog.querySelectorAll('[data-close]')) {
        button.addEventListener('click', () => dialog.close());
      }
    }
  }

  // ---- Start ----

  function readToken() {
    let stored = '';
    try { stored = sessionStorage.getItem(SESSION_KEY) || ''; } catch { stored = ''; }
    const token = location.hash.slice(1) || stored;
    if (token) {
      try { sessionStorage.setItem(SESSION_KEY, token); } catch { /* private window: keep it in memory */ }
    }
    history.replaceState(null, '', location.pathname);
    return token;
  }

  async function start() {
    page.token = readToken();
    const period = currentPeriod(new Date());
    el.from.value = period.from;
    el.to.value = period.to;
    attachHandlers();
    draw();
    try {
      await refreshState();
      await loadList();
    } catch (error) {
      showNotice(messageOf(error));
      return;
    }
    if (!isSignedIn(page.state)) openDialog(el.auth);
    page.polling = true;
    schedulePoll(POLL_FIRST);
  }

  start();
}

if (typeof document !== 'undefined') startPage();

if (typeof module !== 'undefined') {
  module.exports = {
    PAGE_SIZE, parseDecimal, addDecimals, formatMoney, moneyText, formatCount,
    formatDate, formatTimestamp, currentPeriod, filterRows, totalsText, pageCount,
    accountLabel, countsText, fileNameOf,
  };
}
