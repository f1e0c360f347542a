// The web page in headless Chromium: the screen as a VGA draws it, the menu's
// keys, records byte for byte as the terminal build writes them, the form's
// Ctrl keys kept from the browser, the break key, and a page that fetches
// nothing but its own files and logs no error.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { devices } from 'playwright-core';

import { fileURLToPath } from 'node:url';

import { fileUrl, launch, openPage, pageDir, runInTerminal, serve, typeKeys, waitForKeyWait } from './harness.mjs';
import { workedAnswers } from '../data/facts.mjs';

// The 16 text colours of a VGA in colour text mode.
const kVga = [0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa, 0xaa5500, 0xaaaaaa,
  0x555555, 0x5555ff, 0x55ff55, 0x55ffff, 0xff5555, 0xff55ff, 0xffff55, 0xffffff];

// The font the page was built with, from the header the build generated.
function loadFont() {
  const text = fs.readFileSync(process.env.LUMO_FONT_HEADER, 'utf8');
  const bytes = [...text.matchAll(/0x([0-9A-F]{2}),/g)].map((m) => parseInt(m[1], 16));
  assert.equal(bytes.length, 4096);
  return bytes;
}

// The title screen's 4000 bytes, from its art source through the converter.
function titleCells() {
  const out = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'lumo-title-')), 'title.bin');
  execFileSync(process.env.LUMO_ARTC, ['bin', process.env.LUMO_TITLE_SCREEN, out]);
  return fs.readFileSync(out);
}

async function canvasPixels(page) {
  const base64 = await page.evaluate(() => {
    // Read through a copy, so that the page's own canvas is left as it is.
    const c = document.getElementById('screen');
    const copy = document.createElement('canvas');
    copy.width = c.width;
    copy.height = c.height;
    const context = copy.getContext('2d', { willReadFrequently: true });
    context.drawImage(c, 0, 0);
    const d = context.getImageData(0, 0, c.width, c.height).data;
    let s = '';
    for (let i = 0; i < d.length; i += 0x8000) s += String.fromCharCode(...d.subarray(i, i + 0x8000));
    return btoa(s);
  });
  return Buffer.from(base64, 'base64');
}

const rgbAt = (pixels, x, y) => {
  const i = (y * 720 + x) * 4;
  return pixels[i] << 16 | pixels[i + 1] << 8 | pixels[i + 2];
};

// The cells of the menu's six labels (columns 61-, rows 6-11) that show the
// highlight colour, light blue; the row that has them.
async function highlightedRow(page) {
  const pixels = await canvasPixels(page);
  const rows = [];
  for (let row = 6; row <= 11; ++row) {
    let lit = 0;
    for (let x = 60 * 9; x < 76 * 9; ++x)
      for (let y = (row - 1) * 16; y < row * 16; ++y) if (rgbAt(pixels, x, y) === kVga[9]) ++lit;
    if (lit > 0) rows.push(row);
  }
  return rows;
}

const enter = { key: 'Enter' };
const answers = (list) => list.flatMap((a) => (a === '' ? [enter] : [a, enter]));
const toAnsiForm = ['x', enter];
const kRecordNames = ['XY-ansi.app', 'XY-Vga.app', 'XY-code.app', 'XY-lit.app', 'XY-musc.app'];

// Until the program has taken every key and waits for another.
const settled = (page, timeout = 20000) => page.waitForFunction(
  () => window.lumoPage.waiting && window.lumoPage.keyCount() === 0, null, { timeout, polling: 50 });
const shownKind = (page, kind) => page.waitForFunction(
  (k) => window.lumoPage.waiting && window.lumoPage.keyCount() === 0 && window.lumoPage.shown.kind === k, kind,
  { timeout: 20000, polling: 50 });

// A tap at a cell of the screen (1-based, as the program counts).
async function tapCell(page, column, row) {
  const box = await page.locator('#frame').boundingBox();
  await page.touchscreen.tap(box.x + (column - 0.5) * box.width / 80, box.y + (row - 0.5) * box.height / 25);
}

// Chromium's own accessibility tree, as a screen reader gets it: role, name,
// and whether selected, for every node that is not ignored.
async function accessibilityTree(page) {
  const cdp = await page.context().newCDPSession(page);
  const { nodes } = await cdp.send('Accessibility.getFullAXTree');
  await cdp.detach();
  return nodes.filter((n) => !n.ignored).map((n) => ({
    role: n.role?.value, name: n.name?.value ?? '', description: n.description?.value ?? '',
    selected: n.properties?.find((p) => p.name === 'selected')?.value.value,
    live: n.properties?.find((p) => p.name === 'live')?.value.value,
  }));
}
const exitFromMenu = [{ key: 'ArrowUp' }, enter];

let browser;
let server;
before(async () => {
  browser = await launch();
  server = await serve();
});
after(async () => {
  await browser?.close();
  server?.close();
});

// Every test ends by checking what the page fetched and logged.
async function withPage(url, body, options) {
  const { context, page, problems } = await openPage(browser, url, options);
  try {
    await body(page);
    assert.deepEqual(problems, [], 'requests or messages the page must not make');
  } finally {
    await context.close();
  }
}

describe('the web page', { concurrency: true }, () => {
  for (const via of ['file', 'http']) {
    test(`the title fades in to exactly the VGA's pixels (${via})`, async () => {
      const font = loadFont();
      const cells = titleCells();
      await withPage(via === 'file' ? fileUrl() : server.url, async (page) => {
        await waitForKeyWait(page);
        const pixels = await canvasPixels(page);
        let wrong = 0;
        const examples = [];
        for (let cell = 0; cell < 2000; ++cell) {
          const glyph = cells[cell * 2], attribute = cells[cell * 2 + 1];
          const fg = kVga[attribute & 15], bg = kVga[(attribute >> 4) & 7];
          const cx = (cell % 80) * 9, cy = Math.floor(cell / 80) * 16;
          for (let y = 0; y < 16; ++y) {
            const bits = font[glyph * 16 + y];
            for (let x = 0; x < 9; ++x) {
              const on = x < 8 ? bits & (0x80 >> x) : glyph >= 0xc0 && glyph <= 0xdf && bits & 1;
              const got = rgbAt(pixels, cx + x, cy + y);
              if (got !== (on ? fg : bg)) {
                ++wrong;
                if (examples.length < 5) examples.push(`cell ${cell % 80 + 1},${Math.floor(cell / 80) + 1} pixel ${x},${y}: ${got.toString(16)}`);
              }
            }
          }
        }
        assert.equal(wrong, 0, examples.join('; '));
        const hidden = await page.locator('#cursor').isHidden();
        assert.ok(hidden, 'the title hides the cursor');
      });
    });
  }

  test('Down and Up move the menu highlight, round the ends', async () => {
    await withPage(server.url, async (page) => {
      await waitForKeyWait(page);
      await page.keyboard.press('x');
      await page.waitForFunction(() => !window.lumoPage.waiting);
      await waitForKeyWait(page);
      assert.deepEqual(await highlightedRow(page), [6]);
      for (const [key, row] of [['ArrowDown', 7], ['ArrowDown', 8], ['ArrowUp', 7], ['ArrowUp', 6], ['ArrowUp', 11], ['ArrowDown', 6]]) {
        await page.keyboard.press(key);
        await page.waitForFunction(() => window.lumoPage.waiting && window.lumoPage.keyCount() === 0);
        assert.deepEqual(await highlightedRow(page), [row], `after ${key}`);
      }
    });
  });

  test('the form shows the cursor at its field, the default shape as an underline, blinking by a timer', async () => {
    await withPage(server.url, async (page) => {
      await waitForKeyWait(page);
      await typeKeys(page, toAnsiForm);
      await page.waitForFunction(() => window.lumoPage.waiting && window.lumoPage.keyCount() === 0, null, { timeout: 20000 });
      const cursor = page.locator('#cursor');
      const place = async () => cursor.evaluate((e) => [e.hidden, e.style.left, e.style.top, e.style.height,
        getComputedStyle(e).animationName, getComputedStyle(e).backgroundColor]);
      // On and off at a VGA's rate (16 frames of 70 Hz each way), with no animation running.
      const phases = await cursor.evaluate((e) => new Promise((resolve) => {
        const seen = [];
        const t = setInterval(() => { seen.push(e.style.visibility); if (seen.length === 20) { clearInterval(t); resolve(seen); } }, 50);
      }));
      assert.ok(phases.includes('hidden') && phases.includes(''), `the cursor never blinked: ${phases}`);
      // Field 1 at column 13, row 8, lines 13-14 of 16, in the foreground of the
      // cell under it (the form's dark grey), as a VGA draws it.
      const pct = (v) => v * 100 + '%';
      assert.deepEqual(await place(), [false, pct(12 / 80), pct((7 * 16 + 13) / 400), pct(2 / 400), 'none', 'rgb(85, 85, 85)']);
      await typeKeys(page, ['Nomad']);
      await page.waitForFunction(() => window.lumoPage.keyCount() === 0);
      assert.equal((await place())[1], pct(17 / 80), 'the cursor follows the echo');
    });
  });

  // The terminal keeps 1024 keys and 64 KiB behind them; so does the page, each
  // key in constant time (an unbounded queue took minutes over 1 MiB). The
  // Enter typed after the paste waits behind what was kept of it.
  test('a 1 MiB paste is bounded as the terminal bounds it, and keys keep their order', async () => {
    await withPage(server.url, async (page) => {
      await waitForKeyWait(page);
      await typeKeys(page, toAnsiForm);
      await page.waitForFunction(() => window.lumoPage.waiting && window.lumoPage.keyCount() === 0, null, { timeout: 20000 });
      const started = Date.now();
      await typeKeys(page, [{ paste: 'N' + 'x'.repeat(1 << 20) }]);
      const queued = await page.evaluate(() => window.lumoPage.keyCount());
      assert.ok(queued <= 1024 + 65536, `${queued} keys queued`);
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => window.lumoPage.waiting && window.lumoPage.keyCount() === 0, null, { timeout: 20000, polling: 50 });
      // A hang guard only: the figure is the benchmark's.
      assert.ok(Date.now() - started < 15000, 'the paste held the page');
      const top = await page.locator('#cursor').evaluate((e) => e.style.top);
      assert.equal(top, (8 * 16 + 13) * 100 / 400 + '%', 'the Enter after the paste reached the next field');
    });
  });

  // Phone and tablet with touch alone: taps on the title and the menu's
  // entries, the phone's keyboard for the answers (text, no key events), the
  // on-screen buttons for Enter and the editing keys, a tap on the download.
  for (const device of ['Pixel 7', 'iPad (gen 7)']) {
    test(`touch alone on ${device}: every department, Exit, a record downloaded`, async () => {
      await withPage(server.url, async (page) => {
        const soft = (name) => page.locator('#soft button', { hasText: new RegExp(`^${name}$`) }).tap();
        await waitForKeyWait(page);
        assert.ok(await page.locator('#soft').isVisible(), 'the on-screen keys show on a touch screen');
        await tapCell(page, 40, 20);
        for (let department = 1; department <= 5; ++department) {
          await shownKind(page, 'menu');
          await tapCell(page, 65, 5 + department);
          await shownKind(page, 'form');
          await tapCell(page, 40, 12);  // the phone's keyboard
          for (const [i, a] of workedAnswers.entries()) {
            if (i === 0) {
              // erase one, erase all, bring all back, then the last letter right
              await page.keyboard.insertText('Nomax');
              await soft('Erase one');
              await soft('Erase all');
              await soft('Back all');
              await soft('Erase one');
              await page.keyboard.insertText('d');
            } else if (a) await page.keyboard.insertText(a);
            await soft('Enter');
            await settled(page, 30000);
          }
        }
        await shownKind(page, 'menu');
        await tapCell(page, 65, 11);
        await page.waitForFunction(() => window.lumoPage.exitCode !== null, null, { timeout: 30000 });
        assert.equal(await page.evaluate(() => window.lumoPage.exitCode), 1);
        const links = page.locator('#records a');
        assert.deepEqual(await links.allTextContents(), kRecordNames);
        const [download] = await Promise.all([page.waitForEvent('download'), links.first().tap()]);
        assert.equal(download.suggestedFilename(), 'XY-ansi.app');
        // The worked example's record, as the keyboard's run below checks against the terminal.
        assert.equal(fs.readFileSync(await download.path()).length, 1925);
        assert.ok(await page.locator('#again').isVisible());
      }, devices[device]);
    });
  }

  // An Android keyboard composes a word and may change it when done: the
  // screen shows it as it grows, and the answer is what was committed.
  test('a composing keyboard\'s word shows as it is typed', async () => {
    await withPage(server.url, async (page) => {
      await waitForKeyWait(page);
      await typeKeys(page, toAnsiForm);
      await shownKind(page, 'form');
      const cdp = await page.context().newCDPSession(page);
      const answer = async () => { await settled(page); return page.evaluate(() => window.lumoPage.shown.answer); };
      for (const [composing, shows] of [['N', 'N'], ['Nom', 'Nom'], ['Nomda', 'Nomda'], ['Nomd', 'Nomd']]) {
        await cdp.send('Input.imeSetComposition', { text: composing, selectionStart: composing.length, selectionEnd: composing.length });
        assert.equal(await answer(), shows, `while composing ${composing}`);
      }
      await cdp.send('Input.insertText', { text: 'Nomad' });  // committed, corrected
      assert.equal(await answer(), 'Nomad');
      await page.keyboard.insertText('!');
      assert.equal(await answer(), 'Nomad!');
      await cdp.detach();
    });
  });

  // What a screen reader gets: the screen's words at the title, the menu as a
  // list box with the highlighted entry selected, the field and its answer.
  test('the accessibility tree at the title, the menu and the form', async () => {
    await withPage(server.url, async (page) => {
      const has = (tree, want) => tree.some((n) => Object.entries(want).every(([k, v]) => (v instanceof RegExp ? v.test(n[k]) : n[k] === v)));
      await waitForKeyWait(page);
      let tree = await accessibilityTree(page);
      assert.ok(has(tree, { role: 'textbox', name: 'Lumo-App screen', description: /Hit ne Key 2 kontinue/ }), 'the screen\'s box says the title');
      assert.ok(has(tree, { role: 'StaticText', name: 'A Lumo Lightworks Production, Summer 1996' }));
      assert.ok(!has(tree, { role: 'listbox' }));
      await page.keyboard.press('x');
      await shownKind(page, 'menu');
      for (const [key, selected] of [[null, 'Ansi Dept.'], ['ArrowDown', 'VGA Dept.'], ['ArrowUp', 'Ansi Dept.'], ['ArrowUp', 'Exit Lumo-App']]) {
        if (key) await page.keyboard.press(key);
        await settled(page);
        tree = await accessibilityTree(page);
        const options = tree.filter((n) => n.role === 'option');
        const entries = ['Ansi Dept.', 'VGA Dept.', 'Coding Dept.', 'Literature Dept.', 'Music Dept.', 'Exit Lumo-App'];
        assert.deepEqual(options.map((o) => o.name), entries);
        assert.deepEqual(options.filter((o) => o.selected).map((o) => o.name), [selected], `after ${key}`);
        assert.ok(has(tree, { role: 'listbox', name: 'Menu' }));
        assert.ok(has(tree, { role: 'textbox', name: 'Lumo-App screen', description: `Menu: ${selected} (${entries.indexOf(selected) + 1} of 6)` }));
      }
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('Enter');
      await shownKind(page, 'form');
      await typeKeys(page, ['Nom']);
      await settled(page);
      tree = await accessibilityTree(page);
      assert.ok(has(tree, { role: 'textbox', name: 'Lumo-App screen', description: /^Handle: Nom$/ }));
      assert.ok(has(tree, { role: 'StaticText', name: 'Handle: type your answer, then Enter.' }), 'said on coming to the field');
      // What an editing key did is said; a letter typed is not.
      const said = () => page.locator('#now').textContent();
      for (const [key, answer] of [[{ key: 'Backspace' }, 'No'], ['m', 'No'], [{ key: 'Control+A' }, 'empty'], [{ key: 'Control+F' }, 'Nom']]) {
        await typeKeys(page, [key]);
        await settled(page);
        assert.equal(await said(), answer, `after ${JSON.stringify(key)}`);
      }
      assert.ok(!has(tree, { role: 'listbox' }));
    });
  });

  // The keyboard alone reaches a record while the program runs: Tab leaves the
  // screen for the link, Enter on it is the link's, Shift-Tab goes back.
  test('keyboard alone: a record downloaded while the program runs, then Exit', async () => {
    await withPage(server.url, async (page) => {
      await waitForKeyWait(page);
      await typeKeys(page, [...toAnsiForm, ...answers(workedAnswers)]);
      await shownKind(page, 'menu');
      const link = page.locator('#records a');
      assert.equal(await link.evaluate((e) => e.closest('[aria-live]')?.getAttribute('aria-live')), 'polite');
      // F6 is the browser's (its way to the address bar), not the program's.
      await page.evaluate(() => window.addEventListener('keydown', (e) => { window.f6 = e.defaultPrevented; }, { once: true }));
      await page.keyboard.press('F6');
      assert.equal(await page.evaluate(() => window.f6), false, 'F6 kept from the browser');
      await page.keyboard.press('Tab');
      assert.equal(await page.evaluate(() => document.activeElement.textContent), 'XY-ansi.app');
      const [download] = await Promise.all([page.waitForEvent('download'), page.keyboard.press('Enter')]);
      assert.equal(download.suggestedFilename(), 'XY-ansi.app');
      assert.equal(fs.readFileSync(await download.path()).length, 1925);
      await page.waitForTimeout(300);
      assert.equal(await page.evaluate(() => window.lumoPage.shown.kind), 'menu', 'the Enter went to the program');
      await page.keyboard.press('Shift+Tab');
      await typeKeys(page, exitFromMenu);
      await page.waitForFunction(() => window.lumoPage.exitCode !== null, null, { timeout: 30000 });
      assert.equal(await page.evaluate(() => window.lumoPage.exitCode), 1);
      assert.equal(await page.locator('#ended-text').getAttribute('role'), 'status');
      assert.equal(await page.locator('#ended-text').textContent(), 'You have left Lumo-App.');
    });
  });

  // Leaving asks first while answers or an unsaved record would be lost.
  test('a reload asks first while a form is under way or a record is not downloaded', async () => {
    await withPage(server.url, async (page) => {
      let asked = 0;
      page.on('dialog', (d) => { ++asked; d.dismiss(); });
      const reloadAsks = async () => {
        const was = asked;
        await page.reload({ timeout: 3000 }).catch(() => {});
        const a = asked > was;
        if (!a) await waitForKeyWait(page);
        return a;
      };
      await waitForKeyWait(page);
      await page.keyboard.press('x');
      await shownKind(page, 'menu');
      assert.equal(await reloadAsks(), false, 'at the menu, nothing to lose');
      await typeKeys(page, [...toAnsiForm]);
      await shownKind(page, 'form');
      await typeKeys(page, ['No']);
      assert.equal(await reloadAsks(), true, 'in the form');
      await typeKeys(page, ['mad', enter, ...answers(workedAnswers.slice(1))]);
      await shownKind(page, 'menu');
      assert.equal(await reloadAsks(), true, 'a record not downloaded');
      await Promise.all([page.waitForEvent('download'), page.locator('#records a').click()]);
      assert.equal(await reloadAsks(), false, 'the record downloaded');
    });
  });

  // scripts/web's server: each of the page's files gzipped to a browser that
  // takes it, as it stands to one that does not, and nothing from outside.
  test('the page\'s server sends it gzipped, byte for byte', async () => {
    const script = fileURLToPath(new URL('../../tools/serve_page.py', import.meta.url));
    const child = spawn('python3', [script, pageDir], { stdio: ['ignore', 'pipe', 'ignore'] });
    try {
      const url = await new Promise((resolve, reject) => {
        child.stdout.on('data', (d) => { const m = /http:\/\/\S+/.exec(d.toString()); if (m) resolve(m[0]); });
        child.on('exit', () => reject(new Error('the server ended')));
      });
      for (const name of ['index.html', 'page.js', 'lumo-app.js']) {
        const file = fs.readFileSync(path.join(pageDir, name));
        const gz = await fetch(url + name, { headers: { 'accept-encoding': 'gzip' } });
        assert.equal(gz.headers.get('content-encoding'), 'gzip', name);
        // fetch undoes the encoding itself; the length on the wire is the header's
        assert.ok(Number(gz.headers.get('content-length')) < file.length / 2, `${name} compressed`);
        assert.ok(Buffer.from(await gz.arrayBuffer()).equals(file), name);
        const plain = await fetch(url + name, { headers: { 'accept-encoding': 'identity' } });
        assert.equal(plain.headers.get('content-encoding'), null);
        assert.ok(Buffer.from(await plain.arrayBuffer()).equals(file), name);
      }
      const outside = await fetch(url + '..%2f..%2fCMakeLists.txt', { headers: { 'accept-encoding': 'gzip' } });
      assert.equal(outside.status, 404);
    } finally {
      child.kill();
    }
  });

  // After a form and Exit, the record and "Run it again" are in view without
  // scrolling; on small screens the picture keeps every stroke: a device pixel
  // or more per VGA pixel, or else filtered down rather than pixels dropped.
  test('the layout: the end in view on desktops, every stroke kept on phones', async () => {
    const desktops = [[1366, 768], [1280, 800], [1920, 1080]];
    await Promise.all(desktops.map(([width, height]) => withPage(server.url, async (page) => {
      await waitForKeyWait(page);
      await typeKeys(page, [...toAnsiForm, ...answers(workedAnswers), ...exitFromMenu]);
      await page.waitForFunction(() => window.lumoPage.exitCode !== null, null, { timeout: 60000 });
      for (const what of ['#records a', '#again', '#ended-text']) {
        const box = await page.locator(what).boundingBox();
        assert.ok(box && box.y >= 0 && box.y + box.height <= height, `${what} at ${width}x${height}: ${JSON.stringify(box)}`);
      }
    }, { viewport: { width, height } })));
    const small = [[{ viewport: { width: 320, height: 480 }, hasTouch: true, isMobile: true }, 'filtered'],
      [{ viewport: { width: 412, height: 915 }, hasTouch: true, isMobile: true }, 'filtered'],
      [devices['Pixel 7'], 'sharp']];
    await Promise.all(small.map(([options, rendering]) => withPage(server.url, async (page) => {
      await waitForKeyWait(page);
      const [perPixel, got, overflow] = await page.evaluate(() => [
        document.getElementById('frame').getBoundingClientRect().width * devicePixelRatio / 720,
        getComputedStyle(document.getElementById('screen')).imageRendering,
        document.documentElement.scrollWidth - innerWidth]);
      assert.equal(got === 'auto' ? 'filtered' : 'sharp', rendering, `${JSON.stringify(options.viewport)} at ${perPixel.toFixed(2)} device pixels per pixel`);
      assert.equal(rendering === 'filtered', perPixel < 1);
      assert.equal(overflow, 0, 'the screen fits the width');
    }, options)));
  });

  // On a slow network the page says it is loading until the program draws.
  test('a loading sign until the first frame', async () => {
    const { context, page, problems } = await openPage(browser, 'about:blank');
    try {
      let release;
      const held = new Promise((r) => { release = r; });
      await page.route('**/lumo-app.js', async (route) => { await held; await route.continue(); });
      await page.goto(server.url, { waitUntil: 'commit' });
      await page.locator('#loading').waitFor({ state: 'visible', timeout: 5000 });
      assert.match(await page.locator('#loading').textContent(), /^Loading Lumo-App/);
      release();
      await waitForKeyWait(page);
      assert.equal(await page.locator('#loading').count(), 0);
      assert.deepEqual(problems.filter((p) => !p.includes('about:blank')), []);
    } finally {
      await context.close();
    }
  });

  // Keys typed in the page and in the terminal build must leave the same record.
  const cases = [
    {
      name: 'the worked example',
      url: () => server.url,
      keys: [...toAnsiForm, ...answers(workedAnswers), ...exitFromMenu],
      status: 1,
      record: { name: 'XY-ansi.app', size: 1925, complete: true },
    },
    {
      name: 'the form\'s Ctrl keys, an input method, hostile glyphs and a paste',
      url: fileUrl,
      keys: [...toAnsiForm,
        // erase all, bring all back, erase one
        'Nomax', { key: 'Control+A' }, { key: 'Control+F' }, { key: 'Control+S' }, 'd', enter,
        'XY', enter,
        // glyphs whose codes are control keys' (01h, 0Dh) are not typed; one outside
        // code page 437 is dropped
        { ime: '☺♪Alex €Sample' }, enter,
        { paste: '555-0100\r\n555-0101\n' },
        // the field held 555-0101: erase all, bring back three
        'Riv', { key: 'Control+A' }, { key: 'Control+D' }, { key: 'Control+D' }, { key: 'Control+D' }, 'erton', enter,
        ...answers(workedAnswers.slice(6)), ...exitFromMenu],
      status: 1,
      record: { name: 'XY-ansi.app', size: 1925, complete: true },
    },
    {
      name: 'the break key in the form',
      url: () => server.url,
      keys: [...toAnsiForm, ...answers(workedAnswers.slice(0, 5)), 'Rivert', { shows: 'Rivert' }, { key: 'Control+C' }],
      status: 255,
      record: { name: 'XY-ansi.app', complete: false },
    },
  ];
  for (const c of cases) {
    test(`${c.name}: the page's record is the terminal's, byte for byte`, async () => {
      const terminal = runInTerminal(c.keys);
      await withPage(c.url(), async (page) => {
        await page.evaluate(() => {
          window.notPrevented = [];
          window.addEventListener('keydown', (e) => { if (e.ctrlKey && e.key.length === 1 && !e.defaultPrevented) window.notPrevented.push(e.key); });
        });
        await waitForKeyWait(page);
        await typeKeys(page, c.keys);
        await page.waitForFunction(() => window.lumoPage.exitCode !== null, null, { timeout: 60000 });
        assert.equal(await page.evaluate(() => window.lumoPage.exitCode), c.status);
        assert.deepEqual(await page.evaluate(() => window.notPrevented), [], 'Ctrl keys the browser still acted on');
        const ended = await page.locator('#ended-text').textContent();
        assert.match(ended, c.status === 1 ? /^You have left Lumo-App\. Download your record above/
          : /^Lumo-App was stopped by the break key \(Ctrl-C\)\. Download your record above/);

        const items = page.locator('#records li');
        assert.equal(await items.count(), 1);
        const link = items.first().locator('a');
        assert.equal(await link.textContent(), c.record.name);
        assert.equal(await items.first().evaluate((e) => e.classList.contains('incomplete')), !c.record.complete);
        const [download] = await Promise.all([page.waitForEvent('download'), link.click()]);
        assert.equal(download.suggestedFilename(), c.record.name);
        const bytes = fs.readFileSync(await download.path());
        if (c.record.size) assert.equal(bytes.length, c.record.size);

        const { status, files } = await terminal;
        assert.equal(status, c.status, 'the terminal build\'s exit code');
        assert.deepEqual(Object.keys(files), [c.record.name]);
        assert.ok(bytes.equals(files[c.record.name]), 'the page\'s record differs from the terminal\'s');

        if (c.status === 255) {
          // The last screen stays; the run starts again on request, the record still offered.
          await page.locator('#again').click();
          await waitForKeyWait(page);
          assert.equal(await page.locator('#ended').isHidden(), true);
          assert.equal(await items.count(), 1);
        }
      });
    });
  }
});
