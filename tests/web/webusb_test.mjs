// The page's WebUSB path through the browser's own WebUSB: headless Chromium
// under umockdev's preload reaches the program box emulated by the libusb
// tests' emulation (emulated_box, a process of its own, the simulator behind
// its bulk endpoints), whose trace shows what reached the box.
//
//   BASE_URL      the served site (scripts/test-web.sh serves build-web/site)
//   SAMPLES       the folder of the sample files
//   EMULATED_BOX  the emulated_box program (built in the native build)
//   BOX_LOG       where to leave the box's trace (optional)
//   SHOT          where to write a screenshot of the second tab (optional)
//
// Exit status 0 only when every check passed.
import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { startBrowser, openPage, startChecks, startWatchdog } from './cdp.mjs';

const BASE = process.env.BASE_URL || 'http://127.0.0.1:8642';
const SAMPLES = process.env.SAMPLES;
const HERE = dirname(fileURLToPath(import.meta.url));
const t0 = Date.now();

const checks = startChecks({ t0, timed: true });
const check = checks.check;
// Where the test is, for the watchdog to say.
let doing = 'starting the emulated box';
const trace = [];
startWatchdog(240, () =>
  `, while ${doing} (last check: ${checks.last}); the box last said:\n  ` + trace.slice(-15).join('\n  '));

const barText = `document.getElementById('c1051').dataset.text`;
const versionText = `document.getElementById('c1050').textContent`;
const visible = id => `getComputedStyle(document.getElementById('c${id}')).visibility === 'visible'`;
const hidden = id => `getComputedStyle(document.getElementById('c${id}')).visibility === 'hidden'`;
const usbOn = `${visible(1014)} && ${hidden(1011)}`;
const usbOff = `${visible(1011)} && ${hidden(1014)}`;
const messageOpen = `document.getElementById('msgbox').open`;
const messageText = `document.getElementById('msg-text').textContent`;
const usbSaid = `(document.getElementById('usb-said').hidden ? '' : document.getElementById('usb-said').textContent)`;
const busyNote = /could not claim the box/;
// What the desktop window says when the box goes in the middle of the
// records: the percentage reached, then the step that failed.
const UNPLUG_MESSAGE = /^[1-9][0-9]?% Update Error: Data (transfer|receive) error!$/;
// The flow-control requests that open the box, as the libusb bridge sends them.
const OPEN_REQUESTS = ['40/02/0001/0000', '40/02/0002/0000'];

// ---- the emulated box: its trace, and commands ----
const box = spawn('umockdev-wrapper', [process.env.EMULATED_BOX, 'esc'],
  { stdio: ['pipe', 'pipe', 'inherit'] });
const lineWaiters = new Set();
createInterface({ input: box.stdout }).on('line', line => {
  trace.push(line);
  for (const w of [...lineWaiters]) w(line);
});
function boxSays(pattern, ms = 10000) {
  const found = trace.find(l => pattern.test(l));
  if (found) return Promise.resolve(found);
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => { lineWaiters.delete(w); reject(new Error(`the box never said ${pattern}`)); }, ms);
    const w = line => { if (pattern.test(line)) { clearTimeout(timer); lineWaiters.delete(w); resolve(line); } };
    lineWaiters.add(w);
  });
}
async function command(what, answer = what) {
  const from = trace.length;
  box.stdin.write(what + '\n');
  for (let i = 0; i < 1000; i++) {
    if (trace.slice(from).includes(answer)) return;
    await new Promise(r => setTimeout(r, 10));
  }
  throw new Error(`the box did not answer "${what}"`);
}
// The open files (clients) that claimed the box, and what one of them sent.
const claims = kind => trace.filter(l => l.startsWith('claim ') && l.endsWith(' ' + kind)).map(l => l.split(' ')[1]);
const sentBy = client => trace.filter(l => /^(out|control) /.test(l) && l.split(' ')[1] === client);

let finished = false;
box.on('exit', code => { if (!finished) { console.log(`FAIL the emulated box ended (${code})`); process.exit(1); } });
const root = (await boxSays(/^root /)).slice(5);
process.env.UMOCKDEV_DIR = root;
process.env.GRANT_ORIGIN = new URL(BASE).origin;

doing = 'starting Chromium';
const browser = await startBrowser(join(HERE, 'chromium-umockdev.sh')).catch(e => {
  console.log(`FAIL cannot start Chromium: ${e.message}`);
  process.exit(1);
});
let page;
async function newTab() {
  doing = 'opening a tab';
  const p = await openPage(browser);
  doing = 'loading the page';
  await p.navigate(`${BASE}/index.html`);
  doing = 'waiting for the page to run';
  await p.waitFor(`document.body.dataset.state === 'running' && document.body.dataset.face === 'drawn'`);
  doing = 'running the checks';
  return p;
}
async function identifyEsc(p) {
  await p.click('#c1093');
  await p.waitFor(`${versionText} !== '' && ${visible(1013)} && ${hidden(1012)}`, 20000);
  return p.evaluate(versionText);
}
const errors = [];
try {
  // ---- found without the chooser, opened with the bridge's setup packets ----
  page = await newTab();
  check('the granted box is found without the chooser',
    await page.waitFor(usbOn, 10000).then(() => true, () => false));
  const [first] = claims('ok');
  const opening = sentBy(first).filter(l => l.startsWith('control ')).slice(0, 2).map(l => l.split(' ')[2]);
  check('the box is opened with the flow-control requests of the libusb bridge (0x40, to the device)',
    JSON.stringify(opening) === JSON.stringify(OPEN_REQUESTS), JSON.stringify(trace.filter(l => l.startsWith('control'))));

  // ---- the ESC found and updated, the box updated ----
  check('the ESC is found', (await identifyEsc(page)) === 'C4610100');
  await page.chooseFile('#c1016', join(SAMPLES, 'C4610100.vx'));
  await page.waitFor(`${barText} === 'Update Successfull!' || ${messageOpen}`, 60000);
  check('the ESC update ends in "Update Successfull!"', (await page.evaluate(barText)) === 'Update Successfull!',
    await page.evaluate(messageText));

  await page.click('#c1092');
  await page.waitFor(`${visible(1060)} && ${hidden(1059)}`, 10000);
  await page.chooseFile('#c1016', join(SAMPLES, 'box-0x81-v1.3.hex'));
  await page.waitFor(`${barText} === 'Successfully Loaded Image' || ${messageOpen}`, 90000);
  check('the box update ends in "Successfully Loaded Image"',
    (await page.evaluate(barText)) === 'Successfully Loaded Image', await page.evaluate(messageText));

  // ---- pulled out in the middle of an ESC update, then plugged in again ----
  await identifyEsc(page);
  await page.chooseFile('#c1016', join(SAMPLES, 'C4610100.vx'));
  await page.waitFor(`/^[1-9][0-9]?%$/.test(${barText})`, 20000);
  await command('unplug', 'unplugged');
  await page.waitFor(messageOpen, 30000);
  const said = await page.evaluate(messageText);
  check('unplugged in the middle: the desktop window\'s message, no success',
    UNPLUG_MESSAGE.test(said) && !/Successfull/.test(await page.evaluate(barText)), JSON.stringify(said));
  await page.click('#msg-ok');
  check('after the unplug the USB lamp is off', await page.waitFor(`!${messageOpen} && ${usbOff}`, 20000)
    .then(() => true, () => false));
  // A box whose bootloader holds newer firmware than the sample image.
  await command('plug esc,bl-version=0909', 'plugged');
  check('plugged in again, the box is found without the chooser',
    await page.waitFor(usbOn, 10000).then(() => true, () => false));

  // ---- a question answered: No loads nothing ----
  await page.click('#c1092');
  await page.waitFor(`${visible(1060)} && ${hidden(1059)}`, 10000);
  await page.chooseFile('#c1016', join(SAMPLES, 'box-0x81-v1.3.hex'));
  await page.waitFor(messageOpen, 20000);
  const question = await page.evaluate(messageText);
  check('the question for an older image is asked as Yes/No', /older version/.test(question) &&
    (await page.evaluate(`['msg-ok', 'msg-yes', 'msg-no'].map(b => !document.getElementById(b).hidden).join()`)) ===
    'false,true,true', question);
  const asked = trace.length;
  await page.click('#msg-no');
  await page.waitFor(`!${messageOpen} && !document.getElementById('c1016').disabled`, 20000);
  // A page of the image goes out as one write of 258 bytes.
  check('answered No, nothing is loaded', trace.slice(asked).every(l => !/^out \d+ 258$/.test(l)) &&
    (await page.evaluate(barText)) !== 'Successfully Loaded Image', await page.evaluate(barText));
  await page.click('#c1093');
  await page.waitFor(`${versionText} !== '' && ${visible(1013)}`, 20000);

  // ---- a second tab while the first holds the box ----
  // The browser may refuse the second claim itself or pass it on to the box,
  // which refuses it as usbfs does: either way the second tab's open files
  // claim nothing and send nothing.
  const holder = claims('ok').at(-1);
  const opensBefore = trace.filter(l => l.startsWith('open ')).length;
  const second = await newTab();
  const note = await second.waitFor(usbSaid, 10000).catch(() => '');
  const secondFiles = trace.filter(l => l.startsWith('open ')).slice(opensBefore).map(l => l.split(' ')[1]);
  check('a second tab says the box is held, beside the window', busyNote.test(note), JSON.stringify(note));
  if (process.env.SHOT) {
    const { data } = await second.call('Page.captureScreenshot', { format: 'png' });
    writeFileSync(process.env.SHOT, Buffer.from(data, 'base64'));
  }
  check('the second tab claimed nothing and wrote nothing',
    secondFiles.every(c => c !== holder && !claims('ok').includes(c) && sentBy(c).length === 0),
    JSON.stringify(secondFiles.flatMap(sentBy)));
  errors.push(...second.errors);
  await browser.send('Target.closeTarget', { targetId: second.targetId });
  await browser.send('Target.activateTarget', { targetId: page.targetId });
  // A hidden tab's timers are throttled: the first tab's poll may take a
  // while to come round again once it is in front.
  const before = sentBy(holder).length;
  let talks = false;
  for (let i = 0; i < 150 && !talks; i++) {
    await new Promise(r => setTimeout(r, 100));
    talks = sentBy(holder).length > before;
  }
  check('the first tab keeps the box and goes on talking to it',
    talks && (await page.evaluate(`${usbOn} && ${visible(1013)}`)));

  // ---- the page closed with a read pending, and opened again ----
  errors.push(...page.errors);
  await browser.send('Target.closeTarget', { targetId: page.targetId });
  page = await newTab();
  check('closed with a read pending and opened again, the box and the ESC are found',
    (await page.waitFor(usbOn, 10000).then(() => true, () => false)) && (await identifyEsc(page)) === 'C4610100');
  errors.push(...page.errors);
  await browser.send('Target.closeTarget', { targetId: page.targetId });

  // ---- a box whose claim is refused ----
  await command('refuse-claims');
  const from = claims('refused').length;
  page = await newTab();
  const refusedNote = await page.waitFor(usbSaid, 10000).catch(() => '');
  const those = claims('refused').slice(from);
  check('a box whose claim is refused: the note, the USB lamp off, nothing written',
    busyNote.test(refusedNote) && (await page.evaluate(usbOff)) && those.length > 0 &&
    those.every(c => sentBy(c).length === 0), JSON.stringify(refusedNote));
  errors.push(...page.errors);

  check('no uncaught page errors', errors.length === 0, errors.join('; '));
} catch (e) {
  check('the test ran to the end', false, e.message);
  if (page) {
    console.log('  page said:\n  ' + page.console.slice(-10).join('\n  '));
    console.log('  window:', JSON.stringify(await page.evaluate(`({ bar: ${barText}, version: ${versionText},
      message: ${messageOpen} ? ${messageText} : null, said: ${usbSaid} })`).catch(() => '?')));
  }
  console.log('  the box last said:\n  ' + trace.slice(-15).join('\n  '));
} finally {
  console.log(checks.summary());
  await browser.close();
  finished = true;
  if (process.env.BOX_LOG) writeFileSync(process.env.BOX_LOG, trace.join('\n') + '\n');
  box.stdin.end();
  await new Promise(r => { box.once('exit', r); setTimeout(r, 3000); });
  process.exit(checks.failed ? 1 : 0);
}
