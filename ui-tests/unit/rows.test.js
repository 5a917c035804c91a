// Filtering, paging and totals.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const app = require('../../ui/app/30-rows.js');

const row = (fields) => ({ Kind: 'purchase', Currency: 'VND', HasXML: false, ...fields });

test('totals per currency, in order of first appearance, with missing rows counted', () => {
  const cases = [
    ['no rows', [], '—'],
    ['exact decimals', [row({ Total: '0.1' }), row({ Total: '0.2' })], '0.3đ'],
    ['VND then USD',
      [row({ Total: '1000' }), row({ Total: '2.5', Currency: 'USD' }), row({ Total: '500.5' })],
      '1,500.5đ + 2,5 USD'],
    ['USD first', [row({ Total: '1', Currency: 'USD' }), row({ Total: '1' })], '1 USD + 1đ'],
    ['no currency and not a number',
      [row({ Total: '10' }), row({ Total: '5', Currency: '' }), row({ Total: 'n/a', Currency: 'USD' })],
      '10đ + 2 hóa đơn thiếu số liệu'],
    ['only missing', [row({ Total: '' }), row({})], '2 hóa đơn thiếu số liệu'],
    ['mixed scales and negatives',
      [row({ Total: '1.5' }), row({ Total: '2.25' }), row({ Total: '-10' })], '−6.25đ'],
    ['beyond 2^53', [row({ Total: '9007199254740991' }), row({ Total: '1' }), row({ Total: '1' })],
      '9,007,199,254,740,993đ'],
    ['exponents', [row({ Total: '1e3' }), row({ Total: '1.2e-2' })], '1,000.012đ'],
  ];
  for (const [name, rows, shown] of cases) assert.equal(app.totalsText(rows, 'Total'), shown, name);
});

test('long sums stay exact', () => {
  // Each term fits a double exactly; their sum goes far past 2^53.
  const safe = Array.from({ length: 2000 }, () => row({ Total: '4503599627370495' }));
  assert.equal(app.totalsText(safe, 'Total'), '9,007,199,254,740,990,000đ');
  const wide = Array.from({ length: 3000 }, () => row({ Total: '3002399751580330.1' }));
  assert.equal(app.totalsText(wide, 'Total'), '9,007,199,254,740,990,300đ');
  const missing = Array.from({ length: 1234 }, () => row({ Total: 'x' }));
  assert.equal(app.totalsText(missing, 'Total'), '1.234 hóa đơn thiếu số liệu');
});

test('filtering by search text and XML state', () => {
  const rows = [
    row({ ID: 1, Number: '0000123', Series: 'C25TAA', PartyTax: '0101234567', Partner: 'Công ty ĐÔNG Á', HasXML: true }),
    row({ ID: 2, Number: '77', Series: 'K25TBB', Code: 'M1-25-ABC', Status: 'Đã cấp mã' }),
    row({ ID: 3, Number: '123', Partner: undefined, HasXML: true }),
    row({ ID: 4, Number: '9', Partner: 'Hai\ndòng', Status: 'xyz' }),
    row({ ID: 5, Number: 'abc', Status: 'İstanbul' }),
  ];
  const ids = (query, availability) => app.filterRows(rows, query, availability).map((r) => r.ID);
  const cases = [
    ['', '', [1, 2, 3, 4, 5]],
    ['  123 ', '', [1, 3]],
    ['đông á', '', [1]],
    ['C25taa', '', [1]],
    ['0000123 c25', '', [1]], // across the blank between two fields
    ['m1-25', '', [2]],
    ['đã cấp', '', [2]],
    ['undefined', '', []],
    ['', 'saved', [1, 3]],
    ['', 'missing', [2, 4, 5]],
    ['123', 'missing', []],
    ['', 'other', [1, 2, 3, 4, 5]],
    // Never across two rows; a line break inside a field still matches.
    ['xyz\n9', '', []],
    ['xyz 9', '', []],
    ['i̇stanbul', '', [5]],
    ['hai\ndòng', '', [4]],
    ['dòng xyz', '', [4]],
  ];
  for (const [query, availability, expected] of cases) {
    assert.deepEqual(ids(query, availability), expected, `${query}|${availability}`);
  }
});

test('pages of 40', () => {
  assert.equal(app.PAGE_SIZE, 40);
  for (const [count, pages] of [[0, 1], [1, 1], [40, 1], [41, 2], [80, 2], [81, 3]]) {
    assert.equal(app.pageCount(count), pages, String(count));
  }
});
