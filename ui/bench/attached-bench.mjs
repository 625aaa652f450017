#!/usr/bin/env node
// Attached control benchmark, run by hand (not part of the test suite):
//   node ui/bench/attached-bench.mjs <build-dir>
// Starts the desktop program in a temporary home with its page open in headless Chromium (the
// vanilla map once drawn, no source profile) and times 100 tuning.get round trips as an outside client
// makes them: connect to the control socket, send, read the answer (the socket, the checks, the
// relay to the page, the page's command service, its answer back). Bar: median 50 ms.
import { join } from 'node:path';
import { attachedRequest, readDiscoveryFiles, sendAttached } from '../e2e/attachedClient.mjs';
import { fmt, launch, percentile, programHome, programOf, startProgram, waitForMapSettled } from './benchProgram.mjs';

const ROUND_TRIPS = 100;
const program = programOf(process.argv.slice(2));
const home = programHome();
const sessions = join(home.env.XDG_CONFIG_HOME, 'veyra.relief-lab', 'control-sessions');
const running = await startProgram(program, home);
const browser = await launch();
try {
  const page = await browser.context.newPage();
  await page.goto(running.url);
  let record;
  while (!(record = readDiscoveryFiles(sessions).find((file) => file.record.ready)?.record)) {
    await new Promise((done) => setTimeout(done, 50));
  }
  // The page's first render keeps its script thread busy; time the relay on a settled map.
  await waitForMapSettled(page);
  // One round trip first, so the page has loaded its service's modules.
  await sendAttached(record.pipeName, attachedRequest(record, 'warm-up', 'tuning.get'));
  const times = [];
  for (let i = 0; i < ROUND_TRIPS; i++) {
    const start = performance.now();
    const answer = JSON.parse(await sendAttached(record.pipeName, attachedRequest(record, `bench-${i}`, 'tuning.get')));
    times.push(performance.now() - start);
    if (answer.ok !== true) throw new Error(`tuning.get failed: ${JSON.stringify(answer)}`);
  }
  console.log(`tuning.get round trip over ${ROUND_TRIPS}: median ${fmt(percentile(times, 50))} ms, p95 ${fmt(percentile(times, 95))} ms, max ${fmt(Math.max(...times))} ms (bar: median 50 ms)`);
} finally {
  await browser.close();
  running.stop();
}
