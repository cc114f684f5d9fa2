// The WebAssembly core against the native programs, on the test kit's files: the checker's text
// and status, the joiner's file and text, the maker's file, and the render's samples, cue
// points and loops.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { renderWav } from '../../site/convert.js';
import { placeCuesAndLoops } from '../../site/make_plan.js';
import { readWav } from '../../site/wav.js';
import { fixtureFolder, loadCore, removeFolder, run, voiceFixtures, wavFacts } from '../native.mjs';

let core;
let folder;
before(async () => {
  core = await loadCore();
  folder = fixtureFolder();
});
after(() => removeFolder(folder));

function held(name) {
  return core.hold(new Uint8Array(readFileSync(join(folder, name))));
}

describe('check', () => {
  for (const name of voiceFixtures) {
    test(`${name}: the text and status voxlint gives`, () => {
      const native = run('voxlint', [name], folder);
      const file = held(name);
      const page = core.check(name, file);
      core.release(file);
      assert.equal(Buffer.from(page.text).toString('latin1'), native.stdout.toString('latin1'));
      assert.equal(page.status, native.status);
    });
  }

  test('the file is read from where it lies in memory, also after the memory grows', () => {
    const file = held('markers.voc');
    const first = core.check('markers.voc', file);
    // Growing the memory replaces its buffer; the file's view is made again on each read.
    const big = core.allocate(64 << 20);
    const second = core.check('markers.voc', file);
    core.release(big);
    core.release(file);
    assert.deepEqual(second.text, first.text);
    assert.equal(second.status, 0);
  });
});

describe('join', () => {
  const cases = [
    ['two files', ['plain.voc', 'adpcm4.voc']],
    ['every kind of item', ['plain.voc', '/S10', '/M3', '/R2', 'markers.voc', '/RE', '/M65535', 'endless.voc']],
    ['a source that is missing', ['plain.voc', 'gone.voc', '/S5']],
    ['a switch that reads as a path', ['plain.voc', '/Some/path.voc']],
  ];
  for (const [what, items] of cases) {
    test(`${what}: the bytes and text voxcat gives`, () => {
      const target = 'JOINED.VOC';
      const native = run('voxcat', [`/T${target}`, ...items], folder);
      const expected = readFileSync(join(folder, target));
      const sources = items.filter((item) => !item.startsWith('/') && item !== 'gone.voc');
      const page = core.join(target, items.map((item) => (sources.includes(item) ? { file: item, held: held(item) } : { text: item })));
      assert.equal(Buffer.from(page.text).toString('latin1'), native.stdout.toString('latin1'));
      assert.equal(Buffer.from(page.warnings).toString(), native.stderr.toString());
      assert.equal(page.status, native.status);
      assert.deepEqual(Buffer.from(page.file), expected);
    });
  }
});

describe('render', () => {
  const oneRate = ['plain.voc', 'adpcm4.voc', 'adpcm26.voc', 'adpcm2.voc', 'markers.voc', 'endless.voc',
    'stereo16.voc', 'alaw.voc', 'extended.voc', 'dos-text.voc'];
  for (const name of oneRate) {
    for (const passes of [1, 3]) {
      test(`${name}, ${passes} passes of an endless loop: the file voxrender writes`, async () => {
        const out = `${name}.${passes}.wav`;
        const native = run('voxrender', ['-l', String(passes), '-o', out, name], folder);
        assert.ok(native.status === 0 || native.status === 1, native.stderr.toString());
        const written = readFileSync(join(folder, out));
        const expected = wavFacts(new Uint8Array(written));
        const file = held(name);
        const texts = core.blocks(file).texts;
        const page = await renderWav(core, file, { passes, texts });
        core.release(file);
        assert.equal(page.exact, true);
        const bytes = new Uint8Array(await page.blob.arrayBuffer());
        const facts = wavFacts(bytes);
        assert.deepEqual(facts.fmt, expected.fmt);
        assert.ok(facts.data.equals(expected.data), `the samples of ${name} differ`);
        assert.deepEqual(facts.cues, expected.cues);
        assert.deepEqual(facts.loops, expected.loops);
        // And so the whole file, chunk for chunk.
        assert.deepEqual(Buffer.from(bytes), written);
      });
    }
  }

  test('a file of two rates is not rendered sample for sample', () => {
    const file = held('two-rates.voc');
    const render = core.render(file, 1);
    core.release(file);
    assert.equal(render.oneRate, false);
    assert.equal(render.samples, undefined);
  });
});

describe('make', () => {
  const formats = ['u8', 'adpcm4', 'adpcm26', 'adpcm2'];
  const inputs = [
    ['tone8000.wav', []],
    ['cues10000.wav', []],
    ['tone8000.wav', ['--block-bytes=700', '-t', 'a text', '-t', 'another']],
    ['cues10000.wav', ['--silence=5', '--silence-level=30', '--greedy']],
  ];
  for (const [input, options] of inputs) {
    for (const format of formats) {
      // The search included: its beam is kept in its own order, not the one the C++ library's
      // selection leaves, so the WebAssembly build (libc++) picks the codes the native one does.
      test(`${input} ${options.join(' ')} as ${format}: the bytes voxmake writes`, () => {
        const out = `${input}.${format}.${options.length}.voc`;
        const native = run('voxmake', ['-f', format, ...options, '-o', out, input], folder);
        assert.ok(native.status === 0 || native.status === 1, native.stderr.toString());
        const bytes = new Uint8Array(readFileSync(join(folder, input)));
        const wav = readWav(bytes);
        const samples = bytes.subarray(wav.data.offset, wav.data.offset + wav.data.size);
        const timeConstant = core.timeConstantFor(wav.fmt.rateHz);
        const rate = core.rateOfTimeConstant(timeConstant);
        const file = core.hold(bytes);
        const metadata = core.audioMetadata(file);
        core.release(file);
        const cues = metadata.markers.map((m) => ({ frame: m.frame, label: String.fromCharCode(...m.label) }));
        const loops = metadata.loops.map((l) => ({ ...l, type: l.forward ? 0 : 1 }));
        const placed = placeCuesAndLoops(cues, loops, wav.fmt.rateHz, rate, samples.length);
        const option = (name) => {
          const given = options.find((o) => o.startsWith(`--${name}=`));
          return given ? Number(given.split('=')[1]) : 0;
        };
        const texts = options.flatMap((o, i) => (o === '-t' ? [options[i + 1]] : []));
        const made = core.make(samples, {
          format, timeConstant, greedy: options.includes('--greedy'), blockBytes: option('block-bytes'),
          leastSilence: option('silence') ? Math.max(1, Math.round((option('silence') * rate) / 1000)) : 0,
          silenceLevel: option('silence-level'), texts: [...metadata.texts, ...texts], markers: placed.markers,
          loops: placed.loops,
        });
        assert.deepEqual(Buffer.from(made), readFileSync(join(folder, out)));
      });
    }
  }

  test('a WAV file voxrender wrote (texts, markers, a loop) made again: the bytes voxmake writes', () => {
    for (const source of ['markers.voc', 'dos-text.voc', 'endless.voc']) {
      const wavName = `${source}.again.wav`;
      run('voxrender', ['-o', wavName, source], folder);
      const out = `${source}.again.voc`;
      const native = run('voxmake', ['-o', out, wavName], folder);
      assert.ok(native.status === 0 || native.status === 1, native.stderr.toString());
      const bytes = new Uint8Array(readFileSync(join(folder, wavName)));
      const wav = readWav(bytes);
      // 16-bit samples as the maker takes them: full scale is 1, rounded to 8 bits.
      const view = new DataView(bytes.buffer, bytes.byteOffset + wav.data.offset, wav.data.size);
      const floats = Float32Array.from({ length: wav.data.size / 2 }, (_, i) => view.getInt16(2 * i, true) / 32768);
      const samples = core.voiceSamples(floats);
      const file = core.hold(bytes);
      const metadata = core.audioMetadata(file);
      core.release(file);
      const timeConstant = core.timeConstantFor(wav.fmt.rateHz);
      const cues = metadata.markers.map((m) => ({ frame: m.frame, label: String.fromCharCode(...m.label) }));
      const loops = metadata.loops.map((l) => ({ ...l, type: l.forward ? 0 : 1 }));
      const placed = placeCuesAndLoops(cues, loops, wav.fmt.rateHz, core.rateOfTimeConstant(timeConstant), samples.length);
      const made = core.make(samples, { format: 'u8', timeConstant, texts: metadata.texts, markers: placed.markers, loops: placed.loops });
      assert.deepEqual(Buffer.from(made), readFileSync(join(folder, out)), source);
    }
  });

  test('a WAV file whose chunk runs past its end: the fault voxmake gives', () => {
    const native = run('voxmake', ['-o', 'never.voc', 'chunk-past-end.wav'], folder);
    const file = held('chunk-past-end.wav');
    const metadata = core.audioMetadata(file);
    core.release(file);
    assert.equal(native.status, 2);
    assert.equal(native.stderr.toString(), `voxmake: chunk-past-end.wav: cannot read it as audio: ${metadata.fault}\n`);
  });

  test('the name rule and the 8-bit rounding, as the programs have them', () => {
    for (const [name, opened] of [['tone.voc', 'tone.VOC'], ['a.b.wav', 'a.VOC'], ['noext', 'noext.VOC'], ['dir.x/f', 'dir.x/f.VOC']]) {
      assert.equal(core.module.voiceFileName(name), opened, name);
    }
    const levels = [0, 0.5 / 128, -0.5 / 128, 1, -1, 1.5, -3, NaN, Infinity, 127 / 128];
    assert.deepEqual(Array.from(core.voiceSamples(Float32Array.from(levels))), [128, 129, 127, 255, 0, 255, 0, 128, 255, 255]);
  });

  test('the time constant and its rate, as voxmake snaps them', () => {
    const table = [[8000, 131, 8000], [11025, 165, 1e6 / 91], [4890, 51, 1e6 / 205], [44100, 233, 1e6 / 23]];
    for (const [asked, timeConstant, rate] of table) {
      assert.equal(core.timeConstantFor(asked), timeConstant, `${asked} Hz`);
      assert.equal(core.rateOfTimeConstant(timeConstant), rate);
    }
    assert.equal(core.timeConstantFor(1000), -1);
  });
});

describe('layout and playing', () => {
  test('markers.voc: blocks, markers and loops on the time line, every loop walked once', () => {
    const file = held('markers.voc');
    const blocks = core.blocks(file);
    const layout = core.layout(file);
    core.release(file);
    // text, voice, marker, silence, marker, repeat, voice, repeat end, marker, continue, terminator
    assert.deepEqual(Array.from(blocks.types), [5, 1, 4, 3, 4, 6, 1, 7, 4, 2, 0]);
    assert.equal(Buffer.from(blocks.texts[0]).toString(), 'made by the test kit');
    assert.deepEqual(Array.from(layout.markerValues), [1, 2, 3]);
    const near = (actual, expected) =>
      assert.ok(actual.length === expected.length && expected.every((e, i) => Math.abs(actual[i] - e) < 1e-9),
        `${Array.from(actual)} against ${expected}`);
    near(layout.markerTimes, [0.1, 0.3, 0.35]);
    assert.deepEqual(Array.from(layout.loopCounts), [2]);
    near([layout.loopStarts[0], layout.loopEnds[0]], [0.3, 0.35]);
    assert.equal(layout.blockTimes.length, blocks.types.length);
    assert.ok(Math.abs(layout.seconds - 0.39) < 1e-9, `${layout.seconds} s`);
  });

  test('playing counts the loop passes and ends; an endless loop plays until asked to end', () => {
    for (const [name, endAfter, expected] of [
      ['markers.voc', 0, [[0, 1], [0, 2], [1, 2], [2, 2], [2, 2], [3, 2], [0, 3]]],
      ['endless.voc', 5, [[0, 5], [1, 0xffff], [2, 0xffff], [2, 0xffff], [2, 0xffff], [2, 0xffff], [3, 0xffff], [0, 6]]],
    ]) {
      const file = held(name);
      const playback = core.playback(file);
      const events = [];
      let passes = 0;
      for (let reads = 0; !playback.ended() && reads < 10000; ++reads) {
        playback.read(256);
        const list = playback.takeEvents();
        for (let i = 0; i < list.length; i += 2) {
          events.push([list[i], list[i + 1]]);
          if (list[i] === 2 && ++passes === endAfter - 1) playback.requestEnd();
        }
      }
      assert.equal(playback.ended(), true, name);
      playback.delete();
      core.release(file);
      assert.deepEqual(events, expected, name);
    }
  });

  test('damaged files and bytes that are no voice file: the picture, playing and the render end, and say what they can', () => {
    const noise = new Uint8Array(4096);
    for (let i = 0, x = 12345; i < noise.length; ++i) noise[i] = (x = (x * 1103515245 + 12345) >>> 0) >>> 24;
    const cases = [
      ...['cut-short.voc', 'not-eof.voc', 'bad-id.voc', 'nested.voc', 'tiny.voc', 'empty.voc'].map((name) => [name, new Uint8Array(readFileSync(join(folder, name)))]),
      ['noise after a header', new Uint8Array([...readFileSync(join(folder, 'plain.voc')).subarray(0, 26), ...noise])],
      ['a first block past the end', (() => { const b = new Uint8Array(readFileSync(join(folder, 'plain.voc'))); b[20] = 0xff; b[21] = 0xff; return b; })()],
    ];
    for (const [what, bytes] of cases) {
      const file = core.hold(bytes);
      const layout = core.layout(file);
      assert.ok(Number.isFinite(layout.seconds) && layout.seconds >= 0, what);
      assert.equal(core.peaks(file, 0, Math.max(layout.seconds, 0.001), 64).length, 128, what);
      const render = core.render(file, 1);
      if (render.oneRate && !render.tooLong) assert.equal(render.samples.length % render.channels, 0, what);
      const playback = core.playback(file);
      let reads = 0;
      while (!playback.ended() && reads < 100000) {
        playback.read(4096);
        playback.takeEvents();
        ++reads;
      }
      assert.equal(playback.ended(), true, `${what}: playing ends`);
      playback.delete();
      // Every block the list names lies inside the file.
      assert.ok(Array.from(core.blocks(file).offsets).every((offset) => offset < bytes.length), what);
      core.release(file);
    }
  });

  test('the picture: the lowest and highest sample of each column', () => {
    const file = held('plain.voc');
    const peaks = core.peaks(file, 0, 0.3, 10);
    const zoomed = core.peaks(file, 0.1, 0.1004, 4);
    core.release(file);
    // A tone of full swing in each column of 30 ms; one sample to a column when zoomed in.
    for (let c = 0; c < 10; ++c) assert.ok(peaks[2 * c] < -20000 && peaks[2 * c + 1] > 20000, `column ${c}`);
    const tone = (i) => (Math.round(128 + 90 * Math.sin((2 * Math.PI * i) / 40)) - 128) * 256;
    for (let c = 0; c < 4; ++c) assert.deepEqual([zoomed[2 * c], zoomed[2 * c + 1]], [tone(1000 + c), tone(1000 + c)]);
  });
});
