// The small texts built from the program's answers.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const app = require('../../ui/app/40-answers.js');

test('texts built from answers', () => {
  assert.equal(app.countsText({}), 'Đã đối chiếu 0 hóa đơn · Lưu thêm 0 tệp · 0 lỗi');
  assert.equal(app.countsText({ Found: 1234, Saved: 5, Failed: 1 }),
    'Đã đối chiếu 1.234 hóa đơn · Lưu thêm 5 tệp · 1 lỗi');
  assert.equal(app.accountLabel({ Name: 'An Phát', Tax: '0101', Source: 'kho' }), 'An Phát · 0101 · Kho tải');
  assert.equal(app.accountLabel({ Name: 'Bình An', Tax: '0202', Source: 'zova' }), 'Bình An · 0202 · ZOVA');
  const names = [
    ['attachment; filename="bang-ke-2025-01-01-2025-03-31.xlsx"', 'bang-ke-2025-01-01-2025-03-31.xlsx'],
    ['attachment; filename="hoa-don-7.zip"', 'hoa-don-7.zip'],
    ['attachment; filename="a\\"b\\\\c.xml"', 'a"b\\c.xml'],
    ['attachment', 'hoa-don'],
    [null, 'hoa-don'],
  ];
  for (const [header, name] of names) assert.equal(app.fileNameOf(header), name, String(header));
});
