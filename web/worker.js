// The worker: runs the core on a program and lines its input and result up
// for the page, off the page's thread. Behind the core's glue, which
// defines createNseqCore; the page hands the WebAssembly over in its first
// message, so nothing is fetched.
'use strict';

let core = null;

const OPS = { add: 0, del: 1, check: 2 };
const encoder = new TextEncoder();

function progress(phase, done) {
  postMessage({ type: 'progress', phase, done });
}

function bytesAt(pointer, size) {
  return size ? core.HEAPU8.slice(pointer, pointer + size) : new Uint8Array(0);
}

function text(pointer, size) {
  return new TextDecoder('utf-8').decode(bytesAt(pointer, size));
}

// "name\0value\0" for every option that is set; a flag is "true" or "false".
function optionBlock(options) {
  const parts = [];
  for (const [name, value] of Object.entries(options || {})) {
    if (value === undefined || value === null || value === '') continue;
    parts.push(name, typeof value === 'boolean' ? String(value) : String(value));
  }
  return encoder.encode(parts.map((p) => p + '\0').join(''));
}

function copyIn(bytes) {
  const pointer = core._malloc(bytes.length || 1);
  if (!pointer) throw new Error('out of memory');
  core.HEAPU8.set(bytes, pointer);
  return pointer;
}

function run(op, options, input, name) {
  if (!(op in OPS)) {
    return { output: new Uint8Array(0), findings: [], exit: 2,
             error: `unknown operation '${op}' (use add, del or check)`,
             summary: { numbered: 0, kept: 0, refused: 0, keptNumbers: [] } };
  }
  const block = optionBlock(options);
  const nameBytes = encoder.encode(name || '(standard input)');
  const pointers = [];
  try {
    pointers.push(copyIn(block), copyIn(input), copyIn(nameBytes));
    const r = core._nseq_web_run(OPS[op], pointers[0], block.length,
                                 pointers[1], input.length,
                                 pointers[2], nameBytes.length);
    if (!r) throw new Error('out of memory');
    try {
      const findings = [];
      const count = core._nseq_web_findings(r);
      for (let i = 0; i < count; ++i) {
        findings.push({
          line: core._nseq_web_finding_line(r, i),
          jump: text(core._nseq_web_finding_text(r, i, 0),
                     core._nseq_web_finding_text_size(r, i, 0)),
          message: text(core._nseq_web_finding_text(r, i, 1),
                        core._nseq_web_finding_text_size(r, i, 1)),
          warning: core._nseq_web_finding_warning(r, i) !== 0,
        });
      }
      const keptNumbers = [];
      const kept = core._nseq_web_kept_numbers(r);
      for (let i = 0; i < kept; ++i) {
        keptNumbers.push(text(core._nseq_web_kept_number(r, i),
                              core._nseq_web_kept_number_size(r, i)));
      }
      return {
        output: bytesAt(core._nseq_web_output(r), core._nseq_web_output_size(r)),
        findings,
        exit: core._nseq_web_exit(r),
        error: text(core._nseq_web_error(r), core._nseq_web_error_size(r)),
        summary: {
          numbered: core._nseq_web_summary(r, 0),
          kept: core._nseq_web_summary(r, 1),
          refused: core._nseq_web_summary(r, 2),
          keptNumbers,
        },
      };
    } finally {
      core._nseq_web_free(r);
    }
  } finally {
    for (const p of pointers) core._free(p);
  }
}

// The byte that ends a line: a CR where the lines end in a lone CR (up to
// a 0x1A byte a CR and no line feed, as the core reads them), else LF.
function lineEnd(bytes) {
  const z = bytes.indexOf(0x1a);
  const text = z < 0 ? bytes : bytes.subarray(0, z);
  return text.indexOf(10) < 0 && text.indexOf(13) >= 0 ? 13 : 10;
}

// Where each line begins, and one past the end as the last entry. A line
// ends behind its line end; a last line without one still counts.
function lineStarts(bytes) {
  const end = lineEnd(bytes);
  let count = 1;
  for (let i = 0; i < bytes.length; ++i) if (bytes[i] === end) ++count;
  if (bytes.length === 0 || bytes[bytes.length - 1] === end) --count;
  const starts = new Float64Array(count + 1);
  let n = 0;
  if (count > 0) starts[n++] = 0;
  for (let i = 0; i < bytes.length; ++i) {
    if (bytes[i] === end && i + 1 < bytes.length) starts[n++] = i + 1;
  }
  starts[count] = bytes.length;
  return starts;
}

// The end of line i without its line end.
function contentEnd(bytes, starts, i) {
  let end = starts[i + 1];
  if (end > starts[i] && bytes[end - 1] === 10) --end;
  if (end > starts[i] && bytes[end - 1] === 13) --end;
  return end;
}

function sameLine(a, as, i, b, bs, j) {
  const aBegin = as[i], aEnd = contentEnd(a, as, i);
  const bBegin = bs[j], bEnd = contentEnd(b, bs, j);
  if (aEnd - aBegin !== bEnd - bBegin) return false;
  for (let k = 0; k < aEnd - aBegin; ++k) {
    if (a[aBegin + k] !== b[bBegin + k]) return false;
  }
  return true;
}

// Rows of the diff view, in order: the input line and the result line of
// each (-1: none), and its kind. Both rule sets write each input line as
// at most one line, in order, so lines are paired in turn, and an empty
// input line that the result has no counterpart for is a dropped line.
const SAME = 0, CHANGED = 1, REMOVED = 2, ADDED = 3;
function alignLines(input, inStarts, output, outStarts) {
  const inCount = inStarts.length - 1, outCount = outStarts.length - 1;
  const capacity = inCount + outCount;
  let left = new Int32Array(Math.max(16, inCount + 1));
  let right = new Int32Array(left.length);
  let kind = new Uint8Array(left.length);
  let rows = 0;
  const push = (i, j, k) => {
    if (rows === left.length) {
      const grow = Math.min(capacity, left.length * 2);
      const l = new Int32Array(grow), r = new Int32Array(grow), t = new Uint8Array(grow);
      l.set(left); r.set(right); t.set(kind);
      left = l; right = r; kind = t;
    }
    left[rows] = i; right[rows] = j; kind[rows] = k; ++rows;
  };
  const empty = (bytes, starts, i) => contentEnd(bytes, starts, i) === starts[i];
  let i = 0, j = 0, next = 50000;
  while (i < inCount || j < outCount) {
    if (i >= inCount) { push(-1, j++, ADDED); continue; }
    if (j >= outCount) { push(i++, -1, REMOVED); continue; }
    if (sameLine(input, inStarts, i, output, outStarts, j)) {
      push(i++, j++, SAME);
    } else if (empty(input, inStarts, i) && !empty(output, outStarts, j)) {
      push(i++, -1, REMOVED);
    } else {
      push(i++, j++, CHANGED);
    }
    if (i > next) { progress('diff', i / inCount); next += 50000; }
  }
  return { left: left.slice(0, rows), right: right.slice(0, rows),
           kind: kind.slice(0, rows) };
}

onmessage = async (event) => {
  const message = event.data;
  if (message.type === 'init') {
    try {
      const binary = Uint8Array.from(atob(message.core), (c) => c.charCodeAt(0));
      core = await createNseqCore({ wasmBinary: binary, print() {}, printErr() {} });
      postMessage({ type: 'ready' });
    } catch (error) {
      postMessage({ type: 'failed', error: String(error) });
    }
    return;
  }
  const { id, op, options, input, name, lines } = message;
  try {
    progress('run', 0);
    const result = run(op, options, input, name);
    const transfer = [result.output.buffer];
    if (lines) {
      progress('diff', 0);
      // A check, or a run that wrote nothing, shows the input alone.
      const single = op === 'check' || (result.exit !== 0 && result.output.length === 0);
      const inStarts = lineStarts(input);
      const outStarts = single ? inStarts : lineStarts(result.output);
      const aligned = single
        ? alignLines(input, inStarts, input, inStarts)
        : alignLines(input, inStarts, result.output, outStarts);
      result.lines = { single, inStarts, outStarts, ...aligned };
      transfer.push(inStarts.buffer, aligned.left.buffer, aligned.right.buffer,
                    aligned.kind.buffer);
      if (!single) transfer.push(outStarts.buffer);
    }
    postMessage({ type: 'done', id, result }, transfer);
  } catch (error) {
    postMessage({ type: 'done', id, error: String(error && error.message || error) });
  }
};
