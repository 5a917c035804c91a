// The invoice list: loading it for the chosen account, view and period, and
// drawing the page of rows, the metrics and the totals.

const BAD_PERIOD = 'Kiểm tra lại khoảng ngày.';
const HEADINGS = { '': 'Tổng quan', purchase: 'Hóa đơn đầu vào', sold: 'Hóa đơn đầu ra' };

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
  prepareSearchSoon(page.set);
}

// The rows' search text is made once the new list has been painted, so that
// the list shows first and the first key stroke finds the text ready (a key
// stroke before that makes it at once).
function prepareSearchSoon(set) {
  requestAnimationFrame(() => setTimeout(() => {
    if (page.set === set) searchText(set);
  }, 0));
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
