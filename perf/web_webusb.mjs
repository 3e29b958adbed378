// The page's 16 KB ESC update through the browser's own WebUSB: headless
// Chromium under umockdev's preload against the emulated box of the libusb
// tests (the simulator behind its bulk endpoints), as the web tests reach it.
// Prints one `name value` line per figure, as web_bench.mjs does.
//
//   BASE_URL  the served site;  WORK  a folder for the update file
//   EMULATED_BOX  the emulated_box program (built in the native build)
import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { startBrowser, openPage, startWatchdog } from '../tests/web/cdp.mjs';
import { updateFileText, RECORDS, RECORD_FLOOR_MS } from './web_update_file.mjs';

const BASE = process.env.BASE_URL;
const HERE = dirname(fileURLToPath(import.meta.url));
const print = (name, value) => console.log(`${name} ${value}`);
let doing = 'starting the emulated box';
startWatchdog(300, () => `, while ${doing}`);

const box = spawn('umockdev-wrapper', [process.env.EMULATED_BOX, 'esc'], { stdio: ['pipe', 'pipe', 'inherit'] });
let transfers = 0;
const root = await new Promise((resolve, reject) => {
  box.on('exit', code => reject(new Error(`the emulated box ended (${code})`)));
  createInterface({ input: box.stdout }).on('line', line => {
    if (line.startsWith('root ')) resolve(line.slice(5));
    else if (line.startsWith('out ')) ++transfers;
  });
});
process.env.UMOCKDEV_DIR = root;
process.env.GRANT_ORIGIN = new URL(BASE).origin;

doing = 'starting Chromium';
const browser = await startBrowser(join(HERE, '../tests/web/chromium-umockdev.sh'));
try {
  const page = await openPage(browser);
  doing = 'loading the page';
  await page.navigate(`${BASE}/index.html`);
  await page.waitFor(`document.body.dataset.state === 'running'`);
  await page.waitFor(`getComputedStyle(document.getElementById('c1014')).visibility === 'visible'`, 10000);
  doing = 'finding the ESC';
  await page.click('#c1093');
  await page.waitFor(`document.getElementById('c1050').textContent === 'C4610100'`, 20000);

  const file = join(process.env.WORK, 'C4610100_16k.vx');
  writeFileSync(file, updateFileText(RECORDS));
  await page.call('Performance.enable', { timeDomain: 'threadTicks' });
  const busy = async () => (await page.call('Performance.getMetrics')).metrics.find(m => m.name === 'TaskDuration').value;
  const before = await busy();
  const fromTransfers = transfers;
  doing = 'updating the ESC';
  const t0 = Date.now();
  await page.chooseFile('#c1016', file);
  await page.waitFor(`document.getElementById('c1051').dataset.text === 'Update Successfull!' ||
    document.getElementById('msgbox').open`, 600000);
  const wall = (Date.now() - t0) / 1000;
  const text = await page.evaluate(`document.getElementById('c1051').dataset.text`);
  if (text !== 'Update Successfull!') throw new Error('the update did not succeed: ' +
    await page.evaluate(`document.getElementById('msg-text').textContent`));
  const floor = (RECORDS + 1) * RECORD_FLOOR_MS / 1000;
  print('webusb_esc_wall_s', wall.toFixed(3));
  print('webusb_esc_over_floor', (wall / floor).toFixed(3));
  print('webusb_esc_page_cpu_share', ((await busy() - before) / wall).toFixed(3));
  print('webusb_esc_bulk_out', transfers - fromTransfers);
} finally {
  await browser.close();
  box.stdin.end();
}
process.exit(0);
