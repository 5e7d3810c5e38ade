// The page as a user works it, on a desktop screen and on a phone: found by
// role and label, typed into and clicked, its downloads and copies set
// against the native tool's output. Screenshots are left in
// build-web/screenshots/.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launch, missingBuilds, openPage, pageUrl, runTool, tool, webBuild } from './support.mjs';

const missing = missingBuilds();
const skip = missing.length ? `not built: ${missing.join(', ')}` : false;

const screens = [
  { name: 'desktop', options: { viewport: { width: 1280, height: 800 } } },
  { name: 'phone', options: { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true } },
];
const shots = join(webBuild, 'screenshots');

let browser;
before(async () => {
  if (skip) return;
  mkdirSync(shots, { recursive: true });
  browser = await launch();
});
after(async () => {
  if (browser) await browser.close();
});

// A fresh page for `body`; afterwards it must have made no request but
// for itself and its worker, and thrown nothing.
async function withPage(screen, body) {
  const opened = await openPage(browser, { ...screen.options, permissions: ['clipboard-read', 'clipboard-write'] });
  try {
    await body(opened.page);
  } finally {
    await opened.context.close();
  }
  for (const url of opened.requests) {
    assert.ok(url === pageUrl || url.startsWith('blob:'), `request for ${url}`);
  }
  assert.deepEqual(opened.errors, []);
}

const runButton = (page) => page.getByRole('button', { name: 'Run', exact: true });
const field = (page, label) => page.getByLabel(label, { exact: true });
const summary = (page) => page.getByRole('status', { name: '3. Result' });
const changes = (page) => page.getByRole('region', { name: 'Changes' });

async function waitForInfo(page, name, bytes) {
  const info = `${name}: ${bytes.length.toLocaleString('en')} bytes`;
  await page.waitForFunction((info) => document.getElementById('input-info').textContent.includes(info), info);
}

async function openProgram(page, name, bytes) {
  await field(page, 'Open a program (or several):').setInputFiles({ name, mimeType: 'text/plain', buffer: bytes });
  await waitForInfo(page, name, bytes);
}

async function dropFiles(page, files) {
  const dataTransfer = await page.evaluateHandle((files) => {
    const transfer = new DataTransfer();
    for (const [name, bytes] of files) transfer.items.add(new File([new Uint8Array(bytes)], name));
    return transfer;
  }, files.map(([name, bytes]) => [name, Array.from(bytes)]));
  await page.dispatchEvent('#drop', 'drop', { dataTransfer });
  for (const [name, bytes] of files) await waitForInfo(page, name, bytes);
}

async function run(page) {
  const runs = Number(await page.locator('#result').getAttribute('data-run') || 0);
  await runButton(page).click();
  await page.waitForSelector(`#result[data-run="${runs + 1}"]`, { state: 'attached', timeout: 120000 });
}

async function download(page, button) {
  const [got] = await Promise.all([page.waitForEvent('download'), button.click()]);
  return { name: got.suggestedFilename(), bytes: readFileSync(await got.path()) };
}

const clipboard = (page) => page.evaluate(() => navigator.clipboard.readText());

// Wholly on the screen (and so not below the fold).
async function onScreen(page, locator) {
  const box = await locator.boundingBox();
  const { width, height } = page.viewportSize();
  return box !== null && box.x >= 0 && box.y >= 0 && box.x + box.width <= width + 0.5 &&
         box.y + box.height <= height + 0.5;
}

// The rows of the changes view wholly in sight, in the view and on the
// screen: their input and result line numbers, and whether a number is cut.
async function rowsInSight(page) {
  return page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => {
    const view = document.getElementById('diff').getBoundingClientRect();
    const rows = [...document.querySelectorAll('#diff .row')].filter((row) => {
      const r = row.getBoundingClientRect();
      return r.top >= Math.max(view.top, 0) - 0.5 && r.bottom <= Math.min(view.bottom, innerHeight) + 0.5;
    });
    resolve(rows.map((row) => ({
      line: Number(row.querySelector('.ln.in').textContent) || 0,
      out: Number((row.querySelector('.ln.out') || {}).textContent) || 0,
      current: row.classList.contains('current'),
      cut: [...row.querySelectorAll('.ln')].some((cell) => cell.scrollWidth > cell.clientWidth),
    })).sort((a, b) => a.line - b.line));
  })));
}

// The tool run on a file of that name, for output that names it.
function runToolOn(op, args, name, bytes) {
  const folder = mkdtempSync(join(tmpdir(), 'nseq-page-'));
  writeFileSync(join(folder, name), bytes);
  const r = spawnSync(tool, [op, ...args, name], { cwd: folder });
  return r.stdout;
}

function assertBytes(got, want, label) {
  assert.ok(Buffer.from(got).equals(Buffer.from(want)),
            `${label}: ${JSON.stringify(Buffer.from(got).toString('latin1'))} is not ` +
            `${JSON.stringify(Buffer.from(want).toString('latin1'))}`);
}

const numbered = (count) => Buffer.from(
  Array.from({ length: count }, (_, i) => (i % 50 === 7 ? `N${i} GOTO${i - 5}` : `N${i} G01 X${i}`)).join('\r\n') + '\r\n');

for (const screen of screens) {
  const { width, height } = screen.options.viewport;
  const wide = width >= 1000;

  describe(`the page at ${width}x${height}`, { skip }, () => {
    test('program, options and Run fit one screen; after Run the summary is in view with the focus', () =>
      withPage(screen, async (page) => {
        await openProgram(page, 'layout.nc', numbered(300));
        const program = await page.getByRole('region', { name: '1. Program' }).boundingBox();
        const options = await page.getByRole('region', { name: '2. What to do' }).boundingBox();
        if (wide) {
          assert.ok(options.x >= program.x + program.width, 'the options beside the program');
          for (const label of ['Open a program (or several):', 'Start', 'Max', 'Keep', 'Line ends']) {
            assert.ok(await onScreen(page, field(page, label)), `${label} on the first screen`);
          }
          assert.ok(await onScreen(page, runButton(page)), 'Run on the first screen');
        } else {
          assert.ok(options.y >= program.y + program.height, 'the options below the program');
        }
        assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth),
                  'nothing wider than the screen');
        await page.screenshot({ path: join(shots, `${screen.name}-options.png`) });

        await field(page, 'Step').fill('10');
        await run(page);
        const status = summary(page);
        assert.match(await status.textContent(), /^layout\.nc: done/);
        assert.equal(await status.getAttribute('aria-live'), 'polite');
        assert.ok(await status.evaluate((e) => e === document.activeElement), 'the summary has the focus');
        for (const [what, locator] of [['the summary', status],
                                       ['Download', page.getByRole('button', { name: 'Download', exact: true })],
                                       ['Copy result', page.getByRole('button', { name: 'Copy result' })]]) {
          assert.ok(await onScreen(page, locator), `${what} in view after Run`);
        }
        await page.screenshot({ path: join(shots, `${screen.name}-result.png`) });
      }));

    test('line ends: pasted text is UTF-8 and ends its lines as chosen, a file as the input or as chosen', () =>
      withPage(screen, async (page) => {
        const text = 'O1 (寸法 MAßE)\nN10 G00\nN20 GOTO10\n\nM30\n';
        const lf = Buffer.from(text, 'utf8');
        const crlf = Buffer.from(text.replace(/\n/g, '\r\n'), 'utf8');
        await page.getByText('Paste a program instead').click();
        await field(page, 'Program text').fill(text);
        await field(page, 'File name').fill('pasted.nc');
        await field(page, 'Step').fill('10');
        const cases = [
          { choice: 'As the input', input: lf, args: [], ends: 'LF' },
          { choice: 'LF', input: lf, args: ['--eol', 'lf'], ends: 'LF' },
          // Chosen after the text is taken: the text follows.
          { choice: 'CR LF', input: crlf, args: ['--eol', 'crlf'], ends: 'CR LF', late: true },
        ];
        for (const { choice, input, args, ends, late } of cases) {
          if (!late) await field(page, 'Line ends').selectOption({ label: choice });
          await page.getByRole('button', { name: 'Use this text' }).click();
          if (late) await field(page, 'Line ends').selectOption({ label: choice });
          await waitForInfo(page, 'pasted.nc', input);
          assert.match(await page.locator('#input-info').textContent(), new RegExp(`, ${ends} line ends\\.$`));
          await run(page);
          const got = await download(page, page.getByRole('button', { name: 'Download', exact: true }));
          assert.equal(got.name, 'pasted.nc');
          assertBytes(got.bytes, runTool('add', ['--step', '10', ...args], input).output, `pasted, ${choice}`);
        }
        assert.equal(await field(page, 'Show text as').inputValue(), 'utf-8');
        assert.equal(await changes(page).getByText('O1 (寸法 MAßE)').count(), 2, 'input and result shown as UTF-8');

        // A Latin-1 file with CR LF, written with LF.
        const file = Buffer.from('%\r\nO2 (PI\xc8CE)\r\nN5 G00\r\nN6 GOTO5\r\n%\r\n', 'latin1');
        await openProgram(page, 'latin.nc', file);
        await field(page, 'Line ends').selectOption({ label: 'LF' });
        await run(page);
        const got = await download(page, page.getByRole('button', { name: 'Download', exact: true }));
        assertBytes(got.bytes, runTool('add', ['--step', '10', '--eol', 'lf'], file).output, 'latin.nc --eol lf');
        assert.equal(await field(page, 'Show text as').inputValue(), 'windows-1252');
        assert.equal(await changes(page).getByText('O2 (PIÈCE)').count(), 2);
      }));

    test('a bad option is told by its field\'s name, and the field is marked and has the focus', () =>
      withPage(screen, async (page) => {
        await openProgram(page, 'fields.nc', Buffer.from('N10 G00\nN20 GOTO10\n'));
        const labels = ['Start', 'Step', 'Width (digits)', 'Max', 'Targets', 'Keep'];
        const cases = [
          { set: { Step: '0' }, field: 'Step', says: "Step: takes an integer from 1 to 2147483647, not '0'" },
          { set: { Start: 'ten' }, field: 'Start', says: "Start: takes an integer from -2147483648 to 2147483647, not 'ten'" },
          { set: { 'Width (digits)': '19' }, field: 'Width (digits)', says: "Width (digits): takes an integer from 1 to 18, not '19'" },
          { set: { Step: '10', Max: '5' }, field: 'Max', says: 'Max: must be at least the step (10)' },
          { set: { Start: '100', Max: '50' }, field: 'Max', says: 'Max: must be at least Start (100)' },
          { set: { Targets: 'M95' }, field: 'Targets', says: /^Targets: unknown word 'M95' \(choose from / },
          { set: { Keep: '3x' }, field: 'Keep', says: "Keep: takes comma-separated block numbers, not '3x'" },
        ];
        for (const { set, field: name, says } of cases) {
          for (const label of labels) await field(page, label).fill(set[label] || '');
          await run(page);
          const alert = page.getByRole('alert').filter({ hasText: /\S/ });
          await alert.waitFor();
          const message = (await alert.textContent()).trim();
          if (says instanceof RegExp) assert.match(message, says);
          else assert.equal(message, says);
          assert.doesNotMatch(message, /--/, 'no option spelt as the tool takes it');
          const bad = field(page, name);
          assert.equal(await bad.getAttribute('aria-invalid'), 'true', `${name} marked`);
          assert.match(await bad.getAttribute('aria-describedby'), /\bform-error\b/, `${name} described by the message`);
          assert.ok(await bad.evaluate((e) => e === document.activeElement), `${name} has the focus`);
          assert.ok(await page.locator('#result').isHidden(), 'no result shown');
          assert.equal(await page.locator('[aria-invalid]').count(), 1, 'only that field marked');
        }
        await page.screenshot({ path: join(shots, `${screen.name}-bad-option.png`) });
        for (const label of labels) await field(page, label).fill('');
        await field(page, 'Step').fill('10');
        await run(page);
        assert.equal(await page.locator('[aria-invalid]').count(), 0);
        assert.equal(await page.getByRole('alert').filter({ hasText: /\S/ }).count(), 0);
        assert.match(await summary(page).textContent(), /^fields\.nc: done/);
      }));

    test('two dropped files are both done; each is downloaded and copied as the tool writes it', () =>
      withPage(screen, async (page) => {
        const a = Buffer.from('%\r\nO7 (A\xe9)\r\nN5 G00\r\nN6 GOTO5\r\n%\r\n', 'latin1');
        const b = Buffer.from('O8\nG01 X1\nGOTO9\nN7 M30\n');
        const want = { 'a.nc': runTool('add', ['--step', '10'], a).output, 'b.nc': runTool('add', ['--step', '10'], b).output };
        await dropFiles(page, [['a.nc', a], ['b.nc', b]]);
        await field(page, 'Step').fill('10');
        await run(page);
        const text = await summary(page).textContent();
        assert.match(text, /2 programs: 2 written\./);
        assert.match(text, /a\.nc: done/);
        assert.match(text, /b\.nc: done/);
        const details = field(page, 'Details of');
        assert.deepEqual(await details.locator('option').allTextContents(), ['a.nc', 'b.nc']);
        const downloadButton = page.getByRole('button', { name: 'Download', exact: true });
        const copy = page.getByRole('button', { name: 'Copy result' });
        for (const name of ['a.nc', 'b.nc']) {
          await details.selectOption({ label: name });
          const got = await download(page, downloadButton);
          assert.equal(got.name, name);
          assertBytes(got.bytes, want[name], name);
          await copy.click();
          await page.getByRole('status').filter({ hasText: `Copied ${name}'s result` }).waitFor();
          assert.equal(await clipboard(page), want[name].toString('latin1'), `${name} copied`);
        }
        const all = {};
        const seen = new Promise((resolve) => page.on('download', async (d) => {
          all[d.suggestedFilename()] = readFileSync(await d.path());
          if (Object.keys(all).length === 2) resolve();
        }));
        await page.getByRole('button', { name: 'Download all' }).click();
        await seen;
        for (const name of ['a.nc', 'b.nc']) assertBytes(all[name], want[name], `${name} of Download all`);
        await page.screenshot({ path: join(shots, `${screen.name}-two-files.png`) });

        // A check's result is its report.
        await page.getByLabel('Check the jumps (check)').check();
        await run(page);
        assert.match(await summary(page).textContent(), /2 programs checked\./);
        await details.selectOption({ label: 'b.nc' });
        await copy.click();
        await page.getByRole('status').filter({ hasText: "Copied b.nc's result" }).waitFor();
        assert.equal(await clipboard(page), runToolOn('check', [], 'b.nc', b).toString('latin1'));
      }));

    test('changed, kept, dropped and a finding\'s lines are marked for the eye and the screen reader', () =>
      withPage(screen, async (page) => {
        const program = Buffer.from(
          '%\r\nO1234 (POCKET LOOP)\r\nN10 G90 G54 G00 X0 Y0\r\nN20 #1=0\r\n\r\nN4 IF [#1 GE 3] GOTO9\r\n' +
          '/N30 M01\r\nN40 G91 G01 X10. F100\r\n #1=#1+1\r\nN50 GOTO4\r\nN60 GOTO70\r\nN9 G90 G00 X0\r\nM30\r\n%\r\n');
        await openProgram(page, 'pocket.nc', program);
        // Numbering by tens up to 50 wraps at line 10, which the tool warns of.
        await field(page, 'Step').fill('10');
        await field(page, 'Max').fill('50');
        await run(page);
        const rows = await changes(page).evaluate((view) => [...view.querySelectorAll('.row')].map((row) => {
          const shown = row.querySelector('.mk [aria-hidden=true]');
          // What a screen reader reads: all but the hidden.
          const read = [...row.querySelectorAll('.mk .sr, .ln, .text')].map((e) => e.textContent).join('|');
          return { line: Number(row.querySelector('.ln.in').textContent), glyphs: shown ? shown.textContent : '', read };
        }));
        const row = (line) => rows.find((r) => r.line === line);
        for (const [line, glyphs, words] of [[5, '-', 'dropped'], [6, 'K', 'kept'], [12, 'K', 'kept'],
                                             [9, '~', 'changed'], [10, '~!', 'changed, finding'], [3, '', '']]) {
          assert.equal(row(line).glyphs, glyphs, `line ${line}: marker`);
          assert.ok(row(line).read.startsWith(words ? `${words}: |${line}|` : `${line}|`),
                    `line ${line} is read as ${JSON.stringify(row(line).read)}`);
        }
        const legend = (await page.locator('.legend').textContent()).replace(/\s+/g, ' ');
        for (const entry of ['~ changed', '- dropped', 'K kept', '! a finding']) assert.ok(legend.includes(entry), entry);
      }));

    test('a program of 2,000,000 lines: its last line, and a finding there, come into view', () =>
      withPage(screen, async (page) => {
        const count = 2_000_000;
        const big = Buffer.from('G1 X1\n'.repeat(count));
        await openProgram(page, 'long.nc', big);
        // Numbering wraps past --max at the last line: a warning there.
        await field(page, 'Max').fill(String(count - 1));
        await run(page);
        const finding = page.getByRole('button', { name: new RegExp(`line ${count}: numbering passed --max`) });
        await finding.click();
        let rows = await rowsInSight(page);
        const current = rows.find((r) => r.current);
        assert.ok(current && current.line === count, `line ${count} shown: ${JSON.stringify(rows.slice(-2))}`);
        assert.ok(rows.every((r) => !r.cut), 'no line number cut');
        assert.equal(await page.getByRole('status').filter({ hasText: `Line ${count}:` }).textContent(), `Line ${count}: G1 X1`);
        await page.screenshot({ path: join(shots, `${screen.name}-long.png`) });

        const view = changes(page);
        await view.focus();
        await page.keyboard.press('Home');
        rows = await rowsInSight(page);
        assert.equal(rows[0].line, 1);
        const lastBefore = rows[rows.length - 1].line;
        await page.keyboard.press('PageDown');
        rows = await rowsInSight(page);
        assert.ok(rows[0].line > 1 && rows[0].line <= lastBefore + 1, `a page on, no line skipped (${rows[0].line})`);
        // The wheel moves by pixels of rows, as on a short program.
        const box = await view.boundingBox();
        await page.mouse.move(box.x + box.width / 2, box.y + Math.min(box.height, height - box.y) / 2);
        await page.keyboard.press('Home');
        await page.mouse.wheel(0, 100);
        rows = await rowsInSight(page);
        assert.ok(rows[0].line >= 5 && rows[0].line <= 7, `the wheel moved 100 px: line ${rows[0].line} on top`);
        await page.keyboard.press('End');
        rows = await rowsInSight(page);
        assert.equal(rows[rows.length - 1].line, count, 'End reaches the last line');
        assert.equal(rows[rows.length - 1].out, count);
        assert.ok(rows.every((r) => !r.cut), 'no line number cut');

        // The scroll bar, dragged to the middle and to the end.
        for (const [at, line] of [[0.5, count / 2], [1, count]]) {
          await view.evaluate((e, at) => { e.scrollTop = at * (e.scrollHeight - e.clientHeight); }, at);
          rows = await rowsInSight(page);
          const lines = rows.map((r) => r.line);
          assert.ok(Math.abs(lines[0] - line) < count / 100 || lines.includes(line),
                    `the bar at ${at} shows about line ${line}: ${lines[0]}..${lines[lines.length - 1]}`);
        }
        assert.equal(rows[rows.length - 1].line, count);
      }));
  });
}
