#!/usr/bin/env node
// Differential run of our URL parser against the reference parser (whatwg-url)
// over corpus files: each file's bytes, read as UTF-8 (invalid sequences become
// U+FFFD on both sides), parsed with no base URL.
//
//   node compare.js <url-print> <corpus folder>...
//
// Every input counts, special schemes (http, https, ws, wss, ftp, file) included:
// both sides fail, or both serialise to the same href.
//
// The reference loses track inside user info that holds characters outside the
// Basic Multilingual Plane (it walks the buffer's UTF-16 units by its count of
// code points: "http://😀x@h/" comes back with U+FFFD for the "x"). It is
// therefore handed such characters already percent-encoded as UTF-8. That changes
// no answer of the standard's parser: every component either percent-encodes them
// to the same bytes, keeps the escapes as written, or decodes them again (a
// special host), and neither form can be part of a scheme, a port or an IPv6
// address.
'use strict';
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { parseURL, serializeURL } = require('whatwg-url');

const [printer, ...folders] = process.argv.slice(2);
if (!printer || folders.length === 0) {
  console.error('usage: compare.js <url-print> <corpus folder>...');
  process.exit(2);
}

const files = [];
for (const folder of folders) {
  if (!fs.existsSync(folder)) continue;
  for (const name of fs.readdirSync(folder).sort()) {
    const file = path.join(folder, name);
    if (fs.statSync(file).isFile()) files.push(file);
  }
}

const ours = [];
for (let i = 0; i < files.length; i += 200) {
  const out = execFileSync(printer, files.slice(i, i + 200), { maxBuffer: 256 * 1024 * 1024 });
  for (const line of out.toString('utf8').split('\n')) if (line) ours.push(JSON.parse(line));
}

const counts = { inputs: 0, same: 0, bothFail: 0, differ: 0 };
const seen = new Set();
for (const answer of ours) {
  const input = fs.readFileSync(answer.file).toString('utf8');
  if (seen.has(input)) continue;  // the same input in the seed and the grown corpus
  seen.add(input);
  counts.inputs++;
  const reference = parseURL(input.replace(/[\u{10000}-\u{10FFFF}]/gu, (c) => encodeURIComponent(c)));
  const theirs = reference === null ? null : serializeURL(reference);
  if (answer.result === 'failure' && theirs === null) {
    counts.bothFail++;
  } else if (answer.result === 'ok' && theirs === answer.href) {
    counts.same++;
  } else {
    counts.differ++;
    if (counts.differ <= 20) {
      console.log(`differs: ${answer.file}\n  input:     ${JSON.stringify(input)}\n` +
                  `  ours:      ${answer.result === 'ok' ? JSON.stringify(answer.href) : answer.result}\n` +
                  `  reference: ${theirs === null ? 'failure' : JSON.stringify(theirs)}`);
    }
  }
}
console.log(`url oracle: ${counts.inputs} inputs, ${counts.same} same href, ${counts.bothFail} both fail, ` +
            `0 skipped, ${counts.differ} differ`);
process.exit(counts.differ === 0 ? 0 : 1);
