// The page: reads a program as bytes, hands it to the core in a worker,
// shows the findings, a refusal and the changes, and offers the result.
// NSEQ_WORKER_SOURCE and NSEQ_CORE_BASE64 are put in front by the build.
'use strict';

const $ = (id) => document.getElementById(id);

// The worker, started from a Blob: the page loads nothing from anywhere.
const worker = new Worker(URL.createObjectURL(
  new Blob([NSEQ_WORKER_SOURCE], { type: 'text/javascript' })));
const pending = new Map();
let nextId = 1;
let onProgress = null;
const ready = new Promise((resolve, reject) => {
  worker.onmessage = (event) => {
    const m = event.data;
    if (m.type === 'ready') resolve();
    else if (m.type === 'failed') reject(new Error(m.error));
    else if (m.type === 'progress') { if (onProgress) onProgress(m.phase, m.done); }
    else if (m.type === 'done') {
      const job = pending.get(m.id);
      pending.delete(m.id);
      if (m.error) job.reject(new Error(m.error));
      else job.resolve(m.result);
    }
  };
  worker.onerror = (event) => reject(new Error(event.message || 'the worker failed'));
});
worker.postMessage({ type: 'init', core: NSEQ_CORE_BASE64 });

function submit(op, options, bytes, name, lines) {
  if (!(bytes instanceof Uint8Array)) {
    return Promise.reject(new TypeError('bytes must be a Uint8Array'));
  }
  return ready.then(() => new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    worker.postMessage({ type: 'run', id, op, options, input: bytes, name, lines });
  }));
}

// The core as the buttons use it: output is the tool's standard output for
// the same bytes and options, exit its exit status.
window.nseq = {
  process(op, options, bytes, name) {
    return submit(op, options || {}, bytes, name || '(standard input)', false)
      .then((r) => ({ output: r.output, findings: r.findings, exit: r.exit,
                      error: r.error, summary: r.summary }));
  },
};

// ---- the program

let program = null; // { name, bytes }

function setProgram(name, bytes) {
  program = { name, bytes };
  const lines = countLines(bytes);
  $('input-info').textContent =
    `${name}: ${bytes.length.toLocaleString('en')} bytes, ${lines.toLocaleString('en')} lines, ` +
    `${lineEndOf(bytes)} line ends.`;
  $('run').disabled = false;
  $('result').hidden = true;
}

function countLines(bytes) {
  let n = 0;
  for (let i = 0; i < bytes.length; ++i) if (bytes[i] === 10) ++n;
  return bytes.length && bytes[bytes.length - 1] !== 10 ? n + 1 : n;
}

function lineEndOf(bytes) {
  const lf = bytes.indexOf(10);
  if (lf < 0) return 'no';
  return lf > 0 && bytes[lf - 1] === 13 ? 'CR LF' : 'LF';
}

function readFile(file) {
  const reader = new FileReader();
  showProgress('Reading ' + file.name, 0);
  reader.onprogress = (e) => { if (e.lengthComputable) showProgress('Reading ' + file.name, e.loaded / e.total); };
  reader.onload = () => { hideProgress(); setProgram(file.name, new Uint8Array(reader.result)); };
  reader.onerror = () => { hideProgress(); $('input-info').textContent = `${file.name}: ${reader.error}`; };
  reader.readAsArrayBuffer(file);
}

$('file').addEventListener('change', () => {
  const file = $('file').files[0];
  if (file) readFile(file);
});
// A file dropped anywhere on the page is opened, not navigated to.
for (const type of ['dragenter', 'dragover']) {
  window.addEventListener(type, (e) => { e.preventDefault(); $('drop').classList.add('over'); });
}
window.addEventListener('dragleave', () => $('drop').classList.remove('over'));
window.addEventListener('drop', (e) => {
  e.preventDefault();
  $('drop').classList.remove('over');
  const file = e.dataTransfer && e.dataTransfer.files[0];
  if (file) readFile(file);
});
$('use-paste').addEventListener('click', () => {
  const text = $('paste').value;
  setProgram($('paste-name').value.trim() || 'program.nc', new TextEncoder().encode(text));
});

// ---- options

function currentOp() {
  return document.querySelector('input[name=op]:checked').value;
}

function updateFields() {
  const op = currentOp();
  $('numbering').disabled = op !== 'add';
  $('opt-force').disabled = op === 'check';
}
for (const radio of document.querySelectorAll('input[name=op]')) {
  radio.addEventListener('change', updateFields);
}
updateFields();

// Only what the user set: everything else keeps the tool's default.
function chosenOptions(op) {
  const options = {};
  for (const field of document.querySelectorAll('[data-option]')) {
    if (field.disabled || field.closest('fieldset:disabled')) continue;
    const name = field.dataset.option;
    if (field.type === 'checkbox') {
      if (field.checked) options[name] = true;
    } else if (field.value.trim() !== '') {
      options[name] = field.value.trim();
    }
  }
  if (op === 'check') delete options.force;
  return options;
}

// ---- progress

function showProgress(label, done) {
  const bar = $('progress');
  bar.hidden = false;
  if (done === null) bar.removeAttribute('value');
  else bar.value = done;
  $('progress-label').textContent = label;
}

function hideProgress() {
  $('progress').hidden = true;
  $('progress-label').textContent = '';
}

const phases = { run: 'Processing', diff: 'Lining up input and result' };
onProgress = (phase, done) => showProgress(phases[phase] || phase, phase === 'run' ? null : done);

// ---- running

let shown = null; // what the result section shows
let runs = 0;

$('form').addEventListener('submit', (e) => {
  e.preventDefault();
  runProgram();
});

async function runProgram() {
  if (!program) return;
  const op = currentOp();
  const options = chosenOptions(op);
  const input = program;
  $('run').disabled = true;
  document.body.dataset.state = 'busy';
  showProgress('Processing', null);
  try {
    const result = await submit(op, options, input.bytes, input.name, true);
    show(op, options, input, result);
  } catch (error) {
    showFailure(String(error.message || error));
  } finally {
    hideProgress();
    $('run').disabled = false;
    document.body.dataset.state = 'done';
    $('result').dataset.run = String(++runs);
  }
}

function showFailure(text) {
  $('result').hidden = false;
  $('error').hidden = false;
  $('error').textContent = 'nseq: ' + text;
}

function show(op, options, input, result) {
  shown = { op, options, input, result, current: -1 };
  $('result').hidden = false;
  const refused = op !== 'check' && result.exit === 1 && result.output.length === 0 &&
                  result.findings.some((f) => !f.warning);
  const failed = result.exit !== 0 && !refused && op !== 'check';

  $('error').hidden = !(failed || result.exit === 2);
  $('error').textContent = result.error ? 'nseq: ' + result.error : (failed ? `nseq: exit status ${result.exit}` : '');
  showRefusal(refused ? result.findings : null, op);
  $('summary').textContent = summaryText(op, input, result, refused);

  const canDownload = op !== 'check' && result.exit === 0;
  $('download').disabled = !canDownload;
  $('download-info').textContent = canDownload
    ? `as ${input.name}, ${result.output.length.toLocaleString('en')} bytes, ${lineEndOf(result.output)} line ends` : '';

  showFindings(result.findings);
  $('line-view').textContent = '';
  keptSet = new Set(result.summary.keptNumbers.map(numberValue));
  findingLines = new Set(result.findings.map((f) => f.line));
  renderDiff(true);
}

function summaryText(op, input, result, refused) {
  const s = result.summary;
  const errors = result.findings.filter((f) => !f.warning).length;
  const warnings = result.findings.length - errors;
  const found = `${errors} error${errors === 1 ? '' : 's'}, ${warnings} warning${warnings === 1 ? '' : 's'}`;
  if (op === 'check') {
    return `${input.name}: ${found}. ` + (errors ? 'Some jumps would not survive renumbering.' : 'Every jump can be kept.');
  }
  if (refused) return `${input.name}: nothing written (${found}).`;
  if (result.exit !== 0) return `${input.name}: failed.`;
  let text = `${input.name}: done`;
  if (s.numbered || s.kept || s.refused) {
    const kept = s.keptNumbers.length ? ` (${s.keptNumbers.join(', ')})` : '';
    text += ` — ${s.numbered} blocks ${op === 'add' ? 'numbered' : 'stripped'}, ${s.kept} kept${kept}, ${s.refused} refused`;
  }
  return text + (result.findings.length ? `; ${found}.` : '.');
}

// The options that the messages name as making the run safe, as buttons
// that set them and run again.
function showRefusal(findings, op) {
  const box = $('refusal');
  box.replaceChildren();
  box.hidden = !findings;
  if (!findings) return;
  const head = document.createElement('p');
  head.textContent = 'nseq refuses to write this program: the result would change where a jump lands. ' +
    'The findings below say where.';
  box.append(head);
  const named = new Set();
  for (const f of findings) for (const m of f.message.matchAll(/--([a-z][a-z-]*)/g)) named.add(m[1]);
  if (op !== 'add') named.delete('keep-numbered');
  if (!named.size) named.add('force');
  const what = document.createElement('p');
  what.append('What makes it safe: ');
  [...named].forEach((n, i) => {
    const code = document.createElement('code');
    code.textContent = '--' + n;
    what.append(i ? ', ' : '', code);
  });
  what.append(named.has('force') ? ' (force writes it anyway, with the warnings: check the result on the machine).' : '.');
  box.append(what);
  for (const name of named) {
    const field = document.querySelector(`[data-option="${name}"]`);
    if (!field || field.type !== 'checkbox') continue;
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = `Run again with --${name}`;
    button.addEventListener('click', () => {
      field.checked = true;
      // An option that stays set is shown, not left in a closed section.
      const section = field.closest('details');
      if (section) section.open = true;
      runProgram();
    });
    box.append(button);
  }
}

function showFindings(findings) {
  const list = $('findings');
  list.replaceChildren();
  if (!findings.length) {
    const li = document.createElement('li');
    li.textContent = 'None.';
    list.append(li);
    return;
  }
  for (const f of findings) {
    const li = document.createElement('li');
    const button = document.createElement('button');
    button.type = 'button';
    button.className = f.warning ? 'warning-finding' : 'error-finding';
    // Line 0: a finding about the whole text.
    button.textContent = `${f.line ? 'line ' + f.line : 'the text'}: ${f.jump ? f.jump + ': ' : ''}${f.message}`;
    button.addEventListener('click', () => showLine(f.line));
    li.append(button);
    list.append(li);
  }
}

// ---- the diff view: rows drawn only where the view is

const SAME = 0, CHANGED = 1, REMOVED = 2, ADDED = 3;
const kindClass = ['same', 'changed', 'removed', 'added'];
let keptSet = new Set();
let findingLines = new Set(); // input lines that a finding names
const decoders = {};

function decoder() {
  const name = $('encoding').value;
  if (!decoders[name]) decoders[name] = new TextDecoder(name);
  return decoders[name];
}

function numberValue(digits) {
  const v = String(digits).replace(/^[Nn]/, '').replace(/^0+(?=\d)/, '');
  return v;
}

function lineText(bytes, starts, i) {
  let begin = starts[i], end = starts[i + 1];
  if (end > begin && bytes[end - 1] === 10) --end;
  if (end > begin && bytes[end - 1] === 13) --end;
  // A line of megabytes shows its head.
  return decoder().decode(bytes.subarray(begin, Math.min(end, begin + 2000)));
}

// The number of a block that carries one: "N20", "  n0020", "/N20".
function blockNumber(text) {
  const m = /^[ \t]*\/?[0-9]*[ \t]*[Nn]([0-9]+)/.exec(text);
  return m ? numberValue(m[1]) : null;
}

function isKept(text) {
  if (!shown || shown.op === 'check') return false;
  const n = blockNumber(text);
  if (n === null) return false;
  // The summary lists a few kept numbers; past them, an unchanged numbered
  // block is taken as kept.
  const s = shown.result.summary;
  return keptSet.has(n) || s.kept > s.keptNumbers.length;
}

function rowHeight() {
  return parseFloat(getComputedStyle(document.documentElement).getPropertyValue('--row')) || 20;
}

function renderDiff(reset) {
  const view = $('diff'), space = $('diff-space');
  if (!shown || !shown.result.lines) { space.replaceChildren(); return; }
  const lines = shown.result.lines;
  const height = rowHeight();
  const rows = lines.kind.length;
  space.style.height = rows * height + 'px';
  // A short program takes the room it needs; a long one scrolls.
  view.style.height = rows * height < window.innerHeight * 0.6 ? rows * height + 4 + 'px' : '';
  if (reset) view.scrollTop = 0;
  const first = Math.max(0, Math.floor(view.scrollTop / height) - 10);
  const last = Math.min(rows, first + Math.ceil(view.clientHeight / height) + 20);
  const input = shown.input.bytes;
  const single = lines.single;
  view.classList.toggle('single', single);
  const output = single ? input : shown.result.output;
  const made = [];
  for (let r = first; r < last; ++r) {
    const i = lines.left[r], j = lines.right[r], kind = lines.kind[r];
    const row = document.createElement('div');
    const oldText = i >= 0 ? lineText(input, lines.inStarts, i) : '';
    const newText = j >= 0 ? lineText(output, lines.outStarts, j) : '';
    row.className = 'row ' + kindClass[kind];
    if (kind === SAME && !single && isKept(oldText)) row.classList.add('kept');
    if (i >= 0 && findingLines.has(i + 1)) row.classList.add('finding');
    if (r === shown.current) row.classList.add('current');
    row.style.top = r * height + 'px';
    row.dataset.row = String(r);
    const cells = [['ln', i >= 0 ? String(i + 1) : ''], ['text old', oldText]];
    if (!single) cells.push(['ln', j >= 0 ? String(j + 1) : ''], ['text new', newText]);
    for (const [cls, text] of cells) {
      const cell = document.createElement('span');
      cell.className = cls;
      cell.textContent = text;
      row.append(cell);
    }
    if (kind === REMOVED) row.title = 'dropped';
    made.push(row);
  }
  space.replaceChildren(...made);
}

let drawQueued = false;
$('diff').addEventListener('scroll', () => {
  if (drawQueued) return;
  drawQueued = true;
  requestAnimationFrame(() => { drawQueued = false; renderDiff(false); });
});
$('encoding').addEventListener('change', () => { renderDiff(false); if (shown && shown.current >= 0) showLine(lastLine); });
window.addEventListener('resize', () => renderDiff(false));

let lastLine = 0;
// Scrolls the view to input line `line` (1-based), marks it and shows it whole.
function showLine(line) {
  if (!shown || !shown.result.lines || line < 1) return;
  lastLine = line;
  const lines = shown.result.lines;
  let row = -1;
  for (let r = 0; r < lines.left.length; ++r) {
    if (lines.left[r] === line - 1) { row = r; break; }
  }
  if (row < 0) return;
  shown.current = row;
  const view = $('diff'), height = rowHeight();
  view.scrollTop = Math.max(0, row * height - view.clientHeight / 3);
  renderDiff(false);
  $('line-view').textContent = `Line ${line}: ${lineText(shown.input.bytes, lines.inStarts, line - 1)}`;
  view.focus({ preventScroll: true });
}

// ---- download

$('download').addEventListener('click', () => {
  if (!shown || shown.op === 'check') return;
  const url = URL.createObjectURL(new Blob([shown.result.output], { type: 'application/octet-stream' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = shown.input.name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
});

ready.then(() => { document.body.dataset.state = 'ready'; },
           (error) => { document.body.dataset.state = 'failed'; showFailure('the core did not start: ' + error.message); });
