// The web page in headless Chromium: the screen as a VGA draws it, the menu's
// keys, records byte for byte as the terminal build writes them, the form's
// Ctrl keys kept from the browser, the break key, and a page that fetches
// nothing but its own files and logs no error.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { fileUrl, launch, openPage, runInTerminal, serve, typeKeys, waitForKeyWait } from './harness.mjs';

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
const kWorkedExample = ['Nomad', 'XY', 'Alex Sample', '555-0100', '555-0101', 'Riverton', 'Canada', '17', '4', 'Yes',
  'The Attic', '555-0199', '', 'None', 'None', '2 years', 'About 50 lines', '3 hours', 'Full pics', 'No'];
const toAnsiForm = ['x', enter];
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
async function withPage(url, body) {
  const { context, page, problems } = await openPage(browser, url);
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

  // Keys typed in the page and in the terminal build must leave the same record.
  const cases = [
    {
      name: 'the worked example',
      url: () => server.url,
      keys: [...toAnsiForm, ...answers(kWorkedExample), ...exitFromMenu],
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
        ...answers(kWorkedExample.slice(6)), ...exitFromMenu],
      status: 1,
      record: { name: 'XY-ansi.app', size: 1925, complete: true },
    },
    {
      name: 'the break key in the form',
      url: () => server.url,
      keys: [...toAnsiForm, ...answers(kWorkedExample.slice(0, 5)), 'Rivert', { shows: 'Rivert' }, { key: 'Control+C' }],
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
