// The checker's text in the page: the findings marked, and the one line that stands for a file
// in a list of many (ok, or its first finding with the offset of the block it was found in).
import { cp437 } from './cp437.js';

// What voxlint reports about a file, beside its block lines.
export const findings = [
  'Error in open file.', 'File size too small.', 'Invalid Voice file ID.', 'Read file error.',
  'Blk size too large.', 'Unexpected end of file.', 'End of file without block type 0.', 'Unknown block type.',
  'Not EOF', '*** Nested Loop ***', '*** Without Repeat Begin ***',
];

const blockLine = /^([0-9A-F]{4}):([0-9A-F]{4})  Type = /;

export function checkText(bytes) {
  return cp437(bytes);
}

// The lines of the text (the first `most` of them), each with the offset of the block it belongs
// to (null before the first block) and the findings in it.
export function checkLines(text, most = Infinity) {
  let offset = null;
  const lines = [];
  for (let at = 0; at <= text.length && lines.length < most;) {
    let end = text.indexOf('\n', at);
    if (end < 0) end = text.length;
    const line = text.slice(at, end);
    const head = blockLine.exec(line);
    if (head) offset = parseInt(head[1], 16) * 0x10000 + parseInt(head[2], 16);
    lines.push({ line, offset: head ? offset : null, blockOffset: offset, found: findings.filter((f) => line.includes(f)) });
    at = end + 1;
  }
  return lines;
}

export function lineCount(text) {
  let count = 1;
  for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) ++count;
  return count;
}

export function hex(offset) {
  return `${(offset >>> 16).toString(16).toUpperCase().padStart(4, '0')}:${(offset & 0xffff).toString(16).toUpperCase().padStart(4, '0')}`;
}

const magic = 'Resonant Voice File';
// A header of 26 bytes and one byte of a block.
const smallestFile = 27;

// Why the driver and voxrender refuse a file, or null: they take any file of a header and a
// block whose check word belongs to its version, whatever its first bytes say.
export function notVoiceFile(bytes) {
  if (bytes.length === 0) return 'it is empty';
  if (bytes.length < smallestFile) return `it holds ${bytes.length} bytes, fewer than a header and a block`;
  const version = bytes[22] | (bytes[23] << 8);
  const check = bytes[24] | (bytes[25] << 8);
  const belongs = (~version + 0x1234) & 0xffff;
  if (check !== belongs) {
    const h = (n) => n.toString(16).toUpperCase().padStart(4, '0');
    return `its check word ${h(check)}h does not belong to its version ${h(version)}h`;
  }
  return null;
}

// "ok", or the first finding and where it is: the offset of the block line it stands on or
// follows. A file the checker refuses that does not begin as a voice file does is said to be
// none; the checker itself reads no more of the header than its check word.
export function summary(text, status, bytes = null) {
  if (status !== 0 && bytes && String.fromCharCode(...bytes.subarray(0, magic.length)) !== magic) {
    return { ok: false, line: bytes.length ? 'not a voice file: it does not begin with a voice file\'s header' : 'an empty file' };
  }
  let first = -1;
  let found = null;
  for (const f of findings) {
    const at = text.indexOf(f);
    if (at >= 0 && (first < 0 || at < first)) {
      first = at;
      found = f;
    }
  }
  if (found === null) return status === 0 ? { ok: true, line: 'ok' } : { ok: false, line: 'reported (see its text)' };
  // The block line at or before the finding.
  let blockOffset = null;
  for (let end = first; end >= 0;) {
    const start = text.lastIndexOf('\n', end - 1) + 1;
    const head = blockLine.exec(text.slice(start, start + 24));
    if (head) {
      blockOffset = parseInt(head[1], 16) * 0x10000 + parseInt(head[2], 16);
      break;
    }
    if (start === 0) break;
    end = start - 1;
  }
  return { ok: false, line: `${found.replace(/\.$/, '')} at ${blockOffset === null ? 'the header' : hex(blockOffset)}` };
}

// Lines shown at most; the whole text is saved with the download.
export const shownLines = 20000;

// The text as elements: a line for each line, its findings in <mark>, block lines linked to the
// picture by their offset.
export function renderCheck(pre, text, onBlock) {
  pre.replaceChildren();
  const total = lineCount(text);
  const shown = checkLines(text, shownLines);
  shown.forEach(({ line, offset, found }, i) => {
    const row = document.createElement('span');
    row.className = 'row';
    if (offset !== null) {
      row.dataset.offset = String(offset);
      row.addEventListener('click', () => onBlock?.(offset));
    }
    let rest = line;
    for (const f of found) {
      const at = rest.indexOf(f);
      row.append(rest.slice(0, at));
      const mark = document.createElement('mark');
      mark.textContent = f;
      row.append(mark);
      rest = rest.slice(at + f.length);
    }
    row.append(rest);
    if (i + 1 < total) row.append('\n');
    pre.append(row);
  });
  return total - shown.length;
}
