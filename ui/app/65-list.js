// The invoice list: loading it for the chosen account, view and period, and
// drawing the page of rows, the metrics and the totals.

const BAD_PERIOD = 'Kiểm tra lại khoảng ngày.';
const LIST_READ = 'zova-list-read';
const LIST_PREPARED = 'zova-list-prepared';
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
  // Marks for the page's benchmark: the answer read, and then prepared.
  performance.mark(LIST_READ);
  setRows(Array.isArray(answer && answer.rows) ? answer.rows : []);
  performance.mark(LIST_PREPARED);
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

// The table's rows are made once and then refilled: a redraw changes only
// the texts that differ, and the table lays out changed texts far quicker
// than new rows.
const tableRows = [];

// A text node in a new element of `tag` appended to `parent`.
function textIn(parent, tag, className) {
  const node = make(tag, className);
  const text = document.createTextNode('');
  node.append(text);
  parent.append(node);
  return text;
}

function makeTableRow() {
  const tr = document.createElement('tr');
  const cell = () => tr.appendChild(document.createElement('td'));
  const date = textIn(tr, 'td');
  const kind = textIn(tr, 'td');
  const number = textIn(cell(), 'button', 'link');
  number.parentNode.type = 'button';
  number.parentNode.addEventListener('click', action(() => openDetail(tr.invoice)));
  const partnerCell = cell();
  const partner = document.createTextNode('');
  partnerCell.append(partner);
  const partyTax = textIn(partnerCell, 'span', 'sub');
  const status = textIn(tr, 'td');
  const before = textIn(tr, 'td', 'right');
  const tax = textIn(tr, 'td', 'right');
  const total = textIn(tr, 'td', 'right');
  const tag = textIn(cell(), 'span', 'tag');
  tr.texts = { date, kind, number, partner, partyTax, status, before, tax, total, tag };
  tr.invoice = null;
  return tr;
}

function setText(node, text) {
  if (node.data !== text) node.data = text;
}

function setTextContent(node, text) {
  if (node.textContent !== text) node.textContent = text;
}

function fillTableRow(tr, row) {
  const t = tr.texts;
  tr.invoice = row;
  setText(t.date, formatDate(row.Date));
  setText(t.kind, row.Kind === 'purchase' ? 'Mua vào' : 'Bán ra');
  setText(t.number, (row.Series || '') + ' / ' + (row.Number || ''));
  setText(t.partner, row.Partner || DASH);
  setText(t.partyTax, row.PartyTax || '');
  setText(t.status, row.Status || DASH);
  setText(t.before, moneyText(row.Before, row.Currency));
  setText(t.tax, moneyText(row.Tax, row.Currency));
  setText(t.total, moneyText(row.Total, row.Currency));
  setText(t.tag, row.HasXML ? 'Đã lưu' : 'Còn thiếu');
  const tagClass = row.HasXML ? 'tag ok' : 'tag';
  if (t.tag.parentNode.className !== tagClass) t.tag.parentNode.className = tagClass;
}

// The table's rows for `shown`, refilled in place; rows beyond them leave.
function drawTableRows(shown) {
  while (tableRows.length < shown.length) tableRows.push(makeTableRow());
  shown.forEach((row, i) => fillTableRow(tableRows[i], row));
  const wanted = tableRows.slice(0, shown.length);
  const drawn = el.rows.children;
  const inPlace = drawn.length === wanted.length && wanted.every((tr, i) => drawn[i] === tr);
  if (!inPlace) el.rows.replaceChildren(...wanted);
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
  if (!same) {
    if (shown.length > 0) drawTableRows(shown);
    else el.rows.replaceChildren(emptyRow());
  }
  page.shown = shown;

  // Unchanged texts are left alone: setting one lays the page out again.
  setTextContent(el.matches, formatCount(filtered.length) + ' hóa đơn');
  setTextContent(el.page, page.page + ' / ' + pages);
  el.prev.disabled = page.page <= 1;
  el.next.disabled = page.page >= pages;
  setTextContent(el.totals, [
    'Chưa thuế: ' + totalsOf(page.set, filtered, 'Before'),
    'VAT: ' + totalsOf(page.set, filtered, 'Tax'),
    'Tổng thanh toán: ' + totalsOf(page.set, filtered, 'Total'),
  ].join('    ·    '));
}
