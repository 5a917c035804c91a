// Counts, dates and times.
'use strict';

// Node reads this file alone, as a module: the earlier files it uses are
// required onto the global object (in the page all files share one script).
if (typeof module !== 'undefined') {
  Object.assign(globalThis, require('./10-decimals.js'));
}

const TIME_ZONE = 'Asia/Ho_Chi_Minh';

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

if (typeof module !== 'undefined') {
  module.exports = {
    formatCount, formatDate, formatTimestamp, currentPeriod,
  };
}
