// A stand-in navigator.usb for the page's tests, loaded before the page's own
// scripts. Its one device is the program box, and the box's far side is the
// built-in simulator compiled into the page (WebSimDevice.cpp): bytes the page
// sends go to it, and its answers come back through transferIn, as the
// emulated USB devices of the native tests do for libusb. The simulator's
// text comes from the address's fake-sim parameter (default "esc").
//
// window.fakeUsb lets the test see what was asked (the chooser's filters,
// the opens) and close the chooser without a box (state.cancel).
(() => {
  const sim = {
    started: false,
    buffer() { return Module._WebSimDeviceBuffer(); },
    start() {
      if (sim.started) return;
      const text = new URLSearchParams(location.search).get('fake-sim') || 'esc';
      const bytes = new TextEncoder().encode(text);
      Module.HEAPU8.set(bytes, sim.buffer());
      if (!Module._WebSimDeviceStart(bytes.length)) throw new Error('bad fake-sim text: ' + text);
      sim.started = true;
    },
    write(data) {
      Module.HEAPU8.set(data, sim.buffer());
      return Module._WebSimDeviceWrite(data.length) === 1;
    },
    read(max) {
      const n = Module._WebSimDeviceRead(max);
      return Module.HEAPU8.slice(sim.buffer(), sim.buffer() + n);
    },
  };

  const error = (name, text) => Object.assign(new Error(text), { name });
  const state = { granted: false, cancel: false, requests: [], opens: 0 };

  const device = {
    vendorId: 0x10C4, productId: 0xEA61, serialNumber: '0001', productName: 'Program box',
    opened: false, configuration: null, pending: new Set(),
    async open() {
      state.opens++;
      sim.start();
      device.opened = true;
    },
    async selectConfiguration() {
      device.configuration = { interfaces: [{ interfaceNumber: 0, alternate: { interfaceClass: 0xFF, endpoints: [
        { endpointNumber: 1, direction: 'in', type: 'bulk' }, { endpointNumber: 1, direction: 'out', type: 'bulk' }] } }] };
    },
    async claimInterface() {},
    async releaseInterface() {},
    async close() {
      device.opened = false;
      device.configuration = null;
      for (const p of device.pending) p.reject(error('AbortError', 'The transfer was cancelled.'));
      device.pending.clear();
    },
    async clearHalt() {},
    async controlTransferOut(setup) {
      // A flush drops what the box has said and nobody read.
      if (setup.value === 1) while (sim.read(65536).length) { /* dropped */ }
      return { status: 'ok', bytesWritten: 0 };
    },
    async transferOut(ep, data) {
      if (!device.opened) throw error('NotFoundError', 'gone');
      const bytes = new Uint8Array(data.buffer ? data.buffer.slice(data.byteOffset, data.byteOffset + data.byteLength) : data);
      return { status: sim.write(bytes) ? 'ok' : 'stall', bytesWritten: bytes.length };
    },
    // Resolves with what the simulator has answered once there is something.
    transferIn(ep, length) {
      if (!device.opened) return Promise.reject(error('NotFoundError', 'gone'));
      return new Promise((resolve, reject) => {
        const p = { reject: e => { clearInterval(timer); device.pending.delete(p); reject(e); } };
        device.pending.add(p);
        const timer = setInterval(() => {
          const bytes = sim.read(length);
          if (!bytes.length) return;
          clearInterval(timer);
          device.pending.delete(p);
          resolve({ status: 'ok', data: new DataView(bytes.buffer) });
        }, 1);
      });
    },
  };

  const usb = {
    async getDevices() { return state.granted ? [device] : []; },
    async requestDevice(options) {
      state.requests.push(JSON.parse(JSON.stringify(options)));
      const offered = !state.cancel && options.filters.some(f =>
        (f.vendorId === undefined || f.vendorId === device.vendorId) &&
        (f.productId === undefined || f.productId === device.productId));
      if (!offered) throw error('NotFoundError', 'No device selected.');
      state.granted = true;
      return device;
    },
    addEventListener() {},
    removeEventListener() {},
  };
  Object.defineProperty(navigator, 'usb', { value: usb, configurable: true });

  window.fakeUsb = { state };
})();
