// The real program and the fake accounting server, started for the page's
// end-to-end tests: the program is built to trust the fake server's test CA
// and to speak to https://127.0.0.1:47843.
'use strict';
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');

const ROOT = path.join(__dirname, '..', '..');
const FAKE_SERVER = path.join(ROOT, 'tests', 'fakeserver', 'server.py');
const MAKE_SAMPLE = path.join(ROOT, 'tests', 'fakeserver', 'make_sample.py');
const E2E_PORT = 47843;

function waitFor(check, what, timeoutMs) {
  const end = Date.now() + timeoutMs;
  return new Promise((resolve, reject) => {
    const tick = () => {
      const value = check();
      if (value) return resolve(value);
      if (Date.now() > end) return reject(new Error('timed out waiting for ' + what));
      setTimeout(tick, 50);
    };
    tick();
  });
}

// A sample fixture from the fake server's own generator, with its invoices
// spread over the month of `today`.
function sampleFixture(today, invoices) {
  const text = execFileSync('python3', [MAKE_SAMPLE, '--invoices', String(invoices), '--months', '1', '--today', today],
    { encoding: 'utf8' });
  return JSON.parse(text);
}

class FakeAccountingServer {
  static async start({ fixture, certs, port = E2E_PORT }) {
    const server = new FakeAccountingServer();
    server.dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zova-fake-'));
    const fixtureFile = path.join(server.dir, 'fixture.json');
    fs.writeFileSync(fixtureFile, JSON.stringify(fixture));
    server.child = spawn('python3', [FAKE_SERVER, '--port', String(port), '--fixture', fixtureFile,
      '--cert', path.join(certs, 'server.pem'), '--key', path.join(certs, 'server.key'),
      '--quiet', '--exit-on-stdin-eof'], { stdio: ['pipe', 'pipe', 'inherit'] });
    let output = '';
    server.child.stdout.on('data', (chunk) => { output += chunk; });
    const ready = await waitFor(() => /READY https=(\d+) control=(\d+)/.exec(output) || server.child.exitCode !== null,
      'the fake server', 15000);
    if (ready === true) throw new Error('the fake server ended at start (is port ' + port + ' free?)');
    server.controlPort = Number(ready[2]);
    return server;
  }

  control(method, route, body) {
    return new Promise((resolve, reject) => {
      const request = http.request({ host: '127.0.0.1', port: this.controlPort, path: route, method }, (res) => {
        let text = '';
        res.setEncoding('utf8');
        res.on('data', (chunk) => { text += chunk; });
        res.on('end', () => (res.statusCode === 200 ? resolve(text) : reject(new Error(route + ': ' + text))));
      });
      request.on('error', reject);
      request.end(body === undefined ? undefined : JSON.stringify(body));
    });
  }

  queueFaults(faults) { return this.control('POST', '/faults', faults); }

  async requests() { return JSON.parse(await this.control('GET', '/requests')); }

  stop() {
    if (this.child.exitCode === null) {
      this.child.stdin.end();
      this.child.kill();
    }
    fs.rmSync(this.dir, { recursive: true, force: true });
  }
}

// The program with a private configuration folder and a fake browser
// command on PATH that records the address the program opens; `store`, when
// given, is copied in as the program's store before it starts.
class RealProgram {
  static async start(binary, { store } = {}) {
    const program = new RealProgram();
    program.dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zova-program-'));
    if (store) {
      const data = path.join(program.dir, 'config', 'Quillmar', 'HoaDon');
      fs.mkdirSync(data, { recursive: true, mode: 0o700 });
      fs.copyFileSync(store, path.join(data, 'hoa-don.db'));
      fs.chmodSync(path.join(data, 'hoa-don.db'), 0o600);
    }
    const bin = path.join(program.dir, 'bin');
    fs.mkdirSync(bin);
    fs.mkdirSync(path.join(program.dir, 'home'));
    const record = path.join(program.dir, 'window');
    fs.writeFileSync(path.join(bin, 'microsoft-edge'),
      `#!/bin/sh\nprintf '%s' "$1" > '${record}.tmp' && mv '${record}.tmp' '${record}'\n`, { mode: 0o755 });
    await program.run(binary, [], {
      HOME: path.join(program.dir, 'home'),
      XDG_CONFIG_HOME: path.join(program.dir, 'config'),
      PATH: `${bin}:/usr/bin:/bin`,
    }, record, 15000);
    return program;
  }

  // The Windows build's program (in the build folder `build`) under Wine, in
  // a copy of WINEPREFIX, whose profile holds its data folder; that build's
  // argument recorder is Edge, in the copy's "C:\Program Files (x86)", where
  // the program looks first.
  static async startUnderWine(build) {
    const program = new RealProgram();
    program.dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zova-wine-'));
    const prefix = path.join(program.dir, 'prefix');
    execFileSync('cp', ['-a', process.env.WINEPREFIX, prefix]);
    const edge = path.join(prefix, 'drive_c', 'Program Files (x86)', 'Microsoft', 'Edge', 'Application');
    fs.mkdirSync(edge, { recursive: true });
    fs.copyFileSync(path.join(build, 'tests', 'platform', 'record_args.exe'), path.join(edge, 'msedge.exe'));
    fs.mkdirSync(path.join(program.dir, 'home'));
    program.wine = { HOME: path.join(program.dir, 'home'), PATH: '/usr/bin:/bin', WINEPREFIX: prefix, WINEDEBUG: '-all' };
    execFileSync('wineserver', ['-p'], { env: program.wine, stdio: 'ignore' });
    // The first start in a new prefix also starts Wine's own services.
    await program.run('wine', [path.join(build, 'zova-hoadon.exe')], program.wine,
      path.join(edge, 'msedge.exe.args'), 60000);
    return program;
  }

  // Starts the program and waits until the fake browser recorded the
  // address it was given.
  async run(binary, args, env, record, timeoutMs) {
    this.stderr = '';
    // Under Wine the standard error goes to a file: Wine's own background
    // processes, started by the program, would hold a pipe open.
    const errors = path.join(this.dir, 'stderr');
    this.child = spawn(binary, args, { env, stdio: ['ignore', 'ignore', this.wine ? fs.openSync(errors, 'w') : 'pipe'] });
    if (this.wine) {
      Object.defineProperty(this, 'stderr', { get: () => fs.readFileSync(errors, 'utf8') });
    } else {
      this.child.stderr.on('data', (chunk) => { this.stderr += chunk; });
    }
    this.exited = new Promise((resolve) => this.child.on('exit', (code) => resolve(code)));
    const argument = await waitFor(() => fs.existsSync(record) && fs.readFileSync(record, 'utf8'),
      'the program to open its window', timeoutMs);
    // The Windows recorder ends each argument with a line end.
    const match = /^--app=(http:\/\/127\.0\.0\.1:\d+)\/#([A-Z2-7]{26})\n?$/.exec(argument);
    if (!match) throw new Error('unexpected window argument: ' + argument);
    this.origin = match[1];
    this.token = match[2];
    this.url = match[1] + '/#' + match[2];
  }

  // The exit status, or null when the program is still running after `ms`.
  waitForExit(ms) {
    let timer;
    const late = new Promise((resolve) => { timer = setTimeout(() => resolve(null), ms); });
    // A timer left behind would keep the test process up until it fires.
    return Promise.race([this.exited, late]).finally(() => clearTimeout(timer));
  }

  stop() {
    if (this.child.exitCode === null && this.child.signalCode === null) this.child.kill('SIGKILL');
    // Ending the prefix's server ends every Windows process started in it.
    if (this.wine) {
      try {
        execFileSync('wineserver', ['-k'], { env: this.wine, stdio: 'ignore' });
      } catch {
        // No server left to end.
      }
    }
    fs.rmSync(this.dir, { recursive: true, force: true });
  }
}

module.exports = { FakeAccountingServer, RealProgram, sampleFixture, E2E_PORT };
