// The web page's figures in headless Chromium, on the built-in simulator:
// the time from navigation to the window drawn and to the first poll, and a
// 16 KB ESC update against its floor (records x 5 ms) with the page's CPU
// while it waits, in front and with its tab sent to the back. Prints one
// `name value` line per figure.
//
//   BASE_URL  the served site;  WORK  a folder for the update file
//   CHROMIUM  the browser (default /usr/bin/chromium);  RUNS  page loads (default 5)
//   UPDATES   updates in front, of which the median counts (default 5)
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startBrowser, openPage } from '../tests/web/cdp.mjs';
import { updateFileText, RECORDS, RECORD_FLOOR_MS } from './web_update_file.mjs';

const BASE = process.env.BASE_URL;
const WORK = process.env.WORK;
const RUNS = Number(process.env.RUNS || 5);
const UPDATES = Number(process.env.UPDATES || 5);
const median = xs => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const print = (name, value) => console.log(`${name} ${value}`);

const browser = await startBrowser(process.env.CHROMIUM || '/usr/bin/chromium');
const page = await openPage(browser);
try {
  // ---- start-up: fresh loads, the cache as a returning visitor has it ----
  const drawn = [], firstPoll = [];
  for (let i = 0; i < RUNS; ++i) {
    await page.navigate(`${BASE}/index.html?simulate=esc,latency=0`);
    await page.waitFor(`document.body.dataset.atFirstTick && document.body.dataset.atFaceDrawn`);
    const d = await page.evaluate(`({ ...document.body.dataset })`);
    drawn.push(Math.max(Number(d.atShown), Number(d.atFaceDrawn)));
    firstPoll.push(Number(d.atFirstTick));
  }
  print('window_drawn_ms', median(drawn).toFixed(0));
  print('window_drawn_max_ms', Math.max(...drawn).toFixed(0));
  print('first_poll_ms', median(firstPoll).toFixed(0));

  // ---- a 16 KB ESC update, in front and in a tab sent to the back ----
  const file = join(WORK, 'C4610100_16k.vx');
  writeFileSync(file, updateFileText(RECORDS));
  const floor = (RECORDS + 1) * RECORD_FLOOR_MS / 1000;
  await page.call('Performance.enable', { timeDomain: 'threadTicks' });
  const metrics = async () => Object.fromEntries((await page.call('Performance.getMetrics')).metrics
    .map(m => [m.name, m.value]));
  // SELECT to "Update Successfull!": the wall time and the page's main-thread
  // busy time. `meanwhile` runs once the update is under way.
  async function update(meanwhile) {
    await page.navigate(`${BASE}/index.html?simulate=esc,latency=0`);
    await page.waitFor(`document.body.dataset.state === 'running'`);
    await page.click('#c1093');
    await page.waitFor(`document.getElementById('c1050').textContent === 'C4610100'`, 10000);
    const before = await metrics();
    const t0 = Date.now();
    await page.chooseFile('#c1016', file);
    if (meanwhile) await meanwhile();
    await page.waitFor(`document.getElementById('c1051').dataset.text === 'Update Successfull!' ||
      document.getElementById('msgbox').open`, 300000);
    const wall = (Date.now() - t0) / 1000;
    const after = await metrics();
    const text = await page.evaluate(`document.getElementById('c1051').dataset.text`);
    if (text !== 'Update Successfull!') throw new Error('the update did not succeed: ' +
      await page.evaluate(`document.getElementById('msg-text').textContent`));
    return { wall, busy: after.TaskDuration - before.TaskDuration };
  }
  const runs = [];
  for (let i = 0; i < UPDATES; ++i) runs.push(await update());
  const mid = [...runs].sort((a, b) => a.wall - b.wall)[Math.floor(runs.length / 2)];
  print('esc_records', RECORDS + 1);
  print('esc_updates', runs.length);
  print('esc_wall_s', mid.wall.toFixed(3));
  print('esc_floor_s', floor.toFixed(3));
  print('esc_over_floor', (mid.wall / floor).toFixed(3));
  print('esc_over_floor_all', runs.map(r => (r.wall / floor).toFixed(3)).join(','));
  print('esc_page_busy_s', mid.busy.toFixed(3));
  print('esc_page_cpu_share', median(runs.map(r => r.busy / r.wall)).toFixed(3));

  // Another tab brought to the front once the first record has gone.
  const hidden = await update(async () => {
    await page.waitFor(`/^[0-9]+%$/.test(document.getElementById('c1051').dataset.text)`, 20000);
    const other = await openPage(browser);
    await other.navigate(`${BASE}/help.html`);
    await page.waitFor(`document.visibilityState === 'hidden'`, 5000);
  });
  print('esc_hidden_over_floor', (hidden.wall / floor).toFixed(3));
} finally {
  await browser.close();
}
