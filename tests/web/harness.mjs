// Shared by the browser tests and the page's benchmark: Debian's chromium
// through playwright-core, the built page served from 127.0.0.1 or file://,
// and the terminal build run in a tmux of its own for comparison.
import { chromium } from 'playwright-core';
import { execFileSync, execSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

export const pageDir = process.env.LUMO_PAGE_DIR;
if (!pageDir || !fs.existsSync(path.join(pageDir, 'index.html'))) {
  throw new Error('LUMO_PAGE_DIR must name the built page (build/web/page)');
}

export function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  return execSync('command -v chromium', { shell: '/bin/sh' }).toString().trim();
}

// No network, no first-run work, a profile of its own.
export async function launch() {
  return chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
}

// A static server for the page's folder on a free port of 127.0.0.1.
export async function serve(dir = pageDir) {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
  const server = http.createServer((req, res) => {
    const name = new URL(req.url, 'http://x').pathname;
    const file = path.join(dir, name === '/' ? 'index.html' : path.normalize(name));
    if (!file.startsWith(dir + path.sep) || !fs.existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': types[path.extname(file)] || 'application/octet-stream' });
    res.end(fs.readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() };
}

export const fileUrl = () => 'file://' + path.join(pageDir, 'index.html');

// Opens the page and watches it: every request must be one of its own files
// (or a record's blob), and nothing may be logged as an error or warning.
// The context's options may be one of playwright's device descriptors.
export async function openPage(browser, url, options = { viewport: { width: 1024, height: 900 } }) {
  const context = await browser.newContext({ ...options, acceptDownloads: true });
  const page = await context.newPage();
  const problems = [];
  const base = url.slice(0, url.lastIndexOf('/') + 1);
  page.on('request', (r) => {
    const u = r.url();
    if (!u.startsWith(base) && !u.startsWith('blob:') && !u.startsWith('data:')) problems.push('request ' + u);
  });
  page.on('console', (m) => {
    if (m.type() === 'error' || m.type() === 'warning') problems.push(`console ${m.type()}: ${m.text()}`);
  });
  page.on('pageerror', (e) => problems.push('page error: ' + e.message));
  context.on('page', (p) => { if (p !== page) problems.push('a new page opened: ' + p.url()); });
  page.on('dialog', (d) => { if (d.type() !== 'beforeunload') problems.push('a dialog opened: ' + d.message()); });
  await page.goto(url);
  return { context, page, problems };
}

// Waits until the program waits for a key (a fade has finished).
export async function waitForKeyWait(page, timeout = 20000) {
  await page.waitForFunction(() => window.lumoPage && window.lumoPage.waiting, null, { timeout, polling: 50 });
}

// Types keys in the page. A key list: plain strings are typed, {key} is pressed,
// {ime} arrives as an input method's text, {paste} as a paste; {shows} waits
// until the program has taken every key so far (the terminal: until the screen
// shows that text), since the break key acts ahead of the keys still queued.
export async function typeKeys(page, keys) {
  for (const k of keys) {
    if (typeof k === 'string') await page.keyboard.type(k);
    else if (k.shows) {
      await page.waitForFunction(() => window.lumoPage.waiting && window.lumoPage.keyCount() === 0, null,
        { timeout: 30000, polling: 50 });
    }
    else if (k.key) await page.keyboard.press(k.key);
    else if (k.ime !== undefined) await page.keyboard.insertText(k.ime);
    else if (k.paste !== undefined) {
      await page.evaluate((text) => {
        const data = new DataTransfer();
        data.setData('text/plain', text);
        document.getElementById('keys').dispatchEvent(
          new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
      }, k.paste);
    }
  }
}

// Playwright's key names as tmux names them.
const kTmuxKeys = { Enter: 'Enter', ArrowUp: 'Up', ArrowDown: 'Down', Escape: 'Escape', Backspace: 'BSpace' };
function tmuxKey(name) {
  const ctrl = /^Control\+([A-Z])$/.exec(name);
  if (ctrl) return 'C-' + ctrl[1].toLowerCase();
  if (!(name in kTmuxKeys)) throw new Error('no tmux name for ' + name);
  return kTmuxKeys[name];
}

// Runs the terminal build in a tmux of its own on the same keys; returns the
// exit code and the files it left in its folder. The end-to-end tests' pane_run
// takes the exit status from waitpid (tmux may see a pane end late).
export async function runInTerminal(keys, { deadlineMs = 60000 } = {}) {
  const program = process.env.LUMO_APP, paneRun = process.env.LUMO_PANE_RUN;
  if (!program || !paneRun) throw new Error('LUMO_APP and LUMO_PANE_RUN must name the terminal build and pane_run');
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'lumo-web-test-'));
  const work = path.join(tmp, 'work');
  fs.mkdirSync(work);
  const sock = path.join(tmp, 'sock');
  const tm = (...args) => execFileSync('tmux', ['-S', sock, '-f', '/dev/null', ...args]).toString();
  try {
    tm('new-session', '-d', '-s', 'lumo', '-x', '80', '-y', '25', '-c', work, '-e', 'COLORTERM=truecolor',
      paneRun, tmp, '--', program);
    // The program waits at its title for a key, long after this is set.
    tm('set', '-s', 'escape-time', '0');
    const end = Date.now() + deadlineMs;
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    while (!tm('capture-pane', '-p', '-t', 'lumo').includes('kontinue')) {
      if (Date.now() > end) throw new Error('the terminal build never showed its title');
      await sleep(100);
    }
    for (const k of keys) {
      if (typeof k === 'string') tm('send-keys', '-t', 'lumo', '-l', '--', k);
      else if (k.shows) {
        while (!tm('capture-pane', '-p', '-t', 'lumo').includes(k.shows)) {
          if (Date.now() > end) throw new Error(`the terminal build never showed ${k.shows}`);
          await sleep(100);
        }
      }
      else if (k.key) tm('send-keys', '-t', 'lumo', tmuxKey(k.key));
      else if (k.ime !== undefined) tm('send-keys', '-t', 'lumo', '-l', '--', k.ime);
      else if (k.paste !== undefined) {
        tm('set-buffer', '--', k.paste);
        tm('paste-buffer', '-p', '-r', '-t', 'lumo');  // line ends as they stand
      }
    }
    const statusFile = path.join(tmp, 'status');
    let ended;
    while (!(ended = /^(exit|signal) (\d+)$/.exec(fs.existsSync(statusFile) ? fs.readFileSync(statusFile, 'utf8').trim() : ''))) {
      if (Date.now() > end) throw new Error('the terminal build did not end:\n' + tm('capture-pane', '-p', '-t', 'lumo'));
      await sleep(100);
    }
    const status = ended[1] === 'exit' ? Number(ended[2]) : `signal ${ended[2]}`;
    const files = {};
    for (const name of fs.readdirSync(work)) files[name] = fs.readFileSync(path.join(work, name));
    return { status, files };
  } finally {
    try { tm('kill-server'); } catch { /* already gone */ }
    fs.rmSync(tmp, { recursive: true, force: true });
  }
}
