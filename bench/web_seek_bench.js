// How long the page's seeks take, in Debian's Chromium, from the key to the first frame of
// the moment sought drawn on the canvas, with the CPU at full speed and slowed four times
// (about a phone):
//   node bench/web_seek_bench.js build/web/site [THROTTLE...]
//
// The show is paused, so that each seek lands on a known frame and nothing else moves; it
// is put at ten moments spread over the show, and from each the keys seek back and forth:
// 5 s (Left, Right), a minute (Down, Up), a scene (PgUp, PgDn) and a frame (comma, period).
// Then a frame back (comma) from every 100th frame of the show after the first 5 s.
// Also given: how long the scout takes to keep every checkpoint, and the memory they take.
"use strict";
const path = require("path");
const { launch, serve, delay } = require(path.join(__dirname, "../tests/web/browser.js"));

const [site, ...rates] = process.argv.slice(2);
const throttles = rates.length ? rates.map(Number) : [1, 4];
const keys = [
  ["Left", "ArrowLeft", 37, -350], ["Right", "ArrowRight", 39, 350],
  ["Down", "ArrowDown", 40, -4200], ["Up", "ArrowUp", 38, 4200],
  ["PgUp", "PageUp", 33, null], ["PgDn", "PageDown", 34, null],
  ["comma", ",", 188, -1], ["period", ".", 190, 1],
];
const points = [700, 1700, 2600, 3600, 4600, 5500, 6500, 7400, 8400, 9300];
const lastFrame = 10112;

function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `n ${String(values.length).padStart(2)}  median ${at(0.5).toFixed(0).padStart(4)} ms  ` +
         `p95 ${at(0.95).toFixed(0).padStart(4)} ms  max ${sorted[sorted.length - 1].toFixed(0).padStart(4)} ms`;
}

async function measure(browser, url, throttle) {
  const page = await browser.open(url);
  await page.send("Emulation.setDeviceMetricsOverride", { width: 1280, height: 960, deviceScaleFactor: 1, mobile: false });
  await page.send("Emulation.setCPUThrottlingRate", { rate: throttle });
  const loaded = Date.now();
  await page.waitFor("Intro.consoleText().endsWith('(Y/N) ')", 60);
  await page.press("y", "KeyY", 89);
  await page.waitFor("Intro.frameNumber >= 70", 60);
  await page.waitFor("Intro.scoutDone()", 120);
  const scoutDone = Date.now() - loaded;
  await page.press(" ", "Space", 32);
  await page.waitFor("Intro.paused()", 5);
  await page.evaluate(`addEventListener("keydown", (e) => { Intro.keyAt = e.timeStamp; }, true)`);
  const times = new Map(keys.map(([name]) => [name, []]));
  const seekBar = [];
  for (const point of points) {
    // To the point by the seek bar's way, timed too.
    const t0 = await page.evaluate(`(() => { const t = performance.now(); Intro.seekTo(${point} / 70); return t; })()`);
    await page.waitFor(`Intro.drawn && Intro.drawn.number === ${point}`, 30);
    seekBar.push(await page.evaluate("Intro.drawn.at") - t0);
    for (const [name, key, code, by] of keys) {
      const before = await page.evaluate("Intro.drawn.number");
      const target = by === null ? null : before + by;
      if (target !== null && (target < 1 || target >= lastFrame - 10)) continue;
      // PgDn in the last scene goes to the ending, which ends the show.
      if (name === "PgDn" && await page.evaluate("document.title.includes('scene F ')")) continue;
      await page.press(key, key, code);
      const done = target === null ? `Intro.drawn.number !== ${before}` : `Intro.drawn.number === ${target}`;
      try {
        await page.waitFor(`${done} && Intro.drawn.at > Intro.keyAt`, 30);
      } catch (e) {
        continue;  // PgDn from the last scene, PgUp at a scene's start: nowhere to go
      }
      times.get(name).push(await page.evaluate("Intro.drawn.at - Intro.keyAt"));
      // Back where it was, untimed.
      await page.evaluate(`Intro.seekTo(${before} / 70)`);
      await page.waitFor(`Intro.drawn.number === ${before}`, 30);
    }
  }
  // A frame back from every 100th frame of the show (from the first 5 s checkpoint on).
  const stepsBack = [];
  for (let point = 400; point < lastFrame - 200; point += 100) {
    await page.evaluate(`Intro.seekTo(${point} / 70)`);
    await page.waitFor(`Intro.drawn.number === ${point}`, 30);
    await page.press(",", ",", 188);
    await page.waitFor(`Intro.drawn.number === ${point - 1} && Intro.drawn.at > Intro.keyAt`, 30);
    stepsBack.push(await page.evaluate("Intro.drawn.at - Intro.keyAt"));
  }
  await page.send("HeapProfiler.collectGarbage");
  const memory = await page.evaluate("[Intro.checkpointBytes(), Intro.runsAlive()]");
  const checkpoints = await page.evaluate("Intro.checkpoints().length");
  await page.press("Escape", "Escape", 27);
  console.log(`CPU slowed ${throttle}x: the scout kept its ${checkpoints} checkpoints ${(scoutDone / 1000).toFixed(1)} s after the page loaded; they take ${(memory[0] / 1048576).toFixed(1)} MB; ${memory[1]} runs alive`);
  console.log(`  ${"seek bar".padEnd(8)} ${stats(seekBar)}`);
  for (const [name, values] of times) if (values.length) console.log(`  ${name.padEnd(8)} ${stats(values)}`);
  const all = [...seekBar, ...[...times.values()].flat()];
  console.log(`  ${"all".padEnd(8)} ${stats(all)}`);
  console.log(`  comma at every 100th frame: ${stats(stepsBack)}`);
}

(async () => {
  const server = await serve(path.resolve(site));
  const browser = await launch();
  try {
    for (const throttle of throttles) await measure(browser, server.url + "?nosound", throttle);
  } finally {
    await browser.close();
    server.close();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
