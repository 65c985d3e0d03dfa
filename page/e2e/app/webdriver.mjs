// A tiny WebDriver client over fetch, enough to drive the desktop app through
// WebKitWebDriver: sessions, scripts, window rectangles and screenshots.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function withTimeout(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} timed out after ${ms} ms`)), ms);
  });
  try {
    return await Promise.race([promise, timeout]);
  } finally {
    clearTimeout(timer);
  }
}

export class Driver {
  static async start() {
    const port = await freePort();
    const child = spawn('WebKitWebDriver', [`--port=${port}`], { stdio: ['ignore', 'ignore', 'inherit'] });
    const base = `http://127.0.0.1:${port}`;
    for (let attempt = 0; attempt < 100; attempt += 1) {
      try {
        const status = await fetch(`${base}/status`);
        if (status.ok) return new Driver(child, base);
      } catch {
        // not listening yet
      }
      await sleep(100);
    }
    child.kill();
    throw new Error('WebKitWebDriver did not start');
  }

  constructor(child, base) {
    this.child = child;
    this.base = base;
  }

  async request(method, path, body) {
    const response = await fetch(`${this.base}${path}`, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const reply = await response.json();
    if (!response.ok) {
      const error = new Error(`${method} ${path}: ${reply.value?.error}: ${reply.value?.message}`);
      error.webdriver = reply.value;
      throw error;
    }
    return reply.value;
  }

  async newSession(binary, args, ms = 20000) {
    const value = await withTimeout(
      this.request('POST', '/session', {
        capabilities: {
          alwaysMatch: {
            browserName: 'pelmora',
            'webkitgtk:browserOptions': { binary, args },
          },
        },
      }),
      ms,
      'creating the WebDriver session',
    );
    return new Session(this, value.sessionId);
  }

  stop() {
    this.child.kill();
  }
}

export class Session {
  constructor(driver, id) {
    this.driver = driver;
    this.id = id;
  }

  call(method, path, body) {
    return this.driver.request(method, `/session/${this.id}${path}`, body);
  }

  // Runs an async function body in the page; `done` is the callback of execute/async.
  executeAsync(body, args = []) {
    return this.call('POST', '/execute/async', { script: body, args });
  }

  execute(body, args = []) {
    return this.call('POST', '/execute/sync', { script: body, args });
  }

  url() {
    return this.call('GET', '/url');
  }

  windowRect() {
    return this.call('GET', '/window/rect');
  }

  setWindowRect(rect) {
    return this.call('POST', '/window/rect', rect);
  }

  screenshot() {
    return this.call('GET', '/screenshot');
  }

  async end() {
    try {
      await withTimeout(this.driver.request('DELETE', `/session/${this.id}`), 5000, 'ending the session');
    } catch {
      // the app may already have exited
    }
  }
}
