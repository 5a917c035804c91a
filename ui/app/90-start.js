// Starting the page: the token, the default period, the handlers, the first
// state and list, then polling.

const SESSION_KEY = 'appSession';

function attachHandlers() {
  el.signin.addEventListener('click', action(() => openDialog(el.auth)));
  el.connect.addEventListener('click', action(() => openDialog(el.setup)));
  el.logout.addEventListener('click', action(logout));
  el.exit.addEventListener('click', action(exitApp));
  for (const button of document.querySelectorAll('nav [data-view]')) {
    button.addEventListener('click', action(() => chooseView(button)));
  }
  for (const control of [el.accounts, el.from, el.to]) {
    control.addEventListener('change', action(scopeChanged));
  }
  const refilter = action(() => { page.page = 1; draw(); });
  el.search.addEventListener('input', refilter);
  el.availability.addEventListener('change', refilter);
  el.showMissing.addEventListener('click', action(() => {
    el.availability.value = 'missing';
    page.page = 1;
    draw();
    el.availability.focus();
  }));
  el.prev.addEventListener('click', action(() => { page.page -= 1; draw(); }));
  el.next.addEventListener('click', action(() => { page.page += 1; draw(); }));
  el.exportButton.addEventListener('click', action(() => download('export', {
    ...scope(), Query: el.search.value, Availability: el.availability.value,
  })));
  el.original.addEventListener('click', action(() => download('original', {
    ...scope(), ID: page.activeId,
  })));
  el.refresh.addEventListener('click', action(() => runSync('sync')));
  el.retry.addEventListener('click', action(() => runSync('missing')));
  el.source.addEventListener('click', action(() => runSync('source')));
  el.cancel.addEventListener('click', action(() => api('cancel')));

  submitForm(el.authForm, el.authError, 'login', (fields) => ({
    Username: fields.namedItem('username').value,
    Password: fields.namedItem('password').value,
  }));
  submitForm(el.setupForm, el.setupError, 'connect', (fields) => ({
    Name: fields.namedItem('name').value,
    Tax: fields.namedItem('tax').value,
    Password: fields.namedItem('password').value,
  }));
  for (const dialog of [el.auth, el.setup, el.detail]) {
    // Escape cancels before the dialog closes; the close event comes a task
    // later, so the passwords go at once on either.
    dialog.addEventListener('cancel', () => clearPasswords(dialog));
    dialog.addEventListener('close', () => clearPasswords(dialog));
    for (const button of dialog.querySelectorAll('[data-close]')) {
      button.addEventListener('click', () => {
        clearPasswords(dialog);
        dialog.close();
      });
    }
  }
}

function readToken() {
  let stored = '';
  try { stored = sessionStorage.getItem(SESSION_KEY) || ''; } catch { stored = ''; }
  const token = location.hash.slice(1) || stored;
  if (token) {
    try { sessionStorage.setItem(SESSION_KEY, token); } catch { /* private window: keep it in memory */ }
  }
  history.replaceState(null, '', location.pathname);
  return token;
}

async function start() {
  page.token = readToken();
  const period = currentPeriod(new Date());
  el.from.value = period.from;
  el.to.value = period.to;
  attachHandlers();
  draw();
  try {
    await refreshState();
    await loadList();
  } catch (error) {
    showNotice(messageOf(error));
    return;
  }
  if (!isSignedIn(page.state)) openDialog(el.auth);
  page.polling = true;
  schedulePoll(POLL_FIRST);
}

if (typeof document !== 'undefined') start();
