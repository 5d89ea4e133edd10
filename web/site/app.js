// The page: it takes the user's files (picked, a folder, or dropped), lists the fields they hold in
// the field browser, and shows one at a time in the view with the panels beside it. It only asks
// and draws: finding, loading, composing, zooming and hit-testing fields are the engine's, in its
// worker behind the bridge. At start it opens the bundled demo fields as if they had been given.
//
// For the tests, body[data-state] says what the page is doing: "busy", then "ready" once a field
// is drawn (body[data-field] names it) or "error" once the banner shows a failure; the browser's
// list says how many fields it holds (data-count), the view's canvas its zoom and offset.
import {FieldBrowser, ThumbnailHeight, ThumbnailWidth, archivePlace} from './browser.js';
import {EngineBridge} from './engine_bridge.js';
import {download, droppedFiles, pickedFiles} from './files.js';
import {ModPanel} from './mod.js';
import {AnimationsPanel, InspectorPanel, LayersPanel, TexturePanel} from './panels.js';
import {FieldView} from './view.js';

const $ = (id) => document.getElementById(id);
const engine = new EngineBridge('worker.js');
const status = $('status');
const banner = $('banner');

let sourceCount = 0;
let source = null;     // {id, files}: what the user gave last
let current = null;    // {source, entry, info}: the field shown
let opening = null;    // the AbortController of the opening under way
let showing = 0;       // counts the fields asked for: an answer for an older one is dropped
let selected = null;   // the record of the tile selected in the view, with its square
let playTimer = null;
// What the scene part (at the end) does when a field is shown, the pointer moves over the view
// and the view is clicked: a click it takes (through a gateway) selects no tile.
let sceneShown = null, scenePoint = null, sceneClick = null;

function setState(state) {
  document.body.dataset.state = state;
  $('cancel').hidden = state !== 'busy';
}

// Shows Text in the banner, which covers nothing and stays until closed or the next opening.
function showError(text, {failed = true} = {}) {
  $('banner-text').textContent = text;
  banner.hidden = false;
  if (failed) setState('error');
}

function report(error) {
  if (error.name !== 'AbortError') showError(error.message);
}

$('banner-close').addEventListener('click', () => { banner.hidden = true; });

// What the engine's calls about the field shown name: the files, the field and its composition.
function describe() {
  return {
    source: current.source, field: current.entry.field,
    filter: {...animations.filter(), hidden: layers.hiddenLayers()}, overlays: overlayBits(), mod: mod.viewedMod(),
  };
}

const view = new FieldView(
  {area: $('view-area'), scroller: $('scroller'), sizer: $('sizer'), canvas: $('view'), marks: $('marks')},
  {
    request: async (args) => {
      const shown = await engine.call('view', {...describe(), ...args});
      mod.viewShown(shown.status);
      return shown;
    },
    onShown: () => updateStatus(),
    onPoint: (point) => pointAt(point),
    onClick: (point) => clickAt(point),
    onError: report,
  });

const browser = new FieldBrowser($('field-list'), $('filter'), {
  onChoose: (entry) => {
    endWalk();
    showEntry(entry).catch(report);
  },
  thumbnail: (entry, signal) => engine.call('thumbnail', {
    source: entry.source, field: entry.field, maxWidth: ThumbnailWidth, maxHeight: ThumbnailHeight,
  }, {signal, background: true}),
});

const animations = new AnimationsPanel($('animations'), $('show-background'), () => recompose());
const layers = new LayersPanel($('layers').tBodies[0], $('layers-show-all'), () => recompose());
const texture = new TexturePanel(
  {page: $('page'), palette: $('palette'), canvas: $('texture'), marks: $('texture-marks'), palettes: $('palettes')},
  {
    texture: (palette, page) => engine.call('texture', {source: current.source, field: current.entry.field, palette, page}),
    paletteRows: () => engine.call('palettes', {source: current.source, field: current.entry.field}),
    onError: report,
  });
const inspector = new InspectorPanel($('inspector-heading'), $('inspector'));

// A long job of the modding panel: the page stays usable, the status bar says what runs with a
// progress bar (how far the engine has come), and Cancel (or Esc) ends it (the worker is ended,
// and nothing is written). Job(signal, onProgress) does the work.
let working = null; // the AbortController of the job under way
async function work(label, job) {
  working?.abort();
  const controller = new AbortController();
  working = controller;
  banner.hidden = true;
  setState('busy');
  const bar = $('progress');
  bar.removeAttribute('value'); // under way, how far not known yet
  bar.hidden = false;
  status.textContent = label + '\u2026';
  // The engine tells how many of its steps are done.
  const onProgress = (done, total) => {
    if (working !== controller) return;
    bar.max = total;
    bar.value = done;
    status.textContent = `${label}\u2026 ${done} of ${total}`;
  };
  try {
    const done = await job(controller.signal, onProgress);
    status.textContent = done ?? 'Nothing was written';
    setState('ready');
  } catch (error) {
    if (error.name === 'AbortError') {
      status.textContent = label + ': cancelled, nothing was written';
      setState('ready');
    } else {
      status.textContent = '';
      showError(error.message);
    }
  } finally {
    if (working === controller) working = null;
    $('progress').hidden = true;
  }
}

const mod = new ModPanel({
  engine, work, report, current: () => current, say: (text) => { status.textContent = text; },
  // A tile named by a finding: the view centres it and outlines it.
  zoomTo: (zoom) => view.update({zoom, anchor: view.middle()}),
  redraw: () => recompose(),
  showTile: (tile, square) => {
    selected = {record: null, tile, square};
    view.update({centre: [square[0] + square[2] / 2, square[1] + square[3] / 2]});
    view.drawMarks();
  },
});

// --- Opening ---

const nameOf = (path) => path.slice(path.lastIndexOf('/') + 1).replace(/\.[^.]*$/, '');

// Opens the files given and lists their fields: the loose fields first (the first one shown at
// once), then the fields of each archive among them (the first shown when there is no loose one).
async function openFiles(files) {
  opening?.abort();
  const controller = new AbortController();
  opening = controller;
  const {signal} = controller;
  const given = {id: ++sourceCount, files};
  banner.hidden = true;
  setState('busy');
  status.textContent = 'Opening\u2026';
  performance.clearMarks();
  performance.mark('vellum-open');
  try {
    const found = await engine.call('find', {source: given}, {signal});
    source = given;
    stopPlaying();
    browser.clear();
    endWalk();
    const loose = found.fields.map((f) => ({
      key: 'mim:' + f.mim, name: nameOf(f.mim), where: f.mim, source: given, field: {mim: f.mim},
    }));
    browser.add(loose);
    if (loose.length > 0) await showEntry(loose[0], {signal});
    const problems = [];
    for (const archive of found.archives) {
      const list = await engine.call('listArchive', {source: given, archive}, {signal});
      problems.push(...list.problems);
      browser.add(list.fields.map((f, index) => ({
        key: `${archive}#${index}`, name: f.name, where: archivePlace(f.path, f.language),
        title: f.path, language: f.language, source: given, field: {archive, index},
      })));
    }
    performance.mark('vellum-listed');
    if (browser.entries.length === 0)
      throw new Error([...problems, 'None of the files given is a field (.mim) or one of the game\u2019s archives']
        .join('\n'));
    if (loose.length === 0) await showEntry(browser.entries[0], {signal});
    if (problems.length > 0) showError(problems.join('\n'), {failed: false});
  } catch (error) {
    if (error.name === 'AbortError') {
      if (opening === controller) {
        status.textContent = 'Cancelled';
        setState(current ? 'ready' : 'error');
      }
      return;
    }
    status.textContent = '';
    showError(error.message);
  } finally {
    if (opening === controller) opening = null;
  }
}

// Shows Entry of the browser at Actual Size (or at Place: {zoom, offset} or {centre}).
async function showEntry(entry, {signal, place} = {}) {
  const ticket = ++showing;
  setState('busy');
  const info = await engine.call('open', {source: entry.source, field: entry.field}, {signal});
  if (ticket !== showing) return;
  browser.setPath(entry, info.path);
  current = {source: entry.source, entry, info};
  selected = null;
  animations.setField(info.frame_counts);
  layers.setField(info.layers);
  inspector.clear();
  $('zoom').replaceChildren(...info.zoom_levels.map((level) => new Option(`${level * 100}%`, level)));
  if ($('speed').options.length === 0) {
    // The rates Play runs at, the desktop's.
    $('speed').replaceChildren(...info.playback.speeds.map((fps) => new Option(`${fps} frames a second`, fps)));
    $('speed').value = info.playback.default;
  }
  browser.select(entry.key);
  await view.show({width: info.width, height: info.height}, place);
  if (ticket !== showing) return;
  texture.setField(info);
  mod.setField(info);
  document.body.dataset.field = entry.title ?? entry.where;
  setState('ready');
  performance.mark('vellum-painted');
  sceneShown?.(entry, info);
}

function updateStatus() {
  if (!current) return;
  const {info, entry} = current;
  status.textContent = `${entry.title ?? entry.where} \u2014 ${info.width} \u00d7 ${info.height}, ${info.tiles} tiles, ` +
    `${info.frame_counts.length} animations \u2014 ${view.zoom * 100}%`;
  $('zoom').value = view.zoom;
  $('zoom-in').disabled = view.zoom >= Math.max(...info.zoom_levels);
  $('zoom-out').disabled = view.zoom <= Math.min(...info.zoom_levels);
}

// The composition changed: the view is drawn again, and the inspector describes its point anew.
function recompose() {
  if (!current) return;
  view.update();
  if (inspected) inspect(inspected);
}

// --- The pointer over the view ---

let inspected = null;   // the background pixel the inspector describes
let inspecting = false; // a description is on its way
let nextInspect = null;

function pointAt(point) {
  $('pointer').textContent = point ? `${point.x}, ${point.y}` : '';
  scenePoint?.(point);
  if (point && inspectorOpen()) inspect(point);
}

const inspectorOpen = () => $('inspector').closest('details').open;

async function inspect(point) {
  if (inspecting) {
    nextInspect = point;
    return;
  }
  inspecting = true;
  try {
    const hits = await engine.call('hits', {...describe(), x: point.x, y: point.y});
    inspected = point;
    inspector.show(point.x, point.y, hits, selected?.record);
    return hits;
  } catch (error) {
    report(error);
  } finally {
    inspecting = false;
    if (nextInspect) {
      const next = nextInspect;
      nextInspect = null;
      inspect(next);
    }
  }
}

// A click: through a gateway when one is under the pointer, else it selects the top tile drawn
// there, outlined in the view and its source in the texture preview.
async function clickAt(point) {
  if (!current) return;
  if (sceneClick?.(point)) return;
  if (!point) {
    select(null);
    return;
  }
  try {
    const hits = await engine.call('hits', {...describe(), x: point.x, y: point.y});
    const top = hits.tiles[hits.top];
    select(top ?? null);
    inspected = point;
    inspector.show(point.x, point.y, hits, selected?.record);
  } catch (error) {
    report(error);
  }
}

function select(tile) {
  selected = tile ? {record: tile.record, square: tile.square} : null;
  view.drawMarks();
  if (tile) texture.select(tile.page, tile.palette, tile.source);
}

view.markers.push((context, toView) => {
  if (!selected) return;
  const [x, y, w, h] = toView(selected.square);
  context.strokeStyle = '#ffeb3b';
  context.lineWidth = 1;
  context.strokeRect(x + 0.5, y + 0.5, w - 1, h - 1);
});

// --- Zoom, playback, saving ---

function zoomStep(direction) {
  if (current) view.update({step: direction, anchor: view.middle()});
}

$('zoom-in').addEventListener('click', () => zoomStep(1));
$('zoom-out').addEventListener('click', () => zoomStep(-1));
$('actual-size').addEventListener('click', () => current && view.update({zoom: 1, anchor: view.middle()}));
$('fit').addEventListener('click', () => current && view.update({fit: true}));
$('zoom').addEventListener('change', (event) => {
  if (current) view.update({zoom: Number(event.target.value), anchor: view.middle()});
});

$('speed').addEventListener('change', () => {
  if (playTimer) {
    stopPlaying();
    startPlaying();
  }
});

function startPlaying() {
  if (!current) return;
  playTimer = setInterval(() => {
    // A frame still being drawn is not overtaken: the step waits for the next tick.
    if (!view.busy && animations.step()) recompose();
  }, 1000 / Number($('speed').value));
  $('play').textContent = 'Stop';
}

function stopPlaying() {
  clearInterval(playTimer);
  playTimer = null;
  $('play').textContent = 'Play';
}

$('play').addEventListener('click', () => (playTimer ? stopPlaying() : startPlaying()));

async function savePng() {
  if (!current) return;
  try {
    const args = {...describe(), transparent: $('transparent').checked};
    // On the mod's view, the picture through the mod at its scale.
    const {file} = await engine.call(args.mod ? 'modPng' : 'backgroundPng', args);
    download(file, current.entry.name + (args.mod ? '_mod.png' : '.png'));
  } catch (error) {
    report(error);
  }
}

async function saveSheet() {
  if (!current) return;
  try {
    const {file} = await engine.call('sheetPng', {
      source: current.source, field: current.entry.field, palette: texture.chosenPalette(), page: -1,
    });
    download(file, current.entry.name + '_tex.png');
  } catch (error) {
    report(error);
  }
}

async function copyImage() {
  if (!current || !navigator.clipboard?.write) return;
  try {
    const args = {...describe(), transparent: $('transparent').checked};
    const {file} = await engine.call(args.mod ? 'modPng' : 'backgroundPng', args);
    await navigator.clipboard.write([new ClipboardItem({'image/png': new Blob([file], {type: 'image/png'})})]);
    status.textContent = 'The image was copied';
  } catch (error) {
    report(error);
  }
}

$('save-png').addEventListener('click', savePng);
$('save-sheet').addEventListener('click', saveSheet);
$('cancel').addEventListener('click', () => {
  opening?.abort();
  working?.abort();
});

// --- Keyboard: the desktop's short cuts, where the browser lets a page have them ---

document.addEventListener('keydown', (event) => {
  const inForm = event.target.closest?.('input, select, textarea');
  const command = event.ctrlKey || event.metaKey;
  const done = () => event.preventDefault();
  if (command && !event.altKey && (event.key === '+' || event.key === '=')) return done(), zoomStep(1);
  if (command && !event.altKey && event.key === '-') return done(), zoomStep(-1);
  if (command && !event.altKey && event.key === '0') return done(), current && view.update({zoom: 1, anchor: view.middle()});
  if (command && event.key.toLowerCase() === 's') return done(), savePng();
  if (command && event.key.toLowerCase() === 'c' && !inForm && !String(window.getSelection())) return done(), copyImage();
  if (inForm || command || event.altKey) return;
  if (event.key === 'Escape') return opening?.abort(), working?.abort();
  if (event.key === 'Tab' && !event.shiftKey && mod.mod) return done(), mod.flip();
  if (event.key === ' ') return done(), (playTimer ? stopPlaying() : startPlaying());
  if (event.key === 'ArrowLeft' || event.key === 'ArrowRight') {
    const entry = browser.neighbour(event.key === 'ArrowLeft' ? -1 : 1);
    if (entry) {
      done();
      endWalk();
      showEntry(entry).catch(report);
    }
  }
});

// --- The files given ---

$('files').addEventListener('change', (event) => {
  const files = pickedFiles(event.target);
  event.target.value = '';
  if (files.length > 0) openFiles(files);
});
$('folder').addEventListener('change', (event) => {
  const files = pickedFiles(event.target);
  event.target.value = '';
  if (files.length > 0) openFiles(files);
});

window.addEventListener('dragover', (event) => {
  event.preventDefault();
  document.body.classList.add('dragging');
});
window.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
window.addEventListener('drop', async (event) => {
  event.preventDefault();
  document.body.classList.remove('dragging');
  const files = await droppedFiles(event.dataTransfer);
  if (files.length === 0) return;
  try {
    if (current && await mod.takeDropped(files)) return;
  } catch (error) {
    report(error);
    return;
  }
  openFiles(files);
});

// --- The scene: overlays, and the walk through gateways ---

// The overlays shown, as the engine's bits (its facts name them).
function overlayBits() {
  const bits = current?.info.scene.overlays ?? {};
  let shown = 0;
  for (const box of document.querySelectorAll('#overlays input[data-overlay]'))
    if (box.checked) shown |= bits[box.dataset.overlay] ?? 0;
  return shown;
}

// What can be said of the scene once an overlay is shown: the files that could not be read, why
// nothing of it can be placed, or that there is none.
function sayScene() {
  if (!current || overlayBits() === 0) return;
  const {scene} = current.info;
  const texts = [...scene.problems];
  if (scene.empty && texts.length === 0) texts.push('No walkmesh, gateways, triggers or camera were found for this field');
  else if (scene.unplaced) texts.push(scene.unplaced);
  if (texts.length > 0) status.textContent = texts.join('; ');
}

for (const box of document.querySelectorAll('#overlays input[data-overlay]'))
  box.addEventListener('change', () => {
    if (!current) return;
    view.update();
    sayScene();
    hovered = null;
    $('scroller').title = '';
  });

// The labels of the overlays shown, a little right of and above the middle of their line,
// outlined as the lines are.
view.markers.push((context, toView) => {
  const shown = overlayBits();
  if (!current || shown === 0) return;
  const {labels, outline} = current.info.scene;
  context.font = '12px system-ui, sans-serif';
  context.lineJoin = 'round';
  context.lineWidth = 3;
  context.strokeStyle = `rgb(${outline.join(',')})`;
  for (const label of labels) {
    if (!(label.overlay & shown)) continue;
    const [x, y] = toView([label.x, label.y]);
    context.strokeText(label.text, Math.round(x) + 4, Math.round(y) - 4);
    context.fillStyle = `rgb(${label.colour.join(',')})`;
    context.fillText(label.text, Math.round(x) + 4, Math.round(y) - 4);
  }
});

let hovered = null;   // the gateway under the pointer ({index, text}) while the gateways are shown
let hovering = false; // a question about a gateway is on its way
let nextHover = undefined;

scenePoint = async (point) => {
  const gateways = current?.info.scene.overlays.gateways;
  if (!current || !(overlayBits() & gateways)) return;
  if (hovering) {
    nextHover = point;
    return;
  }
  hovering = true;
  try {
    hovered = point ? await engine.call('gatewayAt', {
      source: current.source, field: current.entry.field, x: point.exactX, y: point.exactY, zoom: view.zoom,
    }) : null;
    if (hovered?.index === undefined) hovered = null;
    // The destination is named under the pointer and in the status bar.
    $('scroller').title = hovered?.text ?? '';
    $('scroller').classList.toggle('on-gateway', hovered !== null);
    $('pointer').textContent = hovered ? hovered.text : point ? `${point.x}, ${point.y}` : '';
  } catch (error) {
    report(error);
  } finally {
    hovering = false;
    if (nextHover !== undefined) {
      const next = nextHover;
      nextHover = undefined;
      scenePoint(next);
    }
  }
};

// Where the walk went from, the last step at the end: {entry, zoom, offset}.
const walked = [];

sceneClick = (point) => {
  if (!hovered || !point) return false;
  walk(hovered.index).catch(report);
  return true;
};

// Walks through gateway Gateway of the field shown to the field it leads to, its arrival point in
// the middle of the view; a destination that cannot be found is said in the status bar.
async function walk(gateway) {
  const here = current;
  const target = await engine.call('walk', {source: here.source, field: here.entry.field, gateway});
  if (target.problem !== undefined) {
    status.textContent = target.problem;
    return;
  }
  const key = target.mim !== undefined ? 'mim:' + target.mim : `${here.entry.field.archive}#${target.archive_index}`;
  const entry = browser.find((e) => e.key === key && e.source === here.source);
  if (!entry) {
    status.textContent = `${hovered?.text ?? 'The gateway'}: the field is not among the files given`;
    return;
  }
  walked.push({entry: here.entry, zoom: view.zoom, offset: [view.shown?.x ?? 0, view.shown?.y ?? 0]});
  history.pushState({walked: walked.length}, '');
  $('back').disabled = false;
  hovered = null;
  await showEntry(entry, {place: {zoom: view.zoom, arrival: target.arrival}});
}

// Back returns along the walk: the browser's own Back (Alt+Left) does it too.
$('back').addEventListener('click', () => history.back());
window.addEventListener('popstate', () => {
  const place = walked.pop();
  $('back').disabled = walked.length === 0;
  if (place) showEntry(place.entry, {place: {zoom: place.zoom, offset: place.offset}}).catch(report);
});

// A field opened any other way ends the walk.
function endWalk() {
  walked.length = 0;
  $('back').disabled = true;
}

sceneShown = () => {
  hovered = null;
  $('scroller').title = '';
  sayScene();
};

// The demo fields, bundled with the page, opened as a folder the user gave.
async function openDemo() {
  setState('busy');
  try {
    const names = await (await fetch('demo/files.json')).json();
    const files = await Promise.all(names.map(async (name) => {
      const response = await fetch('demo/' + name);
      if (!response.ok) throw new Error(`demo/${name}: ${response.status} ${response.statusText}`);
      return {path: name, file: new File([await response.blob()], name)};
    }));
    await openFiles(files);
  } catch (error) {
    showError('The demo fields could not be loaded: ' + error.message);
  }
}

// For the tests and the benchmark: the bridge and the view.
window.vellum = {engine, view, current: () => current};

// The worker starts (and compiles the engine) while the demo fields are fetched; the service
// worker that keeps the site for use offline is installed once the first field is drawn, so
// that its copying of the site's files does not hold up the first one.
engine.call('stats').catch(() => {});
openDemo().finally(() => {
  if ('serviceWorker' in navigator) navigator.serviceWorker.register('offline.js').catch(() => {});
});
