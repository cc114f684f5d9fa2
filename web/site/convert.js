// The WAV download, as voxrender writes it. A file whose sound has one rate is rendered by the
// core at that rate, sample for sample; one of several rates is played into the browser's
// OfflineAudioContext at its highest rate, and so resampled by the browser.
import { wavBlob } from './wav.js';

// The first cue points and sampler loops that a written file keeps, as voxrender keeps them.
const mostCues = 1400;
const mostLoops = 16;

// The texts of the text blocks, one to a line, as the comment.
export function commentOf(texts) {
  const parts = [];
  texts.forEach((text, i) => {
    if (i > 0) parts.push(10);
    parts.push(...text);
  });
  return new Uint8Array(parts.slice(0, 2000));
}

// {blob, exact, rateHz, channels, seconds} or {tooLong} ; exact: sample for sample.
export async function renderWav(core, held, { passes = 1, texts = [] } = {}) {
  const render = core.render(held, passes);
  if (render.tooLong) return { tooLong: true, seconds: render.seconds };
  const comment = commentOf(texts);
  if (render.oneRate) {
    const metadata = core.wavMetadataChunks({
      rateHz: render.rateHz, cueFrames: Array.from(render.cueFrames), cueValues: Array.from(render.cueValues),
      loopStarts: Array.from(render.loopStarts.subarray(0, mostLoops)), loopEnds: Array.from(render.loopEnds.subarray(0, mostLoops)),
      texts: texts.map((t) => Array.from(t)), comment: Array.from(comment),
    });
    const blob = wavBlob({ rateHz: render.rateHz, channels: render.channels }, render.samples, metadata);
    return { blob, exact: true, rateHz: render.rateHz, channels: render.channels, seconds: render.seconds };
  }
  return renderResampled(core, held, passes, texts, comment);
}

// The stretches placed one after another on the browser's time line at the highest rate.
async function renderResampled(core, held, passes, texts, comment) {
  const playback = core.playback(held);
  const stretches = [];
  let highest = 0;
  let channels = 1;
  const cues = [];
  let seconds = 0;
  let pass = 0;
  try {
    for (let empty = 0; !playback.ended() && empty < 64;) {
      const frames = playback.read(65536);
      const events = playback.takeEvents();
      for (let i = 0; i < events.length; i += 2) {
        if (events[i] === 0 && cues.length < mostCues) cues.push({ seconds, value: events[i + 1] });
        // Endless loops end after the passes asked for.
        if (events[i] === 1) pass = 1;
        if (events[i] === 2) ++pass;
        if ((events[i] === 1 || events[i] === 2) && events[i + 1] === 0xffff && pass >= passes) playback.requestEnd();
      }
      if (frames === 0) {
        ++empty;
        continue;
      }
      empty = 0;
      const rate = Math.min(playback.rateHz(), 768000);
      stretches.push({ start: seconds, rate, channels: playback.channels(), samples: playback.samples().slice() });
      highest = Math.max(highest, rate);
      channels = Math.max(channels, playback.channels());
      seconds += frames / rate;
    }
  } finally {
    playback.delete();
  }
  const rateHz = Math.round(highest);
  const length = Math.max(1, Math.ceil(seconds * rateHz));
  const context = new OfflineAudioContext(channels, length, rateHz);
  for (const s of stretches) {
    const frames = s.samples.length / s.channels;
    const buffer = context.createBuffer(s.channels, frames, Math.max(3000, s.rate));
    for (let c = 0; c < s.channels; ++c) {
      const data = buffer.getChannelData(c);
      for (let i = 0; i < frames; ++i) data[i] = s.samples[i * s.channels + c] / 32768;
    }
    const source = context.createBufferSource();
    source.buffer = buffer;
    source.connect(context.destination);
    source.start(s.start);
  }
  const rendered = await context.startRendering();
  const out = new Int16Array(rendered.length * channels);
  for (let c = 0; c < channels; ++c) {
    const data = rendered.getChannelData(c);
    for (let i = 0; i < rendered.length; ++i) {
      out[i * channels + c] = Math.max(-32768, Math.min(32767, Math.round(data[i] * 32768)));
    }
  }
  const metadata = core.wavMetadataChunks({
    rateHz, cueFrames: cues.map((cue) => Math.round(cue.seconds * rateHz)), cueValues: cues.map((cue) => cue.value),
    loopStarts: [], loopEnds: [], texts: texts.map((t) => Array.from(t)), comment: Array.from(comment),
  });
  const blob = wavBlob({ rateHz, channels }, out, metadata);
  return { blob, exact: false, rateHz, channels, seconds };
}
