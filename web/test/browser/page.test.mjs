// The page in Chromium against the native programs, over the test kit's files: the check text,
// the WAV file, the made file and the joined file as the programs give them; playing to the
// end with the markers in order; findings shown; no request after the page has loaded; no
// serious finding of axe; keyboard alone; a screenshot of each view.
import { expect, test as base } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { cp437 } from '../../site/cp437.js';
import { fixtureFolder, nativeBuild, removeFolder, run, site, voiceFixtures, wavFacts, webBuild } from '../native.mjs';
import { startServer } from './server.mjs';

const screenshots = join(webBuild, 'screenshots');
mkdirSync(screenshots, { recursive: true });

let folder;
let server;
base.beforeAll(async () => {
  folder = fixtureFolder();
  server = await startServer(site);
});
base.afterAll(async () => {
  await server?.close();
  if (folder) removeFolder(folder);
});

// A page that has loaded, with every request it makes after that kept, and judged at the end.
const test = base.extend({
  workbench: async ({ page }, use) => {
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    // While it loads, the page asks its own server alone.
    const elsewhere = [];
    page.on('request', (request) => {
      if (/^https?:/.test(request.url()) && !request.url().startsWith(server.url)) elsewhere.push(request.url());
    });
    await page.goto(server.url);
    await expect(page.locator('body')).toHaveAttribute('data-ready', 'true');
    const late = [];
    page.on('request', (request) => {
      if (/^https?:/.test(request.url())) late.push(request.url());
    });
    await use(page);
    expect(late, 'requests after the page had loaded').toEqual([]);
    expect(elsewhere, 'requests to another server').toEqual([]);
    expect(errors, 'errors in the page').toEqual([]);
  },
});

const fixture = (name) => join(folder, name);

async function openFiles(page, names) {
  await page.setInputFiles('#pick', names.map(fixture));
  await expect(page.locator('#files li')).toHaveCount(names.length);
}

async function selectFile(page, name) {
  await page.locator('#files li button', { hasText: name }).first().click();
  await expect(page.locator('#check-name')).toHaveText(name);
}

// What a save link holds, as the person who clicks it gets it.
async function downloaded(page, locator) {
  const [download] = await Promise.all([page.waitForEvent('download'), locator.click()]);
  return new Uint8Array(readFileSync(await download.path()));
}

// The same read from the link's blob in the page, for tables of many files: the browser holds
// back a run of many downloads from one page.
async function linkBytes(page, locator) {
  const href = await locator.getAttribute('href');
  return new Uint8Array(await page.evaluate(async (url) => Array.from(new Uint8Array(await (await fetch(url)).arrayBuffer())), href));
}

test('check: the text and findings of every file, as voxlint prints them', async ({ workbench: page }) => {
  await openFiles(page, voiceFixtures);
  await expect(page.locator('#count')).toContainText(`${voiceFixtures.length} files`);
  for (const name of voiceFixtures) {
    const native = run('voxlint', [name], folder);
    await selectFile(page, name);
    // On the screen, and the saved text byte for byte.
    await expect(page.locator('#check-text')).toHaveText(cp437(native.stdout), { useInnerText: false });
    const save = page.locator('#check-save');
    const saved = name === voiceFixtures[0] ? await downloaded(page, save) : await linkBytes(page, save);
    expect(Buffer.from(saved), name).toEqual(native.stdout);
    const row = page.locator('#files li', { has: page.locator('button', { hasText: name }) }).first();
    if (native.status === 0) await expect(row).toContainText('ok');
    else await expect(row.locator('.finding')).not.toHaveText('ok');
  }
  await selectFile(page, 'markers.voc');
  await page.screenshot({ path: join(screenshots, 'check.png'), fullPage: true });
});

test('open: files dropped on the page, and audio dropped on the maker', async ({ workbench: page }) => {
  const names = ['plain.voc', 'nested.voc'];
  const files = names.map((name) => ({ name, bytes: Array.from(readFileSync(fixture(name))) }));
  await page.evaluate((list) => {
    const transfer = new DataTransfer();
    for (const { name, bytes } of list) transfer.items.add(new File([new Uint8Array(bytes)], name));
    document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, files);
  await expect(page.locator('#files li')).toHaveCount(2);
  await expect(page.locator('#count')).toHaveText('2 files: 1 ok, 1 with findings.');
  // In the Make view a dropped file is the maker's input.
  await page.click('#tab-make');
  await page.evaluate((bytes) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(bytes)], 'tone8000.wav'));
    document.getElementById('view-make').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, Array.from(readFileSync(fixture('tone8000.wav'))));
  await expect(page.locator('#make-input')).toContainText('tone8000.wav: 6000 samples at 8000 Hz');
  await expect(page.locator('#files li')).toHaveCount(2);
});

test('open: a file larger than one piece of reading, whole in the checker and the render', async ({ workbench: page }) => {
  // Two voice blocks of 5 MiB: the page reads files in pieces of 8 MiB.
  const block = (type, body) => Buffer.concat([Buffer.from([type, body.length & 255, (body.length >> 8) & 255, body.length >> 16]), body]);
  const samples = (n, k) => {
    const bytes = Buffer.alloc(n);
    for (let i = 0; i < n; ++i) bytes[i] = 128 + ((i * k) % 90);
    return bytes;
  };
  const header = readFileSync(fixture('plain.voc')).subarray(0, 26);
  const big = Buffer.concat([header, block(1, Buffer.concat([Buffer.from([156, 0]), samples(5 << 20, 7)])),
    block(2, samples(5 << 20, 11)), Buffer.from([0])]);
  writeFileSync(fixture('big.voc'), big);
  run('voxrender', ['-o', 'big.wav', 'big.voc'], folder);
  await openFiles(page, ['big.voc']);
  await expect(page.locator('#check-text')).toHaveText(cp437(run('voxlint', ['big.voc'], folder).stdout), { useInnerText: false });
  await page.click('#tab-convert');
  await page.click('#convert');
  await expect(page.locator('#convert-note')).toContainText('sample for sample');
  expect(Buffer.from(await downloaded(page, page.locator('#convert-save'))).equals(readFileSync(fixture('big.wav')))).toBe(true);
});

test('a damaged file shows its finding, a file that is no voice file says so', async ({ workbench: page }) => {
  const cases = [
    ['cut-short.voc', 'Blk size too large.', 'Blk size too large at 0000:001A'],
    ['not-eof.voc', 'Not EOF', 'Not EOF at 0000:014C'],
    ['nested.voc', '*** Nested Loop ***', '*** Nested Loop *** at 0000:0020'],
    ['bad-id.voc', 'Invalid Voice file ID.', 'Invalid Voice file ID at the header'],
    ['tone8000.wav', 'Invalid Voice file ID.', "not a voice file: it does not begin with a voice file's header"],
  ];
  await openFiles(page, cases.map(([name]) => name));
  for (const [name, finding, line] of cases) {
    await selectFile(page, name);
    await expect(page.locator('#check-text mark').first()).toHaveText(finding);
    await expect(page.locator('#check-summary')).toHaveText(line);
  }
  await selectFile(page, 'cut-short.voc');
  await page.screenshot({ path: join(screenshots, 'check-finding.png'), fullPage: true });
});

test('a file the driver refuses is said so in Look and Convert; a damaged one converts with a note', async ({ workbench: page }) => {
  // The checker reads the check word, not the first bytes: a file with other first bytes is ok.
  const other = Buffer.from(readFileSync(fixture('markers.voc')));
  other.write('XXXX', 0, 'latin1');
  writeFileSync(fixture('other-start.voc'), other);
  const refused = [
    ['tone8000.wav', 'its check word 1F40h does not belong to its version 0001h'],
    ['bad-id.voc', 'its check word 1234h does not belong to its version 010Ah'],
    ['tiny.voc', 'it holds 26 bytes, fewer than a header and a block'],
    ['empty.voc', 'it is empty'],
  ];
  await openFiles(page, [...refused.map(([name]) => name), 'other-start.voc', 'cut-short.voc']);
  for (const [name, why] of refused) {
    expect(run('voxrender', ['-o', 'refused.wav', name], folder).status, name).toBe(2);
    await selectFile(page, name);
    await page.click('#tab-look');
    await expect(page.locator('#look-none')).toHaveText(`${name} is not a voice file: ${why}. There is nothing to show or play.`);
    await expect(page.locator('#picture')).toBeHidden();
    await page.keyboard.press(' ');
    await expect(page.locator('#play-state')).toBeHidden();
    await page.click('#tab-convert');
    await expect(page.locator('#convert-none')).toContainText(`${name} is not a voice file: ${why}.`);
    await expect(page.locator('#convert')).toBeHidden();
    await page.click('#tab-check');
  }
  expect(run('voxlint', ['other-start.voc'], folder).status).toBe(0);
  await selectFile(page, 'other-start.voc');
  await expect(page.locator('#check-summary')).toHaveText('ok');
  await page.click('#tab-look');
  await expect(page.locator('#picture')).toBeVisible();
  // voxrender renders what a cut file holds and says so; the page too.
  run('voxrender', ['-o', 'cut-short.wav', 'cut-short.voc'], folder);
  await selectFile(page, 'cut-short.voc');
  await page.click('#tab-convert');
  await page.click('#convert');
  await expect(page.locator('#convert-note')).toContainText('The checker reports Blk size too large at 0000:001A: what is there was rendered.');
  expect(Buffer.from(await linkBytes(page, page.locator('#convert-save'))).equals(readFileSync(fixture('cut-short.wav')))).toBe(true);
  await page.screenshot({ path: join(screenshots, 'convert-damaged.png'), fullPage: true });
});

test('convert: the WAV file voxrender writes, byte for byte, for files of one rate', async ({ workbench: page }) => {
  const names = ['plain.voc', 'adpcm4.voc', 'markers.voc', 'endless.voc', 'stereo16.voc', 'extended.voc'];
  await openFiles(page, names);
  await page.click('#tab-convert');
  for (const passes of [1, 2]) {
    await page.fill('#passes', String(passes));
    for (const name of names) {
      await selectFile(page, name);
      const out = `${name}.${passes}.wav`;
      run('voxrender', ['-l', String(passes), '-o', out, name], folder);
      const written = readFileSync(fixture(out));
      const expected = wavFacts(new Uint8Array(written));
      await page.click('#convert');
      await expect(page.locator('#convert-note')).toContainText('sample for sample');
      const save = page.locator('#convert-save');
      const bytes = passes === 1 && name === names[0] ? await downloaded(page, save) : await linkBytes(page, save);
      const facts = wavFacts(bytes);
      expect(facts.fmt).toEqual(expected.fmt);
      expect(facts.data.equals(expected.data), `the samples of ${name}`).toBe(true);
      expect(facts.cues).toEqual(expected.cues);
      expect(facts.loops).toEqual(expected.loops);
      expect(Buffer.from(bytes), `${name}, chunk for chunk`).toEqual(written);
    }
  }
  await page.screenshot({ path: join(screenshots, 'convert.png'), fullPage: true });
});

test('convert: a file of two rates is resampled by the browser, and says so', async ({ workbench: page }) => {
  await openFiles(page, ['two-rates.voc']);
  await page.click('#tab-convert');
  await page.click('#convert');
  await expect(page.locator('#convert-note')).toContainText('resampled');
  const facts = wavFacts(await downloaded(page, page.locator('#convert-save')));
  // 0.3 s at 10000 Hz and 0.05 s at 20000 Hz, at the higher rate.
  expect(facts.fmt.rateHz).toBe(20000);
  expect(facts.data.length / 2).toBe(7000);
});

test('make: the voice file voxmake makes from the same 8-bit samples', async ({ workbench: page }) => {
  await page.click('#tab-make');
  const cases = [['tone8000.wav', 'u8'], ['cues10000.wav', 'u8'], ['tone8000.wav', 'adpcm4']];
  for (const [input, format] of cases) {
    const out = `${input}.${format}.voc`;
    run('voxmake', ['-f', format, '-o', out, input], folder);
    await page.setInputFiles('#make-pick', fixture(input));
    await expect(page.locator('#make-input')).toContainText(input);
    await page.selectOption('#make-format', format);
    await expect(page.locator('#make-snapped')).toContainText('time constant');
    await page.click('#make');
    await expect(page.locator('#make-save')).toBeVisible();
    expect(Buffer.from(await downloaded(page, page.locator('#make-save'))), `${input} as ${format}`).toEqual(readFileSync(fixture(out)));
  }
  await page.screenshot({ path: join(screenshots, 'make.png'), fullPage: true });
  // The made file is open in the page, and checks clean.
  await expect(page.locator('#files li button', { hasText: 'tone8000.VOC' })).toHaveCount(2);
  await page.click('#make-open');
  await expect(page.locator('#view-look')).toBeVisible();
  await page.click('#tab-check');
  await expect(page.locator('#check-name')).toHaveText('tone8000.VOC');
  await expect(page.locator('#check-summary')).toHaveText('ok');
});

test('make: a WAV file with texts, cue points and a loop, as voxmake takes them; a damaged one refused', async ({ workbench: page }) => {
  await page.click('#tab-make');
  for (const source of ['markers.voc', 'endless.voc']) {
    const wavName = `${source}.page.wav`;
    run('voxrender', ['-o', wavName, source], folder);
    run('voxmake', ['-o', `${wavName}.voc`, wavName], folder);
    await page.setInputFiles('#make-pick', fixture(wavName));
    await expect(page.locator('#make-input')).toContainText(wavName);
    await page.selectOption('#make-format', 'u8');
    await page.click('#make');
    await expect(page.locator('#make-note')).toContainText('Made');
    expect(Buffer.from(await linkBytes(page, page.locator('#make-save'))), source).toEqual(readFileSync(fixture(`${wavName}.voc`)));
  }
  const native = run('voxmake', ['-o', 'never.voc', 'chunk-past-end.wav'], folder);
  await page.setInputFiles('#make-pick', fixture('chunk-past-end.wav'));
  const fault = native.stderr.toString().replace(/^voxmake: chunk-past-end.wav: cannot read it as audio: /, '').trim();
  await expect(page.locator('#error')).toHaveText(`chunk-past-end.wav cannot be read as audio: ${fault}; nothing was made.`);
});

// An 8-bit mono WAV file of `seconds` of a changing tone at 11025 Hz.
function longWav(path, seconds) {
  const n = seconds * 11025;
  const head = Buffer.alloc(44);
  head.write('RIFF', 0); head.writeUInt32LE(36 + n, 4); head.write('WAVEfmt ', 8); head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20); head.writeUInt16LE(1, 22); head.writeUInt32LE(11025, 24); head.writeUInt32LE(11025, 28);
  head.writeUInt16LE(1, 32); head.writeUInt16LE(8, 34); head.write('data', 36); head.writeUInt32LE(n, 40);
  const data = Buffer.alloc(n);
  for (let i = 0; i < n; ++i) data[i] = 128 + Math.round(100 * Math.sin(i / (5 + (i % 7000) / 1000)));
  writeFileSync(path, Buffer.concat([head, data]));
}

test('make: the search can be cancelled, and the maker works again after it', async ({ workbench: page }) => {
  longWav(fixture('long.wav'), 600);
  await page.click('#tab-make');
  await page.setInputFiles('#make-pick', fixture('long.wav'));
  await expect(page.locator('#make-input')).toContainText('long.wav');
  await page.selectOption('#make-format', 'adpcm2');
  await page.click('#make');
  await expect(page.locator('#make-progress')).toBeVisible();
  // The bar moves as the search goes on.
  await expect.poll(() => page.locator('#make-progress').evaluate((p) => p.value)).toBeGreaterThan(0);
  await page.click('#make-cancel');
  await expect(page.locator('#error')).toHaveText('The making was cancelled; nothing was made.');
  await expect(page.locator('#make-progress')).toBeHidden();
  await expect(page.locator('#make')).toBeEnabled();
  // A fresh worker takes the next file.
  run('voxmake', ['-f', 'adpcm2', '-o', 'short.voc', 'tone8000.wav'], folder);
  await page.setInputFiles('#make-pick', fixture('tone8000.wav'));
  await page.selectOption('#make-format', 'adpcm2');
  await page.click('#make');
  await expect(page.locator('#make-note')).toContainText('Made');
  expect(Buffer.from(await linkBytes(page, page.locator('#make-save')))).toEqual(readFileSync(fixture('short.voc')));
});

test('make: markers and a loop set by clicking and dragging on the waveform', async ({ workbench: page }) => {
  await page.click('#tab-make');
  await page.setInputFiles('#make-pick', fixture('tone8000.wav'));
  await expect(page.locator('#make-input')).toContainText('tone8000.wav');
  const box = await page.locator('#make-picture').boundingBox();
  await page.mouse.click(box.x + box.width * 0.25, box.y + box.height / 2);
  await page.mouse.move(box.x + box.width * 0.5, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * 0.75, box.y + box.height / 2, { steps: 5 });
  await page.mouse.up();
  await expect(page.locator('#make-marks li')).toHaveCount(2);
  await page.fill('#make-texts', 'made in the page');
  await page.click('#make');
  await expect(page.locator('#make-open')).toBeVisible();
  await page.click('#tab-check');
  const text = page.locator('#check-text');
  await expect(text).toContainText('made in the page');
  await expect(text).toContainText('MARKER=0001');
  await expect(text).toContainText('Repeat non-stop');
  await expect(page.locator('#check-summary')).toHaveText('ok');
});

test('join: the file voxcat makes from the same items', async ({ workbench: page }) => {
  await openFiles(page, ['plain.voc', 'markers.voc']);
  const native = run('voxcat', ['/TJOINED.VOC', 'plain.voc', '/S10', '/M3', '/R2', 'markers.voc', '/RE'], folder);
  await page.click('#tab-join');
  await page.selectOption('#join-file', { label: 'plain.voc' });
  await page.click('#join-add-file');
  await page.fill('#join-silence', '10');
  await page.click('#join-add-silence');
  await page.fill('#join-marker', '3');
  await page.click('#join-add-marker');
  await page.fill('#join-repeat', '2');
  await page.click('#join-add-repeat');
  await page.selectOption('#join-file', { label: 'markers.voc' });
  await page.click('#join-add-file');
  await page.click('#join-add-end');
  await page.click('#join');
  await expect(page.locator('#join-save')).toBeVisible();
  await expect(page.locator('#join-text')).toHaveText(cp437(native.stdout));
  expect(Buffer.from(await downloaded(page, page.locator('#join-save')))).toEqual(readFileSync(fixture('JOINED.VOC')));
  await page.screenshot({ path: join(screenshots, 'join.png'), fullPage: true });
});

test('listen: playing reaches the markers in order and ends; an endless loop ends on End loop', async ({ workbench: page }) => {
  await openFiles(page, ['markers.voc', 'endless.voc']);
  await page.click('#tab-look');
  await selectFile(page, 'markers.voc');
  await page.click('#play');
  await expect(page.locator('body')).toHaveAttribute('data-playing', 'ended');
  await expect(page.locator('body')).toHaveAttribute('data-heard', '1 2 3');
  await expect(page.locator('#status')).toHaveText('0000');

  await selectFile(page, 'endless.voc');
  await page.click('#play');
  await expect(page.locator('#status')).toHaveText('0005');
  // The loop goes on until asked: pass after pass.
  await expect.poll(async () => Number(await page.locator('body').getAttribute('data-passes'))).toBeGreaterThanOrEqual(3);
  await expect(page.locator('body')).toHaveAttribute('data-playing', 'playing');
  await page.screenshot({ path: join(screenshots, 'look.png'), fullPage: true });
  // Paused and continued, the loop goes on where it was.
  await page.click('#pause');
  await expect(page.locator('#play-state')).toHaveText('Paused');
  const paused = await page.locator('body').getAttribute('data-passes');
  await expect(page.locator('#pause')).toHaveText('Continue');
  await page.click('#pause');
  await expect(page.locator('#play-state')).toHaveText('Playing');
  await expect.poll(async () => Number(await page.locator('body').getAttribute('data-passes'))).toBeGreaterThan(Number(paused));
  await page.click('#end-loop');
  await expect(page.locator('body')).toHaveAttribute('data-playing', 'ended');
  await expect(page.locator('body')).toHaveAttribute('data-heard', '5 6');
});

test('look: zoom and scroll by keys, buttons, wheel and a pinch', async ({ workbench: page }) => {
  await openFiles(page, ['markers.voc']);
  await page.click('#tab-look');
  const picture = page.locator('#picture');
  const view = async () => {
    const [from, to] = await Promise.all([picture.getAttribute('data-from'), picture.getAttribute('data-to')]);
    return { from: Number(from), span: Number(to) - Number(from) };
  };
  const whole = (await view()).span;
  expect(whole).toBeCloseTo(0.39, 6);
  const steps = [
    ['the + key', async () => { await picture.focus(); await page.keyboard.press('+'); }, (v) => v.span < whole * 0.6],
    ['the right arrow', () => page.keyboard.press('ArrowRight'), (v) => v.from > 0],
    ['the 0 key', () => page.keyboard.press('0'), (v) => Math.abs(v.span - whole) < 1e-6],
    ['Zoom in', () => page.click('#zoom-in'), (v) => v.span < whole * 0.6],
    ['Whole file', () => page.click('#zoom-all'), (v) => Math.abs(v.span - whole) < 1e-6],
    ['the wheel', async () => {
      const box = await picture.boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.wheel(0, -300);
    }, (v) => v.span < whole * 0.6],
    ['Shift and the wheel', async () => {
      const before = (await view()).from;
      await page.keyboard.down('Shift');
      await page.mouse.wheel(0, 200);
      await page.keyboard.up('Shift');
      await expect.poll(async () => (await view()).from).toBeGreaterThan(before);
    }, (v) => v.from > 0],
    ['Whole file again', () => page.click('#zoom-all'), (v) => Math.abs(v.span - whole) < 1e-6],
    ['a pinch', async () => {
      const box = await picture.boundingBox();
      const y = box.y + box.height / 2, mid = box.x + box.width / 2;
      const touch = (type, pointerId, clientX) => picture.dispatchEvent(type, { pointerId, pointerType: 'touch', clientX, clientY: y, isPrimary: pointerId === 1 });
      await touch('pointerdown', 1, mid - 20);
      await touch('pointerdown', 2, mid + 20);
      for (let d = 30; d <= 120; d += 30) await touch('pointermove', 2, mid + d);
      await touch('pointerup', 1, mid - 20);
      await touch('pointerup', 2, mid + 120);
    }, (v) => v.span < whole * 0.5],
  ];
  for (const [what, act, holds] of steps) {
    await act();
    await expect.poll(async () => holds(await view()), what).toBe(true);
  }
});

test('look: a row of the walk and its place in the picture are linked both ways', async ({ workbench: page }) => {
  await openFiles(page, ['markers.voc']);
  await page.click('#tab-look');
  // The silence block's row.
  await page.locator('#walk li', { hasText: 'Silence Blk' }).click();
  await expect(page.locator('#walk li[aria-selected="true"]')).toContainText('0000:0427');
  await expect(page.locator('#picture-summary')).toContainText('Selected: Silence at 0.100 s.');
  await expect(page.locator('#picture-summary')).toContainText('3 markers and 1 loop in view');
  // The picture's last tenth is the continuation block.
  const box = await page.locator('#picture').boundingBox();
  await page.mouse.click(box.x + box.width * 0.97, box.y + box.height * 0.3);
  await expect(page.locator('#walk li[aria-selected="true"]')).toContainText('Continue Voice Blk');
  // Keys move along the walk.
  await page.locator('#walk').focus();
  await page.keyboard.press('Home');
  await expect(page.locator('#walk li[aria-selected="true"]')).toContainText('ASCII Blk');
  // A block line of the check text leads to the picture.
  await page.click('#tab-check');
  await page.locator('#check-text .row', { hasText: 'Repeat Begin' }).click();
  await expect(page.locator('#view-look')).toBeVisible();
  await expect(page.locator('#walk li[aria-selected="true"]')).toContainText('Repeat Begin');
});

test('by keyboard alone: a marker and a counted loop set in the maker', async ({ workbench: page }) => {
  await page.locator('#tab-make').focus();
  await page.keyboard.press('Enter');
  await page.setInputFiles('#make-pick', fixture('tone8000.wav'));
  await expect(page.locator('#make-input')).toContainText('tone8000.wav');
  const type = async (id, text) => { await page.locator(id).focus(); await page.keyboard.type(text); };
  await type('#make-marker-at', '1000');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Enter');
  await type('#make-loop-from', '2000');
  await type('#make-loop-to', '4000');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Enter');
  await expect(page.locator('#make-marks li')).toHaveCount(2);
  await page.locator('#make-marks input[type="number"]').focus();
  await page.keyboard.press('Control+A');
  await page.keyboard.type('3');
  await page.keyboard.press('Tab');
  await page.locator('#make').focus();
  await page.keyboard.press('Enter');
  await expect(page.locator('#make-note')).toContainText('Made');
  await page.click('#tab-check');
  await expect(page.locator('#check-text')).toContainText('MARKER=0001');
  await expect(page.locator('#check-text')).toContainText('Repeat for=2');
});

test('by keyboard alone: tabs, opening nothing by mouse, playing with Space and Esc', async ({ workbench: page }) => {
  await openFiles(page, ['endless.voc']);
  await page.locator('#tab-check').focus();
  await page.keyboard.press('ArrowRight');
  await expect(page.locator('#view-look')).toBeVisible();
  await expect(page.locator('#tab-look')).toBeFocused();
  await page.locator('#picture').focus();
  await page.keyboard.press('+');
  await page.keyboard.press('0');
  await page.keyboard.press(' ');
  await expect(page.locator('#status')).toHaveText('0005');
  await page.keyboard.press('Escape');
  await expect(page.locator('body')).toHaveAttribute('data-heard', '5 6');
  await expect(page.locator('body')).toHaveAttribute('data-playing', 'ended');
});

test('by keyboard alone: Make hands the focus to Cancel while it runs, and Cancel hands it back', async ({ workbench: page }) => {
  longWav(fixture('long.wav'), 600);
  await page.click('#tab-make');
  await page.setInputFiles('#make-pick', fixture('long.wav'));
  await expect(page.locator('#make-input')).toContainText('long.wav');
  await page.selectOption('#make-format', 'adpcm2');
  await page.locator('#make').focus();
  await page.keyboard.press('Enter');
  await expect(page.locator('#make-cancel')).toBeFocused();
  await page.keyboard.press('Enter');
  await expect(page.locator('#error')).toHaveText('The making was cancelled; nothing was made.');
  await expect(page.locator('#make')).toBeFocused();
});

test('by keyboard alone: Up and Remove in the lists keep the focus on the row that moved or took the place', async ({ workbench: page }) => {
  await page.click('#tab-join');
  for (const id of ['#join-add-silence', '#join-add-marker', '#join-add-end']) await page.click(id);
  const items = page.locator('#join-items li');
  // [button pressed, in row, the rows after it, the button then focused]
  for (const [press, row, order, focusName] of [
    ['Up', 2, ['Silence of 10 tenths', 'Repeat end', 'Marker 1'], 'Move Repeat end up'],
    ['Up', 1, ['Repeat end', 'Silence of 10 tenths', 'Marker 1'], 'Remove Repeat end'],
    ['Remove', 0, ['Silence of 10 tenths', 'Marker 1'], 'Remove Silence of 10 tenths'],
    ['Remove', 1, ['Silence of 10 tenths'], 'Remove Silence of 10 tenths'],
  ]) {
    await items.nth(row).getByRole('button', { name: press }).focus();
    await page.keyboard.press('Enter');
    for (const [i, text] of order.entries()) await expect(items.nth(i)).toContainText(text);
    await expect(items).toHaveCount(order.length);
    await expect(page.getByRole('button', { name: focusName, exact: true })).toBeFocused();
  }
  await page.getByRole('button', { name: 'Remove Silence of 10 tenths', exact: true }).press('Enter');
  await expect(items).toHaveCount(0);
  await expect(page.locator('#join-add-file')).toBeFocused();
  // The maker's list of markers and loops.
  await page.click('#tab-make');
  await page.setInputFiles('#make-pick', fixture('cues10000.wav'));
  await page.getByRole('button', { name: 'Remove the marker at sample 2500', exact: true }).press('Enter');
  await expect(page.getByRole('button', { name: 'Remove the marker at sample 7000', exact: true })).toBeFocused();
});

test('open: in a long list of files the one shown is in sight', async ({ workbench: page }) => {
  const names = Array.from({ length: 30 }, (_, i) => `copy${String(i).padStart(2, '0')}.voc`);
  for (const name of names) writeFileSync(fixture(name), readFileSync(fixture('plain.voc')));
  await openFiles(page, names);
  await page.setInputFiles('#pick', fixture('markers.voc'));
  await expect(page.locator('#check-name')).toHaveText('markers.voc');
  const row = page.locator('#files li[aria-current="true"]');
  await expect(row).toContainText('markers.voc');
  const [list, shown] = await Promise.all([page.locator('#files').boundingBox(), row.boundingBox()]);
  expect(shown.y).toBeGreaterThanOrEqual(list.y);
  expect(shown.y + shown.height).toBeLessThanOrEqual(list.y + list.height + 1);
});

test('an input the maker cannot take is a sentence in the page, and nothing in the console', async ({ workbench: page }) => {
  const logged = [];
  page.on('console', (message) => { if (message.type() === 'error') logged.push(message.text()); });
  writeFileSync(fixture('words.txt'), 'not a sound\n');
  await page.click('#tab-make');
  for (const [name, sentence] of [
    ['words.txt', 'words.txt is not audio that this browser can decode.'],
    ['chunk-past-end.wav', /^chunk-past-end\.wav cannot be read as audio: .+; nothing was made\.$/],
  ]) {
    await page.setInputFiles('#make-pick', fixture(name));
    await expect(page.locator('#error')).toHaveText(sentence);
  }
  await page.setInputFiles('#make-pick', fixture('tone8000.wav'));
  await expect(page.locator('#error')).toBeHidden();
  await page.fill('#make-rate', '100');
  await page.click('#make');
  await expect(page.locator('#error')).toHaveText('Choose a rate from 3906 to 1000000 Hz.');
  await page.click('#tab-join');
  await page.click('#join');
  await expect(page.locator('#error')).toHaveText('Add at least one item to join.');
  expect(logged).toEqual([]);
});

test('by keyboard alone: Stop and End loop leave the focus on Play when they are done', async ({ workbench: page }) => {
  await openFiles(page, ['endless.voc']);
  await page.click('#tab-look');
  for (const [control, state] of [['#stop', 'stopped'], ['#end-loop', 'ended']]) {
    await page.locator('#play').focus();
    await page.keyboard.press('Enter');
    await expect(page.locator('#status')).toHaveText('0005');
    await page.locator(control).focus();
    await page.keyboard.press('Enter');
    await expect(page.locator('body')).toHaveAttribute('data-playing', state);
    await expect(page.locator('#play'), control).toBeFocused();
  }
});

test('by keyboard alone: the hidden file input shows its focus on its label', async ({ workbench: page }) => {
  await page.keyboard.press('Tab');
  await expect(page.locator('#pick')).toBeFocused();
  const label = page.locator('label[for="pick"]');
  await expect(label).toHaveCSS('outline-style', 'solid');
  await page.keyboard.press('Tab');
  await expect(label).toHaveCSS('outline-style', 'none');
});

test('make: what the input holds in words, and each Remove button named by what it removes', async ({ workbench: page }) => {
  await page.click('#tab-make');
  await page.setInputFiles('#make-pick', fixture('cues10000.wav'));
  await expect(page.locator('#make-input')).toHaveText('cues10000.wav: 9000 samples at 10000 Hz, 3 cue points, 1 loop.');
  const marks = page.locator('#make-marks li');
  await expect(marks).toHaveCount(4);
  for (const name of ['Remove the marker at sample 1000', 'Remove the marker at sample 2500', 'Remove the marker at sample 7000',
    'Remove the loop over samples 3000 to 6000']) {
    await expect(page.getByRole('button', { name, exact: true })).toHaveCount(1);
  }
  await page.getByRole('button', { name: 'Remove the marker at sample 2500', exact: true }).click();
  await expect(marks).toHaveCount(3);
  await expect(page.locator('#make-marks')).not.toContainText('sample 2500');
});

test('at 360 px the picture keeps its rows apart and the legend keeps each swatch by its word', async ({ workbench: page }) => {
  await page.setViewportSize({ width: 360, height: 800 });
  await openFiles(page, ['markers.voc']);
  await page.click('#tab-look');
  const rows = await page.evaluate(async () => {
    const { pictureRows } = await import('./look.js');
    const canvas = document.getElementById('picture');
    return [1, 2].map((ratio) => ({ ratio, height: canvas.clientHeight * ratio, ...pictureRows(canvas.clientHeight * ratio, ratio) }));
  });
  for (const r of rows) {
    // Each row below the last, and the texts' row above the times along the bottom.
    expect(r.band, `ratio ${r.ratio}`).toBeGreaterThan(r.wave);
    expect(r.loopTop).toBeGreaterThanOrEqual(r.band + r.bandHeight);
    expect(r.markerTop).toBeGreaterThan(r.loopTop + r.font);
    expect(r.textTop).toBeGreaterThanOrEqual(r.markerTop + r.font);
    expect(r.textTop + r.font, `ratio ${r.ratio}, ${r.height} px high`).toBeLessThanOrEqual(r.timeBottom - r.font);
  }
  // Each swatch on the line of the word after it.
  const lines = await page.evaluate(() => [...document.querySelectorAll('.legend .swatch')].map((swatch) => {
    const word = document.createRange();
    word.selectNodeContents(swatch.nextSibling);
    const text = word.getClientRects()[0];
    const box = swatch.getBoundingClientRect();
    return { item: swatch.nextSibling.textContent.trim(), together: box.top < text.bottom && box.bottom > text.top };
  }));
  expect(lines.length).toBeGreaterThan(0);
  for (const { item, together } of lines) expect(together, item).toBe(true);
});

test('readable at 360 px and on a desktop, light and dark, with no serious finding of axe', async ({ workbench: page }) => {
  const axe = readFileSync(new URL('../../node_modules/axe-core/axe.min.js', import.meta.url), 'utf8');
  await openFiles(page, ['markers.voc', 'cut-short.voc']);
  for (const [width, scheme] of [[360, 'light'], [1280, 'dark']]) {
    await page.setViewportSize({ width, height: 800 });
    await page.emulateMedia({ colorScheme: scheme });
    for (const view of ['check', 'look', 'convert', 'make', 'join']) {
      await page.click(`#tab-${view}`);
      await page.addScriptTag({ content: axe });
      const found = await page.evaluate(async () => {
        const result = await window.axe.run(document, { resultTypes: ['violations'] });
        return result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
          .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
      });
      expect(found, `${view} at ${width} px, ${scheme}`).toEqual([]);
      // Nothing wider than the window.
      const wide = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
      expect(wide, `${view} at ${width} px`).toBeLessThanOrEqual(0);
      await page.screenshot({ path: join(screenshots, `${view}-${width}-${scheme}.png`), fullPage: true });
    }
  }
});

base('opens from the folder the install puts it in, served by any static server', async ({ page }) => {
  const prefix = mkdtempSync(join(tmpdir(), 'vox-install-'));
  let installed;
  try {
    execFileSync('cmake', ['--install', nativeBuild, '--prefix', prefix], { stdio: 'ignore' });
    const folder = join(prefix, 'share/resonant-voice-tools/web');
    expect(existsSync(join(folder, 'index.html')), 'the page in the install').toBe(true);
    installed = await startServer(folder);
    await page.goto(installed.url);
    await expect(page.locator('body')).toHaveAttribute('data-ready', 'true');
    await page.setInputFiles('#pick', fixture('markers.voc'));
    await expect(page.locator('#check-summary')).toHaveText('ok');
  } finally {
    await installed?.close();
    rmSync(prefix, { recursive: true, force: true });
  }
});
