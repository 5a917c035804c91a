// Dates, time stamps and the default period, all in Vietnam's time zone.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { formatDate, formatTimestamp, currentPeriod } = require('../../ui/app/20-dates.js');

test('dates show as DD/MM/YYYY', () => {
  const cases = [
    ['2025-03-05', '05/03/2025'],
    ['1999-12-31', '31/12/1999'],
    ['', '—'],
    [undefined, '—'],
    ['05/03/2025', '05/03/2025'],
  ];
  for (const [text, shown] of cases) assert.equal(formatDate(text), shown, String(text));
});

test('time stamps show in Asia/Ho_Chi_Minh on a 24-hour clock', () => {
  const cases = [
    ['2025-03-01T17:30:00Z', '02/03/2025 00:30:00'],
    ['2025-12-31T17:00:00.123456789Z', '01/01/2026 00:00:00'],
    ['2025-06-15T05:04:03Z', '15/06/2025 12:04:03'],
    ['2025-06-15T13:04:03+02:00', '15/06/2025 18:04:03'],
    ['', '—'],
  ];
  for (const [text, shown] of cases) assert.equal(formatTimestamp(text), shown, text);
});

test('the default period runs from the first of the month to today in Vietnam', () => {
  const cases = [
    ['2025-01-15T05:00:00Z', { from: '2025-01-01', to: '2025-01-15' }],
    // 17:30 UTC on the last day of March is already 1 April in Vietnam.
    ['2025-03-31T17:30:00Z', { from: '2025-04-01', to: '2025-04-01' }],
    ['2024-12-31T16:59:59Z', { from: '2024-12-01', to: '2024-12-31' }],
  ];
  for (const [now, period] of cases) assert.deepEqual(currentPeriod(new Date(now)), period, now);
});
