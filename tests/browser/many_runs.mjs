// Queries a directory of `korv summary --json` documents and one of
// `korv memory --json` documents, one of each a run, with DuckDB
// (@duckdb/node-api, pinned in this folder's package-lock.json), and exports
// the summaries to one Parquet file. docs/many-runs.md shows these queries;
// many_runs_check.mjs runs them against `korv`'s own figures.
//
// Usage: node tests/browser/many_runs.mjs SUMMARIES MEMORY [OUT.parquet]
// Prints each query's answer: the summaries' first, then (with OUT.parquet)
// the export, which writes every run's summary there as one row, then the
// memory documents'.

import { DuckDBInstance } from '@duckdb/node-api';

import path from 'node:path';
import process from 'node:process';
import { pathToFileURL } from 'node:url';

// The documents of DIR as one table, a row per run. union_by_name reads every
// file's keys, so that a label only some runs have is a column all the same.
export function runsView(dir) {
  return directoryView('runs', dir);
}

// The memory documents of DIR as one table, a row per run, the same way.
export function memoryView(dir) {
  return directoryView('memory', dir);
}

function directoryView(name, dir) {
  const pattern = path.join(dir, '*.json').replaceAll("'", "''");
  return `CREATE VIEW ${name} AS SELECT * FROM read_json_auto('${pattern}', union_by_name = true)`;
}

export const queries = {
  // The run length and the imbalance cost of each run, in the order CI built them.
  lengths: `SELECT labels.build::INTEGER AS build, labels.commit AS commit,
       run_cycles, imbalance_cycles,
       round(100 * imbalance_cycles / run_cycles, 1) AS imbalance_pct
FROM runs
ORDER BY build`,

  // The tiles the runs waited for most often: each synchronization's last tile.
  lastTiles: `SELECT sync.last_tile AS tile, count(*) AS times_last,
       count(DISTINCT labels.build) AS runs, sum(sync.lateness_cycles) AS lateness_cycles
FROM runs, unnest(synchronizations) AS s(sync)
GROUP BY tile
ORDER BY times_last DESC, tile
LIMIT 5`,

  // Each run's most frequent last tile (the lowest number on a tie).
  lastTilePerRun: `SELECT labels.build::INTEGER AS build, sync.last_tile AS tile, count(*) AS times_last
FROM runs, unnest(synchronizations) AS s(sync)
GROUP BY build, tile
QUALIFY row_number() OVER (PARTITION BY build ORDER BY times_last DESC, tile) = 1
ORDER BY build`,

  // The runs that the gate fails against build 1: longer than its run by more
  // than 0.5 %, decided as korv diff decides it, in integers (HUGEINT and
  // DECIMAL arithmetic are exact).
  gateFailures: `-- korv diff FIRST RUN --fail-if-slower 0.5: (after - before) * 100 > before * 0.5, exactly
WITH baseline AS (SELECT run_cycles FROM runs WHERE labels.build = '1')
SELECT labels.build::INTEGER AS build, labels.commit AS commit, r.run_cycles,
       round(100 * (r.run_cycles - b.run_cycles) / b.run_cycles, 3) AS change_pct
FROM runs AS r, baseline AS b
WHERE (r.run_cycles::HUGEINT - b.run_cycles) * 100 > b.run_cycles::HUGEINT * 0.5
ORDER BY build`,
};

// The tiles over PERCENT % of the window in each run, as korv memory
// --fail-above PERCENT counts them (PERCENT an integer text, part of a name).
export function tilesOverQuery(percent) {
  return `SELECT labels.build::INTEGER AS build,
       count(*) FILTER (WHERE tile.peak_live_bytes::HUGEINT * 100 > size::HUGEINT * ${percent})
         AS tiles_over_${percent}_pct
FROM memory, unnest(tiles) AS t(tile)
GROUP BY build
ORDER BY build`;
}

export const memoryQueries = {
  // Each run's fullest tile (the document's peak without --tile), its peak
  // live bytes and their share of the window.
  fullestPeak: `SELECT labels.build::INTEGER AS build, labels.commit AS commit, labels.phases::INTEGER AS phases,
       peak.logical_tile AS logical_tile, peak.physical_tile AS physical_tile,
       peak.peak_live_bytes AS fullest_peak, size AS window_bytes,
       round(100 * peak.peak_live_bytes / size, 1) AS pct_of_window
FROM memory
ORDER BY build`,

  // The runs whose fullest peak the memory gate fails against build 1's: more
  // than 1 % above it, decided as korv diff decides it, in integers.
  memoryGateFailures: `-- korv diff FIRST RUN --fail-if-memory-grows 1: (after - before) * 100 > before * 1, exactly
WITH baseline AS (SELECT peak.peak_live_bytes AS bytes FROM memory WHERE labels.build = '1')
SELECT labels.build::INTEGER AS build, labels.commit AS commit, m.peak.peak_live_bytes AS fullest_peak,
       round(100 * (m.peak.peak_live_bytes - b.bytes) / b.bytes, 3) AS change_pct
FROM memory AS m, baseline AS b
WHERE (m.peak.peak_live_bytes::HUGEINT - b.bytes) * 100 > b.bytes::HUGEINT * 1
ORDER BY build`,

  // The fit gate's count in every run: korv memory --fail-above 90.
  tilesOver90: tilesOverQuery('90'),
};

// Every run as one row of a Parquet file, for an engine that spans machines.
export function exportParquet(file) {
  return `COPY (SELECT * FROM runs ORDER BY labels.build::INTEGER) TO '${file.replaceAll("'", "''")}' (FORMAT parquet)`;
}

// A connection with the view `runs` over SUMMARIES and `memory` over MEMORY.
export async function openRuns(summaries, memory) {
  const instance = await DuckDBInstance.create(':memory:');
  const connection = await instance.connect();
  await connection.run(runsView(summaries));
  await connection.run(memoryView(memory));
  return connection;
}

// A query's rows as plain objects; integers as BigInt, exact.
export async function rowsOf(connection, sql) {
  const reader = await connection.runAndReadAll(sql);
  return reader.getRowObjects();
}

function printTable(title, rows) {
  console.log(`${title}:`);
  if (rows.length === 0) {
    console.log('  (none)\n');
    return;
  }
  const columns = Object.keys(rows[0]);
  const cells = rows.map((row) => columns.map((column) => String(row[column] ?? '')));
  const widths = columns.map((column, i) => Math.max(column.length, ...cells.map((line) => line[i].length)));
  const line = (values) => '  ' + values.map((value, i) => value.padStart(widths[i])).join('  ');
  console.log(line(columns));
  for (const values of cells) {
    console.log(line(values));
  }
  console.log('');
}

async function main() {
  const [summaries, memory, parquet] = process.argv.slice(2);
  if (memory === undefined) {
    console.error('usage: node tests/browser/many_runs.mjs SUMMARIES MEMORY [OUT.parquet]');
    process.exit(2);
  }
  const connection = await openRuns(summaries, memory);
  printTable('run length and imbalance cost per build', await rowsOf(connection, queries.lengths));
  printTable('tiles most often last, across runs', await rowsOf(connection, queries.lastTiles));
  printTable('each run\'s most frequent last tile', await rowsOf(connection, queries.lastTilePerRun));
  printTable('runs the gate fails against build 1 (--fail-if-slower 0.5)',
    await rowsOf(connection, queries.gateFailures));
  if (parquet !== undefined) {
    await connection.run(exportParquet(parquet));
    console.log(`wrote ${parquet}\n`);
  }
  printTable('fullest peak per build', await rowsOf(connection, memoryQueries.fullestPeak));
  printTable('builds the memory gate fails against build 1 (--fail-if-memory-grows 1)',
    await rowsOf(connection, memoryQueries.memoryGateFailures));
  printTable('tiles over 90 % of the window per build', await rowsOf(connection, memoryQueries.tilesOver90));
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  await main();
}
