// What the browser checks share: a server bound to 127.0.0.1 only, and a
// headless Chromium page that may reach nothing but that server.

import { chromium } from 'playwright-core';

import http from 'node:http';

// Chromium as root in a sandbox-less container, with nothing that reaches out
// to the network of its own accord.
const chromiumArgs = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

// Starts `handler(request, response)` on 127.0.0.1, on a free port.
// Resolves to { server, origin }.
export function serveOnLoopback(handler) {
  const server = http.createServer(handler);
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolve({ server, origin: `http://127.0.0.1:${server.address().port}` }));
  });
}

// Opens a page in headless Chromium (/usr/bin/chromium) that reports to
// `problems`: every request outside `origin` (refused), every console warning
// or error that `isNoise(text)` does not excuse, and every uncaught page error.
// Resolves to { browser, page }; the caller closes the browser.
export async function openLoopbackPage(origin, viewport, problems, isNoise = () => false) {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: chromiumArgs });
  try {
    const page = await browser.newPage({ viewport });
    await page.route('**/*', (route) => {
      const url = route.request().url();
      if (url.startsWith(`${origin}/`)) {
        return route.continue();
      }
      problems.push(`refused a request outside 127.0.0.1: ${url}`);
      return route.abort();
    });
    page.on('console', (message) => {
      if ((message.type() === 'warning' || message.type() === 'error') && !isNoise(message.text())) {
        problems.push(`console ${message.type()}: ${message.text()}`);
      }
    });
    page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
    return { browser, page };
  } catch (error) {
    await browser.close();
    throw error;
  }
}
