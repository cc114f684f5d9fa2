// The picture of a voice file: its waveform as the driver plays it (the lowest and highest
// sample of each pixel column, from the block player, every loop walked once) over a time line
// of its blocks: voice, silence, markers with their values, repeat loops as spans with their
// counts, rate changes and texts. Zoom and scroll by wheel (pinch on a touch pad), keys or buttons.

const overviewColumns = 4096;
const blockNames = ['Terminator', 'Voice', 'Continue voice', 'Silence', 'Marker', 'Text', 'Repeat begin',
  'Repeat end', 'Extended voice head', 'Voice with head'];

// The rows of the picture from the top, in device pixels: the waveform, the band of blocks, the
// loops with their counts, the markers' values, the texts, and the times at both ends along the
// bottom. Below the waveform the rows keep their height; a low picture has a lower waveform.
const textHeight = 11;
export function pictureRows(height, ratio = 1) {
  const below = (4 + 10 + 4 + 30 + 14 + textHeight + 4 + textHeight + 2) * ratio;
  const wave = Math.max(1, Math.round(Math.min(height * 0.62, height - below)));
  const band = wave + 4 * ratio;
  const loopTop = band + 14 * ratio;
  const markerTop = loopTop + 30 * ratio;
  return { wave, band, bandHeight: 10 * ratio, loopTop, markerTop, textTop: markerTop + 14 * ratio,
    timeBottom: height - 2 * ratio, font: textHeight * ratio };
}

export function blockName(type) {
  return blockNames[type] ?? `Type ${type}`;
}

function css(name) {
  return getComputedStyle(document.documentElement).getPropertyValue(name).trim();
}

export class Picture {
  constructor(canvas, core, file, { onSelect } = {}) {
    this.canvas = canvas;
    this.core = core;
    this.file = file;
    this.onSelect = onSelect;
    this.blocks = core.blocks(file.held);
    this.layout = core.layout(file.held);
    this.seconds = Math.max(this.layout.seconds, 1e-3);
    this.view = { from: 0, to: this.seconds };
    canvas.dataset.from = '0';
    canvas.dataset.to = this.seconds.toFixed(6);
    this.overview = core.peaks(file.held, 0, this.seconds, overviewColumns);
    this.selected = -1;
    this.playHead = null;
    this.pending = false;
    this.windowPeaks = null;
    this.listen();
    this.draw();
  }

  // The time at which block `index` (in file order) starts; every loop is walked once, so the
  // player walks the blocks in file order.
  blockTime(index) {
    const times = this.layout.blockTimes;
    return index < times.length ? times[index] : this.seconds;
  }
  // The first block that ends after `time`, found by halving.
  firstBlockAt(time) {
    const times = this.layout.blockTimes;
    let low = 0, high = Math.min(times.length, this.blocks.types.length);
    while (low < high) {
      const mid = (low + high) >> 1;
      if ((mid + 1 < times.length ? times[mid + 1] : this.seconds) < time) low = mid + 1;
      else high = mid;
    }
    return low;
  }
  blockAtOffset(offset) {
    return this.blocks.offsets.indexOf(offset);
  }
  blockAtTime(time) {
    const n = Math.min(this.blocks.types.length, this.layout.blockTimes.length);
    let found = 0;
    for (let i = 0; i < n; ++i) {
      if (this.layout.blockTimes[i] <= time) found = i;
      else break;
    }
    // Of the blocks that start at one time, the sound block stands for the place.
    while (found + 1 < n && this.layout.blockTimes[found + 1] === this.layout.blockTimes[found] && ![1, 2, 3, 9].includes(this.blocks.types[found])) ++found;
    return found;
  }

  select(index, { reveal = true } = {}) {
    this.selected = index;
    if (reveal && index >= 0) {
      const t = this.blockTime(index);
      const span = this.view.to - this.view.from;
      if (t < this.view.from || t > this.view.to) this.setView(t - span / 4, t - span / 4 + span);
    }
    this.draw();
  }

  setView(from, to) {
    const span = Math.min(Math.max(to - from, 1e-4), this.seconds);
    from = Math.min(Math.max(from, 0), this.seconds - span);
    this.view = { from, to: from + span };
    // What the picture shows, for the tests and assistive tools.
    this.canvas.dataset.from = from.toFixed(6);
    this.canvas.dataset.to = (from + span).toFixed(6);
    this.windowPeaks = null;
    this.draw();
  }
  zoom(factor, at = (this.view.from + this.view.to) / 2) {
    const { from, to } = this.view;
    this.setView(at - (at - from) * factor, at + (to - at) * factor);
  }
  scroll(fraction) {
    const span = this.view.to - this.view.from;
    this.setView(this.view.from + span * fraction, this.view.to + span * fraction);
  }
  whole() {
    this.setView(0, this.seconds);
  }

  timeAtX(x) {
    const rect = this.canvas.getBoundingClientRect();
    return this.view.from + ((x - rect.left) / rect.width) * (this.view.to - this.view.from);
  }

  listen() {
    const c = this.canvas;
    c.addEventListener('wheel', (e) => {
      e.preventDefault();
      if (e.shiftKey || Math.abs(e.deltaX) > Math.abs(e.deltaY)) this.scroll((e.deltaX || e.deltaY) / 500);
      else this.zoom(Math.exp(e.deltaY / 300), this.timeAtX(e.clientX));
    }, { passive: false });
    c.addEventListener('keydown', (e) => {
      const keys = {
        '+': () => this.zoom(0.5), '=': () => this.zoom(0.5), '-': () => this.zoom(2), '0': () => this.whole(),
        ArrowLeft: () => this.scroll(-0.1), ArrowRight: () => this.scroll(0.1),
        Home: () => this.setView(0, this.view.to - this.view.from),
        End: () => this.setView(this.seconds - (this.view.to - this.view.from), this.seconds),
      };
      if (keys[e.key]) {
        e.preventDefault();
        keys[e.key]();
      }
    });
    // Touch: two fingers pinch to zoom about their middle, one drags the view along.
    const touches = new Map();
    c.addEventListener('pointerdown', (e) => {
      if (e.pointerType !== 'touch') return;
      touches.set(e.pointerId, e.clientX);
      // Kept on the picture while the finger moves; a pointer the browser no longer knows of
      // (one made up by a script) cannot be.
      try {
        c.setPointerCapture(e.pointerId);
      } catch {
        // the pinch works without it
      }
    });
    c.addEventListener('pointermove', (e) => {
      if (!touches.has(e.pointerId)) return;
      const last = touches.get(e.pointerId);
      if (touches.size === 2) {
        const other = [...touches].find(([id]) => id !== e.pointerId)[1];
        const before = Math.abs(last - other), after = Math.abs(e.clientX - other);
        if (before > 8 && after > 8) this.zoom(before / after, this.timeAtX((e.clientX + other) / 2));
      } else if (touches.size === 1) {
        const width = c.getBoundingClientRect().width || 1;
        this.scroll((last - e.clientX) / width);
      }
      touches.set(e.pointerId, e.clientX);
    });
    for (const type of ['pointerup', 'pointercancel']) c.addEventListener(type, (e) => touches.delete(e.pointerId));
    c.addEventListener('click', (e) => {
      const index = this.blockAtTime(this.timeAtX(e.clientX));
      this.select(index, { reveal: false });
      this.onSelect?.(index);
    });
    new ResizeObserver(() => this.draw()).observe(c);
  }

  peaksFor(columns) {
    const { from, to } = this.view;
    const perColumn = (to - from) / columns;
    // Zoomed out, the overview's columns are folded; zoomed in, the window is read again.
    if (perColumn >= this.seconds / overviewColumns) {
      const out = new Int16Array(columns * 2);
      for (let c = 0; c < columns; ++c) {
        const a = Math.floor(((from + c * perColumn) / this.seconds) * overviewColumns);
        const b = Math.max(a + 1, Math.floor(((from + (c + 1) * perColumn) / this.seconds) * overviewColumns));
        let low = 0, high = 0, seen = false;
        for (let i = a; i < b && i < overviewColumns; ++i) {
          const l = this.overview[2 * i], h = this.overview[2 * i + 1];
          if (!seen) { low = l; high = h; seen = true; } else { low = Math.min(low, l); high = Math.max(high, h); }
        }
        out[2 * c] = low;
        out[2 * c + 1] = high;
      }
      return out;
    }
    const key = `${from}/${to}/${columns}`;
    if (this.windowPeaks?.key !== key) this.windowPeaks = { key, peaks: this.core.peaks(this.file.held, from, to, columns) };
    return this.windowPeaks.peaks;
  }

  draw() {
    if (this.pending) return;
    this.pending = true;
    requestAnimationFrame(() => {
      this.pending = false;
      this.paint();
    });
  }

  // What the picture shows, in words.
  describe() {
    const summary = document.getElementById(this.canvas.getAttribute('aria-describedby'));
    if (!summary) return;
    const l = this.layout;
    const { from, to } = this.view;
    const inView = (t) => t >= from && t <= to;
    const markers = Array.from(l.markerTimes).filter(inView).length;
    const loops = Array.from(l.loopStarts).filter((t, i) => l.loopEnds[i] >= from && t <= to).length;
    let text = `Showing ${from.toFixed(3)} s to ${to.toFixed(3)} s of ${this.seconds.toFixed(3)} s: ` +
      `${this.blocks.types.length} blocks in the file, ${markers} ${markers === 1 ? 'marker' : 'markers'} and ` +
      `${loops} ${loops === 1 ? 'loop' : 'loops'} in view.`;
    if (this.selected >= 0) {
      text += ` Selected: ${blockName(this.blocks.types[this.selected])} at ${this.blockTime(this.selected).toFixed(3)} s.`;
    }
    summary.textContent = text;
  }

  paint() {
    this.describe();
    const c = this.canvas;
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(1, Math.round(c.clientWidth * ratio));
    const height = Math.max(1, Math.round(c.clientHeight * ratio));
    if (c.width !== width || c.height !== height) {
      c.width = width;
      c.height = height;
    }
    const g = c.getContext('2d');
    const rows = pictureRows(height, ratio);
    const wave = rows.wave;
    const { from, to } = this.view;
    const x = (t) => ((t - from) / (to - from)) * width;
    g.fillStyle = css('--canvas');
    g.fillRect(0, 0, width, height);

    // Blocks: a band under the waveform, coloured by kind.
    const types = this.blocks.types;
    const n = Math.min(types.length, this.layout.blockTimes.length);
    const { band, bandHeight } = rows;
    // A file of a million blocks has many to a pixel: runs of one colour are drawn as one.
    const colourOf = (t) => (t === 3 ? css('--silence') : [1, 2, 9].includes(t) ? css('--voice') : css('--control'));
    const colours = [colourOf(1), colourOf(3), colourOf(4)];
    const kind = (t) => (t === 3 ? 1 : [1, 2, 9].includes(t) ? 0 : 2);
    let run = null;
    const flush = () => {
      if (!run) return;
      g.fillStyle = colours[run.kind];
      g.fillRect(run.from, band, Math.max(1, run.to - run.from), bandHeight);
      run = null;
    };
    for (let i = this.firstBlockAt(from); i < n; ++i) {
      const a = this.blockTime(i);
      if (a > to) break;
      const b = i + 1 < n ? this.blockTime(i + 1) : this.seconds;
      // A block that takes no time (a marker, a loop's edge) shows as a tick of its own colour
      // only where no sound lies under it.
      const k = b > a ? kind(types[i]) : 2;
      const px0 = x(a), px1 = Math.max(x(b), px0 + (b > a ? 0 : 1));
      if (run && run.kind === k && px0 <= run.to + 1) {
        run.to = Math.max(run.to, px1);
      } else {
        flush();
        run = { kind: k, from: px0, to: px1 };
      }
      if (i === this.selected) {
        flush();
        g.fillStyle = css('--selected');
        g.globalAlpha = 0.25;
        g.fillRect(x(a), 0, Math.max(2 * ratio, x(b) - x(a)), height);
        g.globalAlpha = 1;
      }
    }
    flush();

    // The waveform.
    const peaks = this.peaksFor(width);
    g.fillStyle = css('--wave');
    const mid = wave / 2;
    for (let col = 0; col < width; ++col) {
      const low = peaks[2 * col], high = peaks[2 * col + 1];
      if (low === 0 && high === 0) continue;
      const top = mid - (high / 32768) * mid, bottom = mid - (low / 32768) * mid;
      g.fillRect(col, top, 1, Math.max(1, bottom - top));
    }
    g.fillStyle = css('--axis');
    g.fillRect(0, mid, width, 1);

    g.font = `${rows.font}px system-ui, sans-serif`;
    g.textBaseline = 'top';
    // Loops: spans with their counts.
    const l = this.layout;
    const { loopTop, markerTop, textTop, timeBottom } = rows;
    for (let i = 0; i < l.loopStarts.length; ++i) {
      const a = x(l.loopStarts[i]), b = x(l.loopEnds[i]);
      g.strokeStyle = css('--loop');
      g.fillStyle = css('--loop');
      g.lineWidth = 2 * ratio;
      g.strokeRect(a, loopTop, Math.max(2, b - a), 12 * ratio);
      const count = l.loopCounts[i];
      g.fillText(count === 0xffff ? 'loop ∞' : `loop ×${count + 1}`, a + 3 * ratio, loopTop + 14 * ratio);
    }
    // Markers with their values.
    g.fillStyle = css('--marker');
    for (let i = 0; i < l.markerTimes.length; ++i) {
      const m = x(l.markerTimes[i]);
      if (m < -50 || m > width + 50) continue;
      g.fillRect(m, 0, Math.max(1, ratio), wave);
      g.fillText(`M${l.markerValues[i]}`, m + 2 * ratio, markerTop);
    }
    // Rate changes and texts.
    g.fillStyle = css('--text');
    let rate = null;
    for (let i = 0; i < l.stretchStarts.length; ++i) {
      if (l.stretchSilent[i]) continue;
      const r = l.stretchRates[i];
      if (r !== rate) {
        const at = x(l.stretchStarts[i]);
        if (at >= -80 && at <= width) g.fillText(`${Math.round(r)} Hz${l.stretchChannels[i] === 2 ? ' stereo' : ''}`, at + 2 * ratio, 2 * ratio);
        rate = r;
      }
    }
    let textIndex = 0;
    for (let i = 0; i < n; ++i) {
      if (types[i] !== 5) continue;
      const text = this.blocks.texts[textIndex++];
      const at = x(this.blockTime(i));
      if (at < -200 || at > width) continue;
      g.fillText(`T “${String.fromCharCode(...text.subarray(0, 40))}”`, at + 2 * ratio, textTop);
    }
    // The play head.
    if (this.playHead !== null) {
      g.fillStyle = css('--head');
      g.fillRect(x(this.playHead), 0, 2 * ratio, height);
    }
    // The time at both ends of the view.
    g.fillStyle = css('--text');
    g.textBaseline = 'bottom';
    g.fillText(`${from.toFixed(3)} s`, 2 * ratio, timeBottom);
    const end = `${to.toFixed(3)} s`;
    g.fillText(end, width - g.measureText(end).width - 2 * ratio, timeBottom);
  }
}
