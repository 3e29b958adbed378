// The web page end to end in headless Chromium, on the built-in simulator:
// the same controller as the desktop, driven by real mouse clicks, with files
// handed to the browser's own file chooser; then what only a stand-in
// navigator.usb (fake-webusb.js) can show: the device chooser, which a
// headless browser never opens, and a browser without WebUSB. The page over
// the browser's own WebUSB is webusb_test.mjs.
//
//   BASE_URL  the served site (scripts/test-web.sh serves build-web/site)
//   SAMPLES   the folder of the sample files
//   CHROMIUM  the browser (default /usr/bin/chromium)
//   SHOT      where to write a screenshot of the page after the ESC update
//
// Exit status 0 only when every check passed.
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startBrowser, openPage, startChecks, startWatchdog } from './cdp.mjs';

const BASE = process.env.BASE_URL || 'http://127.0.0.1:8642';
const SAMPLES = process.env.SAMPLES;
const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
const HERE = dirname(fileURLToPath(import.meta.url));
const t0 = Date.now();

const checks = startChecks({ t0 });
const check = checks.check;
startWatchdog(180);

const state = `document.body.dataset.state`;
const barText = `document.getElementById('c1051').dataset.text`;
const versionText = `document.getElementById('c1050').textContent`;
const visible = id => `getComputedStyle(document.getElementById('c${id}')).visibility === 'visible'`;
const hidden = id => `getComputedStyle(document.getElementById('c${id}')).visibility === 'hidden'`;
const messageOpen = `document.getElementById('msgbox').open`;
const messageText = `document.getElementById('msg-text').textContent`;

async function start(page, query) {
  await page.navigate(`${BASE}/index.html${query}`);
  await page.waitFor(`${state} === 'running' && document.body.dataset.face === 'drawn'`);
}

// Chooses a mode and waits for the poll to find what it looks for.
async function identifyEsc(page) {
  await page.click('#c1093');
  await page.waitFor(`${versionText} !== '' && ${visible(1013)} && ${hidden(1012)}`);
  return page.evaluate(versionText);
}

const browser = await startBrowser(CHROMIUM).catch(e => {
  console.log(`FAIL cannot start ${CHROMIUM}: ${e.message}`);
  process.exit(1);
});
const page = await openPage(browser);
try {
  // ---- the window, its names, the ESC found ----
  const tLoad = Date.now();
  await start(page, '?simulate');
  console.log(`  window drawn ${Date.now() - tLoad} ms after navigation`);
  const face = await page.evaluate(`(() => { const c = document.getElementById('face');
    const d = c.getContext('2d');
    return { size: c.width + 'x' + c.height, first: Array.from(d.getImageData(0, 150, 1, 1).data),
             inner: Array.from(d.getImageData(300, 150, 1, 1).data) }; })()`);
  check('the 600x332 face without its first column', face.size === '600x332' && face.first[3] === 0 && face.inner[3] === 255,
    JSON.stringify(face));
  const { nodes } = await page.call('Accessibility.getFullAXTree');
  const names = new Set(nodes.filter(n => !n.ignored).map(n => n.name?.value));
  const wanted = ['SELECT', 'minimize', 'close', 'PROGRAM BOX', 'ESC', 'REPAIR MODE', 'Progress',
    'FIRMWARE VERSION', 'USB Connection: on', 'Program Box Connection: off', 'ESC Connection: off'];
  const missing = wanted.filter(n => !names.has(n));
  check('controls carry the desktop window\'s accessible names', missing.length === 0, 'missing: ' + missing.join(', '));

  const version = await identifyEsc(page);
  check('ESC found and its version shown', version === 'C4610100', version);

  // ---- ESC update: SELECT, the file through the browser's chooser ----
  await page.chooseFile('#c1016', join(SAMPLES, 'C4610100.vx'));
  await page.waitFor(`${barText} === 'Update Successfull!' || ${messageOpen}`, 60000);
  const accept = `document.getElementById('file-input').accept`;
  check('the chooser offers update files', (await page.evaluate(accept)) === '.vx', await page.evaluate(accept));
  check('ESC update ends in "Update Successfull!"', (await page.evaluate(barText)) === 'Update Successfull!',
    await page.evaluate(messageText));
  check('the bar is full', (await page.evaluate(`document.getElementById('c1051').getAttribute('aria-valuenow')`)) === '100');
  check('"Firmware.cfg" kept in local storage',
    (await page.evaluate(`localStorage.getItem('Firmware.cfg')`)) === 'C4610100');
  if (process.env.SHOT) {
    const { data } = await page.call('Page.captureScreenshot', { format: 'png' });
    writeFileSync(process.env.SHOT, Buffer.from(data, 'base64'));
  }

  // ---- box update: PROGRAM BOX, its bootloader found, the hex image ----
  await page.click('#c1092');
  await page.waitFor(`${visible(1060)} && ${hidden(1059)}`, 10000);
  await page.chooseFile('#c1016', join(SAMPLES, 'box-0x81-v1.3.hex'));
  await page.waitFor(`${barText} === 'Successfully Loaded Image' || ${messageOpen}`, 90000);
  check('the chooser offers hex files', (await page.evaluate(accept)) === '.hex', await page.evaluate(accept));
  check('box update ends in "Successfully Loaded Image"', (await page.evaluate(barText)) === 'Successfully Loaded Image',
    await page.evaluate(messageText));

  // ---- leaving during an update asks first; staying lets it finish ----
  await start(page, '?simulate=esc,latency=20');
  await identifyEsc(page);
  await page.chooseFile('#c1016', join(SAMPLES, 'C4610100.vx'));
  await page.waitFor(`/^[1-9][0-9]?%$/.test(${barText})`, 10000);
  const asked = page.next('Page.javascriptDialogOpening');
  const leaving = page.call('Page.navigate', { url: `${BASE}/index.html?simulate` }).catch(() => {});
  const dialog = await Promise.race([asked, new Promise(r => setTimeout(() => r(null), 5000))]);
  check('leaving during an update asks first', dialog?.type === 'beforeunload', JSON.stringify(dialog));
  if (dialog) await page.call('Page.handleJavaScriptDialog', { accept: false });
  await leaving;
  await page.waitFor(`${barText} === 'Update Successfull!' || ${messageOpen}`, 30000);
  check('staying lets the update finish', (await page.evaluate(barText)) === 'Update Successfull!');

  // ---- a question answered No: a box with newer firmware than the image ----
  await start(page, '?simulate=esc,bl-version=0909');
  await page.click('#c1092');
  await page.waitFor(`${visible(1060)} && ${hidden(1059)}`, 10000);
  await page.chooseFile('#c1016', join(SAMPLES, 'box-0x81-v1.3.hex'));
  await page.waitFor(messageOpen, 20000);
  const question = await page.evaluate(messageText);
  const buttons = await page.evaluate(`['msg-ok', 'msg-yes', 'msg-no'].map(b => !document.getElementById(b).hidden)`);
  check('the downgrade question is asked as Yes/No', /older version/.test(question) && buttons.join() === 'false,true,true',
    question + ' ' + buttons);
  await page.click('#msg-no');
  await page.waitFor(`!${messageOpen} && !document.getElementById('c1016').disabled`, 20000);
  check('No loads nothing', (await page.evaluate(barText)) !== 'Successfully Loaded Image' && !(await page.evaluate(messageOpen)),
    await page.evaluate(barText));

  // ---- a failure shows its message: the file does not fit the ESC ----
  await start(page, '?simulate=esc,esc-version=0B410105000000');
  await identifyEsc(page);
  await page.chooseFile('#c1016', join(SAMPLES, 'C4610100.vx'));
  await page.waitFor(messageOpen, 20000);
  check('a refused file shows the controller\'s message',
    (await page.evaluate(messageText)) === 'Read File Error!Please Check File Version!', await page.evaluate(messageText));
  await page.click('#msg-ok');
  await page.waitFor(`!${messageOpen}`);

  // ---- a file the browser cannot read is said, and nothing starts ----
  await start(page, '?simulate');
  await identifyEsc(page);
  await page.chooseFile('#c1016', join(SAMPLES, 'no-such-file.vx'));
  await page.waitFor(messageOpen, 20000);
  check('an unreadable file is said', /could not read the chosen file/.test(await page.evaluate(messageText)),
    await page.evaluate(messageText));
  await page.click('#msg-ok');
  await page.waitFor(`!${messageOpen}`);

  // ---- the device chooser, through the stand-in ----
  const { identifier: fakeScript } = await page.call('Page.addScriptToEvaluateOnNewDocument',
    { source: readFileSync(join(HERE, 'fake-webusb.js'), 'utf8') });
  const connectBox = async () => {
    await page.click('#connect');
    await page.waitFor(`${visible(1014)} && ${hidden(1011)}`, 10000);
  };
  await start(page, '');
  const help = await page.evaluate(`fetch(document.getElementById('help-link').href).then(r => r.text())`);
  check('without a box the page offers the connect button and the help for each system',
    (await page.evaluate(`!document.getElementById('usb').hidden && document.getElementById('demo-note').hidden`)) &&
    (await page.evaluate(`${visible(1011)} && ${hidden(1014)}`)) &&
    ['Linux', 'udevadm', '60-stelvane-box.rules', 'Windows', 'WinUSB'].every(w => help.includes(w)));
  // A chooser the user closes without a box: said beside the window, and
  // nothing is opened.
  await page.evaluate(`fakeUsb.state.cancel = true`);
  await page.click('#connect');
  const cancelled = await page.waitFor(`!document.getElementById('usb-said').hidden &&
    document.getElementById('usb-said').textContent`, 10000).catch(() => '');
  check('a chooser closed without a box says so and opens nothing',
    cancelled === 'No box was chosen.' && (await page.evaluate(`${visible(1011)} && fakeUsb.state.opens === 0`)),
    cancelled);
  await page.evaluate(`fakeUsb.state.cancel = false`);
  await connectBox();
  const requests = JSON.stringify(await page.evaluate(`fakeUsb.state.requests`));
  check('the browser is asked for the program box alone',
    requests === JSON.stringify([{ filters: [{ vendorId: 0x10C4, productId: 0xEA61 }] },
      { filters: [{ vendorId: 0x10C4, productId: 0xEA61 }] }]), requests);
  check('the chosen box is used: the ESC is found through it', (await identifyEsc(page)) === 'C4610100');
  await page.call('Page.removeScriptToEvaluateOnNewDocument', { identifier: fakeScript });

  // ---- no world to run on: the page starts nothing and says why ----
  for (const [query, said, name] of [
    ['?simulate=bogus', /bogus/, 'a malformed ?simulate text is named'],
  ]) {
    await page.navigate(`${BASE}/index.html${query}`);
    await page.waitFor(messageOpen);
    const text = await page.evaluate(messageText);
    check(name, said.test(text) && (await page.evaluate(`document.getElementById('window').hidden`)) &&
      (await page.evaluate(`document.getElementById('no-bridge').textContent`)) === text, text);
  }

  // ---- a browser without WebUSB is told so (the last case: the script stays) ----
  await page.call('Page.addScriptToEvaluateOnNewDocument', {
    source: `Object.defineProperty(navigator, 'usb', { value: undefined, configurable: true });` });
  await page.navigate(`${BASE}/index.html`);
  await page.waitFor(messageOpen);
  check('a browser without WebUSB is told which browsers can',
    (await page.evaluate(`!document.getElementById('webusb-missing').hidden`)) &&
    /Chromium-based/.test(await page.evaluate(messageText)), await page.evaluate(messageText));

  check('no uncaught page errors', page.errors.length === 0, page.errors.join('; '));
} catch (e) {
  check('the test ran to the end', false, e.message);
  console.log('  page said:\n  ' + page.console.slice(-10).join('\n  '));
  console.log('  window:', JSON.stringify(await page.evaluate(`({ state: ${state}, bar: ${barText}, version: ${versionText},
    message: ${messageOpen} ? ${messageText} : null })`).catch(() => '?')));
  if (page.errors.length) console.log('  page errors:', page.errors.join('\n  '));
} finally {
  console.log(checks.summary());
  await browser.close();
  process.exit(checks.failed ? 1 : 0);
}
