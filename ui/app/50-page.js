// The page itself, from here on: it runs only where there is a document.
// Its elements, the page's state, and small helpers over both.

function findElements() {
  const $ = (id) => document.getElementById(id);
  return {
    appVersion: $('appVersion'), identity: $('identity'), connection: $('connection'),
    signin: $('signin'), logout: $('logout'), exit: $('exit'),
    business: $('business'), heading: document.querySelector('main h1'),
    accounts: $('accounts'), connect: $('connect'), from: $('from'), to: $('to'),
    refresh: $('refresh'), source: $('source'), retry: $('retry'),
    notice: $('notice'), job: $('job'), stage: $('stage'), counts: $('counts'),
    cancel: $('cancel'), failures: $('failures'),
    overview: $('overview'), count: $('count'), saved: $('saved'), showMissing: $('showMissing'),
    purchases: $('purchases'), sales: $('sales'), updated: $('updated'),
    listTitle: $('listTitle'), exportButton: $('export'), search: $('search'),
    availability: $('availability'), rows: $('rows'), matches: $('matches'),
    prev: $('prev'), page: $('page'), next: $('next'), totals: $('totals'),
    auth: $('auth'), authForm: $('authForm'), authError: $('authError'),
    setup: $('setup'), setupForm: $('setupForm'), setupError: $('setupError'),
    detail: $('detail'), detailTitle: $('detailTitle'), facts: $('facts'),
    lines: $('lines'), detailNote: $('detailNote'), original: $('original'),
  };
}

const el = typeof document === 'undefined' ? null : findElements();

const page = {
  token: '', state: null, view: '', rows: [], set: prepareRows([]), shown: [], page: 1, activeId: 0,
  requestNumber: 0, lastSync: '', waiting: false,
  accountsJSON: null, pollTimer: 0, pollDue: 0, polling: false, exited: false, stateAsked: 0, stateShown: 0,
};

function chosenAccount() {
  return accountsOf(page.state).find((account) => account.Key === el.accounts.value) || null;
}

function scope() {
  const account = chosenAccount();
  return { Account: account ? account.Key : '', Kind: page.view, From: el.from.value, To: el.to.value };
}

function showNotice(text) {
  el.notice.textContent = text;
  el.notice.hidden = false;
}

function clearNotice() {
  el.notice.textContent = '';
  el.notice.hidden = true;
}

function make(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function openDialog(dialog) {
  if (!dialog.open) dialog.showModal();
}
