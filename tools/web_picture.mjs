// Takes the README's picture of the web page in headless Chromium: one
// application made (its record offered), the next form being filled in.
//   LUMO_PAGE_DIR=build/web/page node tools/web_picture.mjs OUT.png
import { workedAnswers } from '../tests/data/facts.mjs';
import { launch, openPage, serve, typeKeys, waitForKeyWait } from '../tests/web/harness.mjs';

const out = process.argv[2];
const enter = { key: 'Enter' };
const browser = await launch();
const server = await serve();
try {
  const { page, problems } = await openPage(browser, server.url, { viewport: { width: 960, height: 830 } });
  await waitForKeyWait(page);
  await typeKeys(page, ['x', enter, ...workedAnswers.flatMap((a) => (a ? [a, enter] : [enter]))]);
  await page.waitForFunction(() => document.querySelectorAll('#records li').length === 1, null, { timeout: 30000 });
  await typeKeys(page, [{ key: 'ArrowDown' }, enter, 'Pixel', enter, 'PX', enter, 'Robin Sample', enter, '555-01']);
  await page.waitForFunction(() => window.lumoPage.waiting && window.lumoPage.keyCount() === 0, null, { timeout: 30000 });
  // The cursor in its visible phase, whatever its blink timer says just then.
  await page.addStyleTag({ content: '#cursor { visibility: visible !important; }' });
  await page.screenshot({ path: out });
  if (problems.length) throw new Error(problems.join('\n'));
  console.log(out);
} finally {
  await browser.close();
  server.close();
}
