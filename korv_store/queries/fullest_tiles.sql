-- The five fullest tiles: the most bytes of regions live at one time.
-- Lifetimes are half-open, [live_from, live_until); NULL lives to the end.
WITH moment AS (
  SELECT DISTINCT memory_tile_id, live_from AS at FROM memory_region
), live AS (
  SELECT m.memory_tile_id, sum(r.size) AS bytes
  FROM moment AS m
  JOIN memory_region AS r
    ON r.memory_tile_id = m.memory_tile_id
   AND r.live_from <= m.at AND (r.live_until IS NULL OR m.at < r.live_until)
  GROUP BY m.memory_tile_id, m.at
)
SELECT t.logical_tile, t.physical_tile, max(live.bytes) AS peak_live_bytes
FROM memory_tile AS t
JOIN live USING (memory_tile_id)
GROUP BY t.memory_tile_id
ORDER BY peak_live_bytes DESC, t.logical_tile
LIMIT 5;
