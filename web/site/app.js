// The workbench page: opens files into the core, and shows and asks for each view. Everything is
// fetched while the page loads (the core, its wasm, the worker's sources); after that the page
// asks the network for nothing.
import createCore from './voxcore.js';
import { summary, checkText, checkLines, renderCheck, shownLines, notVoiceFile } from './check.js';
import { renderWav } from './convert.js';
import { Core } from './core.js';
import { Listener } from './listen.js';
import { Picture } from './look.js';
import { placeCuesAndLoops, endlessRepeat } from './make_plan.js';
import { readWav } from './wav.js';

const $ = (id) => document.getElementById(id);
const chunkBytes = 8 << 20;

let core = null;
let wasm = null;
let workerSources = null;
let worker = null;
const files = [];
let current = null;
let picture = null;
let listener = null;
let fileIds = 0;

// A failure the page tells the person in a sentence; it is no fault of the page's, and so goes
// to the page alone, not to the browser's console.
class Told extends Error {}

function showError(text) {
  $('error').textContent = text;
  $('error').hidden = !text;
}

// Every failure ends as a sentence in the page.
function guarded(action) {
  return async (...args) => {
    try {
      showError('');
      await action(...args);
    } catch (error) {
      if (!(error instanceof Told)) console.error(error);
      showError(error?.message ? `${error.message}` : 'Something went wrong in the page.');
    }
  };
}

async function boot() {
  const [module, coreSource, bindingSource, workerSource] = await Promise.all([
    WebAssembly.compileStreaming(fetch('voxcore.wasm')),
    fetch('voxcore.js').then((r) => r.text()),
    fetch('core.js').then((r) => r.text()),
    fetch('make-worker.js').then((r) => r.text()),
  ]);
  wasm = module;
  const url = (text) => URL.createObjectURL(new Blob([text], { type: 'text/javascript' }));
  workerSources = { coreUrl: url(coreSource), bindingUrl: url(bindingSource), workerUrl: url(workerSource) };
  core = new Core(await createCore({
    instantiateWasm(imports, done) {
      WebAssembly.instantiate(wasm, imports).then((instance) => done(instance));
      return {};
    },
  }));
  await startWorker();
  $('loading').textContent = 'Ready. Files are read in this page only.';
  document.body.dataset.ready = 'true';
}

function startWorker() {
  worker = new Worker(workerSources.workerUrl, { type: 'module' });
  return new Promise((resolve, reject) => {
    worker.onmessage = ({ data }) => (data.ready ? resolve() : reject(new Error(data.error)));
    worker.onerror = () => reject(new Error('The maker could not be started in this browser.'));
    worker.postMessage({ init: { coreUrl: workerSources.coreUrl, bindingUrl: workerSources.bindingUrl, wasm } });
  });
}

// ---- Open

async function readInto(file) {
  const held = core.allocate(file.size);
  try {
    for (let at = 0; at < file.size; at += chunkBytes) {
      core.write(held, at, new Uint8Array(await file.slice(at, at + chunkBytes).arrayBuffer()));
    }
  } catch (error) {
    core.release(held);
    throw new Told(`${file.name} could not be read: ${error.message}`);
  }
  return held;
}

function addFile(name, held) {
  const result = core.check(name, held);
  const text = checkText(result.text);
  const bytes = core.bytesOf(held);
  const entry = { id: ++fileIds, name, held, status: result.status, textBytes: result.text, text,
    summary: summary(text, result.status, bytes), refused: notVoiceFile(bytes) };
  files.push(entry);
  return entry;
}

const openFiles = guarded(async (list) => {
  const opened = [];
  for (const file of list) {
    if (file.size > 1 << 30) {
      showError(`${file.name} is larger than the 1 GiB this page opens.`);
      continue;
    }
    opened.push(addFile(file.name, await readInto(file)));
  }
  showFiles();
  if (opened.length) select(opened[0]);
});

function openBytes(name, bytes) {
  const entry = addFile(name, core.hold(bytes));
  showFiles();
  select(entry);
}

function showFiles() {
  $('files-box').hidden = files.length === 0;
  const list = $('files');
  list.replaceChildren();
  let ok = 0;
  for (const f of files) {
    if (f.summary.ok) ++ok;
    const li = document.createElement('li');
    li.setAttribute('aria-current', String(f === current));
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = f.name;
    button.addEventListener('click', () => select(f));
    const line = document.createElement('span');
    line.className = f.summary.ok ? 'ok' : 'finding';
    line.textContent = f.summary.line;
    li.append(button, line);
    list.append(li);
  }
  // The file that is shown stays in sight in a long list.
  const shown = list.querySelector('[aria-current="true"]');
  if (shown) {
    const above = shown.getBoundingClientRect().top - list.getBoundingClientRect().top;
    if (above < 0 || above + shown.offsetHeight > list.clientHeight) list.scrollTop += above;
  }
  $('count').textContent = `${files.length} ${files.length === 1 ? 'file' : 'files'}: ${ok} ok, ${files.length - ok} with findings.`;
  const join = $('join-file');
  join.replaceChildren(...files.map((f) => new Option(f.name, String(f.id))));
}

function select(entry) {
  if (listener) listener.stop();
  current = entry;
  showFiles();
  showCheck();
  showLook();
  showConvert();
}

// ---- Check

function showCheck() {
  $('check-none').hidden = !!current;
  $('check-some').hidden = !current;
  if (!current) return;
  $('check-name').textContent = current.name;
  $('check-summary').textContent = current.summary.line;
  $('check-summary').className = current.summary.ok ? 'ok' : 'finding';
  const cut = renderCheck($('check-text'), current.text, (offset) => {
    showTab('look');
    selectBlockAtOffset(offset);
  });
  $('check-cut').hidden = cut === 0;
  $('check-cut').textContent = `The first ${shownLines} lines are shown; ${cut} more are in the saved text.`;
  const save = $('check-save');
  if (save.href) URL.revokeObjectURL(save.href);
  save.href = URL.createObjectURL(new Blob([current.textBytes], { type: 'text/plain' }));
  save.download = `${current.name}.txt`;
}

// ---- Look and listen

// The sentence that stands in a view for a file the driver does not play.
function refusal(entry, what) {
  return `${entry.name} is not a voice file: ${entry.refused}. There is nothing to ${what}.`;
}

function showLook() {
  const none = $('look-none');
  none.dataset.empty ??= none.textContent;
  none.textContent = current?.refused ? refusal(current, 'show or play') : none.dataset.empty;
  none.className = current?.refused ? 'error' : '';
  none.hidden = !!current && !current.refused;
  $('look-some').hidden = !current || !!current.refused;
  if (!current || current.refused) {
    picture = null;
    return;
  }
  picture = new Picture($('picture'), core, current, { onSelect: (index) => markWalkRow(current.pictureOffsets?.[index]) });
  // The walk's rows are the checker's block lines; each names its block by its offset.
  const walk = $('walk');
  walk.replaceChildren();
  walk.setAttribute('role', 'listbox');
  walk.setAttribute('aria-label', 'Blocks of the walk');
  const rows = checkLines(current.text, 5010).filter((l) => l.offset !== null).slice(0, 5000);
  for (const row of rows) {
    const li = document.createElement('li');
    li.id = `walk-${row.offset}`;
    li.setAttribute('role', 'option');
    li.setAttribute('aria-selected', 'false');
    li.dataset.offset = String(row.offset);
    li.textContent = row.line;
    li.addEventListener('click', () => selectBlockAtOffset(row.offset));
    walk.append(li);
  }
  current.pictureOffsets = picture.blocks.offsets;
  $('play').disabled = false;
  setPlaying('stopped');
  $('status').textContent = '0000';
}

function markWalkRow(offset) {
  const walk = $('walk');
  for (const li of walk.querySelectorAll('[aria-selected="true"]')) li.setAttribute('aria-selected', 'false');
  const li = offset === undefined ? null : document.getElementById(`walk-${offset}`);
  if (!li) return;
  li.setAttribute('aria-selected', 'true');
  walk.setAttribute('aria-activedescendant', li.id);
  li.scrollIntoView({ block: 'nearest' });
}

function selectBlockAtOffset(offset) {
  if (!picture) return;
  const index = picture.blockAtOffset(offset);
  if (index >= 0) picture.select(index);
  markWalkRow(offset);
}

function walkKeys(e) {
  const rows = [...$('walk').children];
  if (!rows.length || !['ArrowDown', 'ArrowUp', 'Home', 'End'].includes(e.key)) return;
  e.preventDefault();
  const at = rows.findIndex((li) => li.getAttribute('aria-selected') === 'true');
  const next = { ArrowDown: Math.min(rows.length - 1, at + 1), ArrowUp: Math.max(0, at - 1), Home: 0, End: rows.length - 1 }[e.key];
  selectBlockAtOffset(Number(rows[next].dataset.offset));
}

function setPlaying(state) {
  $('play-state').textContent = { playing: 'Playing', paused: 'Paused', stopped: 'Stopped', ended: 'Ended' }[state];
  document.body.dataset.playing = state;
  $('pause').disabled = state !== 'playing' && state !== 'paused';
  $('pause').textContent = state === 'paused' ? 'Continue' : 'Pause';
  $('stop').disabled = state !== 'playing' && state !== 'paused';
  $('end-loop').disabled = state !== 'playing';
  // A control that is disabled while it has the focus would drop it to the page's start.
  if (['pause', 'stop', 'end-loop'].some((id) => document.activeElement === $(id) && $(id).disabled)) $('play').focus();
}

const play = guarded(async () => {
  if (!current || !picture) return;
  if (listener) listener.stop();
  const heard = [];
  listener = new Listener(core, current, picture.layout, {
    onStatus: (value) => {
      $('status').textContent = value.toString(16).toUpperCase().padStart(4, '0');
      if (value) heard.push(value);
      document.body.dataset.heard = heard.join(' ');
    },
    onHead: (t) => {
      picture.playHead = t;
      picture.draw();
    },
    onLoop: (kind) => {
      if (kind === 2) document.body.dataset.passes = String(Number(document.body.dataset.passes) + 1);
    },
    onEnd: () => setPlaying('ended'),
  });
  document.body.dataset.heard = '';
  document.body.dataset.passes = '0';
  await listener.play();
  setPlaying('playing');
});

function pauseOrContinue() {
  if (!listener) return;
  if (listener.state === 'playing') {
    listener.pause();
    setPlaying('paused');
  } else if (listener.state === 'paused') {
    listener.resume();
    setPlaying('playing');
  }
}

function stop() {
  if (listener) listener.stop();
  setPlaying('stopped');
}

function lookKeys(e) {
  if ($('view-look').hidden || !picture || e.target.closest('input, textarea, select')) return;
  if (e.key === ' ' && !e.target.closest('button')) {
    e.preventDefault();
    if (!listener || listener.state === 'stopped') play();
    else pauseOrContinue();
  } else if (e.key === 'Escape' && listener) {
    listener.endLoop();
  }
}

// ---- Convert

function showConvert() {
  const none = $('convert-none');
  none.dataset.empty ??= none.textContent;
  none.textContent = current?.refused ? refusal(current, 'convert (voxrender refuses it too)') : none.dataset.empty;
  none.className = current?.refused ? 'error' : '';
  none.hidden = !!current && !current.refused;
  $('convert-some').hidden = !current || !!current.refused;
  $('convert-save').hidden = true;
  $('convert-note').textContent = '';
}

const convert = guarded(async () => {
  if (!current || current.refused) return;
  $('convert-note').textContent = 'Rendering…';
  const passes = Math.max(1, Math.min(1000, Number($('passes').value) || 1));
  const result = await renderWav(core, current.held, { passes, texts: core.blocks(current.held).texts });
  if (result.tooLong) {
    $('convert-note').textContent = `${current.name} plays for ${Math.round(result.seconds)} seconds or more; renders longer than an hour are refused.`;
    return;
  }
  const save = $('convert-save');
  if (save.href) URL.revokeObjectURL(save.href);
  const name = current.name.replace(/\.[^.]*$/, '') + '.wav';
  save.href = URL.createObjectURL(result.blob);
  save.download = name;
  $('convert-name').textContent = name;
  save.hidden = false;
  // As voxrender warns of a damaged file, and renders what is there.
  const damaged = current.summary.ok ? '' : ` The checker reports ${current.summary.line}: what is there was rendered.`;
  $('convert-note').textContent = (result.exact
    ? `${result.rateHz} Hz, ${result.channels === 2 ? 'stereo' : 'mono'}, ${result.seconds.toFixed(3)} s: sample for sample, as voxrender writes it.`
    : `${result.rateHz} Hz, ${result.channels === 2 ? 'stereo' : 'mono'}: the file's sound has several rates, so the browser resampled it (not sample for sample).`) + damaged;
});

// ---- Make

const made = { input: null, marks: [], drag: null };

const pickAudio = guarded(async (file) => {
  if (!file) return;
  const bytes = new Uint8Array(await file.arrayBuffer());
  // Cue points, loops and texts as voxmake reads them; a file whose chunks run past it is refused.
  const held = core.hold(bytes);
  const metadata = core.audioMetadata(held);
  core.release(held);
  if (metadata.fault) throw new Told(`${file.name} cannot be read as audio: ${metadata.fault}; nothing was made.`);
  const wav = readWav(bytes);
  const inputRate = wav?.fmt?.rateHz || 44100;
  let decoded;
  try {
    decoded = await new OfflineAudioContext(1, 1, Math.min(Math.max(inputRate, 3000), 768000)).decodeAudioData(bytes.slice().buffer);
  } catch {
    throw new Told(`${file.name} is not audio that this browser can decode.`);
  }
  const frames = decoded.length;
  const mono = new Float32Array(frames);
  for (let c = 0; c < decoded.numberOfChannels; ++c) {
    const data = decoded.getChannelData(c);
    for (let i = 0; i < frames; ++i) mono[i] += data[i];
  }
  if (decoded.numberOfChannels > 1) for (let i = 0; i < frames; ++i) mono[i] /= decoded.numberOfChannels;
  const u8 = wav?.fmt && wav.fmt.format === 1 && wav.fmt.bits === 8 && wav.fmt.channels === 1 && wav.data
    ? bytes.slice(wav.data.offset, wav.data.offset + wav.data.size) : null;
  const label = (b) => String.fromCharCode(...b);
  made.input = { name: file.name, rateHz: decoded.sampleRate, mono, u8, texts: metadata.texts,
    cues: metadata.markers.map((m) => ({ frame: m.frame, label: label(m.label) })),
    loops: metadata.loops.map((l) => ({ start: l.start, end: l.end, playCount: l.playCount, type: l.forward ? 0 : 1 })) };
  made.marks = [
    ...made.input.cues.map((c) => ({ kind: 'marker', frame: c.frame, label: c.label })),
    ...made.input.loops.map((l) => ({ kind: 'loop', start: l.start, end: l.end, playCount: l.playCount, type: l.type })),
  ];
  if (metadata.warnings.length) $('make-note').textContent = metadata.warnings.join(' ');
  $('make-some').hidden = false;
  $('make-input').textContent = `${file.name}: ${frames} samples at ${decoded.sampleRate} Hz` +
    `${decoded.numberOfChannels > 1 ? `, ${decoded.numberOfChannels} channels mixed` : ''}` +
    `${count(made.input.cues.length, 'cue point')}${count(made.input.loops.length, 'loop')}.`;
  $('make-rate').value = String(decoded.sampleRate);
  $('make-texts').value = '';
  $('make-save').hidden = true;
  $('make-open').hidden = true;
  showSnapped();
  showMarks();
  drawInput();
});

// ", 1 loop", ", 3 loops", or nothing for none.
function count(n, thing) {
  return n ? `, ${n} ${thing}${n === 1 ? '' : 's'}` : '';
}

function snapped() {
  const asked = Number($('make-rate').value);
  const timeConstant = core.timeConstantFor(asked);
  return timeConstant < 0 ? null : { timeConstant, rate: core.rateOfTimeConstant(timeConstant) };
}

function showSnapped() {
  const s = snapped();
  const format = $('make-format').value;
  if (!s) {
    $('make-snapped').textContent = 'A time constant codes 3906 to 1000000 Hz.';
    return;
  }
  let text = `${s.rate.toFixed(2).replace(/\.00$/, '')} Hz, time constant ${s.timeConstant}`;
  if (core.aboveMadeFor(format, s.timeConstant)) text += ` (above the ${core.madeForHz(format)} Hz the card's pack was made for)`;
  $('make-snapped').textContent = text;
}

// After a list's row moved or went, the keyboard's focus goes to the row now at `index` (its
// button `which`, else its last), else the last row, else `empty`, rather than falling to the
// page's start.
function refocus(list, index, which, empty) {
  const rows = list.children;
  const row = rows[Math.min(index, rows.length - 1)];
  if (!row) {
    empty.focus();
    return;
  }
  const buttons = [...row.querySelectorAll('button')];
  const button = buttons.find((b) => b.dataset.which === which && !b.disabled) ?? buttons[buttons.length - 1];
  button?.focus();
}

function showMarks(focusAt = null) {
  const list = $('make-marks');
  list.replaceChildren();
  made.marks.forEach((m, i) => {
    const li = document.createElement('li');
    const remove = document.createElement('button');
    remove.type = 'button';
    remove.textContent = 'Remove';
    remove.dataset.which = 'remove';
    remove.addEventListener('click', () => { made.marks.splice(i, 1); showMarks(i); drawInput(); });
    remove.setAttribute('aria-label', m.kind === 'marker' ? `Remove the marker at sample ${m.frame}` : `Remove the loop over samples ${m.start} to ${m.end}`);
    if (m.kind === 'marker') {
      li.append(`Marker at sample ${m.frame}${m.label ? ` (label “${m.label}”)` : ''}`, remove);
    } else {
      const count = document.createElement('input');
      count.type = 'number';
      count.min = '0';
      count.max = '65535';
      count.value = String(m.playCount);
      count.id = `loop-count-${i}`;
      const label = document.createElement('label');
      label.htmlFor = count.id;
      label.textContent = 'passes (0: endless)';
      count.addEventListener('change', () => { m.playCount = Math.max(0, Number(count.value) || 0); });
      li.append(`Loop over samples ${m.start} to ${m.end}`, label, count, remove);
    }
    list.append(li);
  });
  if (focusAt !== null) refocus(list, focusAt, 'remove', $('make-add-marker'));
}

function drawInput() {
  const c = $('make-picture');
  const input = made.input;
  if (!input) return;
  const ratio = window.devicePixelRatio || 1;
  c.width = Math.max(1, Math.round(c.clientWidth * ratio));
  c.height = Math.max(1, Math.round(c.clientHeight * ratio));
  const g = c.getContext('2d');
  const style = getComputedStyle(document.documentElement);
  g.fillStyle = style.getPropertyValue('--canvas');
  g.fillRect(0, 0, c.width, c.height);
  const perColumn = input.mono.length / c.width;
  g.fillStyle = style.getPropertyValue('--wave');
  for (let col = 0; col < c.width; ++col) {
    let low = 0, high = 0;
    for (let i = Math.floor(col * perColumn); i < Math.floor((col + 1) * perColumn) || i === Math.floor(col * perColumn); ++i) {
      const v = input.mono[i] ?? 0;
      low = Math.min(low, v);
      high = Math.max(high, v);
    }
    g.fillRect(col, (c.height / 2) * (1 - high), 1, Math.max(1, (c.height / 2) * (high - low)));
  }
  const x = (frame) => (frame / input.mono.length) * c.width;
  for (const m of made.marks) {
    if (m.kind === 'marker') {
      g.fillStyle = style.getPropertyValue('--marker');
      g.fillRect(x(m.frame), 0, 2 * ratio, c.height);
    } else {
      g.fillStyle = style.getPropertyValue('--loop');
      g.globalAlpha = 0.3;
      g.fillRect(x(m.start), 0, x(m.end) - x(m.start), c.height);
      g.globalAlpha = 1;
    }
  }
}

function frameAtX(clientX) {
  const rect = $('make-picture').getBoundingClientRect();
  const fraction = Math.min(1, Math.max(0, (clientX - rect.left) / rect.width));
  return Math.round(fraction * made.input.mono.length);
}

// The 8-bit samples at the voice's rate: an 8-bit mono WAV file at that very rate as it is,
// anything else through the browser's decoding and, at another rate, its resampling.
async function voiceSamplesAt(rate) {
  const input = made.input;
  if (input.rateHz === rate) return input.u8 ?? core.voiceSamples(input.mono);
  const length = Math.max(1, Math.ceil((input.mono.length * rate) / input.rateHz));
  const context = new OfflineAudioContext(1, length, rate);
  const buffer = context.createBuffer(1, input.mono.length, input.rateHz);
  buffer.copyToChannel(input.mono, 0);
  const source = context.createBufferSource();
  source.buffer = buffer;
  source.connect(context.destination);
  source.start();
  return core.voiceSamples((await context.startRendering()).getChannelData(0));
}

const make = guarded(async () => {
  const input = made.input;
  const s = snapped();
  if (!input || !s) throw new Told('Choose a rate from 3906 to 1000000 Hz.');
  const format = $('make-format').value;
  const samples = await voiceSamplesAt(s.rate);
  for (const m of made.marks) {
    if (m.kind === 'marker' && m.frame > input.mono.length) throw new Told(`A cue point at sample ${m.frame} is past the end (${input.mono.length} samples); nothing was made.`);
    if (m.kind === 'loop' && m.end > input.mono.length) throw new Told(`A loop runs past the end (${input.mono.length} samples); nothing was made.`);
  }
  const cues = made.marks.filter((m) => m.kind === 'marker').map((m) => ({ frame: m.frame, label: m.label || '' }));
  const loops = made.marks.filter((m) => m.kind === 'loop');
  const placed = placeCuesAndLoops(cues, loops, input.rateHz, s.rate, samples.length);
  const texts = [...input.texts, ...$('make-texts').value.split('\n').filter((t) => t.length)];
  const options = { format, timeConstant: s.timeConstant, markers: placed.markers, loops: placed.loops, texts };
  $('make-note').textContent = placed.warnings.join(' ');
  // Make is disabled while it runs: a person on the keyboard is handed to Cancel, and back.
  const byKeyboard = document.activeElement === $('make');
  $('make').disabled = true;
  $('make-cancel').hidden = false;
  if (byKeyboard) $('make-cancel').focus();
  $('make-progress').hidden = false;
  const progress = $('make-progress');
  progress.removeAttribute('value');
  let timer = null;
  try {
    const run = (part) => new Promise((resolve, reject) => {
      made.cancel = () => reject(new Told('The making was cancelled; nothing was made.'));
      worker.onmessage = ({ data }) => (data.error ? reject(new Error(data.error)) : resolve(data.file));
      worker.postMessage({ samples: part, options });
    });
    // The search reports nothing while it runs: its time is told beforehand from a short
    // piece of the same sound, and the bar shows the time gone against it.
    let expected = 0;
    if (format !== 'u8' && samples.length > 44100) {
      const start = performance.now();
      await run(samples.subarray(0, 11025));
      expected = ((performance.now() - start) / 11025) * samples.length;
    }
    if (expected > 0) {
      const start = performance.now();
      progress.max = 1;
      timer = setInterval(() => {
        progress.value = Math.min(0.99, (performance.now() - start) / expected);
        progress.setAttribute('aria-valuetext', `about ${Math.round(progress.value * 100)} % (estimated)`);
      }, 200);
    }
    const file = await run(samples);
    const name = input.name.replace(/\.[^.]*$/, '') + '.VOC';
    const save = $('make-save');
    if (save.href) URL.revokeObjectURL(save.href);
    save.href = URL.createObjectURL(new Blob([file], { type: 'application/octet-stream' }));
    save.download = name;
    $('make-name').textContent = name;
    save.hidden = false;
    $('make-open').hidden = false;
    // The made file opens in the page at once, beside the others.
    made.entry = addFile(name, core.hold(file));
    select(made.entry);
    $('make-note').textContent = `${[...placed.warnings, `Made ${name}: ${file.length} bytes at ${s.rate.toFixed(2).replace(/\.00$/, '')} Hz.`].join(' ')}`;
  } finally {
    clearInterval(timer);
    made.cancel = null;
    const onCancel = document.activeElement === $('make-cancel');
    $('make').disabled = false;
    $('make-cancel').hidden = true;
    if (onCancel) $('make').focus();
    $('make-progress').hidden = true;
  }
});

const cancelMake = guarded(async () => {
  if (!made.cancel) return;
  const cancel = made.cancel;
  worker.terminate();
  cancel();
  // A fresh worker from the sources the page already holds.
  await startWorker();
});

// ---- Join

const joinItems = [];

function showJoinItems(focusAt = null, which = null) {
  const list = $('join-items');
  list.replaceChildren();
  joinItems.forEach((item, i) => {
    const li = document.createElement('li');
    const label = item.file ? `File ${item.file.name}` : item.label;
    const up = document.createElement('button');
    up.type = 'button';
    up.textContent = 'Up';
    up.setAttribute('aria-label', `Move ${label} up`);
    up.disabled = i === 0;
    up.dataset.which = 'up';
    up.addEventListener('click', () => { joinItems.splice(i - 1, 0, joinItems.splice(i, 1)[0]); showJoinItems(i - 1, 'up'); });
    const remove = document.createElement('button');
    remove.type = 'button';
    remove.textContent = 'Remove';
    remove.setAttribute('aria-label', `Remove ${label}`);
    remove.dataset.which = 'remove';
    remove.addEventListener('click', () => { joinItems.splice(i, 1); showJoinItems(i, 'remove'); });
    li.append(label, up, remove);
    list.append(li);
  });
  if (focusAt !== null) refocus(list, focusAt, which, $('join-add-file'));
}

function addJoin(item) {
  joinItems.push(item);
  showJoinItems();
}

const join = guarded(async () => {
  const target = $('join-target').value.trim() || 'JOINED.VOC';
  if (!joinItems.length) throw new Told('Add at least one item to join.');
  const result = core.join(target, joinItems.map((item) => (item.file ? { file: item.file.name, held: item.file.held } : { text: item.text })));
  $('join-text').textContent = checkText(result.text) + checkText(result.warnings);
  if (!result.file) throw new Told(`${target} could not be made; the joiner's text says why.`);
  const save = $('join-save');
  if (save.href) URL.revokeObjectURL(save.href);
  save.href = URL.createObjectURL(new Blob([result.file], { type: 'application/octet-stream' }));
  save.download = result.name;
  $('join-name').textContent = result.name;
  save.hidden = false;
  openBytes(result.name, result.file);
});

// ---- Tabs

const tabs = ['check', 'look', 'convert', 'make', 'join'];

function showTab(name) {
  for (const t of tabs) {
    const selected = t === name;
    $(`tab-${t}`).setAttribute('aria-selected', String(selected));
    $(`tab-${t}`).tabIndex = selected ? 0 : -1;
    $(`view-${t}`).hidden = !selected;
  }
  if (name === 'look' && picture) picture.draw();
  if (name === 'make') drawInput();
}

function tabKeys(e) {
  const at = tabs.findIndex((t) => $(`tab-${t}`) === e.target);
  if (at < 0) return;
  const next = { ArrowRight: (at + 1) % tabs.length, ArrowLeft: (at + tabs.length - 1) % tabs.length, Home: 0, End: tabs.length - 1 }[e.key];
  if (next === undefined) return;
  e.preventDefault();
  showTab(tabs[next]);
  $(`tab-${tabs[next]}`).focus();
}

// ---- Wiring

function wire() {
  for (const t of tabs) $(`tab-${t}`).addEventListener('click', () => showTab(t));
  $('tabs').addEventListener('keydown', tabKeys);
  $('pick').addEventListener('change', (e) => { openFiles([...e.target.files]); e.target.value = ''; });
  const drop = $('drop');
  drop.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (e) => {
    e.preventDefault();
    e.stopPropagation();
    drop.classList.remove('over');
    openFiles([...e.dataTransfer.files]);
  });
  // A file dropped anywhere else opens too, rather than the browser leaving the page for it.
  window.addEventListener('dragover', (e) => e.preventDefault());
  // In the Make view a dropped file is the maker's input; elsewhere it opens as a voice file.
  window.addEventListener('drop', (e) => {
    e.preventDefault();
    const dropped = [...(e.dataTransfer?.files || [])];
    if (!dropped.length) return;
    if (!$('view-make').hidden) pickAudio(dropped[0]);
    else openFiles(dropped);
  });

  $('zoom-in').addEventListener('click', () => picture?.zoom(0.5));
  $('zoom-out').addEventListener('click', () => picture?.zoom(2));
  $('zoom-all').addEventListener('click', () => picture?.whole());
  $('walk').addEventListener('keydown', walkKeys);
  $('play').addEventListener('click', play);
  $('pause').addEventListener('click', pauseOrContinue);
  $('stop').addEventListener('click', stop);
  $('end-loop').addEventListener('click', () => listener?.endLoop());
  document.addEventListener('keydown', lookKeys);

  $('convert').addEventListener('click', convert);

  $('make-pick').addEventListener('change', (e) => pickAudio(e.target.files[0]));
  $('make-rate').addEventListener('input', showSnapped);
  $('make-format').addEventListener('change', showSnapped);
  $('make').addEventListener('click', make);
  $('make-cancel').addEventListener('click', cancelMake);
  $('make-open').addEventListener('click', () => {
    if (!made.entry) return;
    select(made.entry);
    showTab('look');
  });
  $('make-add-marker').addEventListener('click', () => {
    const frame = Number($('make-marker-at').value);
    if (!made.input || !Number.isFinite(frame) || frame < 0) return;
    made.marks.push({ kind: 'marker', frame: Math.min(frame, made.input.mono.length), label: '' });
    showMarks();
    drawInput();
  });
  $('make-add-loop').addEventListener('click', () => {
    const from = Number($('make-loop-from').value), to = Number($('make-loop-to').value);
    if (!made.input || !Number.isFinite(from) || !Number.isFinite(to) || to <= from || from < 0) {
      showError('A loop runs from one sample to a later one.');
      return;
    }
    made.marks.push({ kind: 'loop', start: from, end: Math.min(to, made.input.mono.length), playCount: 0, type: 0 });
    showMarks();
    drawInput();
  });
  const input = $('make-picture');
  input.addEventListener('pointerdown', (e) => { if (made.input) made.drag = { from: frameAtX(e.clientX), x: e.clientX }; });
  input.addEventListener('pointerup', (e) => {
    if (!made.drag) return;
    const to = frameAtX(e.clientX);
    const from = made.drag.from;
    // A click is a marker, a drag of a few pixels or more a loop, endless until its passes are set.
    if (Math.abs(e.clientX - made.drag.x) < 4) made.marks.push({ kind: 'marker', frame: from, label: '' });
    else made.marks.push({ kind: 'loop', start: Math.min(from, to), end: Math.max(from, to), playCount: 0, type: 0 });
    made.drag = null;
    showMarks();
    drawInput();
  });

  $('join-add-file').addEventListener('click', () => {
    const f = files.find((x) => String(x.id) === $('join-file').value);
    if (f) addJoin({ file: f });
  });
  $('join-add-silence').addEventListener('click', () => addJoin({ text: `/S${Number($('join-silence').value) || 0}`, label: `Silence of ${Number($('join-silence').value) || 0} tenths` }));
  $('join-add-marker').addEventListener('click', () => addJoin({ text: `/M${Number($('join-marker').value) || 0}`, label: `Marker ${Number($('join-marker').value) || 0}` }));
  $('join-add-repeat').addEventListener('click', () => {
    const count = Number($('join-repeat').value) || 0;
    addJoin({ text: `/R${count}`, label: count === endlessRepeat ? 'Repeat begin, endless' : `Repeat begin, count ${count}` });
  });
  $('join-add-end').addEventListener('click', () => addJoin({ text: '/RE', label: 'Repeat end' }));
  $('join').addEventListener('click', join);
}

wire();
boot().catch((error) => {
  console.error(error);
  $('loading').textContent = '';
  showError(`The page could not start its core in this browser: ${error?.message || error}.`);
});
