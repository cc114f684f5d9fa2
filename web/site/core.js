// The page's side of the WebAssembly core: file bytes placed in the module's memory, the
// in-memory file system that the checker and the joiner open their files from, and one call per
// capability. Used alike by the page, its worker and the tests under Node.

let folderCount = 0;

export class Core {
  constructor(module) {
    this.module = module;
  }

  // Room in the module's memory for a file of `size` bytes, to be filled with write().
  allocate(size) {
    const address = this.module._malloc(Math.max(size, 1));
    if (address === 0) throw new Error(`There is not enough memory for a file of ${size} bytes.`);
    return { address, size };
  }
  write(held, offset, bytes) {
    this.module.HEAPU8.set(bytes, held.address + offset);
  }
  release(held) {
    if (held.address) this.module._free(held.address);
    held.address = 0;
  }
  hold(bytes) {
    const held = this.allocate(bytes.length);
    this.write(held, 0, bytes);
    return held;
  }
  bytesOf(held) {
    return this.module.HEAPU8.subarray(held.address, held.address + held.size);
  }

  // A new folder of the file system holding `files` ({name, held}) without copying them: each
  // file's contents are read from the module's memory where they lie (a fresh view each time,
  // since the memory may grow and replace its buffer).
  folderWith(files) {
    const FS = this.module.FS;
    const folder = `/work${++folderCount}`;
    FS.mkdir(folder);
    for (const { name, held } of files) {
      const path = `${folder}/${name}`;
      FS.writeFile(path, new Uint8Array(0));
      const node = FS.lookupPath(path).node;
      const module = this.module;
      Object.defineProperty(node, 'contents', {
        get: () => module.HEAPU8.subarray(held.address, held.address + held.size),
        set: () => {},
        configurable: true,
      });
      node.usedBytes = held.size;
    }
    return folder;
  }
  removeFolder(folder) {
    const FS = this.module.FS;
    for (const name of FS.readdir(folder)) {
      if (name !== '.' && name !== '..') FS.unlink(`${folder}/${name}`);
    }
    FS.rmdir(folder);
  }
  readAndRemove(path) {
    const FS = this.module.FS;
    const bytes = FS.readFile(path);
    FS.unlink(path);
    return bytes;
  }

  // voxlint's text for the file, as bytes, and its exit status. The file lies under the name
  // that voxlint opens for `name` (its extension made .VOC), so that a file dropped under any
  // name is checked.
  check(name, held) {
    const FS = this.module.FS;
    const folder = this.folderWith([{ name: this.module.voiceFileName(name), held }]);
    const before = FS.cwd();
    FS.chdir(folder);
    try {
      const { status, text } = this.module.checkFile(name);
      if (status < 0) throw new Error('The checker could not keep its text.');
      return { status, text };
    } finally {
      FS.chdir(before);
      this.removeFolder(folder);
    }
  }

  // voxcat's run over `items`: {file: name, held} or {text: an item as voxcat takes it, "/S10"}.
  // The target is named `target`. Gives the file made, the program's text and its warnings.
  join(target, items) {
    const FS = this.module.FS;
    // A file named twice is one file of the folder.
    const files = [];
    for (const item of items) {
      const name = item.held ? this.module.voiceFileName(item.file) : null;
      if (name && !files.some((f) => f.name.toUpperCase() === name.toUpperCase())) files.push({ name, held: item.held });
    }
    const folder = this.folderWith(files);
    const before = FS.cwd();
    FS.chdir(folder);
    const list = new this.module.StringList();
    try {
      list.push_back(`/T${target}`);
      for (const item of items) list.push_back(item.held ? item.file : item.text);
      const status = this.module.joinFiles(list, `${folder}.txt`, `${folder}.err`);
      const text = this.readAndRemove(`${folder}.txt`);
      const warnings = this.readAndRemove(`${folder}.err`);
      let file = null;
      const made = FS.readdir(folder).find((name) => !files.some((f) => f.name === name) && name !== '.' && name !== '..');
      if (made) file = FS.readFile(`${folder}/${made}`);
      return { status, text, warnings, file, name: made || null };
    } finally {
      list.delete();
      FS.chdir(before);
      this.removeFolder(folder);
    }
  }

  blocks(held) {
    return this.module.blocks(held.address, held.size);
  }
  layout(held) {
    return this.module.layout(held.address, held.size);
  }
  peaks(held, from, to, columns) {
    return this.module.peaks(held.address, held.size, from, to, columns);
  }
  render(held, endlessPasses = 1) {
    return this.module.renderAtFileRate(held.address, held.size, endlessPasses);
  }
  // What an audio file holds besides its sound, as voxmake reads it (see bind_riff.cpp).
  audioMetadata(held) {
    const folder = this.folderWith([{ name: 'input', held }]);
    try {
      return this.module.readAudioMetadata(`${folder}/input`);
    } finally {
      this.removeFolder(folder);
    }
  }
  // The metadata chunks of a WAV file (see bind_riff.cpp).
  wavMetadataChunks(layout) {
    return this.module.wavMetadataChunks(layout);
  }
  playback(held) {
    return new this.module.Playback(held.address, held.size);
  }

  // voxmake's layout of 8-bit samples (see bind_make.cpp for the options; a text may be given
  // as a string, which goes in as UTF-8, as a command line's does).
  make(samples, options) {
    const held = this.hold(samples);
    try {
      return this.module.makeVoiceFile(held.address, held.size, {
        greedy: false, blockBytes: 0, leastSilence: 0, silenceLevel: 0, texts: [], markers: [], loops: [],
        ...options,
        texts: (options.texts || []).map((t) => Array.from(typeof t === 'string' ? new TextEncoder().encode(t) : t)),
      });
    } finally {
      this.release(held);
    }
  }
  // The maker's 8-bit samples of float samples at full scale +-1.0.
  voiceSamples(floats) {
    const count = floats.length;
    const input = this.allocate(count * 4);
    const output = this.allocate(count);
    try {
      this.module.HEAPF32.set(floats, input.address >> 2);
      this.module.voiceSamplesFrom(input.address, count, output.address);
      return this.bytesOf(output).slice(0, count);
    } finally {
      this.release(input);
      this.release(output);
    }
  }
  timeConstantFor(rateHz) {
    return this.module.timeConstantFor(rateHz);
  }
  rateOfTimeConstant(timeConstant) {
    return this.module.rateOfTimeConstant(timeConstant);
  }
  aboveMadeFor(format, timeConstant) {
    return this.module.aboveMadeFor(format, timeConstant);
  }
  madeForHz(format) {
    return this.module.madeForHz(format);
  }
}
