// The measures of bench/web/run.sh: node bench.mjs NATIVE_BUILD SITE WORK_FOLDER.
import { execFileSync, spawnSync } from 'node:child_process';
import { readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';

import { chromium } from '../../web/node_modules/playwright-core/index.mjs';
import { startServer } from '../../web/test/browser/server.mjs';

const [native, site, work] = process.argv.slice(2);
const program = (name) => join(native, name, name);

// ---- Files

function le16(v) { return [v & 255, (v >> 8) & 255]; }
function le24(v) { return [v & 255, (v >> 8) & 255, (v >> 16) & 255]; }
const header = [...Buffer.from('Resonant Voice File\x1a'), ...le16(26), ...le16(0x010a), ...le16((~0x010a + 0x1234) & 0xffff)];

// A million blocks: voice blocks of 8 samples each, after one that sets the rate.
function millionBlocks() {
  const blocks = 1000000;
  const bytes = new Uint8Array(26 + 4 + 2 + 8 + (blocks - 1) * 12 + 1);
  bytes.set(header);
  let at = 26;
  bytes.set([1, ...le24(10), 156, 0], at);
  at += 6;
  for (let i = 0; i < 8; ++i) bytes[at++] = 128 + ((i * 37) & 63);
  for (let b = 1; b < blocks; ++b) {
    bytes.set([2, ...le24(8)], at);
    at += 4;
    for (let i = 0; i < 8; ++i) bytes[at++] = 128 + (((b + i) * 37) & 63);
  }
  bytes[at] = 0;
  return bytes;
}

// `samples` unsigned 8-bit samples at 22050 Hz (time constant 211), in blocks of 64 KiB.
function voiceFile(samples) {
  const blockBytes = 65536;
  const blocks = Math.ceil(samples / blockBytes);
  const bytes = new Uint8Array(26 + blocks * 4 + 2 + samples + 1);
  bytes.set(header);
  let at = 26;
  for (let b = 0, left = samples; b < blocks; ++b) {
    const n = Math.min(blockBytes, left);
    if (b === 0) {
      bytes.set([1, ...le24(n + 2), 211, 0], at);
      at += 6;
    } else {
      bytes.set([2, ...le24(n)], at);
      at += 4;
    }
    for (let i = 0; i < n; ++i) bytes[at + i] = 128 + Math.round(90 * Math.sin((2 * Math.PI * (b * blockBytes + i)) / 50.3));
    at += n;
    left -= n;
  }
  bytes[at] = 0;
  return bytes;
}

// A WAV file of 8-bit samples at 11025 Hz: the maker's input.
function u8Wav(seconds) {
  const n = Math.round(seconds * 11025);
  const data = new Uint8Array(n);
  for (let i = 0; i < n; ++i) data[i] = 128 + Math.round(80 * Math.sin(i / 7) + 20 * Math.sin(i / 1.3));
  const head = Buffer.alloc(44);
  head.write('RIFF', 0); head.writeUInt32LE(36 + n, 4); head.write('WAVE', 8); head.write('fmt ', 12);
  head.writeUInt32LE(16, 16); head.writeUInt16LE(1, 20); head.writeUInt16LE(1, 22); head.writeUInt32LE(11025, 24);
  head.writeUInt32LE(11025, 28); head.writeUInt16LE(1, 32); head.writeUInt16LE(8, 34); head.write('data', 36);
  head.writeUInt32LE(n, 40);
  return { bytes: Buffer.concat([head, data]), samples: data, seconds };
}

const files = {
  'million.voc': millionBlocks(),
  'render.voc': voiceFile(32 << 20),      // 32 Mi samples: 64 MiB of 16-bit output
  'twenty.voc': voiceFile(20000000),
  'large.voc': voiceFile(256 << 20),     // 256 MiB: the largest file the page is made for
};
for (const [name, bytes] of Object.entries(files)) writeFileSync(join(work, name), bytes);
const speech = u8Wav(30);
writeFileSync(join(work, 'speech.wav'), speech.bytes);

// ---- Native

function nativeSeconds(args, options = {}) {
  let best = Infinity;
  for (let run = 0; run < 3; ++run) {
    const start = process.hrtime.bigint();
    const result = spawnSync(args[0], args.slice(1), { cwd: work, stdio: ['ignore', 'ignore', 'pipe'], ...options });
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    if (result.status !== 0 && result.status !== 1) throw new Error(`${args.join(' ')}: ${result.stderr}`);
    best = Math.min(best, seconds);
  }
  return best;
}

const nativeTimes = {
  walk: nativeSeconds([program('voxlint'), 'million.voc']),
  render: nativeSeconds([program('voxrender'), '-j', '1', '-o', join(work, 'render.wav'), 'render.voc']),
  search: nativeSeconds([program('voxmake'), '-f', 'adpcm4', '-o', join(work, 'speech.voc'), 'speech.wav']),
};

// ---- The page

const weight = readdirSync(site).reduce((sum, name) => sum + gzipSync(readFileSync(join(site, name)), { level: 9 }).length, 0);

const server = await startServer(site, { '/bench/': work });
const bench = { url: `${server.url}bench/`, close: async () => {} };
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium' });
try {
  const page = await browser.newPage();
  await page.goto(server.url);
  await page.waitForSelector('body[data-ready="true"]');
  const firstPaint = await page.evaluate(() => performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint')?.startTime);
  const ready = await page.evaluate(() => performance.now());

  // The core's own calls in the page, best of three, each on the file's bytes in its memory.
  const inPage = await page.evaluate(async (benchUrl) => {
    const { Core } = await import('./core.js');
    const { renderWav } = await import('./convert.js');
    const { default: createCore } = await import('./voxcore.js');
    const core = new Core(await createCore());
    const hold = async (name) => core.hold(new Uint8Array(await (await fetch(benchUrl + name)).arrayBuffer()));
    const best = async (work) => {
      let seconds = Infinity;
      for (let run = 0; run < 3; ++run) {
        const start = performance.now();
        await work();
        seconds = Math.min(seconds, (performance.now() - start) / 1000);
      }
      return seconds;
    };
    const million = await hold('million.voc');
    const walk = await best(() => core.check('million.voc', million));
    const render = await hold('render.voc');
    let size = 0;
    const renderSeconds = await best(async () => { size = (await renderWav(core, render)).blob.size; });
    return { walk, render: renderSeconds, renderBytes: size };
  }, bench.url);

  // The search in the page's own worker, as the Make view runs it.
  const search = await page.evaluate(async ({ benchUrl }) => {
    const samples = new Uint8Array(await (await fetch(benchUrl + 'speech.wav')).arrayBuffer()).subarray(44);
    const worker = new Worker(new URL('make-worker.js', location.href), { type: 'module' });
    const wasm = await WebAssembly.compileStreaming(fetch('voxcore.wasm'));
    const call = (message) => new Promise((resolve) => { worker.onmessage = ({ data }) => resolve(data); worker.postMessage(message); });
    await call({ init: { coreUrl: new URL('voxcore.js', location.href).href, bindingUrl: new URL('core.js', location.href).href, wasm } });
    let seconds = Infinity;
    for (let run = 0; run < 3; ++run) {
      const start = performance.now();
      await call({ samples: samples.slice(), options: { format: 'adpcm4', timeConstant: 165 } });
      seconds = Math.min(seconds, (performance.now() - start) / 1000);
    }
    worker.terminate();
    return seconds;
  }, { benchUrl: bench.url });

  // Files through the page as a person opens them: read, walked, the line shown, drawn.
  await page.click('#tab-look');
  const open = async (name) => {
    const start = Date.now();
    await page.setInputFiles('#pick', join(work, name));
    await page.locator('#files li', { hasText: name }).waitFor();
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    return (Date.now() - start) / 1000;
  };
  const opened = await open('twenty.voc');
  const openedMillion = await open('million.voc');
  const openedLarge = await open('large.voc');
  const largeLine = await page.locator('#files li', { hasText: 'large.voc' }).innerText();

  const line = (what, page, peer, goal) => console.log(`${what.padEnd(44)} page ${page.toFixed(3)} s   native ${peer.toFixed(3)} s   ratio ${(page / peer).toFixed(2)}   (goal ${goal})`);
  console.log(`page weight, gzip -9 of every file: ${(weight / 1024).toFixed(0)} KiB (goal: at most 1536 KiB)`);
  console.log(`first paint from loopback: ${firstPaint?.toFixed(0)} ms (goal: within 1000 ms); the core ready at ${ready.toFixed(0)} ms`);
  line('walk of 1,000,000 blocks (voxlint)', inPage.walk, nativeTimes.walk, 'within 3x');
  line(`render to ${(inPage.renderBytes / 1048576).toFixed(0)} MiB of WAV (voxrender -j 1)`, inPage.render, nativeTimes.render, 'within 3x');
  line(`ADPCM search of ${speech.seconds} s (voxmake -f adpcm4)`, search, nativeTimes.search, 'none');
  console.log(`ADPCM search in the worker: ${(speech.seconds / search).toFixed(1)}x real time (goal: at least 10x)`);
  console.log(`a 20 MB file opened, walked and drawn by the page: ${opened.toFixed(3)} s (goal: within 1 s)`);
  console.log(`a 12 MB file of a million blocks opened, walked and drawn: ${openedMillion.toFixed(3)} s`);
  console.log(`a 256 MiB file opened, walked and drawn: ${openedLarge.toFixed(3)} s (${largeLine.replace(/\s+/g, ' ')})`);
} finally {
  await browser.close();
  await server.close();
  await bench.close();
}
