// Invoice rows and accounts shared by the browser tests and the benchmark.
'use strict';

const ACCOUNTS = [
  { Key: 'kho-11', Name: 'Công ty An Phát', Tax: '0101234567', Source: 'kho', ID: 11 },
  { Key: 'zova-5', Name: 'Bình Minh JSC', Tax: '0309876543-001', Source: 'zova', ID: 5 },
];

const PARTNERS = ['Công ty Đông Á', 'Cửa hàng Hòa Bình', 'Nhà sách Phương Nam', 'Vận tải Sao Mai'];

// n invoices dated within March 2025, newest first, alternating kinds, every
// third one with its original stored.
function makeRows(n, { currency = 'VND' } = {}) {
  const rows = [];
  for (let i = 0; i < n; i++) {
    const id = n - i;
    const day = String(1 + (id % 28)).padStart(2, '0');
    rows.push({
      ID: id,
      Kind: id % 2 === 0 ? 'purchase' : 'sold',
      Date: `2025-03-${day}`,
      Number: String(id).padStart(7, '0'),
      Series: id % 2 === 0 ? 'C25TAA' : 'K25TBB',
      Template: '1',
      Seller: '0101234567',
      Buyer: '0312345678',
      Partner: PARTNERS[id % PARTNERS.length],
      PartyTax: '03' + String(10000000 + id),
      Currency: currency,
      Before: String(id * 1000) + '.5',
      Tax: String(id * 80) + '.04',
      Total: String(id * 1080) + '.54',
      Status: id % 5 === 0 ? 'Hóa đơn điều chỉnh' : 'Hóa đơn mới',
      Code: 'M1-25-' + String(id).padStart(5, '0'),
      Source: 'portal',
      HasXML: id % 3 === 0,
    });
  }
  return rows;
}

module.exports = { ACCOUNTS, makeRows };
