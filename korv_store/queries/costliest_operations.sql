-- The ten costliest operations over the board: cycles, steps and tiles.
SELECT name, kind, sum(cycles) AS cycles, count(*) AS steps, count(DISTINCT tile_id) AS tiles
FROM step
GROUP BY name, kind
ORDER BY cycles DESC, name, kind
LIMIT 10;
