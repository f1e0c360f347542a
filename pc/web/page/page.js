// The page around the program: the canvas, the cursor, the keyboard, the
// records to download and the end of a run. The program (lumo-app.js) calls in
// through Module.page; nothing here runs while it waits for a key.
'use strict';
(() => {
  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d', { alpha: false });
  const frame = document.getElementById('frame');
  const cursor = document.getElementById('cursor');
  const input = document.getElementById('keys');
  const records = document.getElementById('records');
  const ended = document.getElementById('ended');
  const endedText = document.getElementById('ended-text');
  const again = document.getElementById('again');
  const errorLine = document.getElementById('error-line');

  // BIOS key words of the keys that have no character of their own.
  const kSpecial = {
    Enter: 0x1c0d, Backspace: 0x0e08, Escape: 0x011b, Tab: 0x0f09,
    ArrowUp: 0x4800, ArrowDown: 0x5000, ArrowLeft: 0x4b00, ArrowRight: 0x4d00,
    Home: 0x4700, End: 0x4f00, PageUp: 0x4900, PageDown: 0x5100, Insert: 0x5200, Delete: 0x5300,
    F1: 0x3b00, F2: 0x3c00, F3: 0x3d00, F4: 0x3e00, F5: 0x3f00, F6: 0x4000,
    F7: 0x4100, F8: 0x4200, F9: 0x4300, F10: 0x4400, F11: 0x8500, F12: 0x8600,
  };
  // Scan codes of the PC keyboard's character keys, by the key's place.
  const kScan = {
    Backquote: 0x29, Minus: 0x0c, Equal: 0x0d, BracketLeft: 0x1a, BracketRight: 0x1b, Backslash: 0x2b,
    Semicolon: 0x27, Quote: 0x28, Comma: 0x33, Period: 0x34, Slash: 0x35, Space: 0x39, IntlBackslash: 0x56,
  };
  'QWERTYUIOP'.split('').forEach((c, i) => { kScan['Key' + c] = 0x10 + i; });
  'ASDFGHJKL'.split('').forEach((c, i) => { kScan['Key' + c] = 0x1e + i; });
  'ZXCVBNM'.split('').forEach((c, i) => { kScan['Key' + c] = 0x2c + i; });
  '1234567890'.split('').forEach((c, i) => { kScan['Digit' + c] = 0x02 + i; });
  const kLetterScan = {};
  for (const c of 'ABCDEFGHIJKLMNOPQRSTUVWXYZ') kLetterScan[c] = kScan['Key' + c];
  // The exit code the break key ends the program with (console.h's kBreakExitCode).
  const kBreakExitCode = 255;

  const page = {
    keys: [],
    breakPending: false,
    running: false,
    waiting: false,       // the program is waiting for a key
    wake: null,
    files: new Map(),     // handle -> {name, chunks}
    nextHandle: 5,
    glyphs: null,         // code page 437 -> code point
    fromUnicode: null,    // code point -> code page 437
    image: null,
    cursorKey: '',
    exitCode: null,
    lastDrawMs: null,
    stats: { firstFrame: null, sleeps: [] },

    start(pixels, width, height, glyphs) {
      this.image = new ImageData(pixels, width, height);
      canvas.width = width;
      canvas.height = height;
      this.glyphs = glyphs;
      this.fromUnicode = new Map();
      glyphs.forEach((cp, code) => { if (!this.fromUnicode.has(cp)) this.fromUnicode.set(cp, code); });
      this.keys = [];
      this.breakPending = false;
      this.files.clear();
      this.exitCode = null;
      this.running = true;
      ended.hidden = true;
      errorLine.hidden = true;
      input.focus({ preventScroll: true });
    },

    present(x, y, width, height, column, row, startLine, endLine, rgb, began) {
      this.lastDrawMs = null;
      if (width > 0) {
        context.putImageData(this.image, 0, 0, x, y, width, height);
        this.lastDrawMs = performance.now() - began;
        if (this.stats.firstFrame === null) this.stats.firstFrame = performance.now();
      }
      const [start, end] = cursorLines(startLine, endLine);
      const shown = !(startLine & 0x20) && start <= end;
      const key = shown ? [column, row, start, end, rgb].join() : '';
      if (key === this.cursorKey) return;
      this.cursorKey = key;
      cursor.hidden = !shown;
      if (!shown) return;
      cursor.style.left = (column * 100 / 80) + '%';
      cursor.style.top = ((row * 16 + start) * 100 / 400) + '%';
      cursor.style.height = ((end - start + 1) * 100 / 400) + '%';
      cursor.style.background = '#' + rgb.toString(16).padStart(6, '0');
      // Each move starts the blink afresh, so a typed character is always seen.
      cursor.style.animationName = 'none';
      void cursor.offsetWidth;
      cursor.style.animationName = '';
    },

    takeKey() { return this.keys.length ? this.keys.shift() : -1; },
    flushKeys() { this.keys.length = 0; },
    keyArrives() {
      this.waiting = true;
      return new Promise((resolve) => { this.wake = resolve; });
    },
    // Every timer wait follows a frame (a fade step): both are kept for the figures.
    sleepUntil(deadline, ms) {
      const called = performance.now(), drawMs = this.lastDrawMs;
      return new Promise((resolve) => {
        // A timer may fire a fraction of a millisecond early; the step waits on.
        const check = () => {
          const now = performance.now();
          if (now < deadline) {
            setTimeout(check, Math.ceil(deadline - now));
            return;
          }
          this.stats.sleeps.push({ ms, called, woke: now, drawMs });
          if (this.stats.sleeps.length > 4096) this.stats.sleeps.splice(0, 2048);
          resolve();
        };
        setTimeout(check, Math.ceil(deadline - called));
      });
    },
    push(word) {
      if (!this.running) return;
      this.keys.push(word);
      this.wakeUp();
    },
    pushBreak() {
      if (!this.running) return;
      this.breakPending = true;
      this.wakeUp();
    },
    wakeUp() {
      const wake = this.wake;
      this.wake = null;
      this.waiting = false;
      if (wake) wake();
    },
    // Text typed, pasted or composed, as the terminal takes it: code page 437, a
    // character it lacks dropped; a line end is Enter, CR LF or not.
    typeText(text, scan) {
      let lastCr = false;
      for (const ch of text) {
        const cp = ch.codePointAt(0);
        if (cp === 0x0a && lastCr) { lastCr = false; continue; }
        lastCr = cp === 0x0d;
        if (cp === 0x0d || cp === 0x0a) { this.push(kSpecial.Enter); continue; }
        if (cp === 0x09) { this.push(kSpecial.Tab); continue; }
        // Typed text is only text: a glyph whose code is a control key's is dropped.
        const code = this.fromUnicode.get(cp);
        if (code !== undefined && code >= 0x20) this.push((code < 0x80 ? scan || 0 : 0) << 8 | code);
      }
    },

    createFile(name) {
      const handle = this.nextHandle++;
      let shownName = '';
      for (const b of name) shownName += String.fromCodePoint(this.glyphs[b]);
      this.files.set(handle, { name: shownName, chunks: [] });
      return handle;
    },
    writeFile(handle, bytes) {
      const file = this.files.get(handle);
      if (!file) return false;
      file.chunks.push(bytes);
      return true;
    },
    closeFile(handle) {
      const file = this.files.get(handle);
      if (!file) return false;
      this.files.delete(handle);
      offer(file, true);
      return true;
    },
    standardOutput(bytes) {
      errorLine.textContent = String.fromCharCode(...bytes).trim();
      errorLine.hidden = false;
    },
    exit(code) {
      this.running = false;
      this.exitCode = code;
      this.keys.length = 0;
      // A record the break key cut short is offered as it stands.
      for (const file of this.files.values()) offer(file, false);
      this.files.clear();
      const why = code === 1 ? ' after "Exit Lumo-App"' : code === kBreakExitCode ? ' by the break key (Ctrl-C)' : ', a run-time error';
      endedText.textContent = 'The program has ended' + why + ': exit code ' + code + '.';
      ended.hidden = false;
      again.focus({ preventScroll: true });
    },
  };

  // The scan lines a BIOS cursor shape lights in a 16-line cell. Start-line
  // bit 5 hides it; a start below the end draws nothing. A VGA BIOS scales a
  // shape made for the CGA's 8-line cells (both lines under 8): the text mode's
  // default underline, lines 6-7, shows on lines 13-14 as on a VGA in mode 3.
  function cursorLines(startLine, endLine) {
    let start = startLine & 0x1f, end = endLine & 0x1f;
    if (start < 8 && end < 8) {
      if (end === start + 1) [start, end] = [2 * end - 1, 2 * end];
      else [start, end] = [2 * start, 2 * end + 1];
    }
    return [start, Math.min(end, 15)];
  }

  function offer(file, complete) {
    const blob = new Blob(file.chunks, { type: 'application/octet-stream' });
    const item = document.createElement('li');
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = file.name;
    link.textContent = file.name;
    item.append('Download ', link, ` (${blob.size} bytes)`);
    if (!complete) {
      item.classList.add('incomplete');
      item.append(' — incomplete: the program was stopped before this form was finished');
    }
    records.append(item);
    records.hidden = false;
  }

  function onKeyDown(e) {
    if (!page.running || e.isComposing || e.keyCode === 229) return;
    const altGraph = e.getModifierState && e.getModifierState('AltGraph');
    const ctrl = e.ctrlKey && !altGraph;
    if (ctrl && !e.altKey && !e.metaKey) {
      const letter = e.key.length === 1 && /[a-z]/i.test(e.key) ? e.key.toUpperCase()
        : /^Key[A-Z]$/.test(e.code) ? e.code[3] : null;
      // Ctrl-V stays the browser's paste, which is typed as keys.
      if (letter && letter !== 'V') {
        // The form's editing keys and the break key belong to the program here,
        // not to the browser's save, select-all, bookmark or find.
        e.preventDefault();
        if (letter === 'C') page.pushBreak();
        else page.push(kLetterScan[letter] << 8 | (letter.charCodeAt(0) - 0x40));
        return;
      }
    }
    if (e.key in kSpecial && !e.altKey && !e.metaKey) {
      e.preventDefault();
      page.push(e.key === 'Tab' && e.shiftKey ? 0x0f00 : kSpecial[e.key]);
      return;
    }
    if (!ctrl && !e.altKey && !e.metaKey && [...e.key].length === 1) {
      e.preventDefault();
      page.typeText(e.key, kScan[e.code]);
    }
  }

  // What arrives without a usable keydown (an input method, a phone's keyboard)
  // lands in the hidden field. It holds one blank, selected: whatever is typed
  // replaces it, an erase empties it, and a selection (unlike a caret) does not
  // blink, so the page stays idle while it has the focus.
  const kSentinel = ' ';
  function resetInput() {
    input.value = kSentinel;
    input.setSelectionRange(0, kSentinel.length);
  }
  function takeInput() {
    const value = input.value;
    resetInput();
    if (!page.running) return;
    if (value === '') { page.push(kSpecial.Backspace); return; }
    // Typed after the blank, when the selection was lost (a tap in the field).
    page.typeText(value.length > kSentinel.length && value.startsWith(kSentinel) ? value.slice(kSentinel.length) : value, 0);
  }
  resetInput();
  input.addEventListener('focus', resetInput);
  input.addEventListener('input', (e) => { if (!e.isComposing) takeInput(); });
  input.addEventListener('compositionend', takeInput);
  document.addEventListener('keydown', onKeyDown, true);
  document.addEventListener('paste', (e) => {
    if (!page.running) return;
    e.preventDefault();
    page.typeText(e.clipboardData.getData('text/plain'), 0);
  });
  // A tap on the screen brings up a phone's keyboard.
  frame.addEventListener('pointerdown', (e) => { e.preventDefault(); input.focus({ preventScroll: true }); });

  // The page at a VGA monitor's 4:3, as large as the window allows, pixels kept sharp.
  function fit() {
    const room = document.getElementById('below').getBoundingClientRect().height + 16;
    const dpr = window.devicePixelRatio || 1;
    let width = Math.min(window.innerWidth - 16, (window.innerHeight - room) * 4 / 3);
    width = Math.max(320, Math.floor(width * dpr / 4) * 4 / dpr);
    frame.style.width = width + 'px';
    frame.style.height = (width * 3 / 4) + 'px';
  }
  window.addEventListener('resize', fit);
  fit();

  function run() { LumoApp({ page }); }
  again.addEventListener('click', run);
  window.lumoPage = page;
  run();
})();
