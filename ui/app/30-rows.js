// Rows: filtering and totals. Both run over the whole list on every key
// stroke, so a list answer is prepared once when it arrives: each amount
// split into its scale and its integer, kept as a Number whenever that is
// exact (BigInt otherwise), and, on first use, one long lower-cased text to
// search in (a list is drawn before anyone can type into it).
'use strict';

// Node reads this file alone, as a module: the earlier files it uses are
// required onto the global object (in the page all files share one script).
if (typeof module !== 'undefined') {
  Object.assign(globalThis, require('./10-decimals.js'));
  Object.assign(globalThis, require('./20-dates.js'));
}

const PAGE_SIZE = 40;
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
    const text = rows[i][field];
    if (currency[i] === NO_CURRENCY) {
      column.slot[i] = MISSING;
      continue;
    }
    if (isShortInteger(text)) { // most amounts: no need to take them apart
      column.slot[i] = currency[i] * SCALES;
      column.small[i] = Number(text);
      continue;
    }
    const parts = decimalParts(text);
    if (parts === null) {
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

// True for a text of at most EXACT_DIGITS digits after an optional minus:
// Number() reads it exactly.
function isShortInteger(text) {
  if (typeof text !== 'string') return false;
  const first = text.charCodeAt(0) === 45 ? 1 : 0; // '-'
  const n = text.length;
  if (n === first || n - first > EXACT_DIGITS) return false;
  for (let i = first; i < n; i++) {
    const c = text.charCodeAt(i);
    if (c < 48 || c > 57) return false;
  }
  return true;
}

function prepareRows(rows) {
  const n = rows.length;
  const hasXML = new Uint8Array(n);
  const currency = new Int32Array(n);
  const currencies = new Map();
  const byKind = { purchase: [], sold: [] };
  const all = new Array(n);
  for (let i = 0; i < n; i++) {
    const row = rows[i];
    all[i] = i;
    hasXML[i] = row.HasXML === true ? 1 : 0;
    const code = row.Currency || '';
    if (code !== '' && !currencies.has(code)) currencies.set(code, currencies.size);
    currency[i] = code === '' ? NO_CURRENCY : currencies.get(code);
    if (row.Kind in byKind) byKind[row.Kind].push(i);
  }
  const amounts = {};
  for (const field of AMOUNT_FIELDS) amounts[field] = amountColumn(rows, field, currency);
  return {
    rows, search: null, hasXML, currency, currencyNames: [...currencies.keys()], amounts, byKind, all,
    lastSearch: null,
    filters: new Map(),
    totals: new WeakMap(),
  };
}

// The rows' search texts, lower-cased, joined by line breaks into one
// haystack, and where each row's text starts; made once, on first use.
function searchText(set) {
  if (set.search === null) set.search = joinSearchTexts(set.rows);
  return set.search;
}

function joinSearchTexts(rows) {
  const n = rows.length;
  const texts = new Array(n);
  for (let i = 0; i < n; i++) {
    const row = rows[i];
    let text = String(row[SEARCH_FIELDS[0]] || '');
    for (let k = 1; k < SEARCH_FIELDS.length; k++) text += ' ' + String(row[SEARCH_FIELDS[k]] || '');
    texts[i] = text;
  }
  const joined = texts.join('\n');
  let haystack = joined.toLowerCase();
  // Lower-casing the whole text at once is fast; a letter whose lower case
  // is longer (İ) would move the rows' starts, so then row by row.
  const lowerEachRow = haystack.length !== joined.length;
  const starts = new Int32Array(n + 1);
  let offset = 0;
  for (let i = 0; i < n; i++) {
    if (lowerEachRow) texts[i] = texts[i].toLowerCase();
    starts[i] = offset;
    offset += texts[i].length + 1;
  }
  starts[n] = offset;
  if (lowerEachRow) haystack = texts.join('\n');
  return { haystack, starts };
}

// Row i's search text.
function rowText(search, i) {
  return search.haystack.slice(search.starts[i], search.starts[i + 1] - 1);
}

// Indices of the rows whose search text holds `needle`. Rows never match
// across the line break that joins them.
function searchIndices(set, needle) {
  const { haystack, starts } = searchText(set);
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
// only the rows that matched the shorter text need to be looked at again,
// one by one while they are few. When many matched, one pass of indexOf
// over the whole text is quicker than cutting out each row's text.
function matchingIndices(set, needle) {
  const last = set.lastSearch;
  let found;
  const narrowing = last !== null && needle.includes(last.needle);
  if (narrowing && last.found.length * 16 <= set.rows.length) {
    const search = searchText(set);
    found = last.found.filter((i) => rowText(search, i).includes(needle));
  } else {
    found = searchIndices(set, needle);
  }
  // The same rows as before: the same array, whose totals are kept.
  if (narrowing && found.length === last.found.length) found = last.found;
  if (found.length === set.rows.length) found = set.all;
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

if (typeof module !== 'undefined') {
  module.exports = {
    PAGE_SIZE, prepareRows, searchText, filterIndices, totalsOf, filterRows, totalsText, pageCount,
  };
}
