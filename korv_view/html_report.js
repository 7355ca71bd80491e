// The HTML report's script: hover figures on the pictures, sortable tables,
// zoom on the maps and folded tables opened for printing. The page reads
// fully without it; it adds nothing else and reaches nothing outside the page.
(function () {
  'use strict';

  const dataElement = document.getElementById('report-data');
  if (!dataElement) {
    return;
  }
  const data = JSON.parse(dataElement.textContent);
  const phaseCount = data.phases.length;
  const tileCount = data.tiles.length;

  // Figures as the page prints them; a big one came as text and stays exact.
  const exact = (value) => String(value);
  const pct = (part, whole) => {
    const p = Number(part);
    const w = Number(whole);
    return w === 0 ? '-' : (p * 100 / w).toFixed(1) + ' %';
  };

  // The figures of a data block: base64, zlib, then planes of `count`
  // figures, each `width` bytes a figure (data-widths) stored byte plane by
  // byte plane, low bytes first.
  async function figures(id, count) {
    const element = document.getElementById(id);
    if (!element) {
      return null;
    }
    const widths = element.dataset.widths.split(' ').filter((w) => w !== '').map(Number);
    const binary = atob(element.textContent.trim());
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i += 1) {
      bytes[i] = binary.charCodeAt(i);
    }
    const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate'));
    const raw = new Uint8Array(await new Response(stream).arrayBuffer());
    const values = new Float64Array(count * widths.length);
    const big = new Map();  // index: exact value, for those past 2^53
    let at = 0;
    widths.forEach((width, plane) => {
      const base = plane * count;
      for (let b = 0; b < width; b += 1) {
        const scale = 2 ** (8 * b);
        for (let i = 0; i < count; i += 1) {
          values[base + i] += raw[at + i] * scale;
        }
        at += count;
      }
      if (width > 6) {  // past 2^48: rebuild what a double cannot hold
        for (let i = 0; i < count; i += 1) {
          if (values[base + i] >= 2 ** 53) {
            let exact = 0n;
            for (let b = width - 1; b >= 0; b -= 1) {
              exact = exact * 256n + BigInt(raw[at - (width - b) * count + i]);
            }
            big.set(base + i, exact);
          }
        }
      }
    });
    return { get: (i) => (big.has(i) ? big.get(i) : values[i]) };
  }

  const cellCount = phaseCount * tileCount;
  const cells = figures('cells', cellCount);
  const beforeCells = data.change ? figures('before-cells', data.change.columns.length * tileCount) : null;

  const tip = document.createElement('div');
  tip.className = 'tip';
  document.body.appendChild(tip);
  function showTip(event, text) {
    tip.textContent = text;
    tip.style.display = 'block';
    tip.style.left = (event.pageX + 14) + 'px';
    tip.style.top = (event.pageY + 14) + 'px';
  }
  function hideTip() {
    tip.style.display = 'none';
  }

  // The cell under the pointer, in the picture's own pixels.
  function cellAt(event, element, columns, rows) {
    const box = element.getBoundingClientRect();
    const x = Math.floor((event.clientX - box.left) / box.width * columns);
    const y = Math.floor((event.clientY - box.top) / box.height * rows);
    return x >= 0 && y >= 0 && x < columns && y < rows ? { x, y } : null;
  }

  // A cell's kinds from planes of `count` figures; busy: all but synchronization.
  function kindsOf(get, count, index) {
    const [compute, idle, sync, exchange] = [0, 1, 2, 3].map((plane) => BigInt(get(plane * count + index)));
    return { compute, idle, sync, exchange, busy: compute + idle + exchange };
  }
  function kindsText(kinds) {
    return 'compute: ' + kinds.compute + ' cycles\n' + 'idle: ' + kinds.idle + ' cycles\n'
      + 'exchange: ' + kinds.exchange + ' cycles\n' + 'busy (all but synchronization): ' + kinds.busy + ' cycles\n'
      + 'synchronization (waiting): ' + kinds.sync + ' cycles';
  }
  const signed = (value) => (value > 0n ? '+' : '') + value;

  let loaded = null;
  let beforeLoaded = null;
  cells.then((value) => { loaded = value; });
  if (beforeCells) {
    beforeCells.then((value) => { beforeLoaded = value; });
  }

  const describe = {
    straggler(cell) {
      const p = cell.x;
      const t = cell.y;
      let text = 'tile ' + data.tiles[t] + ', phase ' + data.phases[p] + '\n';
      if (!loaded) {
        return text + 'reading the figures\u2026';
      }
      const kinds = kindsOf(loaded.get, cellCount, p * tileCount + t);
      text += kindsText(kinds) + '\n';
      const mean = BigInt(data.mean[p]);
      const imbalance = BigInt(data.longest[p]) - mean;
      const above = kinds.busy > mean ? kinds.busy - mean : 0n;
      text += imbalance > 0n
        ? 'busy above the phase\'s mean (' + mean + '): ' + above + ' cycles, ' + pct(above, imbalance)
          + ' of the phase\'s imbalance (' + imbalance + ' cycles)\n'
        : 'the phase is balanced: every tile ' + mean + ' busy cycles or less\n';
      text += String(data.slowestTile[p]) === String(data.tiles[t])
        ? 'the slowest tile of the phase'
        : 'the slowest tile of the phase: ' + data.slowestTile[p];
      return text;
    },
    change(cell) {
      const c = cell.x;
      const t = cell.y;
      const p = data.change.columns[c];
      let text = 'tile ' + data.tiles[t] + ', phase ' + data.phases[p] + '\n';
      if (data.change.absentRows.includes(t)) {
        return text + 'not in the before run';
      }
      if (!loaded || !beforeLoaded) {
        return text + 'reading the figures\u2026';
      }
      const after = kindsOf(loaded.get, cellCount, p * tileCount + t);
      const before = kindsOf(beforeLoaded.get, data.change.columns.length * tileCount, c * tileCount + t);
      const change = after.busy - before.busy;
      text += 'busy before: ' + before.busy + ' cycles, after: ' + after.busy + ' cycles\n';
      text += 'change: ' + signed(change) + ' cycles, ' + pct(change, data.change.largest)
        + ' of the largest change of a cell (' + exact(data.change.largest) + ' cycles)\n';
      for (const kind of ['compute', 'idle', 'exchange', 'sync']) {
        const name = kind === 'sync' ? 'synchronization (waiting)' : kind;
        text += name + ': ' + before[kind] + ' \u2192 ' + after[kind] + ' cycles\n';
      }
      text += change > 0n ? 'slower: works longer' : (change < 0n ? 'faster: works less' : 'busy cycles unchanged');
      return text;
    },
    board(cell) {
      const k = cell.y * Math.min(Math.max(tileCount, 1), data.boardColumns) + cell.x;
      if (k >= tileCount) {
        return null;
      }
      const t = data.boardOrder[k];
      return 'tile ' + data.tiles[t] + '\narrived last at ' + data.lastArrivals[t] + ' of ' + data.synchronizations
        + ' synchronizations\nlateness: ' + exact(data.lateness[t]) + ' cycles, ' + pct(data.lateness[t], data.runCycles)
        + ' of the run length\nthe slowest in busy cycles in ' + data.slowestCount[t] + ' of ' + phaseCount
        + ' phases (of those with imbalance)\nsynchronization (waiting): ' + exact(data.tileKinds[4 * t + 2]) + ' cycles';
    },
    columns(cell) {
      const t = data.columnOrder[cell.x];
      const k = data.tileKinds;
      const total = [0, 1, 2, 3].reduce((sum, i) => sum + BigInt(k[4 * t + i]), 0n);
      return 'tile ' + data.tiles[t] + ' (' + (cell.x + 1) + ' of ' + tileCount + ' by total)\n'
        + 'compute: ' + exact(k[4 * t]) + ' cycles\nexchange: ' + exact(k[4 * t + 3]) + ' cycles\n'
        + 'synchronization: ' + exact(k[4 * t + 2]) + ' cycles\nidle: ' + exact(k[4 * t + 1]) + ' cycles\n'
        + 'total: ' + total + ' cycles';
    },
  };

  function gridSize(kind) {
    switch (kind) {
      case 'straggler': return [phaseCount, tileCount];
      case 'change': return [data.change.columns.length, tileCount];
      case 'board': {
        const columns = Math.min(Math.max(tileCount, 1), data.boardColumns);
        return [columns, Math.ceil(tileCount / columns)];
      }
      case 'columns': return [tileCount, 1];
      default: return [0, 0];
    }
  }

  for (const map of document.querySelectorAll('.map[data-map]')) {
    const kind = map.dataset.map;
    const image = map.querySelector('img');
    if (!image || !describe[kind]) {
      continue;
    }
    const [columns, rows] = gridSize(kind);
    image.addEventListener('mousemove', (event) => {
      const cell = cellAt(event, image, columns, rows);
      const text = cell ? describe[kind](cell) : null;
      if (text) {
        showTip(event, text);
      } else {
        hideTip();
      }
    });
    image.addEventListener('mouseleave', hideTip);
    if (kind === 'straggler' || kind === 'change') {
      addZoom(map, image);
    }
  }

  const phaseChart = document.querySelector('#phase-chart svg');
  if (phaseChart && phaseCount > 0) {
    phaseChart.addEventListener('mousemove', (event) => {
      const cell = cellAt(event, phaseChart, phaseCount, 1);
      if (!cell) {
        hideTip();
        return;
      }
      const p = cell.x;
      const imbalance = BigInt(data.longest[p]) - BigInt(data.mean[p]);
      showTip(event, 'phase ' + data.phases[p] + ', busy cycles of a tile\nslowest tile: ' + data.slowestTile[p] + ', '
        + exact(data.longest[p]) + ' cycles\nmean: ' + exact(data.mean[p]) + ' cycles\nleast: '
        + exact(data.least[p]) + ' cycles\nimbalance: ' + (imbalance > 0n ? imbalance : 0n) + ' cycles, '
        + pct(imbalance > 0n ? imbalance : 0n, data.longest[p]) + ' of the slowest tile\'s\n'
        + 'synchronization (waiting), summed over tiles: ' + exact(data.waits[p]) + ' cycles');
    });
    phaseChart.addEventListener('mouseleave', hideTip);
  }

  // Zoom: the map's picture at its size times 1/4 to 16.
  function addZoom(map, image) {
    const width = image.width;
    const height = image.height;
    let scale = 1;
    const bar = document.createElement('div');
    bar.className = 'zoom';
    const apply = () => {
      image.style.width = (width * scale) + 'px';
      image.style.height = (height * scale) + 'px';
    };
    for (const [label, factor] of [['\u2212', 0.5], ['+', 2], ['1:1', 0]]) {
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = label;
      button.addEventListener('click', () => {
        scale = factor === 0 ? 1 : Math.min(16, Math.max(0.25, scale * factor));
        apply();
      });
      bar.appendChild(button);
    }
    map.parentNode.insertBefore(bar, map);
  }

  // Sorting: a click on a header sorts by that column, again the other way.
  function sortKey(cell) {
    const text = cell.textContent.trim();
    if (/^[+-]?\d+$/.test(text)) {
      return { number: BigInt(text) };
    }
    const number = parseFloat(text.replace(/^>/, ''));
    return Number.isNaN(number) ? { text } : { number };
  }
  function compareKeys(a, b) {
    const aNumber = a.number !== undefined;
    const bNumber = b.number !== undefined;
    if (aNumber && bNumber) {
      const x = a.number;
      const y = b.number;
      if (typeof x === typeof y) {
        return x < y ? -1 : (x > y ? 1 : 0);
      }
      return Number(x) - Number(y);
    }
    if (aNumber !== bNumber) {
      return aNumber ? -1 : 1;
    }
    return a.text < b.text ? -1 : (a.text > b.text ? 1 : 0);
  }
  for (const table of document.querySelectorAll('table.sortable')) {
    const headers = table.querySelectorAll('thead th');
    headers.forEach((header, column) => {
      header.tabIndex = 0;
      const sort = () => {
        const ascending = header.getAttribute('aria-sort') !== 'ascending';
        headers.forEach((other) => other.removeAttribute('aria-sort'));
        header.setAttribute('aria-sort', ascending ? 'ascending' : 'descending');
        const body = table.tBodies[0];
        const rows = Array.from(body.rows).map((row, index) => ({ row, index, key: sortKey(row.cells[column]) }));
        rows.sort((a, b) => (ascending ? 1 : -1) * compareKeys(a.key, b.key) || a.index - b.index);
        for (const entry of rows) {
          body.appendChild(entry.row);
        }
      };
      header.addEventListener('click', sort);
      header.addEventListener('keydown', (event) => {
        if (event.key === 'Enter' || event.key === ' ') {
          event.preventDefault();
          sort();
        }
      });
    });
  }

  // Printing: every folded table open on paper, as it was on screen after.
  let foldedForPrint = [];
  window.addEventListener('beforeprint', () => {
    foldedForPrint = Array.from(document.querySelectorAll('details:not([open])'));
    for (const details of foldedForPrint) {
      details.open = true;
    }
  });
  window.addEventListener('afterprint', () => {
    for (const details of foldedForPrint) {
      details.open = false;
    }
    foldedForPrint = [];
  });

  // For the browser checks and anyone curious: when the hover figures are
  // ready, as a promise and as a performance mark.
  window.korvReportReady = Promise.all([cells, beforeCells]).then(() => {
    performance.mark('korv-report-ready');
    return true;
  });
}());
