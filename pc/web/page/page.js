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
  const loading = document.getElementById('loading');
  const now = document.getElementById('now');
  const here = document.getElementById('here');
  const menuList = document.getElementById('menu');
  const words = document.getElementById('words');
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

  // Keys wait as a PC's keyboard buffer holds them, the rest of a long paste
  // behind them as the terminal keeps it: 1024 keys, then 64 KiB of text, then
  // nothing. Each key costs the same however much was pasted.
  const kQueueSize = 1024, kBacklogBytes = 64 * 1024;

  const page = {
    queue: new Int32Array(kQueueSize),
    head: 0,
    count: 0,
    backlog: [],          // {text, at} or {word}: what did not fit, in order
    backlogAt: 0,         // its first item still waiting
    backlogBytes: 0,
    lastCr: false,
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
    shown: { kind: 'screen', label: '', answer: '', highlighted: 0, entries: [] },
    offered: [],          // {link, taken}: records not yet downloaded keep the page
    lastDrawMs: null,
    stats: { firstFrame: null, sleeps: [] },

    start(pixels, width, height, glyphs) {
      this.image = new ImageData(pixels, width, height);
      canvas.width = width;
      canvas.height = height;
      this.glyphs = glyphs;
      this.fromUnicode = new Map();
      glyphs.forEach((cp, code) => { if (!this.fromUnicode.has(cp)) this.fromUnicode.set(cp, code); });
      this.flushKeys();
      this.breakPending = false;
      this.files.clear();
      this.exitCode = null;
      this.running = true;
      loading.remove();
      ended.hidden = true;
      endedText.textContent = '';
      errorLine.hidden = true;
      fit();
      if (!document.activeElement || document.activeElement === document.body || document.activeElement === again) {
        input.focus({ preventScroll: true });
      }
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
      blink(shown);
      if (!shown) return;
      cursor.style.left = (column * 100 / 80) + '%';
      cursor.style.top = ((row * 16 + start) * 100 / 400) + '%';
      cursor.style.height = ((end - start + 1) * 100 / 400) + '%';
      cursor.style.background = '#' + rgb.toString(16).padStart(6, '0');
    },

    // What the screen says (pc/web/text_view.h): kept for assistive technology
    // and for the taps on the menu's entries.
    view(text) {
      const lines = text.split('\n');
      lines.pop();
      const kind = lines.shift();
      const was = this.shown;
      const v = { kind, label: '', answer: '', highlighted: 0, entries: [] };
      if (kind === 'menu') {
        v.highlighted = Number(lines.shift());
        for (let i = 0; i < 6; ++i) {
          const [row, label] = lines.shift().split('\t');
          v.entries.push({ row: Number(row), label });
        }
      } else if (kind === 'form') {
        v.label = lines.shift();
        v.answer = lines.shift();
      }
      this.shown = v;
      showView(v, was, lines);
    },

    takeKey() {
      if (!this.count) return -1;
      const word = this.queue[this.head];
      this.head = (this.head + 1) % kQueueSize;
      --this.count;
      this.refill();
      return word;
    },
    keyCount() { return this.count + this.backlogBytes; },
    flushKeys() {
      this.count = 0;
      this.backlog.length = 0;
      this.backlogAt = 0;
      this.backlogBytes = 0;
      this.lastCr = false;
    },
    // Moves the backlog on into the buffer as far as it has room.
    refill() {
      while (this.count < kQueueSize && this.backlogAt < this.backlog.length) {
        const item = this.backlog[this.backlogAt];
        if (item.word !== undefined) {
          ++this.backlogAt;
          --this.backlogBytes;
          this.store(item.word);
        } else {
          if (item.at === 0 && item.fresh) this.lastCr = false;
          const cp = item.text.codePointAt(item.at);
          item.at += cp > 0xffff ? 2 : 1;
          this.backlogBytes -= utf8Length(cp);
          if (item.at >= item.text.length) ++this.backlogAt;
          this.typeChar(cp, item.scan);
        }
        if (this.backlogAt === this.backlog.length) {
          this.backlog.length = 0;
          this.backlogAt = 0;
        }
      }
    },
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
    // A key behind a backlog waits behind it, so that keys keep their order.
    push(word) {
      if (!this.running) return;
      if (!this.backlog.length) this.store(word);
      else if (this.backlogBytes < kBacklogBytes) {
        this.backlog.push({ word });
        ++this.backlogBytes;
      }
      this.wakeUp();
    },
    store(word) {
      if (this.count === kQueueSize) return;  // full, as the BIOS buffer drops keys
      this.queue[(this.head + this.count) % kQueueSize] = word;
      ++this.count;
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
      if (!this.running) return;
      let i = 0;
      const direct = !this.backlog.length;
      if (direct) {
        this.lastCr = false;
        while (i < text.length && this.count < kQueueSize) {
          const cp = text.codePointAt(i);
          i += cp > 0xffff ? 2 : 1;
          this.typeChar(cp, scan);
        }
      }
      // The rest waits, as far as the backlog has room: only that much is looked at.
      let end = i;
      while (end < text.length) {
        const cp = text.codePointAt(end);
        const bytes = utf8Length(cp);
        if (this.backlogBytes + bytes > kBacklogBytes) break;
        this.backlogBytes += bytes;
        end += cp > 0xffff ? 2 : 1;
      }
      if (end > i) this.backlog.push({ text: text.slice(i, end), at: 0, scan, fresh: !direct });
      this.wakeUp();
    },
    typeChar(cp, scan) {
      const lastCr = this.lastCr;
      this.lastCr = cp === 0x0d;
      if (cp === 0x0a && lastCr) return;
      if (cp === 0x0d || cp === 0x0a) { this.store(kSpecial.Enter); return; }
      if (cp === 0x09) { this.store(kSpecial.Tab); return; }
      // Typed text is only text: a glyph whose code is a control key's is dropped.
      const code = this.fromUnicode.get(cp);
      if (code !== undefined && code >= 0x20) this.store((code < 0x80 ? scan || 0 : 0) << 8 | code);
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
      this.flushKeys();
      // A record the break key cut short is offered as it stands.
      for (const file of this.files.values()) offer(file, false);
      this.files.clear();
      const why = code === 1 ? 'You have left Lumo-App.'
        : code === kBreakExitCode ? 'Lumo-App was stopped by the break key (Ctrl-C).'
          : `Lumo-App stopped on an error (code ${code}).`;
      const next = this.offered.some((r) => !r.taken) ? ' Download your record above and send it to the group.'
        : this.offered.length ? '' : ' No record was written.';
      endedText.textContent = why + next;
      ended.hidden = false;
      blink(false);
      fit();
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

  const utf8Length = (cp) => (cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4);

  function offer(file, complete) {
    const blob = new Blob(file.chunks, { type: 'application/octet-stream' });
    const item = document.createElement('li');
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = file.name;
    link.textContent = file.name;
    item.append('Download your record ', link, ` (${blob.size} bytes)`);
    if (!complete) {
      item.classList.add('incomplete');
      item.append(' — incomplete: the program was stopped before this form was finished');
    }
    const record = { link, taken: false };
    link.addEventListener('click', () => { record.taken = true; });
    page.offered.push(record);
    records.append(item);
    fit();
  }

  // A VGA turns its cursor on and off every 16 frames of its 70 Hz picture: a
  // timer does the same (an animation would cost the browser a frame each
  // refresh). Each move starts it afresh, so a typed character is always seen;
  // as desktop terminals do, it stays lit after 10 s without a key or while
  // the window is in the background, when each blink would be work for nothing.
  const kBlinkMs = 1000 * 16 / 70, kBlinkFor = 10000;
  let blinkTimer = 0, blinks = 0;
  function blink(on) {
    clearInterval(blinkTimer);
    blinkTimer = 0;
    cursor.style.visibility = '';
    if (!on || document.hidden || !document.hasFocus()) return;
    blinks = 0;
    blinkTimer = setInterval(() => {
      const dark = cursor.style.visibility !== '';
      if (dark && ++blinks * 2 * kBlinkMs >= kBlinkFor) blink(false);
      else cursor.style.visibility = dark ? '' : 'hidden';
    }, kBlinkMs);
  }
  const blinkAgain = () => blink(!cursor.hidden && page.running);
  window.addEventListener('focus', blinkAgain);
  window.addEventListener('blur', () => blink(false));
  document.addEventListener('visibilitychange', blinkAgain);

  // The text view: the menu as a list box, the field and its answer, the
  // screen's words; a change of place is said aloud.
  let spoken = '';
  function showView(v, was, phrases) {
    let say = '';
    if (v.kind === 'menu') {
      const entry = v.entries[v.highlighted - 1];
      if (was.kind !== 'menu') {
        menuList.replaceChildren(...v.entries.map((e, i) => {
          const option = document.createElement('li');
          option.setAttribute('role', 'option');
          option.id = 'entry-' + (i + 1);
          option.textContent = e.label;
          option.addEventListener('click', () => choose(i + 1));
          return option;
        }));
        say = `Menu, ${v.entries.length} entries: ${entry.label} (${v.highlighted} of ${v.entries.length}). ` +
          'Up and Down arrows choose, Enter opens.';
      } else if (was.highlighted !== v.highlighted) {
        say = `${entry.label} (${v.highlighted} of ${v.entries.length})`;
      }
      [...menuList.children].forEach((o, i) => o.setAttribute('aria-selected', String(i + 1 === v.highlighted)));
    } else if (v.kind === 'form') {
      if (was.kind !== 'form' || was.label !== v.label) say = `${v.label}: ${v.answer || 'type your answer, then Enter.'}`;
      // A letter typed is echoed by the screen reader itself; what the editing
      // keys or a paste did is said.
      else if (v.answer !== was.answer && !(v.answer.length === was.answer.length + 1 && v.answer.startsWith(was.answer))) {
        say = v.answer || 'empty';
      }
    } else if (was.kind !== 'screen' || spoken !== phrases.join('\n')) {
      say = phrases.join('. ');
    }
    spoken = phrases.join('\n');
    menuList.hidden = v.kind !== 'menu';
    words.replaceChildren(...(v.kind === 'form' ? [`${v.label}: ${v.answer}`] : []).concat(phrases).map((t) => {
      const p = document.createElement('p');
      p.textContent = t;
      return p;
    }));
    if (say) now.textContent = say;
    // What the screen's box is described by: where the program stands now.
    here.textContent = v.kind === 'menu' ? `Menu: ${v.entries[v.highlighted - 1].label} (${v.highlighted} of ${v.entries.length})`
      : v.kind === 'form' ? `${v.label}: ${v.answer}` : phrases.join('. ');
  }

  // A tap or click on a menu entry: the arrows to it, then Enter.
  function choose(entry) {
    const v = page.shown;
    if (v.kind !== 'menu' || !page.waiting || page.keyCount() > 0) return;
    const steps = entry - v.highlighted;
    for (let i = 0; i < Math.abs(steps); ++i) page.push(steps > 0 ? kSpecial.ArrowDown : kSpecial.ArrowUp);
    page.push(kSpecial.Enter);
  }

  // The program's keys are the screen's: with the focus on a link or a
  // button, keys are the page's. Tab and F6 stay the browser's, so the
  // keyboard can always leave the screen.
  const screenHasKeys = () => {
    const a = document.activeElement;
    return a === input || a === null || a === document.body;
  };

  function onKeyDown(e) {
    if (!page.running || e.isComposing || e.keyCode === 229 || !screenHasKeys()) return;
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
    if (e.key === 'Tab' || e.key === 'F6') return;
    if (e.key in kSpecial && !e.altKey && !e.metaKey) {
      e.preventDefault();
      page.push(kSpecial[e.key]);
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
  // blink, so the page stays idle while it has the focus. A composing keyboard's
  // word is typed as it grows: what changed in it since is erased and retyped.
  const kSentinel = ' ';
  let composed = '';
  function resetInput() {
    input.value = kSentinel;
    input.setSelectionRange(0, kSentinel.length);
    composed = '';
  }
  const inputText = () => {
    const value = input.value;
    // Typed after the blank, when the selection was lost (a tap in the field).
    return value.length > kSentinel.length && value.startsWith(kSentinel) ? value.slice(kSentinel.length) : value;
  };
  function retype(text) {
    const was = [...composed], is = [...text];
    let same = 0;
    while (same < was.length && same < is.length && was[same] === is[same]) ++same;
    for (let i = same; i < was.length; ++i) page.push(kSpecial.Backspace);
    page.typeText(is.slice(same).join(''), 0);
    composed = text;
  }
  function takeInput() {
    const value = input.value;
    const text = inputText();
    const wasComposing = composed !== '';
    if (page.running) {
      if (value === '' && !wasComposing) page.push(kSpecial.Backspace);
      else retype(value === '' ? '' : text);
    }
    resetInput();
  }
  resetInput();
  input.addEventListener('focus', resetInput);
  input.addEventListener('input', (e) => {
    if (!e.isComposing) takeInput();
    else if (page.running) retype(inputText());
  });
  input.addEventListener('compositionend', takeInput);
  document.addEventListener('keydown', onKeyDown, true);
  document.addEventListener('paste', (e) => {
    if (!page.running || !screenHasKeys()) return;
    e.preventDefault();
    page.typeText(e.clipboardData.getData('text/plain'), 0);
  });

  // A tap on the screen: at the menu it chooses the entry under it, at the
  // title it is the key asked for; anywhere it gives the screen the keys (on a
  // phone, its keyboard, but not for a tap on the menu or the title).
  let touchDown = false;
  frame.addEventListener('pointerdown', (e) => {
    e.preventDefault();
    touchDown = e.pointerType !== 'mouse';
    if (touchDown) document.body.classList.add('touched');
    const v = page.shown;
    if (!touchDown || !(page.running && (v.kind === 'menu' || (v.kind === 'screen' && cursor.hidden)))) {
      input.focus({ preventScroll: true });
    }
  });
  frame.addEventListener('click', (e) => {
    const v = page.shown;
    if (!page.running) return;
    const box = frame.getBoundingClientRect();
    const row = Math.floor((e.clientY - box.top) / box.height * 25) + 1;
    const column = Math.floor((e.clientX - box.left) / box.width * 80) + 1;
    if (v.kind === 'menu') {
      const i = v.entries.findIndex((x) => x.row === row);
      if (i >= 0 && column >= 60 && column <= 77) choose(i + 1);
    } else if (v.kind === 'screen' && cursor.hidden && page.waiting && page.keyCount() === 0) {
      page.push(kSpecial.Enter);
    }
  });
  // The keys a phone's keyboard lacks; they leave the focus (and the phone's
  // keyboard) where it is.
  for (const b of document.querySelectorAll('#soft button')) {
    b.addEventListener('pointerdown', (e) => e.preventDefault());
    b.addEventListener('click', () => page.push(parseInt(b.dataset.key, 16)));
  }

  // Leaving asks first while a form is under way or a record waits to be downloaded.
  window.addEventListener('beforeunload', (e) => {
    const busy = page.running && (page.shown.kind === 'form' || page.files.size > 0);
    if (busy || page.offered.some((r) => !r.taken)) {
      e.preventDefault();
      e.returnValue = '';
    }
  });

  // The page at a VGA monitor's 4:3, as large as the window allows with the
  // status under it in view. With a device pixel or more per VGA pixel the
  // pixels stay sharp (whole multiples where one is near); below that, every
  // pixel dropped would take a stroke of a glyph with it, so the picture is
  // filtered down instead, each stroke kept as a fainter line.
  function fit() {
    const status = document.getElementById('status').getBoundingClientRect().height;
    const soft = document.getElementById('soft').getBoundingClientRect().height;
    const room = Math.max(status, 72) + soft + 24;
    const dpr = window.devicePixelRatio || 1;
    let width = Math.max(160, Math.min(window.innerWidth - 24, (window.innerHeight - room) * 4 / 3));
    const scale = width * dpr / 720;
    const whole = Math.floor(scale);
    width = (whole >= 1 && whole / scale > 0.9 ? whole * 720 : Math.floor(width * dpr / 4) * 4) / dpr;
    canvas.style.imageRendering = scale < 1 ? 'auto' : '';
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
