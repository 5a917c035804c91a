// What the page's buttons and choices do.

const FAREWELL = 'Đã thoát ZOVA Hóa Đơn. Anh/chị có thể đóng cửa sổ này.';

// Runs a handler as an action: the notice is cleared first and a failure
// shows its message there.
function action(handler) {
  return async (event) => {
    clearNotice();
    try {
      await handler(event);
    } catch (error) {
      if (!page.exited) showNotice(messageOf(error));
    }
  };
}

function chooseView(button) {
  page.view = button.dataset.view === 'all' ? '' : button.dataset.view;
  for (const other of document.querySelectorAll('nav [data-view]')) {
    other.classList.toggle('selected', other === button);
  }
  page.page = 1;
  return loadList();
}

function scopeChanged() {
  page.page = 1;
  showBusiness();
  updateControls();
  return loadList();
}

async function runSync(mode) {
  page.waiting = true;
  updateControls();
  try {
    await api('sync', { ...scope(), Mode: mode });
    await refreshState();
    await loadList();
  } finally {
    page.waiting = false;
    updateControls();
  }
}

async function logout() {
  await api('logout');
  await refreshState();
  await loadList();
}

async function exitApp() {
  await api('exit');
  page.exited = true;
  clearTimeout(page.pollTimer);
  page.pollTimer = 0;
  document.body.replaceChildren(make('p', 'farewell', FAREWELL));
  window.close();
}
