// Opens a timeline trace in speedscope, in headless Chromium, the way a user
// would, and fails unless speedscope loads it, lists every tile that has
// samples by its name ("tile N") and logs no warning or error while it does
// (its importer warns in the console when begin and end events do not nest).
//
// Usage: node tests/browser/speedscope_check.mjs TRACE.json SCREENSHOT.png
//
// speedscope's release files and the trace are served from 127.0.0.1 only;
// any other request is refused and fails the check. The screenshot is kept.

import { openLoopbackPage, serveOnLoopback } from './loopback_browser.mjs';

import { readFile } from 'node:fs/promises';
import path from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const speedscopeRoot = path.join(here, 'node_modules', 'speedscope', 'dist', 'release');

const contentTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
  '.woff2': 'font/woff2',
  '.txt': 'text/plain; charset=utf-8',
  '.md': 'text/plain; charset=utf-8',
};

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

// Serves speedscope under / and the trace under /trace/<its file name>.
function startServer(traceName, traceBytes) {
  return serveOnLoopback(async (request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    let body = null;
    let type = 'application/octet-stream';
    if (url.pathname === `/trace/${traceName}`) {
      body = traceBytes;
      type = contentTypes['.json'];
    } else {
      const relative = url.pathname === '/' ? 'index.html' : decodeURIComponent(url.pathname.slice(1));
      const file = path.resolve(speedscopeRoot, relative);
      if (file.startsWith(speedscopeRoot + path.sep)) {
        body = await readFile(file).catch(() => null);
        type = contentTypes[path.extname(file)] ?? type;
      }
    }
    if (body === null) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': type, 'Content-Length': body.length }).end(body);
  });
}

// Chromium's software WebGL reports its own performance notes; they say nothing about the page.
function isGpuNote(text) {
  return /^\[\.WebGL-[0-9a-fx]+\]GL Driver Message \(OpenGL, Performance,/.test(text);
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
  const { server, origin } = await startServer(traceName, traceBytes);
  const { browser, page } = await openLoopbackPage(origin, { width: 1600, height: 900 }, problems, isGpuNote);
  try {
    page.on('dialog', async (dialog) => {
      problems.push(`dialog: ${dialog.message()}`);
      await dialog.dismiss();
    });

    const profileURL = `${origin}/trace/${encodeURIComponent(traceName)}`;
    await page.goto(`${origin}/index.html#profileURL=${encodeURIComponent(profileURL)}`);
    // speedscope retitles the page once the import has succeeded.
    await page.waitForFunction(() => document.title.endsWith(' - speedscope'), null, { timeout: 60_000 });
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
