// What the speedscope checks share: speedscope's release files and one
// profile served from 127.0.0.1, and a page that loads the profile the way a
// user's link would.

import { serveOnLoopback } from './loopback_browser.mjs';

import { readFile } from 'node:fs/promises';
import path from 'node:path';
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

// Serves speedscope under / and the profile under /profile/<its file name>.
// Resolves to { server, origin }.
export function serveSpeedscope(profileName, profileBytes) {
  return serveOnLoopback(async (request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    let body = null;
    let type = 'application/octet-stream';
    if (url.pathname === `/profile/${profileName}`) {
      body = profileBytes;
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
export function isGpuNote(text) {
  return /^\[\.WebGL-[0-9a-fx]+\]GL Driver Message \(OpenGL, Performance,/.test(text);
}

// Opens the served profile in speedscope on `page`. Resolves to true once
// speedscope has imported it (it retitles the page), false as soon as
// `problems` gains something or speedscope shows its error, or after
// `timeout` ms; dialogs are dismissed and recorded in `problems`.
export async function loadInSpeedscope(page, origin, profileName, problems, timeout = 60_000) {
  page.on('dialog', async (dialog) => {
    problems.push(`dialog: ${dialog.message()}`);
    await dialog.dismiss();
  });
  const profileURL = `${origin}/profile/${encodeURIComponent(profileName)}`;
  await page.goto(`${origin}/index.html#profileURL=${encodeURIComponent(profileURL)}`);
  const known = problems.length;
  const deadline = Date.now() + timeout;
  while (Date.now() < deadline) {
    const state = await page.evaluate(() => {
      if (document.title.endsWith(' - speedscope')) {
        return 'loaded';
      }
      return document.body.innerText.includes('Something went wrong') ? 'failed' : 'loading';
    });
    if (state === 'loaded') {
      return true;
    }
    if (state === 'failed') {
      problems.push('speedscope could not import the file ("Something went wrong")');
      return false;
    }
    if (problems.length > known) {
      return false;
    }
    await page.waitForTimeout(100);
  }
  problems.push(`speedscope did not finish importing within ${timeout / 1000} s`);
  return false;
}
