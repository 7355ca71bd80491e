#include "profile_schema.hpp"

namespace korv_store::detail {

// Columns without a type keep what is bound as it is bound: machine words
// above 2^63 - 1 as their decimal text, texts as TEXT or BLOB. The kind's
// text appears in two columns of `step`, so it is spelled once here.
#define KORV_STORE_KIND_TEXT                                                                                  \
    "CASE s.kind WHEN 0 THEN 'Exchange' WHEN 1 THEN 'Compute' WHEN 2 THEN 'Synchronization' WHEN 3 THEN 'Idle' " \
    "END"

const char* const create_schema_sql =
    // One row. clock_hz is NULL without a report, memory_base and
    // memory_size without a memory profile.
    "CREATE TABLE profile_data(clock_hz, memory_base INTEGER, memory_size INTEGER);\n"
    "CREATE TABLE label_data(key NOT NULL PRIMARY KEY, value NOT NULL) WITHOUT ROWID;\n"
    "CREATE TABLE text_data(text_id INTEGER PRIMARY KEY, value NOT NULL);\n"
    // Each distinct metadata list once, entries in order; a step without
    // metadata has NULL for its list.
    "CREATE TABLE metadata_data(list_id INTEGER NOT NULL, position INTEGER NOT NULL, name INTEGER NOT NULL,\n"
    "  value INTEGER NOT NULL, PRIMARY KEY(list_id, position)) WITHOUT ROWID;\n"
    // span_cycles: from the tile's first start to its last end on its
    // unwrapped clock (0 without steps), so that a file tells its time span
    // without its steps being read. Files saved before it was kept lack the
    // column.
    "CREATE TABLE tile_data(tile_id INTEGER PRIMARY KEY, physical_tile INTEGER NOT NULL,\n"
    "  first_step INTEGER NOT NULL, step_count INTEGER NOT NULL, span_cycles NOT NULL);\n"
    // end_cycle is (start_cycle + cycles) mod 2^32; ts_ns and dur_ns are the
    // timeline export's placement, NULL where the export refuses the report.
    "CREATE TABLE step_data(step_id INTEGER PRIMARY KEY, tile_id INTEGER NOT NULL, local_index INTEGER NOT NULL,\n"
    "  phase INTEGER NOT NULL, epoch INTEGER NOT NULL, kind INTEGER NOT NULL, operation INTEGER NOT NULL,\n"
    "  kernel INTEGER NOT NULL, metadata INTEGER, start_cycle INTEGER NOT NULL, cycles INTEGER NOT NULL,\n"
    "  ts_ns, dur_ns);\n"
    "CREATE TABLE memory_tile_data(memory_tile_id INTEGER PRIMARY KEY, logical_tile INTEGER NOT NULL,\n"
    "  physical_tile INTEGER NOT NULL, first_region INTEGER NOT NULL, region_count INTEGER NOT NULL);\n"
    // live_until is NULL for "live to the end" (the largest machine word).
    "CREATE TABLE memory_region_data(region_id INTEGER PRIMARY KEY, memory_tile_id INTEGER NOT NULL,\n"
    "  address INTEGER NOT NULL, size INTEGER NOT NULL, category INTEGER NOT NULL, name INTEGER NOT NULL,\n"
    "  tensor, live_from NOT NULL, live_until);\n"

    "CREATE VIEW profile AS SELECT 1 AS format_version, clock_hz, memory_base, memory_size FROM profile_data;\n"
    "CREATE VIEW label AS SELECT key, value FROM label_data;\n"
    "CREATE VIEW tile AS SELECT tile_id, physical_tile FROM tile_data;\n"
    "CREATE VIEW step AS SELECT s.step_id AS step_id, s.tile_id AS tile_id, t.physical_tile AS physical_tile,\n"
    "  s.step_id - t.first_step AS sample, s.local_index AS local_index, s.phase AS phase, s.epoch AS epoch,\n"
    "  " KORV_STORE_KIND_TEXT " AS kind, o.value AS operation, k.value AS kernel,\n"
    "  CASE WHEN o.value = '' THEN " KORV_STORE_KIND_TEXT " ELSE o.value END AS name,\n"
    "  s.start_cycle AS start_cycle, (s.start_cycle + s.cycles) % 4294967296 AS end_cycle, s.cycles AS cycles,\n"
    "  s.ts_ns AS ts_ns, s.dur_ns AS dur_ns\n"
    "  FROM step_data AS s JOIN tile_data AS t ON t.tile_id = s.tile_id\n"
    "  JOIN text_data AS o ON o.text_id = s.operation JOIN text_data AS k ON k.text_id = s.kernel;\n"
    "CREATE VIEW step_metadata AS SELECT s.step_id AS step_id, m.position AS position, n.value AS name,\n"
    "  v.value AS value\n"
    "  FROM step_data AS s JOIN metadata_data AS m ON m.list_id = s.metadata\n"
    "  JOIN text_data AS n ON n.text_id = m.name JOIN text_data AS v ON v.text_id = m.value;\n"
    "CREATE VIEW memory_tile AS SELECT memory_tile_id, logical_tile, physical_tile FROM memory_tile_data;\n"
    "CREATE VIEW memory_region AS SELECT r.memory_tile_id AS memory_tile_id, t.logical_tile AS logical_tile,\n"
    "  t.physical_tile AS physical_tile, r.region_id - t.first_region AS region, r.address AS address,\n"
    "  r.size AS size, c.value AS category, n.value AS name, r.tensor AS tensor, r.live_from AS live_from,\n"
    "  r.live_until AS live_until\n"
    "  FROM memory_region_data AS r JOIN memory_tile_data AS t ON t.memory_tile_id = r.memory_tile_id\n"
    "  JOIN text_data AS c ON c.text_id = r.category JOIN text_data AS n ON n.text_id = r.name;\n";

#undef KORV_STORE_KIND_TEXT

}  // namespace korv_store::detail
