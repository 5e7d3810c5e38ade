// The page in a real headless Chromium, opened from file:// with the
// network off: its results against the native tool's for the same bytes
// and options, through the file input and through window.nseq.process.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  launch, missingBuilds, openPage, pageUrl, realPrograms, runTool, sharedCases, toolArgs, toolCases, webBuild,
} from './support.mjs';

const missing = missingBuilds();
const skip = missing.length ? `not built: ${missing.join(', ')}` : false;

// The option sets run over every case and program, besides each case's own.
const optionSets = [
  ['add', {}],
  ['add', { step: 10, width: 4, targets: 'all' }],
  ['add', { start: 100, step: 5, max: 9999, 'only-numbered': true }],
  ['del', {}],
  ['add', { eol: 'lf' }],
  ['del', { targets: 'all' }],
  ['del', { eol: 'crlf' }],
  ['check', {}],
  ['check', { targets: 'all' }],
  ['add', { control: 'fanuc', step: 10 }],
  ['add', { rewrite: true, step: 10 }],
  ['del', { control: 'haas' }],
  ['check', { control: 'isg' }],
];

let browser, opened;

before(async () => {
  if (skip) return;
  browser = await launch();
  opened = await openPage(browser);
});

after(async () => {
  if (browser) await browser.close();
});

function describeRun(label, op, options) {
  return `${label}: nseq ${op} ${toolArgs(options).join(' ')}`;
}

// Runs each [op, options] of `runs` over `bytes` in the page; the bytes
// cross as base64.
async function processInPage(page, runs, bytes, name) {
  const results = await page.evaluate(async ([runs, base64, name]) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const results = [];
    for (const [op, options] of runs) {
      const result = await window.nseq.process(op, options, bytes, name);
      if (!(result.output instanceof Uint8Array)) throw new Error('output is not a Uint8Array');
      let binary = '';
      for (let i = 0; i < result.output.length; i += 0x8000) {
        binary += String.fromCharCode(...result.output.subarray(i, i + 0x8000));
      }
      results.push({ output: btoa(binary), exit: result.exit, findings: result.findings, error: result.error });
    }
    return results;
  }, [runs, Buffer.from(bytes).toString('base64'), name]);
  return results.map((r) => ({ ...r, output: Buffer.from(r.output, 'base64') }));
}

function assertSameAsTool(got, want, label) {
  assert.equal(got.exit, want.exit, `${label}: exit status`);
  if (got.output.equals(want.output)) return;
  let at = 0;
  while (at < got.output.length && got.output[at] === want.output[at]) ++at;
  const near = (b) => JSON.stringify(b.subarray(Math.max(0, at - 40), at + 40).toString('latin1'));
  assert.fail(`${label}: output differs from byte ${at} on (${got.output.length} bytes, the tool ` +
              `${want.output.length}):\n  page: ${near(got.output)}\n  tool: ${near(want.output)}`);
}

// Sets the form as a user would: the fields of `options` typed in, every
// other field empty.
async function setForm(page, op, options) {
  await page.evaluate(() => {
    document.querySelector('input[name=op][value=add]').click();
    for (const field of document.querySelectorAll('[data-option]')) {
      if (field.type === 'checkbox') field.checked = false;
      else field.value = '';
      // Options under "More options" are set as a user would, in view.
      const box = field.closest('details');
      if (box) box.open = true;
    }
  });
  for (const [name, value] of Object.entries(options)) {
    const field = page.locator(`[data-option="${name}"]`);
    if (value === true) await field.check();
    else await field.fill(String(value));
  }
  await page.check(`input[name=op][value=${op}]`);
}

async function chooseFile(page, file) {
  await page.setInputFiles('#file', file);
  await page.waitForFunction(() => !document.getElementById('run').disabled, null, { timeout: 120000 });
}

const runCount = async (page) => Number(await page.getAttribute('#result', 'data-run') || 0);

async function takeDownload(page) {
  if (await page.isDisabled('#download')) return { download: null };
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  return { download: readFileSync(await download.path()), name: download.suggestedFilename() };
}

// Opens `file` (or keeps the program when null), sets the form, runs, and
// takes the download if one is offered.
async function runInUi(page, file, op, options) {
  if (file) await chooseFile(page, file);
  await setForm(page, op, options);
  const runs = await runCount(page);
  await page.click('#run');
  await page.waitForSelector(`#result[data-run="${runs + 1}"]`);
  return takeDownload(page);
}

describe('the page', { skip }, () => {
  test('window.nseq.process gives the tool\'s output and exit status for every case and program', async () => {
    const inputs = [
      ...sharedCases().map((c) => ({ label: c.file, bytes: c.bytes })),
      ...realPrograms().map((path) => ({ label: basename(path), bytes: readFileSync(path) })),
    ];
    for (const { label, bytes } of inputs) {
      const got = await processInPage(opened.page, optionSets, bytes);
      optionSets.forEach(([op, options], i) => {
        assertSameAsTool(got[i], runTool(op, toolArgs(options), bytes), describeRun(label, op, options));
      });
    }
  });

  test('bad input gives what the tool\'s table says: exit status, output and message', async () => {
    for (const c of toolCases()) {
      const [got] = await processInPage(opened.page, [[c.op, c.options]], c.input, c.inputName);
      assertSameAsTool(got, { output: c.out, exit: c.status }, c.name);
      // The tool says "nseq: NAME: error" (a usage error: "nseq: error").
      const said = !got.error ? '' : c.status === 2 ? `nseq: ${got.error}\n` : `nseq: ${c.inputName}: ${got.error}\n`;
      if (c.message) assert.match(said, c.message, c.name);
      else assert.equal(said, '', c.name);
    }
  });

  test('a binary file is refused with nothing to download; lone-CR lines are shown as lines; one block reads as one', async () => {
    const { page } = opened;
    const png = Buffer.from('89504e470d0a1a0a0000000d49484452', 'hex');
    let got = await runInUi(page, { name: 'photo.png', mimeType: 'image/png', buffer: png }, 'add', {});
    assert.equal(got.download, null, 'no download');
    assert.match(await page.textContent('#error'), /^nseq: photo\.png: the bytes after the 0x1A byte at offset 6 hold a NUL byte/);
    const program = Buffer.from('O1\rN10 G00\rGOTO10\r');
    got = await runInUi(page, { name: 'cr.nc', mimeType: 'text/plain', buffer: program }, 'add', {});
    assert.match(await page.textContent('#input-info'), /^cr\.nc: 18 bytes, 3 lines, CR line ends\.$/);
    assertSameAsTool({ output: got.download, exit: 0 }, runTool('add', [], program), 'cr.nc');
    assert.match(await page.textContent('#download-info'), /CR line ends/);
    assert.equal(await page.locator('#diff .row').count(), 3);
    assert.match(await page.textContent('#summary'), /cr\.nc: done — 1 block numbered, 1 kept \(N10\), 0 refused\./);
  });

  test('bad options come back as a usage error, as the tool gives', async () => {
    const bytes = Buffer.from('N10 G00\n');
    const runs = [['add', { step: 0 }], ['add', { max: 1, step: 5 }], ['add', { targets: 'M95' }],
                  ['del', { width: 3 }]];
    const results = await processInPage(opened.page, runs, bytes);
    for (const [i, [op, options]] of runs.entries()) {
      const got = results[i];
      assert.equal(got.exit, 2, describeRun('usage', op, options));
      assert.equal(runTool(op, toolArgs(options), bytes).exit, 2, describeRun('usage (tool)', op, options));
      assert.equal(got.output.length, 0);
    }
    await assert.rejects(opened.page.evaluate(() => window.nseq.process('add', {}, 'N10 G00\n')), /Uint8Array/);
  });

  test('the download through the file input is the tool\'s output, under the same name', async () => {
    // A negative start is the library's alone: the machine rules refuse it.
    const startOf = (c) => (c.start < 0 ? { start: c.start, 'library-rules': true } : { start: c.start });
    const runs = sharedCases().map((c) => ({ path: c.path, op: c.op, options: c.op === 'add' ? startOf(c) : {} }));
    for (const path of realPrograms()) {
      runs.push({ path, op: 'add', options: { step: 10, width: 4 } }, { path, op: 'del', options: {} });
    }
    for (const { path, op, options } of runs) {
      const got = await runInUi(opened.page, path, op, options);
      const want = runTool(op, toolArgs(options), readFileSync(path));
      const label = describeRun(basename(path), op, options);
      if (want.exit !== 0) {
        assert.equal(got.download, null, `${label}: no download when the tool fails`);
        continue;
      }
      assert.ok(got.download, `${label}: a download`);
      assert.equal(got.name, basename(path), `${label}: file name`);
      assertSameAsTool({ output: got.download, exit: 0 }, want, label);
    }
  });

  test('pasted text is read as UTF-8 with line feeds', async () => {
    const { page } = opened;
    const text = 'O1 (MAßE)\nN10 G00\nN20 GOTO10\n\nM30\n';
    await page.click('#paste-box summary');
    await page.fill('#paste', text);
    await page.fill('#paste-name', 'pasted.nc');
    await page.click('#use-paste');
    const got = await runInUi(page, null, 'del', {});
    assert.equal(got.name, 'pasted.nc');
    assertSameAsTool({ output: got.download, exit: 0 }, runTool('del', [], Buffer.from(text, 'utf8')),
                     'pasted text');
    await page.click('#paste-box summary');
  });

  test('a file dropped on the page is opened', async () => {
    const { page } = opened;
    const program = Buffer.from('%\r\nO7 (DROP\xe9)\r\nN5 G00\r\nN6 GOTO5\r\n%\r\n', 'latin1');
    const dataTransfer = await page.evaluateHandle((bytes) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(bytes)], 'dropped.nc'));
      return transfer;
    }, Array.from(program));
    await page.dispatchEvent('#drop', 'drop', { dataTransfer });
    await page.waitForFunction(() => document.getElementById('input-info').textContent.startsWith('dropped.nc'));
    const got = await runInUi(page, null, 'add', { step: 10 });
    assert.equal(got.name, 'dropped.nc');
    assertSameAsTool({ output: got.download, exit: 0 }, runTool('add', ['--step', '10'], program), 'dropped file');
  });

  test('a finding, clicked, shows its line', async () => {
    const { page } = opened;
    const program = Buffer.from('O100\nN10 G00 X1\nN20 G01 X2\nN30 GOTO50\nM30\n');
    await runInUi(page, { name: 'jump.nc', mimeType: 'text/plain', buffer: program }, 'check', {});
    const findings = page.locator('#findings button');
    assert.ok(await findings.count() >= 1, 'a finding is listed');
    assert.match(await findings.first().textContent(), /line 4: .*50/);
    await findings.first().focus();
    await page.keyboard.press('Enter');
    assert.equal(await page.textContent('#line-view'), 'Line 4: N30 GOTO50');
    const current = page.locator('.row.current');
    assert.equal(await current.count(), 1);
    assert.match(await current.textContent(), /N30 GOTO50/);
    assert.ok(await current.isVisible());
    assert.equal(await page.evaluate(() => document.activeElement.id), 'diff');
  });

  test('a program the tool refuses is explained, and the option it names makes it safe', async (t) => {
    const program = Buffer.from('O200\nN10 #1=30\nN20 GOTO#1\nN30 M30\n');
    const refused = runTool('add', [], program);
    if (refused.exit !== 1 || refused.output.length !== 0) {
      t.skip('the native tool does not refuse a computed jump');
      return;
    }
    const { page } = opened;
    const got = await runInUi(page, { name: 'computed.nc', mimeType: 'text/plain', buffer: program }, 'add', {});
    assert.equal(got.download, null, 'nothing to download');
    assert.ok(await page.isVisible('#refusal'));
    assert.match(await page.textContent('#refusal'), /--keep-numbered/);
    assert.ok(await page.locator('#findings button').count() >= 1);
    const runs = await runCount(page);
    await page.click('#refusal button:has-text("--keep-numbered")');
    await page.waitForSelector(`#result[data-run="${runs + 1}"]`);
    assert.ok(await page.isHidden('#refusal'));
    assertSameAsTool({ output: (await takeDownload(page)).download, exit: 0 },
                     runTool('add', ['--keep-numbered'], program), 'with --keep-numbered');
  });

  test('a program of over 20 MB finishes while the page keeps responding', async () => {
    const { page } = opened;
    const lines = [];
    for (let i = 0; lines.length < 1_000_000; ++i) {
      lines.push(i % 1000 === 0 ? `N${i} IF [#1 GT ${i}] GOTO${i + 500}` : `N${i} G01 X${i}.5 Y-${i % 997}.25 F1200`);
    }
    const big = Buffer.from(lines.join('\r\n') + '\r\n', 'latin1');
    assert.ok(big.length >= 20e6);
    await page.evaluate(() => {
      window.ticks = 0;
      window.ticker = setInterval(() => { window.ticks += 1; }, 20);
    });
    await chooseFile(page, { name: 'big.nc', mimeType: 'text/plain', buffer: big });
    await setForm(page, 'add', {});
    const runs = await runCount(page);
    await page.click('#run');
    // While the worker runs, the page answers and its timers keep firing.
    const seen = [];
    let progressShown = false;
    while (await page.evaluate(() => document.body.dataset.state) === 'busy') {
      seen.push(await page.evaluate(() => window.ticks));
      progressShown ||= await page.isVisible('#progress');
      await new Promise((r) => setTimeout(r, 100));
    }
    await page.waitForSelector(`#result[data-run="${runs + 1}"]`);
    await page.evaluate(() => clearInterval(window.ticker));
    assert.ok(seen.length >= 2, 'the page answered while the program was processed');
    assert.ok(seen[seen.length - 1] > seen[0], 'its timers kept firing');
    assert.ok(progressShown, 'a progress bar was shown');
    assertSameAsTool({ output: (await takeDownload(page)).download, exit: 0 }, runTool('add', [], big), 'big.nc');
    // The view draws only the rows in sight.
    assert.ok(await page.locator('#diff .row').count() < 200);
  });

  test('a screenshot of a result with findings', async () => {
    const { page } = opened;
    await page.setViewportSize({ width: 1000, height: 900 });
    const program = Buffer.from(
      '%\r\nO1234 (POCKET LOOP)\r\nN10 G90 G54 G00 X0 Y0\r\nN20 #1=0\r\n\r\nN4 IF [#1 GE 3] GOTO9\r\n' +
      '/N30 M01\r\nN40 G91 G01 X10. F100\r\n #1=#1+1\r\nN50 GOTO4\r\nN60 GOTO70\r\nN9 G90 G00 X0\r\nM30\r\n%\r\n');
    const file = { name: 'pocket.nc', mimeType: 'text/plain', buffer: program };
    // Numbering by tens up to 50 wraps, which the tool warns of.
    await runInUi(page, file, 'add', { step: 10, max: 50 });
    if (await page.locator('#findings button').count() === 0) await runInUi(page, file, 'check', {});
    assert.ok(await page.locator('#findings button').count() > 0);
    assert.ok(await page.locator('#diff .row.kept').count() > 0);
    await page.screenshot({ path: join(webBuild, 'page.png'), fullPage: true });
  });

  test('the page made no request but for itself', () => {
    const requests = [...opened.requests];
    assert.ok(requests.includes(pageUrl));
    for (const url of requests) {
      // The worker's source is an object URL of the page itself.
      assert.ok(url === pageUrl || url.startsWith('blob:'), `request for ${url}`);
    }
    assert.deepEqual(opened.errors, []);
  });
});
