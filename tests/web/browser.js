// A small driver for Debian's Chromium over the DevTools protocol, spoken through the pipe
// that --remote-debugging-pipe opens (no WebSocket, no package), and a static server for a
// folder on 127.0.0.1. Used by the page's tests.
"use strict";
const { spawn } = require("child_process");
const fs = require("fs");
const http = require("http");
const os = require("os");
const path = require("path");

// Chromium from the PATH (or $CHROMIUM), started headless with a fresh profile in a folder of
// its own, which goes when it closes.
async function launch({ width = 1280, height = 960 } = {}) {
  const executable = process.env.CHROMIUM || findOnPath(["chromium", "chromium-browser"]);
  if (!executable) throw new Error("no chromium on the PATH");
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "intro-chromium-"));
  const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--mute-audio", `--window-size=${width},${height}`, `--user-data-dir=${profile}`,
                "--remote-debugging-pipe", "about:blank"];
  // Chromium's sandbox does not start as root; every other user keeps it.
  if (process.getuid && process.getuid() === 0) args.unshift("--no-sandbox");
  // In a process group of its own, so that its helpers end with it.
  const child = spawn(executable, args,
                      { stdio: ["ignore", "ignore", "pipe", "pipe", "pipe"], detached: true });
  let log = "";
  child.stderr.on("data", (d) => { log += d; });
  const browser = new Browser(child, profile);
  browser.log = () => log;
  await browser.send("Browser.getVersion");
  return browser;
}

function findOnPath(names) {
  for (const dir of (process.env.PATH || "").split(":")) {
    for (const name of names) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch (e) {}
    }
  }
  return null;
}

class Browser {
  constructor(child, profile) {
    this.child = child;
    this.profile = profile;
    this.next = 1;
    this.pending = new Map();
    this.listeners = [];
    let buffer = "";
    child.stdio[4].on("data", (data) => {
      buffer += data.toString("utf8");
      let end;
      while ((end = buffer.indexOf("\0")) >= 0) {
        const message = JSON.parse(buffer.slice(0, end));
        buffer = buffer.slice(end + 1);
        if (message.id && this.pending.has(message.id)) {
          const { resolve, reject } = this.pending.get(message.id);
          this.pending.delete(message.id);
          if (message.error) reject(new Error(message.error.message));
          else resolve(message.result);
        } else if (message.method) {
          for (const listener of this.listeners) listener(message);
        }
      }
    });
    this.exited = new Promise((resolve) => child.on("exit", resolve));
  }
  send(method, params = {}, sessionId) {
    const id = this.next++;
    const message = { id, method, params };
    if (sessionId) message.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      this.child.stdio[3].write(JSON.stringify(message) + "\0");
    });
  }
  // The tabs opened and not yet closed.
  pages = new Set();
  // A new tab, attached: its commands go through the returned page.
  async open(url) {
    const { targetId } = await this.send("Target.createTarget", { url: "about:blank" });
    const { sessionId } = await this.send("Target.attachToTarget", { targetId, flatten: true });
    const page = new Page(this, sessionId, targetId);
    await page.send("Page.enable");
    await page.send("Runtime.enable");
    const loaded = page.event("Page.loadEventFired");
    await page.send("Page.navigate", { url });
    await loaded;
    this.pages.add(page);
    return page;
  }
  // Closes every tab still open: one left open would go on playing, and drawing, behind
  // the next.
  async closePages() {
    for (const page of [...this.pages]) await page.close().catch(() => {});
  }
  async close() {
    try {
      await Promise.race([this.send("Browser.close"), delay(2000)]);
    } catch (e) {}
    if (this.child.exitCode === null) this.child.kill("SIGKILL");
    await this.exited;
    try {
      process.kill(-this.child.pid, "SIGKILL");
    } catch (e) {}
    fs.rmSync(this.profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
}

class Page {
  constructor(browser, sessionId, targetId) {
    this.browser = browser;
    this.sessionId = sessionId;
    this.targetId = targetId;
    this.console = [];
    browser.listeners.push((m) => {
      if (m.sessionId === sessionId && m.method === "Runtime.consoleAPICalled") {
        this.console.push(m.params.args.map((a) => a.value).join(" "));
      }
    });
  }
  send(method, params) {
    return this.browser.send(method, params, this.sessionId);
  }
  // Closes the tab.
  close() {
    this.browser.pages.delete(this);
    return this.browser.send("Target.closeTarget", { targetId: this.targetId });
  }
  event(method) {
    return new Promise((resolve) => {
      const listener = (m) => {
        if (m.sessionId === this.sessionId && m.method === method) {
          this.browser.listeners.splice(this.browser.listeners.indexOf(listener), 1);
          resolve(m.params);
        }
      };
      this.browser.listeners.push(listener);
    });
  }
  async evaluate(expression) {
    const result = await this.send("Runtime.evaluate",
                                   { expression, awaitPromise: true, returnByValue: true });
    if (result.exceptionDetails) throw new Error(result.exceptionDetails.text + ": " + expression);
    return result.result.value;
  }
  // Evaluates `expression` every 20 ms until it is true or `seconds` have passed.
  async waitFor(expression, seconds) {
    const end = Date.now() + seconds * 1000;
    for (;;) {
      const value = await this.evaluate(expression);
      if (value) return value;
      if (Date.now() > end) throw new Error(`timed out waiting for ${expression}`);
      await delay(20);
    }
  }
  // A key typed as a user would: it counts as a gesture for the page.
  async press(key, code = key, keyCode = 0) {
    for (const type of ["keyDown", "keyUp"]) {
      await this.send("Input.dispatchKeyEvent", {
        type, key, code, windowsVirtualKeyCode: keyCode,
        text: type === "keyDown" && key.length === 1 ? key : undefined,
      });
    }
  }
  // The page as shown, as a PNG.
  async screenshot() {
    const { data } = await this.send("Page.captureScreenshot", { format: "png" });
    return Buffer.from(data, "base64");
  }
}

function delay(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Serves `root` on 127.0.0.1 at a free port; `missing` names files answered with 404, and
// `types` gives content types in place of the usual ones.
function serve(root, { missing = [], types: given = {} } = {}) {
  const types = { ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm",
                  ".png": "image/png", ".json": "application/json", ...given };
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, "http://x").pathname).slice(1) ||
                 "index.html";
    const file = path.join(root, name);
    if (missing.includes(name) || !file.startsWith(root + path.sep) || !fs.existsSync(file)) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, {
      "Content-Type": types[path.extname(name)] || "application/octet-stream",
      "Cache-Control": "no-store",
    });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => {
      resolve({ url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() });
    });
  });
}

module.exports = { launch, serve, delay };
