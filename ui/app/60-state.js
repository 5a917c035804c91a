// The program's state: accounts, identity, job progress and the controls
// that depend on them.

function rebuildAccounts(accounts) {
  const options = accounts.map((account) => {
    const option = make('option', '', accountLabel(account));
    option.value = account.Key;
    return option;
  });
  if (options.length === 0) {
    const none = make('option', '', 'Chưa có doanh nghiệp');
    none.value = '';
    options.push(none);
  }
  el.accounts.replaceChildren(...options);
}

function showBusiness() {
  const account = chosenAccount();
  el.business.textContent = account ? 'MST ' + account.Tax : '';
}

function updateControls() {
  const state = page.state || {};
  const identity = state.identity || {};
  const progress = state.progress || {};
  const signedIn = isSignedIn(state);
  const online = state.online === true;
  const busy = progress.Running === true || page.waiting;
  const account = chosenAccount();
  const canSync = online && !busy && account !== null;

  if (page.state) el.appVersion.textContent = 'Hóa Đơn · ' + (state.version || '');
  el.identity.textContent = identity.Name || '';
  el.connection.textContent = online ? 'Đã kết nối ZOVA' : signedIn ? 'Kho ngoại tuyến' : 'Chưa đăng nhập';
  el.signin.hidden = online;
  el.signin.disabled = busy;
  el.logout.hidden = !signedIn;
  el.logout.disabled = busy;
  el.connect.disabled = !online || busy;
  el.refresh.disabled = !canSync;
  el.retry.disabled = !canSync;
  el.source.hidden = !(account && account.Source === 'kho');
  el.source.disabled = !canSync;
  el.accounts.disabled = busy || !signedIn;
  el.exportButton.disabled = account === null;
  el.from.disabled = busy;
  el.to.disabled = busy;

  el.job.hidden = !progress.Stage;
  el.stage.textContent = progress.Stage || '';
  el.cancel.hidden = progress.Running !== true;
  el.counts.textContent = countsText(progress);
  const errors = Array.isArray(progress.Errors) ? progress.Errors : [];
  el.failures.replaceChildren(...errors.map((line) => make('li', '', line)));
}

async function refreshState(preferredKey) {
  const asked = ++page.stateAsked;
  const wasRunning = isRunning(page.state);
  const state = await api('state');
  // A poll's answer that arrives after a later question's (the one a new
  // account's registration asks) is older news: showing it would undo that.
  if (page.exited || asked < page.stateShown) return;
  page.stateShown = asked;
  const rememberedKey = el.accounts.value;
  page.state = state;

  const accounts = accountsOf(state);
  const accountsJSON = JSON.stringify(accounts);
  if (accountsJSON !== page.accountsJSON) {
    rebuildAccounts(accounts);
    page.accountsJSON = accountsJSON;
  }
  const key = typeof preferredKey === 'string' ? preferredKey : rememberedKey;
  if (accounts.some((account) => account.Key === key)) el.accounts.value = key;

  showBusiness();
  updateControls();
  hurryPollWhileRunning();
  if (wasRunning && !isRunning(state)) await loadList();
}
