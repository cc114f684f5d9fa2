// A static server for the built site on 127.0.0.1 and a free port, started and stopped by the
// tests; it counts what it served. `mounts` serves other folders under a path ({'/files/': dir}).
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize } from 'node:path';

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };

export async function startServer(root, mounts = {}) {
  const served = [];
  const server = createServer(async (request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
    served.push(path);
    try {
      const mount = Object.keys(mounts).find((prefix) => path.startsWith(prefix));
      const file = mount ? join(mounts[mount], path.slice(mount.length)) : join(root, path.endsWith('/') ? `${path}index.html` : path);
      const body = await readFile(file);
      response.writeHead(200, { 'content-type': types[extname(path) || '.html'] || 'application/octet-stream' });
      response.end(body);
    } catch {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}/`, served, close: () => new Promise((resolve) => server.close(resolve)) };
}
