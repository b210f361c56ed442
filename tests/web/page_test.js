// The web page in Debian's Chromium, against the native show:
//   node page_test.js SITE_DIR INTRO KOLVEN.MOD REFERENCE_SHOW
// SITE_DIR is the built page, INTRO and KOLVEN.MOD the native programs, REFERENCE_SHOW the
// tool that writes the native show's frame hashes and audio.
"use strict";
const { spawn } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");
const zlib = require("zlib");
const { launch, serve, delay } = require("./browser.js");

const [site, intro, kolven, referenceShow] = process.argv.slice(2);
const work = fs.mkdtempSync(path.join(os.tmpdir(), "intro-page-test-"));

// Runs `program` with `args` in `cwd`, its standard input empty; its standard output, once
// it has ended with `exitCode`.
function runProgram(program, args, cwd, exitCode = 0) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, { cwd, stdio: ["ignore", "pipe", "pipe"] });
    let out = "", err = "";
    child.stdout.on("data", (d) => { out += d; });
    child.stderr.on("data", (d) => { err += d; });
    child.on("error", reject);
    child.on("close", (status) => {
      if (status === exitCode) resolve(out);
      else reject(new Error(`${path.basename(program)} ${args.join(" ")} ended with ${status}: ${err}`));
    });
  });
}

// The native intro's standard output, run with `args` in a folder of its own that holds
// KOLVEN.MOD when `withKolven`; its exit code must be `exitCode`.
function native(args, withKolven = true, exitCode = 0) {
  const folder = fs.mkdtempSync(path.join(work, "native-"));
  if (withKolven) fs.copyFileSync(kolven, path.join(folder, "KOLVEN.MOD"));
  return runProgram(intro, args, folder, exitCode);
}

// The native show on the virtual clock, made once for all the cases as the test starts: its
// console (as --hash prints it), the hash of each of its frames and everything it plays.
// $PAGE_REFERENCE names a folder where the suite made it once for all the groups.
let reference = null;
function nativeShow() {
  if (!reference) {
    reference = (async () => {
      let folder = process.env.PAGE_REFERENCE, text;
      if (folder) {
        text = fs.readFileSync(path.join(folder, "console.txt"), "utf8");
      } else {
        folder = fs.mkdtempSync(path.join(work, "reference-"));
        [text] = await Promise.all([native(["--yes", "--hash"]), runProgram(referenceShow, [folder], folder)]);
      }
      const read = (name) => fs.readFileSync(path.join(folder, name));
      return {
        text,
        frameCount: Number(text.match(/frame hash: \S+ \((\d+) frames\)/)[1]),
        // The credits: the console after the start-up, without the hash line.
        credits: text.slice(text.indexOf("\n", text.indexOf("Loading module")) + 1).replace(/frame hash: .*\n/, ""),
        hashes: read("frames.bin"),
        audio: read("audio.raw"),
        audioStart: Number(read("audio.txt")),
      };
    })();
  }
  return reference;
}

// An RGB(A) PNG as Chromium's screenshots are, or an indexed one as --frames writes them:
// 8 bits a channel, not interlaced.
function decodePng(png) {
  let offset = 8, width = 0, height = 0, channels = 0, palette = null;
  const data = [];
  while (offset < png.length) {
    const length = png.readUInt32BE(offset), type = png.toString("ascii", offset + 4, offset + 8);
    const body = png.subarray(offset + 8, offset + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      channels = { 2: 3, 3: 1, 6: 4 }[body[9]];
      if (body[8] !== 8 || !channels || body[12] !== 0) throw new Error("unexpected PNG format");
    } else if (type === "PLTE") {
      palette = Buffer.from(body);
    } else if (type === "IDAT") {
      data.push(body);
    }
    offset += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels, out = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)], line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? out[y * stride + i - channels] : 0;
      const b = y > 0 ? out[(y - 1) * stride + i] : 0;
      const c = y > 0 && i >= channels ? out[(y - 1) * stride + i - channels] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const predictor = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      out[y * stride + i] = (line[i] + predictor) & 255;
    }
  }
  return { width, height, channels, palette, data: out, pixel: (x, y) => out.subarray((y * width + x) * channels, (y * width + x) * channels + 3) };
}

const level8 = (v) => ((v & 63) << 2) | ((v & 63) >> 4);

const cases = [];
const test = (name, body) => cases.push({ name, body });
function check(condition, message) {
  if (!condition) throw new Error(message);
}

// A 1280x960 screenshot of the page shows `frame` (64,000 palette indices, then 768 DAC
// levels) exactly.
function checkScreenshot(shot, frame) {
  check(shot.width === 1280 && shot.height === 960, `screenshot ${shot.width}x${shot.height}`);
  // 1280x960 is four times 320x240: each pixel 4 wide and 4.8 tall. Its centre shows its
  // colour exactly; the bands' edges are the only place a filter may blend.
  let wrong = 0, lit = 0;
  for (let y = 0; y < 200; y++) {
    for (let x = 0; x < 320; x++) {
      const index = frame[320 * y + x], got = shot.pixel(4 * x + 2, Math.floor(4.8 * y + 2.4));
      const want = [0, 1, 2].map((c) => level8(frame[64000 + 3 * index + c]));
      if (want.some((v, c) => Math.abs(v - got[c]) > 2)) wrong++;
      if (got[0] + got[1] + got[2] > 30) lit++;
    }
  }
  check(lit > 8000, `the picture is dark (${lit} lit pixels)`);
  check(wrong === 0, `${wrong} pixels differ from the frame`);
}

// A frame's hash as the reference tool makes it: two lanes of FNV-1a over its 32-bit
// little-endian words, with different primes.
function frameHash(bytes) {
  let a = 2166136261, b = 2166136261;
  for (let i = 0; i < bytes.length; i += 4) {
    const word = bytes.readUInt32LE(i);
    a = Math.imul(a ^ word, 16777619);
    b = Math.imul(b ^ word, 0x5bd1e995);
  }
  return (BigInt(b >>> 0) << 32n) | BigInt(a >>> 0);
}

// The page's frame `shown` (pageFrame) is the native show's frame of its number.
async function checkNativeFrame(shown, what) {
  const { hashes } = await nativeShow();
  const at = 8 * shown.number;
  check(at + 8 <= hashes.length && hashes.readBigUInt64LE(at) !== 0n, `${what}: native shows no frame ${shown.number}`);
  check(frameHash(shown.bytes) === hashes.readBigUInt64LE(at), `${what}: frame ${shown.number} is not the native one`);
}

// The page's displayed frame as the same bytes, with its number.
async function pageFrame(page) {
  const { number, bytes } = await page.evaluate(`(() => {
    const f = Intro.frame(), all = new Uint8Array(64768);
    all.set(f.pixels);
    all.set(f.dac, 64000);
    let text = "";
    for (let i = 0; i < all.length; i += 8192) text += String.fromCharCode(...all.subarray(i, i + 8192));
    return { number: f.number, bytes: btoa(text) };
  })()`);
  return { number, bytes: Buffer.from(bytes, "base64") };
}

// How much of each stream's start the page keeps for the audio's checks (Intro.listen):
// a quarter of a second.
const Heard = 11025;

// The first stream the page started after stream `after`, as it handed it to the audio
// worklet: its first quarter second is what the native show plays from the moment its first
// frame is due at, which is `at` (in the show's time units) or, given [low, high], a moment
// in there. Returns that moment.
async function checkHeard(page, after, at, what) {
  await page.waitFor(`Intro.heard && Intro.heard.stream > ${after} && Intro.heard.frames === ${Heard}`, 10);
  const heard = await page.evaluate(`(() => {
    const h = Intro.heard, bytes = new Uint8Array(h.samples.buffer);
    let text = "";
    for (let i = 0; i < bytes.length; i += 8192) text += String.fromCharCode(...bytes.subarray(i, i + 8192));
    return { first: h.first, gap: h.gap, bytes: btoa(text) };
  })()`);
  const [low, high] = Array.isArray(at) ? at : [at, at];
  check(heard.first >= low && heard.first <= high,
        `${what}: the audio starts at sample ${heard.first / 70}, not ${low === high ? low / 70 : `within ${low / 70} to ${high / 70}`}`);
  check(!heard.gap, `${what}: a tick is missing from the audio handed over`);
  const { audio, audioStart } = await nativeShow();
  const samples = Buffer.from(heard.bytes, "base64"), from = 4 * (heard.first - audioStart) / 70;
  check(Number.isInteger(from) && from >= 0 && from + samples.length <= audio.length,
        `${what}: the native show plays nothing at sample ${heard.first / 70}`);
  let wrong = 0, first = -1;
  for (let i = 0; i < samples.length; i += 2) {
    if (samples.readInt16LE(i) !== audio.readInt16LE(from + i)) {
      if (!wrong++) first = i >> 2;
    }
  }
  check(wrong === 0, `${what}: ${wrong} of ${samples.length / 2} samples differ from the native show's from sample ${heard.first / 70}, the first ${first} frames in`);
  return heard.first;
}

// Moves the mouse onto the element with id `id` (which shows the bar) and clicks it.
async function click(page, id) {
  const [x, y] = await page.evaluate(`(() => { const r = document.getElementById('${id}').getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()`);
  await page.send("Input.dispatchMouseEvent", { type: "mouseMoved", x: x - 5, y });
  await page.send("Input.dispatchMouseEvent", { type: "mouseMoved", x, y });
  if (await page.evaluate(`document.getElementById('bar').contains(document.getElementById('${id}'))`)) {
    await page.waitFor("Intro.barShown()", 2);
  }
  for (const type of ["mousePressed", "mouseReleased"]) {
    await page.send("Input.dispatchMouseEvent", { type, x, y, button: "left", clickCount: 1 });
  }
}

let browser, server, missingServer, octetServer;

// A page of the site at `url` (server.url unless given), at 640x480 unless `metrics` says
// otherwise (Chromium draws in software here: a quarter of 1280x960's pixels), keeping the
// start of each audio stream for checkHeard; once its prompt is shown.
async function openPage(url = server.url, metrics = { width: 640, height: 480, deviceScaleFactor: 1, mobile: false }) {
  const page = await browser.open(url);
  if (metrics) await page.send("Emulation.setDeviceMetricsOverride", metrics);
  await page.evaluate(`Intro.listen(${Heard})`);
  await page.waitFor("Intro.consoleText().endsWith('(Y/N) ')", 20);
  return page;
}

// Answers y and pauses as soon as the show's picture is there.
async function startPaused(page) {
  await page.press("y", "KeyY", 89);
  await page.waitFor("Intro.frameNumber >= 1", 20);
  await page.press(" ", "Space", 32);
  await page.waitFor("Intro.paused()", 5);
}

// Paused, the page shows frame `number` and holds it; returns it, checked against the
// native frame.
async function landsOn(page, number, what) {
  await page.waitFor(`Intro.frameNumber === ${number} && Intro.paused() && Intro.drawn && Intro.drawn.number === ${number}`, 10);
  const shown = await pageFrame(page);
  check(shown.number === number, `${what}: frame ${shown.number}, not ${number}`);
  await checkNativeFrame(shown, what);
  return shown;
}

// Ends the show with Esc; it ends in order.
async function escape(page) {
  await page.press("Escape", "Escape", 27);
  await page.waitFor("Intro.exitCode !== null", 20);
  check(await page.evaluate("Intro.exitCode") === 0, "exit code");
}

test("the virtual-clock mode prints the native frame hash", async () => {
  const expected = (await nativeShow()).text.match(/frame hash: .*/)[0];
  const page = await browser.open(server.url + "?hash");
  await page.waitFor("Intro.exitCode !== null", 120);
  const text = await page.evaluate("Intro.consoleText()");
  check(text.includes(expected + "\n"), `page: ${text.match(/frame hash: .*/)}, native: ${expected}`);
  check(await page.evaluate("Intro.exitCode") === 0, "exit code");
});

test("y plays the show: notice, KOLVEN.$$$, a sharp 4:3 picture, sound, fullscreen, Esc and the credits", async () => {
  const { text: nativeText, credits } = await nativeShow();
  const startup = nativeText.slice(0, nativeText.indexOf("\n", nativeText.indexOf("Loading module")) + 1);
  const page = await openPage(server.url, { width: 1280, height: 960, deviceScaleFactor: 1, mobile: false });
  check(startup.startsWith(await page.evaluate("Intro.consoleText()")), "the notice and prompt as on the console");
  await page.press("y", "KeyY", 89);
  await page.waitFor("Intro.firstFrameAt !== null", 20);
  console.log(`  answer to first frame: ${(await page.evaluate("Intro.firstFrameAt - Intro.answeredAt")).toFixed(1)} ms`);
  const shown = await page.evaluate("Intro.consoleText()");
  check(shown === startup, `start-up lines: ${JSON.stringify(shown)} against ${JSON.stringify(startup)}`);
  check(await page.evaluate("Intro.fs().analyzePath('KOLVEN.$$$').exists"), "KOLVEN.$$$ written while the show runs");
  check(await page.evaluate("Intro.audio.context.state === 'running' && Intro.audio.started"), "the audio runs");
  // The music from its first tick heard is the native show's.
  await checkHeard(page, 0, [0, 5 * 44100 * 70], "the music");

  // The canvas, paused on a frame of the opening picture, shows it pixel for pixel.
  await page.press(" ", "Space", 32);
  await page.waitFor("Intro.paused()", 5);
  await page.evaluate("Intro.seekTo(380 / 70)");
  const frame = await landsOn(page, 380, "paused at the opening picture");
  checkScreenshot(decodePng(await page.screenshot()), frame.bytes);

  // F11 and the button each toggle fullscreen.
  await page.press("F11", "F11", 122);
  await page.waitFor("document.fullscreenElement !== null", 5);
  await page.press("F11", "F11", 122);
  await page.waitFor("document.fullscreenElement === null", 5);
  await click(page, "fullscreen");
  await page.waitFor("document.fullscreenElement !== null", 5);

  await escape(page);
  check(await page.evaluate("Intro.consoleText()") === credits, "the credits, alone in the pane");
  check(await page.evaluate("getComputedStyle(document.getElementById('screen')).display") === "none", "the picture is gone");
  check(!(await page.evaluate("Intro.fs().analyzePath('KOLVEN.$$$').exists")), "KOLVEN.$$$ deleted");
});

test("the keys: Right seeks 5 s to the native frame and music, Space and p pause and resume, Up seeks on, and the show ends on native's last frame", async () => {
  const { credits, frameCount } = await nativeShow();
  const page = await openPage();
  await page.press("y", "KeyY", 89);

  // 5 s (350 frames) on: the quiet run gives the native state there, and the music starts
  // anew from the moment the seek went to.
  await page.waitFor("Intro.frameNumber >= 10 && Intro.audio.started", 20);
  // Read before the key: the seek may land before the page is asked again.
  const from = await page.evaluate("Intro.frameNumber");
  await page.press("ArrowRight", "ArrowRight", 39);
  await page.waitFor(`Intro.frameNumber >= ${from + 345}`, 3);
  const landed = await pageFrame(page);
  console.log(`  seek from frame ${from} to ${landed.number}`);
  check(landed.number >= from + 350 && landed.number < from + 455, `landed at frame ${landed.number}`);
  await checkNativeFrame(landed, "Right");
  // The bar shows only once the pointer moves, not because a run starts.
  check(!(await page.evaluate("Intro.barShown()")), "the bar shows with no pointer moved");
  await checkHeard(page, 1, [(from + 350) * 44100, (landed.number + 1) * 44100], "the music after Right");
  check(await page.evaluate("Intro.audio.stream === 2 && Intro.audio.started"), "the music starts anew after the seek");

  await page.press(" ", "Space", 32);
  await page.waitFor("document.title.endsWith(' - paused') && Intro.audio.context.state === 'suspended' && Intro.holding()", 5);
  // Held: for most of a second nothing moves.
  const still = "[Intro.frameNumber, Intro.audio.context.currentTime, Intro.audio.handed]";
  const before = await page.evaluate(still), held = await page.screenshot();
  await delay(800);
  const after = await page.evaluate(still);
  check(JSON.stringify(after) === JSON.stringify(before), `paused: ${before} became ${after}`);
  check(held.equals(await page.screenshot()), "the picture changed while paused");

  await page.press("p", "KeyP", 80);
  await page.waitFor("/^INTRO - scene .* - [0-9.:]+$/.test(document.title) && Intro.audio.context.state === 'running'", 5);
  await page.waitFor(`Intro.frameNumber > ${before[0]}`, 5);
  // The clock went on from where it stopped: a pause of nearly a second (over 56 frames)
  // skips none.
  const resumed = await page.evaluate("Intro.frameNumber");
  check(resumed - before[0] < 35, `frame ${before[0]} before the pause, ${resumed} after it`);
  check(await page.evaluate("Intro.audio.stream === 2"), "the music went on in the same stream");

  // Two Ups, the second taken by the run the first made: two minutes on.
  const up = await page.evaluate("Intro.frameNumber");
  await page.press("ArrowUp", "ArrowUp", 38);
  await page.press("ArrowUp", "ArrowUp", 38);
  await page.waitFor(`Intro.frameNumber >= ${up + 8400}`, 5);
  const twoMinutes = await page.evaluate("Intro.frameNumber");
  check(twoMinutes < up + 8400 + 105, `two Ups from frame ${up} went to ${twoMinutes}`);
  // The show's last second, its end and its credits: the music started anew after the
  // seeks, and the show still ends on native's last frame.
  await page.evaluate("Intro.seekTo(143.5)");
  await page.waitFor("Intro.exitCode !== null", 30);
  check(await page.evaluate("Intro.exitCode") === 0, "exit code");
  check(await page.evaluate("Intro.consoleText()") === credits, "the credits, alone in the pane");
  const last = await page.evaluate("Intro.frameNumber");
  check(last === frameCount, `the last frame is ${last}, native's ${frameCount}`);
});

test("paused, the keys go back and forth to the native frames: Left, the frame steps, PgDn and PgUp, the screenshot, the title, Home", async () => {
  const page = await openPage(server.url, null);
  const downloads = fs.mkdtempSync(path.join(work, "downloads-"));
  await browser.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
  await startPaused(page);
  await page.evaluate("Intro.seekTo(800 / 70)");
  const paused = await landsOn(page, 800, "paused at frame 800");
  const generation = await page.evaluate("Intro.generation");

  // Back 5 s (350 frames) from the frame shown: a fresh run, quiet up to there.
  const pressed = Date.now();
  await page.press("ArrowLeft", "ArrowLeft", 37);
  const back = await landsOn(page, paused.number - 350, "Left");
  console.log(`  Left from frame ${paused.number}: landed within ${Date.now() - pressed} ms`);
  check(await page.evaluate("Intro.generation") === generation + 1, "Left made no fresh run");
  // A frame back and a frame forward: the same frame again.
  await page.press(",", "Comma", 188);
  await landsOn(page, back.number - 1, "a step back");
  await page.press(".", "Period", 190);
  check((await landsOn(page, back.number, "a step forward")).bytes.equals(back.bytes), "step back and forth");
  check(await page.evaluate("Intro.generation") === generation + 2, "a step forward goes on in the same run");

  // The title says what the window's does, here frame by frame.
  const tenths = Math.floor(back.number * 10 / 70);
  const time = `${Math.floor(tenths / 600)}:${String(Math.floor(tenths / 10) % 60).padStart(2, "0")}.${tenths % 10}`;
  const title = await page.evaluate("document.title");
  check(new RegExp(`^INTRO - scene [A-F] - frame ${back.number} - pos \\d+ row \\d+ - ${time.replace(".", "\\.")} - paused$`).test(title),
        `title ${JSON.stringify(title)} at ${time}`);

  // The screenshot: the frame shown as --frames writes it, named and reported as the
  // window's are.
  await page.press("s", "KeyS", 83);
  const name = `frame-${String(back.number).padStart(6, "0")}.png`;
  await page.waitFor(`Intro.consoleText().endsWith("Frame ${back.number} saved as ${name}\\n")`, 5);
  const saved = path.join(downloads, name);
  for (let i = 0; i < 100 && !fs.existsSync(saved); i++) await delay(50);
  const png = decodePng(fs.readFileSync(saved));
  check(png.width === 320 && png.height === 200 && png.channels === 1, "an indexed 320x200 PNG");
  check(png.data.equals(back.bytes.subarray(0, 64000)), "the screenshot's indices");
  check(png.palette.equals(Buffer.from(back.bytes.subarray(64000).map(level8))), "the screenshot's palette");

  // PgDn goes on to the next scene's start, twice (in the same run, or from a checkpoint
  // when one is far enough ahead); PgUp, within 5 s of the second, goes back to the first
  // in a fresh run, onto the same frame.
  const scene = title.match(/scene (.)/)[1].charCodeAt(0);
  const pageDown = async (letter) => {
    await page.press("PageDown", "PageDown", 34);
    await page.waitFor(`document.title.includes('scene ${String.fromCharCode(letter)} ')`, 10);
    return landsOn(page, await page.evaluate("Intro.frameNumber"), `PgDn to ${String.fromCharCode(letter)}`);
  };
  const next = await pageDown(scene + 1);
  check(next.number > back.number, `PgDn went from ${back.number} to ${next.number}`);
  const after = await pageDown(scene + 2);
  check(after.number > next.number, `PgDn went from ${next.number} to ${after.number}`);
  const beforeUp = await page.evaluate("Intro.generation");
  await page.press("PageUp", "PageUp", 33);
  await page.waitFor(`Intro.generation === ${beforeUp + 1}`, 10);
  await landsOn(page, next.number, "PgUp");
  check((await page.evaluate("document.title")).includes(`scene ${String.fromCharCode(scene + 1)} `),
        "PgUp's title");

  // Home, paused: before the first retrace nothing is drawn, so the picture goes black.
  await page.press("Home", "Home", 36);
  await page.waitFor(`Intro.generation === ${beforeUp + 2}`, 10);
  const start = await pageFrame(page);
  check(start.number === 0 && start.bytes.every((b) => b === 0), "Home while paused shows black");

  // Home, playing: the show from its start, and the start-up never seen again.
  await page.press(" ", "Space", 32);
  await page.waitFor("!Intro.paused()", 5);
  await page.press("Home", "Home", 36);
  await page.waitFor(`Intro.generation === ${beforeUp + 3} && Intro.frameNumber > 0 && Intro.frameNumber < 100 && document.title.includes('scene A ') && Intro.audio.started`, 10);
  const text = await page.evaluate("Intro.consoleText()");
  check(text.split("Continue ?").length === 2 && text.split("Loading module").length === 2,
        "the start-up came again");
  await escape(page);
});

test("Up past the end of the show gives the ending and the credits", async () => {
  const { credits } = await nativeShow();
  const page = await openPage(server.url, null);
  await page.press("y", "KeyY", 89);
  await page.waitFor("Intro.frameNumber >= 1", 20);
  for (let i = 0; i < 3; i++) await page.press("ArrowUp", "ArrowUp", 38);
  await page.waitFor("Intro.exitCode !== null", 30);
  check(await page.evaluate("Intro.exitCode") === 0, "exit code");
  check(await page.evaluate("Intro.consoleText()") === credits, "the credits, alone in the pane");
});

test("n ends with Ok... and no picture", async () => {
  const page = await openPage(server.url, null);
  await page.press("x", "KeyX", 88);
  await page.press("N", "KeyN", 78);
  await page.waitFor("Intro.exitCode !== null", 20);
  const text = await page.evaluate("Intro.consoleText()");
  check(text.endsWith("(Y/N) x\nN\nOk...\n"), JSON.stringify(text.slice(-40)));
  check(await page.evaluate("Intro.exitCode") === 0, "exit code");
  check(await page.evaluate("Intro.firstFrameAt === null"), "a picture was shown");
});

test("a page whose KOLVEN.MOD does not load says what the native start-up says", async () => {
  const expected = await native(["--yes", "--headless"], false, 1);
  const page = await openPage(missingServer.url, null);
  await page.press("Y", "KeyY", 89);
  await page.waitFor("Intro.exitCode !== null", 20);
  const text = await page.evaluate("Intro.consoleText()");
  // The pane shows standard error too: the line that says where KOLVEN.MOD was looked for,
  // which for a page is only the folder it is served from.
  const notFound = "intro: KOLVEN.MOD was not found in the current folder\n";
  check(text === expected.replace("(Y/N) y\n", "(Y/N) Y\n") + notFound,
        JSON.stringify(text.slice(-120)));
  check(await page.evaluate("Intro.exitCode") === 1, "exit code");
});

test("20 seeks back leave at most 2 runs alive, and the page's memory does not grow with them", async () => {
  const page = await openPage(server.url, null);
  const heap = async () => {
    await page.send("HeapProfiler.collectGarbage");
    return { runs: await page.evaluate("Intro.runsAlive()"), used: (await page.send("Runtime.getHeapUsage")).usedSize };
  };
  // Paused, each frame step back is a fresh run from a checkpoint: the seek back of a
  // playing show without waiting seconds of the show for each.
  await startPaused(page);
  await page.evaluate("Intro.seekTo(400 / 70)");
  await page.waitFor("Intro.frameNumber === 400", 10);
  let fifth;
  for (let seek = 1; seek <= 20; seek++) {
    const generation = await page.evaluate("Intro.generation");
    await page.press(",", "Comma", 188);
    await page.waitFor(`Intro.generation === ${generation + 1} && Intro.frameNumber === ${400 - seek}`, 10);
    if (seek === 5) fifth = await heap();
  }
  const twentieth = await heap();
  console.log(`  runs alive after 20 seeks back: ${twentieth.runs}; heap ${(fifth.used / 1e6).toFixed(2)} MB after 5, ${(twentieth.used / 1e6).toFixed(2)} MB after 20`);
  check(twentieth.runs <= 2, `${twentieth.runs} runs alive`);
  check(twentieth.used - fifth.used < 1e6, "the heap grew with the seeks");
  await escape(page);
});

// Paused, seeks by the seek bar's way to frames `points` in turn: each lands on the native
// frame in a fresh run (back; forward, from a checkpoint this far ahead), and once played
// the music from there is the native show's from that moment, sample for sample.
async function seeksAcross(points) {
  const page = await openPage(server.url, null);
  await startPaused(page);
  // The scout has been through the show: every checkpoint is kept.
  await page.waitFor("Intro.scoutDone()", 60);
  let previous = await page.evaluate("Intro.frameNumber");
  for (const number of points) {
    const [generation, stream] = await page.evaluate("[Intro.generation, Intro.audio.stream]");
    await page.evaluate(`Intro.seekTo(${number} / 70)`);
    const what = `seek from frame ${previous} to ${number}`;
    await landsOn(page, number, what);
    check(await page.evaluate("Intro.generation") > generation, `${what}: no fresh run`);
    await page.press(" ", "Space", 32);
    await checkHeard(page, stream, number * 44100, what);
    await page.press(" ", "Space", 32);
    await page.waitFor("Intro.holding()", 5);
    previous = await page.evaluate("Intro.frameNumber");
  }
  await escape(page);
}

test("paused, seeks to five moments back and forth over the show's first half land on the native frames and music", async () => {
  await seeksAcross([4400, 1200, 3600, 300, 2900]);
});

test("paused, seeks to five moments back and forth over the show's second half land on the native frames and music", async () => {
  await seeksAcross([9800, 5600, 8700, 7300, 9900]);
});

test("the bar: shown by the pointer and hidden with the cursor, play and pause, a drag to a scene mark, the keys, play again", async () => {
  const page = await openPage();
  await page.press("y", "KeyY", 89);
  await page.waitFor("Intro.frameNumber >= 1 && Intro.scenes().length === 6", 20);
  check(!(await page.evaluate("Intro.barShown()")), "the bar shows before the pointer moved");
  await click(page, "play");
  await page.waitFor("Intro.paused() && document.title.endsWith(' - paused')", 5);
  await click(page, "play");
  await page.waitFor("!Intro.paused()", 5);
  // Left alone, the bar and the cursor go 2 s after the pointer leaves it.
  await page.send("Input.dispatchMouseEvent", { type: "mouseMoved", x: 640, y: 300 });
  await page.waitFor("!Intro.barShown() && document.body.classList.contains('resting')", 4);

  // Paused, a drag along the seek bar that ends on scene D's mark lands on its moment,
  // with the native frame there; the tip names the scene under the pointer.
  await click(page, "play");
  await page.waitFor("Intro.paused()", 5);
  // Just past the mark: within a pixel of the scene's start.
  const [from, to, y, at, pixel] = await page.evaluate(`(() => {
    const box = document.getElementById('seek').getBoundingClientRect(), d = Intro.scenes()[3];
    const x = Math.ceil(box.x + box.width * d.at / 144.462585 + 0.01);
    return [box.x + 10, x, box.y + box.height / 2, d.at, 144.462585 / box.width];
  })()`);
  await page.send("Input.dispatchMouseEvent", { type: "mouseMoved", x: from, y });
  await page.send("Input.dispatchMouseEvent", { type: "mousePressed", x: from, y, button: "left", clickCount: 1 });
  for (let i = 1; i <= 5; i++) {
    await page.send("Input.dispatchMouseEvent", { type: "mouseMoved", x: from + (to - from) * i / 5, y, button: "left", buttons: 1 });
  }
  const tip = await page.evaluate("document.getElementById('tip').textContent");
  check(/scene D: /.test(tip), `the tip says ${JSON.stringify(tip)}`);
  await page.send("Input.dispatchMouseEvent", { type: "mouseReleased", x: to, y, button: "left", clickCount: 1 });
  await page.waitFor("document.title.includes('scene D ') && Intro.drawn.number === Intro.frameNumber", 20);
  const shown = await pageFrame(page);
  check(shown.number >= Math.floor(at * 70) && shown.number <= (at + pixel) * 70 + 1, `the drag to D (${(at * 70).toFixed(1)}) landed on frame ${shown.number}`);
  await checkNativeFrame(shown, "the drag to D");

  // Next scene and the keys' panel, by the bar and by ?.
  await click(page, "next");
  await page.waitFor("document.title.includes('scene E ')", 20);
  await click(page, "help");
  await page.waitFor("getComputedStyle(document.getElementById('keys')).display === 'block'", 2);
  await page.press("?", "Slash", 191);
  await page.waitFor("getComputedStyle(document.getElementById('keys')).display === 'none'", 2);

  // The show to its end, then again from a button.
  await click(page, "play");
  await page.waitFor("!Intro.paused()", 5);
  await page.press("ArrowUp", "ArrowUp", 38);
  await page.waitFor("Intro.exitCode !== null", 40);
  await page.waitFor("getComputedStyle(document.getElementById('again')).display === 'block'", 2);
  await click(page, "again");
  await page.waitFor("Intro.exitCode === null && Intro.frameNumber > 0 && Intro.frameNumber < 300 && Intro.audio.started", 20);
  await escape(page);
});

test("touch on a phone: a tap toggles the bar, its buttons work, a swipe seeks 5 s either way", async () => {
  const page = await browser.open(server.url);
  await page.send("Emulation.setDeviceMetricsOverride", { width: 400, height: 800, deviceScaleFactor: 2, mobile: true });
  await page.send("Emulation.setTouchEmulationEnabled", { enabled: true, maxTouchPoints: 1 });
  await page.waitFor("Intro.consoleText().endsWith('(Y/N) ')", 20);
  const tap = async (x, y) => {
    await page.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [{ x, y }] });
    await page.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
  };
  const swipe = async (x0, x1, y) => {
    await page.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [{ x: x0, y }] });
    for (let i = 1; i <= 4; i++) {
      await page.send("Input.dispatchTouchEvent", { type: "touchMove", touchPoints: [{ x: x0 + (x1 - x0) * i / 4, y }] });
    }
    await page.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
  };
  const centre = async (id) => page.evaluate(`(() => { const r = document.getElementById('${id}').getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()`);
  const [yx, yy] = await centre("yes");
  await tap(yx, yy);
  await page.waitFor("Intro.frameNumber >= 1", 20);
  await tap(200, 300);
  await page.waitFor("Intro.barShown()", 2);
  const [px, py] = await centre("play");
  await tap(px, py);
  await page.waitFor("Intro.paused()", 5);
  await tap(200, 300);
  await page.waitFor("!Intro.barShown()", 2);

  // From frame 500, 350 frames (5 s) back and on again.
  await page.evaluate("Intro.seekTo(500 / 70)");
  await page.waitFor("Intro.frameNumber === 500", 10);
  const generation = await page.evaluate("Intro.generation");
  await swipe(300, 100, 300);
  await page.waitFor(`Intro.generation === ${generation + 1} && Intro.frameNumber === 150`, 10);
  await swipe(100, 300, 300);
  await page.waitFor("Intro.frameNumber === 500", 10);
  await escape(page);
});

test("a host that serves intro.wasm as application/octet-stream: the page compiles it from its bytes and plays", async () => {
  const page = await browser.open(octetServer.url);
  await page.waitFor("Intro.consoleText().endsWith('(Y/N) ')", 20);
  check(await page.evaluate("getComputedStyle(document.getElementById('loading')).display === 'none'"), "the loading line stays");
  await page.press("y", "KeyY", 89);
  await page.waitFor("Intro.frameNumber > 0", 20);
  // The icon loads, cut from the opening picture.
  const icon = await page.evaluate(`new Promise((resolve) => {
    const image = new Image();
    image.onload = () => resolve([image.naturalWidth, image.naturalHeight]);
    image.onerror = () => resolve(null);
    image.src = document.querySelector("link[rel=icon]").href;
  })`);
  check(icon && icon[0] === 64 && icon[1] === 64, `the icon: ${icon}`);
  await escape(page);
});

test("opened from a file, the page says it needs a web server and how to start one", async () => {
  const page = await browser.open("file://" + path.join(site, "index.html"));
  await page.waitFor("Intro.consoleText().length > 0", 10);
  const text = await page.evaluate("Intro.consoleText()");
  check(text.startsWith("INTRO needs a web server") && text.includes(`python3 -m http.server -b 127.0.0.1 -d '${site}/' 8000`),
        JSON.stringify(text));
  check(!text.includes("could not run"), "an error besides the message");
});

(async () => {
  let passed = 0, failed = 0;
  try {
    // The native show is made while the browser starts.
    nativeShow().catch(() => {});
    server = await serve(site);
    missingServer = await serve(site, { missing: ["KOLVEN.MOD"] });
    octetServer = await serve(site, { types: { ".wasm": "application/octet-stream" } });
    browser = await launch({ width: 640, height: 480 });
    // $PAGE_TEST, when set, picks the cases whose names match it. $PAGE_GROUPS, the choices
    // the suite runs side by side (one a line), must between them take every case once.
    const only = process.env.PAGE_TEST ? new RegExp(process.env.PAGE_TEST) : null;
    if (process.env.PAGE_GROUPS) {
      const groups = process.env.PAGE_GROUPS.split("\n").map((g) => new RegExp(g));
      for (const { name } of cases) {
        const taking = groups.filter((g) => g.test(name)).length;
        if (taking !== 1) throw new Error(`${taking} of the suite's groups take the case "${name}"`);
      }
    }
    for (const { name, body } of cases.filter((c) => !only || only.test(c.name))) {
      const began = Date.now(), took = () => `(${((Date.now() - began) / 1000).toFixed(1)} s)`;
      try {
        await body();
        passed++;
        console.log(`ok: ${name} ${took()}`);
      } catch (e) {
        failed++;
        console.log(`FAILED: ${name} ${took()}: ${e.message}`);
      }
      await browser.closePages();
    }
  } finally {
    if (browser) await browser.close();
    if (server) server.close();
    if (missingServer) missingServer.close();
    if (octetServer) octetServer.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
  console.log(`${passed} passed, ${failed} failed`);
  // A choice of cases that matches none has tested nothing.
  process.exit(failed || !passed ? 1 : 0);
})().catch((e) => {
  console.log(`FAILED: ${e.stack}`);
  process.exit(1);
});
