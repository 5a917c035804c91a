// Money values: exact decimal reading and the VND / other-currency forms.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { moneyText, parseDecimal, addDecimals, formatMoney } = require('../../ui/app/10-decimals.js');

test('money texts', async (t) => {
  const cases = [
    // [amount text, currency, shown]
    ['1234567.5', 'VND', '1,234,567.5đ'],
    ['12.50', 'VND', '12.5đ'],
    ['-1000', 'USD', '−1.000 USD'],
    ['1e3', 'VND', '1,000đ'],
    ['1.2e-2', 'VND', '0.012đ'],
    ['1.2E+2', 'VND', '120đ'],
    ['', 'VND', '—'],
    [undefined, 'VND', '—'],
    [null, 'USD', '—'],
    ['0', 'VND', '0đ'],
    ['0.000', 'VND', '0đ'],
    ['-0.00', 'VND', '0đ'],
    ['999', 'VND', '999đ'],
    ['1000', 'VND', '1,000đ'],
    ['-0.5', 'USD', '−0,5 USD'],
    ['1234567.891', 'EUR', '1.234.567,891 EUR'],
    ['1234.50', '', '1.234,5'],
    ['-1234567', 'VND', '−1,234,567đ'],
    ['00012', 'VND', '12đ'],
    ['123456789012345678901234567890.25', 'VND', '123,456,789,012,345,678,901,234,567,890.25đ'],
    ['1e-60', 'VND', '0.' + '0'.repeat(59) + '1đ'],
    ['1e60', 'VND', '1' + ',000'.repeat(20) + 'đ'],
    // Not numbers: wrong forms and scales beyond 60 places.
    ['1e-61', 'VND', '—'],
    ['1e61', 'VND', '—'],
    ['+1', 'VND', '—'],
    [' 1', 'VND', '—'],
    ['1 ', 'VND', '—'],
    ['1,000', 'VND', '—'],
    ['1.', 'VND', '—'],
    ['.5', 'VND', '—'],
    ['1e', 'VND', '—'],
    ['--1', 'VND', '—'],
    ['abc', 'VND', '—'],
    ['Infinity', 'VND', '—'],
    ['0x10', 'VND', '—'],
    [12.5, 'VND', '—'],
  ];
  for (const [text, currency, shown] of cases) {
    await t.test(`${JSON.stringify(text)} ${currency}`, () => {
      assert.equal(moneyText(text, currency), shown);
    });
  }
});

test('decimals keep every digit through addition', () => {
  const sum = addDecimals(parseDecimal('0.1'), parseDecimal('0.2'));
  assert.equal(formatMoney(sum, 'VND'), '0.3đ');
  const big = addDecimals(parseDecimal('9007199254740993'), parseDecimal('0.001'));
  assert.equal(formatMoney(big, 'VND'), '9,007,199,254,740,993.001đ');
  assert.deepEqual(
    [parseDecimal('-12.340').int, parseDecimal('-12.340').scale], [-12340n, 3]);
  assert.deepEqual([parseDecimal('5e2').int, parseDecimal('5e2').scale], [500n, 0]);
});
