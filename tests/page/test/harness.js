'use strict';
// Test harness for the embedded page: a static server for src/, headless
// Chromium driven by playwright-core, a scripted stand-in for the shell's
// page-side API object, and a real WebSocket chat server.

const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const path = require('node:path');
const assert = require('node:assert/strict');
const { chromium } = require('playwright-core');
const { WebSocketServer } = require('ws');

const SRC_DIR = path.resolve(__dirname, '..', '..', '..', 'src');
const SERVICE_ORIGIN = 'https://vorna.test';
const CHROMIUM = process.env.CHROMIUM_PATH || '/usr/bin/chromium';
const T0 = new Date('2026-03-02T09:00:00Z').getTime();

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.webp': 'image/webp',
};

function startStaticServer(root = SRC_DIR) {
  const server = http.createServer((req, res) => {
    let rel = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '');
    if (rel === '') rel = 'index.html';
    let file = path.resolve(root, rel);
    if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      file = path.join(root, 'index.html');
    }
    res.writeHead(200, {
      'Content-Type': CONTENT_TYPES[path.extname(file)] || 'application/octet-stream',
      'Cache-Control': 'no-store',
    });
    res.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({ url: `http://127.0.0.1:${server.address().port}/`, close: () => new Promise((r) => server.close(r)) });
    });
  });
}

function launchBrowser() {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--disable-quic',
    ],
  });
}

// A free loopback port with nothing listening on it.
function closedPort() {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// The chat server side of the local chat protocol.
class ChatServer {
  constructor() {
    this.frames = [];
    this.sockets = [];
    this.rejectNext = 0;
    this.upgrades = 0;
    this.autoCreate = true;
    this.waiters = [];
  }

  async start() {
    this.wss = new WebSocketServer({
      host: '127.0.0.1',
      port: 0,
      path: '/ws',
      verifyClient: (info, cb) => {
        this.upgrades += 1;
        if (this.rejectNext > 0) {
          this.rejectNext -= 1;
          cb(false, 503);
        } else {
          cb(true);
        }
      },
    });
    this.wss.on('connection', (ws) => {
      this.sockets.push(ws);
      ws.on('message', (data) => {
        let frame;
        try { frame = JSON.parse(String(data)); } catch (e) { frame = { raw: String(data) }; }
        this.frames.push({ frame, raw: String(data), socket: ws });
        if (this.autoCreate && frame.type === 'session:create') {
          ws.send(JSON.stringify({ type: 'session:created', chatId: 'chat-' + this.sockets.length }));
        }
        this.notify();
      });
      this.notify();
    });
    await new Promise((r) => this.wss.on('listening', r));
    this.port = this.wss.address().port;
    return this;
  }

  notify() {
    const waiters = this.waiters;
    this.waiters = [];
    waiters.forEach((w) => w());
  }

  async waitFor(predicate, what = 'chat server condition') {
    const deadline = Date.now() + 10000;
    while (!predicate()) {
      if (Date.now() > deadline) throw new Error('timed out waiting for ' + what);
      await new Promise((r) => {
        this.waiters.push(r);
        setTimeout(r, 50);
      });
    }
  }

  framesOfType(type) {
    return this.frames.filter((f) => f.frame.type === type);
  }

  get current() {
    return this.sockets[this.sockets.length - 1];
  }

  send(frame) {
    this.current.send(typeof frame === 'string' ? frame : JSON.stringify(frame));
  }

  async close() {
    this.sockets.forEach((s) => s.terminate());
    await new Promise((r) => this.wss.close(r));
  }
}

function defaultHandlers(env) {
  return {
    check_setup: () => ({ api_key_configured: true, brand_configured: false, claude_installed: true, ready: true }),
    get_app_version: () => '0.5.4',
    check_for_updates: () => ({ updateAvailable: false }),
    list_websites: () => ({ data: [{ id: 'w1', companyName: 'Acme', name: 'acme', url: 'https://acme.test' }] }),
    get_account_info: () => ({ data: { organization: { name: 'Acme Org', plan: 'pro' }, devices: [] } }),
    get_claude_md: () => '',
    get_mcp_servers: () => ({}),
    list_custom_skills: () => [],
    get_brand_context_from_api: () => ({ data: {} }),
    take_pending_deep_links: () => [],
    get_home_dir: () => '/home/tester',
    ensure_dir: () => null,
    start_channel_session: () => env.chat.port,
    check_channel_ready: () => true,
    open_url: () => null,
    save_api_key: () => null,
    save_claude_md: () => null,
    save_custom_skill: () => null,
    delete_custom_skill: () => null,
    create_device_code: () => ({ code: 'ABCD-1234', verifyUrl: SERVICE_ORIGIN + '/auth/device?code=ABCD-1234' }),
    poll_device_code: () => ({ status: 'pending' }),
  };
}

// The stand-in for the page-side API object, with exactly the shape the
// shell injects. Every call goes to the test through one binding.
function apiScript(serviceOrigin) {
  const listeners = {};
  const host = (msg) => window.__vornaHost(msg).then((r) => (r.ok ? r.value : Promise.reject(r.error)));
  window.__VORNA__ = {
    core: { invoke: (name, args = {}) => host({ kind: 'invoke', name, args }) },
    event: {
      listen: (name, handler) => {
        (listeners[name] = listeners[name] || []).push(handler);
        host({ kind: 'listen', name });
        return Promise.resolve(() => {
          listeners[name] = (listeners[name] || []).filter((h) => h !== handler);
        });
      },
      emit: (name, payload) => host({ kind: 'emit', name, payload }),
    },
    dialog: {
      open: (options) => host({ kind: 'dialog', options }),
      message: (text) => host({ kind: 'message', text }),
      save: (options) => host({ kind: 'save', options }),
    },
    shell: { open: (url) => host({ kind: 'shell', url }) },
    deepLink: { getCurrent: () => Promise.resolve(null) },
    app: { serviceOrigin },
  };
  Object.defineProperty(window, '__vornaEmitFromNative', {
    value: (name, payload) => (listeners[name] || []).forEach((h) => h({ event: name, payload })),
  });
}

class Env {
  constructor(browser, site) {
    this.browser = browser;
    this.site = site;
    this.calls = [];
    this.answered = {};
    this.console = [];
    this.handlers = {};
    this.dialog = () => null;
    this.waiters = [];
  }

  // options: handlers (overrides), storage (local storage items), clock (default true), viewport
  async open(options = {}) {
    this.chat = await new ChatServer().start();
    this.handlers = Object.assign(defaultHandlers(this), options.handlers || {});
    this.context = await this.browser.newContext({ viewport: options.viewport || { width: 1100, height: 720 } });
    // Only the loopback origin is reachable; the web-font import must fail
    // quietly, as it does without internet.
    await this.context.route((url) => !['127.0.0.1', 'localhost'].includes(url.hostname), (route) => route.abort());
    await this.context.exposeBinding('__vornaHost', (source, msg) => this.onHost(msg));
    await this.context.addInitScript(apiScript, SERVICE_ORIGIN);
    if (options.storage) {
      await this.context.addInitScript((items) => {
        if (!sessionStorage.getItem('__seeded')) {
          sessionStorage.setItem('__seeded', '1');
          for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v);
        }
      }, options.storage);
    }
    this.context.setDefaultTimeout(10000);
    this.page = await this.context.newPage();
    this.page.on('console', (m) => {
      this.console.push({ type: m.type(), text: m.text() });
      this.notify();
    });
    this.page.on('pageerror', (e) => this.console.push({ type: 'pageerror', text: String(e) }));
    if (options.clock !== false) {
      // The installed clock runs in real time until it is paused, and it cannot
      // be paused at a moment already past: a busy machine can take well over a
      // second between the two calls, never a minute (each call times out first).
      await this.page.clock.install({ time: T0 });
      await this.page.clock.pauseAt(T0 + 60 * 1000);
    }
    await this.page.goto(this.site.url);
    return this;
  }

  async onHost(msg) {
    if (msg.kind === 'listen' || msg.kind === 'emit') {
      this.calls.push({ name: 'event.' + msg.kind, args: msg });
      this.notify();
      return { ok: true, value: null };
    }
    if (msg.kind === 'dialog') {
      this.calls.push({ name: 'dialog.open', args: msg.options });
      this.notify();
      try {
        return { ok: true, value: await this.dialog(msg.options) };
      } catch (e) {
        return { ok: false, error: String(e) };
      }
    }
    if (msg.kind !== 'invoke') return { ok: true, value: null };
    this.calls.push({ name: msg.name, args: msg.args });
    this.notify();
    const handler = this.handlers[msg.name];
    try {
      if (!handler) throw `Command ${msg.name} not found`;
      const value = await handler(msg.args, this);
      return { ok: true, value: value === undefined ? null : value };
    } catch (e) {
      return { ok: false, error: typeof e === 'string' ? e : String(e && e.message) };
    } finally {
      this.answered[msg.name] = (this.answered[msg.name] || 0) + 1;
      this.notify();
    }
  }

  notify() {
    const waiters = this.waiters;
    this.waiters = [];
    waiters.forEach((w) => w());
  }

  async waitFor(predicate, what = 'condition') {
    const deadline = Date.now() + 10000;
    for (;;) {
      const value = await predicate();
      if (value) return value;
      if (Date.now() > deadline) throw new Error('timed out waiting for ' + what);
      await new Promise((r) => {
        this.waiters.push(r);
        setTimeout(r, 25);
      });
    }
  }

  callsOf(name) {
    return this.calls.filter((c) => c.name === name);
  }

  waitForCalls(name, count = 1) {
    return this.waitFor(() => this.callsOf(name).length >= count, `${count} call(s) of ${name}`);
  }

  // Waits until `count` calls of a command were answered and the page has
  // taken the answers in (a round trip behind them lets their continuations run).
  async waitForAnswers(name, count = 1) {
    await this.waitFor(() => (this.answered[name] || 0) >= count, `${count} answer(s) to ${name}`);
    await this.settle();
  }

  async settle() {
    await this.page.evaluate(() => new Promise((r) => queueMicrotask(r)));
  }

  consoleHas(text) {
    return this.console.some((m) => m.text.includes(text));
  }

  // Advances the page's fake clock.
  tick(ms) {
    return this.page.clock.runFor(ms);
  }

  // Draws frames until every reply is all in: a long reply goes into its
  // bubble over several frames, and the bubble carries aria-busy until then.
  // Gives the number of frames drawn.
  async replyShown() {
    for (let frames = 0; ; frames++) {
      if ((await this.page.locator('#chat-messages [aria-busy]').count()) === 0) return frames;
      if (frames >= 2000) throw new Error('a reply still coming in after 2000 frames');
      await this.tick(16);
    }
  }

  text(selector) {
    return this.page.locator(selector).innerText();
  }

  async visible(selector) {
    return this.page.locator(selector).isVisible();
  }

  async hasClass(selector, cls) {
    return this.page.locator(selector).evaluate((el, c) => el.classList.contains(c), cls);
  }

  waitText(selector, expected) {
    return this.waitFor(async () => {
      const t = await this.page.locator(selector).textContent();
      return t === expected;
    }, `text of ${selector} to be ${JSON.stringify(expected)}`);
  }

  // Runs the chat start whose start_channel_session is call number `startCall`
  // through the readiness wait to the socket's session:create (and, while the
  // server answers it, the open chat stage).
  async finishChatStart(startCall) {
    const n = startCall || Math.max(1, this.callsOf('start_channel_session').length);
    await this.waitForAnswers('start_channel_session', n);
    const ready = this.answered.check_channel_ready || 0;
    await this.tick(2000);
    await this.waitForAnswers('check_channel_ready', ready + 1);
    const frames = this.chat.framesOfType('session:create').length;
    await this.tick(1000);
    await this.chat.waitFor(() => this.chat.framesOfType('session:create').length > frames, 'session:create');
    if (this.chat.autoCreate) await this.waitFor(() => this.visible('#chat-ui'), 'chat stage');
  }

  async close() {
    if (this.context) await this.context.close();
    if (this.chat) await this.chat.close();
  }
}

// One browser and static server per test file; one fresh context per test.
function setup(t) {
  const state = {};
  const { before, after, afterEach } = require('node:test');
  before(async () => {
    state.site = await startStaticServer();
    state.browser = await launchBrowser();
  });
  afterEach(async () => {
    if (state.env) await state.env.close();
    state.env = null;
  });
  after(async () => {
    if (state.browser) await state.browser.close();
    if (state.site) await state.site.close();
  });
  return async (options) => {
    if (state.env) await state.env.close();
    state.env = new Env(state.browser, state.site);
    return state.env.open(options);
  };
}

module.exports = { setup, closedPort, SERVICE_ORIGIN, SRC_DIR, assert, T0 };
