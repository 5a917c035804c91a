// One invoice's detail, in its dialog.

async function openDetail(row) {
  const answer = await api('detail', { ...scope(), ID: row.ID });
  const invoice = (answer && answer.invoice) || row;
  const lines = Array.isArray(answer && answer.lines) ? answer.lines : [];
  page.activeId = row.ID;

  el.detailTitle.textContent = 'Hóa đơn ' + (invoice.Series || '') + ' / ' + (invoice.Number || '');
  const facts = [
    ['Đối tác', invoice.Partner],
    ['MST đối tác', invoice.PartyTax],
    ['Ngày lập', formatDate(invoice.Date)],
    ['Mã cơ quan thuế', invoice.Code],
    ['Trạng thái', invoice.Status],
    ['Tổng gồm VAT', moneyText(invoice.Total, invoice.Currency)],
  ];
  el.facts.replaceChildren(...facts.map(([label, value]) => {
    const fact = make('div', 'fact');
    fact.append(make('span', 'sub', label), make('span', '', value || DASH));
    return fact;
  }));
  el.lines.replaceChildren(...lines.map((line) => {
    const tr = document.createElement('tr');
    for (const field of ['Name', 'Unit', 'Qty', 'Price', 'Amount', 'Rate']) {
      tr.append(make('td', '', (line && line[field]) || DASH));
    }
    return tr;
  }));
  el.detailNote.textContent = invoice.HasXML
    ? (lines.length > 0 ? 'Dòng hàng lấy từ XML gốc lưu trên máy.'
      : 'XML đã lưu, chưa có dòng hàng trong cấu trúc đọc được.')
    : 'Tải bù XML để xem các dòng hàng và mở tệp ngoại tuyến.';
  el.original.disabled = invoice.HasXML !== true;
  openDialog(el.detail);
}
