// What the browser tests share: Debian's Chromium driven by playwright-core,
// the built page, the native tool to compare with, and the shared cases.
import { execFileSync, spawnSync } from 'node:child_process';
import { closeSync, existsSync, mkdtempSync, openSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

export const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const webBuild = resolve(root, process.env.NSEQ_WEB_BUILD || 'build-web');
export const nativeBuild = resolve(root, process.env.NSEQ_NATIVE_BUILD || 'build');
export const pagePath = join(webBuild, 'nseq.html');
export const pageUrl = pathToFileURL(pagePath).href;
export const tool = join(nativeBuild, 'nseq');
export const corpusDir = resolve(root, process.env.NSEQ_CORPUS_DIR || '../shared/corpus/real');

function findChromium() {
  if (process.env.NSEQ_CHROMIUM) return process.env.NSEQ_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      const path = join(dir, name);
      if (existsSync(path)) return path;
    }
  }
  throw new Error('no chromium on PATH (scripts/install-deps.sh installs it; NSEQ_CHROMIUM names another)');
}

export async function launch() {
  return chromium.launch({
    executablePath: findChromium(),
    headless: true,
    args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
}

// A fresh page of the built file, with the network off and every request
// it makes listed; `contextOptions` add to the browser context's (a
// viewport, permissions).
export async function openPage(browser, contextOptions = {}) {
  const context = await browser.newContext({ acceptDownloads: true, offline: true, ...contextOptions });
  const page = await context.newPage();
  const requests = [];
  page.on('request', (request) => requests.push(request.url()));
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  await page.goto(pageUrl);
  await page.waitForSelector('body[data-state=ready]');
  return { page, context, requests, errors };
}

// The native tool's standard output and exit status for the same input.
export function runTool(op, args, input) {
  // The input goes through a file: a tool that stops at a usage error
  // before reading its standard input would break the pipe.
  const folder = mkdtempSync(join(tmpdir(), 'nseq-run-'));
  const file = join(folder, 'input');
  writeFileSync(file, input);
  const fd = openSync(file, 'r');
  try {
    const r = spawnSync(tool, [op, ...args], { stdio: [fd, 'pipe', 'pipe'], maxBuffer: 1 << 30 });
    if (r.error) throw r.error;
    return { output: r.stdout, exit: r.status, stderr: r.stderr.toString('latin1') };
  } finally {
    closeSync(fd);
    rmSync(folder, { recursive: true, force: true });
  }
}

// The options object of window.nseq.process as tool arguments.
export function toolArgs(options) {
  const args = [];
  for (const [name, value] of Object.entries(options)) {
    if (value === true) args.push('--' + name);
    else if (value !== false) args.push('--' + name, String(value));
  }
  return args;
}

// The folder that export_cases writes the shared cases into, once.
let exported = null;
function exportFolder() {
  if (exported) return exported;
  exported = mkdtempSync(join(tmpdir(), 'nseq-cases-'));
  execFileSync(join(nativeBuild, 'tests', 'export_cases'), [exported]);
  return exported;
}

// The shared cases, exported by the native helper: [{file, op, start, bytes}].
let cases = null;
export function sharedCases() {
  if (cases) return cases;
  const folder = exportFolder();
  cases = readFileSync(join(folder, 'cases.tsv'), 'utf8').trim().split('\n').map((line) => {
    const [file, op, start] = line.split('\t');
    return { file, op, start: Number(start), path: join(folder, file),
             bytes: readFileSync(join(folder, file)) };
  });
  return cases;
}

// The tool's cases of bad input that the page gives too: [{name, op,
// options, inputName, input, status, out, message}], bytes as Buffers and
// the message as a RegExp (null: nothing said).
export function toolCases() {
  const read = JSON.parse(readFileSync(join(exportFolder(), 'tool-cases.json'), 'utf8'));
  return read.map((c) => ({ ...c, input: Buffer.from(c.input, 'latin1'), out: Buffer.from(c.out, 'latin1'),
                            message: c.message ? new RegExp(c.message) : null }));
}

// The real programs, or none when the folder is absent.
export function realPrograms() {
  if (!existsSync(corpusDir)) return [];
  return readdirSync(corpusDir).sort()
    .map((name) => join(corpusDir, name))
    .filter((path) => statSync(path).isFile() && !path.endsWith('.md'));
}

export function missingBuilds() {
  const missing = [];
  if (!existsSync(pagePath)) missing.push(`${pagePath} (scripts/build-web.sh)`);
  if (!existsSync(tool)) missing.push(`${tool} (the native build)`);
  return missing;
}
