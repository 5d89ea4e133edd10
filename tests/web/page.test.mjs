// The web page in Debian's chromium, one browser and one page for every test: the demo fields,
// given loose through the file input or dropped in an archive, shown at Actual Size and zoomed
// with exactly the pixels that the native vellum-tool renders; thumbnails; animations, layers,
// the inspector and the files saved; bad files giving the banner while the page goes on working;
// archives read where their entries lie; the worker's queue; the page offline; and the engine in
// the browser agreeing with the native one on random tile lists.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, test} from 'node:test';

import {
  benchArchive, canvasPixels, demoFile, dropFiles, firstDifference, launchBrowser, nativeRender, runTool, scratchFolder,
  serveSite, toolFile, viewPlace, waitForField, waitForView, waitForZoom, zoomedBox,
} from './web_support.mjs';

let site, chromium, page;
const Viewport = {width: 1600, height: 1000};
const scratch = scratchFolder();

before(async () => {
  site = await serveSite();
  chromium = await launchBrowser();
  page = await chromium.context.newPage();
  // A view of about 1050 x 900 pixels: every demo field fits it whole at 1x.
  await page.setViewportSize(Viewport);
  page.on('pageerror', (error) => console.error('page error:', error));
  await page.goto(site.url);
});

after(async () => {
  await chromium?.close();
  await site?.close();
});

async function assertShows(title, expected) {
  await waitForField(page, title);
  await waitForView(page);
  const difference = firstDifference(await canvasPixels(page), expected);
  assert.equal(difference, null, `${title}: ${difference}`);
}

// The part of Expected (an image at 1x) that the view shows at its zoom and offset.
async function assertViewShows(expected, what) {
  await waitForView(page);
  const place = await viewPlace(page);
  const shown = await canvasPixels(page);
  const difference = firstDifference(shown, zoomedBox(expected, place.zoom, place.x, place.y, shown.width, shown.height));
  assert.equal(difference, null, `${what} at ${place.zoom}x from (${place.x}, ${place.y}): ${difference}`);
}

// Clicks the browser's line of a loose field (by its title), or of an archive's field (Wanted:
// {archive, name, language} as vellum-tool list --json names them, the archive by its file name):
// such a field is listed with its set's path until it is opened.
async function chooseInBrowser(wanted) {
  if (typeof wanted === 'string') {
    await page.click(`#field-list li[title="${wanted.replace(/["\\]/g, '\\$&')}"]`);
    return;
  }
  const index = await page.$$eval('#field-list li', (lines, {archive, name, language}) => lines.findIndex(({entry}) =>
    entry.field.archive?.split('/').pop() === archive && entry.name === name && entry.language === language), wanted);
  assert.ok(index >= 0, `${JSON.stringify(wanted)} is not listed`);
  await page.locator('#field-list li').nth(index).click();
}

// The fields the browser lists from archives, as {name, language}, in its order.
const listedArchiveFields = () => page.$$eval('#field-list li', (lines) => lines.filter(({entry}) => entry.field.archive !== undefined)
  .map(({entry}) => ({name: entry.name, language: entry.language})));
const namesOf = (fields) => fields.map(({name, language}) => ({name, language}));

test('at start the first demo field is shown as vellum-tool renders it, every demo field listed with its thumbnail', async () => {
  await assertShows('demo1_study.mim', nativeRender(demoFile('demo1_study.mim')));
  // The loose fields, then the fields of main.zzz (English and French) and of field.fs.
  await page.waitForFunction(() => [...document.querySelectorAll('#field-list li')].every((line) => line.dataset.thumbnail === 'done'));
  // An archive's field is listed by its own set until it is opened (then by its .mim's path, as
  // vellum-tool lists it: see the next test).
  const listed = await page.$$eval('#field-list li', (lines) => lines.map((line) => line.title));
  const setPaths = (archive) => JSON.parse(runTool('list', demoFile(archive), '--json'))
    .map((f) => f.path.slice(0, f.path.lastIndexOf('.fs/') + 3));
  assert.deepEqual(listed.slice(3), [...setPaths('main.zzz'), ...setPaths('field.fs')]);
  assert.equal(listed.length, 3 + 4 + 3);
  const thumbnail = await page.$eval('#field-list li[title="demo3_plaza.mim"] img', (image) => {
    const canvas = document.createElement('canvas');
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
    return {width: canvas.width, height: canvas.height, colours: new Set(new Uint32Array(data.buffer)).size};
  });
  assert.deepEqual([thumbnail.width, thumbnail.height], [64, 48]);
  assert.ok(thumbnail.colours > 100, `the thumbnail holds ${thumbnail.colours} colours`);
});

test('each demo field, given loose or dropped in an archive, is shown as vellum-tool renders it', async () => {
  // A pair is found by its names in any letter case, as on the desktop.
  fs.copyFileSync(demoFile('demo1_study.mim'), path.join(scratch, 'Study.MIM'));
  fs.copyFileSync(demoFile('demo1_study.map'), path.join(scratch, 'study.map'));
  const pairs = [
    [demoFile('demo2_harbour.mim'), demoFile('demo2_harbour.dat')],
    [demoFile('demo3_plaza.mim'), demoFile('demo3_plaza.map')],
    [path.join(scratch, 'Study.MIM'), path.join(scratch, 'study.map')],
  ];
  for (const [mim, tileList] of pairs) {
    await page.setInputFiles('#files', [mim, tileList]);
    await assertShows(path.basename(mim), nativeRender(mim));
  }
  // The .fs/.fi/.fl set of nested sets, and the .zzz with its LZ4 entries and a second language.
  for (const [files, archive] of [[['field.fs', 'field.fi', 'field.fl'], 'field.fs'], [['main.zzz'], 'main.zzz']]) {
    const fields = JSON.parse(runTool('list', demoFile(archive), '--json'));
    await dropFiles(page, files.map(demoFile));
    // Each field shows its .mim's path once opened, as vellum-tool lists it.
    await waitForField(page, fields[0].path);
    assert.deepEqual(await listedArchiveFields(), namesOf(fields));
    for (const field of fields) {
      await chooseInBrowser({archive, ...field});
      await assertShows(field.path, nativeRender(demoFile(archive), '--field', field.name, '--lang', field.language));
    }
  }
});

test('zoomed, the view shows the native render enlarged wherever it is scrolled; Fit and the short cuts zoom', async () => {
  const plaza = nativeRender(demoFile('demo3_plaza.mim'));
  await page.setInputFiles('#files', [demoFile('demo3_plaza.mim'), demoFile('demo3_plaza.map')]);
  await waitForField(page, 'demo3_plaza.mim');
  await page.focus('#view-area');
  await page.keyboard.press('Control+Equal');
  await waitForZoom(page, 2);
  await page.keyboard.press('Control+Equal');
  await waitForZoom(page, 3);
  await assertViewShows(plaza, 'the plaza');
  await page.$eval('#scroller', (scroller) => scroller.scrollTo(scroller.scrollWidth, scroller.scrollHeight));
  await page.waitForFunction(() => Number(document.getElementById('view').dataset.x) > 2000);
  await assertViewShows(plaza, 'the plaza scrolled to its far corner');
  await page.keyboard.press('Control+Digit0');
  await waitForZoom(page, 1);

  // In a view of 1470 x 1300 pixels or so, the study fits whole at 3x.
  await page.setViewportSize({width: 2000, height: 1400});
  await page.setInputFiles('#files', [demoFile('demo1_study.mim'), demoFile('demo1_study.map')]);
  await waitForField(page, 'demo1_study.mim');
  await page.click('#fit');
  await waitForZoom(page, 3);
  const shown = await canvasPixels(page);
  assert.deepEqual([shown.width, shown.height], [1440, 960]);
  await assertViewShows(nativeRender(demoFile('demo1_study.mim')), 'the study fitted');
  await page.setViewportSize(Viewport);
  await page.click('#actual-size');
  await waitForZoom(page, 1);
});

test('an animation frame, Show Background and a layer toggle change the view as the native render does', async () => {
  const study = demoFile('demo1_study.mim');
  await waitForField(page, 'demo1_study.mim');
  const cases = [
    [async () => page.selectOption('select[data-anim="0"]', '1'), ['--show', '0:1']],
    [async () => page.selectOption('select[data-anim="1"]', '2'), ['--show', '0:1', '--show', '1:2']],
    [async () => page.uncheck('#show-background'), ['--show', '0:1', '--show', '1:2', '--no-background']],
    [async () => page.check('#show-background'), ['--show', '0:1', '--show', '1:2']],
    [async () => page.uncheck('input[data-anim="0"]'), ['--show', '1:2']],
    [async () => page.uncheck('input[data-anim="1"]'), []],
  ];
  for (const [act, showing] of cases) {
    await act();
    await assertShows('demo1_study.mim', nativeRender(study, ...showing));
  }
  // Play with no animation shown plays them all; stopped, the view is their frames.
  const before = await page.$eval('select[data-anim="0"]', (list) => list.value);
  await page.click('#play');
  await page.waitForFunction((frame) => document.querySelector('select[data-anim="0"]').value !== frame, before);
  await page.click('#play');
  const frames = await page.$$eval('select[data-anim]', (lists) => lists.map((list) => list.value));
  await assertShows('demo1_study.mim', nativeRender(study, ...frames.flatMap((frame, anim) => ['--show', `${anim}:${frame}`])));
  for (const anim of frames.keys()) await page.uncheck(`input[data-anim="${anim}"]`);

  // A layer left out changes the view; Show All gives the whole background back.
  const whole = nativeRender(study);
  await page.locator('#layers input[data-layer]').first().uncheck();
  await waitForView(page);
  assert.notEqual(firstDifference(await canvasPixels(page), whole), null);
  await page.click('#layers-show-all');
  await assertShows('demo1_study.mim', whole);
});

test('a click on the view selects the top tile drawn there and the inspector lists the tiles under it', async () => {
  const box = await page.locator('#view').boundingBox();
  await page.mouse.click(box.x + 100.5, box.y + 60.5);
  await page.waitForFunction(() => document.getElementById('inspector-heading').textContent.startsWith('Pixel (100, 60)'));
  const rows = await page.$$eval('#inspector tbody tr', (lines) => lines.map((line) => [line.className, line.cells[0].textContent]));
  assert.ok(rows.length > 0);
  assert.equal(rows.find(([className]) => className.includes('selected')) !== undefined, true);
  assert.equal(await page.$eval('#inspector thead', (head) => head.textContent), '#ZXYpagesrcpalbppblendanimdrawn');
});

test('a folder given: its fields\u2019 facts are vellum-tool info\u2019s, the overlays its render --overlay, and a gateway walks', async () => {
  await page.setInputFiles('#folder', demoFile(''));
  const folder = path.basename(path.resolve(demoFile('')));
  await waitForField(page, `${folder}/demo1_study.mim`);
  const facts = await page.evaluate(() => Promise.all([...document.querySelectorAll('#field-list li')]
    .map((line) => line.entry).filter((entry) => entry.field.mim)
    .map(async (entry) => [entry.field.mim, (await window.vellum.engine.call('open', {source: entry.source, field: entry.field})).facts])));
  assert.equal(facts.length, 3);
  for (const [mim, fieldFacts] of facts)
    assert.deepEqual(fieldFacts, JSON.parse(runTool('info', demoFile(path.basename(mim)), '--json')), mim);

  const allOverlays = ['walkmesh', 'gateways', 'triggers', 'camera'];
  const inZzz = (name) => JSON.parse(runTool('list', demoFile('main.zzz'), '--json')).find((f) => f.name === name && f.language === 'eng');
  const cases = [
    [`${folder}/demo3_plaza.mim`, `${folder}/demo3_plaza.mim`, ['demo3_plaza.mim'], (name) => `${folder}/${name}.mim`],
    [{archive: 'main.zzz', ...inZzz('demo3_plaza')}, inZzz('demo3_plaza').path, ['main.zzz', '--field', 'demo3_plaza'],
      (name) => inZzz(name).path],
  ];
  for (const [line, title, field, destinationOf] of cases) {
    await chooseInBrowser(line);
    for (const overlay of allOverlays) await page.check(`input[data-overlay="${overlay}"]`);
    const fieldArgs = [demoFile(field[0]), ...field.slice(1)];
    await assertShows(title, nativeRender(...fieldArgs, '--overlay', allOverlays.join(',')));
    for (const overlay of allOverlays.slice(2)) await page.uncheck(`input[data-overlay="${overlay}"]`);
    // A pixel of a gateway's line: drawn with the gateways and not without them, and not outline.
    const plain = nativeRender(...fieldArgs);
    const gated = nativeRender(...fieldArgs, '--overlay', 'gateways');
    let at = -1;
    for (let i = 0; i < gated.rgba.length && at < 0; i += 4)
      if (gated.rgba.readUInt32LE(i) !== plain.rgba.readUInt32LE(i) && gated.rgba[i] !== 16) at = i / 4;
    const box = await page.locator('#view').boundingBox();
    await page.mouse.move(box.x + (at % plain.width) + 0.5, box.y + Math.floor(at / plain.width) + 0.5);
    await page.waitForFunction(() => document.getElementById('pointer').textContent.startsWith('Gateway to '));
    const text = await page.textContent('#pointer');
    const destination = /^Gateway to (\w+) \(field \d+\)$/.exec(text)[1];
    await page.mouse.down();
    await page.mouse.up();
    await waitForField(page, destinationOf(destination));
    await page.click('#back');
    await waitForField(page, title);
    await waitForView(page);
    assert.deepEqual(await viewPlace(page), {zoom: 1, x: 0, y: 0});
    await page.uncheck('input[data-overlay="walkmesh"]');
    await page.uncheck('input[data-overlay="gateways"]');
  }
});

test('Save PNG and Save Texture Sheet download the files vellum-tool writes', async () => {
  const study = demoFile('demo1_study.mim');
  await page.setInputFiles('#files', [study, demoFile('demo1_study.map')]);
  await waitForField(page, 'demo1_study.mim');
  const saved = async (button) => {
    const [download] = await Promise.all([page.waitForEvent('download'), page.click(button)]);
    return [download.suggestedFilename(), fs.readFileSync(await download.path())];
  };
  assert.deepEqual(await saved('#save-png'), ['demo1_study.png', toolFile('.png', 'render', study)]);
  await page.check('#transparent');
  assert.deepEqual(await saved('#save-png'), ['demo1_study.png', toolFile('.png', 'render', study, '--transparent')]);
  await page.uncheck('#transparent');
  await page.selectOption('#palette', '11');
  assert.deepEqual(await saved('#save-sheet'), ['demo1_study_tex.png', toolFile('.png', 'texture', study, '--palette', '11')]);
});

test('a broken .mim, a truncated archive and a hostile archive give the banner, and the page goes on working', async () => {
  const write = (name, bytes) => {
    const file = path.join(scratch, name);
    fs.writeFileSync(file, bytes);
    return file;
  };
  const big = write('big.mim', Buffer.alloc(0));
  fs.truncateSync(big, 300 << 20);
  fs.copyFileSync(demoFile('demo1_study.map'), path.join(scratch, 'big.map'));
  const truncated = path.join(scratch, 'truncated');
  fs.mkdirSync(truncated);
  for (const name of ['field.fi', 'field.fl']) fs.copyFileSync(demoFile(name), path.join(truncated, name));
  fs.writeFileSync(path.join(truncated, 'field.fs'), fs.readFileSync(demoFile('field.fs')).subarray(0, 300000));
  // Every entry of the hostile set claims nearly 4 GiB.
  const hostile = path.join(scratch, 'hostile');
  fs.mkdirSync(hostile);
  const table = fs.readFileSync(demoFile('field.fi'));
  for (let at = 0; at < table.length; at += 12) table.writeUInt32LE(0xFFFFFFF0, at);
  fs.writeFileSync(path.join(hostile, 'field.fi'), table);
  for (const name of ['field.fs', 'field.fl']) fs.copyFileSync(demoFile(name), path.join(hostile, name));

  const cases = [
    [[big, path.join(scratch, 'big.map')], 'error', 'Cannot read file "big.mim". It holds 314572800 bytes'],
    // Its fields are listed, the first one shown; the field whose set lies past the end fails
    // when it is chosen.
    [['field.fs', 'field.fi', 'field.fl'].map((name) => path.join(truncated, name)), 'error',
      'field.fs: C:\\ff8\\Data\\eng\\FIELD\\mapdata\\de\\demo2_harbour.fi: points past the end of the data',
      {archive: 'field.fs', name: 'demo2_harbour', language: 'eng'}],
    [['field.fs', 'field.fi', 'field.fl'].map((name) => path.join(hostile, name)), 'error',
      'field.fs: C:\\ff8\\Data\\eng\\FIELD\\mapdata\\de\\demo1_study.fs: the nested archives\u2019 tables'],
  ];
  for (const [files, state, text, chosen] of cases) {
    await page.setInputFiles('#files', files);
    if (chosen) {
      await page.waitForFunction(() => document.body.dataset.state === 'ready');
      assert.equal(await page.isVisible('#banner'), false);
      await chooseInBrowser(chosen);
    }
    await page.waitForFunction((wanted) => document.body.dataset.state === wanted && !document.getElementById('banner').hidden, state);
    const banner = await page.textContent('#banner-text');
    assert.ok(banner.replace(/'/g, '\u2019').includes(text.replace(/'/g, '\u2019')), `the banner says: ${banner}`);
    await page.setInputFiles('#files', [demoFile('demo2_harbour.mim'), demoFile('demo2_harbour.dat')]);
    await assertShows('demo2_harbour.mim', nativeRender(demoFile('demo2_harbour.mim')));
    assert.equal(await page.isVisible('#banner'), false);
  }
});

test('an archive is read where its entries lie: browsing a 3 GiB archive reads a few MiB of it, also past 2 GiB', async () => {
  const archive = benchArchive(path.join(scratch, 'padded'), 30, 3 * 1024 ** 3);
  const before = await page.evaluate(() => window.vellum.engine.call('stats'));
  await page.setInputFiles('#files', ['field.fs', 'field.fi', 'field.fl'].map((name) => path.join(path.dirname(archive), name)));
  const fields = JSON.parse(runTool('list', archive, '--json'));
  await waitForField(page, fields[0].path);
  assert.deepEqual(await listedArchiveFields(), namesOf(fields));
  await page.waitForFunction(() => document.querySelector('#field-list li').dataset.thumbnail === 'done');
  // The last field lies past 2 GiB of the .fs, where the toolchain's own positioned read fails.
  const last = fields.at(-1);
  await chooseInBrowser({archive: 'field.fs', ...last});
  await assertShows(last.path, nativeRender(archive, '--field', last.name));
  const read = (await page.evaluate(() => window.vellum.engine.call('stats'))).bytesRead - before.bytesRead;
  assert.ok(read > 0 && read < 8 << 20, `${read} bytes read`);
});

test('the engine in the browser and the native one agree on random tile lists', async () => {
  // Tiles of every page, palette, depth of texel and blend type, some animated, over demo3_plaza's
  // texture pages; each list shown with an animation frame and without the background too.
  let seed = 20240917;
  const random = (n) => {
    seed = (seed * 1103515245 + 12345) >>> 0;
    return (seed >>> 8) % n;
  };
  const files = [];
  const lists = [];
  for (let k = 0; k < 4; ++k) {
    const count = 50 + random(400);
    const map = Buffer.alloc(16 * (count + 1), 0xEE);
    for (let t = 0; t < count; ++t) {
      const at = 16 * t;
      map.writeInt16LE(random(400) - 100, at);
      map.writeInt16LE(random(300) - 80, at + 2);
      map.writeInt16LE([100, 900, 2500, 4000][random(4)], at + 4);
      map[at + 6] = (random(2) ? 0x80 : 0) | random(13);
      map[at + 7] = 0;
      map.writeUInt16LE(random(16) << 6, at + 8);
      map[at + 10] = random(240);
      map[at + 11] = random(240);
      map[at + 12] = 0;
      map[at + 13] = random(6);
      map[at + 14] = random(3) === 0 ? random(3) : 0xFF;
      map[at + 15] = random(3);
    }
    const name = `random${k}`;
    fs.copyFileSync(demoFile('demo3_plaza.mim'), path.join(scratch, name + '.mim'));
    fs.writeFileSync(path.join(scratch, name + '.map'), map);
    files.push(path.join(scratch, name + '.mim'), path.join(scratch, name + '.map'));
    lists.push(name);
  }
  await page.setInputFiles('#files', files);
  await waitForField(page, 'random0.mim');
  for (const name of lists) {
    const mim = path.join(scratch, name + '.mim');
    const info = JSON.parse(runTool('info', mim, '--json'));
    for (const [background, shown] of [[true, []], [false, info.anim_count > 0 ? [0, info.frame_counts[0] - 1] : []]]) {
      const view = await page.evaluate(async ({wanted, background, shown}) => {
        const entry = [...document.querySelectorAll('#field-list li')].map((line) => line.entry).find((e) => e.name === wanted);
        const facts = await window.vellum.engine.call('open', {source: entry.source, field: entry.field});
        const picture = await window.vellum.engine.call('view', {
          source: entry.source, field: entry.field, filter: {background, shown, hidden: []},
          size: [facts.width, facts.height], zoom: 1, offset: [0, 0], viewSize: [facts.width, facts.height],
        });
        let text = '';
        for (let i = 0; i < picture.pixels.length; i += 0x8000) text += String.fromCharCode.apply(null, picture.pixels.subarray(i, i + 0x8000));
        return {facts, width: picture.width, height: picture.height, base64: btoa(text)};
      }, {wanted: name, background, shown});
      const showing = [...(background ? [] : ['--no-background']), ...(shown.length ? ['--show', `${shown[0]}:${shown[1]}`] : [])];
      const difference = firstDifference({width: view.width, height: view.height, rgba: Buffer.from(view.base64, 'base64')},
        nativeRender(mim, ...showing));
      assert.equal(difference, null, `${name} ${showing.join(' ')}: ${difference}`);
      assert.deepEqual(view.facts.facts, info);
    }
  }
});

test('a call cancelled while it runs ends the worker, the calls after it run in a new one, and an idle one ends', async () => {
  const outcome = await page.evaluate(async () => {
    const {EngineBridge} = await import('./engine_bridge.js');
    const bridge = new EngineBridge('worker.js', {idleMs: 300});
    const files = await Promise.all(['demo1_study.mim', 'demo1_study.map'].map(async (name) =>
      ({path: name, file: new File([await (await fetch('demo/' + name)).blob()], name)})));
    const source = {id: 1, files};
    const outcomeOf = (call) => call.then(() => 'done', (error) => error.name);

    const controller = new AbortController();
    const first = bridge.call('find', {source}, {signal: controller.signal});
    const second = bridge.call('open', {source, field: {mim: 'demo1_study.mim'}});
    // The first call runs (its worker starts and has its message) before this goes on; no
    // answer can come in between.
    await Promise.resolve();
    await Promise.resolve();
    const worker = bridge.worker;
    controller.abort();
    const cancelled = await outcomeOf(first);
    const facts = await second;
    // A call cancelled before its turn is dropped, and the worker stays; left idle, it ends.
    const before = new AbortController();
    before.abort();
    const after = bridge.worker;
    const dropped = await outcomeOf(bridge.call('find', {source}, {signal: before.signal}));
    const kept = bridge.worker === after;
    await new Promise((resolve) => setTimeout(resolve, 600));
    return {
      started: worker !== null, cancelled, newWorker: after !== null && after !== worker,
      second: [facts.width, facts.height], dropped, kept, ended: bridge.worker === null,
    };
  });
  assert.deepEqual(outcome, {
    started: true, cancelled: 'AbortError', newWorker: true, second: [480, 320], dropped: 'AbortError', kept: true, ended: true,
  });
});

test('once loaded, the page opens its demo field without a network', async () => {
  await page.evaluate(() => navigator.serviceWorker.ready);
  await chromium.context.setOffline(true);
  try {
    await page.reload();
    await assertShows('demo1_study.mim', nativeRender(demoFile('demo1_study.mim')));
  } finally {
    await chromium.context.setOffline(false);
  }
});
