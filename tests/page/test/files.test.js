'use strict';
// The page folder as it is embedded: four files, CR LF text, the logo's format,
// and no hard-coded service origin.

const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const assert = require('node:assert/strict');

const SRC = path.resolve(__dirname, '..', '..', '..', 'src');

function listFiles(dir, base = '') {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    (e.isDirectory() ? listFiles(path.join(dir, e.name), base + e.name + '/') : [base + e.name]));
}

test('the page folder holds exactly the four page files', () => {
  assert.deepEqual(listFiles(SRC).sort(), ['app.js', 'assets/small_logo.webp', 'index.html', 'styles.css']);
});

test('the text files are UTF-8 with CR LF line ends, a final line end and no byte-order mark', () => {
  for (const name of ['index.html', 'styles.css', 'app.js']) {
    const bytes = fs.readFileSync(path.join(SRC, name));
    assert.notDeepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf], name);
    const text = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    assert.ok(text.endsWith('\r\n'), `${name} ends with CR LF`);
    assert.equal(/[^\r]\n|^\n/.test(text), false, `${name} has a bare LF`);
    assert.equal(/\r(?!\n)/.test(text), false, `${name} has a bare CR`);
  }
});

test('the logo is a 355 x 323 WebP with lossy data and a separate alpha channel', () => {
  const b = fs.readFileSync(path.join(SRC, 'assets', 'small_logo.webp'));
  assert.equal(b.toString('latin1', 0, 4), 'RIFF');
  assert.equal(b.readUInt32LE(4), b.length - 8);
  assert.equal(b.toString('latin1', 8, 12), 'WEBP');
  assert.equal(b.toString('latin1', 12, 16), 'VP8X');
  assert.ok(b[20] & 0x10, 'alpha flag');
  assert.equal(b.readUIntLE(24, 3) + 1, 355);
  assert.equal(b.readUIntLE(27, 3) + 1, 323);
  const chunks = [];
  for (let off = 12; off + 8 <= b.length;) {
    const size = b.readUInt32LE(off + 4);
    chunks.push(b.toString('latin1', off, off + 4));
    off += 8 + size + (size & 1);
  }
  assert.deepEqual(chunks, ['VP8X', 'ALPH', 'VP8 ']);
});

test('the page names no service origin of its own', () => {
  for (const name of ['index.html', 'app.js']) {
    const text = fs.readFileSync(path.join(SRC, name), 'utf8');
    const origins = [...text.matchAll(/https?:\/\/[A-Za-z0-9.-]+/g)].map((m) => m[0])
      .filter((o) => !o.endsWith('www.w3.org'));
    assert.deepEqual(origins, name === 'index.html' ? ['https://www.anthropic.com'] : [], name);
  }
});
