// The web page's figures for scripts/bench (not a test): the WebAssembly render of demo3_plaza in
// the page's worker beside the native one (engine_bench's BM_RenderDemoPlaza), the page's
// load until the first demo field is painted, listing the 900-field benchmark archive in the
// page, and the tab's peak memory while browsing a 2 GiB archive (sparse; every thumbnail of its
// list, fields opened one after another, some at 8x: its private memory, and its resident memory
// with the shared pages of chromium's program), and packing demo3_plaza's layers at 4x for ffnx in
// the page (the click on Pack to the zip offered) beside vellum-tool pack, with the longest task
// of the page's main thread meanwhile. Prints one "name value" line a figure.
// Run with the environment of tests/web/run.
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import {
  benchArchive, demoFile, launchBrowser, runTool, scratchFolder, serveSite, stubFolderPicker, waitForField,
} from './web_support.mjs';

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// Times the page's side (PageSide, async) and the native side (NativeSide) of a figure in 7
// pairs, in alternating order, so that a change of the machine's speed moves both sides of a
// pair alike: the median of each side's times and of the pairs' ratios (page over native).
async function interleavedPairs(pageSide, nativeSide) {
  const pageTimes = [], nativeTimes = [], ratios = [];
  for (let k = 0; k < 7; ++k) {
    let p, n;
    if (k % 2 === 0) {
      p = await pageSide();
      n = nativeSide();
    } else {
      n = nativeSide();
      p = await pageSide();
    }
    pageTimes.push(p);
    nativeTimes.push(n);
    ratios.push(p / n);
  }
  return {page: median(pageTimes), native: median(nativeTimes), ratio: median(ratios)};
}
const scratch = scratchFolder();
const site = await serveSite();

// The processes of the browser whose user-data folder is Profile, and their descendants.
function browserProcesses(profile) {
  const processes = fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name)).map((pid) => {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      return {pid, parent: stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1],
        command: fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8')};
    } catch {
      return null;
    }
  }).filter(Boolean);
  const ours = new Set(processes.filter((p) => p.command.includes(profile)).map((p) => p.pid));
  for (let grown = true; grown;) {
    grown = false;
    for (const p of processes)
      if (!ours.has(p.pid) && ours.has(p.parent)) {
        ours.add(p.pid);
        grown = true;
      }
  }
  return processes.filter((p) => ours.has(p.pid));
}

// The memory of the browser's renderer processes (the tab's page and its workers run in one of
// them), in MiB: the largest peak of resident memory (VmHWM, which counts the pages of chromium's
// own program that every process shares), and the largest private memory seen (RssAnon and
// RssShmem, what the tab itself takes), which Sample keeps up to date when called often.
function rendererMemory(profile, peaks = {resident: 0, private: 0}) {
  for (const p of browserProcesses(profile).filter((q) => q.command.includes('--type=renderer'))) {
    try {
      const status = fs.readFileSync(`/proc/${p.pid}/status`, 'utf8');
      const kib = (key) => Number(new RegExp(`${key}:\\s+(\\d+)`).exec(status)[1]);
      peaks.resident = Math.max(peaks.resident, kib('VmHWM') / 1024);
      peaks.private = Math.max(peaks.private, (kib('RssAnon') + kib('RssShmem')) / 1024);
    } catch {
      // ended meanwhile
    }
  }
  return peaks;
}

async function withPage(work) {
  const chromium = await launchBrowser();
  try {
    const page = await chromium.context.newPage();
    await page.setViewportSize({width: 1600, height: 1000});
    return await work(page, chromium);
  } finally {
    await chromium.close();
  }
}

const mark = (page, name) => page.evaluate((wanted) => performance.getEntriesByName(wanted).at(-1)?.startTime ?? NaN, name);

// Page load to the first painted demo field, in a fresh profile each time.
const loads = [];
for (let k = 0; k < 3; ++k)
  loads.push(await withPage(async (page) => {
    await page.goto(site.url);
    await waitForField(page, 'demo1_study.mim');
    return mark(page, 'vellum-painted');
  }));
console.log('first_paint_ms', median(loads).toFixed(0));

await withPage(async (page) => {
  await page.goto(site.url);
  await waitForField(page, 'demo1_study.mim');
  // The WebAssembly render of demo3_plaza, in the page's worker, in a steady state as the native
  // benchmark measures it: once the page has made its thumbnails, and after a first round that
  // lets the browser finish compiling the hot code (its first renders are twice as slow or more).
  // Each round of the page is paired with a run of the native benchmark (the machine's speed
  // drifts by a fifth over a run of scripts/bench).
  await page.waitForFunction(() => [...document.querySelectorAll('#field-list li')].every((line) => line.dataset.thumbnail === 'done'));
  const pageRound = () => page.evaluate(async () => {
    const entry = [...document.querySelectorAll('#field-list li')].map((line) => line.entry).find((e) => e.key === 'mim:demo3_plaza.mim');
    return window.vellum.engine.call('timeCompose', {source: entry.source, field: entry.field, runs: 20, batch: 10});
  });
  const nativeRound = () => {
    const report = JSON.parse(execFileSync(process.env.VELLUM_ENGINE_BENCH, ['--benchmark_filter=^BM_RenderDemoPlaza$',
      '--benchmark_min_time=0.2', '--benchmark_format=json'], {encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore']}));
    const {real_time: time, time_unit: unit} = report.benchmarks[0];
    return time * {ns: 1e-6, us: 1e-3, ms: 1, s: 1e3}[unit];
  };
  await pageRound();
  const render = await interleavedPairs(async () => median(await pageRound()), nativeRound);
  console.log('native_render_plaza_ms', render.native.toFixed(3));
  console.log('wasm_render_plaza_ms', render.page.toFixed(3));
  console.log('wasm_render_plaza_ratio', render.ratio.toFixed(2));

  // Listing the 900-field archive, from the files given to the list filled.
  const archive = path.dirname(benchArchive(path.join(scratch, 'listing'), 900));
  const listings = [];
  for (let k = 0; k < 3; ++k) {
    await page.setInputFiles('#files', ['field.fs', 'field.fi', 'field.fl'].map((name) => path.join(archive, name)));
    await page.waitForFunction(() => document.getElementById('field-list').dataset.count === '900' && document.body.dataset.state === 'ready');
    listings.push(await mark(page, 'vellum-listed') - await mark(page, 'vellum-open'));
    await page.setInputFiles('#files', [demoFile('demo1_study.mim'), demoFile('demo1_study.map')]);
    await waitForField(page, 'demo1_study.mim');
  }
  console.log('list_900_ms', median(listings).toFixed(0));
});

// Packing demo3_plaza's layers at 4x for ffnx: vellum-tool pack, and the page from the click on
// Pack to the zip offered, with the longest main-thread task meanwhile (PerformanceObserver),
// timed in pairs after a first pack of each.
const plaza = demoFile('demo3_plaza.mim');
const layers = path.join(scratch, 'plaza_layers');
runTool('layers', plaza, '--scale', '4', '--bleed', '-o', layers);
let nativeRuns = 0;
const nativePack = () => {
  const out = path.join(scratch, `pack${nativeRuns++}`);
  const started = process.hrtime.bigint();
  execFileSync(process.env.VELLUM_TOOL, ['pack', plaza, layers, '--for', 'ffnx', '-o', out]);
  return Number(process.hrtime.bigint() - started) / 1e6;
};
await withPage(async (page) => {
  await page.goto(site.url);
  await waitForField(page, 'demo1_study.mim');
  await page.click('#field-list li[title="demo3_plaza.mim"]');
  await waitForField(page, 'demo3_plaza.mim');
  await stubFolderPicker(page, null);
  await page.setInputFiles('#pack-folder', layers);
  await page.selectOption('#mod-layout', 'ffnx');
  await page.evaluate(() => {
    window.longestTask = 0;
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.longestTask = Math.max(window.longestTask, entry.duration);
    }).observe({type: 'longtask'});
    // When the click reaches the page (Playwright's click first waits for the button to stand
    // still over a few frames), in milliseconds of the epoch as node's clock counts them.
    document.getElementById('pack').addEventListener('click', (event) => {
      window.packClicked = performance.timeOrigin + event.timeStamp;
    }, {capture: true});
  });
  const pagePack = async () => {
    const [offered] = await Promise.all([page.waitForEvent('download').then(() => Date.now()), page.click('#pack')]);
    const time = offered - await page.evaluate(() => window.packClicked);
    await page.waitForFunction(() => document.getElementById('progress').hidden);
    return time;
  };
  await pagePack();
  nativePack();
  const pack = await interleavedPairs(pagePack, nativePack);
  console.log('pack_plaza_4x_native_ms', pack.native.toFixed(0));
  console.log('pack_plaza_4x_page_ms', pack.page.toFixed(0));
  console.log('pack_plaza_4x_ratio', pack.ratio.toFixed(2));
  console.log('pack_longest_task_ms', (await page.evaluate(() => window.longestTask)).toFixed(0));
});

// Browsing a 2 GiB archive: every line's thumbnail, 60 fields shown in turn, every tenth at 8x.
const big = path.dirname(benchArchive(path.join(scratch, 'big'), 900, 2 * 1024 ** 3));
await withPage(async (page, chromium) => {
  const peaks = rendererMemory(chromium.profile);
  const sampler = setInterval(() => rendererMemory(chromium.profile, peaks), 100);
  await page.goto(site.url);
  await waitForField(page, 'demo1_study.mim');
  await page.setInputFiles('#files', ['field.fs', 'field.fi', 'field.fl'].map((name) => path.join(big, name)));
  await page.waitForFunction(() => document.getElementById('field-list').dataset.count === '900' && document.body.dataset.state === 'ready');
  await page.$eval('#field-list', async (list) => {
    for (let top = 0; top < list.scrollHeight; top += list.clientHeight) {
      list.scrollTop = top;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  });
  await page.waitForFunction(() => [...document.querySelectorAll('#field-list li')].every((line) => line.dataset.thumbnail === 'done'),
    null, {timeout: 600000});
  await page.focus('#view-area');
  for (let k = 0; k < 60; ++k) {
    await page.keyboard.press('ArrowRight');
    await page.waitForFunction(() => document.body.dataset.state === 'ready');
    if (k % 10 === 0) {
      for (let z = 0; z < 5; ++z) await page.keyboard.press('Control+Equal');
      await page.waitForFunction(() => document.getElementById('view').dataset.zoom === '8');
      await page.keyboard.press('Control+Digit0');
    }
  }
  clearInterval(sampler);
  rendererMemory(chromium.profile, peaks);
  console.log('browse_2gib_private_mib', peaks.private.toFixed(0));
  console.log('browse_2gib_resident_mib', peaks.resident.toFixed(0));
});

await site.close();
