// The maker's search off the page's thread: the core is started here from the module and the
// compiled wasm that the page hands over, so the worker asks the network for nothing.
let core = null;

self.onmessage = async ({ data }) => {
  try {
    if (data.init) {
      const { default: createCore } = await import(data.init.coreUrl);
      const { Core } = await import(data.init.bindingUrl);
      const module = await createCore({
        // The module's own place is a blob: the wasm comes compiled from the page, not by name.
        locateFile: (name) => name,
        instantiateWasm(imports, done) {
          WebAssembly.instantiate(data.init.wasm, imports).then((instance) => done(instance));
          return {};
        },
      });
      core = new Core(module);
      self.postMessage({ ready: true });
      return;
    }
    const file = core.make(data.samples, data.options);
    self.postMessage({ file }, [file.buffer]);
  } catch (error) {
    self.postMessage({ error: String(error?.message || error) });
  }
};
