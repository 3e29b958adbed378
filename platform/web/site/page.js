// The page's side of the program. The C++ program (stelvane-link.js) runs
// its own loop; everything here either only queues an event for it
// (Module._WebPost...) or is a call it makes: control updates, and the
// dialogs it awaits (message boxes, the question, the file chooser, About).
'use strict';

const $ = id => document.getElementById(id);
const control = id => $('c' + id);
const SKIN_KEY = [255, 0, 0];        // pixels of this colour are not part of the window
const CLIENT_SHAPE = { left: 1, right: 599 };  // the picture loses its first and last column
const WINDOW_WIDTH = 600;
// Below this scale the labels painted on the face are no longer legible: a
// page narrower than that scrolls instead.
const MIN_SCALE = 0.6;

const StelvanePage = {
  wake: null,
  modalOpen: false,
  barPending: null,    // the bar's last pixels, until the next frame draws them
  barPixels: null,     // the array that holds them
  bar: null,           // the progress bar's canvas
  versionText: null,   // the static text that carries the tooltip

  // ---- start-up ----
  // The window from the program's one description of it: its texts, its
  // background picture and its controls in the template's order (also the
  // tab order), each element named after its control id.
  buildWindow(desc) {
    document.title = desc.title;
    $('window').setAttribute('aria-label', desc.title);
    $('restore').textContent = desc.title;
    // The access key's marker is the desktop menu's own.
    $('menu-about').textContent = desc.aboutMenuItem.replace('&', '');
    $('about-title').textContent = desc.aboutTitle;
    $('about-line').textContent = desc.aboutLine;
    $('about-icon').alt = desc.caption;
    $('about-ok').textContent = desc.aboutOk;
    const picture = (n, cls) => {
      const img = document.createElement('img');
      img.src = n + '.png';
      img.alt = '';
      if (cls) img.className = cls;
      return img;
    };
    let group = 0;
    for (const c of desc.controls) {
      if (c.groupStart) group = c.id;
      let e;
      switch (c.kind) {
        case 'lamp':
          e = picture(c.picture);
          e.alt = c.name;
          break;
        case 'imageButton':
          e = document.createElement('button');
          e.classList.add('picture');
          e.setAttribute('aria-label', c.name);
          e.append(picture(c.picture), picture(c.pressedPicture, 'down'));
          break;
        case 'radio':
        case 'checkBox':
          e = document.createElement('input');
          e.type = c.kind === 'radio' ? 'radio' : 'checkbox';
          if (c.kind === 'radio') e.name = 'group' + group;
          e.setAttribute('aria-label', c.name);
          break;
        case 'bar':
          e = document.createElement('canvas');
          e.setAttribute('role', 'progressbar');
          e.setAttribute('aria-label', c.name);
          e.setAttribute('aria-valuemin', '0');
          e.setAttribute('aria-valuemax', '100');
          e.setAttribute('aria-valuenow', '0');
          StelvanePage.bar = e;
          break;
        case 'text':
          e = document.createElement('div');
          e.classList.add('static');
          e.setAttribute('role', 'status');
          e.setAttribute('aria-label', c.name);
          StelvanePage.versionText = e;
          break;
        default:
          throw new Error('a control of an unknown kind: ' + c.kind);
      }
      e.id = 'c' + c.id;
      e.classList.add('control');
      if (c.hidden) e.style.visibility = 'hidden';
      // The page's clicks on what the user presses go to the program.
      if (e instanceof HTMLButtonElement || e instanceof HTMLInputElement) {
        e.addEventListener('click', () => postToProgram('WebPostCommand', c.id));
      }
      $('window').append(e);
    }
    drawFace(desc.background);
  },
  simulateText() {
    const params = new URLSearchParams(location.search);
    return params.has('simulate') ? params.get('simulate') : null;
  },
  started(simulated) {
    $('loading').hidden = true;
    $('window').hidden = false;
    $('demo-note').hidden = !simulated;
    $('usb').hidden = simulated;
    document.body.dataset.state = 'running';
    fitWindow();
    StelvanePage.focusFirst();
    StelvanePage.mark('shown');
  },
  // Moments since navigation, in milliseconds, for the benchmarks.
  mark(what) {
    const key = 'at' + what[0].toUpperCase() + what.slice(1);
    if (!(key in document.body.dataset)) document.body.dataset[key] = performance.now().toFixed(1);
  },
  ticked() { StelvanePage.mark('firstTick'); },
  // A failure of the program itself (no bridge, a bad ?simulate text).
  reportError(text) {
    $('loading').hidden = true;
    if (!navigator.usb) $('webusb-missing').hidden = false;
    $('no-bridge').textContent = text;
    $('no-bridge').hidden = false;
    // A text the simulator refused: the way on is a text it takes.
    $('simulate-help').hidden = StelvanePage.simulateText() === null;
    document.body.dataset.state = 'no-bridge';
  },

  // ---- files kept in the browser's local storage ----
  loadSaved(name, path) {
    let text = null;
    try { text = localStorage.getItem(name); } catch (e) { /* storage turned off */ }
    if (text !== null) FS.writeFile(path, text);
  },
  storeSaved(name, text) {
    try { localStorage.setItem(name, text); } catch (e) { console.warn('cannot keep ' + name + ':', e.message); }
  },

  // ---- the controls ----
  show(id, show) { const c = control(id); if (c) c.style.visibility = show ? '' : 'hidden'; },
  enable(id, enable) {
    const c = control(id);
    if (c && 'disabled' in c) c.disabled = !enable;
    // A control disabled while it had the focus leaves it on the page; the
    // window takes it back when its controls can be used again.
    if (enable && (!document.activeElement || document.activeElement === document.body)) StelvanePage.focusFirst();
  },
  // The focus on the window's first tab stop, as the desktop window has it
  // when it opens; not while a dialog is open or the window is not shown.
  focusFirst() {
    if (StelvanePage.modalOpen || $('window').hidden) return;
    const first = [...$('window').querySelectorAll('button, input')]
      .find(c => !c.disabled && getComputedStyle(c).visibility !== 'hidden');
    if (first) first.focus();
  },
  move(id, x, y, w, h) {
    const c = control(id);
    if (!c) return;
    Object.assign(c.style, { left: x + 'px', top: y + 'px', width: w + 'px', height: h + 'px' });
    if (c instanceof HTMLCanvasElement) { c.width = w; c.height = h; }
  },
  setText(id, text) {
    const c = control(id);
    if (c && c.classList.contains('static')) c.textContent = text;
  },
  isChecked(id) { const c = control(id); return !!(c && c.checked); },
  setCheck(id, checked) { const c = control(id); if (c && 'checked' in c) c.checked = checked; },
  // The browser could not open a box it was granted: points to the help.
  cannotOpen(busy) {
    StelvanePage.say(busy
      ? 'The browser could not claim the box: a driver of the system or another program holds it. ' +
        'See "The browser cannot open the box?".'
      : 'The browser may not open the box. See "The browser cannot open the box?".');
  },
  say(text) {
    $('usb-said').textContent = text;
    $('usb-said').hidden = !text;
  },
  async connect() {
    StelvanePage.say('');
    StelvanePage.say(await StelvaneUsb.request());
    StelvanePage.wakeUp();
  },
  setTooltip(text) { StelvanePage.versionText.title = text; },
  // What the bar shows is said at once; its pixels are drawn with the
  // browser's next frame, while the program waits, and only the last of
  // several updates before that frame.
  // `source` views the program's memory, valid only during the call: its
  // pixels are copied into one array kept for the bar, as a new array for
  // every paint costs far more than the copy.
  paintBar(source, w, h, percent, text, color) {
    let pixels = StelvanePage.barPixels;
    if (!pixels || pixels.length !== source.length) pixels = StelvanePage.barPixels = new Uint8ClampedArray(source.length);
    pixels.set(source);
    const bar = StelvanePage.bar;
    bar.setAttribute('aria-valuenow', String(percent));
    bar.setAttribute('aria-valuetext', text || percent + '%');
    bar.dataset.text = text;
    const first = !StelvanePage.barPending;
    StelvanePage.barPending = { pixels, w, h, text, color };
    if (first) requestAnimationFrame(StelvanePage.drawBar);
  },
  drawBar() {
    const { pixels, w, h, text, color } = StelvanePage.barPending;
    StelvanePage.barPending = null;
    const bar = StelvanePage.bar;
    if (bar.width !== w || bar.height !== h) { bar.width = w; bar.height = h; }
    const ctx = bar.getContext('2d');
    ctx.putImageData(new ImageData(pixels, w, h), 0, 0);
    // One line, centred both ways, cut at the bar's edges.
    ctx.save();
    ctx.beginPath();
    ctx.rect(0, 0, w, h);
    ctx.clip();
    ctx.font = '12px sans-serif';
    ctx.fillStyle = color;
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    ctx.fillText(text, w / 2, h / 2);
    ctx.restore();
  },
  minimize() {
    $('window').hidden = true;
    $('minimized').hidden = false;
  },
  destroy() {
    $('window').hidden = true;
    $('minimized').hidden = true;
    $('closed').hidden = false;
    document.body.dataset.state = 'closed';
  },

  // ---- the program's loop sleeps here until an event or its next timer ----
  waitForEvent(ms) {
    return new Promise(resolve => {
      const done = () => {
        StelvaneTimers.cancel(timer);
        if (StelvanePage.wake === done) StelvanePage.wake = null;
        resolve();
      };
      const timer = StelvaneTimers.start(ms, done);
      StelvanePage.wake = done;
    });
  },
  wakeUp() { if (StelvanePage.wake) StelvanePage.wake(); },

  // ---- modal dialogs the program awaits ----
  modal(dialog, setup) {
    return new Promise(resolve => {
      StelvanePage.modalOpen = true;
      const finish = value => {
        dialog.close();
        StelvanePage.modalOpen = false;
        resolve(value);
      };
      setup(finish);
      dialog.showModal();
    });
  },
  // 0 OK, 1 Yes, 2 No.
  messageBox(text, caption, icon, yesNo) {
    const dialog = $('msgbox');
    return StelvanePage.modal(dialog, finish => {
      $('msg-caption').textContent = caption;
      $('msg-text').textContent = text;
      dialog.dataset.icon = ['none', 'exclamation', 'stop'][icon] || 'none';
      dialog.setAttribute('role', icon === 0 ? 'dialog' : 'alertdialog');
      $('msg-ok').hidden = yesNo;
      $('msg-yes').hidden = !yesNo;
      $('msg-no').hidden = !yesNo;
      $('msg-ok').onclick = () => finish(0);
      $('msg-yes').onclick = () => finish(1);
      $('msg-no').onclick = () => finish(2);
      // Escape answers an OK box; a question must be answered.
      dialog.oncancel = ev => { ev.preventDefault(); if (!yesNo) finish(0); };
    });
  },
  about() {
    const dialog = $('about');
    return StelvanePage.modal(dialog, finish => {
      $('about-ok').onclick = () => finish(0);
      dialog.oncancel = ev => { ev.preventDefault(); finish(0); };
    });
  },
  // "Name|*.a;*.b|Name|*.*|" as the file input's accept list; "*.*" lets any
  // file through, so it adds nothing.
  acceptOf(filter) {
    const parts = filter.split('|');
    const types = [];
    for (let i = 1; i < parts.length; i += 2) {
      for (const p of parts[i].split(';').map(s => s.trim())) {
        if (/^\*\.[^*.]+$/.test(p)) types.push(p.slice(1));
      }
    }
    return types.join(',');
  },
  // The chosen file's name as one plain name, and its bytes (or why they
  // could not be read); null when the user cancels.
  chooseFile(filter) {
    const accept = StelvanePage.acceptOf(filter);
    const read = async file => {
      if (!file) return null;
      let name = file.name.replace(/[\/\\\0]/g, '_');
      if (name === '' || name === '.' || name === '..') name = '_';
      try {
        return { name, data: new Uint8Array(await file.arrayBuffer()) };
      } catch (e) {
        return { name, error: e.message || String(e) };
      }
    };
    // The browser opens its chooser only right after a user's action; the
    // click on SELECT usually still counts. Otherwise the page's own dialog
    // holds the file input for the user to click.
    if (navigator.userActivation ? navigator.userActivation.isActive : true) {
      return new Promise(resolve => {
        const input = $('file-input');
        input.value = '';
        input.accept = accept;
        // The chooser is modal, as the desktop's file dialog is.
        StelvanePage.modalOpen = true;
        $('window').inert = true;
        const done = file => {
          StelvanePage.modalOpen = false;
          $('window').inert = false;
          input.onchange = input.oncancel = null;
          resolve(read(file));
        };
        input.onchange = () => done(input.files[0]);
        input.oncancel = () => done(null);
        input.click();
      });
    }
    const input = $('filebox-input');
    input.value = '';
    input.accept = accept;
    return StelvanePage.modal($('filebox'), finish => {
      input.onchange = () => finish(read(input.files[0]));
      $('filebox-cancel').onclick = () => finish(null);
      $('filebox').oncancel = ev => { ev.preventDefault(); finish(null); };
    });
  },
};

// ---- the face: the background picture without its key colour ----
function drawFace(background) {
  const picture = new Image();
  picture.onload = () => {
    const ctx = $('face').getContext('2d');
    ctx.drawImage(picture, 0, 0);
    const image = ctx.getImageData(0, 0, picture.width, picture.height);
    const p = image.data;
    for (let y = 0; y < picture.height; ++y) {
      for (let x = 0; x < picture.width; ++x) {
        const i = (y * picture.width + x) * 4;
        const outside = x < CLIENT_SHAPE.left || x >= CLIENT_SHAPE.right;
        if (outside || (p[i] === SKIN_KEY[0] && p[i + 1] === SKIN_KEY[1] && p[i + 2] === SKIN_KEY[2])) p[i + 3] = 0;
      }
    }
    ctx.putImageData(image, 0, 0);
    document.body.dataset.face = 'drawn';
    StelvanePage.mark('faceDrawn');
  };
  picture.src = background + '.png';
}

// ---- the window scaled down to fit a narrow page (or a page zoomed in) ----
// Zoom scales the window's pixels and the places that take its clicks alike.
function fitWindow() {
  const w = $('window');
  const margin = parseFloat(getComputedStyle(document.body).marginLeft) || 0;
  const room = document.documentElement.clientWidth - 2 * margin;
  const scale = Math.min(1, Math.max(MIN_SCALE, room / WINDOW_WIDTH));
  w.style.zoom = scale < 1 ? String(scale) : '';
}
window.addEventListener('resize', fitWindow);

// ---- the user's input, queued for the program ----
function postToProgram(fn, ...args) { if (Module['_' + fn]) Module['_' + fn](...args); }
function wireInput() {
  const post = postToProgram;
  $('face').addEventListener('mousedown', ev => {
    if (ev.button === 0) post('WebPostLButtonDown', ev.offsetX, ev.offsetY);
  });
  $('window').addEventListener('keydown', ev => {
    if (ev.key === 'Escape' && !StelvanePage.modalOpen) { ev.preventDefault(); post('WebPostCancel'); }
  });
  // A skinned window has no system menu; its About item is on the context menu.
  $('window').addEventListener('contextmenu', ev => {
    ev.preventDefault();
    const menu = $('menu');
    Object.assign(menu.style, { left: ev.pageX + 'px', top: ev.pageY + 'px' });
    menu.hidden = false;
    $('menu-about').focus();
  });
  $('menu-about').addEventListener('click', () => { $('menu').hidden = true; post('WebPostAbout'); });
  document.addEventListener('click', ev => { if (!$('menu').contains(ev.target)) $('menu').hidden = true; });
  // Straight from the click: the browser offers its chooser only then.
  $('connect').addEventListener('click', () => StelvanePage.connect());
  $('restore').addEventListener('click', () => { $('minimized').hidden = true; $('window').hidden = false; });
  // Leaving during an update asks first; otherwise it is closing the window.
  window.addEventListener('beforeunload', ev => {
    if (Module._WebUpdating && Module._WebUpdating()) { ev.preventDefault(); ev.returnValue = ''; }
  });
  window.addEventListener('pagehide', () => post('WebPostCancel'));
}

var Module = {
  print: s => console.log(s),
  printErr: s => console.warn(s),
  onAbort: what => {
    $('loading').hidden = false;
    $('loading').textContent = 'The program stopped: ' + what;
    document.body.dataset.state = 'aborted';
  },
  onRuntimeInitialized: wireInput,
};

