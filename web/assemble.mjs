// Puts the page together: page.html with its style, its script, the worker
// (the core's glue and worker.js) and the core's WebAssembly inline, so the
// one file needs nothing else and makes no request.
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const [glue, wasm, target] = process.argv.slice(2);
const here = dirname(fileURLToPath(import.meta.url));
const read = (name) => readFileSync(join(here, name), 'utf8');

// A JavaScript string literal that cannot end the script element.
const literal = (text) => JSON.stringify(text).replace(/</g, '\\u003c');

const worker = readFileSync(glue, 'utf8') + '\n' + read('worker.js');
const script =
  `const NSEQ_WORKER_SOURCE = ${literal(worker)};\n` +
  `const NSEQ_CORE_BASE64 = ${literal(readFileSync(wasm).toString('base64'))};\n` +
  read('page.js');
const style = read('page.css');
if (/<\/style/i.test(style)) throw new Error('page.css must not hold </style');
if (/<\/script/i.test(script)) throw new Error('the script must not hold </script');

let page = read('page.html');
for (const [mark, text] of [['/*STYLE*/', style], ['/*SCRIPT*/', script]]) {
  const at = page.indexOf(mark);
  if (at < 0) throw new Error(`page.html lacks ${mark}`);
  page = page.slice(0, at) + text + page.slice(at + mark.length);
}
writeFileSync(target, page);
