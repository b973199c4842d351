// A QR code as SVG: one square per dark module, with the four-module quiet zone
// readers need. `rows` are strings of '0' and '1', as the program sends them.
export function qrSvg(rows) {
  const n = rows.length;
  const ns = 'http://www.w3.org/2000/svg';
  const svg = document.createElementNS(ns, 'svg');
  svg.setAttribute('viewBox', `-4 -4 ${n + 8} ${n + 8}`);
  svg.setAttribute('class', 'qr');
  svg.setAttribute('role', 'img');
  const back = document.createElementNS(ns, 'rect');
  for (const [k, v] of Object.entries({x: -4, y: -4, width: n + 8, height: n + 8, fill: '#fff'})) back.setAttribute(k, v);
  let d = '';
  rows.forEach((row, y) => { for (let x = 0; x < row.length; ++x) if (row[x] === '1') d += `M${x} ${y}h1v1h-1z`; });
  const path = document.createElementNS(ns, 'path');
  path.setAttribute('d', d);
  path.setAttribute('fill', '#000');
  svg.append(back, path);
  return svg;
}
