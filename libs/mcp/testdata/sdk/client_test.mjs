// Drives the bridge and the socket server with the official MCP client library. The client
// starts the test bridge over stdio (StdioClientTransport), which connects to a socket server
// over the fake host in a process of its own. Run once with the library's own protocol version
// and once naming "2025-03-26" in the initialize request through a thin wrapping transport.
// A missing node, library or executable fails the test; nothing is skipped.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const sdk = process.env.PELM_MCP_SDK;
const bridge = process.env.PELM_MCP_TEST_BRIDGE;
const serverExe = process.env.PELM_MCP_TEST_SERVER;
for (const [name, value] of Object.entries({ PELM_MCP_SDK: sdk, PELM_MCP_TEST_BRIDGE: bridge, PELM_MCP_TEST_SERVER: serverExe })) {
  if (!value || !fs.existsSync(value)) throw new Error(`${name} is not set or missing: ${value} (run scripts/setup)`);
}
const root = path.join(sdk, '@modelcontextprotocol', 'sdk', 'dist', 'esm');
const { Client } = await import(path.join(root, 'client', 'index.js'));
const { StdioClientTransport } = await import(path.join(root, 'client', 'stdio.js'));
const { LATEST_PROTOCOL_VERSION } = await import(path.join(root, 'types.js'));

assert.equal(LATEST_PROTOCOL_VERSION, '2025-11-25', 'the pinned library speaks 2025-11-25');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Passes everything through; records what arrives and what was sent, and may rewrite the
// version the initialize request names.
class Recording {
  constructor(inner, version) {
    this.inner = inner;
    this.version = version;
    this.received = [];
    this.sent = [];
  }
  set onmessage(handler) {
    this.inner.onmessage = (message, extra) => {
      this.received.push(message);
      handler(message, extra);
    };
  }
  set onclose(handler) { this.inner.onclose = handler; }
  set onerror(handler) { this.inner.onerror = handler; }
  get sessionId() { return this.inner.sessionId; }
  setProtocolVersion(v) { this.inner.setProtocolVersion?.(v); }
  start() { return this.inner.start(); }
  close() { return this.inner.close(); }
  send(message, options) {
    if (this.version && message.method === 'initialize') {
      message = { ...message, params: { ...message.params, protocolVersion: this.version } };
    }
    this.sent.push(message);
    return this.inner.send(message, options);
  }
}

async function startServer(dir) {
  const child = spawn(serverExe, [path.join(dir, 'pelm')], { stdio: ['pipe', 'pipe', 'inherit'] });
  const socket = await new Promise((resolve, reject) => {
    let text = '';
    child.stdout.on('data', (d) => {
      text += d;
      const m = /ready (.*)\n/.exec(text);
      if (m) resolve(m[1]);
    });
    child.on('exit', (code) => reject(new Error(`the test server ended with ${code}`)));
  });
  return { child, socket };
}

async function abandons(client) {
  const r = await client.callTool({ name: 'abandons' });
  return Number(r.content[0].text);
}

async function session(socket, version, abandonedBefore) {
  const expected = version ?? LATEST_PROTOCOL_VERSION;
  const modern = expected >= '2025-06-18';
  console.log(`-- session at ${expected}`);
  const transport = new Recording(
    new StdioClientTransport({ command: bridge, args: ['mcp-bridge', '--socket', socket], stderr: 'inherit' }),
    version);
  const client = new Client({ name: 'sdk-test', version: '1.0.0' });
  await client.connect(transport);
  assert.equal(client.getServerVersion().name, 'Vyx Design');
  assert.equal(client.getServerVersion().version, '0.1.0');
  assert.equal(client.getInstructions(), 'Use the fake tools.');
  const init = transport.received.find((m) => m.id === transport.sent[0].id);
  assert.equal(init.result.protocolVersion, expected);

  const { tools } = await client.listTools();
  assert.deepEqual(tools.map((t) => t.name).slice(0, 3), ['text', 'image', 'structured']);
  assert.equal('outputSchema' in tools[2], modern, 'outputSchema only from 2025-06-18');

  const text = await client.callTool({ name: 'text', arguments: { text: 'hi there' } });
  assert.deepEqual(text.content, [{ type: 'text', text: 'hi there' }]);
  assert.equal(text.isError, false);
  const image = await client.callTool({ name: 'image' });
  assert.deepEqual(image.content, [{ type: 'image', data: 'iVBORw0KGgo=', mimeType: 'image/png' }]);
  const structured = await client.callTool({ name: 'structured' });
  assert.deepEqual(structured.content, [{ type: 'text', text: '{"rows":3}' }]);
  if (modern) assert.deepEqual(structured.structuredContent, { rows: 3 });
  else assert.equal(structured.structuredContent, undefined);

  const failed = await client.callTool({ name: 'fail', arguments: { kind: 'no_document' } });
  assert.equal(failed.isError, true);
  assert.deepEqual(failed.content, [{ type: 'text', text: 'no_document: x' }]);
  const toolError = await client.callTool({ name: 'tool_error' });
  assert.equal(toolError.isError, true);

  await assert.rejects(client.callTool({ name: 'x' }), (e) => {
    assert.equal(e.code, -32602);
    assert.match(e.message, /Unknown tool: x/);
    return true;
  });
  assert.deepEqual(await client.ping(), {});

  // Cancellation: the host sees the abandon, and no answer comes for that id.
  const abort = new AbortController();
  const pending = client.callTool({ name: 'never' }, undefined, { signal: abort.signal });
  await sleep(200);
  abort.abort('test stops waiting');
  await assert.rejects(pending);
  const cancelled = transport.sent.filter((m) => m.method === 'tools/call' && m.params.name === 'never').at(-1).id;
  assert.ok(transport.sent.some((m) => m.method === 'notifications/cancelled' && m.params.requestId === cancelled));
  let seen = 0;
  for (let i = 0; i < 100 && seen <= abandonedBefore; ++i) {
    seen = await abandons(client);
    if (seen <= abandonedBefore) await sleep(20);
  }
  assert.equal(seen, abandonedBefore + 1, 'the host sees the abandoned call');
  await sleep(200);
  assert.ok(!transport.received.some((m) => m.id === cancelled), 'no answer for the cancelled call');

  await client.close();
  return seen;
}

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pelm-sdk-'));
fs.chmodSync(dir, 0o700);
const { child, socket } = await startServer(dir);
let status = 0;
try {
  let abandoned = await session(socket, undefined, 0);
  await session(socket, '2025-03-26', abandoned);
  console.log('ok');
} catch (e) {
  console.error(e);
  status = 1;
} finally {
  child.stdin.end();
  await new Promise((r) => child.on('exit', r));
  fs.rmSync(dir, { recursive: true, force: true });
}
process.exit(status);
