// Polling the program's state: quickly while a job runs, slowly otherwise.

const POLL_FIRST = 800;
const POLL_RUNNING = 900;
const POLL_IDLE = 10000;

function schedulePoll(delay) {
  clearTimeout(page.pollTimer);
  page.pollDue = Date.now() + delay;
  page.pollTimer = setTimeout(poll, delay);
}

// A job started between polls is followed at the running pace at once,
// not only after the idle wait has run out.
function hurryPollWhileRunning() {
  if (page.polling && page.pollTimer !== 0 && isRunning(page.state) &&
      page.pollDue - Date.now() > POLL_RUNNING) {
    schedulePoll(POLL_RUNNING);
  }
}

async function poll() {
  page.pollTimer = 0;
  if (page.exited) return;
  try {
    await refreshState();
  } catch (error) {
    if (!page.exited) showNotice(messageOf(error));
  }
  if (page.exited) return;
  schedulePoll(isRunning(page.state) ? POLL_RUNNING : POLL_IDLE);
}
