// Opens a timeline written in speedscope's own file format in speedscope, in
// headless Chromium, the way a user would, and fails unless
// - the file holds what the format asks for (its schema, a name, frames named
//   once, one evented profile per tile named "tile N", events that nest), and
// - speedscope imports it without a warning or error and lists every tile as
//   its own profile, and the frames it imported (read back through its own
//   Export) carry exactly the file's names, nothing appended.
// Given the Trace Event file of the same board too, the frames must be
// exactly its events' names (the operations) and the profiles its threads.
//
// Usage: node tests/browser/speedscope_format_check.mjs PROFILE.json SCREENSHOT.png [TRACE.json]
//
// speedscope's release files and the profile are served from 127.0.0.1 only;
// any other request is refused and fails the check. The screenshot is kept.

import { openLoopbackPage } from './loopback_browser.mjs';
import { isGpuNote, loadInSpeedscope, serveSpeedscope } from './speedscope_page.mjs';

import { readFile } from 'node:fs/promises';
import path from 'node:path';
import process from 'node:process';

const schema = 'https://www.speedscope.app/file-format-schema.json';

function usage() {
  console.error('usage: node speedscope_format_check.mjs PROFILE.json SCREENSHOT.png [TRACE.json]');
  process.exit(2);
}

// What the document itself must hold; returns the problems found.
function checkDocument(document) {
  const problems = [];
  if (document.$schema !== schema) {
    problems.push(`$schema is ${JSON.stringify(document.$schema)}`);
  }
  if (typeof document.name !== 'string' || document.name === '') {
    problems.push('the document has no name');
  }
  const names = document.shared.frames.map((frame) => frame.name);
  if (new Set(names).size !== names.length) {
    problems.push('shared.frames names a frame twice');
  }
  document.shared.frames.forEach((frame, i) => {
    if (Object.keys(frame).join() !== 'name') {
      problems.push(`frame ${i} holds more than its name: ${JSON.stringify(frame)}`);
    }
  });
  if (document.profiles.length === 0) {
    problems.push('the document has no profile');
  }
  const profileNames = new Set();
  for (const profile of document.profiles) {
    if (profile.type !== 'evented' || !/^tile \d+$/.test(profile.name) || profileNames.has(profile.name)) {
      problems.push(`profile ${JSON.stringify(profile.name)} is not one evented profile named "tile N"`);
    }
    profileNames.add(profile.name);
    let last = profile.startValue;
    const stack = [];
    for (const event of profile.events) {
      if (!Number.isInteger(event.at) || event.at < last || event.at > profile.endValue) {
        problems.push(`${profile.name}: event at ${event.at} out of order or outside ${profile.startValue}-${profile.endValue}`);
        break;
      }
      last = event.at;
      if (event.type === 'O') {
        stack.push(event.frame);
      } else if (event.type !== 'C' || stack.pop() !== event.frame) {
        problems.push(`${profile.name}: a close at ${event.at} does not match the open frame`);
        break;
      }
    }
    if (stack.length > 0) {
      problems.push(`${profile.name}: frames left open`);
    }
  }
  return problems;
}

// The Trace Event file's operations and threads must be the frames and profiles.
function checkAgainstTrace(document, trace) {
  const problems = [];
  const names = new Set();
  const threads = [];
  for (const event of trace.traceEvents) {
    if (event.ph === 'B') {
      names.add(event.name);
    } else if (event.ph === 'M' && event.name === 'thread_name') {
      threads.push(event.args.name);
    }
  }
  const frames = new Set(document.shared.frames.map((frame) => frame.name));
  for (const name of names) {
    if (!frames.has(name)) {
      problems.push(`the trace's event ${JSON.stringify(name)} is not a frame`);
    }
  }
  for (const name of frames) {
    if (!names.has(name)) {
      problems.push(`frame ${JSON.stringify(name)} is no event name of the trace`);
    }
  }
  const profiles = document.profiles.map((profile) => profile.name);
  if (profiles.join('\n') !== threads.join('\n')) {
    problems.push(`profiles ${profiles.join(', ')} are not the trace's threads ${threads.join(', ')}`);
  }
  return problems;
}

// The frames that speedscope must keep: those of a sample that lasts.
function lastingFrames(document) {
  const lasting = new Set();
  for (const profile of document.profiles) {
    const opened = [];
    for (const event of profile.events) {
      if (event.type === 'O') {
        opened.push(event.at);
      } else if (event.at > opened.pop()) {
        lasting.add(document.shared.frames[event.frame].name);
      }
    }
  }
  return lasting;
}

// What speedscope imported, as its Export writes it (Ctrl+S, as its toolbar's Export button).
async function exportedBySpeedscope(page) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.keyboard.press('Control+s')]);
  const chunks = [];
  for await (const chunk of await download.createReadStream()) {
    chunks.push(chunk);
  }
  return JSON.parse(Buffer.concat(chunks).toString('utf8'));
}

async function check(profilePath, screenshotPath, tracePath) {
  const profileBytes = await readFile(profilePath);
  const document = JSON.parse(profileBytes.toString('utf8'));
  const problems = checkDocument(document);
  if (tracePath) {
    problems.push(...checkAgainstTrace(document, JSON.parse(await readFile(tracePath, 'utf8'))));
  }

  const profileName = path.basename(profilePath);
  const { server, origin } = await serveSpeedscope(profileName, profileBytes);
  const { browser, page } = await openLoopbackPage(origin, { width: 1600, height: 900 }, problems, isGpuNote);
  try {
    let importTime = '';
    page.on('console', (message) => {
      if (message.text().startsWith('import: ')) {
        // speedscope's own timer: "import: 151.9 ms"
        importTime = `, imported in ${Math.round(parseFloat(message.text().slice('import: '.length)))} ms`;
      }
    });
    const started = Date.now();
    const loaded = await loadInSpeedscope(page, origin, profileName, problems);
    const loadTime = `loaded in ${((Date.now() - started) / 1000).toFixed(1)} s${importTime}`;
    if (loaded) {
      await page.waitForSelector('canvas');
      await page.waitForTimeout(500);  // lets the flame chart draw before the screenshot
    }
    await page.screenshot({ path: screenshotPath });
    if (!loaded) {
      return problems;
    }

    // With several profiles, the profile list holds every name (row titles);
    // with one, the toolbar shows it.
    const expected = document.profiles.map((profile) => profile.name);
    let shown = await page.$$eval('tr[title]', (rows) => rows.map((row) => row.getAttribute('title')));
    if (shown.length === 0) {
      shown = [await page.locator('body').innerText()];
    }
    for (const name of expected) {
      const pattern = new RegExp(`(^|[^\\w])${name}(?!\\d)`);
      if (!shown.some((title) => pattern.test(title))) {
        problems.push(`speedscope does not list "${name}" as a profile`);
      }
    }
    if (shown.length > 1 && shown.length !== expected.length) {
      problems.push(`speedscope lists ${shown.length} profiles, the file has ${expected.length}`);
    }

    const imported = await exportedBySpeedscope(page);
    const importedProfiles = imported.profiles.map((profile) => profile.name);
    if (importedProfiles.join('\n') !== expected.join('\n')) {
      problems.push(`speedscope imported the profiles ${importedProfiles.join(', ')}`);
    }
    const names = new Set(document.shared.frames.map((frame) => frame.name));
    const importedNames = new Set(imported.shared.frames.map((frame) => frame.name));
    for (const name of importedNames) {
      if (!names.has(name)) {
        problems.push(`speedscope shows a frame ${JSON.stringify(name)} that the file does not name`);
      }
    }
    for (const name of lastingFrames(document)) {
      if (!importedNames.has(name)) {
        problems.push(`speedscope lost the frame ${JSON.stringify(name)}`);
      }
    }
    console.log(`speedscope ${loadTime}: ${profileName}, ${shown.length} profile(s) listed, ` +
      `${importedNames.size} of ${names.size} frame(s) imported under their own names`);
  } finally {
    await browser.close();
    server.close();
  }
  return problems;
}

const [profilePath, screenshotPath, tracePath] = process.argv.slice(2);
if (!profilePath || !screenshotPath) {
  usage();
}
try {
  const problems = await check(profilePath, screenshotPath, tracePath);
  if (problems.length > 0) {
    console.error(`speedscope format check failed for ${profilePath}:`);
    for (const problem of problems.slice(0, 20)) {
      console.error(`  ${problem}`);
    }
    if (problems.length > 20) {
      console.error(`  ... and ${problems.length - 20} more`);
    }
    process.exit(1);
  }
  console.log(`speedscope format check passed; screenshot: ${screenshotPath}`);
} catch (error) {
  console.error(`speedscope format check failed for ${profilePath}: ${error.message}`);
  process.exit(1);
}
