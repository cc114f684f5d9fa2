// WAV files in and out. The file is handed out as a Blob of its pieces, so that a render of
// hundreds of megabytes is never copied into one array; what is read back for the maker is the
// format, the samples' place, cue points with labels, sampler loops and the comment.

function le16(value) {
  return new Uint8Array([value & 0xff, (value >>> 8) & 0xff]);
}
function le32(value) {
  return new Uint8Array([value & 0xff, (value >>> 8) & 0xff, (value >>> 16) & 0xff, (value >>> 24) & 0xff]);
}
function ascii(text) {
  return new Uint8Array([...text].map((c) => c.charCodeAt(0)));
}
function joined(parts) {
  const size = parts.reduce((sum, p) => sum + p.length, 0);
  const out = new Uint8Array(size);
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}
function chunk(id, body) {
  const parts = [ascii(id), le32(body.length), body];
  if (body.length % 2) parts.push(new Uint8Array(1));
  return joined(parts);
}

// A 16-bit WAV file of `samples` (an Int16Array, interleaved) as a Blob: the format, the samples,
// then `metadata`, the chunks that the core's metadata unit wrote (cue points, labels, sampler
// loops, texts), in the order voxrender writes them.
export function wavBlob({ rateHz, channels }, samples, metadata = new Uint8Array(0)) {
  const fmt = chunk('fmt ', joined([le16(1), le16(channels), le32(rateHz), le32(rateHz * channels * 2),
    le16(channels * 2), le16(16)]));
  const dataBytes = samples.length * 2;
  const pad = new Uint8Array(dataBytes % 2);
  const riffSize = 4 + fmt.length + 8 + dataBytes + pad.length + metadata.length;
  const sampleBytes = new Uint8Array(samples.buffer, samples.byteOffset, dataBytes);
  return new Blob([ascii('RIFF'), le32(riffSize), ascii('WAVE'), fmt, ascii('data'), le32(dataBytes), sampleBytes, pad,
    metadata], { type: 'audio/wav' });
}

// What a WAV file holds for the maker: format, where the samples are, cue points with labels,
// sampler loops and the comment. A chunk that runs past the end of the file ends the walk.
export function readWav(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const text = (at, n) => String.fromCharCode(...bytes.subarray(at, at + n));
  if (bytes.length < 12 || text(0, 4) !== 'RIFF' || text(8, 4) !== 'WAVE') return null;
  const facts = { fmt: null, data: null, cues: [], loops: [], comment: null };
  const labels = new Map();
  const walk = (from, to, inside) => {
    for (let at = from; at + 8 <= to;) {
      const id = text(at, 4);
      const size = view.getUint32(at + 4, true);
      const body = at + 8;
      const end = Math.min(body + size, to);
      if (id === 'fmt ' && size >= 16) {
        facts.fmt = { format: view.getUint16(body, true), channels: view.getUint16(body + 2, true),
          rateHz: view.getUint32(body + 4, true), bits: view.getUint16(body + 14, true) };
      } else if (id === 'data') {
        facts.data = { offset: body, size: end - body };
      } else if (id === 'cue ' && size >= 4) {
        const count = Math.min(view.getUint32(body, true), Math.floor((end - body - 4) / 24));
        for (let i = 0; i < count; ++i) {
          facts.cues.push({ id: view.getUint32(body + 4 + 24 * i, true), frame: view.getUint32(body + 4 + 24 * i + 20, true) });
        }
      } else if (id === 'LIST' && size >= 4) {
        walk(body + 4, end, text(body, 4));
      } else if (id === 'labl' && inside === 'adtl' && size >= 4) {
        const raw = bytes.subarray(body + 4, end);
        const nul = raw.indexOf(0);
        labels.set(view.getUint32(body, true), String.fromCharCode(...raw.subarray(0, nul < 0 ? raw.length : nul)));
      } else if (id === 'ICMT' && inside === 'INFO') {
        const raw = bytes.subarray(body, end);
        const nul = raw.indexOf(0);
        facts.comment = raw.slice(0, nul < 0 ? raw.length : nul);
      } else if (id === 'smpl' && size >= 36) {
        const count = Math.min(view.getUint32(body + 28, true), Math.floor((end - body - 36) / 24));
        for (let i = 0; i < count; ++i) {
          const l = body + 36 + 24 * i;
          facts.loops.push({ type: view.getUint32(l + 4, true), start: view.getUint32(l + 8, true),
            end: view.getUint32(l + 12, true) + 1, playCount: view.getUint32(l + 20, true) });
        }
      }
      if (body + size > to) break;
      at = body + size + (size % 2);
    }
  };
  walk(12, bytes.length, null);
  facts.cues = facts.cues.map((cue) => ({ frame: cue.frame, label: labels.get(cue.id) ?? '' }));
  return facts;
}
