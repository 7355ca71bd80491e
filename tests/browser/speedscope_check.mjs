// Opens a timeline trace in speedscope, in headless Chromium, the way a user
// would, and fails unless speedscope loads it, lists every tile that has
// samples by its name ("tile N") and logs no warning or error while it does
// (its importer warns in the console when begin and end events do not nest).
//
// Usage: node tests/browser/speedscope_check.mjs TRACE.json SCREENSHOT.png
//
// speedscope's release files and the trace are served from 127.0.0.1 only;
// any other request is refused and fails the check. The screenshot is kept.

import { openLoopbackPage } from './loopback_browser.mjs';
import { isGpuNote, loadInSpeedscope, serveSpeedscope } from './speedscope_page.mjs';

import { readFile } from 'node:fs/promises';
import path from 'node:path';
import process from 'node:process';

function usage() {
  console.error('usage: node speedscope_check.mjs TRACE.json SCREENSHOT.png');
  process.exit(2);
}

// The names of the threads that have samples, from the trace itself.
function tilesWithSamples(trace) {
  const names = new Map();
  const sampled = new Set();
  for (const event of trace.traceEvents) {
    if (event.ph === 'M' && event.name === 'thread_name') {
      names.set(event.tid, event.args.name);
    } else if (event.ph === 'B') {
      sampled.add(event.tid);
    }
  }
  return [...sampled].sort((a, b) => a - b).map((tid) => ({ tid, name: names.get(tid) }));
}

async function check(tracePath, screenshotPath) {
  const traceBytes = await readFile(tracePath);
  const expected = tilesWithSamples(JSON.parse(traceBytes.toString('utf8')));
  if (expected.length === 0) {
    return ['the trace has no tile with samples'];
  }
  const problems = [];
  for (const { tid, name } of expected) {
    if (name !== `tile ${tid}`) {
      problems.push(`the trace names thread ${tid} ${JSON.stringify(name)}, not "tile ${tid}"`);
    }
  }

  const traceName = path.basename(tracePath);
  const { server, origin } = await serveSpeedscope(traceName, traceBytes);
  const { browser, page } = await openLoopbackPage(origin, { width: 1600, height: 900 }, problems, isGpuNote);
  try {
    if (!(await loadInSpeedscope(page, origin, traceName, problems))) {
      await page.screenshot({ path: screenshotPath });
      return problems;
    }
    await page.waitForSelector('canvas');
    await page.waitForTimeout(500);  // lets the flame chart draw before the screenshot
    await page.screenshot({ path: screenshotPath });

    // One profile per thread: with several, the profile list holds every name
    // (row titles); with one, the toolbar shows it.
    let shown = await page.$$eval('tr[title]', (rows) => rows.map((row) => row.getAttribute('title')));
    if (shown.length === 0) {
      shown = [await page.locator('body').innerText()];
    }
    for (const { name } of expected) {
      const pattern = new RegExp(`(^|[^\\w])${name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}(?!\\d)`);
      if (!shown.some((title) => pattern.test(title))) {
        problems.push(`speedscope does not show "${name}"`);
      }
    }
    if (shown.length > 1 && shown.length !== expected.length) {
      problems.push(`speedscope shows ${shown.length} threads, the trace has ${expected.length} with samples`);
    }
    console.log(`speedscope loaded ${traceName}: ${shown.length} thread(s) shown, ${expected.length} tile(s) with samples`);
  } finally {
    await browser.close();
    server.close();
  }
  return problems;
}

const [tracePath, screenshotPath] = process.argv.slice(2);
if (!tracePath || !screenshotPath) {
  usage();
}
try {
  const problems = await check(tracePath, screenshotPath);
  if (problems.length > 0) {
    console.error(`speedscope check failed for ${tracePath}:`);
    for (const problem of problems.slice(0, 20)) {
      console.error(`  ${problem}`);
    }
    if (problems.length > 20) {
      console.error(`  ... and ${problems.length - 20} more`);
    }
    process.exit(1);
  }
  console.log(`speedscope check passed; screenshot: ${screenshotPath}`);
} catch (error) {
  console.error(`speedscope check failed for ${tracePath}: ${error.message}`);
  process.exit(1);
}
