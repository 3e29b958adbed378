// The page where a user leaves it, in headless Chromium on the built-in
// simulator: an update in a tab sent to the back, the keyboard's focus, a
// narrow or zoomed-in page, and the messages a user may meet (the stop
// picture, a very long text, a simulator text that is refused).
//
//   BASE_URL  the served site (scripts/test-web.sh serves build-web/site)
//   SAMPLES   the folder of the sample files
//   CHROMIUM  the browser (default /usr/bin/chromium)
//   SHOTS     a folder for screenshots of what is checked (optional)
//
// Exit status 0 only when every check passed.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startBrowser, openPage, startChecks, startWatchdog } from './cdp.mjs';

const BASE = process.env.BASE_URL || 'http://127.0.0.1:8642';
const SAMPLES = process.env.SAMPLES;
const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
const t0 = Date.now();

const checks = startChecks({ t0 });
const check = checks.check;
startWatchdog(240);

const state = `document.body.dataset.state`;
const barText = `document.getElementById('c1051').dataset.text`;
const messageOpen = `document.getElementById('msgbox').open`;
const messageText = `document.getElementById('msg-text').textContent`;
const focused = `document.activeElement && document.activeElement.id`;
const done = `${barText} === 'Update Successfull!' || ${messageOpen}`;

async function start(page, query) {
  await page.navigate(`${BASE}/index.html${query}`);
  await page.waitFor(`${state} === 'running' && document.body.dataset.face === 'drawn'`);
}
async function identifyEsc(page) {
  await page.click('#c1093');
  await page.waitFor(`document.getElementById('c1050').textContent !== ''`);
}
async function shot(page, name, clip) {
  const { data } = await page.call('Page.captureScreenshot', { format: 'png', ...(clip ? { clip: { ...clip, scale: 1 } } : {}) });
  const png = Buffer.from(data, 'base64');
  if (process.env.SHOTS) writeFileSync(join(process.env.SHOTS, name + '.png'), png);
  return png;
}
// The pixels of a part of the page, as [r, g, b, a] rows, read back in the
// page itself from its own screenshot.
async function pixels(page, rect) {
  const png = await shot(page, 'pixels', rect);
  return page.evaluate(`(async () => {
    const img = await createImageBitmap(await (await fetch('data:image/png;base64,${png.toString('base64')}')).blob());
    const c = new OffscreenCanvas(img.width, img.height);
    const d = c.getContext('2d');
    d.drawImage(img, 0, 0);
    return Array.from(d.getImageData(0, 0, img.width, img.height).data);
  })()`);
}
const count = (data, test) => {
  let n = 0;
  for (let i = 0; i < data.length; i += 4) if (test(data[i], data[i + 1], data[i + 2])) n++;
  return n;
};
const rectOf = (page, selector) => page.evaluate(`(() => { const r = document.querySelector(${JSON.stringify(selector)})
  .getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width, height: r.height }; })()`);

const browser = await startBrowser(CHROMIUM).catch(e => {
  console.log(`FAIL cannot start ${CHROMIUM}: ${e.message}`);
  process.exit(1);
});
const page = await openPage(browser);
try {
  // ---- the keyboard's focus: on the first tab stop at start and after an update ----
  await start(page, '?simulate=esc,latency=10');
  check('at start the focus is on SELECT, the first tab stop', (await page.evaluate(focused)) === 'c1016',
    await page.evaluate(focused));
  // The ring around the focused SELECT, on the dark face: light pixels just
  // outside the button, which are not there once the focus has gone.
  const select = await rectOf(page, '#c1016');
  const ring = { x: select.x - 5, y: select.y - 5, width: select.width + 10, height: select.height + 10 };
  const outside = (data, w, h) => data.filter((_, i) => {
    const p = i >> 2, x = p % w, y = Math.floor(p / w);
    return x < 5 || y < 5 || x >= w - 5 || y >= h - 5;
  });
  const light = data => count(outside(data, ring.width, ring.height), (r, g, b) => r + g + b > 600);
  const withRing = light(await pixels(page, ring));
  await shot(page, 'focus', { x: 0, y: 0, width: 640, height: 360 });
  await page.evaluate(`document.activeElement.blur()`);
  const withoutRing = light(await pixels(page, ring));
  check('the focus ring shows on the dark face', withRing > 40 && withoutRing < 10, `${withRing} / ${withoutRing}`);

  // ---- the program's timed waits: a rest woken by a timer set ahead for it,
  // or by its own, or ended by turns of the browser, never ends early; the
  // work between two rests runs past the turns' window now and then ----
  const early = await page.evaluate(`(async () => {
    const busy = us => { const t = performance.now(); while (performance.now() - t < us / 1000); };
    const lengths = [5.001, 5.001, 5.001, 2.5, 0.2, 7.3];
    const ends = [];
    for (let i = 0; i < 240; ++i) {
      const ms = lengths[i % lengths.length];
      const t = performance.now();
      await StelvaneTimers.rest(ms);
      if (performance.now() - t < ms) ends.push(ms + ' ms after ' + (performance.now() - t).toFixed(3));
      busy((i * 37) % 900);
    }
    return ends; })()`);
  check('a rest never ends before its time', early.length === 0, early.slice(0, 5).join('; '));

  // ---- an update in a tab sent to the back keeps its pace ----
  await identifyEsc(page);
  let begun = Date.now();
  await page.chooseFile('#c1016', join(SAMPLES, 'C4610100.vx'));
  await page.waitFor(done, 60000);
  const inFront = Date.now() - begun;
  check('in front the update succeeds', (await page.evaluate(barText)) === 'Update Successfull!', await page.evaluate(messageText));
  check('after the update the focus is on SELECT again', (await page.evaluate(focused)) === 'c1016',
    await page.evaluate(focused));

  begun = Date.now();
  await page.chooseFile('#c1016', join(SAMPLES, 'C4610100.vx'));
  await page.waitFor(`/^[1-9][0-9]?%$/.test(${barText})`, 20000);
  const other = await openPage(browser);
  await other.navigate(`${BASE}/help.html`);
  await page.waitFor(`document.visibilityState === 'hidden'`, 5000);
  const hiddenAt = await page.evaluate(barText);
  // A hidden page's own timers run about once a second: the 64 records
  // would then take a minute, where the update takes about a second in front
  // (its replies 10 ms after each write); the margin is for a busy machine.
  await page.waitFor(done, 60000).catch(() => {});
  const hiddenTook = Date.now() - begun;
  const stillHidden = (await page.evaluate(`document.visibilityState`)) === 'hidden';
  console.log(`  in front ${inFront} ms; sent to the back at ${hiddenAt}, ${hiddenTook} ms`);
  check('sent to the back, the update keeps its pace',
    stillHidden && (await page.evaluate(barText)) === 'Update Successfull!' && hiddenTook < 10 * inFront + 5000,
    `${await page.evaluate(barText)}, ${hiddenTook} ms against ${inFront} ms in front, hidden: ${stillHidden}`);
  // An update that crawled is still running: leaving it may go on.
  page.on('Page.javascriptDialogOpening', () => page.call('Page.handleJavaScriptDialog', { accept: true }));
  const { targetInfos } = await browser.send('Target.getTargets');
  for (const t of targetInfos.filter(t => t.type === 'page' && t.url.endsWith('/help.html'))) {
    await browser.send('Target.closeTarget', { targetId: t.targetId });
  }
  await page.waitFor(`document.visibilityState === 'visible'`, 5000).catch(() => {});

  // ---- Escape closes the window from the keyboard, with nothing clicked ----
  await start(page, '?simulate');
  for (const type of ['rawKeyDown', 'keyUp']) {
    await page.call('Input.dispatchKeyEvent', { type, key: 'Escape', code: 'Escape', windowsVirtualKeyCode: 27 });
  }
  check('Escape at start closes the window', await page.waitFor(`${state} === 'closed'`, 5000).then(() => true, () => false));

  // ---- a narrow page, and the page zoomed to 200 %: the window fits whole ----
  for (const [width, scaleFactor, name] of [[400, 1, '400 px wide'], [400, 2, 'zoomed to 200 %']]) {
    await page.call('Emulation.setDeviceMetricsOverride', { width, height: 700, deviceScaleFactor: scaleFactor, mobile: false });
    await start(page, '?simulate');
    const fit = await page.evaluate(`(() => { const close = document.getElementById('c1062').getBoundingClientRect();
      const face = document.getElementById('face').getBoundingClientRect();
      return { scroll: document.documentElement.scrollWidth - document.documentElement.clientWidth,
               closeRight: close.right, faceWidth: face.width, width: innerWidth }; })()`);
    await shot(page, `narrow-${width}x${scaleFactor}`);
    check(`${name}: the window fits without sideways scrolling, scaled no further than legible`,
      fit.scroll <= 0 && fit.closeRight <= fit.width && fit.faceWidth >= 0.6 * 600 && fit.faceWidth < 600, JSON.stringify(fit));
    // A real click where the close button is drawn reaches the close button.
    await page.click('#c1062');
    check(`${name}: the close button takes its click where it is drawn`,
      await page.waitFor(`${state} === 'closed'`, 5000).then(() => true, () => false));
  }
  await page.call('Emulation.setDeviceMetricsOverride', { width: 300, height: 700, deviceScaleFactor: 1, mobile: false });
  await start(page, '?simulate');
  const tiny = await page.evaluate(`document.getElementById('face').getBoundingClientRect().width`);
  check('on a page narrower than that, the window stays legible and the page scrolls', Math.abs(tiny - 360) < 1, String(tiny));
  await page.call('Emulation.clearDeviceMetricsOverride');

  // ---- texts the simulator refuses: named whole, and the way on offered ----
  const long = 'x'.repeat(3000);
  for (const [query, named, name] of [
    ['?simulate=bogus', `'bogus'`, 'a malformed text'],
    [`?simulate=${long}`, `'${long}'`, 'a 3,000-character text'],
    ['?simulate=esc%00garbage', `'esc%00garbage'`, 'a text with a NUL'],
    ['?simulate=esc,esc-out=/tmp/out%00x', `'esc,esc-out=/tmp/out%00x'`, 'a file name cut by a NUL'],
  ]) {
    await page.navigate(`${BASE}/index.html${query}`);
    await page.waitFor(messageOpen);
    const said = await page.evaluate(messageText);
    const box = await page.evaluate(`(() => { const t = document.getElementById('msg-text');
      return { sideways: t.scrollWidth - t.clientWidth, right: document.getElementById('msgbox').getBoundingClientRect().right,
               width: innerWidth, focus: document.activeElement.id }; })()`);
    check(`${name} is named whole and nothing starts`, said.includes(named) &&
      (await page.evaluate(`document.getElementById('window').hidden`)), said.slice(0, 200));
    check(`${name}: the message wraps within the page, its OK button focused`,
      box.sideways <= 0 && box.right <= box.width && box.focus === 'msg-ok', JSON.stringify(box));
    check(`${name}: the demo and the worlds are offered`,
      await page.evaluate(`!document.getElementById('simulate-help').hidden`));
  }
  // The stop picture beside the text: red, as in the windows' message boxes.
  const text = await rectOf(page, '#msg-text');
  const red = count(await pixels(page, { x: text.x, y: text.y, width: 32, height: 32 }), (r, g, b) => r > 180 && g < 90 && b < 90);
  await shot(page, 'stop-message');
  check('the stop message shows its picture', red > 200, `${red} red pixels`);

  // Each world offered starts, and the demo link leads to the window.
  const links = await page.evaluate(`[...document.querySelectorAll('#simulate-help a')].map(a => a.href)`);
  const started = [];
  for (const href of links) {
    await page.navigate(href);
    started.push(await page.waitFor(`${state} === 'running'`, 10000).then(() => true, () => href));
  }
  check('every world offered starts', links.length >= 5 && started.every(s => s === true), JSON.stringify(started));

  check('no uncaught page errors', page.errors.length === 0, page.errors.join('; '));
} catch (e) {
  check('the test ran to the end', false, e.message);
  console.log('  page said:\n  ' + page.console.slice(-10).join('\n  '));
  if (page.errors.length) console.log('  page errors:', page.errors.join('\n  '));
} finally {
  console.log(checks.summary());
  await browser.close();
  process.exit(checks.failed ? 1 : 0);
}
