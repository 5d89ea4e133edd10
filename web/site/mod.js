// The modding panel: the field's layers written out as vellum-tool layers writes them, a layer
// folder (edited or upscaled) packed for a mod loader as vellum-tool pack packs it with what
// check finds beside it, a mod previewed through the view, and 1x layers imported back into the
// .mim. Everything is the engine's, in its worker; this only asks, and writes what it answers
// into a folder the user picks or, where the browser cannot write folders, one zip download.
import {canWriteFolders, download, pickFolder, pickedFiles, unzippedFiles, writeIntoFolder, zipOf} from './files.js';

const $ = (id) => document.getElementById(id);
const isManifest = (path) => /(^|\/)layers\.json$/.test(path);
const MaxFindingsShown = 300;

// The files of an input (a folder's, or one zip's unpacked).
async function givenFiles(input, maxEntryBytes) {
  const files = pickedFiles(input);
  input.value = '';
  if (files.length === 1 && /\.zip$/i.test(files[0].path)) return unzippedFiles(files[0].file, maxEntryBytes);
  return files;
}

export class ModPanel {
  // app: {engine, current() (the field shown: {source, entry, info}), work(label, job(signal, onProgress))
  // (runs a long job with progress and Cancel), report(error), say(text), showTile(tile, square),
  // zoomTo(zoom), redraw()}.
  constructor(app) {
    this.app = app;
    this.sources = 0;      // counts the files given here, each a source of its own for the worker
    this.layers = null;    // the layer folder given for packing: {id, files}
    this.mod = null;       // the mod previewed: {source, root, info}
    this.showMod = false;  // whether the view shows it (Tab flips)
    this.imported = null;  // the .mim made last from imported layers, with its tile list: {files, summary}
    const on = (id, event, handler) => $(id).addEventListener(event, handler);
    on('export-layers', 'click', () => this.exportLayers());
    for (const id of ['pack-folder', 'pack-zip']) on(id, 'change', (event) => this.takeLayers(event.target));
    on('pack', 'click', () => this.pack());
    on('check', 'click', () => this.check());
    for (const id of ['mod-folder', 'mod-zip']) on(id, 'change', (event) => this.takeMod(event.target));
    on('mod-flip', 'click', () => this.flip());
    on('mod-off', 'click', () => this.dropMod());
    for (const id of ['import-folder', 'import-zip']) on(id, 'change', (event) => this.importLayers(event.target));
    on('save-import', 'click', () => this.saveImport());
  }

  // Edited 1x layers read back into the field's .mim (nothing is saved until Save .mim).
  async importLayers(input) {
    const files = await this.given(input);
    if (files.length === 0 || !this.app.current()) return;
    this.imported = null;
    $('save-import').disabled = true;
    await this.app.work('Importing the layers', async (signal) => {
      const got = await this.call('importLayers', {layers: {id: ++this.sources, files}}, signal);
      this.showFindings({notes: got.notes});
      this.imported = {
        files: [{path: got.mim_name, bytes: got.mim}, {path: got.tile_list_name, bytes: got.tile_list}],
        summary: got.summary,
      };
      $('save-import').disabled = false;
      return `${got.summary}: Save .mim writes ${got.mim_name} and ${got.tile_list_name}`;
    });
  }

  // Writes the imported .mim and its tile list into a folder picked (asking before replacing a
  // file), or offers them as downloads.
  async saveImport() {
    if (!this.imported) return;
    const {files, summary} = this.imported;
    try {
      if (canWriteFolders()) {
        const folder = await pickFolder('vellum-import');
        if (!folder) return;
        const where = await this.save(files, folder, null);
        this.app.say(where ? `${summary}: ${files.map((f) => f.path).join(' and ')} ${where}` : 'Nothing was written');
        return;
      }
      for (const {path, bytes} of files) download(bytes, path, 'application/octet-stream');
      this.app.say(`${summary}: ${files.map((f) => f.path).join(' and ')} saved`);
    } catch (error) {
      this.app.report(error);
    }
  }

  // What the view composes through: the mod ({source, root}) while it is shown, else null.
  viewedMod() {
    return this.mod && this.showMod ? {source: this.mod.source, root: this.mod.root} : null;
  }

  // A mod root given: a folder picked (the folder is the root) or a zip laid out from the root.
  async takeMod(input) {
    const folder = input.webkitdirectory;
    const files = await this.given(input);
    if (files.length === 0) return;
    const top = folder ? files[0].path.split('/')[0] : '';
    await this.previewMod({id: ++this.sources, files}, top);
  }

  async previewMod(source, root) {
    if (!this.app.current()) return;
    await this.app.work('Reading the mod', async (signal) => {
      const info = await this.call('openMod', {mod: {source, root}}, signal);
      this.mod = {source, root, info};
      this.showMod = true;
      this.updateButtons();
      await this.app.zoomTo(info.zoom);
      return [`The mod is shown at ${info.scale}x (${info.layout}); Tab flips to the original`, ...info.notes].join('; ');
    });
  }

  flip() {
    if (!this.mod) return;
    this.showMod = !this.showMod;
    this.updateButtons();
    this.app.redraw();
  }

  dropMod() {
    if (!this.mod) return;
    this.mod = null;
    this.showMod = false;
    this.updateButtons();
    this.app.redraw();
  }

  updateButtons() {
    $('mod-flip').disabled = !this.mod;
    $('mod-off').disabled = !this.mod;
    $('mod-flip').textContent = this.showMod ? 'Original' : 'Mod';
    if (!this.mod) $('mod-status').textContent = '';
  }

  // What the status bar says of the view: the mod's state, or "Original" while a mod is open.
  viewShown(status) {
    $('mod-status').textContent = this.mod ? (this.showMod ? status ?? '' : 'Original') : '';
    document.body.dataset.mod = this.mod ? (this.showMod ? 'mod' : 'original') : '';
  }

  // A new field is shown: the choices its engine offers.
  setField(info) {
    const {layer_scales: scales, layouts, languages} = info.mod;
    if ($('layers-scale').options.length === 0) {
      $('layers-scale').replaceChildren(...scales.map((n) => new Option(`${n}x`, n)));
      $('mod-layout').replaceChildren(...layouts.map((name) => new Option(name, name)));
      $('mod-language').replaceChildren(new Option('no language folder', ''),
        ...languages.map((code) => new Option(code, code)));
    }
    this.maxFileBytes = info.mod.max_file_bytes;
    $('findings').replaceChildren();
    this.imported = null;
    $('save-import').disabled = true;
    // The engine reads a mod for one field: another field shows without it.
    this.mod = null;
    this.showMod = false;
    this.updateButtons();
  }

  call(op, args, signal, onProgress) {
    const {source, entry} = this.app.current();
    return this.app.engine.call(op, {source, field: entry.field, ...args}, {signal, onProgress});
  }

  // Writes Files into the folder picked (Folder), or offers them as one zip named ZipName.
  async save(files, folder, zipName) {
    if (folder) {
      const written = await writeIntoFolder(folder, files, (existing) => window.confirm(
        `${existing.length} of these files exist in the folder picked already (${existing.slice(0, 3).join(', ')}` +
        `${existing.length > 3 ? ', \u2026' : ''}). Replace them?`));
      return written ? `written into the folder ${folder.name}` : null;
    }
    download(await zipOf(files), zipName, 'application/zip');
    return `saved as ${zipName}`;
  }

  async exportLayers() {
    if (!this.app.current()) return;
    const scale = Number($('layers-scale').value);
    const folder = canWriteFolders() ? await pickFolder('vellum-layers') : null;
    if (canWriteFolders() && !folder) return;
    await this.app.work(`Exporting the layers at ${scale}x`, async (signal, onProgress) => {
      const {name, files} = await this.call('exportLayers', {scale, bleed: $('layers-bleed').checked}, signal, onProgress);
      const where = await this.save(files, folder, `${name}_layers.zip`);
      return where && `${files.length - 1} layers of ${name} at ${scale}x ${where}`;
    });
  }

  async takeLayers(input) {
    this.useLayers(await this.given(input));
  }

  // The files of an input (a folder's, or one zip's unpacked); none, said in the banner, when a
  // zip cannot be read.
  async given(input) {
    try {
      return await givenFiles(input, this.maxFileBytes);
    } catch (error) {
      this.app.report(error);
      return [];
    }
  }

  // Files given as the layer folder to pack.
  useLayers(files) {
    if (files.length === 0) return;
    this.layers = {id: ++this.sources, files};
    const manifest = files.find((f) => isManifest(f.path));
    $('pack-input').textContent = `${files.length} files given` + (manifest ? '' : ', no layers.json among them');
    $('pack').disabled = false;
  }

  // Files dropped on the page: a layer folder (or its zip) is taken for packing, and any other zip
  // is previewed as a mod laid out from its root; true when they were taken, false when they are
  // for opening as fields.
  async takeDropped(files) {
    const zip = files.length === 1 && /\.zip$/i.test(files[0].path);
    const given = zip ? await unzippedFiles(files[0].file, this.maxFileBytes) : files;
    if (given.some((f) => isManifest(f.path))) {
      this.useLayers(given);
      this.app.say('The layer folder dropped is ready to pack: choose the loader and Pack');
      return true;
    }
    if (!zip) return false;
    await this.previewMod({id: ++this.sources, files: given}, '');
    return true;
  }

  async pack() {
    if (!this.app.current() || !this.layers) return;
    const layout = $('mod-layout').value;
    const folder = canWriteFolders() ? await pickFolder('vellum-mod') : null;
    if (canWriteFolders() && !folder) return;
    await this.app.work(`Packing for ${layout}`, async (signal, onProgress) => {
      const language = $('mod-language').value;
      const packed = await this.call('pack', {
        layers: this.layers, layout, language, alphaImage: $('pack-alpha-image').checked,
      }, signal, onProgress);
      this.showFindings(packed);
      // Check reads the mod written in the engine's worker while the files are saved: the zip or
      // the folder does not wait for it, and its findings join pack's notes when it ends.
      const checking = this.call('check', {layout, language, packed: true}, signal);
      checking.catch(() => {}); // a failure of the save is the one reported
      const where = packed.files.length === 0 ? null : await this.save(packed.files, folder, `${packed.name}_mod.zip`);
      this.showFindings({...packed, ...await checking});
      if (packed.files.length === 0) return packed.summary;
      return where && `${packed.summary} ${where}`;
    });
  }

  // What check finds for the field alone in the layout chosen.
  async check() {
    if (!this.app.current()) return;
    const layout = $('mod-layout').value;
    await this.app.work(`Checking for ${layout}`, async (signal) => {
      const checked = await this.call('check', {layout, language: $('mod-language').value}, signal);
      this.showFindings(checked);
      return `check for ${layout}: ${checked.problems} ${checked.problems === 1 ? 'problem' : 'problems'}`;
    });
  }

  // Pack's notes and check's findings, each tile named a link to it in the view.
  showFindings({notes = [], findings = []}) {
    const all = notes.map((text) => ({severity: 'note', text, tiles: []})).concat(findings);
    // A field's tiles can give thousands of findings: the page lists the first ones.
    const lines = all.slice(0, MaxFindingsShown);
    if (all.length > lines.length)
      lines.push({severity: 'note', text: `and ${all.length - lines.length} more findings`, tiles: []});
    $('findings').replaceChildren(...lines.map((finding) => {
      const line = document.createElement('li');
      line.className = finding.severity;
      line.append(`${finding.severity}: `);
      // Tile numbers in the text become links, where the finding names those tiles.
      const named = new Set(finding.tiles);
      const parts = finding.text.split(/(\btiles? [\d, and]+(?:more\b)?)/);
      for (const part of parts) {
        if (!/^tiles? /.test(part)) {
          line.append(part);
          continue;
        }
        // "and 12 more" counts tiles: it names none.
        for (const piece of part.split(/(\d+ more\b|\d+)/)) {
          if (/^\d+$/.test(piece) && named.has(Number(piece))) {
            const link = document.createElement('button');
            link.type = 'button';
            link.className = 'tile-link';
            link.textContent = piece;
            link.dataset.tile = piece;
            link.addEventListener('click', () => this.showTile(Number(piece)));
            line.append(link);
          } else {
            line.append(piece);
          }
        }
      }
      return line;
    }));
  }

  async showTile(tile) {
    try {
      const {square} = await this.call('tileBox', {tile});
      this.app.showTile(tile, square);
    } catch (error) {
      this.app.report(error);
    }
  }
}
