// What the tests of the web page share: where the native build and the web build are, the
// fixture files made by the test kit, the native programs run on them, and the core loaded in
// Node. VOX_BUILD and VOX_WEB_BUILD name the two build folders (default: build, build-web).
import { execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const repository = resolve(here, '../..');
export const nativeBuild = resolve(repository, process.env.VOX_BUILD || 'build');
export const webBuild = resolve(repository, process.env.VOX_WEB_BUILD || 'build-web');
export const site = join(webBuild, 'site');

export function program(name) {
  return join(nativeBuild, name, name);
}

// A fresh folder with the fixture files; removed by the caller's cleanup.
export function fixtureFolder() {
  const folder = mkdtempSync(join(tmpdir(), 'vox-web-'));
  execFileSync(join(nativeBuild, 'tests/web/write_web_fixtures'), [folder]);
  return folder;
}
export function removeFolder(folder) {
  rmSync(folder, { recursive: true, force: true });
}

// A native program's run in `cwd`: its standard output as bytes and its exit status.
export function run(name, args, cwd) {
  const result = spawnSync(program(name), args, { cwd });
  if (result.error) throw result.error;
  return { stdout: result.stdout, stderr: result.stderr, status: result.status };
}

export const voiceFixtures = [
  'plain.voc', 'adpcm4.voc', 'adpcm26.voc', 'adpcm2.voc', 'markers.voc', 'endless.voc', 'stereo16.voc',
  'alaw.voc', 'extended.voc', 'dos-text.voc', 'two-rates.voc', 'cut-short.voc', 'not-eof.voc', 'bad-id.voc', 'nested.voc',
  'tiny.voc', 'empty.voc',
];

// The module under Node: its ES module is imported from a copy named .mjs (the build folder is
// no Node package), with the wasm handed over as bytes. The emscripten 3.1.6 module's Node
// branch expects CommonJS's require and __dirname.
export async function loadCore() {
  const { Core } = await import('../site/core.js');
  const copy = mkdtempSync(join(tmpdir(), 'vox-core-'));
  copyFileSync(join(site, 'voxcore.js'), join(copy, 'voxcore.mjs'));
  globalThis.require ??= createRequire(import.meta.url);
  globalThis.__dirname ??= copy;
  try {
    const { default: createCore } = await import(pathToFileURL(join(copy, 'voxcore.mjs')).href);
    const module = await createCore({
      wasmBinary: readFileSync(join(site, 'voxcore.wasm')),
      print: () => {},
      printErr: () => {},
    });
    return new Core(module);
  } finally {
    rmSync(copy, { recursive: true, force: true });
  }
}

// The chunks of a RIFF file: [{id, body}] in order.
export function riffChunks(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const chunks = [];
  for (let at = 12; at + 8 <= bytes.length;) {
    const id = String.fromCharCode(...bytes.subarray(at, at + 4));
    const size = view.getUint32(at + 4, true);
    chunks.push({ id, body: bytes.subarray(at + 8, at + 8 + size) });
    at += 8 + size + (size % 2);
  }
  return chunks;
}

// What a WAV file holds that a render is judged by: format, sample bytes, cue points with their
// labels, and sampler loops.
export function wavFacts(bytes) {
  const chunks = riffChunks(bytes);
  const facts = { fmt: null, data: null, cues: [], loops: [] };
  const labels = new Map();
  for (const { id, body } of chunks) {
    const view = new DataView(body.buffer, body.byteOffset, body.byteLength);
    if (id === 'fmt ') {
      facts.fmt = { format: view.getUint16(0, true), channels: view.getUint16(2, true),
        rateHz: view.getUint32(4, true), bits: view.getUint16(14, true) };
    } else if (id === 'data') {
      facts.data = Buffer.from(body);
    } else if (id === 'cue ') {
      for (let i = 0; i < view.getUint32(0, true); ++i) {
        facts.cues.push({ id: view.getUint32(4 + 24 * i, true), frame: view.getUint32(4 + 24 * i + 20, true) });
      }
    } else if (id === 'LIST' && String.fromCharCode(...body.subarray(0, 4)) === 'adtl') {
      for (const sub of riffChunks(new Uint8Array([0, 0, 0, 0, 0, 0, 0, 0, ...body]))) {
        if (sub.id !== 'labl') continue;
        const subView = new DataView(sub.body.buffer, sub.body.byteOffset, sub.body.byteLength);
        const text = String.fromCharCode(...sub.body.subarray(4)).replace(/\0.*$/s, '');
        labels.set(subView.getUint32(0, true), text);
      }
    } else if (id === 'smpl') {
      for (let i = 0; i < view.getUint32(28, true); ++i) {
        const at = 36 + 24 * i;
        facts.loops.push({ start: view.getUint32(at + 8, true), end: view.getUint32(at + 12, true),
          count: view.getUint32(at + 20, true) });
      }
    }
  }
  facts.cues = facts.cues.map((cue) => ({ frame: cue.frame, label: labels.get(cue.id) ?? null }));
  return facts;
}
