// Runs the queries of docs/many-runs.md (many_runs.mjs) over the documents
// its commands wrote, and fails when:
//   - there are fewer than eight runs, or none with a slower tile or a faster
//     operation (the example's labels say which change a run made);
//   - a run's length or imbalance cost differs from `korv summary`'s text and
//     `korv info`'s run length of the same file;
//   - a run's most frequent last tile differs from the tile `korv summary`
//     counts most synchronizations for, or the tiles most often last across
//     runs differ from those counts added up;
//   - the runs the gate query fails are not exactly those that
//     `korv diff FIRST RUN --fail-if-slower 0.5` fails (status 3, "FAILED");
//   - the Parquet file does not read back as the same rows;
//   - a run has no memory document, or one with other labels than its summary;
//   - a run's fullest tile (both numbers), its peak live bytes, their % of the
//     window or the window's size differ from `korv memory`'s headline and
//     its `--json` document's peak;
//   - the runs the memory gate query fails are not exactly those that
//     `korv diff FIRST RUN --fail-if-memory-grows 1` fails (status 3,
//     "memory check FAILED", its --json memory_gate), or their change and
//     fullest peak differ from its verdict line's, or it fails none or all;
//   - a run's count of tiles over 90 % of the window (and over 70 %, where
//     the runs have some, so that the count is seen at work) differs from
//     `korv memory RUN --fail-above PCT`'s count, or its status from it;
//   - the page does not show each query, view and export as it is run here.
//
// Usage: node tests/browser/many_runs_check.mjs DIR KORV PAGE
// DIR holds runN.korvprof, summaries/runN.json and memory/runN.json, as the
// page (PAGE, docs/many-runs.md) writes them, and is named as the page names
// it (build/fleet).

import {
  exportParquet, memoryQueries, memoryView, openRuns, queries, rowsOf, runsView, tilesOverQuery,
} from './many_runs.mjs';

import { execFileSync, spawnSync } from 'node:child_process';
import { readFile, readdir, rm } from 'node:fs/promises';
import path from 'node:path';
import process from 'node:process';

const allowedPercent = '0.5';
const allowedGrowthPercent = '1';
// The page's fit limit, and one below the builds' fullest peaks.
const fitPercents = ['90', '70'];

const [dir, korv, page] = process.argv.slice(2);
if (page === undefined) {
  console.error('usage: node many_runs_check.mjs DIR KORV PAGE');
  process.exit(2);
}

const problems = [];
function expectEqual(actual, expected, what) {
  const shown = (value) => JSON.stringify(value, (key, v) => (typeof v === 'bigint' ? v.toString() : v));
  if (shown(actual) !== shown(expected)) {
    problems.push(`${what}: ${shown(actual)}, expected ${shown(expected)}`);
  }
}

function korvOutput(...args) {
  return execFileSync(korv, args, { encoding: 'utf8', maxBuffer: 1 << 30 });
}

// The runs: build number -> saved profile, with what korv says of it.
const summaries = path.join(dir, 'summaries');
const runs = new Map();
for (const name of (await readdir(summaries)).filter((file) => file.endsWith('.json'))) {
  const document = JSON.parse(await readFile(path.join(summaries, name), 'utf8'));
  const profile = path.join(dir, `${path.basename(name, '.json')}.korvprof`);
  runs.set(Number(document.labels.build), { name, profile, document });
}
const builds = [...runs.keys()].sort((a, b) => a - b);
if (builds.length < 8) {
  problems.push(`${builds.length} runs; the section writes at least eight`);
}
if (![...runs.values()].some((run) => 'slower-tile' in run.document.labels)) {
  problems.push('no run with a slower tile');
}
if (![...runs.values()].some((run) => 'faster' in run.document.labels)) {
  problems.push('no run with a faster operation');
}

for (const build of builds) {
  const run = runs.get(build);
  const info = JSON.parse(korvOutput('info', run.profile, '--json'));
  const text = korvOutput('summary', run.profile, '--top', '100000');
  const json = JSON.parse(korvOutput('summary', run.profile, '--json'));
  run.korv = { info, text, json };
}

// A figure of the summary's table "The run": "run length      772820  581.068 µs ...".
function textFigure(text, name) {
  const found = text.match(new RegExp(`^${name} +([0-9]+) `, 'm'));
  return found ? BigInt(found[1]) : null;
}

// The rows of the summary's table "Tiles the board waited for" (all of them,
// with --top as large as the board): tile and synchronizations as last.
function waitedFor(text) {
  const section = text.split('\n\n').find((part) => part.startsWith('Tiles the board waited for'));
  if (section === undefined) {
    return [];
  }
  return section.split('\n').slice(2).map((line) => line.trim().split(/ +/).slice(0, 2).map(Number))
    .filter((cells) => cells.length === 2 && cells.every(Number.isInteger))
    .map(([tile, times]) => ({ tile, times }));
}

const memoryDir = path.join(dir, 'memory');
const connection = await openRuns(summaries, memoryDir);
const byBuild = (rows) => new Map(rows.map((row) => [Number(row.build), row]));

// Run length and imbalance cost.
const lengths = byBuild(await rowsOf(connection, queries.lengths));
expectEqual([...lengths.keys()], builds, 'builds the length query lists');
for (const build of builds) {
  const { info, text, json } = runs.get(build).korv;
  const row = lengths.get(build);
  if (row === undefined) {
    continue;
  }
  expectEqual(row.run_cycles, BigInt(info.run_cycles), `build ${build}: run length against korv info's`);
  expectEqual(row.run_cycles, BigInt(json.run_cycles), `build ${build}: run length against korv summary --json`);
  expectEqual(row.imbalance_cycles, BigInt(json.imbalance_cycles),
    `build ${build}: imbalance cost against korv summary --json`);
  expectEqual(row.run_cycles, textFigure(text, 'run length'), `build ${build}: run length against korv summary`);
  expectEqual(row.imbalance_cycles, textFigure(text, 'imbalance cost'),
    `build ${build}: imbalance cost against korv summary`);
}

// Most frequent last tiles, from korv's per-tile counts.
const perRun = byBuild(await rowsOf(connection, queries.lastTilePerRun));
const acrossRuns = new Map();
for (const build of builds) {
  const { json } = runs.get(build).korv;
  let most = null;
  for (const tile of json.tiles) {
    if (tile.last_arrivals > 0) {
      const seen = acrossRuns.get(tile.physical_tile) ?? { times: 0, runs: 0 };
      acrossRuns.set(tile.physical_tile, { times: seen.times + tile.last_arrivals, runs: seen.runs + 1 });
    }
    if (most === null || tile.last_arrivals > most.last_arrivals ||
        (tile.last_arrivals === most.last_arrivals && tile.physical_tile < most.physical_tile)) {
      most = tile;
    }
  }
  const row = perRun.get(build);
  expectEqual(row && [Number(row.tile), Number(row.times_last)], [most.physical_tile, most.last_arrivals],
    `build ${build}: most frequent last tile and its count, against korv summary --json`);
  const fromText = waitedFor(runs.get(build).korv.text)
    .reduce((best, next) => (best === null || next.times > best.times ||
      (next.times === best.times && next.tile < best.tile) ? next : best), null);
  expectEqual(row && [Number(row.tile), Number(row.times_last)], fromText && [fromText.tile, fromText.times],
    `build ${build}: most frequent last tile and its count, against korv summary's "Tiles the board waited for"`);
}
const expectedLastTiles = [...acrossRuns.entries()]
  .sort(([tileA, a], [tileB, b]) => b.times - a.times || tileA - tileB)
  .slice(0, 5)
  .map(([tile, { times, runs: count }]) => [tile, times, count]);
expectEqual((await rowsOf(connection, queries.lastTiles)).map((row) =>
  [Number(row.tile), Number(row.times_last), Number(row.runs)]), expectedLastTiles, 'tiles most often last');

// The gate against the first run.
const first = runs.get(builds[0]);
const failed = new Set((await rowsOf(connection, queries.gateFailures)).map((row) => Number(row.build)));
for (const build of builds) {
  const diff = spawnSync(korv, ['diff', first.profile, runs.get(build).profile, '--fail-if-slower', allowedPercent],
    { encoding: 'utf8', maxBuffer: 1 << 30 });
  const verdict = diff.stdout.trimEnd().split('\n').at(-1);
  const gateFailed = diff.status === 3;
  if (diff.status !== 0 && diff.status !== 3) {
    problems.push(`build ${build}: korv diff exited with ${diff.status}: ${diff.stderr}`);
  }
  expectEqual(verdict.startsWith('regression check FAILED: '), gateFailed, `build ${build}: verdict line ${verdict}`);
  expectEqual(failed.has(build), gateFailed, `build ${build}: the gate query against korv diff's status`);
}
if (failed.size === 0 || failed.size === builds.length) {
  problems.push(`the gate fails ${failed.size} of ${builds.length} runs: the runs show no difference`);
}

// Parquet: the same rows back.
const parquet = path.join(dir, 'check_runs.parquet');
await connection.run(exportParquet(parquet));
const quoted = parquet.replaceAll("'", "''");
const [counts] = await rowsOf(connection, `SELECT
    (SELECT count(*) FROM read_parquet('${quoted}')) AS parquet_rows,
    (SELECT count(*) FROM runs) AS json_rows,
    (SELECT count(*) FROM (SELECT * FROM read_parquet('${quoted}') EXCEPT ALL SELECT * FROM runs)) AS only_parquet,
    (SELECT count(*) FROM (SELECT * FROM runs EXCEPT ALL SELECT * FROM read_parquet('${quoted}'))) AS only_json`);
expectEqual([counts.parquet_rows, counts.only_parquet, counts.only_json], [BigInt(builds.length), 0n, 0n],
  'Parquet rows, rows only in Parquet, rows only in the JSON');
await rm(parquet);

// The memory documents: one a run, with its summary's labels.
for (const build of builds) {
  const run = runs.get(build);
  const file = path.join(memoryDir, run.name);
  let document;
  try {
    document = JSON.parse(await readFile(file, 'utf8'));
  } catch (error) {
    problems.push(`build ${build}: no memory document ${file}: ${error.message}`);
    continue;
  }
  expectEqual(document.labels, run.document.labels,
    `build ${build}: the memory document's labels against the summary's`);
}

// The fullest tile of each run, against korv memory's headline:
//   "Memory of 64 tiles, 3793 regions; window 0x4c000 to 0xe8000, 638976 bytes a tile"
//   "fullest tile: logical 8, physical 256, peak 457984 live bytes (71.7 % of the window) at ..."
function memoryHeadline(text) {
  const window = text.match(/^Memory of .*; window 0x[0-9a-f]+ to 0x[0-9a-f]+, ([0-9]+) bytes a tile$/m);
  const fullest = text.match(
    /^fullest tile: logical ([0-9]+), physical ([0-9]+), peak ([0-9]+) live bytes \(([0-9.]+) % of the window\)/m);
  return window && fullest && {
    logical: Number(fullest[1]), physical: Number(fullest[2]), peak: BigInt(fullest[3]),
    percent: Number(fullest[4]), size: BigInt(window[1]),
  };
}

const fullest = byBuild(await rowsOf(connection, memoryQueries.fullestPeak));
expectEqual([...fullest.keys()], builds, 'builds the fullest peak query lists');
for (const build of builds) {
  const row = fullest.get(build);
  if (row === undefined) {
    continue;
  }
  const profile = runs.get(build).profile;
  const shown = [Number(row.logical_tile), Number(row.physical_tile), row.fullest_peak, row.window_bytes,
    Number(row.pct_of_window)];
  const headline = memoryHeadline(korvOutput('memory', profile, '--top', '1'));
  expectEqual(shown, headline && [headline.logical, headline.physical, headline.peak, headline.size, headline.percent],
    `build ${build}: fullest tile, peak, window and % against korv memory`);
  const { peak, size } = JSON.parse(korvOutput('memory', profile, '--json'));
  expectEqual(shown.slice(0, 4), [peak.logical_tile, peak.physical_tile, BigInt(peak.peak_live_bytes), BigInt(size)],
    `build ${build}: fullest tile, peak and window against korv memory --json`);
}

// The memory gate against the first run, from its verdict line:
//   "memory check FAILED: fullest peak +3.745 % of before (457984 -> 475136 bytes), allowed +1 %"
const memoryFailed = byBuild(await rowsOf(connection, memoryQueries.memoryGateFailures));
for (const build of builds) {
  const profile = runs.get(build).profile;
  const gate = ['diff', first.profile, profile, '--fail-if-memory-grows', allowedGrowthPercent];
  const diff = spawnSync(korv, gate, { encoding: 'utf8', maxBuffer: 1 << 30 });
  if (diff.status !== 0 && diff.status !== 3) {
    problems.push(`build ${build}: korv ${gate.join(' ')} exited with ${diff.status}: ${diff.stderr}`);
    continue;
  }
  const gateFailed = diff.status === 3;
  const verdict = diff.stdout.trimEnd().split('\n').at(-1);
  const figures = verdict.match(
    /^memory check (passed|FAILED): fullest peak ([+-]?[0-9.]+) % of before \(([0-9]+) -> ([0-9]+) bytes\)/);
  expectEqual(figures && figures[1] === 'FAILED', gateFailed, `build ${build}: memory verdict line ${verdict}`);
  expectEqual(memoryFailed.has(build), gateFailed, `build ${build}: the memory gate query against korv diff's status`);
  expectEqual(figures && BigInt(figures[4]), fullest.get(build)?.fullest_peak,
    `build ${build}: fullest peak against korv diff's memory verdict`);
  const row = memoryFailed.get(build);
  if (row !== undefined && figures) {
    expectEqual([Number(row.change_pct), row.fullest_peak], [Number(figures[2]), BigInt(figures[4])],
      `build ${build}: the memory gate's change and fullest peak against korv diff's verdict`);
  }
  const json = spawnSync(korv, [...gate, '--json'], { encoding: 'utf8', maxBuffer: 1 << 30 });
  const document = JSON.parse(json.stdout);
  expectEqual([json.status, document.memory_gate?.passed, BigInt(document.memory?.after?.peak_live_bytes ?? -1)],
    [diff.status, !gateFailed, fullest.get(build)?.fullest_peak], `build ${build}: korv diff --json's memory gate`);
}
if (memoryFailed.size === 0 || memoryFailed.size === builds.length) {
  problems.push(`the memory gate fails ${memoryFailed.size} of ${builds.length} runs: the runs show no difference`);
}

// The tiles over the fit limit, against korv memory --fail-above's count:
//   "tiles over 90 % of the window: 0 of 64"
for (const percent of fitPercents) {
  const counts = new Map((await rowsOf(connection, tilesOverQuery(percent)))
    .map((row) => [Number(row.build), Number(row[`tiles_over_${percent}_pct`])]));
  expectEqual([...counts.keys()], builds, `builds the query of tiles over ${percent} % lists`);
  for (const build of builds) {
    const fit = spawnSync(korv, ['memory', runs.get(build).profile, '--fail-above', percent],
      { encoding: 'utf8', maxBuffer: 1 << 30 });
    const found = fit.stdout.match(new RegExp(`^tiles over ${percent} % of the window: ([0-9]+) of [0-9]+$`, 'm'));
    const over = found ? Number(found[1]) : null;
    expectEqual([counts.get(build), fit.status], [over, over > 0 ? 3 : 0],
      `build ${build}: tiles over ${percent} % and the status against korv memory --fail-above ${percent}`);
  }
  if (percent !== fitPercents[0] && ![...counts.values()].some((count) => count > 0)) {
    problems.push(`no run has a tile over ${percent} %: the count of tiles is not seen at work`);
  }
}

// The page shows the queries, views and export run here.
const pageText = await readFile(page, 'utf8');
for (const [name, sql] of Object.entries({
  ...queries, ...memoryQueries, runsView: runsView(summaries), memoryView: memoryView(memoryDir),
  exportParquet: exportParquet(path.join(dir, 'runs.parquet')),
})) {
  if (!pageText.includes(sql)) {
    problems.push(`${page} does not show the query ${name} as many_runs.mjs runs it`);
  }
}
if (!queries.gateFailures.includes(`--fail-if-slower ${allowedPercent}`) ||
    !queries.gateFailures.includes(`* ${allowedPercent}`)) {
  problems.push(`the gate query does not use --fail-if-slower ${allowedPercent}`);
}
if (!memoryQueries.memoryGateFailures.includes(`--fail-if-memory-grows ${allowedGrowthPercent}:`) ||
    !memoryQueries.memoryGateFailures.includes(`* ${allowedGrowthPercent}\n`)) {
  problems.push(`the memory gate query does not use --fail-if-memory-grows ${allowedGrowthPercent}`);
}
if (memoryQueries.tilesOver90 !== tilesOverQuery(fitPercents[0])) {
  problems.push(`the page's count of tiles is not over ${fitPercents[0]} %`);
}

if (problems.length > 0) {
  console.error(problems.join('\n'));
  process.exit(1);
}
console.log(`${builds.length} runs: lengths, imbalance costs, last tiles, the gate, the Parquet file, ` +
  'the fullest peaks, the memory gate and the tiles over the limit agree with korv');
