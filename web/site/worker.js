// The engine's worker: every call of the page comes here through the bridge (engine_bridge.js),
// one at a time, and is answered with a message of the same id. Nothing here knows a file format
// or a rule of the view: the binding (binding.cpp) calls the engine. A call names the files it
// works on (a "source": the files the user gave, each with its path in what was given), the
// field, and how it is composed; the worker mounts the files read-only (WORKERFS: each read takes
// a slice of the user's File, which is never read whole) and keeps the last source, field and
// composition, so the next call on them starts at once. A worker started afresh (after a cancel,
// or once an idle one was ended) opens them again from what the call names. A long call tells how
// far it has come with messages {id, progress: [done, total]} before its answer.
'use strict';
importScripts('vellum_engine.js');

const enginePromise = VellumEngine();
let mounted = null;      // {id, root} of the source mounted
let openArchive = null;  // the path of the archive open in the engine
let openFieldKey = null; // what names the field open in the engine
let composedKey = null;  // what names the filter it was composed through
let openModKey = null;   // what names the mod read for the field open
let bytesRead = 0;       // bytes read from the user's files since the worker started

class EngineAnswerError extends Error {}

// The folders in the engine's memory where the modding calls have it write (Output), and where
// they read the layer folder or mod the user gave (mountedExtra).
const Output = '/output';
let mountedExtra = null; // {id, root, files (its Files)} of the second source mounted (a layer folder or a mod)
let packedRoot = null;   // Output while it holds the mod that pack wrote last, for check to read

// An answer of the binding, or an Error with its text, in which the files are named by their
// paths in what the user gave (or under the folder written): the mounts' folders and the output
// folder are taken out of every text.
function answer(json) {
  const given = (text) => {
    for (const root of [mounted?.root, mountedExtra?.root, Output])
      if (root) text = text.split(root + '/').join('');
    return text;
  };
  const value = typeof json === 'string' ? JSON.parse(given(json)) : json;
  if (value.error !== undefined) throw new EngineAnswerError(given(value.error));
  return value;
}

// The engine's path of a file of the source mounted, from its path in what the user gave (the
// engine's answers name them by the latter: answer() takes the mount's folder out).
const inSource = (path) => mounted.root + '/' + path;

// A path part by part, without empty, "." and ".." parts: files stay inside their mount.
function cleanPath(path) {
  return path.split('/').filter((part) => part !== '' && part !== '.' && part !== '..').join('/');
}

// The user's files are read through a small cache of blocks: each read of the browser's File
// costs about a millisecond whatever its size, and the engine reads an archive's tables in many
// small pieces close to each other. A read of several blocks goes straight to the File. What the
// cache holds stays within BlockSize x CachedBlocks; it never reads a File whole.
const BlockSize = 4 * 1024;
const CachedBlocks = 256;
const blocks = new Map(); // "file number:block" -> Uint8Array, the last used last
const fileNumbers = new WeakMap();
let nextFileNumber = 1;

const reader = new FileReaderSync();

// Files of the second source (a layer folder or a mod) read whole during one call, kept for the
// call's next reads of them: packing reads each layer image once for its header and again to
// decode it. At most WholeFileBytes in all, the first files read; emptied when the call ends.
// The fields' own files are not kept: browsing an archive reads its small files whole too, and
// keeping them too raised the tab's peak memory browsing a 2 GiB archive by a tenth.
const WholeFileBytes = 64 * 1024 * 1024;
const wholeFiles = new Map(); // File -> Uint8Array
let wholeFileBytes = 0;

function dropWholeFiles() {
  wholeFiles.clear();
  wholeFileBytes = 0;
}

function readFile(file, start, end) {
  bytesRead += end - start;
  return new Uint8Array(reader.readAsArrayBuffer(file.slice(start, end)));
}

function cachedBlock(file, block) {
  if (!fileNumbers.has(file)) fileNumbers.set(file, nextFileNumber++);
  const key = fileNumbers.get(file) + ':' + block;
  let data = blocks.get(key);
  if (data) {
    blocks.delete(key);
  } else {
    data = readFile(file, block * BlockSize, Math.min(file.size, (block + 1) * BlockSize));
    if (blocks.size >= CachedBlocks) blocks.delete(blocks.keys().next().value);
  }
  blocks.set(key, data);
  return data;
}

function readThroughCache(engine) {
  const ops = engine.FS.filesystems.WORKERFS.stream_ops;
  if (ops.cached) return;
  // The toolchain's WORKERFS answers readlink with EPERM; a file system says EINVAL for what is
  // no link, and the C library's realpath (which the engine's checks that a file lies inside its
  // folder use) reads any other answer as a failure.
  engine.FS.filesystems.WORKERFS.node_ops.readlink = () => {
    throw new engine.FS.ErrnoError(28); // EINVAL
  };
  ops.read = (stream, buffer, offset, length, position) => {
    const file = stream.node.contents;
    const size = Math.max(0, Math.min(file.size - position, length));
    if (size >= 4 * BlockSize) {
      const whole = wholeFiles.get(file);
      if (whole) {
        buffer.set(whole.subarray(position, position + size), offset);
        return size;
      }
      const data = readFile(file, position, position + size);
      const keep = position === 0 && size === file.size && mountedExtra?.files.has(file);
      if (keep && wholeFileBytes + size <= WholeFileBytes) {
        wholeFiles.set(file, data);
        wholeFileBytes += size;
      }
      buffer.set(data, offset);
      return size;
    }
    for (let done = 0; done < size;) {
      const at = position + done, block = Math.floor(at / BlockSize);
      const data = cachedBlock(file, block);
      const n = Math.min(size - done, data.length - (at - block * BlockSize));
      buffer.set(data.subarray(at - block * BlockSize, at - block * BlockSize + n), offset + done);
      done += n;
    }
    return size;
  };
  ops.cached = true;
}

function mount(engine, source) {
  if (mounted && mounted.id === source.id) return mounted.root;
  const FS = engine.FS;
  readThroughCache(engine);
  if (mounted) {
    FS.unmount(mounted.root);
    FS.rmdir(mounted.root);
    blocks.clear();
    mounted = null;
    openArchive = null;
    openFieldKey = null;
    composedKey = null;
    openModKey = null;
  }
  mounted = {id: source.id, root: mountFiles(FS, source, '/input' + source.id)};
  return mounted.root;
}

// Mounts the files of Source read-only at the new folder Root (WORKERFS), each at its path in
// what was given; the first of two files at one path is taken.
function mountFiles(FS, source, root) {
  FS.mkdir(root);
  const blobs = [];
  const seen = new Set();
  for (const {path, file} of source.files) {
    const name = cleanPath(path) || 'unnamed';
    if (seen.has(name)) continue;
    seen.add(name);
    blobs.push({name, data: file});
  }
  FS.mount(FS.filesystems.WORKERFS, {blobs}, root);
  return root;
}

// Mounts a second source (a layer folder or a mod the user gave) read-only, as mount() does the
// first; the one mounted before is unmounted.
function mountExtra(engine, source) {
  if (mountedExtra && mountedExtra.id === source.id) return mountedExtra.root;
  const FS = engine.FS;
  readThroughCache(engine);
  if (mountedExtra) {
    FS.unmount(mountedExtra.root);
    FS.rmdir(mountedExtra.root);
    mountedExtra = null;
  }
  mountedExtra = {
    id: source.id, root: mountFiles(FS, source, '/given' + source.id), files: new Set(source.files.map((f) => f.file)),
  };
  return mountedExtra.root;
}

// The folder of a source given as a layer folder: the one that holds its layers.json nearest the
// top (the source's own top when none does: the engine then says that layers.json is missing).
function layerFolderOf(root, source) {
  const manifests = source.files.map(({path}) => cleanPath(path))
    .filter((path) => path === 'layers.json' || path.endsWith('/layers.json'))
    .sort((a, b) => a.split('/').length - b.split('/').length);
  return manifests.length > 0 ? (root + '/' + manifests[0]).slice(0, -'/layers.json'.length) : root;
}

// Every file under Folder of the engine's memory, as {path (under Folder), bytes (a copy)}, in
// the order of their paths; with the buffers to hand over.
function readFolder(FS, folder) {
  const files = [];
  const walk = (dir, prefix) => {
    for (const name of FS.readdir(dir)) {
      if (name === '.' || name === '..') continue;
      const path = dir + '/' + name;
      if (FS.isDir(FS.stat(path).mode)) walk(path, prefix + name + '/');
      else files.push({path: prefix + name, bytes: FS.readFile(path)});
    }
  };
  walk(folder, '');
  files.sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
  return {files, transfer: files.map((f) => f.bytes.buffer)};
}

// Folder of the engine's memory and everything in it, removed.
function removeFolder(FS, folder) {
  for (const name of FS.readdir(folder)) {
    if (name === '.' || name === '..') continue;
    const path = folder + '/' + name;
    if (FS.isDir(FS.stat(path).mode)) removeFolder(FS, path);
    else FS.unlink(path);
  }
  FS.rmdir(folder);
}

// Every file under Folder of the engine's memory, as readFolder gives them, and the folder removed.
function takeFolder(FS, folder) {
  const taken = readFolder(FS, folder);
  removeFolder(FS, folder);
  return taken;
}

// A fresh, empty output folder in the engine's memory.
function outputFolder(FS) {
  packedRoot = null;
  if (FS.analyzePath(Output).exists) removeFolder(FS, Output);
  FS.mkdir(Output);
  return Output;
}

function useArchive(engine, archive) {
  if (openArchive === archive) return;
  openArchive = null;
  answer(engine.OpenArchive(inSource(archive)));
  openArchive = archive;
}

// Opens field (from the source: {mim} or {archive, index}); its facts when it was opened now.
function openField(engine, source, field) {
  mount(engine, source);
  const key = JSON.stringify(field);
  if (openFieldKey === key) return null;
  openFieldKey = null;
  composedKey = null;
  openModKey = null; // the engine drops the mod with the field
  let info;
  if (field.archive !== undefined) {
    useArchive(engine, field.archive);
    info = answer(engine.OpenArchiveField(field.index));
  } else {
    info = answer(engine.OpenField(inSource(field.mim)));
  }
  openFieldKey = key;
  return info;
}

// Opens field and composes it through filter ({background, shown: [id, frame, ...], hidden}).
function compose(engine, source, field, filter) {
  openField(engine, source, field);
  const key = JSON.stringify(filter);
  if (composedKey === key) return;
  composedKey = null;
  answer(engine.Compose(filter.background, filter.shown, filter.hidden));
  composedKey = key;
}

// Reads the mod ({source, root}: the files given and the mod root's path among them) for the
// field open, unless it is read already; its facts when it was read now.
function useMod(engine, mod) {
  const key = JSON.stringify([mod.source.id, mod.root]);
  if (openModKey === key) return null;
  openModKey = null;
  const top = mountExtra(engine, mod.source);
  const root = cleanPath(mod.root);
  const info = answer(engine.OpenMod(root ? top + '/' + root : top));
  openModKey = key;
  return info;
}

// A copy of a view of the engine's memory, to hand over.
function picture(view) {
  const pixels = view.pixels.slice();
  return {result: {width: view.width, height: view.height, pixels}, transfer: [pixels.buffer]};
}

function file(view) {
  const bytes = view.file.slice();
  return {result: {file: bytes}, transfer: [bytes.buffer]};
}

// Each operation: its arguments, and what it answers (with the buffers to hand over).
const operations = {
  // The fields (each {mim, tile_list}) and archives among the files of a source.
  find(engine, {source}) {
    const found = answer(engine.FindFields(mount(engine, source)));
    return {result: {fields: found.fields, archives: found.archives}};
  },
  // The fields of an archive of the source.
  listArchive(engine, {source, archive}) {
    mount(engine, source);
    openArchive = null;
    const list = answer(engine.OpenArchive(inSource(archive)));
    openArchive = archive;
    return {result: list};
  },
  // The facts of a field (opened again when asked).
  open(engine, {source, field}) {
    mount(engine, source);
    openFieldKey = null;
    return {result: openField(engine, source, field)};
  },
  // The part of the composed field that a view shows: the zoom and offset asked for (change:
  // {step, anchor} steps the zoom step times, out when negative, keeping the anchor in place;
  // {zoom, anchor} takes that zoom; {fit} the largest zoom at which the background fits the view;
  // {centre} puts a background point in the middle, {arrival} a point of the scene), kept within
  // the picture, and its pixels there with the lines of the overlays (ESceneOverlay bits) over them.
  // With mod ({source, root}), the view is composed through the mod's textures.
  view(engine, {source, field, filter, overlays = 0, size, zoom, offset, viewSize, change, mod}) {
    compose(engine, source, field, filter);
    let [x, y] = offset;
    if (change?.fit) {
      zoom = engine.FitZoom(size[0], size[1], viewSize[0], viewSize[1]);
    } else if (change?.step) {
      let next = zoom;
      for (let k = 0; k < Math.abs(change.step); ++k) next = engine.StepZoom(next, Math.sign(change.step));
      x = engine.AnchoredOffset(x, change.anchor[0], zoom, next);
      y = engine.AnchoredOffset(y, change.anchor[1], zoom, next);
      zoom = next;
    } else if (change?.centre || change?.arrival) {
      const point = change.centre ? {x: change.centre[0], y: change.centre[1]}
        : answer(engine.ScenePoint(...change.arrival));
      if (point.x !== undefined) {
        x = Math.round(point.x * zoom - viewSize[0] / 2);
        y = Math.round(point.y * zoom - viewSize[1] / 2);
      }
    } else if (change?.zoom) {
      x = engine.AnchoredOffset(x, change.anchor[0], zoom, change.zoom);
      y = engine.AnchoredOffset(y, change.anchor[1], zoom, change.zoom);
      zoom = change.zoom;
    }
    x = engine.ClampedOffset(x, size[0], zoom, viewSize[0]);
    y = engine.ClampedOffset(y, size[1], zoom, viewSize[1]);
    const started = performance.now();
    let shown;
    if (mod) {
      // The mod's view: through its textures, without the overlays.
      useMod(engine, mod);
      const view = answer(engine.ModView(x, y, viewSize[0], viewSize[1], zoom));
      shown = picture(view);
      shown.result.status = view.status;
    } else {
      shown = picture(answer(engine.View(x, y, viewSize[0], viewSize[1], zoom, overlays)));
    }
    shown.result.ms = performance.now() - started;
    Object.assign(shown.result, {zoom, x, y});
    return shown;
  },
  // The tiles under a pixel of the composed background.
  hits(engine, {source, field, filter, x, y}) {
    compose(engine, source, field, filter);
    return {result: answer(engine.Hits(x, y))};
  },
  texture(engine, {source, field, palette, page}) {
    openField(engine, source, field);
    return picture(answer(engine.TexturePage(palette, page)));
  },
  palettes(engine, {source, field}) {
    openField(engine, source, field);
    return picture(answer(engine.Palettes()));
  },
  backgroundPng(engine, {source, field, filter, transparent}) {
    compose(engine, source, field, filter);
    return file(answer(engine.BackgroundPng(transparent)));
  },
  sheetPng(engine, {source, field, palette, page}) {
    openField(engine, source, field);
    return file(answer(engine.SheetPng(palette, page)));
  },
  // A small picture of a field that is not shown ({mim} or {archive, index}).
  thumbnail(engine, {source, field, maxWidth, maxHeight}) {
    mount(engine, source);
    if (field.archive !== undefined) useArchive(engine, field.archive);
    return picture(answer(engine.Thumbnail(field.archive !== undefined ? '' : inSource(field.mim), field.index ?? 0,
      maxWidth, maxHeight)));
  },
  // The gateway within reach of a background point, in a view at a zoom ({index, text} or {}).
  gatewayAt(engine, {source, field, x, y, zoom}) {
    openField(engine, source, field);
    return {result: answer(engine.GatewayAt(x, y, zoom))};
  },
  // Where a gateway leads ({archive_index} or {mim}, with {arrival}; or {problem}).
  walk(engine, {source, field, gateway}) {
    openField(engine, source, field);
    return {result: answer(engine.Walk(gateway))};
  },
  // For scripts/bench: the milliseconds a composition of a field's static tiles takes, Runs times,
  // each the mean of Batch compositions timed together (a worker's clock counts in 0.1 ms steps).
  timeCompose(engine, {source, field, runs, batch = 1}) {
    openField(engine, source, field);
    composedKey = null;
    const times = [];
    for (let k = 0; k < runs; ++k) {
      const started = performance.now();
      for (let b = 0; b < batch; ++b)
        answer(engine.Compose(true, [], []));
      times.push((performance.now() - started) / batch);
    }
    return {result: times};
  },
  // The field's layers as vellum-tool layers writes them: {name, files: [{path, bytes}]}.
  exportLayers(engine, {source, field, scale, bleed = false}, progress) {
    openField(engine, source, field);
    const folder = outputFolder(engine.FS);
    try {
      const {name} = answer(engine.ExportLayers(folder, scale, bleed, progress));
      const {files, transfer} = takeFolder(engine.FS, folder);
      return {result: {name, files}, transfer};
    } finally {
      if (engine.FS.analyzePath(folder).exists) removeFolder(engine.FS, folder);
    }
  },
  // A layer folder the user gave (layers: a source) packed for a loader as vellum-tool pack packs
  // it: {written, scale, notes, summary, files: [{path (under the mod root), bytes}]}. Nothing is
  // written on a failure. The mod written stays in the engine's memory for check ({packed}), which
  // the page asks for next, while it saves the files.
  pack(engine, {source, field, layers, layout, language = '', alphaImage = false}, progress) {
    openField(engine, source, field);
    const folder = layerFolderOf(mountExtra(engine, layers), layers);
    const root = outputFolder(engine.FS);
    let packed;
    try {
      packed = answer(engine.Pack(folder, root, layout, language, alphaImage, progress));
    } finally {
      if (!packed || packed.written.length === 0) removeFolder(engine.FS, root);
    }
    if (packed.written.length === 0) return {result: {...packed, files: []}};
    packedRoot = root;
    const {files, transfer} = readFolder(engine.FS, root);
    return {result: {...packed, files}, transfer};
  },
  // What check finds in a layout ({findings, problems}): for the field alone, or with packed in
  // the mod that pack wrote last as well, which is then dropped from the engine's memory.
  check(engine, {source, field, layout, language = '', packed = false}) {
    openField(engine, source, field);
    const root = packed ? packedRoot : null;
    try {
      return {result: answer(engine.Check(root ?? '', layout, language))};
    } finally {
      if (root) {
        packedRoot = null;
        removeFolder(engine.FS, root);
      }
    }
  },
  // Reads a mod ({source, root}) for the field: {scale, zoom, layout, notes}.
  openMod(engine, {source, field, mod}) {
    openField(engine, source, field);
    openModKey = null;
    return {result: useMod(engine, mod)};
  },
  // The background composed through the mod at its scale, as PNG.
  modPng(engine, {source, field, filter, mod, transparent}) {
    compose(engine, source, field, filter);
    useMod(engine, mod);
    return file(answer(engine.ModPng(transparent)));
  },
  // Edited 1x layers (layers: a source, as for pack) read back into the field's .mim as
  // vellum-tool import does: {mim, mim_name, tile_list, tile_list_name, notes, summary}.
  importLayers(engine, {source, field, layers}) {
    openField(engine, source, field);
    const folder = layerFolderOf(mountExtra(engine, layers), layers);
    const imported = answer(engine.ImportLayers(folder));
    const mim = imported.mim.slice(), tileList = imported.tile_list.slice();
    return {
      result: {...imported, mim, tile_list: tileList, notes: [...imported.notes]},
      transfer: [mim.buffer, tileList.buffer],
    };
  },
  // The square of a tile, by its index in the tile list ({square}).
  tileBox(engine, {source, field, tile}) {
    openField(engine, source, field);
    return {result: answer(engine.TileBox(tile))};
  },
  // How many bytes of the user's files this worker has read.
  stats() {
    return {result: {bytesRead}};
  },
};

self.onmessage = async (event) => {
  const {id, op, args} = event.data;
  let engine;
  try {
    engine = await enginePromise;
  } catch (error) {
    self.postMessage({id, error: 'The engine could not be started: ' + error, fatal: true});
    return;
  }
  try {
    const operation = operations[op];
    if (!operation) throw new EngineAnswerError('unknown operation ' + op);
    // A long operation tells how far it has come with messages of the call's id.
    const progress = (done, total) => self.postMessage({id, progress: [done, total]});
    const {result, transfer = []} = operation(engine, args ?? {}, progress);
    self.postMessage({id, result}, transfer);
  } catch (error) {
    // An answer of the engine leaves it working; anything else (an abort of the WebAssembly
    // program) leaves it in no known state, and the bridge starts a new worker.
    const fatal = !(error instanceof EngineAnswerError);
    self.postMessage({id, error: String(error && error.message ? error.message : error), fatal});
  } finally {
    dropWholeFiles();
  }
};
