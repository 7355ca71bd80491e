-- One tile's steps in time order (the tile's physical number in :tile).
SELECT sample, phase, kind, name, ts_ns, dur_ns, cycles
FROM step
WHERE physical_tile = :tile
ORDER BY ts_ns, sample;
