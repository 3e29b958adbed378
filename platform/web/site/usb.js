// The page's side of the USB transport (platform/web/WebUsbTransport.cpp):
// WebUSB devices this page was granted, by number. Everything that arrives
// (bulk IN bytes, arrivals and removals) is only queued here; the program
// takes it when its bridge handles events, on its one stack.
//
// Error numbers are the transport's: 0 none, 1 access, 2 busy, 3 no device,
// 4 time-out, 5 other.
'use strict';

const StelvaneUsb = {
  BOX: { vendorId: 0x10C4, productId: 0xEA61 },
  VENDOR: 0x10C4,
  IN_SIZE: 4096,
  entries: new Map(),   // number -> { device, gone, stream, inEp, outEp, iface }
  nextId: 1,
  plugs: [],            // { id, arrived }
  waiter: null,
  started: false,

  available() {
    return typeof navigator !== 'undefined' && !!navigator.usb && window.isSecureContext;
  },
  async init() {
    if (StelvaneUsb.started) return;
    StelvaneUsb.started = true;
    navigator.usb.addEventListener('connect', ev => StelvaneUsb.arrived(ev.device));
    navigator.usb.addEventListener('disconnect', ev => StelvaneUsb.removed(ev.device));
    // Devices granted on an earlier visit are there from the start, as
    // attached devices are for a desktop program: no arrival for them.
    try {
      for (const d of await navigator.usb.getDevices()) StelvaneUsb.add(d);
    } catch (e) {
      console.warn('cannot list USB devices:', e.message);
    }
  },

  // ---- the user's connect button ----
  // Resolves to a sentence for the page, or '' when a box was chosen.
  async request() {
    let device;
    try {
      device = await navigator.usb.requestDevice({ filters: [StelvaneUsb.BOX] });
    } catch (e) {
      return e.name === 'NotFoundError' ? 'No box was chosen.' : 'The browser did not offer the box: ' + e.message;
    }
    StelvaneUsb.arrived(device);
    return '';
  },

  idOf(device) {
    for (const [id, e] of StelvaneUsb.entries) if (e.device === device) return id;
    return 0;
  },
  add(device) {
    if (device.vendorId !== StelvaneUsb.VENDOR) return 0;
    const known = StelvaneUsb.idOf(device);
    if (known) return 0;
    const id = StelvaneUsb.nextId++;
    StelvaneUsb.entries.set(id, { device, gone: false, stream: null });
    return id;
  },
  arrived(device) {
    const id = StelvaneUsb.add(device);
    if (!id) return;
    StelvaneUsb.plugs.push({ id, arrived: true });
    StelvaneUsb.wake();
  },
  removed(device) {
    const id = StelvaneUsb.idOf(device);
    if (!id) return;
    const e = StelvaneUsb.entries.get(id);
    StelvaneUsb.entries.delete(id);
    e.gone = true;
    if (e.stream) {
      if (!e.stream.end) e.stream.end = 1;
      StelvaneUsb.orphans.set(id, e.stream);
    }
    StelvaneUsb.plugs.push({ id, arrived: false });
    StelvaneUsb.wake();
  },

  list() {
    return [...StelvaneUsb.entries].map(([id, e]) =>
      ({ id, vendorId: e.device.vendorId, productId: e.device.productId }));
  },
  strings(id) {
    const e = StelvaneUsb.entries.get(id);
    return e ? { serial: e.device.serialNumber || '', description: e.device.productName || '' } : null;
  },

  // A promise's outcome, or `onTimeout` after `ms` (0: no limit). The
  // promise itself is not cancelled: WebUSB cannot cancel a transfer.
  within(promise, ms, onTimeout) {
    if (!ms) return promise;
    let timer;
    return Promise.race([promise, new Promise(r => { timer = StelvaneTimers.start(ms, () => r(onTimeout)); })])
      .finally(() => StelvaneTimers.cancel(timer));
  },
  errorOf(e) {
    if (e && e.name === 'NotFoundError') return 3;
    if (e && e.name === 'SecurityError') return 1;
    return 5;
  },

  // Opens the device and claims its vendor interface with a bulk IN and OUT.
  async open(id) {
    const e = StelvaneUsb.entries.get(id);
    if (!e) return 3;
    const d = e.device;
    try {
      await d.open();
    } catch (err) {
      // Linux: no permission on the device node; Windows: no driver a
      // browser may use.
      const code = err.name === 'NetworkError' ? 1 : StelvaneUsb.errorOf(err);
      StelvaneUsb.cannotOpen(code);
      return code;
    }
    try {
      if (d.configuration === null) await d.selectConfiguration(1);
      const iface = d.configuration.interfaces.find(i => i.alternate.interfaceClass === 0xFF) ||
        d.configuration.interfaces[0];
      const eps = iface.alternate.endpoints.filter(p => p.type === 'bulk');
      const inEp = eps.find(p => p.direction === 'in');
      const outEp = eps.find(p => p.direction === 'out');
      if (!inEp || !outEp) throw new Error('the device has no bulk endpoints');
      try {
        await d.claimInterface(iface.interfaceNumber);
      } catch (err) {
        // A kernel driver or another program holds the interface.
        if (err.name === 'NetworkError') { StelvaneUsb.cannotOpen(2); await d.close().catch(() => {}); return 2; }
        throw err;
      }
      Object.assign(e, { iface: iface.interfaceNumber, inEp: inEp.endpointNumber, outEp: outEp.endpointNumber });
      return 0;
    } catch (err) {
      await d.close().catch(() => {});
      return StelvaneUsb.errorOf(err);
    }
  },
  cannotOpen(code) {
    if (typeof StelvanePage !== 'undefined') StelvanePage.cannotOpen(code === 2);
  },
  async close(id) {
    const e = StelvaneUsb.entries.get(id);
    if (!e || e.gone) return;
    try {
      await e.device.releaseInterface(e.iface);
    } catch (err) { /* gone, or closing anyway */ }
    try {
      // Also ends the transfer still pending.
      await e.device.close();
    } catch (err) { /* gone */ }
  },
  async control(id, request, value, ms) {
    const e = StelvaneUsb.entries.get(id);
    if (!e || e.gone) return 3;
    try {
      // To the device, as the native bridge sends it (0x40): a box may
      // answer that and not the same request to its interface.
      const r = await StelvaneUsb.within(e.device.controlTransferOut(
        { requestType: 'vendor', recipient: 'device', request, value, index: 0 }), ms, 'timeout');
      if (r === 'timeout') return 4;
      return r.status === 'ok' ? 0 : 5;
    } catch (err) {
      return StelvaneUsb.errorOf(err);
    }
  },
  async write(id, data, ms) {
    const e = StelvaneUsb.entries.get(id);
    if (!e || e.gone) return { error: 3, written: 0 };
    try {
      const r = await StelvaneUsb.within(e.device.transferOut(e.outEp, data), ms, 'timeout');
      if (r === 'timeout') return { error: 4, written: 0 };
      return { error: r.status === 'ok' ? 0 : 5, written: r.bytesWritten };
    } catch (err) {
      return { error: StelvaneUsb.errorOf(err), written: 0 };
    }
  },

  // One bulk IN transfer is always outstanding; what each brings is queued,
  // and the stream ends once: 1 unplugged, 2 reads keep failing.
  startReceive(id) {
    const e = StelvaneUsb.entries.get(id);
    if (!e || e.gone) return 3;
    const s = { queue: [], end: 0, stopped: false };
    e.stream = s;
    (async () => {
      let failures = 0;
      while (!s.stopped && !s.end) {
        let r;
        try {
          r = await e.device.transferIn(e.inEp, StelvaneUsb.IN_SIZE);
        } catch (err) {
          if (!s.stopped && !s.end) s.end = e.gone || err.name === 'NotFoundError' ? 1 : 2;
          break;
        }
        if (s.stopped) break;
        if (r.status === 'ok') {
          failures = 0;
          if (r.data && r.data.byteLength) s.queue.push(new Uint8Array(r.data.buffer, r.data.byteOffset, r.data.byteLength));
        } else {
          if (r.status === 'stall') await e.device.clearHalt('in', e.inEp).catch(() => {});
          if (++failures >= 3) s.end = 2;
        }
        StelvaneUsb.wake();
      }
      StelvaneUsb.wake();
    })();
    return 0;
  },
  stopReceive(id) {
    const e = StelvaneUsb.entries.get(id);
    const s = e ? e.stream : StelvaneUsb.orphan(id);
    if (s) s.stopped = true;
    if (e) e.stream = null;
  },
  // A removed device's stream, still to be delivered.
  orphans: new Map(),
  orphan(id) { const s = StelvaneUsb.orphans.get(id); StelvaneUsb.orphans.delete(id); return s; },

  // ---- what the program's bridge takes ----
  streams() {
    const out = [];
    for (const [id, e] of StelvaneUsb.entries) if (e.stream) out.push([id, e.stream]);
    for (const [id, s] of StelvaneUsb.orphans) out.push([id, s]);
    return out;
  },
  ready() {
    return StelvaneUsb.plugs.length > 0 ||
      StelvaneUsb.streams().some(([, s]) => !s.stopped && (s.queue.length || s.end && !s.told));
  },
  wait(ms) {
    return new Promise(resolve => {
      const timer = StelvaneTimers.start(ms, () => { StelvaneUsb.waiter = null; resolve(); });
      const done = () => { StelvaneTimers.cancel(timer); StelvaneUsb.waiter = null; resolve(); };
      StelvaneUsb.waiter = done;
    });
  },
  wake() {
    if (StelvaneUsb.waiter) StelvaneUsb.waiter();
  },
  // The next thing to hand on: a stream's bytes (up to `size`) with its end,
  // or an arrival or removal; null when there is nothing.
  take(size) {
    for (const [id, s] of StelvaneUsb.streams()) {
      if (s.stopped) continue;
      if (s.queue.length) {
        const first = s.queue[0];
        const bytes = first.subarray(0, size);
        if (bytes.length === first.length) s.queue.shift(); else s.queue[0] = first.subarray(size);
        const end = s.queue.length === 0 && s.end && !s.told ? s.end : 0;
        if (end) s.told = true;
        return { id, bytes, end };
      }
      if (s.end && !s.told) {
        s.told = true;
        return { id, bytes: new Uint8Array(0), end: s.end };
      }
    }
    const plug = StelvaneUsb.plugs.shift();
    return plug || null;
  },
};
