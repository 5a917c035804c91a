// A stand-in for the program's front door: serves the page files as the
// program does (app.js joined from ui/app/) with its protective headers and answers /api/<command> from state the test sets.
// It lets the page be tested (and measured) without the real program.
'use strict';
const http = require('node:http');
const fs = require('node:fs');
const path = require('node:path');
const { appScript } = require('./app-script.js');

const UI = path.join(__dirname, '..', '..', 'ui');
const fromUI = (name) => () => fs.readFileSync(path.join(UI, name));
// Each page file's bytes, read at every request, and its content type.
const FILES = {
  '/': [fromUI('index.html'), 'text/html; charset=utf-8'],
  '/app.js': [appScript, 'text/javascript; charset=utf-8'],
  '/style.css': [fromUI('style.css'), 'text/css; charset=utf-8'],
};
const PROTECTIVE_HEADERS = {
  'X-Content-Type-Options': 'nosniff',
  'Referrer-Policy': 'no-referrer',
  'Cache-Control': 'no-store',
  'Content-Security-Policy': "default-src 'self'; script-src 'self'; style-src 'self'; " +
    "img-src 'self' data:; object-src 'none'; base-uri 'none'; frame-ancestors 'none'; form-action 'self'",
};
const REFUSED = 'Phiên ứng dụng không hợp lệ';

function emptyState() {
  return {
    identity: { UID: 0, Name: '', Accounts: null },
    online: false,
    progress: { Running: false, Stage: '', Found: 0, Saved: 0, Failed: 0, Errors: null },
    version: '3.0.2',
  };
}

// Answers a handler may give: { json }, { status, text }, { file, name, type },
// or a plain value (sent as JSON). A handler may be async to delay its answer.
class MockProgram {
  constructor() {
    this.token = 'MOCKTOKENABCDEFGHIJKLMN234';
    this.state = emptyState();
    this.lists = {};          // account key → rows
    this.updated = '';
    this.requests = [];       // { command, body, headers }
    this.handlers = {
      state: () => this.state,
      list: (body) => ({
        rows: (this.lists[body.Account] || []).filter((row) => !body.Kind || row.Kind === body.Kind),
        updated: this.updated,
      }),
      cancel: () => true,
      exit: () => true,
    };
  }

  on(command, handler) { this.handlers[command] = handler; }

  signIn(name, accounts) {
    this.state.identity = { UID: 7, Name: name, Accounts: accounts };
    this.state.online = true;
  }

  commands() { return this.requests.map((request) => request.command); }

  // The last request of a command (polls may come between any two).
  last(command) { return this.requests.filter((request) => request.command === command).at(-1); }

  url(withToken = true) { return this.origin + '/' + (withToken ? '#' + this.token : ''); }

  start() {
    this.server = http.createServer((req, res) => this.serve(req, res));
    return new Promise((resolve) => {
      this.server.listen(0, '127.0.0.1', () => {
        this.origin = `http://127.0.0.1:${this.server.address().port}`;
        resolve(this);
      });
    });
  }

  close() {
    this.server.closeAllConnections();
    return new Promise((resolve) => this.server.close(resolve));
  }

  async serve(req, res) {
    for (const [name, value] of Object.entries(PROTECTIVE_HEADERS)) res.setHeader(name, value);
    const url = new URL(req.url, 'http://x');
    if (!url.pathname.startsWith('/api/')) return this.serveFile(req, res, url.pathname);
    let body = '';
    for await (const chunk of req) body += chunk;
    if (req.method !== 'POST' || req.headers['x-zova-app'] !== this.token) {
      return this.sendText(res, 403, REFUSED);
    }
    const command = url.pathname.slice('/api/'.length);
    let input;
    try { input = JSON.parse(body); } catch { return this.sendText(res, 400, 'Yêu cầu không hợp lệ'); }
    this.requests.push({ command, body: input, headers: req.headers });
    const handler = this.handlers[command];
    if (!handler) return this.sendText(res, 400, 'Chức năng không tồn tại.');
    let answer;
    try {
      answer = await handler(input);
    } catch (error) {
      return this.sendText(res, 500, String(error));
    }
    this.send(res, answer);
  }

  serveFile(req, res, pathname) {
    const file = FILES[pathname];
    if (req.method !== 'GET') return this.sendText(res, 405, '');
    if (!file) return this.sendText(res, 404, '404 page not found');
    res.writeHead(200, { 'Content-Type': file[1] });
    res.end(file[0]());
  }

  send(res, answer) {
    if (answer && typeof answer === 'object' && 'status' in answer) {
      return this.sendText(res, answer.status, answer.text || '');
    }
    if (answer && typeof answer === 'object' && 'file' in answer) {
      res.writeHead(200, {
        'Content-Type': answer.type,
        'Content-Disposition': `attachment; filename="${answer.name}"`,
      });
      return res.end(answer.file);
    }
    const value = answer && typeof answer === 'object' && 'json' in answer ? answer.json : answer;
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify(value) + '\n');
  }

  sendText(res, status, message) {
    res.writeHead(status, { 'Content-Type': 'text/plain; charset=utf-8' });
    res.end(message + '\n');
  }
}

module.exports = { MockProgram, emptyState };
