// Opens the pages `korv report` wrote the way a user does, from disk in
// headless Chromium with no network, and fails when:
//   - a page makes a request outside itself, logs a warning or error, throws,
//     or violates its Content-Security-Policy;
//   - its tables' figures differ from `korv summary`'s and `korv diff`'s on
//     the same files;
//   - with JavaScript off, its tables and pictures are not all there;
//   - printed (the print media, and the script's beforeprint), the folded
//     table of every phase is not there on paper;
//   - in the fixture board where tile 37 computes long in phase 21 and every
//     other tile waits for it, that tile is not the darkest cell of the
//     straggler map in that phase, hovering it does not say so, or it does
//     not lead the stragglers by lateness;
//   - in the planted regression (the same cell, compared with the board
//     without it), that cell is not the only one in the "slower" colour;
//   - the page does not open with the findings of `korv summary`, or a
//     finding's link does not land on its section;
//   - the memory section's tables of what is live at the fullest tile's peak
//     and of names by bytes at the peaks differ from `korv memory`'s, or its
//     charts lack a caption naming the peak, a table, or a hover at the peak;
//   - sorting a table by a column does not sort it;
//   - the full board at 500 phases is not painted within 1 s, its hover does
//     not work within 1.5 s, or its DOM holds more than 20,000 nodes.
// Screenshots of each page are saved beside the pages.
//
// Usage: node tests/browser/html_report_check.mjs DIR
// DIR holds what scripts/run_browser_checks.sh writes: board_report.html,
// board_summary.txt, board_memory.txt, board_compare.html, board_diff.txt, slow_report.html,
// regression_report.html and big_report.html.

import { chromium } from 'playwright-core';

import { readFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import process from 'node:process';

const chromiumArgs = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];
const slowTile = 37;
const slowPhase = 21;
const paintLimitMs = 1000;
const hoverLimitMs = 1500;
const nodeLimit = 20000;

function usage() {
  console.error('usage: node html_report_check.mjs DIR');
  process.exit(2);
}

// Opens `file` from disk and records every problem the page shows: requests
// that leave it, console warnings and errors, uncaught errors and policy
// violations.
async function openPage(browser, file, problems, options = {}) {
  const context = await browser.newContext({ viewport: { width: 1200, height: 900 }, ...options });
  const page = await context.newPage();
  const name = path.basename(file);
  page.on('request', (request) => {
    const url = request.url();
    if (!url.startsWith('file://') && !url.startsWith('data:')) {
      problems.push(`${name}: requested ${url}`);
    }
  });
  page.on('console', (message) => {
    if (message.type() === 'warning' || message.type() === 'error') {
      problems.push(`${name}: console ${message.type()}: ${message.text()}`);
    }
  });
  page.on('pageerror', (error) => problems.push(`${name}: page error: ${error.message}`));
  await context.route('**/*', (route) => {
    const url = route.request().url();
    return url.startsWith('file://') || url.startsWith('data:') ? route.continue() : route.abort();
  });
  await page.addInitScript(() => {
    window.korvViolations = [];
    document.addEventListener('securitypolicyviolation',
      (event) => window.korvViolations.push(`${event.violatedDirective}: ${event.blockedURI}`));
  });
  return { context, page };
}

async function policyViolations(page, name, problems) {
  for (const violation of await page.evaluate(() => window.korvViolations ?? [])) {
    problems.push(`${name}: violates its policy: ${violation}`);
  }
}

// The rows of a text report's table under the line that starts with `title`.
function textTable(report, title) {
  const lines = report.split('\n');
  const start = lines.findIndex((line) => line.startsWith(title));
  if (start < 0) {
    return [];
  }
  const rows = [];
  for (const line of lines.slice(start + 2)) {
    if (line.trim() === '' || /^[*A-Za-z]/.test(line) && !/^\S+( \S+)*  /.test(line)) {
      break;
    }
    rows.push(line.trim().split(/ {2,}/));
  }
  return rows;
}

async function htmlTable(page, id) {
  return page.evaluate((tableId) => Array.from(document.querySelectorAll(`#${tableId} tbody tr`))
    .map((row) => Array.from(row.cells).map((cell) => cell.textContent)), id);
}

// The text cuts a long operation name in its middle with an ellipsis, the
// page keeps it whole: a cut cell is left out of the comparison.
function uncut(row, column = 0) {
  return row.map((cell, i) => (i === column && cell.includes('\u2026') ? undefined : cell));
}

function compareRows(name, problems, expected, actual, columns) {
  if (expected.length === 0) {
    problems.push(`${name}: the text report has no rows to compare`);
  }
  expected.forEach((row, i) => {
    const shared = columns.filter((c) => row[c[0]] !== undefined);  // a row may leave a cut cell out
    const got = shared.map((c) => actual[i]?.[c[1]]);
    const want = shared.map((c) => row[c[0]]);
    if (JSON.stringify(got) !== JSON.stringify(want)) {
      problems.push(`${name}: row ${i}: page ${JSON.stringify(got)}, text report ${JSON.stringify(want)}`);
    }
  });
}

// The picture of <img id> as RGBA pixels at its own size.
async function pixels(page, id) {
  return page.evaluate(async (imageId) => {
    const image = document.getElementById(imageId);
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    return { width: canvas.width, height: canvas.height,
      data: Array.from(context.getImageData(0, 0, canvas.width, canvas.height).data) };
  }, id);
}

// Hovers cell (x, y) of the picture `id` and resolves to the hover's text.
async function hover(page, id, x, y, columns, rows) {
  const image = page.locator(`#${id}`);
  await image.scrollIntoViewIfNeeded();
  const box = await image.boundingBox();
  await page.mouse.move(box.x + (x + 0.5) * box.width / columns, box.y + (y + 0.5) * box.height / rows);
  await page.waitForFunction(() => {
    const tip = document.querySelector('.tip');
    return tip && tip.style.display === 'block' && !tip.textContent.includes('reading');
  }, null, { timeout: 10_000 });
  return page.evaluate(() => document.querySelector('.tip').textContent);
}

// The memory section against `korv memory`'s text: what is live at the
// fullest tile's peak and the names by bytes at the peaks are the same rows;
// each chart has its caption, its table and a hover that names the peak's
// figures; a screenshot of the section.
async function checkMemory(page, dir, problems) {
  const memoryText = await readFile(path.join(dir, 'board_memory.txt'), 'utf8');
  compareRows('board_report.html live at the peak', problems,
    textTable(memoryText, 'Live at the fullest tile\'s peak').map((row) => uncut(row)),
    await htmlTable(page, 'memory-peak-table'), [[0, 0], [1, 1], [2, 2], [3, 3], [4, 4]]);
  compareRows('board_report.html names', problems,
    textTable(memoryText, 'Names by bytes at the peaks').map((row) => uncut(row)),
    await htmlTable(page, 'memory-names-table'), [[0, 0], [1, 1], [2, 2], [3, 3], [4, 4], [5, 5]]);
  const fullest = /^fullest tile: logical (\d+), physical (\d+), peak (\d+) live bytes .*\nat moment (\d+);/m
    .exec(memoryText);
  if (!fullest) {
    problems.push('board_memory.txt: no fullest tile line');
    return;
  }
  const [, logical, physical, bytes, moment] = fullest;
  for (const id of ['memory-liveness', 'memory-fullest']) {
    const seen = await page.evaluate((chartId) => {
      const chart = document.getElementById(chartId);
      const figure = chart?.closest('figure');
      return {
        caption: figure?.querySelector('figcaption')?.textContent ?? '',
        titles: Array.from(chart?.querySelectorAll('.hits rect title') ?? []).map((title) => title.textContent),
        table: figure?.nextElementSibling?.querySelectorAll('tbody tr').length ?? 0,
      };
    }, id);
    if (!seen.caption.includes(`${bytes} bytes at moment ${moment}`) && !seen.caption.includes(`holds ${bytes}`)) {
      problems.push(`board_report.html #${id}: the caption does not name the peak: ${seen.caption}`);
    }
    if (seen.titles.length === 0 || seen.table === 0) {
      problems.push(`board_report.html #${id}: ${seen.titles.length} hover steps, ${seen.table} table rows`);
    }
    const wanted = id === 'memory-liveness'
      ? `fullest tile there: logical ${logical}, physical ${physical}, ${bytes} bytes`
      : `moment ${moment}: ${bytes} bytes live on logical ${logical}, physical ${physical}`;
    if (!seen.titles.some((title) => title.includes(wanted))) {
      problems.push(`board_report.html #${id}: no step's hover says "${wanted}"`);
    }
  }
  // The hover shows under the pointer: the step at the peak is the one the circle marks.
  const circle = page.locator('#memory-liveness circle.mem-peak');
  await circle.scrollIntoViewIfNeeded();
  const box = await circle.boundingBox();
  const under = await page.evaluate(([x, y]) => {
    const element = document.elementFromPoint(x, y);
    return element?.querySelector('title')?.textContent ?? element?.tagName ?? '';
  }, [box.x + box.width / 2, box.y + box.height / 2]);
  if (!under.includes(`${bytes} bytes`)) {
    problems.push(`board_report.html: the peak's circle is not over its step: ${under}`);
  }
  await page.locator('#memory').screenshot({ path: path.join(dir, 'board_report_memory.png') });
}

async function checkAgainstText(browser, dir, problems) {
  const summaryText = await readFile(path.join(dir, 'board_summary.txt'), 'utf8');
  const diffText = await readFile(path.join(dir, 'board_diff.txt'), 'utf8');

  const { context, page } = await openPage(browser, path.join(dir, 'board_report.html'), problems);
  await page.goto(`file://${path.resolve(dir, 'board_report.html')}`);
  await page.evaluate(() => window.korvReportReady);
  // Phases: the text lists the top by imbalance; the page every phase.
  const phases = await htmlTable(page, 'phase-table');
  const byPhase = new Map(phases.map((row) => [row[0], row]));
  const textPhases = textTable(summaryText, 'Phases by imbalance').map((row) => uncut(row, 5));
  compareRows('board_report.html phases', problems, textPhases,
    textPhases.map((row) => byPhase.get(row[0])), [[0, 0], [1, 1], [2, 2], [3, 5], [4, 6], [5, 8]]);
  compareRows('board_report.html stragglers', problems, textTable(summaryText, 'Tiles the board waited for'),
    await htmlTable(page, 'straggler-table'), [[0, 0], [1, 1], [2, 2], [3, 3]]);
  const operations = textTable(summaryText, 'Operations by cycles').map((row) => uncut(row));
  compareRows('board_report.html operations', problems, operations, await htmlTable(page, 'operation-table'),
    [[0, 0], [1, 1], [2, 2], [3, 3], [4, 4]]);
  const kinds = textTable(summaryText, 'Cycles by kind');
  compareRows('board_report.html kinds', problems, kinds, await htmlTable(page, 'kinds'),
    [[0, 0], [1, 1], [2, 2], [3, 3]]);
  // Sorting: by cycles, ascending on the first click.
  await page.click('#operation-table thead th:nth-child(4)');
  const sorted = (await htmlTable(page, 'operation-table')).map((row) => BigInt(row[3]));
  if (sorted.some((value, i) => i > 0 && sorted[i - 1] > value)) {
    problems.push('board_report.html: sorting the operations by cycles does not sort them');
  }
  await checkMemory(page, dir, problems);
  await policyViolations(page, 'board_report.html', problems);
  await page.screenshot({ path: path.join(dir, 'board_report.png'), fullPage: true });
  await context.close();

  const compare = await openPage(browser, path.join(dir, 'board_compare.html'), problems);
  await compare.page.goto(`file://${path.resolve(dir, 'board_compare.html')}`);
  await compare.page.evaluate(() => window.korvReportReady);
  compareRows('board_compare.html run', problems, textTable(diffText, 'The run, in cycles'),
    await htmlTable(compare.page, 'run-change'), [[0, 0], [1, 1], [2, 2], [3, 3], [4, 4]]);
  compareRows('board_compare.html board', problems, textTable(diffText, 'Board cycles by kind'),
    await htmlTable(compare.page, 'board-change'), [[0, 0], [1, 1], [2, 2], [3, 3], [4, 4]]);
  compareRows('board_compare.html phases', problems, textTable(diffText, 'Phases by change'),
    await htmlTable(compare.page, 'phase-change-table'), [[0, 0], [1, 1], [2, 2], [3, 3]]);
  const textOperations = textTable(diffText, 'Operations by change').map((row) => uncut(row));
  compareRows('board_compare.html operations', problems, textOperations,
    await htmlTable(compare.page, 'operation-change-table'), [[0, 0], [2, 2], [3, 3], [4, 4], [5, 5]]);
  const memoryChange = await compare.page.evaluate(() => document.querySelector('#memory-change p.verdict')?.textContent);
  if (!memoryChange?.startsWith('Fullest peak: ')) {
    problems.push(`board_compare.html: no memory change verdict (${memoryChange})`);
  }
  await compare.page.locator('#memory-change').screenshot({ path: path.join(dir, 'board_compare_memory.png') });
  await policyViolations(compare.page, 'board_compare.html', problems);
  await compare.page.screenshot({ path: path.join(dir, 'board_compare.png'), fullPage: true });
  await compare.context.close();
}

// The folded table of every phase is on paper: with the print media alone
// (the style sheet, as without the script), and opened by the script's
// beforeprint and folded again after.
async function checkPrinted(browser, dir, problems) {
  const name = 'board_report.html';
  const { context, page } = await openPage(browser, path.join(dir, name), problems);
  await page.goto(`file://${path.resolve(dir, name)}`);
  const shown = () => page.evaluate(() => document.getElementById('phase-table').checkVisibility());
  if (await shown()) {
    problems.push(`${name}: the table of every phase is not folded on screen`);
  }
  await page.emulateMedia({ media: 'print' });
  if (!(await shown())) {
    problems.push(`${name}: printed, the table of every phase stays folded`);
  }
  await page.screenshot({ path: path.join(dir, 'board_report_print.png'), fullPage: true });
  await page.emulateMedia({ media: 'screen' });
  const open = (event) => page.evaluate((type) => {
    window.dispatchEvent(new Event(type));
    return document.getElementById('phase-details').open;
  }, event);
  if (!(await open('beforeprint')) || (await open('afterprint'))) {
    problems.push(`${name}: the script does not open the folded tables for printing and fold them after`);
  }
  await context.close();
}

async function checkWithoutScript(browser, dir, problems) {
  for (const name of ['board_report.html', 'board_compare.html']) {
    const { context, page } = await openPage(browser, path.join(dir, name), problems, { javaScriptEnabled: false });
    await page.goto(`file://${path.resolve(dir, name)}`);
    const seen = await page.evaluate(() => ({
      images: Array.from(document.images).map((image) => image.complete && image.naturalWidth > 0),
      figures: document.querySelectorAll('figure').length,
      captions: document.querySelectorAll('figure > figcaption').length,
      rows: Array.from(document.querySelectorAll('table')).map((table) => table.querySelectorAll('tbody tr').length),
      headers: Array.from(document.querySelectorAll('table')).every((table) => table.querySelector('thead th')),
      zoom: document.querySelectorAll('.zoom').length,
    }));
    if (seen.images.length === 0 || seen.images.some((loaded) => !loaded)) {
      problems.push(`${name} without JavaScript: pictures missing (${JSON.stringify(seen.images)})`);
    }
    if (seen.figures === 0 || seen.figures !== seen.captions) {
      problems.push(`${name} without JavaScript: ${seen.figures} figures, ${seen.captions} captions`);
    }
    if (seen.rows.length < 5 || seen.rows.some((count) => count === 0) || !seen.headers) {
      problems.push(`${name} without JavaScript: tables ${JSON.stringify(seen.rows)}, headers ${seen.headers}`);
    }
    if (seen.zoom !== 0) {
      problems.push(`${name} without JavaScript: script-made controls showed`);
    }
    await page.screenshot({ path: path.join(dir, name.replace('.html', '_no_script.png')) });
    await context.close();
  }
}

// Light of the pixel (x, y), or null for the grey of an empty cell.
function lightAt(map, x, y) {
  const i = 4 * (y * map.width + x);
  const [r, g, b] = map.data.slice(i, i + 3);
  return r === g && g === b ? null : 0.299 * r + 0.587 * g + 0.114 * b;
}

// The darkest cells of `map` among those `cells` gives ([x, y] pairs).
function darkest(map, cells) {
  let best = null;
  let at = [];
  for (const [x, y] of cells) {
    const light = lightAt(map, x, y);
    if (light !== null && (best === null || light < best)) {
      best = light;
      at = [];
    }
    if (light !== null && light === best) {
      at.push({ x, y });
    }
  }
  return at;
}

async function checkStragglers(browser, dir, problems) {
  const name = 'slow_report.html';
  const { context, page } = await openPage(browser, path.join(dir, name), problems);
  await page.goto(`file://${path.resolve(dir, name)}`);
  await page.evaluate(() => window.korvReportReady);
  // The scale runs from pale yellow to dark red, ever darker: in the slow
  // phase the slow tile, and it alone, is the darkest.
  const map = await pixels(page, 'straggler-cells');
  const column = darkest(map, Array.from({ length: map.height }, (_, y) => [slowPhase, y]));
  if (column.length !== 1 || column[0].y !== slowTile) {
    problems.push(`${name}: the darkest cells of phase ${slowPhase} are ${JSON.stringify(column)}, `
      + `not tile ${slowTile} alone`);
  }
  const text = await hover(page, 'straggler-cells', slowPhase, slowTile, map.width, map.height);
  if (!text.includes(`tile ${slowTile}, phase ${slowPhase}`) || !text.includes('the slowest tile of the phase')
    || !text.includes('synchronization (waiting)')) {
    problems.push(`${name}: hovering the slow cell says ${JSON.stringify(text)}`);
  }
  const stragglers = await htmlTable(page, 'straggler-table');
  if (stragglers[0]?.[0] !== String(slowTile)) {
    problems.push(`${name}: the stragglers by lateness start ${JSON.stringify(stragglers[0])}, not tile ${slowTile}`);
  }
  const board = await pixels(page, 'straggler-board');
  const everyTile = Array.from({ length: board.width * board.height }, (_, k) => [k % board.width,
    Math.floor(k / board.width)]);
  const latest = darkest(board, everyTile);
  if (latest.length !== 1 || latest[0].y * board.width + latest[0].x !== slowTile) {
    problems.push(`${name}: the board's darkest tiles are ${JSON.stringify(latest)}, not tile ${slowTile}`);
  }
  await policyViolations(page, name, problems);
  await page.screenshot({ path: path.join(dir, 'slow_report.png') });
  await context.close();

  const regression = await openPage(browser, path.join(dir, 'regression_report.html'), problems);
  await regression.page.goto(`file://${path.resolve(dir, 'regression_report.html')}`);
  await regression.page.evaluate(() => window.korvReportReady);
  const change = await pixels(regression.page, 'change-map');
  const coloured = [];
  for (let y = 0; y < change.height; y += 1) {
    for (let x = 0; x < change.width; x += 1) {
      const i = 4 * (y * change.width + x);
      const [r, g, b] = change.data.slice(i, i + 3);
      if (!(r >= 240 && g >= 240 && b >= 240)) {
        coloured.push({ x, y, r, g, b });
      }
    }
  }
  const slower = coloured.length === 1 && coloured[0].x === slowPhase && coloured[0].y === slowTile
    && coloured[0].r > coloured[0].b + 60 && coloured[0].r > coloured[0].g + 60;
  if (!slower) {
    problems.push(`regression_report.html: cells off white: ${JSON.stringify(coloured.slice(0, 5))} `
      + `(${coloured.length}); expected only tile ${slowTile} in phase ${slowPhase}, in red`);
  }
  const changeText = await hover(regression.page, 'change-map', slowPhase, slowTile, change.width, change.height);
  if (!changeText.includes('slower') || !changeText.includes('synchronization (waiting)')) {
    problems.push(`regression_report.html: hovering the changed cell says ${JSON.stringify(changeText)}`);
  }
  await policyViolations(regression.page, 'regression_report.html', problems);
  await regression.page.screenshot({ path: path.join(dir, 'regression_report.png') });
  await regression.context.close();
}

// Best of three loads: the machine is shared, and a load that waited for a
// core says nothing about the page. Beside the wall times, the main thread's
// busy time (Chromium's TaskDuration) up to each point. On a machine busier
// than its cores the wall-time limits are reported, not enforced: there they
// measure the other work.
async function checkFullBoard(browser, dir, problems) {
  const file = path.resolve(dir, 'big_report.html');
  const runs = [];
  for (let attempt = 0; attempt < 3; attempt += 1) {
    const { context, page } = await openPage(browser, file, problems);
    const session = await context.newCDPSession(page);
    await session.send('Performance.enable');
    const busy = async () => (await session.send('Performance.getMetrics')).metrics
      .find((metric) => metric.name === 'TaskDuration').value * 1000;
    const busyBefore = await busy();
    const start = Date.now();
    await page.goto(`file://${file}`, { waitUntil: 'load' });
    const loaded = Date.now() - start;
    const busyLoaded = (await busy()) - busyBefore;
    const paint = await page.evaluate(() => {
      const entry = performance.getEntriesByName('first-contentful-paint')[0];
      const navigation = performance.getEntriesByType('navigation')[0];
      return { firstPaint: entry ? entry.startTime : null, load: navigation.loadEventEnd };
    });
    const grid = await page.evaluate(() => {
      const image = document.getElementById('straggler-cells');
      return { width: image.naturalWidth, height: image.naturalHeight };
    });
    // The last phase, on a row within the map's scrolled view.
    await hover(page, 'straggler-cells', grid.width - 1, Math.min(grid.height - 1, 200), grid.width, grid.height);
    const hovered = Date.now() - start;
    const ready = await page.evaluate(() => performance.getEntriesByName('korv-report-ready')[0].startTime);
    const busyHovered = (await busy()) - busyBefore;
    const nodes = await page.evaluate(() => {
      const walker = document.createTreeWalker(document, NodeFilter.SHOW_ALL);
      let count = 1;
      while (walker.nextNode()) {
        count += 1;
      }
      return { all: count, elements: document.getElementsByTagName('*').length };
    });
    runs.push({ loaded, hovered, ready, busyLoaded, busyHovered, ...paint, nodes });
    if (attempt === 0) {
      await policyViolations(page, 'big_report.html', problems);
      await page.screenshot({ path: path.join(dir, 'big_report.png') });
    }
    await context.close();
  }
  const best = (key) => Math.min(...runs.map((run) => run[key]));
  const size = (await readFile(file)).length;
  const [load] = os.loadavg();
  const cores = os.cpus().length;
  console.log(`big_report.html: ${(size / 1e6).toFixed(2)} MB; best of ${runs.length}: first paint `
    + `${best('firstPaint').toFixed(0)} ms, loaded ${best('load').toFixed(0)} ms (main thread busy `
    + `${best('busyLoaded').toFixed(0)} ms), hover figures ready at ${best('ready').toFixed(0)} ms, `
    + `hover shown ${best('hovered')} ms after the start (main thread busy `
    + `${best('busyHovered').toFixed(0)} ms); DOM ${runs[0].nodes.all} nodes (${runs[0].nodes.elements} elements); `
    + `load average ${load.toFixed(1)} on ${cores} cores`);
  const late = [];
  if (best('firstPaint') > paintLimitMs || best('load') > paintLimitMs) {
    late.push(`painted in ${best('firstPaint').toFixed(0)} ms, loaded in ${best('load').toFixed(0)} ms `
      + `(limit ${paintLimitMs} ms)`);
  }
  if (best('ready') > hoverLimitMs) {
    late.push(`hover working after ${best('ready').toFixed(0)} ms (limit ${hoverLimitMs} ms)`);
  }
  for (const note of late) {
    if (load <= cores) {
      problems.push(`big_report.html: ${note}`);
    } else {
      console.log(`big_report.html: ${note}; not enforced, the machine is busy (load ${load.toFixed(1)})`);
    }
  }
  if (runs[0].nodes.all > nodeLimit) {
    problems.push(`big_report.html: ${runs[0].nodes.all} DOM nodes (limit ${nodeLimit})`);
  }
}

// The first finding's sentence as the text report wraps it: the lines after
// "What to look at first" up to the second finding or the blank line.
function firstFinding(report) {
  const lines = report.split('\n');
  const start = lines.findIndex((line) => line.startsWith('What to look at first'));
  const sentence = [];
  for (const line of lines.slice(start + 1)) {
    if (line.trim() === '' || (sentence.length !== 0 && /^\d+\. /.test(line))) {
      break;
    }
    sentence.push(line.trim());
  }
  return { line: start + 1, text: sentence.join(' ').replace(/^1\. /, '') };
}

// The page opens with the text report's findings, and each finding's links
// land on their sections; the waiting tables agree with the text's.
async function checkFindings(browser, dir, problems) {
  const summaryText = await readFile(path.join(dir, 'board_summary.txt'), 'utf8');
  const diffText = await readFile(path.join(dir, 'board_diff.txt'), 'utf8');
  const first = firstFinding(summaryText);
  if (first.line > 12 || first.text === '') {
    problems.push(`board_summary.txt: the first finding is not within the first 12 lines (line ${first.line})`);
  }
  const { context, page } = await openPage(browser, path.join(dir, 'board_report.html'), problems);
  await page.goto(`file://${path.resolve(dir, 'board_report.html')}`);
  await page.evaluate(() => window.korvReportReady);
  const findings = await page.evaluate(() => Array.from(document.querySelectorAll('#finding-list > li'))
    .map((item) => ({ text: item.textContent, links: Array.from(item.querySelectorAll('a')).map((a) => a.getAttribute('href')) })));
  const firstSection = await page.evaluate(() => document.querySelector('section')?.id);
  if (firstSection !== 'findings') {
    problems.push(`board_report.html: the page opens with section ${firstSection}, not the findings`);
  }
  if (!findings[0]?.text.startsWith(first.text)) {
    problems.push(`board_report.html: the first finding reads ${JSON.stringify(findings[0]?.text)}, `
      + `the text report's ${JSON.stringify(first.text)}`);
  }
  for (const [i, finding] of findings.entries()) {
    const expected = finding.text.startsWith('kernel ') ? ['#phases', '#straggler-map', '#waiting'] : ['#stragglers'];
    if (JSON.stringify(finding.links) !== JSON.stringify(expected)) {
      problems.push(`board_report.html: finding ${i} links to ${JSON.stringify(finding.links)}, not ${JSON.stringify(expected)}`);
    }
    for (const [j, href] of finding.links.entries()) {
      await page.evaluate(() => window.scrollTo(0, 0));
      await page.locator('#finding-list > li').nth(i).locator('a').nth(j).click();
      const landed = await page.evaluate((target) => {
        const element = document.querySelector(target);
        return { hash: location.hash, top: element ? element.getBoundingClientRect().top : null };
      }, href);
      if (landed.hash !== href || landed.top === null || Math.abs(landed.top) > 2) {
        problems.push(`board_report.html: finding ${i}'s link ${href} lands at ${JSON.stringify(landed)}`);
      }
    }
  }
  await page.locator('#finding-list > li').first().locator('a').first().click();
  await page.screenshot({ path: path.join(dir, 'board_report_finding_link.png') });
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: path.join(dir, 'board_report_findings.png') });
  compareRows('board_report.html waiting by kernel', problems, textTable(summaryText, 'Waiting by kernel'),
    await htmlTable(page, 'wait-kernel-table'), [[0, 0], [1, 1], [2, 2], [3, 3], [4, 4]]);
  compareRows('board_report.html waiting by operation', problems,
    textTable(summaryText, 'Waiting by operation').map((row) => uncut(row)),
    await htmlTable(page, 'wait-cause-table'), [[0, 0], [1, 1], [2, 2], [3, 3], [4, 4]]);
  await page.locator('#waiting').scrollIntoViewIfNeeded();
  await page.screenshot({ path: path.join(dir, 'board_report_waiting.png') });
  await context.close();

  const compare = await openPage(browser, path.join(dir, 'board_compare.html'), problems);
  await compare.page.goto(`file://${path.resolve(dir, 'board_compare.html')}`);
  await compare.page.evaluate(() => window.korvReportReady);
  compareRows('board_compare.html waiting by kernel', problems, textTable(diffText, 'Waiting by kernel'),
    await htmlTable(compare.page, 'wait-kernel-changes'), [[0, 0], [1, 1], [2, 2], [3, 3], [4, 4], [5, 5]]);
  await compare.context.close();
}

async function check(dir) {
  const problems = [];
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: chromiumArgs });
  try {
    await checkAgainstText(browser, dir, problems);
    await checkFindings(browser, dir, problems);
    await checkWithoutScript(browser, dir, problems);
    await checkPrinted(browser, dir, problems);
    await checkStragglers(browser, dir, problems);
    await checkFullBoard(browser, dir, problems);
  } finally {
    await browser.close();
  }
  return problems;
}

const [dir] = process.argv.slice(2);
if (!dir || process.argv.length !== 3) {
  usage();
}
check(dir).then((problems) => {
  if (problems.length !== 0) {
    for (const problem of problems) {
      console.error(`html report check: ${problem}`);
    }
    process.exit(1);
  }
  console.log('html report check: the pages open offline, match the text reports and show what they should');
}, (error) => {
  console.error(`html report check: ${error.stack ?? error}`);
  process.exit(1);
});
