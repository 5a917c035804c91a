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
// the number of decimal places; it is never a floating-point number.

const DECIMAL_FORM = /^(-?)(\d+)(?:\.(\d+))?(?:[eE]([+-]?\d+))?$/;
const MAX_SCALE = 60;

// The sign, the digits and the scale (never below 0) of a decimal text;
// null when the text is not a number.
function decimalParts(text) {
  if (typeof text !== 'string') return null;
  const match = DECIMAL_FORM.exec(text);
  if (match === null) return null;
  const [, sign, whole, fraction = '', exponent = '0'] = match;
  const scale = fraction.length - Number(exponent);
  if (!(Math.abs(scale) <= MAX_SCALE)) return null;
  const digits = whole + fraction + (scale < 0 ? '0'.repeat(-scale) : '');
  return { negative: sign === '-', digits, scale: Math.max(scale, 0) };
}

function parseDecimal(text) {
  const parts = decimalParts(text);
  if (parts === null) return null;
  const int = BigInt(parts.digits);
  return { int: parts.negative ? -int : int, scale: parts.scale };
}

function rescale(value, scale) {
  return value.scale === scale ? value.int : value.int * 10n ** BigInt(scale - value.scale);
}

function addDecimals(a, b) {
  const scale = Math.max(a.scale, b.scale);
  return { int: rescale(a, scale) + rescale(b, scale), scale };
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
// Rows: filtering and totals. Both run over the whole list on every key
// stroke, so a list answer is prepared once when it arrives: one long
// lower-cased text to search in, and each amount split into its scale and
// its integer, kept as a Number whenever that is exact (BigInt otherwise).

const SEARCH_FIELDS = ['Number', 'Series', 'Code', 'PartyTax', 'Partner', 'Status'];
const AMOUNT_FIELDS = ['Before', 'Tax', 'Total'];
const SCALES = MAX_SCALE + 1;
const MISSING = -1;
const NO_CURRENCY = -1;
const EXACT_DIGITS = 15; // any integer of 15 digits is exact as a Number

// One amount field of every row: its sum slot (currency and scale, or
// MISSING when the row has no currency or the amount is not a number) and
// its integer, as a Number when exact (else NaN, and the BigInt in `big`).
function amountColumn(rows, field, currency) {
  const n = rows.length;
  const column = { slot: new Int32Array(n), small: new Float64Array(n), big: new Map() };
  for (let i = 0; i < n; i++) {
    const parts = decimalParts(rows[i][field]);
    if (parts === null || currency[i] === NO_CURRENCY) {
      column.slot[i] = MISSING;
      continue;
    }
    column.slot[i] = currency[i] * SCALES + parts.scale;
    if (parts.digits.length <= EXACT_DIGITS) {
      column.small[i] = parts.negative ? -Number(parts.digits) : Number(parts.digits);
    } else {
      const int = BigInt(parts.digits);
      column.small[i] = NaN;
      column.big.set(i, parts.negative ? -int : int);
    }
  }
  return column;
}

function prepareRows(rows) {
  const n = rows.length;
  const texts = new Array(n);
  const starts = new Int32Array(n + 1);
  const hasXML = new Uint8Array(n);
  const currency = new Int32Array(n);
  const currencies = new Map();
  const byKind = { purchase: [], sold: [] };
  let offset = 0;
  for (let i = 0; i < n; i++) {
    const row = rows[i];
    texts[i] = SEARCH_FIELDS.map((field) => String(row[field] || '')).join(' ').toLowerCase();
    starts[i] = offset;
    offset += texts[i].length + 1;
    hasXML[i] = row.HasXML === true ? 1 : 0;
    const code = row.Currency || '';
    if (code !== '' && !currencies.has(code)) currencies.set(code, currencies.size);
    currency[i] = code === '' ? NO_CURRENCY : currencies.get(code);
    if (row.Kind in byKind) byKind[row.Kind].push(i);
  }
  starts[n] = offset;
  const amounts = {};
  for (const field of AMOUNT_FIELDS) amounts[field] = amountColumn(rows, field, currency);
  return {
    rows, texts, starts, haystack: texts.join('\n'), hasXML, currency,
    currencyNames: [...currencies.keys()], amounts, byKind,
    all: Array.from({ length: n }, (_, i) => i),
    lastSearch: null,
    filters: new Map(),
    totals: new WeakMap(),
  };
}

// Indices of the rows whose search text holds `needle`. Rows never match
// across the line break that joins them.
function searchIndices(set, needle) {
  const { haystack, starts } = set;
  const n = set.rows.length;
  const out = [];
  let row = 0;
  let from = 0;
  for (;;) {
    const at = haystack.indexOf(needle, from);
    if (at < 0) break;
    while (starts[row + 1] <= at) row++;
    if (at + needle.length < starts[row + 1]) {
      out.push(row);
      row++;
      if (row >= n) break;
      from = starts[row];
    } else {
      from = at + 1;
    }
  }
  return out;
}

// Rows matching the search text. Typing usually lengthens the text: then
// only the rows that matched the shorter text need to be looked at again.
function matchingIndices(set, needle) {
  const last = set.lastSearch;
  let found;
  if (last !== null && needle.includes(last.needle)) {
    found = last.found.filter((i) => set.texts[i].includes(needle));
  } else {
    found = searchIndices(set, needle);
  }
  set.lastSearch = { needle, found };
  return found;
}

const REMEMBERED_FILTERS = 32;

// Indices of the rows that pass the search text and the XML filter. Recent
// results are kept, so that erasing what was just typed costs nothing; the
// same filter gives the very same array, which lets totals be kept too.
function filterIndices(set, query, availability) {
  const needle = (query || '').trim().toLowerCase();
  const wanted = availability === 'saved' ? 1 : availability === 'missing' ? 0 : -1;
  if (needle === '' && wanted < 0) return set.all;
  const key = wanted + '|' + needle;
  let result = set.filters.get(key);
  if (result === undefined) {
    const found = needle === '' ? set.all : matchingIndices(set, needle);
    const { hasXML } = set;
    result = wanted < 0 ? found : found.filter((i) => hasXML[i] === wanted);
    if (set.filters.size >= REMEMBERED_FILTERS) set.filters.delete(set.filters.keys().next().value);
  } else {
    set.filters.delete(key);
  }
  set.filters.set(key, result);
  return result;
}

// Totals of an amount field over some rows: one exact sum per currency, in
// the order in which the currencies first occurred, then the number of rows
// without a usable amount or currency. Kept per array of row indices.
function totalsOf(set, indices, field) {
  let kept = set.totals.get(indices);
  if (kept === undefined) {
    kept = new Map();
    set.totals.set(indices, kept);
  }
  if (!kept.has(field)) kept.set(field, sumAmounts(set, indices, field));
  return kept.get(field);
}

function sumAmounts(set, indices, field) {
  const { slot, small, big } = set.amounts[field];
  const sums = new Float64Array(set.currencyNames.length * SCALES);
  const bigSums = new Map();
  const used = new Uint8Array(sums.length);
  const slotOrder = [];
  let missing = 0;
  for (let j = 0; j < indices.length; j++) {
    const i = indices[j];
    const k = slot[i];
    if (k === MISSING) {
      missing += 1;
      continue;
    }
    if (used[k] === 0) {
      used[k] = 1;
      slotOrder.push(k);
    }
    const value = small[i];
    if (Number.isNaN(value)) {
      bigSums.set(k, (bigSums.get(k) || 0n) + big.get(i));
      continue;
    }
    // A sum of two safe integers that is itself safe is exact.
    const next = sums[k] + value;
    if (Math.abs(next) <= Number.MAX_SAFE_INTEGER) sums[k] = next;
    else bigSums.set(k, (bigSums.get(k) || 0n) + BigInt(value));
  }
  const byCurrency = new Map();
  for (const k of slotOrder) {
    const c = Math.floor(k / SCALES);
    const term = { int: BigInt(sums[k]) + (bigSums.get(k) || 0n), scale: k % SCALES };
    byCurrency.set(c, byCurrency.has(c) ? addDecimals(byCurrency.get(c), term) : term);
  }
  const parts = [];
  for (const [c, sum] of byCurrency) parts.push(formatMoney(sum, set.currencyNames[c]));
  if (missing > 0) parts.push(formatCount(missing) + ' hóa đơn thiếu số liệu');
  return parts.length === 0 ? DASH : parts.join(' + ');
}

function filterRows(rows, query, availability) {
  return filterIndices(prepareRows(rows), query, availability).map((i) => rows[i]);
}

function totalsText(rows, field) {
  const set = prepareRows(rows);
  return totalsOf(set, set.all, field);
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
    token: '', state: null, view: '', rows: [], set: prepareRows([]), shown: [], page: 1, activeId: 0,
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
      setRows([]);
      page.lastSync = '';
      draw();
      return;
    }
    const request = scope();
    if (request.From === '' || request.To === '' || request.From > request.To) {
      setRows([]);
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
    setRows(Array.isArray(answer && answer.rows) ? answer.rows : []);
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

  function setRows(rows) {
    page.rows = rows;
    page.set = prepareRows(rows);
  }

  function drawMetrics(set) {
    const saved = set.hasXML.reduce((n, flag) => n + flag, 0);
    el.count.textContent = formatCount(set.rows.length);
    el.saved.textContent = formatCount(saved);
    el.showMissing.textContent = formatCount(set.rows.length - saved);
    el.purchases.textContent = totalsOf(set, set.byKind.purchase, 'Total');
    el.sales.textContent = totalsOf(set, set.byKind.sold, 'Total');
    el.updated.textContent = page.lastSync
      ? 'Cập nhật danh sách gần nhất ' + formatTimestamp(page.lastSync)
      : 'Chưa đồng bộ danh sách trên máy này.';
  }

  // Metrics only change with a new answer; search and paging skip them.
  const metricsDrawn = { set: null, lastSync: null };

  function draw() {
    const inKindView = page.view !== '';
    el.overview.hidden = inKindView;
    el.heading.textContent = HEADINGS[page.view];
    el.listTitle.textContent = inKindView ? 'Bảng kê hóa đơn' : 'Danh sách hóa đơn';
    if (metricsDrawn.set !== page.set || metricsDrawn.lastSync !== page.lastSync) {
      drawMetrics(page.set);
      metricsDrawn.set = page.set;
      metricsDrawn.lastSync = page.lastSync;
    }

    const filtered = filterIndices(page.set, el.search.value, el.availability.value);
    const pages = pageCount(filtered.length);
    page.page = Math.min(Math.max(1, page.page), pages);
    const first = (page.page - 1) * PAGE_SIZE;
    const shown = filtered.slice(first, first + PAGE_SIZE).map((i) => page.rows[i]);
    // Laying out new table rows costs more than all the filtering: keep the
    // drawn rows when a key stroke leaves the same invoices on the page.
    const same = shown.length > 0 && shown.length === page.shown.length &&
      shown.every((row, i) => row === page.shown[i]);
    if (!same) el.rows.replaceChildren(...(shown.length > 0 ? shown.map(tableRow) : [emptyRow()]));
    page.shown = shown;

    el.matches.textContent = formatCount(filtered.length) + ' hóa đơn';
    el.page.textContent = page.page + ' / ' + pages;
    el.prev.disabled = page.page <= 1;
    el.next.disabled = page.page >= pages;
    el.totals.textContent = [
      'Chưa thuế: ' + totalsOf(page.set, filtered, 'Before'),
      'VAT: ' + totalsOf(page.set, filtered, 'Tax'),
      'Tổng thanh toán: ' + totalsOf(page.set, filtered, 'Total'),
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
        button.addEventListener('click', () => {
          clearPasswords(dialog);
          dialog.close();
        });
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
    prepareRows, filterIndices, totalsOf, accountLabel, countsText, fileNameOf,
  };
}
