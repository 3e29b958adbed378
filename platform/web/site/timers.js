// The page's timers, for the program's waits and for the page's own. A
// browser slows a hidden tab's timers down to about one a second; a dedicated
// worker's timers are not slowed, and the message with which the worker
// answers wakes the page at once, hidden or not. But that is two threads to
// wake instead of one, which on a busy machine ends a timer later: so a timer
// runs in the page while the tab is in front and in the worker while it is
// hidden, and the page's timers still pending when the tab goes to the back
// move to the worker. Without workers, every timer is the page's.
'use strict';

const StelvaneTimers = {
  worker: null,
  nextId: 1,
  due: new Map(),      // number -> what to call
  hop: null,

  init() {
    // The worker keeps one browser timer per number and answers with the
    // number when it ends; a number sent again cancels it.
    const source = `const timers = new Map();
      onmessage = e => {
        const [id, ms] = e.data;
        if (ms < 0) { clearTimeout(timers.get(id)); timers.delete(id); return; }
        timers.set(id, setTimeout(() => { timers.delete(id); postMessage(id); }, ms));
      };`;
    try {
      const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
      StelvaneTimers.worker = new Worker(url);
      StelvaneTimers.worker.onmessage = e => StelvaneTimers.fire(e.data);
      StelvaneTimers.worker.onerror = () => StelvaneTimers.withoutWorker();
    } catch (e) {
      StelvaneTimers.worker = null;
    }
    // A turn of the browser without a timer: what is pending runs, then the
    // caller goes on. One channel serves every hop.
    const channel = new MessageChannel();
    const waiting = [];
    channel.port1.onmessage = () => waiting.shift()();
    StelvaneTimers.hop = go => { waiting.push(go); channel.port2.postMessage(0); };
    document.addEventListener('visibilitychange', () => { if (document.hidden) StelvaneTimers.toWorker(); });
  },
  // A worker that fails hands what it kept to the page's own timers.
  withoutWorker() {
    StelvaneTimers.worker = null;
    for (const [id, entry] of StelvaneTimers.due) {
      if (entry.where === 'worker') StelvaneTimers.inPage(id, entry, Math.ceil(entry.at - performance.now()));
    }
  },
  toWorker() {
    if (!StelvaneTimers.worker) return;
    for (const [id, entry] of StelvaneTimers.due) {
      if (entry.where !== 'page') continue;
      clearTimeout(entry.timer);
      StelvaneTimers.inWorker(id, entry, Math.ceil(entry.at - performance.now()));
    }
  },
  fire(id) {
    const entry = StelvaneTimers.due.get(id);
    if (!entry) return;
    StelvaneTimers.due.delete(id);
    entry.fn();
  },
  inWorker(id, entry, ms) {
    entry.where = 'worker';
    entry.timer = null;
    StelvaneTimers.worker.postMessage([id, Math.max(0, ms)]);
  },
  // The browser stretches a timer set from inside another timer's callback,
  // after a few such levels, to at least 4 ms; a resumed wait runs in the
  // callback of the one before, so a shorter timer is set after a hop, which
  // starts a fresh chain (a longer one is not stretched and saves the hop).
  inPage(id, entry, ms) {
    entry.where = 'page';
    entry.timer = null;
    const set = () => {
      if (StelvaneTimers.due.get(id) === entry && entry.where === 'page') {
        entry.timer = setTimeout(() => StelvaneTimers.fire(id), Math.max(0, ms));
      }
    };
    if (ms >= 4) set(); else StelvaneTimers.hop(set);
  },

  // Calls `fn` after `ms` milliseconds; the number returned cancels it.
  start(ms, fn) {
    if (!StelvaneTimers.hop) StelvaneTimers.init();
    const id = StelvaneTimers.nextId++;
    const entry = { fn, where: null, timer: null, at: performance.now() + ms };
    StelvaneTimers.due.set(id, entry);
    if (StelvaneTimers.worker && document.hidden) StelvaneTimers.inWorker(id, entry, ms);
    else StelvaneTimers.inPage(id, entry, ms);
    return id;
  },
  cancel(id) {
    const entry = StelvaneTimers.due.get(id);
    if (!entry) return;
    StelvaneTimers.due.delete(id);
    if (entry.where === 'page') clearTimeout(entry.timer);
    else if (StelvaneTimers.worker) StelvaneTimers.worker.postMessage([id, -1]);
  },

  // A promise that settles after `ms` milliseconds; with 0, after one turn of
  // the browser.
  sleep(ms) {
    if (!StelvaneTimers.hop) StelvaneTimers.init();
    return new Promise(resolve => {
      if (ms > 0) StelvaneTimers.start(ms, resolve);
      else StelvaneTimers.hop(resolve);
    });
  },
};
