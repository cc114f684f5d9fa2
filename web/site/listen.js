// Playing as the driver plays: the block player read a little ahead of the sound, each piece
// an AudioBuffer at its own rate (the browser resamples it to the device). Counted loops play
// all their passes, an endless loop plays until endLoop() (the driver's Esc), and markers set
// the status word as their place sounds. The play head follows the picture, where each loop
// is drawn once.

const ahead = 0.25;  // seconds of sound read and scheduled before they play
const pieceFrames = 2048;

export class Listener {
  constructor(core, file, layout, { onStatus, onHead, onEnd, onLoop } = {}) {
    this.core = core;
    this.file = file;
    this.layout = layout;
    this.on = { onStatus, onHead, onEnd, onLoop };
    this.context = null;
    this.playback = null;
    this.state = 'stopped';
  }

  async play() {
    this.stop();
    this.context = new AudioContext();
    await this.context.resume();
    this.playback = this.core.playback(this.file.held);
    this.scheduledUntil = this.context.currentTime + 0.05;
    this.pictureTime = 0;
    this.loopStart = 0;
    this.timeline = [];  // {at (audio time), picture, duration, events}
    this.sources = new Set();
    this.status = 0;
    this.readEnded = false;
    this.state = 'playing';
    this.on.onStatus?.(0);
    this.pump();
    this.tick();
  }

  pause() {
    if (this.state !== 'playing') return;
    this.state = 'paused';
    this.context.suspend();
  }
  resume() {
    if (this.state !== 'paused') return;
    this.state = 'playing';
    this.context.resume();
  }
  // Ends the endless (or counted) loop that plays now after its current pass.
  endLoop() {
    return this.playback ? this.playback.requestEnd() : false;
  }
  stop() {
    if (this.playback) this.playback.delete();
    this.playback = null;
    clearTimeout(this.timer);
    cancelAnimationFrame(this.frame);
    if (this.context) this.context.close();
    this.context = null;
    if (this.state !== 'stopped') {
      this.state = 'stopped';
      this.on.onHead?.(null);
    }
  }

  // Reads and schedules the sound up to `ahead` seconds past now.
  pump() {
    if (!this.playback || this.state === 'stopped') return;
    const context = this.context;
    let empty = 0;
    while (!this.readEnded && this.scheduledUntil < context.currentTime + ahead && empty < 64) {
      const frames = this.playback.read(pieceFrames);
      const events = Array.from(this.playback.takeEvents());
      const at = this.scheduledUntil;
      const picture = this.pictureTime;
      for (let i = 0; i < events.length; i += 2) {
        // A new pass starts again at the loop's start in the picture.
        if (events[i] === 1) this.loopStart = this.pictureTime;
        if (events[i] === 2) this.pictureTime = this.loopStart;
      }
      if (frames === 0) {
        if (this.playback.ended()) this.readEnded = true;
        ++empty;
        this.timeline.push({ at, picture, duration: 0, events });
        continue;
      }
      empty = 0;
      const rate = Math.min(Math.max(this.playback.rateHz(), 3000), 768000);
      const channels = this.playback.channels();
      const samples = this.playback.samples();
      const buffer = context.createBuffer(channels, frames, rate);
      for (let c = 0; c < channels; ++c) {
        const data = buffer.getChannelData(c);
        for (let i = 0; i < frames; ++i) data[i] = samples[i * channels + c] / 32768;
      }
      const source = context.createBufferSource();
      source.buffer = buffer;
      source.connect(context.destination);
      source.start(at);
      this.sources.add(source);
      source.onended = () => this.sources.delete(source);
      const duration = frames / this.playback.rateHz();
      this.timeline.push({ at, picture: this.pictureTime, duration, events });
      this.scheduledUntil += frames / rate;
      this.pictureTime += duration;
    }
    this.timer = setTimeout(() => this.pump(), 50);
  }

  // Hands on what has sounded: events in order, the play head, and the end.
  tick() {
    if (!this.context || this.state === 'stopped') return;
    const now = this.context.currentTime;
    while (this.timeline.length && this.timeline[0].at <= now) {
      const piece = this.timeline[0];
      for (let i = 0; i < piece.events.length; i += 2) {
        const [kind, value] = [piece.events[i], piece.events[i + 1]];
        if (kind === 0) {
          this.status = value;
          this.on.onStatus?.(value);
        } else {
          this.on.onLoop?.(kind, value);
        }
      }
      piece.events = [];
      if (piece.at + piece.duration > now) break;
      this.timeline.shift();
    }
    const piece = this.timeline[0];
    if (piece) this.on.onHead?.(piece.picture + Math.max(0, now - piece.at));
    if (this.readEnded && this.timeline.length === 0 && now >= this.scheduledUntil) {
      this.stop();
      this.on.onStatus?.(0);
      this.on.onEnd?.();
      return;
    }
    this.frame = requestAnimationFrame(() => this.tick());
  }
}
