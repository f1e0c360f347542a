// The web page's figures in headless Chromium: what the page loads (gzipped),
// its first frame after the load event, the fades' wall time by
// performance.now(), drawing time per fade frame, and the main thread's busy
// time while the program waits for a key. Prints figures; asserts nothing.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

import { workedAnswers } from '../tests/data/facts.mjs';
import { launch, openPage, pageDir, serve, typeKeys, waitForKeyWait } from '../tests/web/harness.mjs';

const loads = Number(process.argv[2] || 7);
const enter = { key: 'Enter' };

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s.length ? s[Math.floor((s.length - 1) / 2)] : NaN; };
const quantile = (xs, q) => { const s = [...xs].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.floor(q * s.length))]; };
const ms = (v, digits = 1) => v.toFixed(digits) + ' ms';
const rows = [];
const row = (figure, measured, target = '') => rows.push([figure, measured, target]);

// CPU time of the browser's every process below rootPid (the page's, the GPU's, the
// browser's own), from /proc: what the machine spends, not the page's thread alone.
function browserCpuMs(rootPid) {
  const tick = 1000 / 100;  // USER_HZ
  const stats = new Map();
  for (const pid of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const f = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const rest = f.slice(f.lastIndexOf(')') + 2).split(' ');
      stats.set(Number(pid), { ppid: Number(rest[1]), cpu: (Number(rest[11]) + Number(rest[12])) * tick });
    } catch { /* gone */ }
  }
  let total = 0;
  const inTree = (pid) => { for (let p = pid; p > 1; p = stats.get(p)?.ppid ?? 0) if (p === rootPid) return true; return false; };
  for (const [pid, s] of stats) if (pid !== rootPid && inTree(pid)) total += s.cpu;
  return total;
}

async function cpuWhileWaiting(page, seconds) {
  const pid = process.pid;  // the browser is this node's child
  const before = browserCpuMs(pid);
  await page.waitForTimeout(seconds * 1000);
  return browserCpuMs(pid) - before;
}

async function busyWhileWaiting(page, seconds) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const task = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
  const before = await task();
  await page.waitForTimeout(seconds * 1000);
  const busy = (await task()) - before;
  await cdp.detach();
  return busy * 1000;
}

// A fade is 50 timer waits in a row of one length: 30 ms out, 40 ms in. Its
// wall time: from the first wait's call to the last one's wake.
function fades(sleeps) {
  const out = [], into = [];
  let run = [];
  const close = () => {
    if (run.length === 50) (run[0].ms === 30 ? out : into).push(run[run.length - 1].woke - run[0].called);
    run = [];
  };
  for (const s of sleeps) {
    if (run.length === 50 || (run.length && s.ms !== run[0].ms)) close();
    run.push(s);
  }
  close();
  return { out, into };
}

const browser = await launch();
const server = await serve();
try {
  // What the page loads, and its first frame, over fresh loads.
  const firstFrames = [];
  let loaded = new Map();
  for (let i = 0; i < loads; ++i) {
    const { context, page } = await openPage(browser, server.url);
    const files = new Map();
    page.on('response', (r) => files.set(new URL(r.url()).pathname, true));
    await page.reload();
    await page.waitForFunction(() => window.lumoPage && window.lumoPage.stats.firstFrame !== null, null, { polling: 10 });
    firstFrames.push(await page.evaluate(() => window.lumoPage.stats.firstFrame
      - performance.getEntriesByType('navigation')[0].loadEventEnd));
    loaded = files;
    await context.close();
  }
  let raw = 0, gz = 0;
  const names = [];
  for (const name of loaded.keys()) {
    const file = path.join(pageDir, name === '/' ? 'index.html' : name);
    const bytes = fs.readFileSync(file);
    raw += bytes.length;
    gz += zlib.gzipSync(bytes, { level: 9 }).length;
    names.push(path.basename(file));
  }
  row(`everything loaded (${names.join(', ')}), gzipped`, `${(gz / 1024).toFixed(1)} KB (${(raw / 1024).toFixed(1)} KB raw)`, '<= 48 KB (aim 40)');
  row(`first frame after the load event, median / max of ${loads}`, `${ms(median(firstFrames))} / ${ms(Math.max(...firstFrames))}`, '<= 150 ms');

  // One run: each department's form once, the worked example's answers, then Exit.
  const { context, page } = await openPage(browser, server.url);
  await waitForKeyWait(page);
  const titleBusy = await busyWhileWaiting(page, 5);
  const titleCpu = await cpuWhileWaiting(page, 4);
  await typeKeys(page, ['x']);
  let formBusy = null, formCpu = null, stillBusy = null, stillCpu = null, pasteAnswer = null, pasteTaken = null;
  for (let department = 1; department <= 5; ++department) {
    await page.waitForFunction(() => !window.lumoPage.waiting, null, { polling: 50 });
    await waitForKeyWait(page);
    for (let i = 1; i < department; ++i) await typeKeys(page, [{ key: 'ArrowDown' }]);
    await typeKeys(page, [enter]);
    await page.waitForFunction(() => !window.lumoPage.waiting, null, { polling: 50 });
    await waitForKeyWait(page);
    if (formBusy === null) {
      // The cursor blinks for 10 s after the form's last key, then stays lit.
      formBusy = await busyWhileWaiting(page, 4);
      formCpu = await cpuWhileWaiting(page, 4);
      await page.waitForTimeout(3000);
      stillBusy = await busyWhileWaiting(page, 5);
      stillCpu = await cpuWhileWaiting(page, 4);
      // A 1 MiB paste into the field: until the page answers, and until the
      // program has taken what the page kept of it (1024 keys and 64 KiB).
      const began = Date.now();
      await typeKeys(page, [{ paste: 'x'.repeat(1 << 20) }]);
      pasteAnswer = Date.now() - began;
      await page.waitForFunction(() => window.lumoPage.waiting && window.lumoPage.keyCount() === 0, null, { polling: 10, timeout: 60000 });
      pasteTaken = Date.now() - began;
      await typeKeys(page, [{ key: 'Control+A' }]);
    }
    for (const a of workedAnswers) {
      await typeKeys(page, a === '' ? [enter] : [a, enter]);
      await page.waitForFunction(() => window.lumoPage.keyCount() === 0, null, { polling: 50 });
    }
  }
  await page.waitForFunction(() => !window.lumoPage.waiting, null, { polling: 50 });
  await waitForKeyWait(page);
  await typeKeys(page, [{ key: 'ArrowUp' }, enter]);
  await page.waitForFunction(() => window.lumoPage.exitCode !== null, null, { timeout: 30000, polling: 50 });
  const { sleeps, exitCode } = await page.evaluate(() => ({ sleeps: window.lumoPage.stats.sleeps, exitCode: window.lumoPage.exitCode }));
  await context.close();

  const { out, into } = fades(sleeps);
  const spread = (xs, target) => {
    const worst = xs.reduce((w, x) => (Math.abs(x - target) > Math.abs(w - target) ? x : w), target);
    return `${xs.length}: ${Math.min(...xs).toFixed(1)}..${Math.max(...xs).toFixed(1)} ms, worst ${((worst - target) / target * 100).toFixed(2)}%`;
  };
  row('FadeOut wall time (performance.now())', spread(out, 1500), '1500 ms +- 2%');
  row('FadeIn wall time (performance.now())', spread(into, 2000), '2000 ms +- 2%');
  const draws = sleeps.map((s) => s.drawMs).filter((d) => d !== null);
  row(`drawing time per fade frame, median / p99 / max (${draws.length} frames)`,
    `${ms(median(draws), 3)} / ${ms(quantile(draws, 0.99), 3)} / ${ms(Math.max(...draws), 3)}`, '<= 1 ms median');
  row('main thread busy while waiting 5 s for a key: title (cursor hidden)', ms(titleBusy, 2), '< 20 ms');
  row('  the same in the form after 10 s without a key (cursor lit)', ms(stillBusy, 2), '< 20 ms');
  row('main thread busy over 4 s in the form, cursor blinking', ms(formBusy, 2));
  const blank = await browser.newPage();
  await blank.goto('about:blank');
  row('  the same for an empty page (the browser\'s own)', ms(await busyWhileWaiting(blank, 5), 2));
  row('CPU of all the browser\'s processes over 4 s: title', ms(titleCpu, 0));
  row('  the same in the form, cursor blinking', ms(formCpu, 0), '(a CSS blink: 200-310 ms)');
  row('  the same in the form after 10 s without a key', ms(stillCpu, 0));
  row('  the same for an empty page', ms(await cpuWhileWaiting(blank, 4), 0));
  await blank.close();
  row('a 1 MiB paste in the form: the page answers / its kept keys taken', `${ms(pasteAnswer, 0)} / ${ms(pasteTaken, 0)}`, '< 1 s');

  const end = exitCode === 1 ? 'ended by Exit (1)' : `ended with exit code ${exitCode}, not Exit's 1`;
  console.log(`lumo-app web page — headless Chromium (${browser.version()}), ${end}`);
  const w0 = Math.max(...rows.map((r) => r[0].length)), w1 = Math.max(...rows.map((r) => r[1].length));
  for (const [a, b, c] of rows) console.log(`  ${a.padEnd(w0)}  ${b.padEnd(w1)}  ${c}`);
  console.log(`  FadeOut each (ms): ${out.map((x) => x.toFixed(1)).join(' ')}`);
  console.log(`  FadeIn  each (ms): ${into.map((x) => x.toFixed(1)).join(' ')}`);
} finally {
  await browser.close();
  server.close();
}
