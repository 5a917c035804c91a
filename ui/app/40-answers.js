// Answers of the program: what the page reads from the state and from
// download headers.
'use strict';

// Node reads this file alone, as a module: the earlier files it uses are
// required onto the global object (in the page all files share one script).
if (typeof module !== 'undefined') {
  Object.assign(globalThis, require('./20-dates.js'));
}

function accountsOf(state) {
  const accounts = state && state.identity && state.identity.Accounts;
  return Array.isArray(accounts) ? accounts : [];
}

function isRunning(state) {
  return Boolean(state && state.progress && state.progress.Running === true);
}

function isSignedIn(state) {
  return Boolean(state && state.identity && state.identity.UID > 0);
}

function accountLabel(account) {
  const where = account.Source === 'kho' ? 'Kho tải' : 'ZOVA';
  return [account.Name, account.Tax, where].join(' · ');
}

function countsText(progress) {
  const p = progress || {};
  return 'Đã đối chiếu ' + formatCount(p.Found) + ' hóa đơn · Lưu thêm ' +
    formatCount(p.Saved) + ' tệp · ' + formatCount(p.Failed) + ' lỗi';
}

// The file name in a Content-Disposition header: the quoted filename with
// its backslash escapes undone, or "hoa-don" when there is none.
function fileNameOf(disposition) {
  const match = /filename="((?:[^"\\]|\\.)*)"/i.exec(disposition || '');
  return match === null ? 'hoa-don' : match[1].replace(/\\(.)/g, '$1');
}

if (typeof module !== 'undefined') {
  module.exports = {
    accountsOf, isRunning, isSignedIn, accountLabel, countsText, fileNameOf,
  };
}
