// The page's modding panel in Debian's chromium, against the native vellum-tool: the layers
// exported, a layer folder packed for each loader with check's findings beside it, a mod
// previewed, layers imported back, and bad input refused with nothing written.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, test} from 'node:test';

import {
  canvasPixels, demoFile, filesDifference, firstDifference, folderFiles, launchBrowser, nativeRender, pickedFolderFiles,
  runTool, scratchFolder, serveSite, stubFolderPicker, toolFile, toolFolder, toolOutput, viewPlace, waitForField,
  waitForView, waitForZoom, zipBytes, zipFiles, zoomedBox,
} from './web_support.mjs';

const scratch = scratchFolder();

let site, chromium, page;

before(async () => {
  site = await serveSite();
  chromium = await launchBrowser();
  page = await chromium.context.newPage();
  await page.setViewportSize({width: 1600, height: 1000});
  page.on('pageerror', (error) => console.error('page error:', error));
  await page.goto(site.url);
  await waitForField(page, 'demo1_study.mim');
  await page.click('#field-list li[title="demo3_plaza.mim"]');
  await waitForField(page, 'demo3_plaza.mim');
});

after(async () => {
  await chromium?.close();
  await site?.close();
});

// Waits until the job of the modding panel has ended; the status bar's text. Throws with the
// banner's text when it failed.
async function jobDone() {
  await page.waitForFunction(() => document.body.dataset.state !== 'busy' &&
    document.getElementById('progress').hidden, null, {timeout: 60000});
  if (await page.evaluate(() => document.body.dataset.state) === 'error')
    throw new Error('the page shows: ' + await page.textContent('#banner-text'));
  return page.textContent('#status');
}

// Clicks Button and gives the files the page saved: into the folder picked (Folder), or the zip
// it offered when Folder is null.
async function savedFiles(button, folder) {
  await stubFolderPicker(page, folder);
  if (folder) {
    await page.click(button);
    await jobDone();
    return pickedFolderFiles(page, folder);
  }
  const [download] = await Promise.all([page.waitForEvent('download'), page.click(button)]);
  await jobDone();
  return {name: download.suggestedFilename(), files: zipFiles(fs.readFileSync(await download.path()))};
}

test('Export Layers writes what vellum-tool layers writes: at 1x into the folder picked, at 4x as one zip', async () => {
  const plaza = demoFile('demo3_plaza.mim');
  await page.selectOption('#layers-scale', '1');
  const folder = await savedFiles('#export-layers', 'layers1');
  assert.equal(filesDifference(folder, toolFolder('layers', plaza)), null);

  await page.selectOption('#layers-scale', '4');
  const {name, files} = await savedFiles('#export-layers', null);
  assert.equal(name, 'demo3_plaza_layers.zip');
  assert.equal(filesDifference(files, toolFolder('layers', plaza, '--scale', '4')), null);
});

test('Pack writes what vellum-tool pack writes for each loader, from a layer folder or its zip; check beside it', async () => {
  const plaza = demoFile('demo3_plaza.mim');
  // An upscaler's folder: the layers at 4x, the transparent pixels' colours bled.
  const layers = path.join(scratch, 'plaza_layers');
  runTool('layers', plaza, '--scale', '4', '--bleed', '-o', layers);
  const zip = path.join(scratch, 'plaza_layers.zip');
  fs.writeFileSync(zip, zipBytes(folderFiles(layers)));

  for (const [layout, language, given, saved] of [
    ['ffnx', 'eng', '#pack-folder', 'mod-ffnx'],
    ['tonberry', '', '#pack-zip', null],
    ['demaster', '', '#pack-folder', null],
  ]) {
    await page.setInputFiles(given, given === '#pack-zip' ? zip : layers);
    await page.selectOption('#mod-layout', layout);
    await page.selectOption('#mod-language', language);
    const got = await savedFiles('#pack', saved);
    const files = saved ? got : got.files;
    const expected = toolFolder('pack', plaza, layers, '--for', layout, ...(language ? ['--lang', language] : []));
    assert.equal(filesDifference(files, expected), null, layout);
    const findings = await page.$$eval('#findings li', (lines) => lines.map((line) => line.textContent));
    const checked = JSON.parse(toolOutput('check', plaza, '--for', layout, ...(language ? ['--lang', language] : []),
      '--json'));
    assert.ok(checked.findings.length > 0);
    for (const finding of checked.findings)
      assert.ok(findings.some((line) => line === `${finding.severity}: ${finding.text}`), `${layout}: ${finding.text}`);
  }

  // Check alone: exactly check's findings for the field.
  await page.selectOption('#mod-layout', 'ffnx');
  await page.selectOption('#mod-language', '');
  await page.click('#check');
  assert.match(await jobDone(), /^check for ffnx: \d+ problems?$/);
  assert.deepEqual(await page.$$eval('#findings li', (lines) => lines.map((line) => line.textContent)),
    JSON.parse(toolOutput('check', plaza, '--json')).findings.map((f) => `${f.severity}: ${f.text}`));

  // A tile that a finding names is a link: the view centres the tile and outlines it.
  const link = await page.$('#findings .tile-link');
  const tile = Number(await link.getAttribute('data-tile'));
  const square = (await page.evaluate((t) => window.vellum.engine.call('tileBox', {
    source: window.vellum.current().source, field: window.vellum.current().entry.field, tile: t,
  }), tile)).square;
  await link.click();
  // The page asks the engine for the tile's square before it draws: wait for a mark.
  await page.waitForFunction(() => {
    const marks = document.getElementById('marks');
    const rgba = marks.getContext('2d').getImageData(0, 0, marks.width, marks.height).data;
    return rgba.some((value, i) => i % 4 === 3 && value !== 0);
  });
  await waitForView(page);
  const place = await viewPlace(page);
  const marks = await canvasPixels(page, '#marks');
  const yellow = (x, y) => [...marks.rgba.subarray((y * marks.width + x) * 4, (y * marks.width + x) * 4 + 3)].join();
  const [left, top] = [square[0] * place.zoom - place.x, square[1] * place.zoom - place.y];
  assert.equal(yellow(left, top), '255,235,59', `the outline of tile ${tile} at (${left}, ${top})`);
});

test('a mod previewed: the view shows what vellum-tool render --mod draws, Tab flips to the original and back', async () => {
  const plaza = demoFile('demo3_plaza.mim');
  const layers = path.join(scratch, 'preview_layers');
  runTool('layers', plaza, '--scale', '4', '--bleed', '-o', layers);
  const root = path.join(scratch, 'preview_mod');
  runTool('pack', plaza, layers, '--for', 'tonberry', '-o', root);
  const expected = nativeRender(plaza, '--mod', root, '--for', 'tonberry');

  await page.setInputFiles('#mod-folder', root);
  await jobDone();
  await page.waitForFunction(() => document.body.dataset.mod === 'mod');
  await waitForZoom(page, 4);
  const assertShown = async (image, zoom, what) => {
    await waitForView(page);
    const place = await viewPlace(page);
    const shown = await canvasPixels(page);
    const difference = firstDifference(shown, zoomedBox(image, zoom, place.x, place.y, shown.width, shown.height));
    assert.equal(difference, null, `${what} from (${place.x}, ${place.y}): ${difference}`);
  };
  await assertShown(expected, 1, 'the mod at 4x');
  assert.match(await page.textContent('#mod-status'), /^Mod 4x \(tonberry\)/);

  await page.focus('#view-area');
  await page.keyboard.press('Tab');
  await page.waitForFunction(() => document.body.dataset.mod === 'original');
  await assertShown(nativeRender(plaza), 4, 'the original at 4x');
  assert.equal(await page.textContent('#mod-status'), 'Original');
  await page.keyboard.press('Tab');
  await page.waitForFunction(() => document.body.dataset.mod === 'mod');
  await assertShown(expected, 1, 'the mod again');

  // An animation's frame on the mod's view, as render --mod --show draws it; then none again.
  await page.selectOption('select[data-anim="0"]', '1');
  await page.waitForFunction(() => document.querySelector('input[data-anim="0"]').checked);
  await assertShown(nativeRender(plaza, '--mod', root, '--for', 'tonberry', '--show', '0:1'), 1, 'animation 0 at frame 1');
  await page.uncheck('input[data-anim="0"]');
  await assertShown(expected, 1, 'no animation');

  // Save PNG on the mod's view: the picture through the mod, as vellum-tool render --mod writes it.
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save-png')]);
  assert.ok(fs.readFileSync(await download.path()).equals(toolFile('.png', 'render', plaza, '--mod', root, '--for', 'tonberry')));
  await page.click('#mod-off');
  await page.click('#actual-size');
  await waitForZoom(page, 1);
});

test('edited 1x layers imported give the .mim that vellum-tool import writes; Save writes it with its tile list', async () => {
  const plaza = demoFile('demo3_plaza.mim');
  const layers = path.join(scratch, 'edited_layers');
  runTool('layers', plaza, '-o', layers);
  // An edit: the drawn pixels of the first image's top-left quarter painted over, in the browser.
  const image = [...fs.readdirSync(layers)].filter((name) => name.endsWith('.png')).sort()[0];
  const edited = await page.evaluate(async (base64) => {
    const bitmap = await createImageBitmap(new Blob([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))]));
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d');
    context.drawImage(bitmap, 0, 0);
    const data = context.getImageData(0, 0, bitmap.width, bitmap.height);
    for (let y = 0; y < bitmap.height / 2; ++y)
      for (let x = 0; x < bitmap.width / 2; ++x) {
        const at = (y * bitmap.width + x) * 4;
        if (data.data[at + 3] === 255) data.data.set([255 - data.data[at], (x * 7) & 255, (y * 5) & 255], at);
      }
    context.putImageData(data, 0, 0);
    const bytes = new Uint8Array(await (await canvas.convertToBlob({type: 'image/png'})).arrayBuffer());
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }, fs.readFileSync(path.join(layers, image)).toString('base64'));
  fs.writeFileSync(path.join(layers, image), Buffer.from(edited, 'base64'));
  const expected = toolFile('.mim', 'import', plaza, layers);
  assert.ok(!expected.equals(fs.readFileSync(plaza)), 'the edit changes the .mim');

  await page.setInputFiles('#import-folder', layers);
  assert.match(await jobDone(), /bytes of the texture sheet changed/);
  await stubFolderPicker(page, 'imported');
  await page.click('#save-import');
  await page.waitForFunction(() => /written into the folder/.test(document.getElementById('status').textContent));
  const saved = await pickedFolderFiles(page, 'imported');
  assert.deepEqual([...saved.keys()], ['demo3_plaza.map', 'demo3_plaza.mim']);
  assert.ok(saved.get('demo3_plaza.mim').equals(expected), 'the .mim is vellum-tool import\'s');
  assert.ok(saved.get('demo3_plaza.map').equals(fs.readFileSync(demoFile('demo3_plaza.map'))));

  // Saved again into the same folder: the page asks first, and declined, it replaces nothing.
  await page.evaluate(() => { window.showDirectoryPicker = async () =>
    (await navigator.storage.getDirectory()).getDirectoryHandle('imported'); });
  const asked = new Promise((resolve) => page.once('dialog', (dialog) => {
    resolve(dialog.message());
    dialog.dismiss();
  }));
  await page.click('#save-import');
  assert.match(await asked, /^2 of these files exist in the folder picked already .*Replace them\?$/);
  await page.waitForFunction(() => document.getElementById('status').textContent === 'Nothing was written');
});

// A PNG file that says it is Width x Height RGBA pixels and holds none of them.
function pngHeader(width, height) {
  const crc32 = (bytes) => {
    let c = ~0;
    for (const byte of bytes) {
      c ^= byte;
      for (let k = 0; k < 8; ++k) c = (c >>> 1) ^ (0xEDB88320 & -(c & 1));
    }
    return ~c >>> 0;
  };
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc32(body), body.length + 4);
    return out;
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 6, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', ihdr), chunk('IEND', Buffer.alloc(0))]);
}

test('bad input gives the banner and writes nothing; a long export is cancelled; the page goes on working', async () => {
  const plaza = demoFile('demo3_plaza.mim');
  const good = path.join(scratch, 'good_layers');
  runTool('layers', plaza, '--scale', '2', '-o', good);
  const image = fs.readdirSync(good).filter((name) => name.endsWith('.png')).sort()[0];
  const variant = (name, change) => {
    const folder = path.join(scratch, name);
    fs.cpSync(good, folder, {recursive: true});
    change(folder);
    return folder;
  };
  const small = toolFolder('layers', plaza).get(image);
  const modRoot = path.join(scratch, 'bomb_mod');
  runTool('pack', plaza, good, '--for', 'ffnx', '-o', modRoot);
  const texture = fs.readdirSync(path.join(modRoot, 'field/mapdata/demo3_plaza'))[0];
  fs.writeFileSync(path.join(modRoot, 'field/mapdata/demo3_plaza', texture), pngHeader(60000, 60000));
  // A zip bomb: 64 MiB of zeros that its headers say unpack to 100 bytes.
  const bomb = zipBytes(new Map([['layers.json', Buffer.alloc(64 << 20)]]));
  bomb.writeUInt32LE(100, 22); // the local header's size unpacked
  bomb.writeUInt32LE(100, bomb.indexOf(Buffer.from([0x50, 0x4b, 0x01, 0x02])) + 24); // the central directory's
  const bombZip = path.join(scratch, 'bomb.zip');
  fs.writeFileSync(bombZip, bomb);
  const cases = [
    ['a zip bomb', '#pack-zip', bombZip, null, /bomb\.zip: layers\.json: unpacks to more than its header says/],
    ['a wrong-size image', '#pack-folder', variant('wrong_size', (f) => fs.writeFileSync(path.join(f, image), small)),
      '#pack', new RegExp(`${image}.*(size|times)`)],
    ['a folder without layers.json', '#pack-folder', variant('no_manifest', (f) => fs.rmSync(path.join(f, 'layers.json'))),
      '#pack', /layers\.json/],
    ['an image bomb', '#pack-folder', variant('bomb', (f) => fs.writeFileSync(path.join(f, image), pngHeader(60000, 60000))),
      '#pack', new RegExp(image)],
    ['an image bomb among the mod\'s textures', '#mod-folder', modRoot, null, new RegExp(texture)],
  ];
  for (const [what, input, folder, button, message] of cases) {
    await page.evaluate(() => {
      document.body.dataset.state = 'ready';
      document.getElementById('banner').hidden = true;
    });
    await stubFolderPicker(page, 'bad');
    await page.setInputFiles(input, folder);
    if (button) await page.click(button);
    await page.waitForFunction(() => document.body.dataset.state === 'error', null, {timeout: 30000});
    assert.match(await page.textContent('#banner-text'), message, what);
    assert.equal((await pickedFolderFiles(page, 'bad')).size, 0, `${what}: nothing is written`);
    assert.notEqual(await page.evaluate(() => document.body.dataset.mod), 'mod', `${what}: no mod is shown`);
  }
  // A long export (8x) tells how far it has come, and cancelled, says so and writes nothing.
  await page.evaluate(() => {
    document.body.dataset.state = 'ready';
    document.getElementById('banner').hidden = true;
  });
  await stubFolderPicker(page, 'cancelled');
  await page.selectOption('#layers-scale', '8');
  await page.click('#export-layers');
  await page.waitForFunction(() => /^Exporting the layers at 8x\u2026 1 of \d+$/.test(document.getElementById('status').textContent) &&
    document.getElementById('progress').value === 1);
  await page.click('#cancel');
  assert.match(await jobDone(), /cancelled, nothing was written/);
  assert.equal((await pickedFolderFiles(page, 'cancelled')).size, 0);

  // The page goes on working: the layers export as before.
  await page.selectOption('#layers-scale', '1');
  await stubFolderPicker(page, 'after');
  await page.click('#export-layers');
  await jobDone();
  assert.equal(filesDifference(await pickedFolderFiles(page, 'after'), toolFolder('layers', plaza)), null);
});
