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
    ['plain integers: leading zeros, signs, a lone sign',
      [row({ Total: '007' }), row({ Total: '-2' }), row({ Total: '-' }), row({ Total: '+3' })],
      '5đ + 2 hóa đơn thiếu số liệu'],
    ['15 and 16 digits',
      [row({ Total: '999999999999999' }), row({ Total: '-1000000000000000' }), row({ Total: '9999999999999999' })],
      '9,999,999,999,999,998đ'],
    ['integers beside decimals of the same currency',
      [row({ Total: '10' }), row({ Total: '0.05' }), row({ Total: '-3', Currency: 'USD' })], '10.05đ + −3 USD'],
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

test('one list searched key stroke by key stroke finds what a fresh search finds', () => {
  const rows = [];
  for (let i = 0; i < 300; i++) {
    rows.push(row({
      ID: i, Number: String(1000 + i), Series: i % 2 ? 'C25TAA' : 'K25TBB', Partner: `Công ty Số ${i % 17}`,
      PartyTax: '0101234567', Status: i % 5 ? 'Hóa đơn mới' : 'İptal', Total: String(i * 1000 + 1),
      Tax: i % 3 ? String(i) : '1.5', HasXML: i % 4 === 0,
    }));
  }
  const typed = (word) => [...Array(word.length + 1).keys()].map((k) => word.slice(0, k));
  const sequences = [
    ['typing and erasing a name', [...typed('công ty số 1'), ...typed('công ty số 1').reverse()]],
    ['every row matches, then fewer', typed('hóa đơn mới')],
    ['a letter whose lower case is longer', typed('i̇ptal')],
    ['a text no row has, then one all rows have', ['zz', 'z', '', '0101', '01012']],
    ['changing the middle of the text', ['10', '100', '1001', '101', '1101', '11']],
  ];
  for (const [name, texts] of sequences) {
    for (const availability of ['', 'saved', 'missing']) {
      const set = app.prepareRows(rows);
      for (const text of texts) {
        const fresh = app.prepareRows(rows);
        const want = app.filterIndices(fresh, text, availability);
        const got = app.filterIndices(set, text, availability);
        const label = `${name}: ${JSON.stringify(text)} ${availability}`;
        assert.deepEqual(got, want, label);
        for (const field of ['Before', 'Tax', 'Total']) {
          assert.equal(app.totalsOf(set, got, field), app.totalsOf(fresh, want, field), label + ' ' + field);
        }
      }
    }
  }
});

test('the search text is made once, whole or row by row', () => {
  const cases = [
    ['every letter keeps its length', [row({ Number: 'ABC' }), row({ Partner: 'Đông Á' })], 'abc     \n    đông á '],
    ['a letter grows when lower-cased', [row({ Partner: 'İ' }), row({ Number: 'X' })], '    i̇ \nx     '],
  ];
  for (const [name, rows, haystack] of cases) {
    const set = app.prepareRows(rows);
    const search = app.searchText(set);
    assert.equal(search.haystack, haystack, name);
    assert.deepEqual([...search.starts], [0, haystack.indexOf('\n') + 1, haystack.length + 1], name);
    assert.equal(app.searchText(set), search, name + ': made again');
  }
});

test('pages of 40', () => {
  assert.equal(app.PAGE_SIZE, 40);
  for (const [count, pages] of [[0, 1], [1, 1], [40, 1], [41, 2], [80, 2], [81, 3]]) {
    assert.equal(app.pageCount(count), pages, String(count));
  }
});
