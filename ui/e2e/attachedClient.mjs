// An outside client of attached control, as a test or benchmark plays it: it finds the program
// through its discovery files and sends one request per connection over the control socket.
import { readdirSync, readFileSync } from 'node:fs';
import { createConnection } from 'node:net';
import { join } from 'node:path';

/** The discovery files in a control-sessions folder: path, exact text and parsed record. */
export function readDiscoveryFiles(folder) {
  let names = [];
  try {
    names = readdirSync(folder).filter((name) => name.endsWith('.json'));
  } catch {
    return [];
  }
  return names.map((name) => {
    const path = join(folder, name);
    const text = readFileSync(path, 'utf8');
    return { path, text, record: JSON.parse(text) };
  });
}

/** A request of this session with a null payload unless `extra` says otherwise. */
export function attachedRequest(record, requestId, command, extra = {}) {
  return { protocol: 'veyra.vrl.control.v1', sessionId: record.sessionId, nonce: record.nonce, requestId, command, payload: null, ...extra };
}

/** Sends one request (an object, or text as it is) and resolves to the answer's text. */
export function sendAttached(pipeName, request) {
  return new Promise((resolve, reject) => {
    const socket = createConnection(pipeName);
    let text = '';
    socket.setEncoding('utf8');
    socket.on('data', (chunk) => (text += chunk));
    socket.on('end', () => resolve(text));
    socket.on('error', reject);
    socket.end(typeof request === 'string' ? request : JSON.stringify(request));
  });
}
