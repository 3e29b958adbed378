// A minimal Chrome DevTools Protocol client over --remote-debugging-pipe: no
// npm package, no port. Chromium reads JSON messages separated by NUL bytes
// on fd 3 and writes them on fd 4.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export async function startBrowser(chromium, { width = 800, height = 700 } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'stelvane-web-'));
  const browser = spawn(chromium, ['--headless=new', '--no-sandbox', '--remote-debugging-pipe',
    `--user-data-dir=${profile}`, `--window-size=${width},${height}`, '--no-first-run',
    '--disable-dev-shm-usage', 'about:blank'],
  { stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'] });   // stderr: dbus noise
  const started = new Promise((resolve, reject) => {
    browser.once('error', reject);
    browser.once('spawn', resolve);
  });
  await started;
  const toBrowser = browser.stdio[3], fromBrowser = browser.stdio[4];
  fromBrowser.setEncoding('utf8');
  let nextId = 1, inbuf = '';
  const waiting = new Map();
  const listeners = new Set();
  fromBrowser.on('data', chunk => {
    inbuf += chunk;
    let nul;
    while ((nul = inbuf.indexOf('\0')) >= 0) {
      const msg = JSON.parse(inbuf.slice(0, nul));
      inbuf = inbuf.slice(nul + 1);
      if (msg.id && waiting.has(msg.id)) {
        const { resolve, reject, method } = waiting.get(msg.id);
        waiting.delete(msg.id);
        msg.error ? reject(new Error(`${method}: ${msg.error.message}`)) : resolve(msg.result);
      } else if (msg.method) for (const l of [...listeners]) l(msg);
    }
  });
  function send(method, params = {}, sessionId) {
    const id = nextId++;
    toBrowser.write(JSON.stringify({ id, method, params, sessionId }) + '\0');
    return new Promise((resolve, reject) => waiting.set(id, { resolve, reject, method }));
  }
  async function close() {
    const exited = new Promise(r => browser.once('exit', r));
    await send('Browser.close').catch(() => {});
    await Promise.race([exited, new Promise(r => setTimeout(r, 3000))]);
    browser.kill();
    // The profile goes only once the browser has let go of it.
    rmSync(profile, { recursive: true, force: true });
  }
  return { send, listeners, close };
}

// One tab of the browser, with the helpers a page test needs.
export async function openPage(browser) {
  const { targetId } = await browser.send('Target.createTarget', { url: 'about:blank' });
  const { sessionId } = await browser.send('Target.attachToTarget', { targetId, flatten: true });
  const call = (method, params) => browser.send(method, params, sessionId);
  const errors = [];
  const console_ = [];
  const on = (method, fn) => {
    const l = m => { if (m.sessionId === sessionId && m.method === method) fn(m.params); };
    browser.listeners.add(l);
    return () => browser.listeners.delete(l);
  };
  on('Runtime.exceptionThrown', p => {
    const d = p.exceptionDetails;
    errors.push(`${d.text} ${d.exception?.description ?? d.exception?.value ?? ''}`);
  });
  on('Runtime.consoleAPICalled', p => console_.push(`[${p.type}] ` + p.args.map(a => a.value ?? a.description).join(' ')));
  await call('Page.enable');
  await call('Runtime.enable');
  await call('DOM.enable');

  const next = method => new Promise(resolve => { const off = on(method, p => { off(); resolve(p); }); });
  async function evaluate(expr) {
    const r = await call('Runtime.evaluate', { expression: expr, returnByValue: true, awaitPromise: true });
    if (r.exceptionDetails) throw new Error(`evaluate(${expr}): ${r.exceptionDetails.exception?.description}`);
    return r.result.value;
  }
  async function waitFor(expr, timeoutMs = 10000) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      const v = await evaluate(`(() => { try { return (${expr}); } catch { return false; } })()`);
      if (v) return v;
      if (Date.now() > end) throw new Error(`timed out waiting for: ${expr}`);
      await new Promise(r => setTimeout(r, 20));
    }
  }
  async function navigate(url) {
    const loaded = next('Page.loadEventFired');
    await call('Page.navigate', { url });
    await loaded;
  }
  // A real mouse click: the page gets the user activation a file chooser needs.
  async function click(selector) {
    const { x, y } = await evaluate(`(() => { const r = document.querySelector(${JSON.stringify(selector)})
      .getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; })()`);
    for (const type of ['mousePressed', 'mouseReleased'])
      await call('Input.dispatchMouseEvent', { type, x, y, button: 'left', clickCount: 1 });
  }
  // Clicks `selector`, which opens the browser's file chooser, and answers it
  // with `path` as a user would.
  async function chooseFile(selector, path) {
    await call('Page.setInterceptFileChooserDialog', { enabled: true });
    const opened = next('Page.fileChooserOpened');
    await click(selector);
    const { backendNodeId } = await Promise.race([opened,
      new Promise((_, reject) => setTimeout(() => reject(new Error('no file chooser opened')), 10000))]);
    await call('DOM.setFileInputFiles', { files: [path], backendNodeId });
  }
  return { targetId, call, evaluate, waitFor, navigate, click, chooseFile, next, on, errors, console: console_ };
}

// The checks of a test script: each said as it is made (with `timed`, at how
// many milliseconds since `t0`), counted for the summary and the exit status.
export function startChecks({ t0 = Date.now(), timed = false } = {}) {
  const checks = {
    passed: 0,
    failed: 0,
    last: 'none',
    check(name, ok, detail = '') {
      ok ? checks.passed++ : checks.failed++;
      checks.last = name;
      const at = timed ? ` (${Date.now() - t0} ms)` : '';
      console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}${at}${detail && !ok ? ' - ' + detail : ''}`);
    },
    summary() { return `${checks.passed} passed, ${checks.failed} failed (${Date.now() - t0} ms)`; },
  };
  return checks;
}

// Ends a script that has given no result after `seconds`, a failure, with
// what `where()` says of where it stood.
export function startWatchdog(seconds, where = () => '') {
  setTimeout(() => {
    console.log(`FAIL watchdog: no result after ${seconds} s${where()}`);
    process.exit(1);
  }, seconds * 1000).unref();
}
