// Requests to the program: every command is a POST to /api/<command> that
// carries the page's token; a refused answer's text becomes the error.

const APP_ERROR = 'Lỗi ứng dụng';

async function send(command, body) {
  let response;
  try {
    response = await fetch('/api/' + command, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-ZOVA-App': page.token },
      body: JSON.stringify(body || {}),
    });
  } catch {
    throw new Error(APP_ERROR);
  }
  if (!response.ok) {
    let text = '';
    try { text = (await response.text()).trim(); } catch { text = ''; }
    throw new Error(text || APP_ERROR);
  }
  return response;
}

async function api(command, body) {
  const response = await send(command, body);
  try {
    // The bytes read whole and decoded at once: for a list of 50,000 rows
    // markedly quicker than response.json(), which decodes as they arrive.
    return JSON.parse(new TextDecoder().decode(await response.arrayBuffer()));
  } catch {
    throw new Error(APP_ERROR);
  }
}

async function download(command, body) {
  const response = await send(command, body);
  const blob = await response.blob();
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = fileNameOf(response.headers.get('Content-Disposition'));
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 5000);
}

function messageOf(error) {
  return (error && error.message) || APP_ERROR;
}
