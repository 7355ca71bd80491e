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
//   - the page does not show each query as it is run here.
//
// Usage: node tests/browser/many_runs_check.mjs DIR KORV PAGE
// DIR holds runN.korvprof and summaries/runN.json, as the page (PAGE,
// docs/many-runs.md) writes them.

import { exportParquet, openRuns, queries, rowsOf } from './many_runs.mjs';

import { execFileSync, spawnSync } from 'node:child_process';
import { readFile, readdir, rm } from 'node:fs/promises';
import path from 'node:path';
import process from 'node:process';

const allowedPercent = '0.5';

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

const connection = await openRuns(summaries);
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

// The page shows the queries run here.
const pageText = await readFile(page, 'utf8');
for (const [name, sql] of Object.entries(queries)) {
  if (!pageText.includes(sql)) {
    problems.push(`${page} does not show the query ${name} as many_runs.mjs runs it`);
  }
}
if (!queries.gateFailures.includes(`--fail-if-slower ${allowedPercent}`) ||
    !queries.gateFailures.includes(`* ${allowedPercent}`)) {
  problems.push(`the gate query does not use --fail-if-slower ${allowedPercent}`);
}

if (problems.length > 0) {
  console.error(problems.join('\n'));
  process.exit(1);
}
console.log(`${builds.length} runs: lengths, imbalance costs, last tiles, the gate and the Parquet file agree with korv`);
