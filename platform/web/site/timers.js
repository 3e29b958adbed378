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

  // A promise that settles once `ms` milliseconds (a fraction allowed) have
  // passed on the page's clock, and not before: the program's timed waits.
  //
  // A browser timer is set in whole milliseconds and ends a fraction of one
  // late (0.2 ms at the median here), and a wait that starts when the one
  // before it ended pays that lateness again each time: a run of 5 ms waits
  // with a little work between them came to about 5.4 ms apiece. So each
  // rest also sets, ahead, the timer that a rest of the same length starting
  // when this one ends would need (a spare). When such a rest comes, the
  // spare was set earlier than the rest's own timer could be, by this rest's
  // lateness and the work between the two: it ends about at the deadline.
  // What it leaves before the deadline, at most `spinMs`, is spent in turns
  // of the browser, which keep the page responsive; a spare that would end
  // earlier than that is not used. Unused spares end without effect.
  spinMs: 0.6,
  spares: new Set(),
  rest(ms) {
    if (!StelvaneTimers.hop) StelvaneTimers.init();
    const now = performance.now();
    const deadline = now + ms;
    // A timer's own lateness covers the few microseconds a whole-millisecond
    // timer might be short of the deadline; the check below covers the rest.
    const whole = Math.max(0, Math.ceil(ms - 0.01));
    return new Promise(resolve => {
      const check = () => {
        const left = deadline - performance.now();
        if (left <= 0) resolve();
        else if (left > StelvaneTimers.spinMs) StelvaneTimers.start(Math.ceil(left), check);
        else StelvaneTimers.hop(check);
      };
      let spare = null;
      for (const s of StelvaneTimers.spares) {
        if (s.then) continue;
        if (s.at < deadline - StelvaneTimers.spinMs) {
          // Too early for this rest, and so for any later one: a wake-up saved.
          StelvaneTimers.cancel(s.id);
          StelvaneTimers.spares.delete(s);
        } else if (s.at < now + whole && (!spare || s.at < spare.at)) {
          spare = s;
        }
      }
      if (spare) spare.then = check;
      else if (ms > StelvaneTimers.spinMs) StelvaneTimers.start(whole, check);
      else StelvaneTimers.hop(check);
      if (whole >= 2 && StelvaneTimers.spares.size < 4) {
        const next = { at: now + 2 * whole, then: null, id: 0 };
        StelvaneTimers.spares.add(next);
        next.id = StelvaneTimers.start(2 * whole, () => {
          StelvaneTimers.spares.delete(next);
          if (next.then) next.then();
        });
      }
    });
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
