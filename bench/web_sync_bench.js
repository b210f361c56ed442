// How closely the page's music positions follow the heard music, in Debian's Chromium:
//   node bench/web_sync_bench.js build/web/site [SECONDS]
//
// A position changes when the show wakes from its sleep until the tick's heard time, so its
// error is the heard time's error plus how late the wake comes.
// - The heard time: each tick's estimate, made as it is handed to the AudioWorklet, is
//   compared with the same frame's time worked out again from the context's output
//   timestamp once that frame is being played.
// - The wake: every sleep of the show is timed against what it asked for.
// It also gives the time from the answer to the first frame drawn.
"use strict";
const path = require("path");
const { launch, serve, delay } = require(path.join(__dirname, "../tests/web/browser.js"));

const [site, seconds = "40"] = process.argv.slice(2);

const instrument = `(() => {
  const a = Intro.audio, play = a.play.bind(a), sleep = Intro.sleep;
  Intro.bench = { ticks: [], wakes: [] };
  a.play = (samples) => {
    const result = play(samples);
    if (Number.isFinite(result)) {
      const estimate = performance.now() + result, handed = a.handed - samples.length / 2;
      // Worked out again when the frame is due out of the speakers, with any silence the
      // worklet has had to insert since.
      setTimeout(() => Intro.bench.ticks.push(estimate - a.heardAt(a.first + a.late + handed)),
                 Math.max(0, result));
    }
    return result;
  };
  Intro.sleep = (ms) => {
    const start = performance.now();
    return sleep(ms).then(() => Intro.bench.wakes.push(performance.now() - start - ms));
  };
})()`;

function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))].toFixed(2);
  const mean = values.reduce((a, b) => a + b, 0) / values.length;
  return `n ${values.length}, mean ${mean.toFixed(2)} ms, median ${at(0.5)}, p95 ${at(0.95)}, ` +
         `min ${sorted[0].toFixed(2)}, max ${sorted[sorted.length - 1].toFixed(2)}`;
}

(async () => {
  const server = await serve(path.resolve(site));
  const browser = await launch();
  try {
    const page = await browser.open(server.url);
    await page.waitFor("Intro.consoleText().endsWith('(Y/N) ')", 20);
    await page.evaluate(instrument);
    await page.press("y", "KeyY", 89);
    await page.waitFor("Intro.firstFrameAt !== null", 20);
    const first = await page.evaluate("Intro.firstFrameAt - Intro.answeredAt");
    console.log(`answer to first frame drawn: ${first.toFixed(1)} ms`);
    await delay(Number(seconds) * 1000);
    const result = JSON.parse(await page.evaluate("JSON.stringify(Intro.bench)"));
    const context = JSON.parse(await page.evaluate(
        "JSON.stringify([Intro.audio.context.baseLatency, Intro.audio.context.outputLatency])"));
    console.log(`output latency reported: base ${context[0] * 1000} ms, output ${context[1] * 1000} ms`);
    console.log(`heard-time estimate minus the time found later: ${stats(result.ticks)}`);
    console.log(`wake after the time asked for (skipping the first second): ${stats(result.wakes.slice(100))}`);
  } finally {
    await browser.close();
    server.close();
  }
})();
