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

// ---- line ends

// The choices of the eol option, and what a pasted text's lines end with
// under each: a textarea gives LF, so "as the input" keeps LF.
const LINE_ENDS = [
  { value: '', label: 'As the input', paste: '\n' },
  { value: 'crlf', label: 'CR LF', paste: '\r\n' },
  { value: 'lf', label: 'LF', paste: '\n' },
  { value: 'cr', label: 'CR', paste: '\r' },
];
for (const end of LINE_ENDS) $('opt-eol').append(new Option(end.label, end.value));

function pastedLineEnd() {
  const end = LINE_ENDS.find((e) => e.value === $('opt-eol').value);
  return end ? end.paste : '\n';
}

// ---- the programs

// { name, bytes, text }: `text` for a pasted program, whose bytes follow
// the line-ends choice.
let programs = [];

function encodePasted(text) {
  const end = pastedLineEnd();
  return new TextEncoder().encode(end === '\n' ? text : text.replace(/\n/g, end));
}

function setPrograms(list) {
  programs = list;
  describePrograms();
  pickEncoding(list[0]);
  $('run').disabled = !list.length;
  $('result').hidden = true;
}

function describePrograms() {
  $('input-info').textContent = programs.map(({ name, bytes }) => {
    const lines = countLines(bytes);
    return `${name}: ${bytes.length.toLocaleString('en')} bytes, ${lines.toLocaleString('en')} lines, ` +
      `${lineEndOf(bytes)} line ends.`;
  }).join('\n');
}

// Pasted text is UTF-8; a file is shown as UTF-8 when it reads as such
// with letters beyond ASCII, and otherwise as the user chose (Latin-1 unless
// told).
function pickEncoding(program) {
  if (!program) return;
  const select = $('encoding');
  if (program.text !== undefined) { select.value = 'utf-8'; return; }
  const head = program.bytes.subarray(0, 1 << 20);
  let utf8 = true;
  try { new TextDecoder('utf-8', { fatal: true }).decode(head, { stream: true }); } catch { utf8 = false; }
  if (utf8 && head.some((b) => b >= 0x80)) select.value = 'utf-8';
  else if (!utf8 && select.value === 'utf-8') select.value = 'windows-1252';
}

// Whether the lines end in a lone CR: up to a 0x1A byte, a CR and no line
// feed, as the core reads them.
function endsInCr(bytes) {
  const z = bytes.indexOf(0x1a);
  const text = z < 0 ? bytes : bytes.subarray(0, z);
  return text.indexOf(10) < 0 && text.indexOf(13) >= 0;
}

function countLines(bytes) {
  const end = endsInCr(bytes) ? 13 : 10;
  let n = 0;
  for (let i = 0; i < bytes.length; ++i) if (bytes[i] === end) ++n;
  return bytes.length && bytes[bytes.length - 1] !== end ? n + 1 : n;
}

function lineEndOf(bytes) {
  const lf = bytes.indexOf(10);
  if (lf < 0) return endsInCr(bytes) ? 'CR' : 'no';
  return lf > 0 && bytes[lf - 1] === 13 ? 'CR LF' : 'LF';
}

function readFile(file) {
  return new Promise((resolve) => {
    const reader = new FileReader();
    showProgress('Reading ' + file.name, 0);
    reader.onprogress = (e) => { if (e.lengthComputable) showProgress('Reading ' + file.name, e.loaded / e.total); };
    reader.onload = () => resolve({ name: file.name, bytes: new Uint8Array(reader.result) });
    reader.onerror = () => resolve({ name: file.name, error: String(reader.error) });
    reader.readAsArrayBuffer(file);
  });
}

// Every file given is taken, in turn; one that cannot be read is named.
async function readFiles(files) {
  const read = [];
  for (const file of files) read.push(await readFile(file));
  hideProgress();
  setPrograms(read.filter((r) => !r.error));
  const failed = read.filter((r) => r.error).map((r) => `${r.name}: ${r.error}`);
  if (failed.length) {
    $('input-info').textContent = [$('input-info').textContent, ...failed].filter(Boolean).join('\n');
  }
}

$('file').addEventListener('change', () => {
  if ($('file').files.length) readFiles([...$('file').files]);
});
// A file dropped anywhere on the page is opened, not navigated to.
for (const type of ['dragenter', 'dragover']) {
  window.addEventListener(type, (e) => { e.preventDefault(); $('drop').classList.add('over'); });
}
window.addEventListener('dragleave', () => $('drop').classList.remove('over'));
window.addEventListener('drop', (e) => {
  e.preventDefault();
  $('drop').classList.remove('over');
  const files = e.dataTransfer ? [...e.dataTransfer.files] : [];
  if (files.length) readFiles(files);
});
$('use-paste').addEventListener('click', () => {
  const text = $('paste').value;
  setPrograms([{ name: $('paste-name').value.trim() || 'program.nc', bytes: encodePasted(text), text }]);
});
$('opt-eol').addEventListener('change', () => {
  if (programs.length !== 1 || programs[0].text === undefined) return;
  programs[0].bytes = encodePasted(programs[0].text);
  describePrograms();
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
  // Check writes no text: its line ends are those of pasted text alone.
  if (op === 'check') { delete options.force; delete options.eol; }
  return options;
}

// ---- an option the core turned down, told by its field

const fieldOf = (name) => document.querySelector(`[data-option="${name}"]`);

function fieldLabel(field) {
  const label = document.querySelector(`label[for="${field.id}"]`) || field.closest('label');
  return label ? label.textContent.trim() : field.dataset.option;
}

// "--step takes ..." is "Step: takes ...", "--max must be at least --start"
// "Max: must be at least Start": the core names options as the tool spells
// them, the page by their labels.
function optionMessage(text) {
  let field = null;
  const named = text.replace(/--([a-z][a-z-]*)/g, (whole, name) => {
    const f = fieldOf(name);
    if (!f) return whole;
    field = field || f;
    return fieldLabel(f);
  });
  if (!field) return { field: null, message: text };
  const label = fieldLabel(field);
  const rest = named.startsWith(label) ? named.slice(label.length).replace(/^[: ]+/, '') : named;
  return { field, message: `${label}: ${rest}` };
}

function showOptionError(text) {
  const { field, message } = optionMessage(text);
  const box = $('form-error');
  box.textContent = message;
  box.hidden = false;
  $('result').hidden = true;
  if (!field) return;
  field.setAttribute('aria-invalid', 'true');
  const described = (field.getAttribute('aria-describedby') || '').split(' ').filter(Boolean);
  if (!described.includes('form-error')) field.setAttribute('aria-describedby', [...described, 'form-error'].join(' '));
  const section = field.closest('details');
  if (section) section.open = true;
  field.focus();
}

function clearOptionError() {
  $('form-error').hidden = true;
  $('form-error').textContent = '';
  for (const field of document.querySelectorAll('[aria-invalid]')) {
    field.removeAttribute('aria-invalid');
    const described = field.getAttribute('aria-describedby').split(' ').filter((id) => id !== 'form-error');
    if (described.length) field.setAttribute('aria-describedby', described.join(' '));
    else field.removeAttribute('aria-describedby');
  }
}
$('form').addEventListener('input', (e) => {
  if (e.target.getAttribute('aria-invalid')) clearOptionError();
});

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

let runLabel = 'Processing';
onProgress = (phase, done) => {
  if (phase === 'run') showProgress(runLabel, null);
  else showProgress(phase === 'diff' ? 'Lining up input and result' : phase, done);
};

// ---- running

let results = []; // one { op, options, input, result } a program
let shown = null; // the one the details show
let runs = 0;

$('form').addEventListener('submit', (e) => {
  e.preventDefault();
  runProgram();
});

async function runProgram() {
  if (!programs.length) return;
  const op = currentOp();
  const options = chosenOptions(op);
  const inputs = programs.map(({ name, bytes }) => ({ name, bytes }));
  clearOptionError();
  $('run').disabled = true;
  document.body.dataset.state = 'busy';
  try {
    const done = [];
    for (const [k, input] of inputs.entries()) {
      runLabel = inputs.length > 1 ? `Processing ${input.name} (${k + 1} of ${inputs.length})` : 'Processing';
      showProgress(runLabel, null);
      const result = await submit(op, options, input.bytes, input.name, true);
      // A usage error is the options', the same for every program.
      if (result.exit === 2 && result.error) { showOptionError(result.error); return; }
      done.push({ op, options, input, result });
    }
    showResults(done);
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

function isRefused({ op, result }) {
  return op !== 'check' && result.exit === 1 && result.output.length === 0 &&
         result.findings.some((f) => !f.warning);
}

function showResults(list) {
  results = list;
  const summary = $('summary');
  if (list.length === 1) {
    summary.textContent = summaryText(list[0]);
  } else {
    const head = document.createElement('p');
    const written = list.filter((r) => r.op !== 'check' && r.result.exit === 0).length;
    head.textContent = `${list.length} programs` + (list[0].op === 'check' ? ' checked.' : `: ${written} written.`);
    const each = document.createElement('ul');
    for (const r of list) {
      const li = document.createElement('li');
      li.textContent = summaryText(r);
      each.append(li);
    }
    summary.replaceChildren(head, each);
  }
  const pick = $('shown-file');
  pick.replaceChildren(...list.map((r, k) => new Option(r.input.name, String(k))));
  $('pick').hidden = list.length < 2;
  $('download-all').hidden = list[0].op === 'check';
  showResult(0);
  // The result is what the user waits for: bring it up and read it out.
  $('h-result').scrollIntoView({ block: 'start' });
  summary.focus({ preventScroll: true });
}

$('shown-file').addEventListener('change', () => showResult(Number($('shown-file').value)));

function showResult(k) {
  const { op, options, input, result } = results[k];
  shown = { op, options, input, result, current: -1 };
  $('result').hidden = false;
  const refused = isRefused(results[k]);
  const failed = result.exit !== 0 && !refused && op !== 'check';

  $('error').hidden = !failed;
  $('error').textContent = result.error ? `nseq: ${input.name}: ${result.error}` : (failed ? `nseq: exit status ${result.exit}` : '');
  showRefusal(refused ? result.findings : null, op);

  const canDownload = op !== 'check' && result.exit === 0;
  $('download').disabled = !canDownload;
  $('download-info').textContent = canDownload
    ? `as ${input.name}, ${result.output.length.toLocaleString('en')} bytes, ${lineEndOf(result.output)} line ends` : '';
  $('copy').disabled = result.output.length === 0 || (op !== 'check' && !canDownload);
  $('copy-info').textContent = '';

  showFindings(result.findings);
  $('line-view').textContent = '';
  keptSet = new Set(result.summary.keptNumbers.map(numberValue));
  findingLines = new Set(result.findings.map((f) => f.line));
  renderDiff(true);
}

function summaryText(r) {
  const { op, input, result } = r;
  const s = result.summary;
  const errors = result.findings.filter((f) => !f.warning).length;
  const warnings = result.findings.length - errors;
  const found = `${errors} error${errors === 1 ? '' : 's'}, ${warnings} warning${warnings === 1 ? '' : 's'}`;
  if (op === 'check') {
    return `${input.name}: ${found}. ` + (errors ? 'Some jumps would not survive renumbering.' : 'Every jump can be kept.');
  }
  if (isRefused(r)) return `${input.name}: nothing written (${found}).`;
  if (result.exit !== 0) return `${input.name}: failed${result.error ? ': ' + result.error : ''}.`;
  let text = `${input.name}: done`;
  if (s.numbered || s.kept || s.refused) {
    const kept = s.keptNumbers.length ? ` (${s.keptNumbers.join(', ')})` : '';
    const blocks = s.numbered === 1 ? 'block' : 'blocks';
    text += ` — ${s.numbered} ${blocks} ${op === 'add' ? 'numbered' : 'stripped'}, ${s.kept} kept${kept}, ${s.refused} refused`;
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
    const field = fieldOf(name);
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
// What a row's marker shows and what a screen reader reads for it, beside
// the colours.
const kindMark = [null, ['~', 'changed'], ['-', 'dropped'], ['+', 'added']];
const keptMark = ['K', 'kept'], findingMark = ['!', 'finding'];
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

// Browsers cap an element's height (Chromium near 33,554,430 px, others
// lower), so the scrolled space is at most this tall; past it, a scroll
// position stands for a row in proportion, and the rows are laid where the
// view is.
const MAX_SPACE = 8e6;
let pinned = null; // { scrollTop, top }: the exact top for a scroll position the page set

function geometry() {
  const view = $('diff'), h = rowHeight();
  const rows = shown && shown.result.lines ? shown.result.lines.kind.length : 0;
  const full = rows * h;
  const space = Math.min(full, MAX_SPACE);
  return { view, h, rows, full, space, scaled: full > space, height: view.clientHeight };
}

// The px of the full list of rows at the view's top edge.
function viewTop(g) {
  const s = g.view.scrollTop;
  if (!g.scaled) return s;
  if (pinned && Math.abs(s - pinned.scrollTop) < 1) return pinned.top;
  const range = g.space - g.height;
  return range > 0 ? s / range * (g.full - g.height) : 0;
}

function scrollToTop(top) {
  const g = geometry();
  top = Math.max(0, Math.min(top, g.full - g.height));
  const range = g.space - g.height;
  g.view.scrollTop = g.scaled ? top / (g.full - g.height) * range : top;
  pinned = g.scaled ? { scrollTop: g.view.scrollTop, top } : null;
  renderDiff(false);
}

function renderDiff(reset) {
  const view = $('diff'), space = $('diff-space');
  if (!shown || !shown.result.lines) { space.replaceChildren(); return; }
  const lines = shown.result.lines;
  const h = rowHeight();
  const rows = lines.kind.length;
  const single = lines.single;
  view.classList.toggle('single', single);
  // The number column as wide as the longest line number.
  const digits = String(Math.max(lines.inStarts.length, lines.outStarts.length) - 1).length;
  view.style.setProperty('--digits', String(Math.max(3, digits)));
  space.style.height = Math.min(rows * h, MAX_SPACE) + 'px';
  // A short program takes the room it needs; a long one scrolls.
  view.style.height = rows * h < window.innerHeight * 0.6 ? rows * h + 4 + 'px' : '';
  if (reset) { view.scrollTop = 0; pinned = null; }
  const g = geometry();
  const top = viewTop(g);
  const first = Math.max(0, Math.floor(top / h) - 10);
  const last = Math.min(rows, Math.ceil((top + g.height) / h) + 10);
  const input = shown.input.bytes;
  const output = single ? input : shown.result.output;
  const made = [];
  for (let r = first; r < last; ++r) {
    const i = lines.left[r], j = lines.right[r], kind = lines.kind[r];
    const row = document.createElement('div');
    const oldText = i >= 0 ? lineText(input, lines.inStarts, i) : '';
    const newText = j >= 0 ? lineText(output, lines.outStarts, j) : '';
    row.className = 'row ' + kindClass[kind];
    const marks = [];
    if (kindMark[kind]) marks.push(kindMark[kind]);
    if (kind === SAME && !single && isKept(oldText)) { row.classList.add('kept'); marks.push(keptMark); }
    if (i >= 0 && findingLines.has(i + 1)) { row.classList.add('finding'); marks.push(findingMark); }
    if (r === shown.current) row.classList.add('current');
    row.style.top = r * h - top + view.scrollTop + 'px';
    row.dataset.row = String(r);
    const mark = document.createElement('span');
    mark.className = 'mk';
    if (marks.length) {
      const glyphs = document.createElement('span');
      glyphs.setAttribute('aria-hidden', 'true');
      glyphs.textContent = marks.map((m) => m[0]).join('');
      const words = document.createElement('span');
      words.className = 'sr';
      words.textContent = marks.map((m) => m[1]).join(', ') + ': ';
      mark.append(glyphs, words);
    }
    row.append(mark);
    const cells = [['ln in', i >= 0 ? String(i + 1) : ''], ['text old', oldText]];
    if (!single) cells.push(['ln out', j >= 0 ? String(j + 1) : ''], ['text new', newText]);
    for (const [cls, text] of cells) {
      const cell = document.createElement('span');
      cell.className = cls;
      cell.textContent = text;
      row.append(cell);
    }
    made.push(row);
  }
  space.replaceChildren(...made);
}

// Scroll events come once a frame, before it is drawn: the rows follow in
// the same frame.
$('diff').addEventListener('scroll', () => renderDiff(false));
// Past the cap a scroll position skips rows, so the keys and the wheel move
// the view by rows themselves; the scroll bar still reaches every part.
$('diff').addEventListener('keydown', (e) => {
  const g = geometry();
  if (!g.scaled || e.altKey || e.ctrlKey || e.metaKey) return;
  const top = viewTop(g), page = Math.max(g.h, g.height - g.h);
  const moves = { ArrowDown: top + 3 * g.h, ArrowUp: top - 3 * g.h, PageDown: top + page,
                  PageUp: top - page, Home: 0, End: g.full, ' ': top + (e.shiftKey ? -page : page) };
  if (!(e.key in moves)) return;
  e.preventDefault();
  scrollToTop(moves[e.key]);
});
$('diff').addEventListener('wheel', (e) => {
  const g = geometry();
  if (!g.scaled || e.ctrlKey || !e.deltaY) return;
  const top = viewTop(g);
  // At either end the wheel goes on to the page.
  if ((e.deltaY < 0 && top <= 0) || (e.deltaY > 0 && top >= g.full - g.height)) return;
  e.preventDefault();
  const unit = e.deltaMode === 1 ? g.h : e.deltaMode === 2 ? g.height : 1;
  scrollToTop(top + e.deltaY * unit);
}, { passive: false });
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
  const view = $('diff');
  scrollToTop(row * rowHeight() - view.clientHeight / 3);
  $('line-view').textContent = `Line ${line}: ${lineText(shown.input.bytes, lines.inStarts, line - 1)}`;
  $('line-view').scrollIntoView({ block: 'nearest' });
  view.scrollIntoView({ block: 'nearest' });
  view.focus({ preventScroll: true });
}

// ---- download and copy

function download(r) {
  const url = URL.createObjectURL(new Blob([r.result.output], { type: 'application/octet-stream' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = r.input.name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

$('download').addEventListener('click', () => {
  if (shown && shown.op !== 'check' && shown.result.exit === 0) download(shown);
});
$('download-all').addEventListener('click', () => {
  for (const r of results) if (r.op !== 'check' && r.result.exit === 0) download(r);
});

// The clipboard holds text: the result as the view decodes it.
$('copy').addEventListener('click', async () => {
  if (!shown) return;
  const text = decoder().decode(shown.result.output);
  let copied = false;
  try {
    await navigator.clipboard.writeText(text);
    copied = true;
  } catch {
    const area = document.createElement('textarea');
    area.value = text;
    area.setAttribute('readonly', '');
    area.style.position = 'fixed';
    area.style.opacity = '0';
    document.body.append(area);
    area.select();
    try { copied = document.execCommand('copy'); } catch { copied = false; }
    area.remove();
    $('copy').focus();
  }
  $('copy-info').textContent = copied
    ? `Copied ${shown.input.name}'s result as ${$('encoding').selectedOptions[0].textContent} text.`
    : 'The browser did not allow copying; use Download instead.';
});

ready.then(() => { document.body.dataset.state = 'ready'; },
           (error) => { document.body.dataset.state = 'failed'; showFailure('the core did not start: ' + error.message); });
