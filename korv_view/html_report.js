// The HTML report's script: hover figures on the pictures, sortable tables and
// zoom on the maps. The page reads fully without it; it adds nothing else and
// reaches nothing outside the page.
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
  const beforeSync = data.change ? figures('before-sync', data.change.columns.length * tileCount) : null;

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

  function kindsText(get, index) {
    return 'compute: ' + exact(get(index)) + ' cycles\n'
      + 'idle: ' + exact(get(cellCount + index)) + ' cycles\n'
      + 'synchronization: ' + exact(get(2 * cellCount + index)) + ' cycles\n'
      + 'exchange: ' + exact(get(3 * cellCount + index)) + ' cycles';
  }

  let loaded = null;
  let beforeLoaded = null;
  cells.then((value) => { loaded = value; });
  if (beforeSync) {
    beforeSync.then((value) => { beforeLoaded = value; });
  }

  const describe = {
    wait(cell) {
      const p = cell.x;
      const t = cell.y;
      let text = 'tile ' + data.tiles[t] + ', phase ' + data.phases[p] + '\n';
      if (!loaded) {
        return text + 'reading the figures\u2026';
      }
      const index = p * tileCount + t;
      text += kindsText(loaded.get, index) + '\n';
      text += 'synchronization: ' + pct(loaded.get(2 * cellCount + index), data.longest[p])
        + ' of the phase\'s slowest tile\'s cycles\n';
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
      const after = loaded.get(2 * cellCount + p * tileCount + t);
      const before = beforeLoaded.get(c * tileCount + t);
      const change = BigInt(after) - BigInt(before);
      text += 'synchronization before: ' + exact(before) + ' cycles\n';
      text += 'synchronization after: ' + exact(after) + ' cycles\n';
      text += 'change: ' + (change > 0n ? '+' : '') + change + ' cycles, '
        + pct(change, data.change.beforeLongest[c]) + ' of the before phase\'s slowest tile\'s cycles\n';
      text += change > 0n ? 'slower: waits longer' : (change < 0n ? 'faster: waits less' : 'unchanged');
      return text;
    },
    board(cell) {
      const k = cell.y * Math.min(Math.max(tileCount, 1), data.boardColumns) + cell.x;
      if (k >= tileCount) {
        return null;
      }
      const t = data.boardOrder[k];
      return 'tile ' + data.tiles[t] + '\nthe slowest in ' + data.slowestCount[t] + ' of ' + phaseCount + ' phases\n'
        + 'synchronization: ' + exact(data.tileKinds[4 * t + 2]) + ' cycles';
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
      case 'wait': return [phaseCount, tileCount];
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
    if (kind === 'wait' || kind === 'change') {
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
      showTip(event, 'phase ' + data.phases[p] + '\nslowest tile: ' + data.slowestTile[p] + ', '
        + exact(data.longest[p]) + ' cycles\nmean: ' + exact(data.mean[p]) + ' cycles\nleast: '
        + exact(data.least[p]) + ' cycles\nimbalance: ' + (imbalance > 0n ? imbalance : 0n) + ' cycles, '
        + pct(imbalance > 0n ? imbalance : 0n, data.longest[p]) + ' of the slowest tile\'s cycles');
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

  // For the browser checks and anyone curious: when the hover figures are
  // ready, as a promise and as a performance mark.
  window.korvReportReady = Promise.all([cells, beforeSync]).then(() => {
    performance.mark('korv-report-ready');
    return true;
  });
}());
