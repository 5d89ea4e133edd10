// The field browser: every field of what the user gave, one a line with its thumbnail, a filter
// on the names, the field shown selected. Thumbnails are asked for only for the lines that come
// into sight, in the background of the engine's queue.
import {putPicture} from './view.js';

export const ThumbnailWidth = 64;
export const ThumbnailHeight = 48;

// What a line says of where an archive's field lies: its path, and its language when it has one.
export const archivePlace = (path, language) => path + (language ? ` (${language})` : '');

export class FieldBrowser {
  // list: the <ol>; filter: its <input>; calls: onChoose(entry) when a line is chosen,
  // thumbnail(entry, signal) gives the engine's picture ({width, height, pixels}) or throws (an
  // AbortError once the list is emptied).
  constructor(list, filter, {onChoose, thumbnail}) {
    this.thumbnails = new AbortController();
    this.urls = [];         // the thumbnails' object URLs, given back when the list is emptied
    this.list = list;
    this.filter = filter;
    this.onChoose = onChoose;
    this.thumbnail = thumbnail;
    this.entries = [];
    this.lines = new Map(); // key -> <li>
    this.selected = null;
    this.observer = new IntersectionObserver((seen) => {
      for (const item of seen)
        if (item.isIntersecting) this.makeThumbnail(item.target);
    }, {root: list, rootMargin: '200px 0px'});
    filter.addEventListener('input', () => this.applyFilter());
    list.addEventListener('click', (event) => {
      const line = event.target.closest('li');
      if (line) this.onChoose(line.entry);
    });
  }

  // Empties the list.
  clear() {
    for (const url of this.urls) URL.revokeObjectURL(url);
    this.urls = [];
    this.thumbnails.abort();
    this.thumbnails = new AbortController();
    this.observer.disconnect();
    this.entries = [];
    this.lines.clear();
    this.selected = null;
    this.list.replaceChildren();
    this.list.dataset.count = 0;
  }

  // Adds Entries ({key, name, where, ...}) at the end, in their order.
  add(entries) {
    const fragment = document.createDocumentFragment();
    for (const entry of entries) {
      const line = document.createElement('li');
      line.entry = entry;
      line.title = entry.title ?? entry.where;
      const picture = document.createElement('img');
      picture.width = ThumbnailWidth;
      picture.height = ThumbnailHeight;
      picture.alt = '';
      const name = document.createElement('span');
      name.className = 'name';
      name.textContent = entry.name;
      const where = document.createElement('span');
      where.className = 'where';
      where.textContent = entry.where;
      line.append(picture, name, where);
      line.setAttribute('aria-selected', 'false');
      this.lines.set(entry.key, line);
      this.entries.push(entry);
      fragment.append(line);
    }
    this.list.append(fragment);
    this.applyFilter();
    for (const entry of entries) this.observer.observe(this.lines.get(entry.key));
    this.list.dataset.count = this.entries.length;
  }

  async makeThumbnail(line) {
    this.observer.unobserve(line);
    if (line.dataset.thumbnail) return;
    line.dataset.thumbnail = 'pending';
    try {
      const picture = await this.thumbnail(line.entry, this.thumbnails.signal);
      if (!line.isConnected) return;
      // An image, not a canvas a line: a canvas holds a drawing surface of its own, which for a
      // list of hundreds of fields takes far more memory than the pictures themselves.
      if (picture.width > 0 && picture.height > 0) {
        const canvas = this.drawing ?? (this.drawing = document.createElement('canvas'));
        putPicture(canvas, picture);
        const blob = await new Promise((resolve) => canvas.toBlob(resolve));
        if (!line.isConnected) return;
        const url = URL.createObjectURL(blob);
        this.urls.push(url);
        const image = line.querySelector('img');
        image.src = url;
        await image.decode().catch(() => {});
      }
      line.dataset.thumbnail = 'done';
    } catch (error) {
      if (error.name === 'AbortError') {
        delete line.dataset.thumbnail;
        return;
      }
      line.dataset.thumbnail = 'failed';
      line.classList.add('failed');
      line.querySelector('.where').textContent = error.message;
      line.title = error.message;
    }
  }

  // Names where Entry lies anew: an archive field is listed with its set's path until the field is
  // opened, and then has its .mim's. (Not as thumbnails open the sets: changing hundreds of lines
  // costs the tab tens of MiB.)
  setPath(entry, path) {
    if (!path || entry.title === undefined || entry.title === path) return;
    entry.title = path;
    entry.where = archivePlace(path, entry.language);
    const line = this.lines.get(entry.key);
    if (!line || line.classList.contains('failed')) return;
    line.title = entry.title;
    line.querySelector('.where').textContent = entry.where;
  }

  applyFilter() {
    const wanted = this.filter.value.trim().toLowerCase();
    for (const entry of this.entries)
      this.lines.get(entry.key).hidden = wanted !== '' && !entry.name.toLowerCase().includes(wanted);
  }

  // Marks the line of Key as the field shown, and brings it into sight.
  select(key) {
    this.lines.get(this.selected)?.setAttribute('aria-selected', 'false');
    this.selected = key;
    const line = this.lines.get(key);
    if (!line) return;
    line.setAttribute('aria-selected', 'true');
    line.scrollIntoView({block: 'nearest'});
  }

  // The entry Step lines from the one selected among those the filter shows; null at either end.
  neighbour(step) {
    const shown = this.entries.filter((entry) => !this.lines.get(entry.key).hidden);
    const at = shown.findIndex((entry) => entry.key === this.selected);
    if (at < 0) return shown[0] ?? null;
    return shown[at + step] ?? null;
  }

  find(test) {
    return this.entries.find(test) ?? null;
  }
}
