// Renders a memory map (SVG) in headless Chromium, saves the picture as a PNG
// and fails when the render fails (the image does not load, or has no size)
// or is blank (drawn to a canvas, it shows too few colours or almost nothing
// but the background).
//
// Usage: node tests/browser/memory_map_check.mjs MAP.svg SCREENSHOT.png
//
// The page and the map are served from 127.0.0.1 only; any other request is
// refused and fails the check (the map is meant to be self-contained).

import { openLoopbackPage, serveOnLoopback } from './loopback_browser.mjs';

import { readFile } from 'node:fs/promises';
import process from 'node:process';

// A rendered map has the overview's scale and the categories' colours; a
// blank or broken one has one or two.
const minimumColours = 8;
const minimumInkShare = 0.02;

function usage() {
  console.error('usage: node memory_map_check.mjs MAP.svg SCREENSHOT.png');
  process.exit(2);
}

// Loads /map.svg as an image, draws it to a canvas at its own size and counts
// colours (4 bits a channel) and pixels that are not the white background.
const page = `<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>memory map</title>
<style>body { margin: 0; background: #ffffff; } img { display: block; }</style></head>
<body><img id="map" alt="memory map">
<script>
window.rendered = new Promise((resolve) => {
  const image = document.getElementById('map');
  image.onerror = () => resolve({ loaded: false });
  image.onload = () => {
    const width = image.naturalWidth;
    const height = image.naturalHeight;
    if (width === 0 || height === 0) {
      resolve({ loaded: true, width, height, colours: 0, ink: 0 });
      return;
    }
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext('2d');
    context.fillStyle = '#ffffff';
    context.fillRect(0, 0, width, height);
    context.drawImage(image, 0, 0);
    const pixels = context.getImageData(0, 0, width, height).data;
    const colours = new Set();
    let ink = 0;
    for (let i = 0; i < pixels.length; i += 4) {
      const [r, g, b] = [pixels[i], pixels[i + 1], pixels[i + 2]];
      colours.add(((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4));
      if (r < 240 || g < 240 || b < 240) {
        ink += 1;
      }
    }
    resolve({ loaded: true, width, height, colours: colours.size, ink: ink / (width * height) });
  };
  image.src = '/map.svg';
});
</script></body></html>`;

function startServer(svgBytes) {
  return serveOnLoopback((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    if (url.pathname === '/') {
      response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' }).end(page);
    } else if (url.pathname === '/map.svg') {
      response.writeHead(200, { 'Content-Type': 'image/svg+xml', 'Content-Length': svgBytes.length }).end(svgBytes);
    } else {
      response.writeHead(404).end();
    }
  });
}

async function check(svgPath, screenshotPath) {
  const svgBytes = await readFile(svgPath);
  const problems = [];
  const { server, origin } = await startServer(svgBytes);
  const { browser, page: tab } = await openLoopbackPage(origin, { width: 1000, height: 800 }, problems);
  try {
    await tab.goto(`${origin}/`);
    const result = await tab.evaluate(() => window.rendered);
    if (!result.loaded) {
      problems.push('Chromium could not render the map (the image failed to load)');
    } else if (result.width === 0 || result.height === 0) {
      problems.push(`the map renders with no size (${result.width} x ${result.height})`);
    } else {
      await tab.setViewportSize({ width: result.width, height: Math.min(result.height, 16384) });
      await tab.locator('#map').screenshot({ path: screenshotPath });
      if (result.colours < minimumColours || result.ink < minimumInkShare) {
        problems.push(`the map renders blank: ${result.colours} colours, ${(result.ink * 100).toFixed(1)}% of it drawn`);
      } else {
        console.log(`rendered ${result.width} x ${result.height}: ${result.colours} colours, `
          + `${(result.ink * 100).toFixed(1)}% drawn; saved ${screenshotPath}`);
      }
    }
  } finally {
    await browser.close();
    server.close();
  }
  return problems;
}

const [svgPath, screenshotPath] = process.argv.slice(2);
if (!svgPath || !screenshotPath || process.argv.length !== 4) {
  usage();
}
check(svgPath, screenshotPath).then((problems) => {
  if (problems.length !== 0) {
    for (const problem of problems) {
      console.error(`memory map check: ${problem}`);
    }
    process.exit(1);
  }
}, (error) => {
  console.error(`memory map check: ${error.stack ?? error}`);
  process.exit(1);
});
